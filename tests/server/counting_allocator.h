// The test program's global allocator: malloc and free, except that while a thread has
// armed it, that thread's allocations are counted and the one with the armed number fails
// (a throwing new raises std::bad_alloc, a non-throwing one gives null). Other threads'
// allocations are neither counted nor failed.
#pragma once

namespace exhausted_heap {

// Arms the calling thread: its allocation number `failAt` (counted from 1) fails.
void FailAllocation(long failAt);
// Disarms; returns how many allocations the thread made since it armed.
long StopFailing();
// Whether the armed allocation was reached (and failed) since the thread armed.
bool FailureHappened();

}  // namespace exhausted_heap
