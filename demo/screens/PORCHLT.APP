  Porchlight new-user application

  Please answer a few questions for the regulars who will vote on you.
  Each answer may be up to 50 characters.

  Your real name .......: *
  Where are you calling from?
  > *
  How did you hear about this board?
  > *
  Which other boards do you call?
  > *
  What are you hoping to find here?
  > *

  Thank you!  The voters will see your answers.
