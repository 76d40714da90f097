  Congratulations, @FIRST@!  The voters have accepted you, and your access
  has been raised.  Welcome to @BOARDNAME@.
