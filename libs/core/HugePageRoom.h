// Room for whole-document texts on huge pages where the system hands them out on request.
// A fresh buffer of several MiB is mapped in by the kernel one 4 KiB page at each first write,
// and on a virtual machine each of those faults costs tens of microseconds: a third of a large
// signature's CPU went to the first touches of its texts. Asked for before the first write, the
// kernel maps the buffer's 2 MiB-aligned interior 2 MiB at a time instead. Memory stays what the
// buffer asks for; only the last huge page of what is written may hold up to 2 MiB of its
// unwritten room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kz4::core {

// The size of a huge page on x86-64 and the smallest buffer worth one: below it a buffer holds
// at most one whole huge page, and small texts stay on the allocator's ordinary pages.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;
inline constexpr size_t kHugePageRoomFrom = size_t{4} << 20;

// Addresses [begin, end); empty when begin == end.
struct AddressSpan {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool Empty() const { return begin == end; }
};

// Asks the system to back the whole huge pages inside [data, data + bytes) with huge pages when
// they are first written. Answers the span asked for: empty for a buffer smaller than
// kHugePageRoomFrom and where the system does not offer it (then nothing changed). The bytes
// already in the buffer are kept either way.
inline AddressSpan AdviseHugePages(const void* data, size_t bytes) {
  if (data == nullptr || bytes < kHugePageRoomFrom) {
    return {};
  }
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const AddressSpan interior{(start + kHugePageBytes - 1) & ~(kHugePageBytes - 1),
                             (start + bytes) & ~(kHugePageBytes - 1)};
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (interior.begin < interior.end &&
      ::madvise(reinterpret_cast<void*>(interior.begin), interior.end - interior.begin,
                MADV_HUGEPAGE) == 0) {
    return interior;
  }
#endif
  return {};
}

// Reserves room for bytes in text (as std::string::reserve) and, for a large room, asks for
// huge pages before anything is written into it. Answers the span asked for.
inline AddressSpan ReserveLargeText(std::string& text, size_t bytes) {
  text.reserve(bytes);
  return AdviseHugePages(text.data(), text.capacity());
}

}  // namespace kz4::core
