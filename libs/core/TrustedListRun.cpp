/*
 * Keeps what each address gave in a map under the run's lock, and reaches that map through a
 * per-thread pointer that a Scope sets and puts back.
 */
#include "TrustedListRun.h"

namespace kz4::core {

namespace {

thread_local TrustedListRun* t_current = nullptr;

}  // namespace

std::optional<std::string> TrustedListRun::Read(
    const std::string& address, const std::function<std::optional<std::string>()>& fetch) {
  // Held while reading: a second thread of the run waits for the first reading, never makes its own.
  const std::lock_guard<std::mutex> hold(m_lock);
  const auto found = m_read.find(address);
  if (found != m_read.end()) {
    return found->second;
  }
  // fetch runs before emplace, so if it throws nothing is stored. It must not read through the
  // same run, as m_lock is not recursive.
  return m_read.emplace(address, fetch()).first->second;
}

size_t TrustedListRun::AddressesAsked() const {
  const std::lock_guard<std::mutex> hold(m_lock);
  return m_read.size();
}

TrustedListRun::Scope::Scope(TrustedListRun* run) : m_previous(t_current) { t_current = run; }

// Restoring the earlier run lets scopes nest, as long as they end in reverse order.
TrustedListRun::Scope::~Scope() { t_current = m_previous; }

TrustedListRun* TrustedListRun::Current() { return t_current; }

std::optional<std::string> ReadTrustedListOnce(
    const std::string& address, const std::function<std::optional<std::string>()>& fetch) {
  TrustedListRun* run = TrustedListRun::Current();
  return run != nullptr ? run->Read(address, fetch) : fetch();
}

}  // namespace kz4::core
