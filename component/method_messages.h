// The error objects of the Matrix object's methods: every one has the source
// "Tarnix.Matrix", the interface IMatrix and a description of one or two sentences that
// names the method, the argument (by its name in the type library), what it held and
// what the call needed. Positions are the caller's own subscripts. An array argument is
// said from its description (DescribedTable::DescribeArray), which also names it.
//
// The phrases that several methods share are here; each method's own messages are next
// to it.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>

#include "Tarnix_h.h"
#include "component/com/error_info.h"
#include "component/com/raised_errors.h"
#include "component/table/described_table.h"

namespace tarnix {

extern const wchar_t kMatrixSource[];  // "Tarnix.Matrix"

// Sets the error object of a failing IMatrix method and returns `failure`. The
// description is built only here (describe() gives it); when even that runs out of
// memory, the failure leaves with the method's generic error object (ErrorReportingCall).
template <typename Describe>
HRESULT MatrixFailure(HRESULT failure, Describe describe) noexcept {
  try {
    return ReportError(failure, IID_IMatrix, kMatrixSource, describe());
  } catch (...) {
    return failure;
  }
}

// Sets the error object of an IMatrix method that succeeds but reports a failure in a value
// it writes (the searches' codes in rMax and r2, ReportInValue). A description that runs
// out of memory leaves the code alone to say it.
template <typename Describe>
void MatrixReportInValue(Describe describe) noexcept {
  try {
    ReportInValue(IID_IMatrix, kMatrixSource, describe());
  } catch (...) {
  }
}

// "<method>: <argument> is a null pointer; the call needs <purpose>."
std::wstring NullPointerMessage(const wchar_t* method, const wchar_t* argument,
                                const wchar_t* purpose);

// For an array argument that is missing, has the wrong number of dimensions, a descriptor
// that cannot be read or elements that no method reads. `need` says what the call needs,
// as in "a one-dimensional array" or "numbers".
std::wstring NoArrayMessage(const wchar_t* method, const DescribedTable& array,
                            const wchar_t* need);
std::wstring DimensionMessage(const wchar_t* method, const DescribedTable& array,
                              const wchar_t* need);
std::wstring MalformedArrayMessage(const wchar_t* method, const DescribedTable& array);
std::wstring ElementTypeMessage(const wchar_t* method, const DescribedTable& array,
                                const wchar_t* need);

// "<method>: <argument> holds 3 values; <because>." where `because` ends with the count
// needed, e.g. "the fit of 4 observations needs 4".
std::wstring ShortArrayMessage(const wchar_t* method, const DescribedTable& array,
                               const std::wstring& because);

// An element that does not convert to a number or cannot be read, at its storage
// position (-1: the array as a whole could not be read): "<method>: pInput(1, 2) is
// "abc", which is not a number."
std::wstring ElementMessage(const wchar_t* method, const DescribedTable& array,
                            std::int64_t position, HRESULT failure, bool conversion);

// Runs read(), which reads elements of `array`; an element that fails to read (a
// ConversionError or FetchError, raised with its storage position) fails the call with
// E_FAIL and ElementMessage. S_OK when read() returns.
template <typename Read>
HRESULT ReadOrRefuse(const wchar_t* method, const DescribedTable& array, Read read) {
  try {
    read();
    return S_OK;
  } catch (const ConversionError& e) {
    return MatrixFailure(
        E_FAIL, [&] { return ElementMessage(method, array, e.position, e.hr, true); });
  } catch (const FetchError& e) {
    return MatrixFailure(
        E_FAIL, [&] { return ElementMessage(method, array, e.position, e.hr, false); });
  }
}

// "<method>: <argument> cannot be locked (0x8000FFFF); ..."
std::wstring LockMessage(const wchar_t* method, const DescribedTable& array, HRESULT failure);

// "<method>: memory ran out <while>."
std::wstring MemoryMessage(const wchar_t* method, const std::wstring& during);

}  // namespace tarnix
