' Every kind of array and variable a script holds reaches the computing methods and gets
' their results: fixed Dim arrays, ReDim arrays, Array() arrays and plain variables. Each
' call must succeed and leave results that hold for the numbers given, and fixed and ReDim
' arrays with the same numbers must give the same results.

' The call's own error number (0 when it succeeded); clears it for the next call.
Function CallError()
  CallError = Err.Number
  Err.Clear
End Function

Dim m : Set m = CreateObject("Tarnix.Matrix")
Dim i, j, p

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

Dim mean : mean = 0
For j = 0 To 5
  mean = mean + fixedTargets(j)
Next
mean = mean / 6

Dim count, ratio, dynCount, dynRatio, forecast, cols, e
On Error Resume Next

' 1. ComputeMatrix: plain variables for pCount and avgerror.
count = 0 : ratio = 0
m.ComputeMatrix fixedInput, fixedTargets, fixedWeights, count, ratio, fixedForecast
e = CallError()
Check e = 0, "ComputeMatrix with fixed arrays: error " & e
dynCount = 0 : dynRatio = 0
m.ComputeMatrix dynInput, dynTargets, dynWeights, dynCount, dynRatio, dynForecast
e = CallError()
Check e = 0, "ComputeMatrix with ReDim arrays: error " & e
Check count = 7 And dynCount = 7, "pCount is the observations + 1: " & count & ", " & dynCount

' Least squares leaves residuals with no part along the constant or either column; the
' forecasts are the weights applied to the inputs; the ratio is SSR / SST.
Dim r, s0, s1, s2, ssr, sst, f
s0 = 0 : s1 = 0 : s2 = 0 : ssr = 0 : sst = 0
For j = 0 To 5
  f = fixedWeights(0) + fixedInput(0, j) * fixedWeights(1) + fixedInput(1, j) * fixedWeights(2)
  Check Near(fixedForecast(j), f, 1E-12), "forecast " & j & " is the weights applied: " & fixedForecast(j)
  r = fixedTargets(j) - fixedForecast(j)
  s0 = s0 + r
  s1 = s1 + r * fixedInput(0, j)
  s2 = s2 + r * fixedInput(1, j)
  ssr = ssr + (fixedForecast(j) - mean) ^ 2
  sst = sst + (fixedTargets(j) - mean) ^ 2
Next
Check Abs(s0) < 1E-9 And Abs(s1) < 1E-9 And Abs(s2) < 1E-9, _
  "residuals are orthogonal to the inputs: " & s0 & ", " & s1 & ", " & s2
Check Near(ratio, ssr / sst, 1E-9) And ratio > 0 And ratio < 1, "fit ratio: " & ratio
For j = 0 To 5
  Check dynForecast(j) = fixedForecast(j), "ReDim and fixed forecasts agree at " & j
Next
For p = 0 To 2
  Check dynWeights(p) = fixedWeights(p), "ReDim and fixed weights agree at " & p
Next
Check dynRatio = ratio, "ReDim and fixed fit ratios agree"

' 2. MatrixForecast with an Array() input and a plain variable for the column count.
cols = 2 : forecast = Empty
m.MatrixForecast literal, cols, fixedWeights, forecast
e = CallError()
Check e = 0, "MatrixForecast with Array(): error " & e
Check Near(forecast, fixedWeights(0) + 1 * fixedWeights(1) + 2 * fixedWeights(2), 1E-12), _
  "MatrixForecast of (1, 2): " & forecast

' 3. ComputeMatrixEx: 7 candidate columns over 6 observations, one selection of all 7;
' its fit takes the first four columns. ReDim and fixed arrays.
Dim exFixed(6, 5), exTargetsFixed(5), exWeightsFixed(4), exForecastFixed(5)
Dim exDyn, exTargetsDyn, exWeightsDyn, exForecastDyn
ReDim exDyn(6, 5)
ReDim exTargetsDyn(5)
ReDim exWeightsDyn(4)
ReDim exForecastDyn(5)
Dim exTargets(5)
For j = 0 To 5
  For i = 0 To 6
    exFixed(i, j) = 10 * Sin(0.37 * (j + 1) * (i + 1) + i)
    exDyn(i, j) = exFixed(i, j)
  Next
  exTargets(j) = 3 + exFixed(0, j) - 2 * exFixed(2, j) + (j Mod 3) / 2
  exTargetsFixed(j) = exTargets(j)
  exTargetsDyn(j) = exTargets(j)
Next
Dim exCount, exRatio, exDynCount, exDynRatio
exCount = 0 : exRatio = 0
m.ComputeMatrixEx exFixed, exTargetsFixed, exWeightsFixed, exCount, exRatio, exForecastFixed
e = CallError()
Check e = 0, "ComputeMatrixEx with fixed arrays: error " & e
exDynCount = 0 : exDynRatio = 0
m.ComputeMatrixEx exDyn, exTargetsDyn, exWeightsDyn, exDynCount, exDynRatio, exForecastDyn
e = CallError()
Check e = 0, "ComputeMatrixEx with ReDim arrays: error " & e
Check exCount = 6 And exDynCount = 6, "ComputeMatrixEx pCount: " & exCount & ", " & exDynCount
Check exRatio > 0 And exRatio < 1, "ComputeMatrixEx fit ratio: " & exRatio
Check exDynRatio = exRatio, "ReDim and fixed ComputeMatrixEx ratios agree"
For j = 0 To 5
  Check exTargetsFixed(j) = j And exTargetsDyn(j) = j, "column number " & j & " of the selection: " & exTargetsFixed(j)
  f = exWeightsFixed(0)
  For p = 0 To 3
    f = f + exFixed(p, j) * exWeightsFixed(p + 1)
  Next
  Check Near(exForecastFixed(j), f, 1E-12), "ComputeMatrixEx forecast " & j & ": " & exForecastFixed(j)
  Check exForecastDyn(j) = exForecastFixed(j), "ReDim and fixed ComputeMatrixEx forecasts agree at " & j
Next

' 4. CreateForecastMatrix with fixed and ReDim arrays mixed: the best single column by
' fit ratio, fitted on all observations (checkpc 1). For one column the ratio is the
' squared correlation, worked out here.
Dim best, bestRatio, mx, sxy, sxx, syy, c
bestRatio = -1
For c = 0 To 1
  mx = 0
  For j = 0 To 5
    mx = mx + fixedInput(c, j)
  Next
  mx = mx / 6
  sxy = 0 : sxx = 0 : syy = 0
  For j = 0 To 5
    sxy = sxy + (fixedInput(c, j) - mx) * (fixedTargets(j) - mean)
    sxx = sxx + (fixedInput(c, j) - mx) ^ 2
    syy = syy + (fixedTargets(j) - mean) ^ 2
  Next
  If sxy * sxy / (sxx * syy) > bestRatio Then
    bestRatio = sxy * sxy / (sxx * syy)
    best = c
  End If
Next
Dim rmax, checkpc, sfWeights(2), sfForecast(5)
count = 1 : rmax = 0 : checkpc = 1
m.CreateForecastMatrix fixedInput, dynTargets, sfWeights, count, rmax, sfForecast, dynColumns, checkpc
e = CallError()
Check e = 0, "CreateForecastMatrix with mixed arrays: error " & e
Check Near(rmax, bestRatio, 1E-9), "CreateForecastMatrix best fit ratio: " & rmax & ", want " & bestRatio
Check dynColumns(0) = best, "CreateForecastMatrix best column: " & dynColumns(0) & ", want " & best
Check checkpc = 0, "checkpc after a completed search: " & checkpc
For j = 0 To 5
  f = sfWeights(0) + fixedInput(best, j) * sfWeights(1)
  Check Near(sfForecast(j), f, 1E-12), "CreateForecastMatrix forecast " & j & ": " & sfForecast(j)
Next

' 5. A scalar where an array is declared is refused by the dispatch layer.
Dim notAnArray : notAnArray = 3
m.ComputeMatrixEx notAnArray, dynTargets, dynWeights, count, ratio, dynForecast
e = CallError()
Check e = 13, "a number for an array is a type mismatch, got " & e
On Error GoTo 0

Finish
