// An automation object of the test's own whose default property is a number and which, on
// every read of it, first runs a callback of the test: an array element holding it is
// converted to double through IDispatch::Invoke, so the callback runs from inside the
// method that reads the element (a caller's object calling back into the component).
#pragma once

#include <functional>
#include <utility>

#include "counting_dispatch.h"

namespace tarnix_test {

class CallbackDispatch : public CountingDispatch {
 public:
  CallbackDispatch(double value, std::function<void()> callback)
      : CountingDispatch(value, false, std::move(callback)) {}
};

}  // namespace tarnix_test
