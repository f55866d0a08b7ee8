' The Matrix object made by its ProgIDs, and the methods that compute nothing, called with
' script variables as a page would: what comes back, and what the variables hold after.

Dim m : Set m = CreateObject("Tarnix.Matrix")
Check TypeName(m) = "IMatrix", "Tarnix.Matrix makes an IMatrix object, got " & TypeName(m)
Dim m1 : Set m1 = CreateObject("Tarnix.Matrix.1")
Check TypeName(m1) = "IMatrix", "Tarnix.Matrix.1 makes an IMatrix object"
Set m1 = Nothing

' AutoSelect: no input list comes back, r_sqr keeps what the caller put in.
Dim symbol, field, rsq, inputs
symbol = "IBM" : field = "Close" : rsq = 0.5
inputs = m.AutoSelect(symbol, 5, field, rsq)
Check IsEmpty(inputs), "AutoSelect hands back no input list, got " & TypeName(inputs)
Check rsq = 0.5, "AutoSelect leaves r_sqr as passed, got " & rsq
Check symbol = "IBM" And field = "Close", "AutoSelect leaves its inputs alone"
rsq = 7
m.AutoSelect symbol, 30, field, rsq
Check rsq = 7, "an integer r_sqr comes back as the same number, got " & rsq
inputs = m.aUtOsElEcT((symbol), "12", (field), (rsq))
Check IsEmpty(inputs), "AutoSelect by value and in any letter case"

' CheckPassword: no password is ever accepted.
Dim pwd, ans
pwd = "secret"
ans = m.CheckPassword(pwd)
Check ans = 0, "CheckPassword answers 0, got " & ans
Check TypeName(ans) = "Long", "CheckPassword answers a Long, got " & TypeName(ans)
Check pwd = "secret", "CheckPassword leaves the password variable alone"
Check m.CheckPassword("") = 0, "CheckPassword of an empty string answers 0"
Check m.checkpassword(12345) = 0, "CheckPassword of a number answers 0"

' ReturnPassword: no password is ever revealed.
Dim revealed
revealed = m.ReturnPassword()
Check revealed = "" And Len(revealed) = 0, "ReturnPassword reveals nothing, got [" & revealed & "]"
revealed = "old"
revealed = m.ReturnPassword
Check revealed = "", "ReturnPassword without parentheses reveals nothing"

' The page hooks without a page host.
m.OnEndPage
m.OnEndPage

' Failures reach the script as errors with the standard numbers.
On Error Resume Next
m.OnStartPage Nothing
Check Err.Number = &H80004003, "OnStartPage Nothing fails with E_POINTER, got " & Hex(Err.Number)
Err.Clear
m.AutoSelect symbol, 5, field
Check Err.Number = 450, "a missing argument is 'wrong number of arguments', got " & Err.Number
Err.Clear
m.AutoSelect symbol, , field, rsq
Check Err.Number = 449, "a left-out argument is 'argument not optional', got " & Err.Number
Err.Clear
m.AutoSelect symbol, "five", field, rsq
Check Err.Number = 13, "text for daysout is a type mismatch, got " & Err.Number
Err.Clear
m.NoSuchMethod
Check Err.Number = 438, "an unknown method is 'not supported', got " & Err.Number
Err.Clear
On Error GoTo 0
Check rsq = 7, "a refused call writes nothing back"

Set m = Nothing
Finish
