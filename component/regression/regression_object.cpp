#include "component/regression/regression_object.h"

#include <olectl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "component/com/array_descriptions.h"
#include "component/com/result_arrays.h"
#include "component/com/safe_array_access.h"
#include "component/regression/call_arguments.h"
#include "component/regression/best_subsets_call.h"
#include "component/regression/caller_observations.h"
#include "component/regression/fit_object.h"
#include "component/regression/fit_record.h"
#include "component/regression/regression_calls.h"
#include "component/regression/search_setting_values.h"
#include "component/regression/subsets_object.h"
#include "component/table/described_table.h"
#include "engine/scope_exit.h"
#include "regression/polynomial_observations.h"
#include "regression/regression_error.h"

namespace tarnix {

namespace {

TypeInfoHolder& RegressionTypeInfo() {
  static TypeInfoHolder holder(LIBID_TARNIXLib, IID_IRegression, 1, 0);
  return holder;
}

template <typename Body>
HRESULT RegressionCall(const wchar_t* method, Body body) {
  return RunRegressionCall(IID_IRegression, method, body);
}

// The cells of a setting's array, which must be a vector (1-D, or 2-D of one row or one
// column): calls visit(position, cell value, first, second) for each cell, with the
// cell's positions along the array's two subscripts.
template <typename Visit>
void EachVectorCell(const DescribedTable& array, const wchar_t* method, Visit visit) {
  const bool column = array.dimensions() == 1 || array.count(1) == 1;
  if (!column && array.count(0) != 1) {
    Refuse(E_INVALIDARG, std::wstring(method) + L": " + array.argument() + L" is " +
                             array.ShapeWords() +
                             L"; the setting needs a 1-D array (or one row or column).");
  }
  const std::size_t count = column ? array.count(0) : array.count(1);
  for (std::size_t p = 0; p < count; ++p) {
    const std::size_t first = column ? p : 0, second = column ? 0 : p;
    visit(p, array.Cell(first, second), first, second);
  }
}

// The message of an engine refusal that the component's own checks did not foresee.
// `degree` is a polynomial's (0 for a fit of the table's columns): its inputs are the
// powers of the one column x.
[[noreturn]] void RefuseFitError(const regression::RegressionError& error,
                                 const CallerObservations& observations,
                                 const RegressionSettings& settings, const wchar_t* method,
                                 int degree) {
  const std::wstring m = method;
  const std::size_t row =
      error.Row() != regression::RegressionError::kNoRow && error.Row() < observations.Count()
          ? observations.CallerRow(error.Row())
          : 0;
  switch (error.Kind()) {
    case regression::ErrorKind::kNonFiniteInput:
      if (degree > 0 && error.Column() > 0) {
        Refuse(E_INVALIDARG, m + L": " + observations.TableCellName(row, 0) + L" is " +
                                 observations.TableCellWords(row, 0) + L", whose power " +
                                 std::to_wstring(error.Column() + 1) +
                                 L" is beyond the range of a double; rescale x (by a power of "
                                 L"ten) or choose a lower degree.");
      }
      if (error.Column() >= 0) {
        const std::size_t column = degree > 0 ? 0 : static_cast<std::size_t>(error.Column());
        Refuse(E_INVALIDARG, m + L": " + observations.TableCellName(row, column) +
                                 L" is not a finite number; cells must be finite numbers.");
      }
      break;
    case regression::ErrorKind::kNonFiniteTarget:
      Refuse(E_INVALIDARG, m + L": " + observations.TargetCellName(row) +
                               L" is not a finite number; targets must be finite numbers.");
    case regression::ErrorKind::kBadWeight:
      Refuse(E_INVALIDARG, m + L": " + settings.weights.CellName(row) +
                               L" is not a positive finite number; weights must be.");
    default:
      break;
  }
  const char* what = error.what();
  Refuse(E_INVALIDARG, m + L": " + std::wstring(what, what + std::strlen(what)));
}

// Fits the caller's observations (a polynomial of `degree` in the table's one column when
// degree > 0) into `record`, whose settings are the call's copy.
void FitCallerObservations(FitRecord& record, CallerObservations& observations, int degree,
                           const wchar_t* method) {
  const RegressionSettings& settings = record.settings;
  observations.ModelIsPolynomial(degree);
  // Arrays of doubles go to the fit at once; a NaN (a missing value) or an infinity the
  // fit meets sends them through the full check, which leaves such rows out or names
  // the cell, and they are fitted again.
  const bool optimistic = observations.CellsAreDoubles();
  observations.Check(optimistic);

  regression::FitSettings fitSettings;
  fitSettings.intercept = settings.intercept;
  const regression::PolynomialObservations* powers = nullptr;
  std::unique_ptr<regression::PolynomialObservations> polynomial;
  if (degree > 0) {
    polynomial = std::make_unique<regression::PolynomialObservations>(observations, degree);
    powers = polynomial.get();
  }
  const regression::Observations& source =
      powers != nullptr ? static_cast<const regression::Observations&>(*powers) : observations;
  try {
    record.model = regression::Fit(source, fitSettings);
  } catch (const regression::RegressionError& error) {
    const bool cell = error.Kind() == regression::ErrorKind::kNonFiniteInput ||
                      error.Kind() == regression::ErrorKind::kNonFiniteTarget;
    if (!optimistic || !cell) RefuseFitError(error, observations, settings, method, degree);
    observations.Check();
    try {
      record.model = regression::Fit(source, fitSettings);
    } catch (const regression::RegressionError& again) {
      RefuseFitError(again, observations, settings, method, degree);
    }
  }
  const std::size_t kept = observations.Count();
  record.fitted.resize(kept);
  record.residuals.resize(kept);
  record.model.FittedAndResiduals(source, record.fitted.data(), record.residuals.data());
  record.keptRows = observations.KeptRows();
  record.inputRows = observations.InputRows();
  record.rowLowerBound = observations.RowLowerBound();
  record.columnLowerBound = observations.ColumnLowerBound();
  record.source = observations.Table().source();
  record.method = method;
  record.polynomialDegree = degree;
  if (settings.intercept) record.coefficientNames.push_back(L"(Intercept)");
  if (degree > 0) {
    // The powers of x are the columns: x, x^2, …, named after the one column's name.
    const std::wstring x = settings.columnNames.empty() ? L"x" : settings.columnNames[0];
    for (int k = 1; k <= degree; ++k) {
      record.coefficientNames.push_back(k == 1 ? x : x + L"^" + std::to_wstring(k));
      record.columnNumbers.push_back(k);
    }
    return;
  }
  for (int c = 0; c < observations.Columns(); ++c) {
    record.coefficientNames.push_back(
        settings.columnNames.empty()
            ? L"x" + std::to_wstring(static_cast<long long>(record.columnLowerBound) + c)
            : settings.columnNames[static_cast<std::size_t>(c)]);
  }
}

// The highest degree FitPolynomial takes.
constexpr int kLargestDegree = 100;
// The largest selection size and number of columns the search's settings take, and the
// most selections of each size it keeps (each holds a Fit with its fitted values).
constexpr int kLargestSearchSize = 100000;
constexpr int kLargestBestPerSize = 1000;

}  // namespace

CRegression::CRegression() : DualObject<IRegression>(IID_IRegression, RegressionTypeInfo()) {}

CRegression::~CRegression() = default;

void* CRegression::OtherInterface(REFIID riid) {
  if (InlineIsEqualGUID(riid, IID_IConnectionPointContainer))
    return static_cast<IConnectionPointContainer*>(this);
  return nullptr;
}

RegressionSettings CRegression::Settings() {
  CallLock::Held held(settingsLock_);
  return settings_;
}

ComPtr<IDispatch> CRegression::ProgressFunction() {
  CallLock::Held held(settingsLock_);
  return onProgress_;
}


HRESULT CRegression::Fit(VARIANT table, VARIANT target, IFit** fit) {
  constexpr const wchar_t* M = L"Fit";
  return RegressionCall(M, [&] {
    NeedResultPointer(fit, M);
    *fit = nullptr;
    auto record = std::make_shared<FitRecord>();
    record->settings = Settings();
    DescribedTable cells, targets;
    cells.Describe(table, M, L"table");
    targets.Describe(target, M, L"target");
    CallerObservations observations(cells, targets, record->settings, M);
    FitCallerObservations(*record, observations, 0, M);
    return CFit::Create(std::move(record), fit);
  });
}

HRESULT CRegression::FitPolynomial(VARIANT x, VARIANT target, VARIANT degree, IFit** fit) {
  constexpr const wchar_t* M = L"FitPolynomial";
  return RegressionCall(M, [&] {
    NeedResultPointer(fit, M);
    *fit = nullptr;
    auto record = std::make_shared<FitRecord>();
    record->settings = Settings();
    DescribedTable cells, targets;
    cells.Describe(x, M, L"x");
    targets.Describe(target, M, L"target");
    const int chosen = WholeArgument(degree, M, L"degree", 1, kLargestDegree,
                                     L"a whole number from 1 (a straight line) to 100");
    CallerObservations observations(cells, targets, record->settings, M);
    FitCallerObservations(*record, observations, chosen, M);
    return CFit::Create(std::move(record), fit);
  });
}

HRESULT CRegression::get_Intercept(VARIANT_BOOL* value) {
  return RegressionCall(L"Intercept", [&] {
    NeedResultPointer(value, L"Intercept");
    *value = Settings().intercept ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CRegression::put_Intercept(VARIANT_BOOL value) {
  return RegressionCall(L"Intercept", [&] {
    CallLock::Held held(settingsLock_);
    settings_.intercept = value != VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CRegression::get_RowsAreObservations(VARIANT_BOOL* value) {
  return RegressionCall(L"RowsAreObservations", [&] {
    NeedResultPointer(value, L"RowsAreObservations");
    *value = Settings().rowsAreObservations ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CRegression::put_RowsAreObservations(VARIANT_BOOL value) {
  return RegressionCall(L"RowsAreObservations", [&] {
    CallLock::Held held(settingsLock_);
    settings_.rowsAreObservations = value != VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CRegression::get_MissingValues(BSTR* value) {
  return RegressionCall(L"MissingValues", [&] {
    NeedResultPointer(value, L"MissingValues");
    *value = SysAllocString(MissingValuesName(Settings().missing));
    if (*value == nullptr) throw std::bad_alloc();
    return S_OK;
  });
}

HRESULT CRegression::put_MissingValues(BSTR value) {
  constexpr const wchar_t* M = L"MissingValues";
  return RegressionCall(M, [&] {
    VARIANT text;
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = value;  // borrowed
    const wchar_t need[] = L"\"drop\" (leave rows with Empty or Null cells out) or \"error\" "
                           L"(refuse them)";
    const std::wstring chosen = LowerText(text, M, L"the value", need);
    MissingValues missing;
    if (chosen == L"drop") {
      missing = MissingValues::kDrop;
    } else if (chosen == L"error") {
      missing = MissingValues::kError;
    } else {
      Refuse(E_INVALIDARG, std::wstring(M) + L": the value is " + CellWords(text) +
                               L"; the setting needs " + need + L".");
    }
    CallLock::Held held(settingsLock_);
    settings_.missing = missing;
    return S_OK;
  });
}

HRESULT CRegression::get_Weights(VARIANT* value) {
  return RegressionCall(L"Weights", [&] {
    NeedResultPointer(value, L"Weights");
    VariantInit(value);
    const WeightsSetting weights = Settings().weights;
    if (weights.empty()) return S_OK;
    ReturnArray(MakeVariantVector(weights.values.size(), weights.lowerBound), value,
                [&](VARIANT* cells) {
                  for (std::size_t i = 0; i < weights.values.size(); ++i) {
                    if (weights.values[i] == weights.values[i]) SetNumberOrNull(cells[i], weights.values[i]);
                  }
                });
    return S_OK;
  });
}

HRESULT CRegression::put_Weights(VARIANT value) {
  constexpr const wchar_t* M = L"Weights";
  return RegressionCall(M, [&] {
    WeightsSetting weights;
    if (!IsNothing(value)) {
      DescribedTable array;
      array.Describe(value, M, L"Weights");
      weights.source = array.source();
      const bool column = array.dimensions() == 1 || array.count(1) == 1;
      weights.lowerBound = array.lowerBound(column ? 0 : 1);
      EachVectorCell(array, M, [&](std::size_t, CellValue cell, std::size_t i, std::size_t j) {
        if (cell.cls == CellClass::kMissing) {
          weights.values.push_back(std::numeric_limits<double>::quiet_NaN());
          return;
        }
        if (cell.cls != CellClass::kNumber || !(cell.value > 0.0)) {
          Refuse(E_INVALIDARG, std::wstring(M) + L": " + array.CellName(i, j) + L" is " +
                                   array.CellWords(i, j) +
                                   L"; weights must be positive numbers (Empty or Null for a "
                                   L"missing one).");
        }
        weights.values.push_back(cell.value);
      });
    }
    CallLock::Held held(settingsLock_);
    settings_.weights = std::move(weights);
    return S_OK;
  });
}

HRESULT CRegression::get_ColumnNames(VARIANT* value) {
  return RegressionCall(L"ColumnNames", [&] {
    NeedResultPointer(value, L"ColumnNames");
    VariantInit(value);
    const RegressionSettings settings = Settings();
    if (settings.columnNames.empty()) return S_OK;
    ReturnArray(MakeVariantVector(settings.columnNames.size(), settings.columnNamesLowerBound),
                value, [&](VARIANT* cells) {
                  for (std::size_t i = 0; i < settings.columnNames.size(); ++i) {
                    const std::wstring& name = settings.columnNames[i];
                    V_BSTR(&cells[i]) = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
                    if (V_BSTR(&cells[i]) == nullptr) throw std::bad_alloc();
                    V_VT(&cells[i]) = VT_BSTR;
                  }
                });
    return S_OK;
  });
}

HRESULT CRegression::put_ColumnNames(VARIANT value) {
  constexpr const wchar_t* M = L"ColumnNames";
  return RegressionCall(M, [&] {
    std::vector<std::wstring> names;
    LONG lower = 0;
    if (!IsNothing(value)) {
      const VARIANT* v = Unreferenced(&value);
      SAFEARRAY* strings = nullptr;
      SAFEARRAY* typed = nullptr;  // a safe array of another element type than VARIANT
      if (v != nullptr && (V_VT(v) & VT_ARRAY) != 0 && (V_VT(v) & VT_TYPEMASK) != VT_VARIANT) {
        typed = (V_VT(v) & VT_BYREF) != 0 ? (V_ARRAYREF(v) != nullptr ? *V_ARRAYREF(v) : nullptr)
                                          : V_ARRAY(v);
        if ((V_VT(v) & VT_TYPEMASK) == VT_BSTR) strings = typed;
      }
      if (strings != nullptr) {
        // An array of strings (a typed one, as compiled clients and Office pass).
        const ArrayFacts facts(strings);
        if (!facts.agrees() || !facts.plausible() || facts.dimensions() != 1) {
          Refuse(E_INVALIDARG, std::wstring(M) + L": ColumnNames is an array of strings with " +
                                   DimensionsOf(facts) +
                                   L" or a descriptor that cannot be read; the setting needs a "
                                   L"1-D array, one name per column.");
        }
        ArrayLock lock;
        if (FAILED(lock.Lock(strings))) Refuse(E_INVALIDARG, std::wstring(M) + L": the array cannot be locked.");
        const BSTR* data = static_cast<const BSTR*>(lock.data());
        lower = facts.extent(0).lowerBound;
        for (ULONG i = 0; i < facts.extent(0).count; ++i)
          names.emplace_back(data[i] != nullptr ? data[i] : L"", data[i] != nullptr ? SysStringLen(data[i]) : 0);
      } else {
        DescribedTable array;
        if (typed != nullptr) {
          Refuse(DISP_E_TYPEMISMATCH, std::wstring(M) + L": ColumnNames is an array of " +
                                          ElementTypeWords(ArrayFacts(typed)) +
                                          L"; the setting needs strings, one name per column.");
        }
        array.Describe(value, M, L"ColumnNames");
        const bool column = array.dimensions() == 1 || array.count(1) == 1;
        lower = array.lowerBound(column ? 0 : 1);
        EachVectorCell(array, M, [&](std::size_t, CellValue, std::size_t i, std::size_t j) {
          const VARIANT* cell = array.VariantAt(i, j);
          const VARIANT* text = cell != nullptr ? Unreferenced(cell) : nullptr;
          BSTR s = nullptr;
          bool ok = false;
          if (text != nullptr && V_VT(text) == VT_BSTR) {
            s = V_BSTR(text);
            ok = true;
          } else if (text != nullptr && V_VT(text) == (VT_BYREF | VT_BSTR) && V_BSTRREF(text) != nullptr) {
            s = *V_BSTRREF(text);
            ok = true;
          }
          if (!ok) {
            Refuse(DISP_E_TYPEMISMATCH, std::wstring(M) + L": " + array.CellName(i, j) + L" is " +
                                            array.CellWords(i, j) +
                                            L"; the setting needs strings, one name per column.");
          }
          names.emplace_back(s != nullptr ? s : L"", s != nullptr ? SysStringLen(s) : 0);
        });
      }
    }
    CallLock::Held held(settingsLock_);
    settings_.columnNames = std::move(names);
    settings_.columnNamesLowerBound = lower;
    return S_OK;
  });
}

namespace {

// Why a search stopped early, for its message.
enum class StopCause { kNone, kEvent, kFunction, kFunctionFailed };

// A VARIANT the function answered: True, or a number other than 0, stops the search.
bool AnswersStop(const VARIANT& answer) {
  const VARIANT* v = Unreferenced(&answer);
  if (v == nullptr) return false;
  if (V_VT(v) == VT_BOOL) return V_BOOL(v) != VARIANT_FALSE;
  const CellValue number = ClassifyVariant(*v);
  return number.cls == CellClass::kNumber && number.value != 0;
}

std::wstring HexCode(HRESULT hr) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::wstring Selections(double value) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%.0f", value);
  return text;
}

// The function and the sinks, each told (done, total); true when one asks to stop.
bool ReportProgress(ConnectionSinks& sinks, IDispatch* function, double done, double total, StopCause& cause,
                    std::wstring& failure) {
  bool stop = false;
  std::vector<ComPtr<IDispatch>> connected = sinks.Snapshot();
  for (const ComPtr<IDispatch>& sink : connected) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[3];
    V_VT(&args[0]) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&args[0]) = &cancel;
    V_VT(&args[1]) = VT_R8;
    V_R8(&args[1]) = total;
    V_VT(&args[2]) = VT_R8;
    V_R8(&args[2]) = done;
    DISPPARAMS params = {args, nullptr, 3, 0};
    // A sink that fails is not the search's concern: events only tell.
    sink->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    if (cancel != VARIANT_FALSE && !stop) {
      stop = true;
      cause = StopCause::kEvent;
    }
  }
  connected.clear();  // the sinks' references go before the function is called
  if (function != nullptr && !stop) {
    VARIANT args[2];
    V_VT(&args[0]) = VT_R8;
    V_R8(&args[0]) = total;
    V_VT(&args[1]) = VT_R8;
    V_R8(&args[1]) = done;
    DISPPARAMS params = {args, nullptr, 2, 0};
    VARIANT answer;
    VariantInit(&answer);
    EXCEPINFO excep = {};
    const HRESULT hr = function->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                        &answer, &excep, nullptr);
    if (FAILED(hr)) {
      stop = true;
      cause = StopCause::kFunctionFailed;
      if (excep.pfnDeferredFillIn != nullptr) excep.pfnDeferredFillIn(&excep);
      failure = excep.bstrDescription != nullptr && SysStringLen(excep.bstrDescription) > 0
                    ? std::wstring(excep.bstrDescription, SysStringLen(excep.bstrDescription))
                    : L"error " + HexCode(FAILED(excep.scode) ? excep.scode : hr);
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
    } else if (AnswersStop(answer)) {
      stop = true;
      cause = StopCause::kFunction;
    }
    VariantClear(&answer);
  }
  return stop;
}

}  // namespace

HRESULT CRegression::BestSubsets(VARIANT table, VARIANT target, VARIANT maxSize, IDispatch** result) {
  constexpr const wchar_t* M = L"BestSubsets";
  return RegressionCall(M, [&] {
    NeedResultPointer(result, M);
    *result = nullptr;
    SearchHooks hooks;
    hooks.start = std::chrono::steady_clock::now();
    const RegressionSettings settings = Settings();
    const ComPtr<IDispatch> function = ProgressFunction();
    DescribedTable cells, targets;
    cells.Describe(table, M, L"table");
    targets.Describe(target, M, L"target");
    const int largest = WholeArgument(maxSize, M, L"maxSize", 0, kLargestSearchSize,
                                      L"a whole number from 0 (with MinSize 0) or 1 to 100000: the largest "
                                      L"number of columns in a selection");
    CallerObservations observations(cells, targets, settings, M);
    std::atomic<bool> cancel{false};
    {
      CallLock::Held held(searchesLock_);
      running_.push_back(&cancel);  // for Cancel, until the search returns
    }
    const ScopeExit finished([&] {
      CallLock::Held held(searchesLock_);
      running_.erase(std::find(running_.begin(), running_.end(), &cancel));
    });
    StopCause cause = StopCause::kNone;
    std::wstring failure;
    hooks.cancel = &cancel;
    hooks.progress = [&](double done, double total) {
      return ReportProgress(progressSinks_, function.Get(), done, total, cause, failure);
    };
    std::shared_ptr<const SubsetsRecord> record;
    try {
      record = SearchBestSubsets(settings, observations, largest, hooks, M);
    } catch (const SearchStopped& stopped) {
      std::wstring why;
      if (stopped.outcome == subsets::Outcome::kTimedOut) {
        wchar_t limit[64];
        std::swprintf(limit, 64, L"%g", settings.search.timeLimit);
        why = std::wstring(L"its TimeLimit of ") + limit +
              (settings.search.timeLimit == 1 ? L" second" : L" seconds") + L" ran out";
      } else if (cause == StopCause::kEvent) {
        why = L"a Progress event handler set Cancel to True";
      } else if (cause == StopCause::kFunction) {
        why = L"the OnProgress function answered True";
      } else if (cause == StopCause::kFunctionFailed) {
        why = L"the OnProgress function failed (" + failure + L")";
      } else {
        why = L"Cancel was called";
      }
      const double share = stopped.total > 0 ? 100.0 * stopped.done / stopped.total : 0.0;
      wchar_t percent[32];
      std::swprintf(percent, 32, L"%.1f", share);
      Refuse(E_ABORT, std::wstring(M) + L": the search stopped before its end because " + why + L", after " +
                          Selections(stopped.done) + L" of " + Selections(stopped.total) +
                          L" selections had been weighed or ruled out (" + percent +
                          L" %); nothing is returned, and nothing of the caller's was changed.");
    }
    return CSubsets::Create(record, result);
  });
}

HRESULT CRegression::Cancel() {
  return RegressionCall(L"Cancel", [&] {
    CallLock::Held held(searchesLock_);
    for (std::atomic<bool>* flag : running_) flag->store(true);
    return S_OK;
  });
}

HRESULT CRegression::CountSelections(VARIANT tableOrColumns, VARIANT maxSize, VARIANT* selections) {
  constexpr const wchar_t* M = L"CountSelections";
  return RegressionCall(M, [&] {
    NeedResultPointer(selections, M);
    VariantInit(selections);
    const RegressionSettings settings = Settings();
    const int largest = WholeArgument(maxSize, M, L"maxSize", 0, kLargestSearchSize,
                                      L"a whole number from 0 to 100000");
    double count = 0;
    const VARIANT* v = Unreferenced(&tableOrColumns);
    const bool table = v != nullptr && ((V_VT(v) & VT_ARRAY) != 0 || (V_VT(v) & ~VT_BYREF) == VT_DISPATCH);
    if (table) {
      // The table's columns in the settings' orientation, numbered by its own subscripts.
      DescribedTable cells;
      cells.Describe(tableOrColumns, M, L"tableOrColumns");
      const unsigned columnDim = settings.rowsAreObservations ? 1 : 0;
      const bool twoD = cells.dimensions() == 2;
      count = CountSearchSelections(settings.search, twoD ? cells.count(columnDim) : 1,
                                    twoD ? cells.lowerBound(columnDim) : 0, largest, M);
    } else {
      const int columns = WholeArgument(tableOrColumns, M, L"tableOrColumns", 0, kLargestSearchSize,
                                        L"a number of columns (a whole number from 0 to 100000) or a table");
      const std::size_t forced = settings.search.forceIn.size() + settings.search.forceOut.size();
      for (LONG c : settings.search.forceIn) {
        if (std::find(settings.search.forceOut.begin(), settings.search.forceOut.end(), c) !=
            settings.search.forceOut.end()) {
          Refuse(E_INVALIDARG, std::wstring(M) + L": column " + std::to_wstring(c) +
                                   L" is in both ForceIn and ForceOut; a column can be forced in or out, not "
                                   L"both.");
        }
      }
      if (forced > static_cast<std::size_t>(columns)) {
        Refuse(E_INVALIDARG, std::wstring(M) + L": ForceIn and ForceOut name " + CountOf(forced, L"column") +
                                 L" and the table has " + CountOf(static_cast<std::size_t>(columns), L"column") +
                                 L"; the forced columns must be among the table's.");
      }
      count = subsets::CountSelections(columns, settings.search.minSize, largest,
                                       static_cast<int>(settings.search.forceIn.size()),
                                       static_cast<int>(settings.search.forceOut.size()))
                  .value;
    }
    V_VT(selections) = VT_R8;
    V_R8(selections) = count;
    return S_OK;
  });
}

HRESULT CRegression::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  ComPtr<IConnectionPoint> point;
  HRESULT hr = CreateConnectionPoint(this, DIID__IRegressionEvents, progressSinks_, point.GetAddressOf());
  if (FAILED(hr)) return hr;
  try {
    hr = CreateConnectionPointEnum({point.Get()}, ppEnum);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT CRegression::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  *ppCP = nullptr;
  if (!InlineIsEqualGUID(riid, DIID__IRegressionEvents)) return CONNECT_E_NOCONNECTION;
  return CreateConnectionPoint(this, DIID__IRegressionEvents, progressSinks_, ppCP);
}

// --- the search's settings --------------------------------------------------------------

HRESULT CRegression::get_MinSize(VARIANT* value) {
  return RegressionCall(L"MinSize", [&] {
    NeedResultPointer(value, L"MinSize");
    VariantInit(value);
    WriteWhole(Settings().search.minSize, value);
    return S_OK;
  });
}

HRESULT CRegression::put_MinSize(VARIANT value) {
  return RegressionCall(L"MinSize", [&] {
    const int chosen = ReadWholeSetting(value, L"MinSize", 0, kLargestSearchSize);
    ChangeSettings([&](RegressionSettings& s) { s.search.minSize = chosen; });
    return S_OK;
  });
}

HRESULT CRegression::get_BestPerSize(VARIANT* value) {
  return RegressionCall(L"BestPerSize", [&] {
    NeedResultPointer(value, L"BestPerSize");
    VariantInit(value);
    WriteWhole(Settings().search.bestPerSize, value);
    return S_OK;
  });
}

HRESULT CRegression::put_BestPerSize(VARIANT value) {
  return RegressionCall(L"BestPerSize", [&] {
    const int chosen = ReadWholeSetting(value, L"BestPerSize", 1, kLargestBestPerSize);
    ChangeSettings([&](RegressionSettings& s) { s.search.bestPerSize = chosen; });
    return S_OK;
  });
}

HRESULT CRegression::get_ForceIn(VARIANT* value) {
  return RegressionCall(L"ForceIn", [&] {
    NeedResultPointer(value, L"ForceIn");
    VariantInit(value);
    WriteColumnList(Settings().search.forceIn, value);
    return S_OK;
  });
}

HRESULT CRegression::put_ForceIn(VARIANT value) {
  return RegressionCall(L"ForceIn", [&] {
    std::vector<LONG> columns = ReadColumnList(value, L"ForceIn");
    ChangeSettings([&](RegressionSettings& s) { s.search.forceIn.swap(columns); });
    return S_OK;
  });
}

HRESULT CRegression::get_ForceOut(VARIANT* value) {
  return RegressionCall(L"ForceOut", [&] {
    NeedResultPointer(value, L"ForceOut");
    VariantInit(value);
    WriteColumnList(Settings().search.forceOut, value);
    return S_OK;
  });
}

HRESULT CRegression::put_ForceOut(VARIANT value) {
  return RegressionCall(L"ForceOut", [&] {
    std::vector<LONG> columns = ReadColumnList(value, L"ForceOut");
    ChangeSettings([&](RegressionSettings& s) { s.search.forceOut.swap(columns); });
    return S_OK;
  });
}

HRESULT CRegression::get_Criterion(BSTR* value) {
  return RegressionCall(L"Criterion", [&] {
    NeedResultPointer(value, L"Criterion");
    *value = SysAllocString(CriterionWords(Settings().search.criterion));
    if (*value == nullptr) throw std::bad_alloc();
    return S_OK;
  });
}

HRESULT CRegression::put_Criterion(BSTR value) {
  return RegressionCall(L"Criterion", [&] {
    const subsets::Criterion chosen = ReadCriterion(value);
    ChangeSettings([&](RegressionSettings& s) { s.search.criterion = chosen; });
    return S_OK;
  });
}

HRESULT CRegression::get_HoldOut(VARIANT* value) {
  return RegressionCall(L"HoldOut", [&] {
    NeedResultPointer(value, L"HoldOut");
    VariantInit(value);
    WriteHoldOut(Settings().search.holdOut, value);
    return S_OK;
  });
}

HRESULT CRegression::put_HoldOut(VARIANT value) {
  return RegressionCall(L"HoldOut", [&] {
    HoldOutSetting chosen = ReadHoldOut(value);
    ChangeSettings([&](RegressionSettings& s) { s.search.holdOut = std::move(chosen); });
    return S_OK;
  });
}

HRESULT CRegression::get_Folds(VARIANT* value) {
  return RegressionCall(L"Folds", [&] {
    NeedResultPointer(value, L"Folds");
    VariantInit(value);
    WriteFolds(Settings().search.folds, value);
    return S_OK;
  });
}

HRESULT CRegression::put_Folds(VARIANT value) {
  return RegressionCall(L"Folds", [&] {
    FoldsSetting chosen = ReadFolds(value);
    ChangeSettings([&](RegressionSettings& s) { s.search.folds = std::move(chosen); });
    return S_OK;
  });
}

HRESULT CRegression::get_FoldSeed(VARIANT* value) {
  return RegressionCall(L"FoldSeed", [&] {
    NeedResultPointer(value, L"FoldSeed");
    VariantInit(value);
    WriteNumber(Settings().search.foldSeed, value);
    return S_OK;
  });
}

HRESULT CRegression::put_FoldSeed(VARIANT value) {
  return RegressionCall(L"FoldSeed", [&] {
    const double chosen = ReadFoldSeed(value);
    ChangeSettings([&](RegressionSettings& s) { s.search.foldSeed = chosen; });
    return S_OK;
  });
}

HRESULT CRegression::get_TimeLimit(VARIANT* value) {
  return RegressionCall(L"TimeLimit", [&] {
    NeedResultPointer(value, L"TimeLimit");
    VariantInit(value);
    WriteNumber(Settings().search.timeLimit, value);
    return S_OK;
  });
}

HRESULT CRegression::put_TimeLimit(VARIANT value) {
  return RegressionCall(L"TimeLimit", [&] {
    const double chosen = ReadTimeLimit(value);
    ChangeSettings([&](RegressionSettings& s) { s.search.timeLimit = chosen; });
    return S_OK;
  });
}

HRESULT CRegression::get_OnProgress(VARIANT* value) {
  return RegressionCall(L"OnProgress", [&] {
    NeedResultPointer(value, L"OnProgress");
    VariantInit(value);
    ComPtr<IDispatch> function = ProgressFunction();
    if (function) {
      V_VT(value) = VT_DISPATCH;
      V_DISPATCH(value) = function.Detach();  // the caller's reference
    }
    return S_OK;
  });
}

HRESULT CRegression::put_OnProgress(VARIANT value) {
  constexpr const wchar_t* M = L"OnProgress";
  return RegressionCall(M, [&] {
    const VARIANT* v = Unreferenced(&value);
    ComPtr<IDispatch> function;
    if (v != nullptr && (V_VT(v) == VT_DISPATCH || V_VT(v) == (VT_BYREF | VT_DISPATCH))) {
      function = V_VT(v) == VT_DISPATCH ? V_DISPATCH(v) : (V_DISPATCHREF(v) != nullptr ? *V_DISPATCHREF(v) : nullptr);
    } else if (v != nullptr && (V_VT(v) == VT_UNKNOWN || V_VT(v) == (VT_BYREF | VT_UNKNOWN))) {
      IUnknown* unknown = V_VT(v) == VT_UNKNOWN ? V_UNKNOWN(v) : (V_UNKNOWNREF(v) != nullptr ? *V_UNKNOWNREF(v) : nullptr);
      IDispatch* queried = nullptr;  // what a failed query wrote is not taken for a reference
      if (unknown != nullptr && FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&queried)))) {
        Refuse(DISP_E_TYPEMISMATCH, std::wstring(M) + L": the value is an object that cannot be called (no "
                                                      L"IDispatch); the setting needs a function, or Empty.");
      }
      function.Swap(Adopt(queried));
    } else if (!IsNothing(value)) {
      Refuse(DISP_E_TYPEMISMATCH, std::wstring(M) + L": the value is " +
                                      (v != nullptr ? CellWords(*v) : std::wstring(L"nothing")) +
                                      L"; the setting needs a function (called with done and total), or Empty "
                                      L"(Nothing, null) for none.");
    }
    {
      CallLock::Held held(settingsLock_);
      onProgress_.Swap(function);
    }
    function.Reset();  // the old function, outside the lock: a script object's release may call back
    return S_OK;
  });
}

}  // namespace tarnix
