  @X0FThanks for checking in, @X0E@FIRST@@X0F.@X07  Your account is still waiting for
  @X07the votes of the regulars, so your session ends here for now.
  @X0ACall again soon!@X07
