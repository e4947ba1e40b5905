// A test seam for running out of memory (and for measuring what is held at once): a test program that compiles FailingAllocation.cpp in
// replaces the global allocation functions, and while a FailLargeAllocations object lives every
// allocation of at least its threshold throws std::bad_alloc, in the library's code as in the
// test's. Kept out of the shared test support library so that only the programs that ask for it
// get the replaced functions.
#pragma once

#include <cstddef>
#include <utility>

namespace kz4::test {

class FailLargeAllocations final {
 public:
  explicit FailLargeAllocations(std::size_t threshold);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

// Runs the call while allocations of at least the threshold fail and answers what it answered.
template <class Call>
auto WhileLargeAllocationsFail(std::size_t threshold, Call&& call) {
  const FailLargeAllocations fail(threshold);
  return std::forward<Call>(call)();
}

// The most bytes the replaced allocation functions held at once while the object lives, counted
// from its making (blocks allocated before and freed meanwhile count against it), by the sizes
// malloc gives the blocks. For tests that bound what an operation keeps alive at once.
class HeapHighWater final {
 public:
  HeapHighWater();
  ~HeapHighWater();
  HeapHighWater(const HeapHighWater&) = delete;
  HeapHighWater& operator=(const HeapHighWater&) = delete;
  std::size_t Peak() const;
};

// How the exported boundary ends the text of a member that ran out of memory.
inline constexpr char kOutOfMemoryText[] = " - Unable to allocate memory";

}  // namespace kz4::test
