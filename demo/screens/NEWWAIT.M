  Good news, @FIRST@: the voters have accepted you.  The sysop raises the
  access himself on this board, so please give him a day or two.
