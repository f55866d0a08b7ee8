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

// The platform's subscript list for `positions`, first subscript first. False when the
// count is wrong or a position lies outside its dimension.
bool ToSubscripts(const SAFEARRAY* array, const ULONG* positions, unsigned count, LONG* out) {
  if (array == nullptr || count != array->cDims || count == 0 || count > kMaxFetchDims) {
    return false;
  }
  for (unsigned i = 0; i < count; ++i) {
    const Extent extent = ExtentOf(array, i);
    if (positions[i] >= extent.count) return false;
    const std::int64_t subscript = static_cast<std::int64_t>(extent.lowerBound) + positions[i];
    if (subscript > LONG_MAX) return false;
    out[i] = static_cast<LONG>(subscript);
  }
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

// One element through SafeArrayGetElement, then to double. Returns false when the fetch
// failed (with its HRESULT); conversion failures raise.
bool FetchElement(SAFEARRAY* array, const ULONG* positions, unsigned count, VARIANT& work,
                  double& value, HRESULT& failure) {
  if (!HasPlausibleData(array)) {
    failure = E_INVALIDARG;
    return false;
  }
  LONG subscripts[kMaxFetchDims];
  if (!ToSubscripts(array, positions, count, subscripts)) {
    failure = DISP_E_BADINDEX;
    return false;
  }
  const ElementType type = ElementTypeOf(array);
  switch (type.kind) {
    case ElementKind::kDouble: {
      double d = 0.0;
      failure = SafeArrayGetElement(array, subscripts, &d);
      if (FAILED(failure)) return false;
      value = d;
      return true;
    }
    case ElementKind::kVariant: {
      HRESULT hr = VariantClear(&work);
      if (FAILED(hr)) throw ConversionError{hr};
      failure = SafeArrayGetElement(array, subscripts, &work);
      if (FAILED(failure)) return false;
      value = ConvertAndClear(work);
      return true;
    }
    case ElementKind::kNumeric: {
      alignas(8) unsigned char element[16] = {};
      failure = SafeArrayGetElement(array, subscripts, element);
      if (FAILED(failure)) return false;
      value = VariantToDouble(WrapNumeric(type.vt, element, array->cbElements));
      return true;
    }
    case ElementKind::kUnsupported:
      break;
  }
  failure = DISP_E_BADVARTYPE;
  return false;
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
    count = count > (kMaxBlockBytes + 1) / n ? kMaxBlockBytes + 1 : count * n;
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
  return count <= kMaxBlockBytes / array->cbElements;
}

// --- element types -----------------------------------------------------------------------

ElementType ElementTypeOf(const SAFEARRAY* array) {
  const ElementType unsupported{ElementKind::kUnsupported, VT_EMPTY};
  if (array == nullptr) return unsupported;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(const_cast<SAFEARRAY*>(array), &vt))) {
    const USHORT typed = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_RECORD | FADF_HAVEIID;
    if (array->fFeatures & FADF_VARIANT) {
      vt = VT_VARIANT;
    } else if ((array->fFeatures & typed) == 0 && array->cbElements == sizeof(double)) {
      vt = VT_R8;
    } else {
      return unsupported;
    }
  }
  if (vt == VT_R8 && array->cbElements == sizeof(double)) return {ElementKind::kDouble, vt};
  if (vt == VT_VARIANT && array->cbElements == sizeof(VARIANT)) return {ElementKind::kVariant, vt};
  const ULONG size = NumericSize(vt);
  if (size != 0 && array->cbElements == size) return {ElementKind::kNumeric, vt};
  return unsupported;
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

HRESULT PutDouble(SAFEARRAY* array, const ULONG* positions, unsigned count, double value,
                  VARIANT& work) {
  if (!HasPlausibleData(array)) return E_INVALIDARG;
  LONG subscripts[kMaxFetchDims];
  if (!ToSubscripts(array, positions, count, subscripts)) return DISP_E_BADINDEX;
  switch (ElementTypeOf(array).kind) {
    case ElementKind::kVariant:
      SetDouble(work, value);
      return SafeArrayPutElement(array, subscripts, &work);
    case ElementKind::kDouble:
      return SafeArrayPutElement(array, subscripts, &value);
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT PutInt32(SAFEARRAY* array, const ULONG* positions, unsigned count, std::int32_t value,
                 VARIANT& work) {
  if (!HasPlausibleData(array)) return E_INVALIDARG;
  LONG subscripts[kMaxFetchDims];
  if (!ToSubscripts(array, positions, count, subscripts)) return DISP_E_BADINDEX;
  const ElementType type = ElementTypeOf(array);
  switch (type.kind) {
    case ElementKind::kVariant:
      SetInt32(work, value);
      return SafeArrayPutElement(array, subscripts, &work);
    case ElementKind::kDouble: {
      double d = value;
      return SafeArrayPutElement(array, subscripts, &d);
    }
    case ElementKind::kNumeric:
      if (type.vt == VT_I4 || type.vt == VT_INT) {
        return SafeArrayPutElement(array, subscripts, &value);
      }
      return DISP_E_BADVARTYPE;
    default:
      return DISP_E_BADVARTYPE;
  }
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

ElementReader::ElementReader(const ArrayLock& lock)
    : data_(static_cast<const unsigned char*>(lock.data())),
      size_(ElementCount(lock.array())),
      elementSize_(lock.array() != nullptr ? lock.array()->cbElements : 0),
      type_(ElementTypeOf(lock.array())) {
  if (!lock.locked() || !HasPlausibleData(lock.array())) throw FetchError{E_INVALIDARG};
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

void ReadElements(SAFEARRAY* array, std::size_t count, double* out, VARIANT& work) {
  if (count == 0) return;  // no element to fetch, so nothing that could fail
  ArrayLock lock;
  const HRESULT hr = lock.Lock(array);
  if (FAILED(hr)) throw FetchError{hr};
  const ElementReader reader(lock);
  if (count > reader.size()) throw FetchError{DISP_E_BADINDEX};
  if (const double* doubles = reader.doubles()) {
    std::memcpy(out, doubles, count * sizeof(double));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = reader.Read(i, work);
}

}  // namespace tarnix
