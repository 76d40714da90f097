  @X0CThe voters have not given you access this time.@X07  Boards like this one
  @X07are kept running by their callers: a @X0Edonation@X07 toward the phone line
  @X07and the disks earns you a supporter's account anyway.
