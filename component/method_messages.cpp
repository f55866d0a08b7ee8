/*
 * Builds the texts that explain why a method call failed. Nearly all start with the method and the
 * argument at fault, then say what was found and, where it helps, what the call needs. Array facts
 * come from a DescribedTable the caller has already filled, and the caller also chooses the error
 * code. Each function returns a new string, so building a message can itself run out of memory.
 */
#include "component/method_messages.h"

#include "component/com/array_descriptions.h"

namespace tarnix {

const wchar_t kMatrixSource[] = L"Tarnix.Matrix";

namespace {

// Gives, for example, "MatrixForecast: pInput"; the callers add the verb with its leading space.
std::wstring Lead(const wchar_t* method, const wchar_t* argument) {
  return std::wstring(method) + L": " + argument;
}

}  // namespace

std::wstring NullPointerMessage(const wchar_t* method, const wchar_t* argument,
                                const wchar_t* purpose) {
  return Lead(method, argument) + L" is a null pointer; the call needs " + purpose + L".";
}

// ArrayOf yields null both for a null argument and for one that points to null, so this text
// serves both cases.
std::wstring NoArrayMessage(const wchar_t* method, const DescribedTable& array,
                            const wchar_t* need) {
  return Lead(method, array.argument()) + L" holds no array; the call needs " + need + L".";
}

std::wstring DimensionMessage(const wchar_t* method, const DescribedTable& array,
                              const wchar_t* need) {
  return Lead(method, array.argument()) + L" must be " + need + L"; it has " +
         DimensionsOf(array.facts()) + L".";
}

std::wstring MalformedArrayMessage(const wchar_t* method, const DescribedTable& array) {
  return Lead(method, array.argument()) +
         L" is not a readable safe array: its descriptor claims more data than it holds, or "
         L"subscripts past 2147483647.";
}

std::wstring ElementTypeMessage(const wchar_t* method, const DescribedTable& array,
                                const wchar_t* need) {
  return Lead(method, array.argument()) + L" holds " + ElementTypeWords(array.facts()) +
         L"; the call needs " + need + L".";
}

// The reason is a whole clause without its full stop, such as "cols = 5 needs 6".
std::wstring ShortArrayMessage(const wchar_t* method, const DescribedTable& array,
                               const std::wstring& because) {
  return Lead(method, array.argument()) + L" holds " +
         CountOf(array.facts().elementCount(), L"value") + L"; " + because + L".";
}

std::wstring ElementMessage(const wchar_t* method, const DescribedTable& array,
                            std::int64_t position, HRESULT failure, bool conversion) {
  // A negative position means that no single element is to blame. It must be caught before the
  // cast below, which would turn -1 into 18446744073709551615.
  if (position < 0) {
    return Lead(method, array.argument()) + L" cannot be read (" + HresultText(failure) + L").";
  }
  const std::uint64_t at = static_cast<std::uint64_t>(position);
  const std::wstring element = Lead(method, array.argument()) + SubscriptsOf(array.facts(), at);
  // A failed conversion is described by the element's content, and the error code is left out;
  // other failures show the code.
  if (conversion) {
    return element + L" is " + ElementWords(array.facts(), at) + L", which is not a number.";
  }
  return element + L" cannot be read (" + HresultText(failure) +
         L"); the call needs a number there.";
}

std::wstring LockMessage(const wchar_t* method, const DescribedTable& array, HRESULT failure) {
  return Lead(method, array.argument()) + L" cannot be locked (" + HresultText(failure) +
         L"); the array is locked too many times or is not a valid safe array.";
}

std::wstring MemoryMessage(const wchar_t* method, const std::wstring& during) {
  return std::wstring(method) + L": memory ran out " + during + L".";
}

}  // namespace tarnix
