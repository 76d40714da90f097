  @X0CSorry, @FIRST@:@X07 the voters have turned down your application, and your
  @X07access has been lowered.  You are welcome to leave a note for the sysop.
