  @X0FWelcome back, @X0E@FIRST@@X0F.@X07  The regulars of @X0B@BOARDNAME@@X07 have been voting
  @X07on your application.  Here is how it stands so far.
