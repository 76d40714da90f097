  @FIRST@, the voters have turned down your application.  The sysop has the
  last word here and will look at your account himself, so there is still hope.
