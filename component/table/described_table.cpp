#include "component/table/described_table.h"

#include <new>
#include <vector>

#include "component/com/array_descriptions.h"
#include "component/com/error_info.h"
#include "component/com/refused_call.h"
#include "engine/scope_exit.h"

namespace tarnix {

namespace {

std::wstring Lead(const wchar_t* method, const wchar_t* argument) {
  return std::wstring(method) + L": " + argument + L" ";
}

const wchar_t kNeed[] = L"; the call needs an array of numbers (a safe array or a JScript array)";

// A safe array of VARIANTs that is destroyed unless released.
class OwnedArray {
 public:
  explicit OwnedArray(SAFEARRAY* array) : array_(array) {
    if (array_ == nullptr) throw std::bad_alloc();
  }
  ~OwnedArray() {
    if (array_ != nullptr) SafeArrayDestroy(array_);
  }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  SAFEARRAY* get() const { return array_; }
  SAFEARRAY* release() {
    SAFEARRAY* a = array_;
    array_ = nullptr;
    return a;
  }

 private:
  SAFEARRAY* array_;
};

// A VARIANT that the reading owns.
class Owned {
 public:
  Owned() { VariantInit(&v_); }
  ~Owned() { VariantClear(&v_); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  VARIANT* get() { return &v_; }
  VARIANT& operator*() { return v_; }

 private:
  VARIANT v_;
};

// The property `name` of a script object; false when the object has no such member.
bool ReadMember(IDispatch* object, const std::wstring& name, VARIANT* value, HRESULT* failure) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name.c_str())};
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                    &none, value, nullptr, nullptr);
  if (FAILED(hr)) {
    *failure = hr;
    VariantClear(value);
    return false;
  }
  return true;
}

// The length of a script array; false when the object is not one.
bool ScriptLength(IDispatch* object, std::size_t* length) {
  if (object == nullptr) return false;
  Owned value;
  HRESULT failure = S_OK;
  if (!ReadMember(object, L"length", value.get(), &failure)) return false;
  const CellValue number = ClassifyVariant(*value);
  if (number.cls != CellClass::kNumber || number.value < 0 || number.value > 4294967295.0 ||
      number.value != static_cast<double>(static_cast<std::uint64_t>(number.value)))
    return false;
  *length = static_cast<std::size_t>(number.value);
  return true;
}

// Member i of a script array into `cell` (Empty for a hole).
void ScriptMember(IDispatch* object, std::size_t i, VARIANT* cell, const wchar_t* method,
                  const std::wstring& name) {
  HRESULT failure = S_OK;
  if (!ReadMember(object, std::to_wstring(i), cell, &failure) && FAILED(failure)) {
    if (failure == E_OUTOFMEMORY) throw std::bad_alloc();
    Refuse(failure, std::wstring(method) + L": " + name + L" cannot be read (" +
                        HresultText(failure) + L")" + kNeed + L".");
  }
}

}  // namespace

const VARIANT* Unreferenced(const VARIANT* value) {
  for (int depth = 0; value != nullptr && V_VT(value) == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return nullptr;
    value = V_VARIANTREF(value);
  }
  return value;
}

bool IsNothing(const VARIANT& value) {
  const VARIANT* v = Unreferenced(&value);
  if (v == nullptr) return false;
  return V_VT(v) == VT_EMPTY || V_VT(v) == VT_NULL ||
         (V_VT(v) == VT_ERROR && V_ERROR(v) == DISP_E_PARAMNOTFOUND);
}

DescribedTable::~DescribedTable() {
  if (locked_ != nullptr) SafeArrayUnlock(locked_);
  if (owned_ != nullptr) SafeArrayDestroy(owned_);
}

void DescribedTable::Describe(const VARIANT& value, const wchar_t* method,
                              const wchar_t* argument) {
  argument_ = argument;
  const VARIANT* v = Unreferenced(&value);
  if (v == nullptr) {
    Refuse(E_INVALIDARG, Lead(method, argument) + L"is a reference to nothing" + kNeed + L".");
  }
  const VARTYPE vt = V_VT(v);
  if ((vt & VT_ARRAY) != 0) {
    SAFEARRAY* array = (vt & VT_BYREF) != 0 ? (V_ARRAYREF(v) != nullptr ? *V_ARRAYREF(v) : nullptr)
                                            : V_ARRAY(v);
    DescribeSafeArray(array, method);
    return;
  }
  if ((vt & ~VT_BYREF) == VT_DISPATCH) {
    IDispatch* object = (vt & VT_BYREF) != 0
                            ? (V_DISPATCHREF(v) != nullptr ? *V_DISPATCHREF(v) : nullptr)
                            : V_DISPATCH(v);
    DescribeScriptArray(object, method);
    return;
  }
  std::wstring held = vt == (VT_ERROR) && V_ERROR(v) == DISP_E_PARAMNOTFOUND
                          ? std::wstring(L"left out")
                          : L"is " + tarnix::CellWords(*v);
  if (held == L"left out") {
    Refuse(DISP_E_PARAMNOTOPTIONAL, Lead(method, argument) + L"is left out" + kNeed + L".");
  }
  Refuse(E_INVALIDARG, Lead(method, argument) + held + L", not an array" + kNeed + L".");
}

void DescribedTable::Lock(SAFEARRAY* array, const wchar_t* method) {
  const HRESULT hr = SafeArrayLock(array);
  if (FAILED(hr)) {
    Refuse(hr, Lead(method, argument_) + L"cannot be locked (" + HresultText(hr) +
                   L"); the call reads its cells and needs it unlocked by nothing else.");
  }
  locked_ = array;
  data_ = static_cast<const unsigned char*>(array->pvData);
}

void DescribedTable::DescribeArray(SAFEARRAY* array, const wchar_t* argument) {
  source_ = TableSource::kSafeArray;
  argument_ = argument;
  facts_ = ArrayFacts(array);
}

void DescribedTable::DescribeSafeArray(SAFEARRAY* array, const wchar_t* method) {
  source_ = TableSource::kSafeArray;
  facts_ = ArrayFacts(array);
  if (array == nullptr) {
    Refuse(E_INVALIDARG, Lead(method, argument_) + L"is an array that was never dimensioned" +
                             kNeed + L".");
  }
  if (facts_.dimensions() != 1 && facts_.dimensions() != 2) {
    Refuse(E_INVALIDARG, Lead(method, argument_) + L"has " + DimensionsOf(facts_) +
                             L"; the call needs a 1-D or 2-D array.");
  }
  if (!facts_.agrees() || !facts_.plausible()) {
    Refuse(E_INVALIDARG, Lead(method, argument_) +
                             L"is an array whose descriptor cannot be read" + kNeed + L".");
  }
  const ElementType type = facts_.elementType();
  if (type.kind == ElementKind::kUnsupported || !ElementTypeHoldsNumbers(type.vt)) {
    Refuse(DISP_E_TYPEMISMATCH, Lead(method, argument_) + L"is an array of " +
                                    ElementTypeWords(facts_) +
                                    L"; the call needs numbers (VARIANTs or a numeric type).");
  }
  if (facts_.elementCount() == 0) {
    Refuse(E_INVALIDARG, Lead(method, argument_) + L"has no cells (" + ShapeWords() +
                             L"); the call needs at least one row.");
  }
  Lock(array, method);
}

void DescribedTable::DescribeScriptArray(IDispatch* object, const wchar_t* method) {
  source_ = TableSource::kScriptArray;
  std::size_t rows = 0;
  if (!ScriptLength(object, &rows)) {
    Refuse(E_INVALIDARG, Lead(method, argument_) +
                             (object == nullptr ? L"is Nothing" : L"is an object that is not an array") +
                             kNeed + L".");
  }
  if (rows == 0) {
    Refuse(E_INVALIDARG, Lead(method, argument_) +
                             L"is an empty JScript array; the call needs at least one row.");
  }
  // The first member says whether this is a table of rows (arrays) or one column.
  Owned first;
  ScriptMember(object, 0, first.get(), method, std::wstring(argument_) + L"[0]");
  std::size_t columns = 0;
  const bool table = V_VT(first.get()) == VT_DISPATCH && ScriptLength(V_DISPATCH(first.get()), &columns);
  if (table && columns == 0) {
    Refuse(E_INVALIDARG, Lead(method, argument_) +
                             L"[0] is an empty JScript array; the rows of a table need cells.");
  }
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {static_cast<ULONG>(columns), 0}};
  if (rows != bounds[0].cElements || columns != bounds[1].cElements) throw std::bad_alloc();
  OwnedArray copy(SafeArrayCreate(VT_VARIANT, table ? 2 : 1, bounds));
  VARIANT* cells = nullptr;
  if (FAILED(SafeArrayAccessData(copy.get(), reinterpret_cast<void**>(&cells)))) throw std::bad_alloc();
  SAFEARRAY* const accessed = copy.get();  // the copy's, and owned_ once it is taken over
  const ScopeExit unaccess([accessed] { SafeArrayUnaccessData(accessed); });
  for (std::size_t i = 0; i < rows; ++i) {
    const std::wstring name = std::wstring(argument_) + L"[" + std::to_wstring(i) + L"]";
    Owned member;
    if (i == 0) {
      VariantCopy(member.get(), first.get());
    } else {
      ScriptMember(object, i, member.get(), method, name);
    }
    if (!table) {
      cells[i] = *member;  // the copy takes the member over
      VariantInit(member.get());
      continue;
    }
    std::size_t length = 0;
    if (V_VT(member.get()) != VT_DISPATCH || !ScriptLength(V_DISPATCH(member.get()), &length)) {
      Refuse(E_INVALIDARG, std::wstring(method) + L": " + name + L" is " +
                               tarnix::CellWords(*member) + L", not an array; " + argument_ +
                               L"[0] is a row of " + CountOf(columns, L"value") +
                               L", so every member of " + argument_ + L" must be such a row.");
    }
    if (length != columns) {
      Refuse(E_INVALIDARG, std::wstring(method) + L": " + name + L" holds " +
                               CountOf(length, L"value") + L" and " + argument_ + L"[0] " +
                               CountOf(columns, L"value") + L"; every row of a table needs " +
                               L"the same number of cells.");
    }
    for (std::size_t j = 0; j < columns; ++j) {
      ScriptMember(V_DISPATCH(member.get()), j, &cells[j * rows + i], method,
                   name + L"[" + std::to_wstring(j) + L"]");
    }
  }
  facts_ = ArrayFacts(copy.get());  // rows × columns (or rows) of VARIANTs, from subscript 0
  owned_ = copy.release();
  Lock(owned_, method);
}

std::wstring DescribedTable::Subscript(unsigned s, std::size_t p) const {
  return std::to_wstring(static_cast<long long>(lowerBound(s)) + static_cast<long long>(p));
}

std::wstring DescribedTable::CellName(std::size_t first, std::size_t second) const {
  if (source_ == TableSource::kScriptArray) {
    std::wstring name = std::wstring(argument_) + L"[" + Subscript(0, first) + L"]";
    if (dimensions() == 2) name += L"[" + Subscript(1, second) + L"]";
    return name;
  }
  std::wstring name = std::wstring(argument_) + L"(" + Subscript(0, first);
  if (dimensions() == 2) name += L", " + Subscript(1, second);
  return name + L")";
}

std::wstring DescribedTable::CellWords(std::size_t first, std::size_t second) const {
  return ElementCellWords(elementType(),
                          data_ + (second * facts_.extent(0).count + first) * facts_.elementSize());
}

std::wstring DescribedTable::ShapeWords() const {
  if (source_ == TableSource::kScriptArray) {
    if (dimensions() == 1) return L"a JScript array of " + CountOf(count(0), L"value");
    return L"a JScript array of " + CountOf(count(0), L"row") + L" of " +
           CountOf(count(1), L"value");
  }
  auto range = [&](unsigned s) {
    return Subscript(s, 0) + L" To " +
           std::to_wstring(static_cast<long long>(lowerBound(s)) + static_cast<long long>(count(s)) - 1);
  };
  if (dimensions() == 1) return L"a 1-D array (" + range(0) + L") of " + CountOf(count(0), L"value");
  return L"a " + std::to_wstring(count(0)) + L" by " + std::to_wstring(count(1)) + L" array (" +
         range(0) + L", " + range(1) + L")";
}

}  // namespace tarnix
