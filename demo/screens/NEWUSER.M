  Welcome back, @FIRST@.  The regulars of @BOARDNAME@ have been voting
  on your application.  Here is how it stands so far.
