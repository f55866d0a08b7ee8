' ComputeMatrix and MatrixForecast as a script page calls them: fixed (Dim) arrays and
' dynamic (ReDim) arrays, every result read back and checked. Checks and the ending come
' from the shared opening (check.vbs).
Dim matrix : Set matrix = CreateObject("Tarnix.Matrix")
Dim i

' 1. The worked example with fixed arrays (their small integers are 16-bit VARIANTs).
Dim x1(0, 3), t1(3), w1(1), f1(3)
For i = 0 To 3
  x1(0, i) = i + 1
Next
t1(0) = 2 : t1(1) = 4 : t1(2) = 5 : t1(3) = 8
Dim count1, ratio1
matrix.ComputeMatrix x1, t1, w1, count1, ratio1, f1
Check count1 = 5, "row count of the worked example: " & count1
Check TypeName(w1(0)) = "Double" And TypeName(f1(3)) = "Double", "results come back as doubles"
Check w1(0) = 0, "intercept of the worked example: " & w1(0)
Check Near(w1(1), 1.9, 1E-12), "slope of the worked example: " & w1(1)
For i = 0 To 3
  Check Near(f1(i), 1.9 * (i + 1), 1E-12), "forecast " & i & " of the worked example: " & f1(i)
Next
Check Near(ratio1, 18.05 / 18.75, 1E-12), "fit ratio of the worked example: " & ratio1
Check x1(0, 2) = 3 And t1(3) = 8, "inputs and targets are left as they were"

' The fit's trace: the worked example's sixteen lines, 401 bytes.
Dim files : Set files = CreateObject("Scripting.FileSystemObject")
Check files.FileExists("C:\Fadd.txt"), "trace file C:\Fadd.txt exists"
If files.FileExists("C:\Fadd.txt") Then
  Check files.GetFile("C:\Fadd.txt").Size = 401, "trace size " & files.GetFile("C:\Fadd.txt").Size
End If

' 2. The example page's table with dynamic arrays, against the engine's own figures.
Dim advertising : advertising = Array(12, 15, 11, 18, 20, 17, 22, 25, 19, 24, 28, 30)
Dim price : price = Array(9.9, 9.9, 10.5, 9.5, 9.5, 9.9, 9.0, 8.9, 9.9, 9.2, 8.5, 8.5)
Dim sales : sales = Array(88.2, 94.5, 81.3, 104.9, 109.0, 98.6, 118.4, 126.1, 104.2, 121.7, 137.5, 141.9)
Dim x2
ReDim x2(1, 11)
Dim t2
ReDim t2(11)
For i = 0 To 11
  x2(0, i) = advertising(i)
  x2(1, i) = price(i)
  t2(i) = sales(i)
Next
Dim w2
ReDim w2(2)
Dim f2
ReDim f2(11)
Dim count2, ratio2
matrix.ComputeMatrix x2, t2, w2, count2, ratio2, f2
Check count2 = 13, "row count of the example: " & count2
Check Near(w2(0), 145.18109130661469, 1E-9), "intercept of the example: " & w2(0)
Check Near(w2(1), 2.3117508580767208, 1E-9), "advertising weight of the example: " & w2(1)
Check Near(w2(2), -8.5954509935581882, 1E-9), "price weight of the example: " & w2(2)
Dim expected : expected = Array(87.82713676730927, 94.762389341539432, 80.358115313097642, _
  105.13582231319288, 109.75932402934632, 99.385891057692874, 118.68055124227885, _
  126.47534891586483, 104.00939277384632, 121.58496275972067, 136.84878188751827, _
  141.47228360367171)
For i = 0 To 11
  Check Near(f2(i), expected(i), 1E-9), "forecast " & i & " of the example: " & f2(i)
Next
Check Near(ratio2, 0.99918804723629939, 1E-9), "fit ratio of the example: " & ratio2

' 3. MatrixForecast with dynamic and with fixed arrays.
Dim plan
ReDim plan(1)
plan(0) = 32
plan(1) = 8.5
Dim columns : columns = 2
Dim planned
matrix.MatrixForecast plan, columns, w2, planned
Check Near(planned, 146.09578531982515, 1E-9), "forecast of the planned month: " & planned
Check columns = 2, "the column count is left as it was"

Dim x3(1), w3(2)
x3(0) = 3 : x3(1) = 4
w3(0) = 1 : w3(1) = 0.5 : w3(2) = 2
Dim cols3 : cols3 = 2
Dim forecast3
matrix.MatrixForecast x3, cols3, w3, forecast3
Check forecast3 = 10.5, "forecast 1 + 3 x 0.5 + 4 x 2: " & forecast3
cols3 = 0
matrix.MatrixForecast x3, cols3, w3, forecast3
Check forecast3 = 1, "forecast with no input column is the intercept: " & forecast3

' 4. A singular table: the call succeeds and leaves the result arrays as they were.
Dim x4(1, 2), t4(2), w4(2), f4(2)
For i = 0 To 2
  x4(0, i) = i + 1
  x4(1, i) = 2 * (i + 1)
  t4(i) = i + 1
  f4(i) = "kept"
Next
w4(0) = "kept"
Dim count4, ratio4
ratio4 = 5
matrix.ComputeMatrix x4, t4, w4, count4, ratio4, f4
Check count4 = 4, "row count of the singular table: " & count4
Check ratio4 = 0, "fit ratio of a fit that did not succeed: " & ratio4
Check w4(0) = "kept" And f4(2) = "kept", "a singular fit writes no weights or forecasts"

' 5. A weights array too short for the intercept and the slope: the call fails and
' writes nothing into it.
Dim w5
ReDim w5(0)
Dim f5
ReDim f5(3)
Dim count5, ratio5
On Error Resume Next
matrix.ComputeMatrix x1, t1, w5, count5, ratio5, f5
Dim failed : failed = Err.Number
On Error GoTo 0
Check failed <> 0, "a short weights array is refused"
Check IsEmpty(w5(0)) And IsEmpty(f5(0)), "a refused call writes no results"

Finish
