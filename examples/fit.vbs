' Fitting a regression from a script page with Tarnix.Matrix.
'
' Twelve months of a shop's sales (thousands of units) against its advertising spend
' (thousands) and its price. ComputeMatrix fits sales = w0 + w1 * advertising + w2 * price
' by least squares and writes the weights, every month's forecast and the fit ratio into
' the script's own variables; MatrixForecast then forecasts a planned month from those
' weights. The fit also leaves a plain-text trace of its figures in C:\Fadd.txt.
'
' Run after registering the component:  regsvr32 Tarnix.dll
'                                        cscript //nologo fit.vbs
Option Explicit

Dim advertising : advertising = Array(12, 15, 11, 18, 20, 17, 22, 25, 19, 24, 28, 30)
Dim price : price = Array(9.9, 9.9, 10.5, 9.5, 9.5, 9.9, 9.0, 8.9, 9.9, 9.2, 8.5, 8.5)
Dim sales : sales = Array(88.2, 94.5, 81.3, 104.9, 109.0, 98.6, 118.4, 126.1, 104.2, 121.7, 137.5, 141.9)
Dim months : months = UBound(sales) + 1

' The input table: the first subscript is the input column, the second the month.
Dim inputs
ReDim inputs(1, months - 1)
Dim targets
ReDim targets(months - 1)
Dim i
For i = 0 To months - 1
  inputs(0, i) = advertising(i)
  inputs(1, i) = price(i)
  targets(i) = sales(i)
Next

' Room for the results: the intercept and one weight per input column, one forecast per
' month. The component writes into these arrays; it never resizes them.
Dim weights
ReDim weights(2)
Dim forecasts
ReDim forecasts(months - 1)
Dim rows, ratio

Dim matrix
On Error Resume Next
Set matrix = CreateObject("Tarnix.Matrix")
If Err.Number <> 0 Then
  WScript.Echo "Tarnix.Matrix is not registered (regsvr32 Tarnix.dll): " & Err.Description
  WScript.Quit 1
End If
On Error GoTo 0

' Arrays are passed as plain variables, never in parentheses: in parentheses they would be
' passed by value and the script would not see the results.
matrix.ComputeMatrix inputs, targets, weights, rows, ratio, forecasts

WScript.Echo "Fitted sales = " & FormatNumber(weights(0), 2) & Term(weights(1), "advertising") & _
             Term(weights(2), "price")
WScript.Echo "Fit ratio (share of the variation in sales that the fit explains): " & _
             FormatNumber(ratio, 4)
WScript.Echo "Row count of the fitted table (months + 1): " & rows
WScript.Echo ""
WScript.Echo "month  advertising  price   sales  forecast"
For i = 0 To months - 1
  WScript.Echo Pad(i + 1, 5) & Pad(advertising(i), 13) & Pad(FormatNumber(price(i), 2), 7) & _
               Pad(FormatNumber(sales(i), 1), 8) & Pad(FormatNumber(forecasts(i), 1), 10)
Next

' A planned month: advertising 32, price 8.50.
Dim plan
ReDim plan(1)
plan(0) = 32
plan(1) = 8.5
Dim columns : columns = 2
Dim planned
matrix.MatrixForecast plan, columns, weights, planned
WScript.Echo ""
WScript.Echo "Forecast for a month with advertising 32 and price 8.50: " & FormatNumber(planned, 1)
WScript.Echo "The trace of the fit (inputs, targets, forecasts, sums of squares): C:\Fadd.txt"

Function Pad(value, width)
  Pad = Right(Space(width) & value, width)
End Function

Function Term(weight, name)
  If weight < 0 Then
    Term = " - " & FormatNumber(-weight, 3) & " x " & name
  Else
    Term = " + " & FormatNumber(weight, 3) & " x " & name
  End If
End Function
