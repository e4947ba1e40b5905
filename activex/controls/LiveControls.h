// Counts the controls alive in the process, so the library knows when it may be unloaded.
#pragma once

#include <atomic>
#include <cstddef>

namespace kz4::activex {

class LiveControl {
 public:
  LiveControl() { ++s_count; }
  ~LiveControl() { --s_count; }
  LiveControl(const LiveControl&) = delete;
  LiveControl& operator=(const LiveControl&) = delete;
  static size_t Count() { return s_count.load(); }

 private:
  static inline std::atomic<size_t> s_count{0};
};

}  // namespace kz4::activex
