/*
 * Replaces the program's global operator new and delete with malloc and free, and passes every new
 * through one gate that can refuse it. FailAllocation resets the counter and then publishes the
 * calling thread's id, which the gate compares on each allocation. StopFailing clears only the id,
 * so the count and the failure flag stay readable until the next arming.
 */
#include "counting_allocator.h"

#include <windows.h>

#include <cstdlib>
#include <new>

namespace exhausted_heap {

namespace {

volatile LONG g_armedThread = 0;
long g_count = 0;
long g_failAt = 0;
bool g_failed = false;

// True when this allocation is to fail.
bool CountAndDecide() {
  if (g_armedThread == 0 || static_cast<DWORD>(g_armedThread) != GetCurrentThreadId()) {
    return false;
  }
  // With failAt 3, allocations 1 and 2 pass, 3 fails and 4 passes again, because the count goes on
  // rising.
  if (++g_count != g_failAt) return false;
  g_failed = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (CountAndDecide()) return nullptr;
  // malloc(0) may return null, which the callers would take for exhausted memory.
  return std::malloc(size != 0 ? size : 1);
}

}  // namespace

void FailAllocation(long failAt) {
  g_count = 0;
  g_failAt = failAt;
  g_failed = false;
  InterlockedExchange(&g_armedThread, static_cast<LONG>(GetCurrentThreadId()));
}

long StopFailing() {
  InterlockedExchange(&g_armedThread, 0);
  return g_count;
}

bool FailureHappened() { return g_failed; }

}  // namespace exhausted_heap

void* operator new(std::size_t size) {
  void* p = exhausted_heap::Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = exhausted_heap::Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return exhausted_heap::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return exhausted_heap::Allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
