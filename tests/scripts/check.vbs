' The shared opening of every VBScript test: the script runner (tools/run-script-test.sh)
' puts these lines in front of each test before cscript runs it, since the script host
' cannot include a file. A test calls Check for each claim and ends with Finish.
Option Explicit
Dim failures : failures = 0

Sub Check(ok, what)
  If Not ok Then
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

' a and b agree to `tolerance`, relative to the size of b.
Function Near(a, b, tolerance)
  Near = False
  If IsNumeric(a) Then Near = Abs(a - b) <= tolerance * (1 + Abs(b))
End Function

' Ends the test: exit code 1 after any failed check, else "SCRIPT OK" and exit code 0.
Sub Finish()
  If failures > 0 Then
    WScript.Echo failures & " checks failed"
    WScript.Quit 1
  End If
  WScript.Echo "SCRIPT OK"
  WScript.Quit 0
End Sub
