// Runs a clean-up when the scope that made it ends, however it ends: a return from any branch or
// an exception. The one scope guard of the libraries; a clean-up must not throw.
#pragma once

#include <utility>

namespace kz4::edge {

template <typename Cleanup>
class ScopedCleanup final {
 public:
  explicit ScopedCleanup(Cleanup cleanup) : m_cleanup(std::move(cleanup)) {}
  ~ScopedCleanup() { m_cleanup(); }
  ScopedCleanup(const ScopedCleanup&) = delete;
  ScopedCleanup& operator=(const ScopedCleanup&) = delete;

 private:
  Cleanup m_cleanup;
};

}  // namespace kz4::edge
