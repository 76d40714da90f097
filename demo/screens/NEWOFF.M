  Thanks for checking in, @FIRST@.  Your account is still waiting for
  the votes of the regulars, so your session ends here for now.
  Call again soon!
