// An object's own atomic reference count, as the plain objects of the component keep it.
#pragma once

#include <windows.h>

namespace tarnix {

class ReferenceCount {
 public:
  // The new count.
  ULONG Add() { return static_cast<ULONG>(InterlockedIncrement(&count_)); }

  // Takes one reference away and deletes `owner` when none is left; the new count.
  template <class Owner>
  ULONG Release(Owner* owner) {
    const LONG count = InterlockedDecrement(&count_);
    if (count == 0) delete owner;
    return static_cast<ULONG>(count);
  }

 private:
  volatile LONG count_ = 0;
};

}  // namespace tarnix
