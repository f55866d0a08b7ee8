' Choosing input columns with Tarnix.Matrix: a best-subset search from a script page.
'
' A shop has a year of weekly demand and eight candidate indicators that might explain it.
' CreateForecastMatrix fits every selection of k indicators on the first three quarters of
' the weeks, scores each fit on all 52 weeks by the chosen score mode, and hands back the
' best selection's columns, weights, forecasts and score. MatrixForecast then forecasts
' next week from the chosen columns.
'
' Run after registering the component:  regsvr32 Tarnix.dll
'                                        cscript //nologo subset.vbs
Option Explicit

Dim names : names = Array("temperature", "price", "promotion", "holiday", _
                          "competitor price", "web visits", "rainfall", "week of year")
Const kWeeks = 52
Dim columns : columns = UBound(names) + 1

' A repeatable sequence of pseudo-random numbers in [0, 1), so the demo prints the same
' figures on every run.
Dim seed : seed = 20261223
Function NextRandom()
  seed = seed * 16807
  seed = seed - Int(seed / 2147483647) * 2147483647
  NextRandom = seed / 2147483647
End Function

' The candidate table: first subscript the indicator, second the week. Demand really
' depends on price, promotion and web visits; the other indicators are noise to the shop.
Dim table
ReDim table(columns - 1, kWeeks - 1)
Dim demand
ReDim demand(kWeeks - 1)
Dim w, c
For w = 0 To kWeeks - 1
  table(0, w) = 12 + 10 * Sin(w / 52 * 6.283) + 3 * NextRandom()
  table(1, w) = 4.5 + 0.5 * NextRandom()
  If NextRandom() < 0.25 Then table(2, w) = 1 Else table(2, w) = 0
  If w = 0 Or w = 14 Or w = 26 Or w = 47 Or w = 51 Then table(3, w) = 1 Else table(3, w) = 0
  table(4, w) = 4.4 + 0.6 * NextRandom()
  table(5, w) = 800 + 400 * NextRandom()
  table(6, w) = 20 * NextRandom()
  table(7, w) = w + 1
  demand(w) = 520 - 60 * table(1, w) + 45 * table(2, w) + 0.12 * table(5, w) + 8 * (NextRandom() - 0.5)
Next

Dim matrix
On Error Resume Next
Set matrix = CreateObject("Tarnix.Matrix")
If Err.Number <> 0 Then
  WScript.Echo "Tarnix.Matrix is not registered (regsvr32 Tarnix.dll): " & Err.Description
  WScript.Quit 1
End If
On Error GoTo 0

Dim modeNames : modeNames = Array( _
  "0 fit ratio SSR/SST (a ratio of 1 or more scores -0.1), higher is better", _
  "1 mean absolute error, lower is better", _
  "2 mean absolute percentage error, the highest is kept", _
  "3 sum of absolute errors, lower is better", _
  "4 sum of absolute errors, the highest is kept")

Dim k : k = 3
Dim weights
ReDim weights(k)
Dim forecasts
ReDim forecasts(kWeeks - 1)
Dim chosen
ReDim chosen(k - 1)
Dim score, fraction, mode, text, i

WScript.Echo "Best " & k & " of " & columns & " indicators for weekly demand, fitted on the first 75% of " & kWeeks & " weeks:"
WScript.Echo ""
For mode = 0 To 4
  ' rMax carries the score mode in and the best score out; checkpc the fit fraction in.
  score = mode
  fraction = 0.75
  matrix.CreateForecastMatrix table, demand, weights, k, score, forecasts, chosen, fraction
  text = ""
  For i = 0 To k - 1
    If i > 0 Then text = text & ", "
    text = text & names(chosen(i))
  Next
  WScript.Echo "mode " & modeNames(mode)
  WScript.Echo "    columns " & chosen(0) & ", " & chosen(1) & ", " & chosen(2) & " (" & text & ")"
  WScript.Echo "    score " & FormatNumber(score, 4, True, False, False) & _
               "   weights " & FormatNumber(weights(0), 2, True, False, False) & _
               ", " & FormatNumber(weights(1), 3, True, False, False) & _
               ", " & FormatNumber(weights(2), 3, True, False, False) & _
               ", " & FormatNumber(weights(3), 4, True, False, False)
Next

' The most accurate selection (mode 1) forecasts next week: price 4.6, a promotion, 1,000
' web visits.
score = 1
fraction = 0.75
matrix.CreateForecastMatrix table, demand, weights, k, score, forecasts, chosen, fraction
Dim plan : plan = Array(12, 4.6, 1, 0, 4.7, 1000, 5, 53)
Dim x
ReDim x(k - 1)
For i = 0 To k - 1
  x(i) = plan(chosen(i))
Next
Dim cols : cols = k
Dim nextWeek
matrix.MatrixForecast x, cols, weights, nextWeek
WScript.Echo ""
WScript.Echo "Week 52 demand " & FormatNumber(demand(51), 1, True, False, False) & _
             ", forecast " & FormatNumber(forecasts(51), 1, True, False, False)
WScript.Echo "Next week (price 4.60, promotion, 1,000 web visits): " & FormatNumber(nextWeek, 1, True, False, False)

' Codes in rMax: a selection size larger than the table, or no observations to fit on.
score = 0 : fraction = 0.75
Dim big : big = columns + 1
matrix.CreateForecastMatrix table, demand, weights, big, score, forecasts, chosen, fraction
WScript.Echo "Selecting " & big & " of " & columns & " columns gives rMax " & score & " (a failed search)"
score = 0 : fraction = 0
matrix.CreateForecastMatrix table, demand, weights, k, score, forecasts, chosen, fraction
WScript.Echo "A fit fraction of 0 gives rMax " & score & " (no selection could be fitted)"
