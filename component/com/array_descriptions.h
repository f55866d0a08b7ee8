// A caller's safe arrays and VARIANTs in words, for the descriptions of error objects:
// shapes, element types, subscripts in the caller's own numbering and element values,
// each from the array's description (ArrayFacts, safe_array_access.h). Reading for a
// description never fails the call: what cannot be read is said so.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>

#include "component/com/safe_array_access.h"

namespace tarnix {

// "1 value", "3 values": a count with its noun, singular or plural ("value" gives
// "values", "entry" gives "entries").
std::wstring CountOf(std::uint64_t count, const wchar_t* noun);

// "1 dimension", "3 dimensions".
std::wstring DimensionsOf(const ArrayFacts& array);

// What the elements are: "doubles", "VARIANTs", "strings", "objects", "32-bit integers",
// ..., or "elements whose type, size and flags disagree" for an inconsistent descriptor.
std::wstring ElementTypeWords(const ArrayFacts& array);

// The caller's subscripts of the element at `storagePosition` (the first subscript
// running fastest), with the array's own lower bounds: "(1, 2)", "(5)".
std::wstring SubscriptsOf(const ArrayFacts& array, std::uint64_t storagePosition);

// The value of a VARIANT as a script writer would name it: "Empty", "Null", a string in
// quotes (long ones shortened), "True", "an object", "an array", "an error value", or the
// number.
std::wstring VariantWords(const VARIANT& value);

// The element at `storagePosition` in words (VariantWords), read through the array's
// data (locked for the reading); "an element that cannot be read" when that fails.
std::wstring ElementWords(const ArrayFacts& array, std::uint64_t storagePosition);

}  // namespace tarnix
