@X0F
  @X0EPorchlight@X07 - new user voting
  @X08컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴
  @X07New callers are waiting for the board's regulars to vouch for them.
  @X07Look at what each one wrote on his application, read what the other
  @X07voters said, and give your @X0AYea@X07 or @X0CNay@X07.  Your vote counts.
