  @X0AGood news, @FIRST@:@X07 the voters have accepted you.  The sysop raises the
  @X07access himself on this board, so please give him a day or two.
