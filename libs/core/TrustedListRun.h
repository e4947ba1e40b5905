// The trusted lists one verification run reads: each address is asked once, and every part of the
// run (the signer, its time stamps, their responders, each countersignature) is judged on the same
// bytes. A run makes one object; each worker thread working for it installs it with a Scope, and
// the trusted-list searches of that thread ask it before they download.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "KZ4CoreExport.h"

namespace kz4::core {

class KZ4CORE_API TrustedListRun {
 public:
  TrustedListRun() = default;
  TrustedListRun(const TrustedListRun&) = delete;
  TrustedListRun& operator=(const TrustedListRun&) = delete;

  // The text read from the address in this run; fetch reads it the first time (nothing for a
  // failed reading, which the run keeps too: the address is not asked again).
  std::optional<std::string> Read(const std::string& address,
                                  const std::function<std::optional<std::string>()>& fetch);
  // How many addresses the run has asked.
  size_t AddressesAsked() const;

  // Makes the run the current thread's while it lives; a null run leaves each search on its own.
  class KZ4CORE_API Scope {
   public:
    explicit Scope(TrustedListRun* run);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TrustedListRun* m_previous;
  };
  // The run of the current thread, or null.
  static TrustedListRun* Current();

 private:
  mutable std::mutex m_lock;
  std::map<std::string, std::optional<std::string>> m_read;
};

// Reads the address through the current thread's run when there is one, else with fetch alone.
KZ4CORE_API std::optional<std::string> ReadTrustedListOnce(
    const std::string& address, const std::function<std::optional<std::string>()>& fetch);

}  // namespace kz4::core
