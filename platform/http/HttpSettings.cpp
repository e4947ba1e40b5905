#include "HttpSettings.h"

#include <cstdlib>
#include <mutex>

namespace kz4::http {
namespace {

std::mutex g_mutex;

HttpSettings FromEnvironment() {
  HttpSettings settings;
  if (const char* max = std::getenv("KZ4_HTTP_MAX_BODY"); max != nullptr && *max != '\0') {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(max, &end, 10);
    if (end != nullptr && *end == '\0' && value > 0) {
      settings.maxBodyBytes = static_cast<size_t>(value);
    }
  }
  if (const char* ca = std::getenv("KZ4_HTTP_CA_FILE"); ca != nullptr) {
    settings.caFile = ca;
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
