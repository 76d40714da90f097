  @X0E@FIRST@@X07, the voters have @X0Cturned down@X07 your application.  The sysop has the
  @X07last word here and will look at your account himself, so there is @X0Astill hope@X07.
