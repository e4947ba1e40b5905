// The replaced global allocation functions behind FailLargeAllocations. They allocate with malloc
// and free with free, every form of new paired with every form of delete (the aligned forms are
// left to the library), so that sanitizers see one consistent allocator.
#include "FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> g_failFrom{std::numeric_limits<std::size_t>::max()};

void* Allocate(std::size_t size) noexcept {
  if (size >= g_failFrom.load(std::memory_order_relaxed)) {
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

namespace kz4::test {

FailLargeAllocations::FailLargeAllocations(std::size_t threshold) { g_failFrom.store(threshold); }

FailLargeAllocations::~FailLargeAllocations() {
  g_failFrom.store(std::numeric_limits<std::size_t>::max());
}

}  // namespace kz4::test

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
