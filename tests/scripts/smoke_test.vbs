' Smoke test of the script layer: the host runs VBScript, checks fail the run.
Option Explicit
Dim failures : failures = 0

Sub Check(ok, what)
  If Not ok Then
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

Dim a(2, 9)
a(2, 9) = 7
Check UBound(a, 1) = 2 And UBound(a, 2) = 9, "fixed array bounds"
Check a(2, 9) + 0.5 = 7.5, "arithmetic"

If failures > 0 Then WScript.Quit 1
WScript.Echo "SCRIPT OK"
WScript.Quit 0
