// The replaced global allocation functions behind FailLargeAllocations. They allocate with malloc
// and free with free, every form of new paired with every form of delete (the aligned forms are
// left to the library), so that sanitizers see one consistent allocator.
#include "FailingAllocation.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> g_failFrom{std::numeric_limits<std::size_t>::max()};

// HeapHighWater's count: on while one lives; live bytes since it began and their highest value.
std::atomic<bool> g_metering{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void Count(void* block, bool allocated) noexcept {
  if (block == nullptr || !g_metering.load(std::memory_order_relaxed)) {
    return;
  }
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  if (!allocated) {
    g_live.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  const std::int64_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t size) noexcept {
  if (size >= g_failFrom.load(std::memory_order_relaxed)) {
    return nullptr;
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  Count(block, true);
  return block;
}

void Free(void* block) noexcept {
  Count(block, false);
  std::free(block);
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

HeapHighWater::HeapHighWater() {
  g_live.store(0);
  g_peak.store(0);
  g_metering.store(true);
}

HeapHighWater::~HeapHighWater() { g_metering.store(false); }

std::size_t HeapHighWater::Peak() const {
  return static_cast<std::size_t>(std::max<std::int64_t>(g_peak.load(), 0));
}

}  // namespace kz4::test

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
