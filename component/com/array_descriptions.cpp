#include "component/com/array_descriptions.h"

#include <cstdio>
#include <cstring>

#include "component/com/safe_array_access.h"

namespace tarnix {

namespace {

// Longest string quoted whole in a description; longer ones are cut and marked.
constexpr std::size_t kQuotedLength = 40;

const wchar_t* TypeWords(VARTYPE vt) {
  switch (vt) {
    case VT_R8: return L"doubles";
    case VT_VARIANT: return L"VARIANTs";
    case VT_BSTR: return L"strings";
    case VT_UNKNOWN:
    case VT_DISPATCH: return L"objects";
    case VT_RECORD: return L"records";
    case VT_ERROR: return L"error codes";
    case VT_BOOL: return L"Booleans";
    case VT_I1:
    case VT_UI1: return L"bytes";
    case VT_I2:
    case VT_UI2: return L"16-bit integers";
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return L"32-bit integers";
    case VT_I8:
    case VT_UI8: return L"64-bit integers";
    case VT_R4: return L"single-precision numbers";
    case VT_CY: return L"currency amounts";
    case VT_DATE: return L"dates";
    case VT_DECIMAL: return L"decimals";
    default: return nullptr;
  }
}

std::wstring Number(double value) {
  wchar_t text[40];
  std::swprintf(text, 40, L"%.15g", value);
  return text;
}

std::wstring Quoted(const wchar_t* text, std::size_t length) {
  std::wstring out = L"\"";
  const std::size_t shown = length > kQuotedLength ? kQuotedLength - 3 : length;
  for (std::size_t i = 0; i < shown; ++i) {
    const wchar_t c = text[i];
    out += (c < 0x20 || c == 0x7F) ? L'?' : c;
  }
  if (shown < length) out += L"...";
  out += L'"';
  return out;
}

}  // namespace

std::wstring CountOf(std::uint64_t count, const wchar_t* noun) {
  std::wstring text = std::to_wstring(count) + L" " + noun;
  if (count == 1) return text;
  const std::size_t length = text.size();
  if (length > 1 && text[length - 1] == L'y') {
    text.replace(length - 1, 1, L"ies");
  } else {
    text += L's';
  }
  return text;
}

std::wstring DimensionsOf(const ArrayFacts& array) {
  return CountOf(array.dimensions(), L"dimension");
}

std::wstring ElementTypeWords(const ArrayFacts& array) {
  if (array.array() == nullptr) return L"nothing";
  const ElementType type = array.elementType();
  if (type.kind != ElementKind::kUnsupported) {
    const wchar_t* words = TypeWords(type.vt);
    if (words != nullptr) return words;
  }
  // Types that no method reads, named; any other refusal is a descriptor at odds with itself.
  VARTYPE vt = VT_EMPTY;
  if (array.storedType(vt)) {
    if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_RECORD ||
        vt == VT_ERROR) {
      return TypeWords(vt);
    }
  } else if ((array.features() & FADF_BSTR) != 0) {
    return L"strings";
  } else if ((array.features() & (FADF_UNKNOWN | FADF_DISPATCH)) != 0) {
    return L"objects";
  } else if ((array.features() & FADF_RECORD) != 0) {
    return L"records";
  }
  return L"elements whose type, size and flags disagree";
}

std::wstring SubscriptsOf(const ArrayFacts& array, std::uint64_t storagePosition) {
  const unsigned dims = array.dimensions();
  if (array.array() == nullptr || dims == 0) return L"()";
  std::wstring text = L"(";
  std::uint64_t rest = storagePosition;
  for (unsigned i = 0; i < dims; ++i) {
    const Extent extent = array.extent(i);
    const std::uint64_t count = extent.count != 0 ? extent.count : 1;
    // The last subscript takes what is left, so a position past the end still prints.
    const std::uint64_t position = i + 1 < dims ? rest % count : rest;
    rest /= count;
    if (i > 0) text += L", ";
    text += std::to_wstring(static_cast<std::int64_t>(extent.lowerBound) +
                            static_cast<std::int64_t>(position));
  }
  text += L")";
  return text;
}

std::wstring VariantWords(const VARIANT& value) {
  const VARTYPE vt = V_VT(&value);
  if ((vt & VT_ARRAY) != 0) return L"an array";
  if ((vt & VT_BYREF) != 0) {
    if (vt == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&value) != nullptr) {
      return VariantWords(*V_VARIANTREF(&value));
    }
    return L"a reference";
  }
  switch (vt) {
    case VT_EMPTY: return L"Empty";
    case VT_NULL: return L"Null";
    case VT_BSTR:
      return V_BSTR(&value) != nullptr ? Quoted(V_BSTR(&value), SysStringLen(V_BSTR(&value)))
                                       : std::wstring(L"\"\"");
    case VT_BOOL: return V_BOOL(&value) != VARIANT_FALSE ? L"True" : L"False";
    case VT_UNKNOWN:
    case VT_DISPATCH: return V_UNKNOWN(&value) != nullptr ? L"an object" : L"Nothing";
    case VT_ERROR: return L"an error value";
    case VT_RECORD: return L"a record";
    case VT_R8: return Number(V_R8(&value));
    default: break;
  }
  VARIANT number;
  VariantInit(&number);
  if (SUCCEEDED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_R8))) {
    const double d = V_R8(&number);
    VariantClear(&number);
    return Number(d);
  }
  VariantClear(&number);
  return L"a value of type " + std::to_wstring(vt);
}

std::wstring ElementWords(const ArrayFacts& array, std::uint64_t storagePosition) {
  const wchar_t* unreadable = L"an element that cannot be read";
  if (array.array() == nullptr || !array.plausible() || storagePosition >= array.elementCount()) {
    return unreadable;
  }
  const ElementType type = array.elementType();
  if (type.kind == ElementKind::kUnsupported) return unreadable;
  ArrayLock lock;
  if (FAILED(lock.Lock(array.array())) || lock.data() == nullptr) return unreadable;
  const unsigned char* element =
      static_cast<const unsigned char*>(lock.data()) + storagePosition * array.elementSize();
  switch (type.kind) {
    case ElementKind::kVariant: return VariantWords(*reinterpret_cast<const VARIANT*>(element));
    case ElementKind::kDouble: {
      double d;
      std::memcpy(&d, element, sizeof d);
      return Number(d);
    }
    default: {
      VARIANT wrapped;
      VariantInit(&wrapped);
      if (type.vt == VT_DECIMAL) {
        std::memcpy(&V_DECIMAL(&wrapped), element, sizeof(DECIMAL));
      } else {
        std::memcpy(&V_UI1(&wrapped), element, array.elementSize());
      }
      V_VT(&wrapped) = type.vt;
      return VariantWords(wrapped);
    }
  }
}

}  // namespace tarnix
