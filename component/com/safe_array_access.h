// How the computing methods read and write a caller's safe arrays.
//
// Terms. In a two-dimensional array a(i, j) as a script writes it, i is the first
// subscript and j the second. The descriptor lists its bounds last dimension first, while
// the platform's element calls take subscripts first subscript first; the functions here
// hide both and speak of positions instead: position p of a dimension is the element at
// subscript lowerBound + p, so the first element is position 0 whatever the lower bound.
// Storage order runs the first subscript fastest; element (i, j) of an array whose first
// dimension has K elements is element j × K + i in storage order.
//
// Element types. An array is read by its own element type: doubles as doubles, VARIANTs
// through the conversion rules of VariantToDouble, and the other numeric types by
// wrapping each element in a VARIANT of its type and converting that the same way. The
// element type comes from one consistent reading of the descriptor (DescriptorAgrees);
// an array whose type, element size and feature flags disagree is read and written as
// nothing at all.
//
// Addressing. Every element is reached through the array's locked data at its position in
// storage order, never through the platform's element calls, which add lower bound and
// index in 32 bits and fail for arrays whose subscripts end at 2,147,483,647.
//
// Descriptions. The descriptor is read once into an ArrayFacts (shape, bounds, element
// count, element type, agreement, plausibility), from which the checks, the messages
// (array_descriptions.h) and the locked reading of the elements (ElementReader,
// ReadElements) work. A description holds while the array cannot change: from a moment at
// which no script code can run until the method lets the array go, or while the method
// holds it locked. The element-by-element fetches and stores below take a lock per element
// and let the array go in between, where script code may run (a cell object's conversion,
// the release of an object that a store overwrote) and redimension an unlocked array:
// each of them describes the array afresh.
//
// Failures are raised (raised_errors.h): a failed strict fetch as FetchError, a failed
// conversion as ConversionError. Stores report their HRESULT and never raise, except for
// a failed clear of the work VARIANT.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>

namespace tarnix {

// --- shape -------------------------------------------------------------------------------

// The shape check: false for a null array, else whether it has `dims` dimensions.
bool HasDimensions(const SAFEARRAY* array, unsigned dims);

// One dimension: subscript 0 is the first subscript, 1 the second, and so on.
struct Extent {
  ULONG count;
  LONG lowerBound;
};
// Precondition: array not null, subscript < its dimension count.
Extent ExtentOf(const SAFEARRAY* array, unsigned subscript);

// Elements over all dimensions (0 for a null array or one without dimensions); a count
// above 2^31 comes back as 2^31, since no such array can be real (HasPlausibleData).
std::uint64_t ElementCount(const SAFEARRAY* array);

// False when the descriptor claims more data than a process can hold (element count ×
// element size above 2 GB; the platform's own size arithmetic wraps there and hands out
// a tiny block), claims elements but has no data, or has subscripts beyond the 32-bit
// range: nothing of such an array may be read or written.
bool HasPlausibleData(const SAFEARRAY* array);

// --- element types -----------------------------------------------------------------------

enum class ElementKind {
  kUnsupported,  // strings, interfaces, records, error codes, unknown or inconsistent layouts
  kDouble,       // VT_R8
  kVariant,      // VT_VARIANT
  kNumeric,      // VT_I1 … VT_UI8, VT_INT, VT_UINT, VT_R4, VT_CY, VT_DATE, VT_BOOL, VT_DECIMAL
};

struct ElementType {
  ElementKind kind;
  VARTYPE vt;  // VT_EMPTY when unsupported
};

// Whether the descriptor's stored element type, element size and feature flags agree: the
// type (stored, or named by the one element flag of a descriptor without a stored type;
// doubles for 8-byte elements without any) comes with the element size of that type and
// no element flag but its own. A VT_R8 array that also says FADF_VARIANT or FADF_BSTR does
// not agree: the platform's element functions would read and write its 8-byte cells as
// VARIANTs or strings. A null array agrees (it has nothing to disagree about).
bool DescriptorAgrees(const SAFEARRAY* array);

// The element type of a descriptor that agrees (DescriptorAgrees); kUnsupported for one
// that does not, and for element types other than doubles, VARIANTs and numbers.
ElementType ElementTypeOf(const SAFEARRAY* array);

// --- one reading of a descriptor ---------------------------------------------------------

// What the functions above say of one array, read from its descriptor once. Cheap to make
// (no allocation, nothing that raises); an empty one stands for no array.
class ArrayFacts {
 public:
  ArrayFacts() = default;
  explicit ArrayFacts(SAFEARRAY* array);

  SAFEARRAY* array() const { return array_; }
  unsigned dimensions() const { return dims_; }
  // HasDimensions: false for no array.
  bool HasDimensions(unsigned dims) const { return array_ != nullptr && dims_ == dims; }
  // ExtentOf. Precondition: subscript < dimensions().
  Extent extent(unsigned subscript) const {
    return subscript < kHeldExtents ? extents_[subscript] : ExtentOf(array_, subscript);
  }
  std::uint64_t elementCount() const { return count_; }  // ElementCount
  ULONG elementSize() const { return elementSize_; }
  bool agrees() const { return agrees_; }                  // DescriptorAgrees
  bool plausible() const { return plausible_; }            // HasPlausibleData
  ElementType elementType() const { return type_; }        // ElementTypeOf
  // For the words of a refused element type: the stored type, when the descriptor has one,
  // and the feature flags.
  bool storedType(VARTYPE& vt) const {
    vt = storedVt_;
    return hasStoredVt_;
  }
  USHORT features() const { return features_; }

 private:
  // The extents that the methods address; a description of more dimensions reads the
  // rest from the descriptor, for the words of a message alone.
  static constexpr unsigned kHeldExtents = 2;

  SAFEARRAY* array_ = nullptr;
  unsigned dims_ = 0;
  Extent extents_[kHeldExtents] = {{0, 0}, {0, 0}};
  std::uint64_t count_ = 0;
  ULONG elementSize_ = 0;
  USHORT features_ = 0;
  VARTYPE storedVt_ = VT_EMPTY;
  bool hasStoredVt_ = false;
  bool agrees_ = true;
  bool plausible_ = false;
  ElementType type_{ElementKind::kUnsupported, VT_EMPTY};
};

// --- element fetch and store by position (one lock of the array per element) -------------
//
// Each describes the array afresh (see Descriptions above). A vector takes one position,
// a two-dimensional array two (first subscript first); a position outside its dimension,
// or a number of positions that is not the array's dimension count, fails like a fetch at
// a subscript outside the bounds (DISP_E_BADINDEX).
// An array without plausible data (HasPlausibleData) is never touched: its fetches and
// stores fail with E_INVALIDARG; an array that cannot be locked fails with the lock's
// HRESULT. The work VARIANT is empty before and after each fetch.

// Raises FetchError when the element cannot be fetched, ConversionError when it does not
// convert to double.
double FetchStrict(SAFEARRAY* array, ULONG position, VARIANT& work);
double FetchStrict(SAFEARRAY* array, ULONG first, ULONG second, VARIANT& work);

// As FetchStrict, but an element that cannot be fetched (outside the bounds, say) reads as
// 0.0. A fetched element that does not convert still raises ConversionError.
double FetchLenient(SAFEARRAY* array, ULONG position, VARIANT& work);
double FetchLenient(SAFEARRAY* array, ULONG first, ULONG second, VARIANT& work);

// Element store: sets the work VARIANT by SetDouble / SetInt32 and copies it into the
// element (arrays of VARIANTs: the element becomes VT_R8 or VT_I4). An array of
// doubles takes the double (or the integer as a double), an array of VT_I4 / VT_INT takes
// the integer; any other element type gives DISP_E_BADVARTYPE. Returns the store's HRESULT,
// which the methods ignore. The work VARIANT keeps the stored value.
HRESULT StoreDouble(SAFEARRAY* array, ULONG position, double value, VARIANT& work);
HRESULT StoreDouble(SAFEARRAY* array, ULONG first, ULONG second, double value, VARIANT& work);
HRESULT StoreInt32(SAFEARRAY* array, ULONG position, std::int32_t value, VARIANT& work);
HRESULT StoreInt32(SAFEARRAY* array, ULONG first, ULONG second, std::int32_t value,
                   VARIANT& work);

// --- locked direct access ----------------------------------------------------------------

// One SafeArrayLock, undone once on every way out (destructor or Unlock).
class ArrayLock {
 public:
  ArrayLock() = default;
  ~ArrayLock() { Unlock(); }
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;

  // The lock's HRESULT (E_INVALIDARG for a null array). Locking again first unlocks.
  HRESULT Lock(SAFEARRAY* array);
  void Unlock();

  bool locked() const { return array_ != nullptr; }
  SAFEARRAY* array() const { return array_; }
  // The array's data pointer; valid while locked.
  void* data() const { return array_ != nullptr ? array_->pvData : nullptr; }

 private:
  SAFEARRAY* array_ = nullptr;
};

// Reads the elements of an array held by an ArrayLock through its data pointer, by
// position in storage order. Every value and every failure is what FetchStrict at the same
// element gives; the only platform call per element is the conversion, when one is needed.
class ElementReader {
 public:
  // `facts` describe the array that `lock` holds. Raises FetchError with DISP_E_BADVARTYPE
  // for an unsupported element type and with E_INVALIDARG for an array that is not locked
  // or has no plausible data.
  ElementReader(const ArrayFacts& facts, const ArrayLock& lock);
  // Describes the locked array itself.
  explicit ElementReader(const ArrayLock& lock) : ElementReader(ArrayFacts(lock.array()), lock) {}

  std::uint64_t size() const { return size_; }
  ElementType type() const { return type_; }
  // The data as doubles, for arrays of doubles; null otherwise.
  const double* doubles() const;

  // Element `position` (< size()) as a double; raises as FetchStrict would.
  double Read(std::size_t position, VARIANT& work) const;
  // Elements 0 … count − 1 (count ≤ size()) into out[0 … count − 1], each as Read gives
  // it; an element that fails gives its storage position in the raised error's `position`.
  void ReadRun(std::size_t count, double* out, VARIANT& work) const;

 private:
  const unsigned char* data_;
  std::uint64_t size_;
  ULONG elementSize_;
  ElementType type_;
};

// Strict reading of elements 0 … count − 1 (storage order) into out[0 … count − 1]:
// locks the array, reads, unlocks (a count of 0 touches nothing). Raises at the first element that fails, as fetching
// them one by one in storage order would; a lock that fails raises FetchError with the
// lock's HRESULT, as a fetch would; so does a count beyond the array's elements
// (DISP_E_BADINDEX). An element that fails gives its storage position in the raised
// error's `position`. An input table read this way lands as a row table: row j (the
// second subscript) holds the first dimension's elements in order.
void ReadElements(const ArrayFacts& facts, std::size_t count, double* out, VARIANT& work);
inline void ReadElements(SAFEARRAY* array, std::size_t count, double* out, VARIANT& work) {
  ReadElements(ArrayFacts(array), count, out, work);
}

}  // namespace tarnix
