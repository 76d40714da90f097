  @X0ACongratulations, @FIRST@!@X07  The voters have accepted you, and your access
  @X07has been raised.  Welcome to @X0B@BOARDNAME@@X07.
