' Fails: the script ends without Finish, so "SCRIPT OK" is never written.
Check True, "a check that holds"
