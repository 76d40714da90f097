  Porchlight voting menu

    L  List the new users          V  Vote on a new user
    S  Voting statistics           H  How voting works here
    Q  Quit back to the board      G  Goodbye (log off)
    ?  Show this menu again
