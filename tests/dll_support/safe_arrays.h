// Test-side safe arrays, VARIANTs and the trace file: real arrays made by oleaut32, owned
// by the test and destroyed at the end, which must succeed (a method that left an array
// locked fails the test that passed it).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnix_test {

// A VARIANT owned by the test (cleared on destruction).
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant& other) {
    VariantInit(&v_);
    VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
  }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
    return *this;
  }
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      VariantClear(&v_);
      v_ = other.v_;
      VariantInit(&other.v_);
    }
    return *this;
  }
  static Variant Empty() { return Variant(); }
  static Variant Null() { Variant v; V_VT(&v.v_) = VT_NULL; return v; }
  static Variant R8(double d) { Variant v; V_VT(&v.v_) = VT_R8; V_R8(&v.v_) = d; return v; }
  static Variant I2(short i) { Variant v; V_VT(&v.v_) = VT_I2; V_I2(&v.v_) = i; return v; }
  static Variant I4(long i) { Variant v; V_VT(&v.v_) = VT_I4; V_I4(&v.v_) = i; return v; }
  static Variant Bool(bool b) {
    Variant v; V_VT(&v.v_) = VT_BOOL; V_BOOL(&v.v_) = b ? VARIANT_TRUE : VARIANT_FALSE; return v;
  }
  static Variant Str(const wchar_t* s) {
    Variant v; V_VT(&v.v_) = VT_BSTR; V_BSTR(&v.v_) = SysAllocString(s); return v;
  }
  // Takes over `raw` (its content is owned afterwards).
  static Variant Adopt(const VARIANT& raw) { Variant v; v.v_ = raw; return v; }

  VARIANT& get() { return v_; }
  const VARIANT& get() const { return v_; }
  VARTYPE vt() const { return V_VT(&v_); }

 private:
  VARIANT v_;
};

// A safe array of any element type with one or two dimensions. Element i of a vector and
// element (first, second) of a table are addressed by position (from 0, whatever the
// lower bounds).
class Array {
 public:
  Array() = default;
  // A vector.
  Array(VARTYPE vt, ULONG count, LONG lower = 0);
  // A two-dimensional array: `first` elements in the first dimension, `second` in the second.
  static Array Table(VARTYPE vt, ULONG first, ULONG second, LONG lowerFirst = 0,
                     LONG lowerSecond = 0);
  ~Array();
  Array(Array&& other) noexcept : psa_(other.psa_) { other.psa_ = nullptr; }
  Array& operator=(Array&& other) noexcept;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  // Doubles, by position.
  static Array Doubles(const std::vector<double>& values, LONG lower = 0);
  // VARIANTs, by position.
  static Array Variants(const std::vector<Variant>& values, LONG lower = 0);
  // A table from its columns: columns[col][obs] is element (col, obs).
  static Array DoubleTable(const std::vector<std::vector<double>>& columns, LONG lowerFirst = 0,
                           LONG lowerSecond = 0);
  static Array VariantTable(const std::vector<std::vector<Variant>>& columns,
                            LONG lowerFirst = 0, LONG lowerSecond = 0);

  SAFEARRAY* get() const { return psa_; }
  SAFEARRAY** slot() { return &psa_; }
  ULONG locks() const { return psa_->cLocks; }

  // Element access through the platform's element calls.
  void PutDouble(ULONG position, double value);
  void PutVariant(ULONG position, const Variant& value);
  void PutVariant(ULONG first, ULONG second, const Variant& value);
  double GetDouble(ULONG position) const;
  Variant GetVariant(ULONG position) const;
  // Every element as doubles (array of doubles), or the VT_R8 values of a VARIANT array
  // (other elements give NaN), in storage order.
  std::vector<double> Values() const;
  // Raw bytes of the data, to prove that nothing changed.
  std::string Bytes() const;
  // Every element as text naming its type and exact value ("R8 3ff0000000000000",
  // "I4 3", "EMPTY", "BSTR old"), in storage order: equal lists mean equal contents, to
  // the bit and the VARTYPE, also for arrays whose elements own memory of their own.
  std::vector<std::string> Cells() const;

  // A deep copy made by SafeArrayCopy: the same bounds, element type and contents.
  Array Copy() const;
  // Takes over an array made elsewhere.
  static Array Adopt(SAFEARRAY* array);

 private:
  void Subscripts(const ULONG* positions, LONG* out) const;
  SAFEARRAY* psa_ = nullptr;
};

// The cells of any array as Array::Cells lists them (the array must be readable).
std::vector<std::string> CellsOf(const SAFEARRAY* array);

// A double and a 32-bit integer as Array::Cells writes them.
std::string DoubleCell(double value);
std::string IntCell(std::int32_t value);

// Takes locks on the array until SafeArrayLock refuses; returns how many it took and
// stores the refusal's HRESULT. ReleaseLocks undoes them.
ULONG LockToLimit(SAFEARRAY* array, HRESULT* refusal);
void ReleaseLocks(SAFEARRAY* array, ULONG count);

// The trace file of the DLL, read and removed through the Win32 API.
extern const char kTracePath[];
bool TraceExists();
std::string ReadTrace();
void RemoveTrace();
void WriteTrace(const std::string& bytes);

}  // namespace tarnix_test
