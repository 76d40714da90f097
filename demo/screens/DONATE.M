  The voters have not given you access this time.  Boards like this one
  are kept running by their callers: a donation toward the phone line
  and the disks earns you a supporter's account anyway.
