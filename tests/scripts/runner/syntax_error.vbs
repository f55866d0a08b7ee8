' Fails: a syntax error keeps the whole script from running.
Check True, "a check that holds"
If Then
Finish
