// The classes of random calls that find faults whose mends are made elsewhere.
#include <cstdlib>
#include <cstring>
#include <string>

#include "random_calls.h"

namespace tarnix_fuzz {

// Each entry is a class of calls that still finds a known fault. Remove an entry once the
// fault is mended: the driver then holds every such call to the same rules as the rest.
namespace {

const char* const kKnownOpenFaults[] = {
    "contradictory-flags-search",  // VT_R8 arrays claiming FADF_VARIANT/BSTR/... in the searches
    "high-lower-bound",            // arrays that end at subscript 2,147,483,647 (searches; VARIANT vectors of ComputeMatrix)
    "shared-object-threads",       // sixteen threads calling one object at once
    "invoke-resets-out-scalars",   // IDispatch zeroes out-only scalars of calls that write nothing
    "nan-ratio",                   // a fit ratio that is not a number left in avgerror / r2
};

}  // namespace

bool IsOpenFault(const char* name) {
  // TARNIX_FUZZ_HOLD: a comma-separated list of classes to hold to the rules after all, or "all".
  static const std::string held = [] {
    const char* v = std::getenv("TARNIX_FUZZ_HOLD");
    return "," + std::string(v != nullptr ? v : "") + ",";
  }();
  if (held == ",all," || held.find("," + std::string(name) + ",") != std::string::npos) return false;
  for (const char* f : kKnownOpenFaults)
    if (std::strcmp(f, name) == 0) return true;
  return false;
}

}  // namespace tarnix_fuzz
