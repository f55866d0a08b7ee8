' Every kind of array and variable a script holds reaches the computing methods: fixed Dim
' arrays, ReDim arrays, Array() arrays and plain variables pass the dispatch layer (what
' the methods then answer is theirs; here only the dispatch errors are ruled out).
Option Explicit
Dim failures : failures = 0

Sub Check(ok, what)
  If Not ok Then
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

Function DispatchRefused(number)
  ' 5 invalid call, 13 type mismatch, 438 not supported, 450 wrong number of arguments
  DispatchRefused = (number = 5 Or number = 13 Or number = 438 Or number = 450)
End Function

Dim m : Set m = CreateObject("Tarnix.Matrix")
Dim i, j

' Fixed arrays: 2 input columns, 6 observations.
Dim fixedInput(1, 5), fixedTargets(5), fixedWeights(2), fixedForecast(5)
For j = 0 To 5
  fixedInput(0, j) = j + 1
  fixedInput(1, j) = (j * 7) Mod 5
  fixedTargets(j) = 1.5 + 2 * fixedInput(0, j) - 0.5 * fixedInput(1, j) + (j Mod 2) / 4
Next

' Dynamic arrays with the same numbers.
Dim dynInput, dynTargets, dynWeights, dynForecast, dynColumns
ReDim dynInput(1, 5)
ReDim dynTargets(5)
ReDim dynWeights(2)
ReDim dynForecast(5)
ReDim dynColumns(1)
For j = 0 To 5
  For i = 0 To 1
    dynInput(i, j) = fixedInput(i, j)
  Next
  dynTargets(j) = fixedTargets(j)
Next
Dim literal : literal = Array(1.0, 2.0)

Dim count, r2, rmax, checkpc, forecast, cols
On Error Resume Next

count = 0 : r2 = 0
m.ComputeMatrix fixedInput, fixedTargets, fixedWeights, count, r2, fixedForecast
Check Not DispatchRefused(Err.Number), "ComputeMatrix with fixed arrays: " & Err.Number
Err.Clear
m.ComputeMatrix dynInput, dynTargets, dynWeights, count, r2, dynForecast
Check Not DispatchRefused(Err.Number), "ComputeMatrix with ReDim arrays: " & Err.Number
Err.Clear

cols = 2
m.MatrixForecast literal, cols, fixedWeights, forecast
Check Not DispatchRefused(Err.Number), "MatrixForecast with Array(): " & Err.Number
Err.Clear

count = 2 : r2 = 0
m.ComputeMatrixEx dynInput, dynTargets, dynWeights, count, r2, dynForecast
Check Not DispatchRefused(Err.Number), "ComputeMatrixEx with ReDim arrays: " & Err.Number
Err.Clear
m.ComputeMatrixEx fixedInput, fixedTargets, fixedWeights, count, r2, fixedForecast
Check Not DispatchRefused(Err.Number), "ComputeMatrixEx with fixed arrays: " & Err.Number
Err.Clear

count = 1 : rmax = 0 : checkpc = 0
m.CreateForecastMatrix fixedInput, fixedTargets, fixedWeights, count, rmax, fixedForecast, _
  dynColumns, checkpc
Check Not DispatchRefused(Err.Number), "CreateForecastMatrix with mixed arrays: " & Err.Number
Err.Clear

' A scalar where an array is declared is refused by the dispatch layer.
Dim notAnArray : notAnArray = 3
m.ComputeMatrixEx notAnArray, dynTargets, dynWeights, count, r2, dynForecast
Check Err.Number = 13, "a number for an array is a type mismatch, got " & Err.Number
Err.Clear
On Error GoTo 0

If failures > 0 Then WScript.Quit 1
WScript.Echo "SCRIPT OK"
WScript.Quit 0
