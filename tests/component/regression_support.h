// Pieces of the Regression DLL tests: the object made by the built Tarnix.dll, tables as
// callers pass them (safe arrays of any element type and bounds, script arrays), results
// read back, the error object of the last failure, and the engine's own fit of the same
// numbers, run in the test process, to hold the class's results against.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "Tarnix_h.h"
#include "regression/model.h"
#include "test_support.h"

namespace regression_test {
namespace regression = tarnix::regression;

using frame_test::ComPtr;
using frame_test::Variant;

HRESULT CreateRegression(IRegression** regression);

// A table of numbers, row-major (observation, column), with NaN for a missing cell.
struct Table {
  std::size_t rows = 0, columns = 0;
  std::vector<double> cells;
  double at(std::size_t r, std::size_t c) const { return cells[r * columns + c]; }
};

// The data set most tests fit: 12 observations of 3 columns and a target.
Table Inputs();
std::vector<double> Targets();

// A VT_ARRAY|VT_VARIANT VARIANT holding `table` (Empty for NaN) as (observation, column),
// or (column, observation) when `transposed`, with the given lower bounds.
void TableVariant(VARIANT* out, const Table& table, bool transposed = false, LONG lower0 = 0,
                  LONG lower1 = 0);
// A VT_ARRAY|VT_R8 VARIANT of the table, (observation, column).
void DoubleTable(VARIANT* out, const Table& table, LONG lower0 = 0, LONG lower1 = 0);
// A 1-D VT_ARRAY|VT_VARIANT of numbers (Empty for NaN).
void VectorVariant(VARIANT* out, const std::vector<double>& values, LONG lower = 0);

// The cell of a VARIANT array result at (first[, second]) subscripts.
VARIANT ResultCell(const VARIANT& array, LONG first, LONG second = LONG_MIN);
// A 1-D result as doubles: NaN for Null, and `empty` marks Empty.
std::vector<double> Numbers(const VARIANT& array, std::vector<bool>* empty = nullptr);
// Bounds of dimension `d` (0 the first subscript) of a VARIANT array result.
LONG Lower(const VARIANT& array, unsigned d);
ULONG Count(const VARIANT& array, unsigned d);

// The description and source of the thread's error object (cleared by reading).
struct ErrorObject {
  std::wstring source, description;
  GUID guid{};
  bool present = false;
};
ErrorObject TakeError();
std::string Narrow(const std::wstring& text);

// The engine's fit of the same numbers (rows with a NaN left out).
tarnix::regression::Model ReferenceFit(const Table& table, const std::vector<double>& targets,
                               bool intercept = true, const std::vector<double>& weights = {});

// The dispatch id of `name` (the failing HRESULT when it has none).
DISPID IdOf(IDispatch* object, const wchar_t* name);
// A call through IDispatch as a script host makes it: arguments in their natural order,
// `flags` as a host sets them (a property assignment names its value DISPID_PROPERTYPUT).
HRESULT Call(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result,
             WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET, EXCEPINFO* excep = nullptr);
// The same by dispatch id.
HRESULT CallId(IDispatch* object, DISPID id, std::vector<VARIANT> args, VARIANT* result,
               WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET, EXCEPINFO* excep = nullptr);

// What the DLL's results were, line by line, for the comparison of the i686 and x86-64
// builds (tests/side_by_side): appended to the file TARNIX_RESULTS names (made anew by the
// first line a test process records); nothing when it names none. False when the line
// could not be written.
bool RecordResult(const std::wstring& line);
// A result's bits as the record writes them: "%016llx" for a double, "vt<type>" else.
std::wstring Bits(const VARIANT& value);

// A JScript array as a script host passes one: an object with `length` and members "0",
// "1", … read through IDispatch; members are VARIANTs (arrays for a table's rows).
class ScriptArray final : public IDispatch {
 public:
  ScriptArray() = default;
  ~ScriptArray();
  static ScriptArray* OfNumbers(const std::vector<double>& values);  // NaN: undefined
  static ScriptArray* OfRows(const Table& table);
  // The row that member i holds (a table's), not AddRef'd.
  ScriptArray* Row(std::size_t i) { return static_cast<ScriptArray*>(V_DISPATCH(&members_[i])); }
  // Member i becomes `value` (copied).
  void Set(std::size_t i, const VARIANT& value);
  std::size_t size() const { return members_.size(); }
  void Resize(std::size_t n);
  ULONG references() const { return references_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override;

 private:
  volatile LONG references_ = 1;
  std::vector<VARIANT> members_;
};

// A VT_DISPATCH VARIANT holding `array` (the VARIANT takes a reference).
void DispatchVariant(VARIANT* out, IDispatch* array);

}  // namespace regression_test
