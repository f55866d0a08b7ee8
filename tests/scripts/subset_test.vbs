' CreateForecastMatrix and ComputeMatrixEx as a script page calls them, with dynamic
' (ReDim) and fixed (Dim) arrays, every result read back. The targets are built from
' known columns plus a little noise, so the best selection is certain. Checks and
' the ending come from the shared opening (check.vbs).

' Candidate column j at observation i: smooth, distinct, never collinear.
Function Candidate(j, i)
  Candidate = 10 * Sin(0.37 * (i + 1) * (j + 1) + j)
End Function

Function Noise(i)
  Noise = 0.001 * Cos(3.1 * i)
End Function

Dim m : Set m = CreateObject("Tarnix.Matrix")
Dim i, j

' 1. CreateForecastMatrix, ReDim arrays: six candidates over forty observations, the
' target 3 + 2 x column 1 - 1.5 x column 4. Selections of two, scored by the mean
' absolute error (mode 1), fitted on all observations.
Const nCols = 6, nObs = 40
Dim x
ReDim x(nCols - 1, nObs - 1)
Dim t
ReDim t(nObs - 1)
For i = 0 To nObs - 1
  For j = 0 To nCols - 1
    x(j, i) = Candidate(j, i)
  Next
  t(i) = 3 + 2 * x(1, i) - 1.5 * x(4, i) + Noise(i)
Next
Dim w
ReDim w(2)
Dim f
ReDim f(nObs - 1)
Dim cols
ReDim cols(1)
Dim k : k = 2
Dim rmax : rmax = 1
Dim checkpc : checkpc = 1
m.CreateForecastMatrix x, t, w, k, rmax, f, cols, checkpc
Check cols(0) = 1 And cols(1) = 4, "best columns by mean absolute error: " & cols(0) & ", " & cols(1)
Check TypeName(cols(0)) = "Long", "column numbers are 32-bit integers: " & TypeName(cols(0))
Check TypeName(w(0)) = "Double" And TypeName(f(0)) = "Double", "weights and forecasts are doubles"
Check Near(w(0), 3, 0.001), "intercept: " & w(0)
Check Near(w(1), 2, 0.001), "weight of column 1: " & w(1)
Check Near(w(2), -1.5, 0.001), "weight of column 4: " & w(2)
Check rmax > 0 And rmax < 0.001, "mean absolute error: " & rmax
Dim sae : sae = 0
For i = 0 To nObs - 1
  sae = sae + Abs(f(i) - t(i))
Next
Check Near(rmax, sae / nObs, 1E-9), "the score is the mean absolute error of the forecasts: " & rmax
Check checkpc = 0, "checkpc comes back as 0: " & checkpc
Check k = 2, "pCount is left as it was: " & k
Check x(4, 7) = Candidate(4, 7) And t(3) = 3 + 2 * x(1, 3) - 1.5 * x(4, 3) + Noise(3), _
  "the input table and the targets are left as they were"
Dim maeWeights : maeWeights = Array(w(0), w(1), w(2))
Dim maeScore : maeScore = rmax

' The fit ratio (mode 0) and the sum of absolute errors (mode 3) find the same columns;
' the sum is N times the mean.
rmax = 0 : checkpc = 1
m.CreateForecastMatrix x, t, w, k, rmax, f, cols, checkpc
Check cols(0) = 1 And cols(1) = 4, "best columns by fit ratio: " & cols(0) & ", " & cols(1)
Check rmax > 0.999999 And rmax < 1, "fit ratio: " & rmax
rmax = 3 : checkpc = 1
m.CreateForecastMatrix x, t, w, k, rmax, f, cols, checkpc
Check cols(0) = 1 And cols(1) = 4, "best columns by sum of absolute errors: " & cols(0) & ", " & cols(1)
Check Near(rmax, nObs * maeScore, 1E-9), "sum of absolute errors: " & rmax
' Mode 4 keeps the largest sum of errors: some other pair.
rmax = 4 : checkpc = 1
m.CreateForecastMatrix x, t, w, k, rmax, f, cols, checkpc
Check Not (cols(0) = 1 And cols(1) = 4) And rmax > 1, "mode 4 keeps the largest error: " & rmax

' The first 75 % of the observations for the fit: the weights change a little, the
' score still covers all forty.
rmax = 1 : checkpc = 0.75
m.CreateForecastMatrix x, t, w, k, rmax, f, cols, checkpc
Check cols(0) = 1 And cols(1) = 4, "best columns fitted on 30 observations"
Check Near(w(1), 2, 0.001) And w(1) <> maeWeights(1), "weight fitted on 30 observations: " & w(1)
Check checkpc = 0, "checkpc after a fraction: " & checkpc

' 2. The same search with fixed (Dim) arrays: the same answers to the bit.
Dim xd(5, 39), td(39), wd(2), fd(39), colsd(1)
For i = 0 To nObs - 1
  For j = 0 To nCols - 1
    xd(j, i) = x(j, i)
  Next
  td(i) = t(i)
Next
rmax = 1 : checkpc = 1
m.CreateForecastMatrix xd, td, wd, k, rmax, fd, colsd, checkpc
Check colsd(0) = 1 And colsd(1) = 4, "fixed arrays: best columns " & colsd(0) & ", " & colsd(1)
Check wd(0) = maeWeights(0) And wd(1) = maeWeights(1) And wd(2) = maeWeights(2), _
  "fixed arrays: the same weights"
Check rmax = maeScore, "fixed arrays: the same score " & rmax

' 3. Codes in rMax.
Dim flat : flat = Array(1, 2, 3)
rmax = 1 : checkpc = 1
m.CreateForecastMatrix flat, t, w, k, rmax, f, cols, checkpc
Check rmax = -1, "a one-dimensional table: " & rmax
Dim none : none = 0
rmax = 0
m.CreateForecastMatrix x, t, w, none, rmax, f, cols, checkpc
Check rmax = -5, "a selection size of 0: " & rmax
Dim seven : seven = 7
rmax = 0
m.CreateForecastMatrix x, t, w, seven, rmax, f, cols, checkpc
Check rmax = -5, "more columns asked for than there are: " & rmax
rmax = 0 : checkpc = 0
cols(0) = "old" : cols(1) = "old"
m.CreateForecastMatrix x, t, w, k, rmax, f, cols, checkpc
Check rmax = -9, "a fit fraction of 0 fits nothing: " & rmax
Check cols(0) = 0 And cols(1) = 1, "then the column numbers are those of the first pair"
Dim bad
ReDim bad(nCols - 1, nObs - 1)
For i = 0 To nObs - 1
  For j = 0 To nCols - 1
    bad(j, i) = x(j, i)
  Next
Next
bad(3, 10) = "three"
ReDim w(2)
rmax = 1 : checkpc = 1
cols(0) = "old" : cols(1) = "old"
m.CreateForecastMatrix bad, t, w, k, rmax, f, cols, checkpc
Check rmax = -5, "letters in column 3: " & rmax
Check cols(0) = "old" And checkpc = 1, "after a failure col_nums and checkpc are not written"
Check TypeName(w(0)) = "Double", "the selections before column 3 stored their weights"

' 4. ComputeMatrixEx: eight candidates over six observations, selections of seven; each
' fit takes the selection's first four columns. The target follows columns 0, 1, 2 and 4,
' which the fifth selection {0, 1, 2, 4, 5, 6, 7} fits.
Const C1 = 8, C2 = 6
Dim ex
ReDim ex(C1 - 1, C2 - 1)
Dim et
ReDim et(C2 - 1)
Dim targets(5)
For i = 0 To C2 - 1
  For j = 0 To C1 - 1
    ex(j, i) = Candidate(j, i)
  Next
  et(i) = 2 + 1.5 * ex(0, i) - ex(1, i) + 0.5 * ex(2, i) + 3 * ex(4, i) + Noise(i)
  targets(i) = et(i)
Next
Dim ew
ReDim ew(4)
Dim ef
ReDim ef(C2 - 1)
Dim count : count = 0
Dim r2 : r2 = 5
m.ComputeMatrixEx ex, et, ew, count, r2, ef
Check r2 > 0.999 And r2 < 1, "ComputeMatrixEx fit ratio: " & r2
Check count = C2, "ComputeMatrixEx pCount: " & count
Dim want : want = Array(2, 1.5, -1, 0.5, 3)
For i = 0 To 4
  Check Near(ew(i), want(i), 0.01), "ComputeMatrixEx weight " & i & ": " & ew(i)
Next
For i = 0 To C2 - 1
  Check Near(ef(i), targets(i), 0.01), "ComputeMatrixEx forecast " & i & ": " & ef(i)
Next
Dim best : best = Array(0, 1, 2, 4, 5, 6)
For i = 0 To C2 - 1
  Check et(i) = best(i) And TypeName(et(i)) = "Double", "best selection in pTargets " & i & ": " & et(i)
Next
Dim files : Set files = CreateObject("Scripting.FileSystemObject")
Check files.FileExists("C:\Fadd.txt"), "the trace file of the last fit exists"

' The same with fixed arrays, pTargets with room for all seven column numbers.
Dim fx(7, 5), ft(6), fw(4), ff(5)
For i = 0 To C2 - 1
  For j = 0 To C1 - 1
    fx(j, i) = ex(j, i)
  Next
  ft(i) = targets(i)
Next
Dim fcount, fr2
m.ComputeMatrixEx fx, ft, fw, fcount, fr2, ff
Check fr2 = r2 And fcount = C2, "fixed arrays: the same ratio and pCount"
For i = 0 To 4
  Check fw(i) = ew(i), "fixed arrays: weight " & i
Next
Check ft(6) = 7 And ft(3) = 4, "fixed arrays: all seven column numbers"

' A target of letters: -5, pTargets keeps its values.
et(2) = "two"
m.ComputeMatrixEx ex, et, ew, count, r2, ef
Check r2 = -5, "ComputeMatrixEx with a target of letters: " & r2
Check et(2) = "two" And et(0) = 0, "pTargets keeps its values"
' A one-dimensional table: -1.
m.ComputeMatrixEx flat, et, ew, count, r2, ef
Check r2 = -1, "ComputeMatrixEx with a one-dimensional table: " & r2

Finish
