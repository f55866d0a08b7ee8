' Creates the Matrix object by its ProgID, as a script page would, runs the smallest fit
' there is (one input column, four observations), shows what a failing call tells the
' script, and shows the answers of the methods that need no table of numbers.
Option Explicit
Dim m : Set m = CreateObject("Tarnix.Matrix")
WScript.Echo "CreateObject(""Tarnix.Matrix"") made an object of type " & TypeName(m)

' Inputs 1, 2, 3, 4 with targets 2, 4, 5, 8: the least-squares line is 0 + 1.9 x.
Dim x(0, 3)
x(0, 0) = 1 : x(0, 1) = 2 : x(0, 2) = 3 : x(0, 3) = 4
Dim t : t = Array(2, 4, 5, 8)
Dim w : ReDim w(1)
Dim f : ReDim f(3)
Dim rows, ratio
m.ComputeMatrix x, t, w, rows, ratio, f
WScript.Echo "ComputeMatrix: weights " & w(0) & ", " & w(1) & "; forecasts " & _
             f(0) & ", " & f(1) & ", " & f(2) & ", " & f(3) & "; fit ratio " & ratio & _
             "; rows " & rows

' A call that fails says why in Err.Description: here the targets are one short.
Dim tooFew : tooFew = Array(2, 4, 5)
On Error Resume Next
m.ComputeMatrix x, tooFew, w, rows, ratio, f
WScript.Echo "ComputeMatrix with 3 targets: Err.Number &H" & Hex(Err.Number) & _
             ", Err.Source " & Err.Source
WScript.Echo "  Err.Description: " & Err.Description
Err.Clear
On Error GoTo 0

Dim symbol, field, rsq, inputs
symbol = "IBM" : field = "Close" : rsq = 0.5
inputs = m.AutoSelect(symbol, 5, field, rsq)
WScript.Echo "AutoSelect: input list is " & TypeName(inputs) & ", r_sqr stays " & rsq
WScript.Echo "CheckPassword(""secret"") = " & m.CheckPassword("secret") & " (never accepted)"
WScript.Echo "ReturnPassword() = """ & m.ReturnPassword() & """ (never revealed)"

On Error Resume Next
m.OnStartPage Nothing
WScript.Echo "OnStartPage Nothing fails with &H" & Hex(Err.Number) & " (E_POINTER): " & _
             Err.Description
On Error GoTo 0
m.OnEndPage
