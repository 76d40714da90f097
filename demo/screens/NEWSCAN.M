  Porchlight - new user voting

  New callers are waiting for the board's regulars to vouch for them.
  Look at what each one wrote on his application, read what the other
  voters said, and give your Yea or Nay.  Your vote counts.
