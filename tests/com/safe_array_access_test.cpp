// The safe-array layer: reading through the locked data pointer must give every value and
// every failure that the element-by-element route gives; fetches and stores by position;
// the lock and the work VARIANT undone on every way out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "component/com/raised_errors.h"
#include "component/com/safe_array_access.h"
#include "component/com/variant_conversion.h"
#include "counting_dispatch.h"
#include "safe_arrays.h"

namespace tarnix_test {
namespace {

using tarnix::ArrayLock;
using tarnix::ConversionError;
using tarnix::ElementKind;
using tarnix::ElementReader;
using tarnix::FetchError;
using tarnix::WorkVariant;

// What reading one element gave: a value, or a failure of the fetch or of the conversion.
struct Outcome {
  // The kind decides which field counts: value is meaningful only for kValue, and hr only for the
  // two failures. The unused one is filled with 0.0 or S_OK.
  enum Kind { kValue, kFetchFailed, kConversionFailed } kind;
  double value;
  HRESULT hr;
};

// Kinds are compared before codes, so a fetch failure and a conversion failure with the same
// HRESULT still count as different outcomes.
bool SameOutcome(const Outcome& a, const Outcome& b) {
  if (a.kind != b.kind) return false;
  if (a.kind != Outcome::kValue) return a.hr == b.hr;
  // Comparing with == would call a NaN different from itself and would let -0.0 pass for 0.0.
  return std::memcmp(&a.value, &b.value, sizeof(double)) == 0;  // same bits, NaN too
}

std::string Describe(const Outcome& o) {
  char text[64];
  if (o.kind == Outcome::kValue) {
    // Seventeen significant digits are enough to tell any two different finite doubles apart in a
    // failure message.
    std::snprintf(text, sizeof text, "value %.17g", o.value);
  } else {
    std::snprintf(text, sizeof text, "%s 0x%08lx",
                  o.kind == Outcome::kFetchFailed ? "fetch failed" : "conversion failed",
                  static_cast<unsigned long>(o.hr));
  }
  return text;
}

// The element-by-element route, written against the platform alone: SafeArrayGetElement at
// the subscripts into a VARIANT (or into a buffer of the element type, wrapped in a VARIANT
// of that type), then VT_R8 as it is, else VariantChangeType to VT_R8.
Outcome ElementRoute(SAFEARRAY* array, LONG* subscripts) {
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
  VARIANT v;
  VariantInit(&v);
  // The platform copies the stored VARIANT, so v owns whatever string or reference it receives and
  // has to be cleared further down.
  if (vt == VT_VARIANT) {
    const HRESULT hr = SafeArrayGetElement(array, subscripts, &v);
    if (FAILED(hr)) return {Outcome::kFetchFailed, 0.0, hr};
  } else {
    // Sixteen bytes hold a DECIMAL, the widest element that the tests here send through this
    // branch.
    alignas(8) unsigned char element[16] = {};
    const HRESULT hr = SafeArrayGetElement(array, subscripts, element);
    if (FAILED(hr)) return {Outcome::kFetchFailed, 0.0, hr};
    if (vt == VT_DECIMAL) {
      std::memcpy(&V_DECIMAL(&v), element, sizeof(DECIMAL));
    } else {
      std::memcpy(&V_UI1(&v), element, array->cbElements);
    }
    // The type is written last because a DECIMAL covers the whole VARIANT: copying it puts its
    // reserved word where vt lives.
    V_VT(&v) = vt;
  }
  // Returning here skips VariantClear, which costs nothing because a VT_R8 owns no resource. It
  // also keeps the bits of a NaN or -0.0 out of any conversion.
  if (V_VT(&v) == VT_R8) return {Outcome::kValue, V_R8(&v), S_OK};
  VARIANT t;
  VariantInit(&t);
  // The result goes to a second VARIANT so that v keeps what it owns until the clear, which stands
  // before the check of hr and so runs for success and failure alike.
  const HRESULT hr = VariantChangeType(&t, &v, 0, VT_R8);
  VariantClear(&v);
  if (FAILED(hr)) return {Outcome::kConversionFailed, 0.0, hr};
  return {Outcome::kValue, V_R8(&t), S_OK};
}

// Turns the layer's two exception types into an Outcome, so that raising code can be compared with
// the HRESULTs of ElementRoute. Any other exception passes through and fails the test.
Outcome Raised(const std::function<double()>& read) {
  try {
    return {Outcome::kValue, read(), S_OK};
  } catch (const FetchError& e) {
    return {Outcome::kFetchFailed, 0.0, e.hr};
  } catch (const ConversionError& e) {
    return {Outcome::kConversionFailed, 0.0, e.hr};
  }
}

// Element `position` of a vector through the locked data pointer.
Outcome DirectRoute(SAFEARRAY* array, std::size_t position) {
  // Declared before the lock, so it is destroyed after it: the array is unlocked first, also when
  // a read fails.
  WorkVariant work;
  ArrayLock lock;
  EXPECT_EQ(lock.Lock(array), S_OK);
  return Raised([&] {
    // The reader is built inside the lambda so that a failure raised while constructing it is
    // recorded as an Outcome in the same way as one raised by Read.
    const ElementReader reader(lock);
    const double value = reader.Read(position, work.get());
    // Reached only when Read returns a value; a raised failure leaves the lambda before this
    // check.
    EXPECT_EQ(V_VT(&work.get()), VT_EMPTY) << "work VARIANT left holding the element";
    return value;
  });
}

// The value is digits divided by ten to the power of scale, with the sign kept apart: 314159 with
// scale 5 and negative set is -3.14159. Hi32 stays zero, so callers that need more than 64 bits
// set it themselves.
DECIMAL Decimal(std::uint64_t digits, BYTE scale, bool negative) {
  DECIMAL d = {};
  d.scale = scale;
  d.sign = negative ? DECIMAL_NEG : 0;
  d.Lo64 = digits;
  return d;
}

// The name labels failure messages and is also the key by which the pinned readings look up their
// element, so it has to be unique.
struct VariantCase {
  const char* name;
  Variant value;
};

// Every kind of VARIANT that a caller can put in an array, and what it reads as.
std::vector<VariantCase> VariantKinds(CountingDispatch& number, CountingDispatch& failing,
                                      double& byrefDouble, Variant& byrefTarget,
                                      SAFEARRAY* nested) {
  std::vector<VariantCase> cases = {
      {"empty", Variant::Empty()},
      {"null", Variant::Null()},
      {"I2", Variant::I2(7)},
      {"I4", Variant::I4(-123456)},
      {"R8", Variant::R8(2.5)},
      {"R8 NaN", Variant::R8(std::numeric_limits<double>::quiet_NaN())},
      {"R8 -0", Variant::R8(-0.0)},
      {"bool true", Variant::Bool(true)},
      {"bool false", Variant::Bool(false)},
      {"string 2.5", Variant::Str(L"2.5")},
      {"string padded", Variant::Str(L" 7 ")},
      {"string letters", Variant::Str(L"abc")},
      {"string empty", Variant::Str(L"")},
      {"string too large", Variant::Str(L"1e400")},
      {"string comma", Variant::Str(L"1,5")},
  };
  // Builds a VARIANT from the plain bytes of a scalar. V_UI1 names the first byte of the value
  // union, where members of every width begin, and size must not exceed the eight bytes of a
  // scalar member.
  auto raw = [&](const char* name, VARTYPE vt, const void* bytes, std::size_t size) {
    VARIANT v;
    VariantInit(&v);
    std::memcpy(&V_UI1(&v), bytes, size);
    V_VT(&v) = vt;
    cases.push_back({name, Variant::Adopt(v)});
  };
  const float r4 = 1.1f;
  raw("R4", VT_R4, &r4, sizeof r4);
  const signed char i1 = -5;
  raw("I1", VT_I1, &i1, 1);
  const BYTE ui1 = 200;
  raw("UI1", VT_UI1, &ui1, 1);
  const USHORT ui2 = 65535;
  raw("UI2", VT_UI2, &ui2, 2);
  const ULONG ui4 = 4000000000u;
  raw("UI4", VT_UI4, &ui4, 4);
  const INT int_ = -9;
  raw("INT", VT_INT, &int_, 4);
  const UINT uint_ = 9;
  raw("UINT", VT_UINT, &uint_, 4);
  // 9007199254740993 lies halfway between two neighbouring doubles, so the routes agree only if
  // they round the same way.
  const LONGLONG i8 = (1LL << 53) + 1;  // not exactly a double
  raw("I8", VT_I8, &i8, 8);
  // The largest unsigned value: a conversion that passed through a signed 64-bit integer would
  // read it as -1.
  const ULONGLONG ui8 = ~0ULL;
  raw("UI8", VT_UI8, &ui8, 8);
  CY cy;
  cy.int64 = 12345678;  // 1234.5678
  raw("CY", VT_CY, &cy, 8);
  const DATE date = 45000.5;
  raw("DATE", VT_DATE, &date, 8);
  // This is the form in which Automation passes an optional argument that the caller left out.
  const SCODE error = DISP_E_PARAMNOTFOUND;
  raw("ERROR", VT_ERROR, &error, 4);
  {
    VARIANT v;
    VariantInit(&v);
    // The decimal goes in before the type, since assigning it afterwards would overwrite vt.
    V_DECIMAL(&v) = Decimal(314159, 5, true);
    V_VT(&v) = VT_DECIMAL;
    cases.push_back({"DECIMAL", Variant::Adopt(v)});
  }
  // V_BYREF is used for every pointer, also for those without VT_BYREF, because interface, array
  // and by-reference pointers share the same place in the union.
  auto pointer = [&](const char* name, VARTYPE vt, void* p) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = vt;
    V_BYREF(&v) = p;
    cases.push_back({name, Variant::Adopt(v)});
  };
  // The by-reference cases own nothing: they point at the caller's variables, which must outlive
  // both the returned cases and any array holding copies of them.
  pointer("byref R8", VT_BYREF | VT_R8, &byrefDouble);
  pointer("byref VARIANT", VT_BYREF | VT_VARIANT, &byrefTarget.get());
  pointer("dispatch with a value", VT_DISPATCH, static_cast<IDispatch*>(&number));
  pointer("dispatch that fails", VT_DISPATCH, static_cast<IDispatch*>(&failing));
  pointer("null dispatch", VT_DISPATCH, nullptr);
  pointer("unknown", VT_UNKNOWN, static_cast<IUnknown*>(&number));
  // Ownership of the nested array passes to this case, so the caller must hand over one that
  // nothing else destroys.
  pointer("array", VT_ARRAY | VT_I4, nested);
  pointer("invalid type CLSID", VT_CLSID, nullptr);
  pointer("invalid type 0x7ff", 0x7ff, nullptr);
  pointer("bare VT_VARIANT", VT_VARIANT, nullptr);
  // Adopt took over the references that these VARIANTs claim; give them real ones.
  number.AddRef();
  // Two references for number because two cases hold it, once as VT_DISPATCH and once as
  // VT_UNKNOWN; failing appears in one case and gets one.
  number.AddRef();
  failing.AddRef();
  return cases;
}

// Each element is read three ways from the same array: by the platform, through the locked pointer
// and by FetchStrict. The last two must match the first in value bits or in kind of failure and
// HRESULT.
TEST(SafeArrayReading, LockedReadGivesWhatElementFetchGivesForEveryVariantKind) {
  CountingDispatch number(4.25), failing(0, true);
  double byrefDouble = 9.5;
  Variant byrefTarget = Variant::Str(L"3");
  Array nested = Array::Doubles({1, 2});
  {
    // The inner block ends the lives of the cases and the array before the reference counts are
    // checked. The cases destroy this copy, while nested goes on owning the original.
    SAFEARRAY* nestedCopy = nullptr;
    ASSERT_EQ(SafeArrayCopy(nested.get(), &nestedCopy), S_OK);
    std::vector<VariantCase> cases =
        VariantKinds(number, failing, byrefDouble, byrefTarget, nestedCopy);
    Array array(VT_VARIANT, static_cast<ULONG>(cases.size()), 3);  // positions, not subscripts
    for (ULONG i = 0; i < cases.size(); ++i) {
      Variant copy = cases[i].value;
      // A copy whose type differs from its source shows that the platform refused to copy it, and
      // PutVariant would then store the wrong thing.
      if (copy.vt() == cases[i].value.vt()) {
        array.PutVariant(i, copy);
      } else {  // an invalid type cannot be copied in; place its bits
        // The invalid types above carry a null pointer, so duplicating their bits does not give
        // one resource two owners.
        std::memcpy(static_cast<VARIANT*>(array.get()->pvData) + i, &cases[i].value.get(),
                    sizeof(VARIANT));
      }
    }

    for (ULONG i = 0; i < cases.size(); ++i) {
      // The lower bound is 3, so position 0 is subscript 3. The platform wants subscripts, whereas
      // the tested layer counts from zero.
      LONG subscript = 3 + static_cast<LONG>(i);
      const Outcome want = ElementRoute(array.get(), &subscript);
      const Outcome direct = DirectRoute(array.get(), i);
      // A new work VARIANT for each element keeps one case from influencing the next.
      WorkVariant work;
      const Outcome fetched =
          Raised([&] { return tarnix::FetchStrict(array.get(), i, work.get()); });
      EXPECT_TRUE(SameOutcome(direct, want))
          << cases[i].name << ": locked read " << Describe(direct) << ", element route "
          << Describe(want);
      EXPECT_TRUE(SameOutcome(fetched, want))
          << cases[i].name << ": strict fetch " << Describe(fetched) << ", element route "
          << Describe(want);
    }
    // A few readings pinned by value, so the comparison above is not between two wrongs.
    auto at = [&](const char* name) {
      for (ULONG i = 0; i < cases.size(); ++i) {
        if (std::string(cases[i].name) == name) return DirectRoute(array.get(), i);
      }
      return Outcome{Outcome::kFetchFailed, 0, E_FAIL};
    };
    EXPECT_EQ(at("empty").value, 0.0);
    EXPECT_EQ(at("I2").value, 7.0);
    // VARIANT_TRUE is -1, with all 16 bits set, so true does not read as 1.
    EXPECT_EQ(at("bool true").value, -1.0);
    EXPECT_EQ(at("string 2.5").value, 2.5);
    // This takes two steps: the reference is followed to byrefTarget, and the string "3" found
    // there is then converted.
    EXPECT_EQ(at("byref VARIANT").value, 3.0);
    EXPECT_EQ(at("dispatch with a value").value, 4.25);
    EXPECT_EQ(at("DECIMAL").value, -3.14159);
    EXPECT_EQ(at("null").kind, Outcome::kConversionFailed);
    EXPECT_EQ(at("string letters").kind, Outcome::kConversionFailed);
    // An unknown type already fails when the platform copies the VARIANT out, before any
    // conversion. VT_NULL, by contrast, is fetched and fails only as a conversion.
    EXPECT_EQ(at("invalid type 0x7ff").kind, Outcome::kFetchFailed);
    // This expectation depends on the locale: where the comma is the decimal sign, the same string
    // would read as 1.5.
    EXPECT_EQ(at("string comma").value, 15.0) << "C.UTF-8 reads the comma as a separator";
  }
  // Whatever the reads copied out of the array has been released again.
  EXPECT_EQ(number.references(), 1u);
  EXPECT_EQ(failing.references(), 1u);
}

// The test copies cbElements bytes out of seven, so the vector must be at least as long as the
// array's element size.
struct NumericCase {
  VARTYPE vt;
  std::vector<unsigned char> seven;  // the type's encoding of 7 (VT_BOOL: true)
  double sevenReads;
};

std::vector<unsigned char> BytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

TEST(SafeArrayReading, NumericElementTypesReadLikeVariantsOfTheirType) {
  const signed char i1 = 7;
  const short i2 = 7;
  const int i4 = 7;
  const long long i8 = 7;
  const float r4 = 7;
  const double r8 = 7;
  CY cy;
  // Currency is an integer count of ten-thousandths, so 7 is stored as 70000.
  cy.int64 = 70000;
  const DECIMAL dec = Decimal(7, 0, false);
  const VARIANT_BOOL yes = VARIANT_TRUE;
  const std::vector<NumericCase> cases = {
      {VT_I1, BytesOf(&i1, 1), 7},   {VT_UI1, BytesOf(&i1, 1), 7},
      {VT_I2, BytesOf(&i2, 2), 7},   {VT_UI2, BytesOf(&i2, 2), 7},
      {VT_I4, BytesOf(&i4, 4), 7},   {VT_UI4, BytesOf(&i4, 4), 7},
      {VT_INT, BytesOf(&i4, 4), 7},  {VT_UINT, BytesOf(&i4, 4), 7},
      {VT_I8, BytesOf(&i8, 8), 7},   {VT_UI8, BytesOf(&i8, 8), 7},
      {VT_R4, BytesOf(&r4, 4), 7},   {VT_R8, BytesOf(&r8, 8), 7},
      {VT_CY, BytesOf(&cy, 8), 7},   {VT_DATE, BytesOf(&r8, 8), 7},
      {VT_DECIMAL, BytesOf(&dec, sizeof dec), 7},
      {VT_BOOL, BytesOf(&yes, 2), -1},
  };
  for (const auto& c : cases) {
    Array array(c.vt, 4, -1);
    ASSERT_NE(array.get(), nullptr) << c.vt;
    EXPECT_NE(tarnix::ElementTypeOf(array.get()).kind, ElementKind::kUnsupported) << c.vt;
    // Element 0 holds 7, elements 1 … 3 bit patterns from the other end of the range.
    auto* data = static_cast<unsigned char*>(array.get()->pvData);
    const ULONG size = array.get()->cbElements;
    std::memcpy(data, c.seven.data(), size);
    for (ULONG i = 1; i < 4; ++i) {
      // The first bytes are 0xBC, 0x87 and 0x52 for elements 1, 2 and 3, rising by one per byte.
      // In little-endian order the first two therefore have the top bit set, negative if signed
      // and large if unsigned, while the third is positive.
      for (ULONG b = 0; b < size; ++b) data[i * size + b] = static_cast<unsigned char>(0xF1 - 0x35 * i + b);
    }
    if (c.vt == VT_DECIMAL) {  // keep the decimals valid: scale 0 … 28, sign 0 or 0x80
      for (ULONG i = 1; i < 4; ++i) {
        // The scales come out as 9, 18 and 27, and only element 2 is negative. Setting Hi32
        // afterwards pushes the number beyond 64 bits, so the high part has to be read as well.
        DECIMAL d = Decimal(0x0123456789ABCDEFULL * i, static_cast<BYTE>(9 * i), i == 2);
        d.Hi32 = i;
        std::memcpy(data + i * size, &d, size);
      }
    }
    // Element 0 is pinned to a known number, because the loop below shows only that the two routes
    // agree.
    EXPECT_EQ(DirectRoute(array.get(), 0).value, c.sevenReads) << "type " << c.vt;
    for (ULONG i = 0; i < 4; ++i) {
      LONG subscript = -1 + static_cast<LONG>(i);
      const Outcome want = ElementRoute(array.get(), &subscript);
      const Outcome got = DirectRoute(array.get(), i);
      EXPECT_TRUE(SameOutcome(got, want)) << "type " << c.vt << " element " << i << ": "
                                          << Describe(got) << " vs " << Describe(want);
    }
  }
}

TEST(SafeArrayReading, TableReadsInStorageOrderByPositionAndFailsAtTheFirstBadElement) {
  // 3 columns (first subscript) × 10 observations (second), lower bounds 1 and −2.
  std::vector<std::vector<Variant>> columns(3);
  for (int col = 0; col < 3; ++col) {
    for (int obs = 0; obs < 10; ++obs) {
      // n runs from 0 to 29 and the types rotate: 12 is stored as a short, 13 as a string for 3.25
      // and 14 as the double 14.5. Quarters and halves are exact in binary, so the readings can be
      // compared with ==.
      const int n = 10 * col + obs;
      columns[col].push_back(n % 3 == 0   ? Variant::I2(static_cast<short>(n))
                             : n % 3 == 1 ? Variant::Str(std::to_wstring(n * 0.25).c_str())
                                          : Variant::R8(n + 0.5));
    }
  }
  Array table = Array::VariantTable(columns, 1, -2);
  WorkVariant work;
  // No table value is negative, so a cell that ReadElements skipped would still show -1 and fail
  // the comparison.
  std::vector<double> cells(30, -1.0);
  tarnix::ReadElements(table.get(), 30, cells.data(), work.get());
  for (ULONG col = 0; col < 3; ++col) {
    for (ULONG obs = 0; obs < 10; ++obs) {
      // With lower bounds 1 and -2, the position (2, 9) becomes the subscripts (3, 7).
      LONG subscripts[2] = {1 + static_cast<LONG>(col), -2 + static_cast<LONG>(obs)};
      const Outcome want = ElementRoute(table.get(), subscripts);
      ASSERT_EQ(want.kind, Outcome::kValue);
      // The first subscript varies fastest in a SAFEARRAY, so column 1 of observation 2 is cell 2
      // * 3 + 1 = 7.
      EXPECT_EQ(cells[obs * 3 + col], want.value) << col << "," << obs;
      EXPECT_EQ(tarnix::FetchStrict(table.get(), col, obs, work.get()), want.value);
    }
  }
  // a(2, 9) as a script writes it (here with the bounds moved) is the last element.
  EXPECT_EQ(cells[29], tarnix::FetchStrict(table.get(), 2, 9, work.get()));

  // Two bad elements, (2, 3) at storage position 11 and (0, 4) at 12: the one met first in
  // storage order (second subscript outer) decides what is raised.
  const wchar_t* overflow = L"1e400";  // DISP_E_OVERFLOW
  const wchar_t* letters = L"x";       // DISP_E_TYPEMISMATCH
  // Both orders are tried, so the result must follow the storage position and cannot come from one
  // error code being preferred over the other.
  for (const auto& [early, late] : {std::pair{overflow, letters}, std::pair{letters, overflow}}) {
    Array bad = Array::VariantTable(columns);
    bad.PutVariant(2, 3, Variant::Str(early));
    bad.PutVariant(0, 4, Variant::Str(late));
    // This table is built without moved bounds, so its positions serve as subscripts too.
    LONG first[2] = {2, 3};
    const Outcome want = ElementRoute(bad.get(), first);
    // Makes sure that the first bad element really fails to convert; otherwise the comparison
    // below would show nothing about which error wins.
    ASSERT_EQ(want.kind, Outcome::kConversionFailed);
    // The 0.0 only satisfies the signature of Raised. If ReadElements raised nothing, the outcome
    // would be a value and would not match the expected failure.
    const Outcome got = Raised([&] {
      tarnix::ReadElements(bad.get(), 30, cells.data(), work.get());
      return 0.0;
    });
    EXPECT_TRUE(SameOutcome(got, want)) << Describe(got) << " vs " << Describe(want);
    // ReadElements left by an exception here, and the lock it took must be gone all the same.
    EXPECT_EQ(bad.locks(), 0u);
  }
}

TEST(SafeArrayReading, AnArrayThatCannotBeLockedFailsAsItsFirstFetchWould) {
  Array vector = Array::Doubles({1, 2, 3});
  HRESULT refusal = S_OK;
  // From here on the array carries as many locks as the platform grants, so any further lock is
  // refused.
  const ULONG taken = LockToLimit(vector.get(), &refusal);
  ASSERT_NE(refusal, S_OK) << "the platform's lock count has no limit";
  WorkVariant work;
  double out[3];
  LONG subscript = 0;
  // SafeArrayGetElement locks the array for itself, so it meets the same refusal and supplies the
  // HRESULT that ReadElements has to raise.
  const Outcome want = ElementRoute(vector.get(), &subscript);
  const Outcome got = Raised([&] {
    tarnix::ReadElements(vector.get(), 3, out, work.get());
    return 0.0;
  });
  EXPECT_EQ(want.kind, Outcome::kFetchFailed);
  EXPECT_TRUE(SameOutcome(got, want)) << Describe(got) << " vs " << Describe(want);
  // A lower count would mean that the refused lock had been undone, taking away one that this test
  // holds.
  EXPECT_EQ(vector.locks(), taken);
  // The platform will not destroy a locked array, so the locks must go before vector does.
  ReleaseLocks(vector.get(), taken);
}

TEST(SafeArrayFetch, LenientFetchReadsZeroWhereStrictFetchRaises) {
  // The lower bound is 5, so the elements have subscripts 5 and 6 but positions 0 and 1; position
  // 2 is the first one outside.
  Array vector = Array::Variants({Variant::I4(4), Variant::Str(L"abc")}, 5);
  WorkVariant work;
  EXPECT_EQ(tarnix::FetchLenient(vector.get(), 0, work.get()), 4.0);
  EXPECT_EQ(tarnix::FetchLenient(vector.get(), 2, work.get()), 0.0);  // past the end
  const Outcome outside = Raised([&] { return tarnix::FetchStrict(vector.get(), 2, work.get()); });
  EXPECT_EQ(outside.kind, Outcome::kFetchFailed);
  EXPECT_EQ(outside.hr, DISP_E_BADINDEX);
  // A wrong number of positions is a fetch outside the bounds as well.
  const Outcome twoPositions =
      Raised([&] { return tarnix::FetchStrict(vector.get(), 0, 0, work.get()); });
  EXPECT_EQ(twoPositions.kind, Outcome::kFetchFailed);
  // A fetched element that does not convert raises even from a lenient fetch, and leaves
  // the work VARIANT empty.
  const Outcome letters = Raised([&] { return tarnix::FetchLenient(vector.get(), 1, work.get()); });
  EXPECT_EQ(letters.kind, Outcome::kConversionFailed);
  EXPECT_EQ(V_VT(&work.get()), VT_EMPTY);
  EXPECT_EQ(vector.locks(), 0u);
}

TEST(SafeArrayStore, StoresByPositionFollowTheWorkVariantRules) {
  Array vector = Array::Variants({Variant::Str(L"old"), Variant::Empty(), Variant::Empty()}, 1);
  WorkVariant work;
  // The work VARIANT is still empty, so the value brings its own type, and VT_R8 replaces the
  // string stored in the element.
  EXPECT_EQ(tarnix::StoreDouble(vector.get(), 0, 2.5, work.get()), S_OK);
  EXPECT_EQ(vector.GetVariant(0).vt(), VT_R8);
  EXPECT_EQ(V_R8(&vector.GetVariant(0).get()), 2.5);

  // The same work VARIANT has just served a double, yet the element must become VT_I4: a numeric
  // type from an earlier store does not stick.
  EXPECT_EQ(tarnix::StoreInt32(vector.get(), 1, 42, work.get()), S_OK);
  EXPECT_EQ(vector.GetVariant(1).vt(), VT_I4);
  EXPECT_EQ(V_I4(&vector.GetVariant(1).get()), 42);

  // A work VARIANT that holds a date keeps its type; one that holds a boolean turns true.
  V_VT(&work.get()) = VT_DATE;
  tarnix::StoreDouble(vector.get(), 2, 3.0, work.get());
  EXPECT_EQ(vector.GetVariant(2).vt(), VT_DATE);
  V_VT(&work.get()) = VT_BOOL;
  // The 5 is not kept as a number: under the boolean type any nonzero value becomes VARIANT_TRUE.
  tarnix::StoreInt32(vector.get(), 2, 5, work.get());
  EXPECT_EQ(vector.GetVariant(2).vt(), VT_BOOL);
  EXPECT_EQ(V_BOOL(&vector.GetVariant(2).get()), VARIANT_TRUE);

  // Outside the bounds: refused, nothing written.
  const std::string before = vector.Bytes();
  EXPECT_EQ(tarnix::StoreDouble(vector.get(), 3, 1.0, work.get()), DISP_E_BADINDEX);
  EXPECT_EQ(vector.Bytes(), before);

  // Arrays of doubles and of 32-bit integers take the value as their own type.
  Array doubles = Array::Doubles({0, 0});
  // The integer is converted to the array's element type, so eight bytes of -3.0 are stored and
  // not the four bytes of -3.
  tarnix::StoreInt32(doubles.get(), 1, -3, work.get());
  EXPECT_EQ(doubles.GetDouble(1), -3.0);
  Array ints(VT_I4, 2);
  EXPECT_EQ(tarnix::StoreInt32(ints.get(), 1, 77, work.get()), S_OK);
  EXPECT_EQ(static_cast<const int*>(ints.get()->pvData)[1], 77);
  Array strings(VT_BSTR, 2);
  // A string element could hold neither number as it is, so the store is refused by type although
  // position 0 exists.
  EXPECT_EQ(tarnix::StoreDouble(strings.get(), 0, 1.0, work.get()), DISP_E_BADVARTYPE);
}

TEST(SafeArrayLocks, LockIsUndoneOnceOnEveryWayOut) {
  Array vector = Array::Doubles({1, 2});
  {
    ArrayLock lock;
    ASSERT_EQ(lock.Lock(vector.get()), S_OK);
    EXPECT_EQ(vector.locks(), 1u);
    EXPECT_EQ(lock.data(), vector.get()->pvData);
  }
  EXPECT_EQ(vector.locks(), 0u);
  try {
    ArrayLock lock;
    // The exception thrown next leaves this scope without an explicit unlock, so only the
    // destructor of ArrayLock can bring the count back to zero.
    lock.Lock(vector.get());
    throw FetchError{E_FAIL};
  } catch (const FetchError&) {
  }
  EXPECT_EQ(vector.locks(), 0u);

  HRESULT refusal = S_OK;
  const ULONG taken = LockToLimit(vector.get(), &refusal);
  {
    ArrayLock lock;
    EXPECT_EQ(lock.Lock(vector.get()), refusal);
    // The destructor has to know that no lock was obtained; the count checked after this block
    // shows that it left the others alone.
    EXPECT_FALSE(lock.locked());
  }
  EXPECT_EQ(vector.locks(), taken) << "a refused lock must not be undone";
  ReleaseLocks(vector.get(), taken);

  ArrayLock none;
  // A null array is refused with a code and takes no lock, so none has nothing to undo when it
  // goes out of scope.
  EXPECT_EQ(none.Lock(nullptr), E_INVALIDARG);
}

TEST(SafeArrayShape, ElementTypesAndImplausibleDescriptors) {
  EXPECT_FALSE(tarnix::HasDimensions(nullptr, 1));
  Array table = Array::Table(VT_R8, 3, 10);
  EXPECT_TRUE(tarnix::HasDimensions(table.get(), 2));
  EXPECT_EQ(tarnix::ExtentOf(table.get(), 0).count, 3u);  // first subscript
  EXPECT_EQ(tarnix::ExtentOf(table.get(), 1).count, 10u);

  struct TypeCase {
    VARTYPE vt;
    ElementKind kind;
  };
  for (const TypeCase& c : {TypeCase{VT_R8, ElementKind::kDouble},
                            TypeCase{VT_VARIANT, ElementKind::kVariant},
                            TypeCase{VT_I2, ElementKind::kNumeric},
                            TypeCase{VT_BSTR, ElementKind::kUnsupported},
                            TypeCase{VT_ERROR, ElementKind::kUnsupported},
                            TypeCase{VT_DISPATCH, ElementKind::kUnsupported}}) {
    Array a(c.vt, 2);
    EXPECT_EQ(tarnix::ElementTypeOf(a.get()).kind, c.kind) << c.vt;
  }
  // Descriptors made without an element type: by their flags and element size.
  const std::vector<std::tuple<USHORT, ULONG, ElementKind>> bareCases = {
      {0, 8, ElementKind::kDouble},
      {FADF_VARIANT, sizeof(VARIANT), ElementKind::kVariant},
      {0, 4, ElementKind::kUnsupported},
      {FADF_BSTR, 8, ElementKind::kUnsupported},
      {FADF_VARIANT, 8, ElementKind::kUnsupported},
      {FADF_VARIANT | FADF_BSTR, 16, ElementKind::kUnsupported}};
  for (const auto& [features, size, kind] : bareCases) {
    SAFEARRAY* bare = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &bare), S_OK);
    bare->fFeatures = features;
    bare->cbElements = size;
    EXPECT_EQ(tarnix::ElementTypeOf(bare).kind, kind) << features << " " << size;
    EXPECT_EQ(SafeArrayDestroyDescriptor(bare), S_OK);
  }

  // The platform's own size arithmetic wraps: these descriptors claim 4 GB and more but
  // carry a few bytes. Nothing may read them.
  Array wrapped(VT_R8, 0x20000000u);
  Array square = Array::Table(VT_R8, 65536, 65536);
  EXPECT_FALSE(tarnix::HasPlausibleData(wrapped.get()));
  EXPECT_FALSE(tarnix::HasPlausibleData(square.get()));
  WorkVariant work;
  double out[4];
  EXPECT_EQ(Raised([&] {
              tarnix::ReadElements(wrapped.get(), 4, out, work.get());
              return 0.0;
            }).kind,
            Outcome::kFetchFailed);
  EXPECT_EQ(Raised([&] { return tarnix::FetchStrict(wrapped.get(), 3, work.get()); }).hr,
            E_INVALIDARG);
  EXPECT_EQ(tarnix::FetchLenient(square.get(), 65535, 65535, work.get()), 0.0);
  EXPECT_EQ(tarnix::StoreDouble(wrapped.get(), 3, 1.0, work.get()), E_INVALIDARG);
  // Subscripts past the 32-bit range: the platform refuses elements that exist.
  Array highBound(VT_R8, 3, 0x7FFFFFFF);
  EXPECT_FALSE(tarnix::HasPlausibleData(highBound.get()));
  Array empty(VT_R8, 0);
  EXPECT_TRUE(tarnix::HasPlausibleData(empty.get()));
  EXPECT_TRUE(tarnix::HasPlausibleData(table.get()));

  // The limit follows the process: 3 GB of data is more than a 32-bit process can hold in
  // one block, while a 64-bit one can; 4 GB is more than the platform's calls can size in
  // either (descriptors made by hand, never read).
  struct Claim {
    ULONG elements;
    bool plausible;
  };
  for (const Claim& claim : {Claim{0x18000000u, sizeof(void*) == 8}, Claim{0x20000000u, false}}) {
    SAFEARRAY* bare = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 1, &bare), S_OK);
    double cell = 0.0;
    bare->rgsabound[0].cElements = claim.elements;
    bare->pvData = &cell;
    EXPECT_EQ(tarnix::HasPlausibleData(bare), claim.plausible) << claim.elements;
    bare->pvData = nullptr;
    EXPECT_EQ(SafeArrayDestroyDescriptor(bare), S_OK);
  }
}

// One reading of a descriptor (ArrayFacts) says what each check says of the same array,
// for well-made arrays of every shape and for descriptors at odds with themselves: the
// checks, the messages and the readers of the computing methods all work from it.
TEST(SafeArrayShape, OneReadingOfTheDescriptorSaysWhatEachCheckSays) {
  std::vector<Array> arrays;
  arrays.emplace_back(VT_R8, 5, -3);
  arrays.push_back(Array::Table(VT_VARIANT, 3, 4, 1, 7));
  arrays.push_back(Array::Table(VT_I2, 2, 0));
  arrays.emplace_back(VT_BSTR, 2);
  arrays.emplace_back(VT_R8, 0);
  arrays.emplace_back(VT_R8, 0x20000000u);  // claims 4 GB, holds a few bytes
  arrays.emplace_back(VT_R8, 3, 0x7FFFFFFF);  // subscripts past the 32-bit range
  {
    SAFEARRAYBOUND bounds[3] = {{2, 0}, {3, 5}, {4, -1}};
    arrays.push_back(Array::Adopt(SafeArrayCreate(VT_DECIMAL, 3, bounds)));
  }
  // Descriptors made without an element type, by their flags and element size alone.
  std::vector<SAFEARRAY*> bare;
  for (const auto& [features, size] : std::vector<std::pair<USHORT, ULONG>>{
           {0, 8}, {FADF_VARIANT, sizeof(VARIANT)}, {0, 4}, {FADF_VARIANT, 8},
           {FADF_VARIANT | FADF_BSTR, 16}}) {
    SAFEARRAY* a = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &a), S_OK);
    a->fFeatures = features;
    a->cbElements = size;
    a->rgsabound[0] = {0, 0};
    bare.push_back(a);
  }
  std::vector<SAFEARRAY*> all = {nullptr};
  for (const Array& a : arrays) all.push_back(a.get());
  all.insert(all.end(), bare.begin(), bare.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SAFEARRAY* a = all[i];
    SCOPED_TRACE(i);
    const tarnix::ArrayFacts facts(a);
    EXPECT_EQ(facts.array(), a);
    EXPECT_EQ(facts.dimensions(), a != nullptr ? a->cDims : 0u);
    for (unsigned d = 0; d <= 3; ++d) EXPECT_EQ(facts.HasDimensions(d), tarnix::HasDimensions(a, d)) << d;
    for (unsigned s = 0; s < facts.dimensions(); ++s) {
      EXPECT_EQ(facts.extent(s).count, tarnix::ExtentOf(a, s).count) << s;
      EXPECT_EQ(facts.extent(s).lowerBound, tarnix::ExtentOf(a, s).lowerBound) << s;
    }
    EXPECT_EQ(facts.elementCount(), tarnix::ElementCount(a));
    EXPECT_EQ(facts.agrees(), tarnix::DescriptorAgrees(a));
    EXPECT_EQ(facts.plausible(), tarnix::HasPlausibleData(a));
    EXPECT_EQ(facts.elementType().kind, tarnix::ElementTypeOf(a).kind);
    EXPECT_EQ(facts.elementType().vt, tarnix::ElementTypeOf(a).vt);
    if (a != nullptr) {
      EXPECT_EQ(facts.elementSize(), a->cbElements);
    }
  }
  for (SAFEARRAY* a : bare) EXPECT_EQ(SafeArrayDestroyDescriptor(a), S_OK);
}

}  // namespace
}  // namespace tarnix_test
