#include "safe_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tarnix_test {

Array::Array(VARTYPE vt, ULONG count, LONG lower) {
  SAFEARRAYBOUND bound{count, lower};
  psa_ = SafeArrayCreate(vt, 1, &bound);
  if (psa_ == nullptr) ADD_FAILURE() << "SafeArrayCreate failed";
}

Array Array::Table(VARTYPE vt, ULONG first, ULONG second, LONG lowerFirst, LONG lowerSecond) {
  // SafeArrayCreate takes its bounds first subscript first.
  SAFEARRAYBOUND bounds[2] = {{first, lowerFirst}, {second, lowerSecond}};
  Array a;
  a.psa_ = SafeArrayCreate(vt, 2, bounds);
  if (a.psa_ == nullptr) ADD_FAILURE() << "SafeArrayCreate failed";
  return a;
}

Array::~Array() {
  if (psa_ == nullptr) return;
  EXPECT_EQ(psa_->cLocks, 0u) << "array left locked";
  EXPECT_EQ(SafeArrayDestroy(psa_), S_OK) << "the caller could not destroy its array";
}

Array& Array::operator=(Array&& other) noexcept {
  if (this != &other) {
    if (psa_ != nullptr) SafeArrayDestroy(psa_);
    psa_ = other.psa_;
    other.psa_ = nullptr;
  }
  return *this;
}

Array Array::Doubles(const std::vector<double>& values, LONG lower) {
  Array a(VT_R8, static_cast<ULONG>(values.size()), lower);
  for (ULONG i = 0; i < values.size(); ++i) a.PutDouble(i, values[i]);
  return a;
}

Array Array::Variants(const std::vector<Variant>& values, LONG lower) {
  Array a(VT_VARIANT, static_cast<ULONG>(values.size()), lower);
  for (ULONG i = 0; i < values.size(); ++i) a.PutVariant(i, values[i]);
  return a;
}

Array Array::DoubleTable(const std::vector<std::vector<double>>& columns, LONG lowerFirst,
                         LONG lowerSecond) {
  const ULONG K = static_cast<ULONG>(columns.size());
  const ULONG N = K ? static_cast<ULONG>(columns[0].size()) : 0;
  Array a = Table(VT_R8, K, N, lowerFirst, lowerSecond);
  for (ULONG col = 0; col < K; ++col) {
    for (ULONG obs = 0; obs < N; ++obs) {
      const ULONG positions[2] = {col, obs};
      LONG subs[2];
      a.Subscripts(positions, subs);
      double v = columns[col][obs];
      EXPECT_EQ(SafeArrayPutElement(a.psa_, subs, &v), S_OK);
    }
  }
  return a;
}

Array Array::VariantTable(const std::vector<std::vector<Variant>>& columns, LONG lowerFirst,
                          LONG lowerSecond) {
  const ULONG K = static_cast<ULONG>(columns.size());
  const ULONG N = K ? static_cast<ULONG>(columns[0].size()) : 0;
  Array a = Table(VT_VARIANT, K, N, lowerFirst, lowerSecond);
  for (ULONG col = 0; col < K; ++col) {
    for (ULONG obs = 0; obs < N; ++obs) a.PutVariant(col, obs, columns[col][obs]);
  }
  return a;
}

void Array::Subscripts(const ULONG* positions, LONG* out) const {
  // The descriptor holds the bounds last dimension first.
  for (USHORT d = 0; d < psa_->cDims; ++d) {
    out[d] = psa_->rgsabound[psa_->cDims - 1 - d].lLbound + static_cast<LONG>(positions[d]);
  }
}

void Array::PutDouble(ULONG position, double value) {
  LONG sub;
  Subscripts(&position, &sub);
  EXPECT_EQ(SafeArrayPutElement(psa_, &sub, &value), S_OK);
}

void Array::PutVariant(ULONG position, const Variant& value) {
  LONG sub;
  Subscripts(&position, &sub);
  EXPECT_EQ(SafeArrayPutElement(psa_, &sub, const_cast<VARIANT*>(&value.get())), S_OK);
}

void Array::PutVariant(ULONG first, ULONG second, const Variant& value) {
  const ULONG positions[2] = {first, second};
  LONG subs[2];
  Subscripts(positions, subs);
  EXPECT_EQ(SafeArrayPutElement(psa_, subs, const_cast<VARIANT*>(&value.get())), S_OK);
}

double Array::GetDouble(ULONG position) const {
  LONG sub;
  Subscripts(&position, &sub);
  double d = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(SafeArrayGetElement(psa_, &sub, &d), S_OK);
  return d;
}

Variant Array::GetVariant(ULONG position) const {
  LONG sub;
  Subscripts(&position, &sub);
  VARIANT raw;
  VariantInit(&raw);
  EXPECT_EQ(SafeArrayGetElement(psa_, &sub, &raw), S_OK);
  return Variant::Adopt(raw);
}

std::vector<double> Array::Values() const {
  ULONG count = 1;
  for (USHORT d = 0; d < psa_->cDims; ++d) count *= psa_->rgsabound[d].cElements;
  std::vector<double> out(count);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(psa_, &data), S_OK);
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(psa_, &vt);
  for (ULONG i = 0; i < count; ++i) {
    if (vt == VT_R8) {
      out[i] = static_cast<const double*>(data)[i];
    } else {
      const VARIANT& v = static_cast<const VARIANT*>(data)[i];
      out[i] = V_VT(&v) == VT_R8 ? V_R8(&v) : std::numeric_limits<double>::quiet_NaN();
    }
  }
  SafeArrayUnaccessData(psa_);
  return out;
}

std::string Array::Bytes() const {
  ULONG count = 1;
  for (USHORT d = 0; d < psa_->cDims; ++d) count *= psa_->rgsabound[d].cElements;
  return std::string(static_cast<const char*>(psa_->pvData), count * psa_->cbElements);
}

namespace {

std::string Hex(std::uint64_t bits) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace

std::string DoubleCell(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return "R8 " + Hex(bits);
}

std::string IntCell(std::int32_t n) { return "I4 " + std::to_string(n); }

namespace {

std::string VariantCell(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_R8: return DoubleCell(V_R8(&v));
    case VT_I4: return IntCell(V_I4(&v));
    case VT_INT: return "INT " + std::to_string(V_INT(&v));
    case VT_I2: return "I2 " + std::to_string(V_I2(&v));
    case VT_BOOL: return V_BOOL(&v) ? "BOOL true" : "BOOL false";
    case VT_BSTR: {
      std::string text = "BSTR ";
      for (const wchar_t* c = V_BSTR(&v); c != nullptr && *c != 0; ++c) text.push_back(char(*c));
      return text;
    }
    default: return "VT " + std::to_string(V_VT(&v));
  }
}

}  // namespace

std::vector<std::string> Array::Cells() const { return CellsOf(psa_); }

std::vector<std::string> CellsOf(const SAFEARRAY* psa_) {
  std::vector<std::string> out;
  if (psa_ == nullptr) return out;
  ULONG count = 1;
  for (USHORT d = 0; d < psa_->cDims; ++d) count *= psa_->rgsabound[d].cElements;
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(const_cast<SAFEARRAY*>(psa_), &vt);
  const char* data = static_cast<const char*>(psa_->pvData);
  for (ULONG i = 0; i < count; ++i) {
    const char* element = data + static_cast<std::size_t>(i) * psa_->cbElements;
    switch (vt) {
      case VT_VARIANT: out.push_back(VariantCell(*reinterpret_cast<const VARIANT*>(element))); break;
      case VT_R8: {
        double d;
        std::memcpy(&d, element, sizeof d);
        out.push_back(DoubleCell(d));
        break;
      }
      case VT_I4:
      case VT_INT: {
        std::int32_t n;
        std::memcpy(&n, element, sizeof n);
        out.push_back(IntCell(n));
        break;
      }
      default: out.push_back("bytes " + std::string(element, psa_->cbElements)); break;
    }
  }
  return out;
}

Array Array::Copy() const {
  Array a;
  if (psa_ != nullptr) {
    EXPECT_EQ(SafeArrayCopy(psa_, &a.psa_), S_OK);
  }
  return a;
}

Array Array::Adopt(SAFEARRAY* array) {
  Array a;
  a.psa_ = array;
  return a;
}

ULONG LockToLimit(SAFEARRAY* array, HRESULT* refusal) {
  ULONG taken = 0;
  for (;;) {
    const HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) {
      *refusal = hr;
      return taken;
    }
    if (++taken > 0x100000) {  // no limit at all: give up rather than loop for ever
      *refusal = S_OK;
      return taken;
    }
  }
}

void ReleaseLocks(SAFEARRAY* array, ULONG count) {
  while (count-- > 0) SafeArrayUnlock(array);
}

const char kTracePath[] = "C:\\Fadd.txt";

bool TraceExists() { return GetFileAttributesA(kTracePath) != INVALID_FILE_ATTRIBUTES; }

std::string ReadTrace() {
  HANDLE h = CreateFileA(kTracePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<no trace file>";
  std::string out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(h);
  return out;
}

void RemoveTrace() {
  DeleteFileA(kTracePath);
  ASSERT_FALSE(TraceExists());
}

void WriteTrace(const std::string& bytes) {
  HANDLE h = CreateFileA(kTracePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(h);
}

}  // namespace tarnix_test
