' Fails: a check that does not hold makes Finish quit with 1.
Check 1 + 1 = 3, "a check meant to fail"
Finish
