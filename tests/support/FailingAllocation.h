// A test seam for running out of memory: a test program that compiles FailingAllocation.cpp in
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

// How the exported boundary ends the text of a member that ran out of memory.
inline constexpr char kOutOfMemoryText[] = " - Unable to allocate memory";

}  // namespace kz4::test
