// A lock that lets one call at a time into what it guards: a critical section, which the
// thread that holds it may enter again (a call that calls back into the same object on the
// same thread does not wait for itself). Entering cannot fail and throws nothing.
#pragma once

#include <windows.h>

namespace tarnix {

class CallLock {
 public:
  CallLock() { InitializeCriticalSection(&section_); }
  ~CallLock() { DeleteCriticalSection(&section_); }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

  // Holds the lock for its own lifetime.
  class Held {
   public:
    explicit Held(CallLock& lock) : lock_(lock) { EnterCriticalSection(&lock_.section_); }
    ~Held() { LeaveCriticalSection(&lock_.section_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    CallLock& lock_;
  };

 private:
  CRITICAL_SECTION section_;
};

}  // namespace tarnix
