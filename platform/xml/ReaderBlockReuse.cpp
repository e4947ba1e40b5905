#include "ReaderBlockReuse.h"

#include <new>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

namespace kz4::xml {
namespace {

// Each block starts with its size, so that deallocate knows it; the header keeps the block
// aligned as operator new would.
constexpr size_t kHeader = alignof(std::max_align_t);

// The sizes kept: Xerces' reader (about 160 KiB) lies in this range, and so do the DOM's blocks
// of 128 and 256 KiB; its 512 KiB blocks of large documents are left to malloc.
constexpr size_t kKeptFrom = 128 * 1024;
constexpr size_t kKeptTo = 256 * 1024;
// Room for the readers of nested parses on a few threads; at most 1 MiB lies idle.
constexpr size_t kMaxKept = 4;

bool Keepable(size_t size) { return size >= kKeptFrom && size <= kKeptTo; }

}  // namespace

ReaderBlockReuse& ReaderBlockReuse::Instance() {
  static ReaderBlockReuse* const manager = new ReaderBlockReuse;
  return *manager;
}

void* ReaderBlockReuse::allocate(XMLSize_t size) {
  void* start = nullptr;
  if (Keepable(size)) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept) {
      if (kept->size == size) {
        start = kept->start;
        m_kept.erase(kept);
        break;
      }
    }
  }
  if (start == nullptr) {
    try {
      start = ::operator new(size + kHeader);
    } catch (const std::bad_alloc&) {
      throw xercesc::OutOfMemoryException();
    }
    *static_cast<size_t*>(start) = size;
  }
  return static_cast<char*>(start) + kHeader;
}

void ReaderBlockReuse::deallocate(void* block) {
  if (block == nullptr) {
    return;
  }
  void* start = static_cast<char*>(block) - kHeader;
  const size_t size = *static_cast<size_t*>(start);
  if (Keepable(size)) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kept.size() < kMaxKept) {
      m_kept.push_back({size, start});
      return;
    }
  }
  ::operator delete(start);
}

size_t ReaderBlockReuse::KeptForTests() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_kept.size();
}

void ReaderBlockReuse::ForgetKeptForTests() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  for (const Kept& kept : m_kept) {
    ::operator delete(kept.start);
  }
  m_kept.clear();
}

}  // namespace kz4::xml
