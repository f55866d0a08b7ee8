' What a script learns from a failing call: Err.Number is the method's HRESULT,
' Err.Source "Tarnix.Matrix" and Err.Description names the method and the argument; a call
' the dispatch layer refuses (error 13) or that fails leaves the script's variables as the
' method left them. Checks and the ending come from the shared opening (check.vbs).

' The error of the call just made: its number, source and description, then cleared.
Sub ExpectError(number, description, what)
  Check Err.Number = number, what & ": Err.Number " & Hex(Err.Number)
  If number <> 13 Then
    Check Err.Source = "Tarnix.Matrix", what & ": Err.Source " & Err.Source
  End If
  If description <> "" Then
    Check Err.Description = description, what & ": Err.Description " & Err.Description
  End If
  Err.Clear
End Sub

Const E_FAIL = &H80004005
Dim m : Set m = CreateObject("Tarnix.Matrix")
Dim i, count, ratio, forecast, cols

' The worked example's arrays: one column 1 … 4, targets 2, 4, 5, 8.
Dim x(0, 3), t(3), w(1), f(3)
For i = 0 To 3
  x(0, i) = i + 1
Next
t(0) = 2 : t(1) = 4 : t(2) = 5 : t(3) = 8

On Error Resume Next

' A table indexed the wrong way round is a one-dimensional list here: nothing is written.
Dim flat : flat = Array(1, 2, 3, 4)
count = "untouched" : ratio = 0.5
m.ComputeMatrix flat, t, w, count, ratio, f
ExpectError E_FAIL, "ComputeMatrix: pInput must be a two-dimensional array (input columns, " & _
            "observations); it has 1 dimension.", "one-dimensional table"
Check count = "untouched" And ratio = 0.5, "a failed call wrote " & count & ", " & ratio

' A short ReDim of the targets.
Dim short : ReDim short(2)
short(0) = 2 : short(1) = 4 : short(2) = 5
m.ComputeMatrix x, short, w, count, ratio, f
ExpectError E_FAIL, "ComputeMatrix: pTargets holds 3 values; the fit of 4 observations needs 4.", _
            "short targets"
Check count = 5 And ratio = 0.5, "pCount is written, avgerror is not: " & count & ", " & ratio

' A word in a number column, in a table whose subscripts the script numbers itself.
Dim words(1, 2)
words(0, 0) = 1 : words(0, 1) = 2 : words(0, 2) = 3
words(1, 0) = 7 : words(1, 1) = "abc" : words(1, 2) = 9
Dim t3 : t3 = Array(1, 2, 3)
Dim w3 : ReDim w3(2)
Dim f3 : ReDim f3(2)
m.ComputeMatrix words, t3, w3, count, ratio, f3
ExpectError E_FAIL, "ComputeMatrix: pInput(1, 1) is ""abc"", which is not a number.", "word in the table"

' Too few weights for a forecast: forecast keeps what it held.
Dim obs : obs = Array(3)
Dim oneWeight : oneWeight = Array(1)
cols = 1 : forecast = 3.5
m.MatrixForecast obs, cols, oneWeight, forecast
ExpectError E_FAIL, "MatrixForecast: pWgts holds 1 value; cols = 1 needs 2.", "short weights"
Check forecast = 3.5, "a failed forecast wrote " & forecast

' A number where an array is declared: the dispatch layer refuses the call before the
' method runs, and no variable changes.
Dim notAnArray : notAnArray = 3
count = 77 : ratio = 0.25
m.ComputeMatrix x, t, w, count, ratio, notAnArray
ExpectError 13, "", "a number for forecast_array"
Check count = 77 And ratio = 0.25, "a refused call wrote " & count & ", " & ratio

' A call that succeeds clears the error and writes its results.
Err.Clear
count = Empty : ratio = Empty
m.ComputeMatrix x, t, w, count, ratio, f
Check Err.Number = 0, "the worked example failed: " & Err.Description
Check count = 5 And TypeName(ratio) = "Double", "the worked example wrote " & count & ", " & ratio

' The searches report through rMax and r2 and raise nothing.
Dim rmax, checkpc, columns : ReDim columns(0)
count = 1 : rmax = 0 : checkpc = 1
m.CreateForecastMatrix flat, t, w, count, rmax, f, columns, checkpc
Check Err.Number = 0, "a search with a one-dimensional table raised " & Hex(Err.Number)
Check rmax = -1, "rMax of a search with a one-dimensional table: " & rmax
Check count = 1 And checkpc = 1, "the search wrote pCount or checkpc: " & count & ", " & checkpc
On Error GoTo 0

Finish
