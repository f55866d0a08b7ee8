' Fails: the shared opening's Option Explicit refuses an undeclared variable.
undeclaredName = 1
Finish
