' Fails: a runtime error stops the script before Finish (cscript itself exits 0 then).
Check True, "a check that holds"
Dim zero : zero = 0
Check 1 / zero = 0, "never reached"
Finish
