#include "component/com/safe_array_access.h"

#include <climits>
#include <cstring>

#include "component/com/raised_errors.h"
#include "component/com/size_limits.h"
#include "component/com/variant_conversion.h"

namespace tarnix {

namespace {

// Size of one element of a numeric type, 0 for types that are not numeric.
ULONG NumericSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    default:
      return 0;
  }
}

// A VARIANT of type `vt` holding the element's bytes; it owns nothing.
VARIANT WrapNumeric(VARTYPE vt, const void* element, ULONG size) {
  VARIANT v;
  VariantInit(&v);
  if (vt == VT_DECIMAL) {
    std::memcpy(&V_DECIMAL(&v), element, sizeof(DECIMAL));  // overlays the type field
  } else {
    std::memcpy(&V_UI1(&v), element, size);
  }
  V_VT(&v) = vt;
  return v;
}

// VARIANT types whose copy is a plain copy of the bits: nothing to allocate, add a
// reference to or follow, so copying one cannot fail.
bool IsPlainValue(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:
      return true;
    default:
      return NumericSize(vt) != 0 || vt == VT_R8;
  }
}

// The element calls here serve vectors and two-dimensional tables.
constexpr unsigned kMaxFetchDims = 2;

// The element that `positions` name, as its index in storage order (the first subscript
// runs fastest). False when the count is wrong or a position lies outside its dimension.
// Positions never become subscripts: the platform's element calls add lower bound and
// index in 32 bits and refuse or misplace the elements of an array whose subscripts end
// at 2,147,483,647, so every element is reached through the array's data instead.
bool StorageIndex(const ArrayFacts& facts, const ULONG* positions, unsigned count,
                  std::size_t& index) {
  if (facts.array() == nullptr || count != facts.dimensions() || count == 0 ||
      count > kMaxFetchDims) {
    return false;
  }
  std::uint64_t at = 0, stride = 1;
  for (unsigned i = 0; i < count; ++i) {
    const Extent extent = facts.extent(i);
    if (positions[i] >= extent.count) return false;
    at += positions[i] * stride;
    stride *= extent.count;
  }
  index = static_cast<std::size_t>(at);
  return true;
}

// The fetched element in `work` as a double; `work` is empty afterwards, also when the
// conversion raises.
double ConvertAndClear(VARIANT& work) {
  double value;
  try {
    value = VariantToDouble(work);
  } catch (...) {
    VariantClear(&work);
    throw;
  }
  const HRESULT hr = VariantClear(&work);
  if (FAILED(hr)) throw ConversionError{hr};
  return value;
}

// One element, read through the locked data of the array, then to double. Returns false
// when the element cannot be fetched (with the HRESULT the fetch fails with); conversion
// failures raise.
bool FetchElement(SAFEARRAY* array, const ULONG* positions, unsigned count, VARIANT& work,
                  double& value, HRESULT& failure) {
  const ArrayFacts facts(array);
  if (!facts.plausible()) {
    failure = E_INVALIDARG;
    return false;
  }
  std::size_t index = 0;
  if (!StorageIndex(facts, positions, count, index)) {
    failure = DISP_E_BADINDEX;
    return false;
  }
  if (facts.elementType().kind == ElementKind::kUnsupported) {
    failure = DISP_E_BADVARTYPE;
    return false;
  }
  ArrayLock lock;
  failure = lock.Lock(array);
  if (FAILED(failure)) return false;
  try {
    const ElementReader reader(facts, lock);
    value = reader.Read(index, work);
  } catch (const FetchError& error) {
    failure = error.hr;
    return false;
  }
  return true;
}

}  // namespace

// --- shape -------------------------------------------------------------------------------

bool HasDimensions(const SAFEARRAY* array, unsigned dims) {
  return array != nullptr && array->cDims == dims;
}

Extent ExtentOf(const SAFEARRAY* array, unsigned subscript) {
  const SAFEARRAYBOUND& bound = array->rgsabound[array->cDims - 1 - subscript];
  return Extent{bound.cElements, bound.lLbound};
}

std::uint64_t ElementCount(const SAFEARRAY* array) {
  if (array == nullptr || array->cDims == 0) return 0;
  std::uint64_t count = 1;
  for (unsigned i = 0; i < array->cDims; ++i) {
    const std::uint64_t n = array->rgsabound[i].cElements;
    if (n == 0) return 0;
    // Saturate: any product above the data limit is implausible anyway.
    count = count > (kMaxArrayDataBytes + 1) / n ? kMaxArrayDataBytes + 1 : count * n;
  }
  return count;
}

bool HasPlausibleData(const SAFEARRAY* array) {
  if (array == nullptr) return false;
  // Every subscript must be a 32-bit signed integer, or the platform's element calls
  // refuse elements that lie in the array.
  for (unsigned i = 0; i < array->cDims; ++i) {
    const SAFEARRAYBOUND& bound = array->rgsabound[i];
    if (bound.cElements != 0 &&
        static_cast<std::int64_t>(bound.lLbound) + bound.cElements - 1 > LONG_MAX) {
      return false;
    }
  }
  const std::uint64_t count = ElementCount(array);
  if (count == 0) return true;
  if (array->cbElements == 0 || array->pvData == nullptr) return false;
  return count <= kMaxArrayDataBytes / array->cbElements;
}

// --- element types -----------------------------------------------------------------------

namespace {

// The feature flags by which the platform's element calls decide how an element is copied,
// freed and referenced. FADF_HAVEIID only qualifies FADF_UNKNOWN and FADF_DISPATCH.
constexpr USHORT kElementFlags =
    FADF_RECORD | FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;

// The element flags and the element size that an element type implies (size 0: not fixed
// by the type, as for records and types this layer does not know).
struct ElementLayout {
  USHORT flags;
  ULONG size;
};

ElementLayout LayoutOf(VARTYPE vt) {
  switch (vt) {
    case VT_VARIANT: return {FADF_VARIANT, sizeof(VARIANT)};
    case VT_BSTR: return {FADF_BSTR, sizeof(BSTR)};
    case VT_UNKNOWN: return {FADF_UNKNOWN, sizeof(IUnknown*)};
    case VT_DISPATCH: return {FADF_DISPATCH, sizeof(IDispatch*)};
    case VT_RECORD: return {FADF_RECORD, 0};
    case VT_R8: return {0, sizeof(double)};
    case VT_ERROR: return {0, sizeof(SCODE)};
    default: return {0, NumericSize(vt)};
  }
}

// The element type of a consistent reading of the descriptor: the stored type (or, in a
// descriptor without one, the type its one element flag names, and doubles for 8-byte
// elements without any), with the element size of that type and no element flag that
// names another type. False when they disagree: the platform's element calls would then
// copy, free or reference each element as something it is not. (A descriptor made by
// SafeArrayAllocDescriptorEx stores its type without the element flag; that agrees.)
bool ReadElementType(const SAFEARRAY* array, bool hasStoredVt, VARTYPE storedVt, VARTYPE& vt) {
  const USHORT flags = array->fFeatures & kElementFlags;
  vt = storedVt;
  if (!hasStoredVt) {
    switch (flags) {
      case 0: vt = array->cbElements == sizeof(double) ? VT_R8 : VT_EMPTY; break;
      case FADF_VARIANT: vt = VT_VARIANT; break;
      case FADF_BSTR: vt = VT_BSTR; break;
      case FADF_UNKNOWN: vt = VT_UNKNOWN; break;
      case FADF_DISPATCH: vt = VT_DISPATCH; break;
      default: return false;
    }
  }
  const ElementLayout layout = LayoutOf(vt);
  if (flags != 0 && flags != layout.flags) return false;
  return layout.size == 0 || array->cbElements == layout.size;
}

// The stored element type of a descriptor; false when it has none.
bool StoredType(const SAFEARRAY* array, VARTYPE& vt) {
  if (SUCCEEDED(SafeArrayGetVartype(const_cast<SAFEARRAY*>(array), &vt))) return true;
  vt = VT_EMPTY;
  return false;
}

bool ReadElementType(const SAFEARRAY* array, VARTYPE& vt) {
  VARTYPE stored = VT_EMPTY;
  const bool hasStored = StoredType(array, stored);
  return ReadElementType(array, hasStored, stored, vt);
}

// The kind of an element type that a consistent descriptor gives.
ElementType TypeOf(VARTYPE vt) {
  if (vt == VT_R8) return {ElementKind::kDouble, vt};
  if (vt == VT_VARIANT) return {ElementKind::kVariant, vt};
  if (NumericSize(vt) != 0) return {ElementKind::kNumeric, vt};
  return {ElementKind::kUnsupported, VT_EMPTY};
}

}  // namespace

bool DescriptorAgrees(const SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  return array == nullptr || ReadElementType(array, vt);
}

ElementType ElementTypeOf(const SAFEARRAY* array) {
  VARTYPE vt = VT_EMPTY;
  if (array == nullptr || !ReadElementType(array, vt)) return {ElementKind::kUnsupported, VT_EMPTY};
  return TypeOf(vt);
}

// --- one reading of a descriptor ---------------------------------------------------------

ArrayFacts::ArrayFacts(SAFEARRAY* array) : array_(array) {
  if (array == nullptr) return;
  dims_ = array->cDims;
  for (unsigned s = 0; s < dims_ && s < kHeldExtents; ++s) extents_[s] = ExtentOf(array, s);
  count_ = ElementCount(array);
  elementSize_ = array->cbElements;
  features_ = array->fFeatures;
  hasStoredVt_ = StoredType(array, storedVt_);
  VARTYPE vt = VT_EMPTY;
  agrees_ = ReadElementType(array, hasStoredVt_, storedVt_, vt);
  if (agrees_) type_ = TypeOf(vt);
  plausible_ = HasPlausibleData(array);
}

// --- element fetch and store -------------------------------------------------------------

namespace {

double Strict(SAFEARRAY* array, const ULONG* positions, unsigned count, VARIANT& work) {
  double value = 0.0;
  HRESULT failure = S_OK;
  if (!FetchElement(array, positions, count, work, value, failure)) throw FetchError{failure};
  return value;
}

double Lenient(SAFEARRAY* array, const ULONG* positions, unsigned count, VARIANT& work) {
  double value = 0.0;
  HRESULT failure = S_OK;
  return FetchElement(array, positions, count, work, value, failure) ? value : 0.0;
}

// Where a store of one element goes: the element's bytes inside the locked data. The
// checks run in the order of a fetch's: plausible data, the positions, the element type
// (`accepted`), then the lock. Returns the failure, or S_OK with `element` set.
HRESULT StoreTarget(const ArrayFacts& facts, const ULONG* positions, unsigned count,
                    bool accepted, ArrayLock& lock, unsigned char*& element) {
  if (!facts.plausible()) return E_INVALIDARG;
  std::size_t index = 0;
  if (!StorageIndex(facts, positions, count, index)) return DISP_E_BADINDEX;
  if (!accepted) return DISP_E_BADVARTYPE;
  const HRESULT hr = lock.Lock(facts.array());
  if (FAILED(hr)) return hr;
  element = static_cast<unsigned char*>(lock.data()) + index * facts.elementSize();
  return S_OK;
}

HRESULT PutDouble(SAFEARRAY* array, const ULONG* positions, unsigned count, double value,
                  VARIANT& work) {
  const ArrayFacts facts(array);
  const ElementKind kind = facts.elementType().kind;
  ArrayLock lock;
  unsigned char* element = nullptr;
  const HRESULT hr =
      StoreTarget(facts, positions, count,
                  kind == ElementKind::kVariant || kind == ElementKind::kDouble, lock, element);
  if (FAILED(hr)) return hr;
  if (kind == ElementKind::kVariant) {
    SetDouble(work, value);
    return VariantCopy(reinterpret_cast<VARIANT*>(element), &work);
  }
  std::memcpy(element, &value, sizeof value);
  return S_OK;
}

HRESULT PutInt32(SAFEARRAY* array, const ULONG* positions, unsigned count, std::int32_t value,
                 VARIANT& work) {
  const ArrayFacts facts(array);
  const ElementType type = facts.elementType();
  const bool integers =
      type.kind == ElementKind::kNumeric && (type.vt == VT_I4 || type.vt == VT_INT);
  ArrayLock lock;
  unsigned char* element = nullptr;
  const HRESULT hr = StoreTarget(
      facts, positions, count,
      type.kind == ElementKind::kVariant || type.kind == ElementKind::kDouble || integers, lock,
      element);
  if (FAILED(hr)) return hr;
  if (type.kind == ElementKind::kVariant) {
    SetInt32(work, value);
    return VariantCopy(reinterpret_cast<VARIANT*>(element), &work);
  }
  if (type.kind == ElementKind::kDouble) {
    const double d = value;
    std::memcpy(element, &d, sizeof d);
  } else {
    std::memcpy(element, &value, sizeof value);
  }
  return S_OK;
}

}  // namespace

double FetchStrict(SAFEARRAY* array, ULONG position, VARIANT& work) {
  return Strict(array, &position, 1, work);
}
double FetchStrict(SAFEARRAY* array, ULONG first, ULONG second, VARIANT& work) {
  const ULONG positions[2] = {first, second};
  return Strict(array, positions, 2, work);
}
double FetchLenient(SAFEARRAY* array, ULONG position, VARIANT& work) {
  return Lenient(array, &position, 1, work);
}
double FetchLenient(SAFEARRAY* array, ULONG first, ULONG second, VARIANT& work) {
  const ULONG positions[2] = {first, second};
  return Lenient(array, positions, 2, work);
}
HRESULT StoreDouble(SAFEARRAY* array, ULONG position, double value, VARIANT& work) {
  return PutDouble(array, &position, 1, value, work);
}
HRESULT StoreDouble(SAFEARRAY* array, ULONG first, ULONG second, double value, VARIANT& work) {
  const ULONG positions[2] = {first, second};
  return PutDouble(array, positions, 2, value, work);
}
HRESULT StoreInt32(SAFEARRAY* array, ULONG position, std::int32_t value, VARIANT& work) {
  return PutInt32(array, &position, 1, value, work);
}
HRESULT StoreInt32(SAFEARRAY* array, ULONG first, ULONG second, std::int32_t value,
                   VARIANT& work) {
  const ULONG positions[2] = {first, second};
  return PutInt32(array, positions, 2, value, work);
}

// --- locked direct access ----------------------------------------------------------------

HRESULT ArrayLock::Lock(SAFEARRAY* array) {
  Unlock();
  if (array == nullptr) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(array);
  if (SUCCEEDED(hr)) array_ = array;
  return hr;
}

void ArrayLock::Unlock() {
  if (array_ != nullptr) {
    SafeArrayUnlock(array_);
    array_ = nullptr;
  }
}

ElementReader::ElementReader(const ArrayFacts& facts, const ArrayLock& lock)
    : data_(static_cast<const unsigned char*>(lock.data())),
      size_(facts.elementCount()),
      elementSize_(facts.elementSize()),
      type_(facts.elementType()) {
  if (!lock.locked() || !facts.plausible()) throw FetchError{E_INVALIDARG};
  if (type_.kind == ElementKind::kUnsupported) throw FetchError{DISP_E_BADVARTYPE};
}

const double* ElementReader::doubles() const {
  return type_.kind == ElementKind::kDouble ? reinterpret_cast<const double*>(data_) : nullptr;
}

double ElementReader::Read(std::size_t position, VARIANT& work) const {
  const unsigned char* element = data_ + position * elementSize_;
  switch (type_.kind) {
    case ElementKind::kDouble: {
      double d;
      std::memcpy(&d, element, sizeof d);
      return d;
    }
    case ElementKind::kVariant: {
      const VARIANT* source = reinterpret_cast<const VARIANT*>(element);
      // A plain value converts from the element itself, just as from a copy of it.
      if (IsPlainValue(V_VT(source))) return VariantToDouble(*source);
      HRESULT hr = VariantClear(&work);
      if (FAILED(hr)) throw ConversionError{hr};
      hr = VariantCopy(&work, const_cast<VARIANT*>(source));
      if (FAILED(hr)) {
        VariantClear(&work);
        throw FetchError{hr};
      }
      return ConvertAndClear(work);
    }
    case ElementKind::kNumeric:
      return VariantToDouble(WrapNumeric(type_.vt, element, elementSize_));
    case ElementKind::kUnsupported:
      break;
  }
  throw FetchError{DISP_E_BADVARTYPE};
}

void ElementReader::ReadRun(std::size_t count, double* out, VARIANT& work) const {
  std::size_t i = 0;
  try {
    for (; i < count; ++i) out[i] = Read(i, work);
  } catch (FetchError& e) {
    e.position = static_cast<std::int64_t>(i);
    throw;
  } catch (ConversionError& e) {
    e.position = static_cast<std::int64_t>(i);
    throw;
  }
}

void ReadElements(const ArrayFacts& facts, std::size_t count, double* out, VARIANT& work) {
  if (count == 0) return;  // no element to fetch, so nothing that could fail
  ArrayLock lock;
  const HRESULT hr = lock.Lock(facts.array());
  if (FAILED(hr)) throw FetchError{hr};
  const ElementReader reader(facts, lock);
  if (count > reader.size()) throw FetchError{DISP_E_BADINDEX};
  if (const double* doubles = reader.doubles()) {
    std::memcpy(out, doubles, count * sizeof(double));
    return;
  }
  reader.ReadRun(count, out, work);
}

}  // namespace tarnix
