// A test seam for running out of memory: the engine test program replaces the global allocation
// functions, and while a FailLargeAllocations object lives every allocation of at least its
// threshold throws std::bad_alloc, in the engine's code as in the test's.
#pragma once

#include <cstddef>

namespace kz4::test {

class FailLargeAllocations final {
 public:
  explicit FailLargeAllocations(std::size_t threshold);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace kz4::test
