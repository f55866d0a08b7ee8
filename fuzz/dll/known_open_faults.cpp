// The classes of random calls that find faults whose mends are made elsewhere.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "random_calls.h"

namespace tarnix_fuzz {

// Each entry is a class of calls that still finds a known fault. Remove an entry once the
// fault is mended: the driver then holds every such call to the same rules as the rest.
namespace {

// Empty: every class found so far is mended. The list stays as the place to park a class
// that finds a fault until its mend lands.
const std::initializer_list<const char*> kKnownOpenFaults = {};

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
