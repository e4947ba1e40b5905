#include "HttpSettings.h"

#include <mutex>

#include "LibrarySettings.h"

namespace kz4::http {
namespace {

std::mutex g_mutex;

// A deadline beyond a day is not taken (the default stays): no exchange is meant to last longer.
constexpr uint64_t kMaxDeadlineSeconds = 24 * 60 * 60;

HttpSettings FromEnvironment() {
  HttpSettings settings;
  if (auto max = kz4::settings::LookupPositive("KZ4_HTTP_MAX_BODY")) {
    settings.maxBodyBytes = static_cast<size_t>(*max);
  }
  if (auto deadline = kz4::settings::LookupPositive("KZ4_HTTP_DEADLINE");
      deadline && *deadline <= kMaxDeadlineSeconds) {
    settings.deadlineSeconds = static_cast<long>(*deadline);
  }
  if (auto ca = kz4::settings::Lookup("KZ4_HTTP_CA_FILE")) {
    settings.caFile = *ca;
  }
  return settings;
}

HttpSettings& Settings() {
  static HttpSettings settings = FromEnvironment();
  return settings;
}

}  // namespace

HttpSettings CurrentHttpSettings() {
  std::lock_guard lock(g_mutex);
  return Settings();
}

void SetHttpSettings(const HttpSettings& settings) {
  std::lock_guard lock(g_mutex);
  Settings() = settings;
}

}  // namespace kz4::http
