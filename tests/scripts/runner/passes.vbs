' Passes: Check and Finish come from the shared opening; so does Option Explicit, under
' which the declared variable below is the only one.
Dim sum : sum = 1 + 1
Check sum = 2, "arithmetic"
Finish
