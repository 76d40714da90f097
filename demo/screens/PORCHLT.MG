  @X0EPorchlight@X07 voting menu
  @X08컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴컴
    @X0FL@X07  List the new users          @X0FV@X07  Vote on a new user
    @X0FS@X07  Voting statistics           @X0FH@X07  How voting works here
    @X0FQ@X07  Quit back to the board      @X0FG@X07  Goodbye (log off)
    @X0F?@X07  Show this menu again
