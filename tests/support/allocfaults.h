// Allocations that fail on purpose: the N-th allocation of the calling
// thread fails once (operator new raises std::bad_alloc, its nothrow forms
// and the C allocators answer null with ENOMEM), so a test can ask of every
// allocation an entry makes "what if this one fails?".
//
// The hooks (support/allocfaults.cpp) replace operator new and delete and
// the C allocators of the program that links them, and pass everything on
// to the sanitizer's allocator (or the C library's); only that program
// links them (the allocation sweep, tests/io/allocfaults). Only the
// allocations of the thread that armed them count: the threads of the
// library's pool make theirs in an order of their own, and a sweep must
// fail the same allocation in every run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

struct TAllocCount {
  int64_t Counted = 0;  // allocations of at least the minimum size made while armed
  bool Failed = false;  // the one chosen was failed
};

// From now on, on this thread, allocations of at least MinSize bytes are
// counted from 0, and the one numbered FailAt fails (FailAt -1: none); with
// Persist every one after it fails too (memory that stays short).
void AllocFaultsArm(int64_t FailAt, size_t MinSize = 1, bool Persist = false);
// Stops counting; what was counted.
TAllocCount AllocFaultsDisarm();

// Arms for its life.
class TAllocFaults {
 public:
  explicit TAllocFaults(int64_t FailAt, size_t MinSize = 1, bool Persist = false) {
    AllocFaultsArm(FailAt, MinSize, Persist);
  }
  ~TAllocFaults() { AllocFaultsDisarm(); }
  TAllocFaults(const TAllocFaults&) = delete;
  TAllocFaults& operator=(const TAllocFaults&) = delete;
  TAllocCount End() { return AllocFaultsDisarm(); }
};

// Pauses the counting of this thread for its life (the test's own look at
// what a run made).
class TAllocFaultsPaused {
 public:
  TAllocFaultsPaused();
  ~TAllocFaultsPaused();
  TAllocFaultsPaused(const TAllocFaultsPaused&) = delete;
  TAllocFaultsPaused& operator=(const TAllocFaultsPaused&) = delete;

 private:
  bool fWasArmed;
};

}  // namespace testsupport
