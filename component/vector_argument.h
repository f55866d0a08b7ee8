// A caller's vector as ComputeMatrix and MatrixForecast use it: an array of doubles is
// used in place through its locked data pointer; an array of VARIANTs is read into a
// buffer of the method's own (by the conversion rules) and written back from it element
// by element, each store a VT_R8. Nothing is read or written past the caller's array.
//
// Why the search methods' vectors (CallerArrays, caller_arrays.h) take other numeric
// element types and these do not: these methods report failure as an HRESULT and write
// their results in place, so a vector that could not take every double stored into it
// is refused up front with E_FAIL (a weight stored into an array of integers would be
// lost). The search methods report through a code in rMax or r2, store element by element
// ignoring a store that the array refuses, and read their targets element by element,
// which any numeric type allows.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "component/com/safe_array_access.h"
#include "component/table/described_table.h"

namespace tarnix {

class VectorArgument {
 public:
  // Whether the described array can serve as a vector of `length` elements: there, of
  // doubles or VARIANTs, with plausible data and at least `length` elements over all its
  // dimensions.
  static bool Accepts(const DescribedTable& array, std::uint64_t length);

  // Precondition: Accepts(array, length). The description must outlive the object.
  VectorArgument(const DescribedTable& array, std::size_t length)
      : facts_(array.facts()), length_(length) {}

  // Locks the array (direct data access) and, for VARIANTs, makes the zero-filled buffer.
  // Returns the lock's HRESULT; the lock is undone by Unlock or the destructor.
  HRESULT Lock();
  void Unlock() { lock_.Unlock(); }

  // VARIANTs: strict reading of elements 0 … length − 1 into the buffer (raises as a
  // strict fetch does, with the element's position). Doubles: nothing to do. Call while
  // locked.
  void Load(VARIANT& work);

  // Where the method reads and writes the vector's values: the array's data for doubles
  // (valid while locked), the buffer for VARIANTs.
  double* data() { return data_; }

  // VARIANTs: stores buffer[0 … count − 1] into elements 0 … count − 1 one by one (each
  // store takes the array afresh), ignoring failed stores. Doubles: nothing to do (written
  // in place). Call after Unlock, so that the stores' own locks are not refused because of
  // this one.
  void Store(std::size_t count, VARIANT& work);

 private:
  bool InPlace() const { return facts_.elementType().kind == ElementKind::kDouble; }

  const ArrayFacts& facts_;
  std::size_t length_;
  ArrayLock lock_;
  std::vector<double> buffer_;
  double* data_ = nullptr;
};

}  // namespace tarnix
