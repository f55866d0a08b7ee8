// A caller's array read once into a description: where it comes from, its shape and
// bounds in the caller's own subscripts, its element type, and how to name and read each
// cell. Every check, every error message and every reading of the elements works from the
// description, so they agree on what the caller passed. Both classes read their arrays
// through it, each by its own rules:
//   - Regression (Describe) refuses what cannot be a table, holds the array locked, and
//     reads each cell by the strict rules of cell_values.h (Cell, CellWords, CellName);
//   - Matrix (DescribeArray) refuses nothing here: its methods check the description in
//     the order and with the messages of the legacy behaviour (method_messages.h), lock the
//     array when they read it, and read its cells by the platform's conversion rules
//     (ElementReader and ReadElements over facts(), safe_array_access.h), naming them in
//     the caller's subscripts (array_descriptions.h).
//
// Sources:
//   - a safe array of one or two dimensions, of VARIANTs or of a numeric element type,
//     with any lower bounds, passed as it is or by reference (VT_BYREF|VT_ARRAY), or in a
//     VARIANT behind VT_BYREF|VT_VARIANT as script hosts pass variables. It is read in
//     place (locked for the description's lifetime), never copied;
//   - a JScript array (a VT_DISPATCH object with a length and members "0", "1", …), or a
//     JScript array of JScript arrays of one length for two dimensions. Its members are
//     read once into a safe array of VARIANTs that the description owns (a script array
//     has no storage to read in place); cells are named as a script writes them, table[3][1].
//
// Positions: position p of a dimension is the cell at subscript lowerBound + p; `first`
// is the first subscript (the outer array of a JScript table), `second` the second.
//
// Describe refuses (RefusedCall, E_INVALIDARG unless said otherwise) what cannot be a
// table: no array (Empty, a number, a string, an object without a length), three or more
// dimensions, no cells, a descriptor whose type, size and flags disagree, elements that
// cannot hold numbers (strings, Booleans, dates, objects), a JScript table whose rows
// differ in length or are not all arrays. Messages start "<method>: <argument> ".
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "component/com/safe_array_access.h"
#include "component/table/cell_values.h"

namespace tarnix {

enum class TableSource { kSafeArray, kScriptArray };

class DescribedTable {
 public:
  DescribedTable() = default;
  ~DescribedTable();
  DescribedTable(const DescribedTable&) = delete;
  DescribedTable& operator=(const DescribedTable&) = delete;

  // Describes `value` for `method`'s argument `argument`. Raises RefusedCall (and
  // std::bad_alloc) as said above.
  void Describe(const VARIANT& value, const wchar_t* method, const wchar_t* argument);
  // Describes the safe array `array` (null for none) of argument `argument` as its
  // descriptor stands: no check, no lock, nothing that raises. The description holds
  // until script code can run with the array unlocked (safe_array_access.h).
  void DescribeArray(SAFEARRAY* array, const wchar_t* argument);

  TableSource source() const { return source_; }
  // The descriptor's facts: of the caller's safe array, or of the copy of a script array.
  const ArrayFacts& facts() const { return facts_; }
  unsigned dimensions() const { return facts_.dimensions(); }
  // Cells along subscript `s` (0 or 1; a vector has only subscript 0).
  std::size_t count(unsigned s) const { return s < dimensions() ? facts_.extent(s).count : 1; }
  LONG lowerBound(unsigned s) const { return s < dimensions() ? facts_.extent(s).lowerBound : 0; }
  const wchar_t* argument() const { return argument_; }
  VARTYPE elementType() const { return facts_.elementType().vt; }

  // Regression's rules (cell_values.h), while the description holds the array locked
  // (Describe). The cell at positions (first, second); second is 0 for a vector.
  CellValue Cell(std::size_t first, std::size_t second = 0) const {
    const VARTYPE vt = elementType();
    const unsigned char* element =
        data_ + (second * facts_.extent(0).count + first) * facts_.elementSize();
    if (vt == VT_R8) {
      double d;
      std::memcpy(&d, element, sizeof d);
      if (d - d == 0.0) return {CellClass::kNumber, d};  // finite
    }
    return ClassifyElement(vt, element);
  }
  // The cell itself in an array of VARIANTs (a script array's copy included); null for
  // any other element type.
  const VARIANT* VariantAt(std::size_t first, std::size_t second = 0) const {
    if (elementType() != VT_VARIANT) return nullptr;
    return reinterpret_cast<const VARIANT*>(data_) + (second * facts_.extent(0).count + first);
  }
  // The data of an array of doubles, null for any other element type.
  const double* Doubles() const {
    return elementType() == VT_R8 ? reinterpret_cast<const double*>(data_) : nullptr;
  }

  // "table(3, 1)" or "table[3][1]": the cell in the caller's own subscripts.
  std::wstring CellName(std::size_t first, std::size_t second = 0) const;
  // The subscript of position p along `s` as the caller writes it ("3").
  std::wstring Subscript(unsigned s, std::size_t p) const;
  // The cell's value in words (cell_values.h).
  std::wstring CellWords(std::size_t first, std::size_t second = 0) const;
  // The shape in words: "a 12 by 3 array", "a 1-D array of 12 values", "a JScript array of
  // 12 values", "a JScript array of 12 arrays of 3 values".
  std::wstring ShapeWords() const;

 private:
  void DescribeSafeArray(SAFEARRAY* array, const wchar_t* method);
  void DescribeScriptArray(IDispatch* object, const wchar_t* method);
  void Lock(SAFEARRAY* array, const wchar_t* method);

  TableSource source_ = TableSource::kSafeArray;
  const wchar_t* argument_ = L"";
  ArrayFacts facts_;
  const unsigned char* data_ = nullptr;  // while the description holds the array locked
  SAFEARRAY* locked_ = nullptr;  // the array whose lock the description holds
  SAFEARRAY* owned_ = nullptr;   // the copy of a script array's members
};

// The VARIANT that `value` stands for behind VT_BYREF|VT_VARIANT references (null when a
// reference points nowhere).
const VARIANT* Unreferenced(const VARIANT* value);

// Whether `value` (behind references) is Empty, Null, or a left-out optional argument.
bool IsNothing(const VARIANT& value);

}  // namespace tarnix
