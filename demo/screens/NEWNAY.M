  Sorry, @FIRST@: the voters have turned down your application, and your
  access has been lowered.  You are welcome to leave a note for the sysop.
