' Creates the Matrix object by its ProgID, as a script page would, and shows the answers of
' the methods that need no table of numbers.
Option Explicit
Dim m : Set m = CreateObject("Tarnix.Matrix")
WScript.Echo "CreateObject(""Tarnix.Matrix"") made an object of type " & TypeName(m)

Dim symbol, field, rsq, inputs
symbol = "IBM" : field = "Close" : rsq = 0.5
inputs = m.AutoSelect(symbol, 5, field, rsq)
WScript.Echo "AutoSelect: input list is " & TypeName(inputs) & ", r_sqr stays " & rsq
WScript.Echo "CheckPassword(""secret"") = " & m.CheckPassword("secret") & " (never accepted)"
WScript.Echo "ReturnPassword() = """ & m.ReturnPassword() & """ (never revealed)"

On Error Resume Next
m.OnStartPage Nothing
WScript.Echo "OnStartPage Nothing fails with &H" & Hex(Err.Number) & " (E_POINTER)"
On Error GoTo 0
m.OnEndPage
