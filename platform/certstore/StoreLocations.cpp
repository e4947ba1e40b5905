/*
 * Answers where the stores live from two process-wide overrides, the environment and one fixed
 * path. Both overrides share one mutex and are handed out as copies, so a later change does not
 * touch a path a caller already holds. The environment is looked up again at each call that finds
 * no override.
 */
#include "StoreLocations.h"

#include <cstdlib>
#include <mutex>

namespace kz4::certstore {

namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_storeRoot;
std::optional<std::filesystem::path> g_systemPartRoot;

std::optional<std::filesystem::path> FromEnv(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset: with XDG_DATA_HOME="" the lookup goes on to HOME instead of
  // giving the relative path kz4/stores.
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path StoreRoot() {
  {
    const std::lock_guard lock(g_mutex);
    if (g_storeRoot) {
      return *g_storeRoot;
    }
  }
  if (auto dir = FromEnv("KZ4_STORE_DIR")) {
    return *dir;
  }
  if (auto data = FromEnv("XDG_DATA_HOME")) {
    return *data / "kz4" / "stores";
  }
  if (auto home = FromEnv("HOME")) {
    return *home / ".local" / "share" / "kz4" / "stores";
  }
  return {};
}

void SetStoreRoot(std::optional<std::filesystem::path> root) {
  const std::lock_guard lock(g_mutex);
  g_storeRoot = std::move(root);
}

std::optional<std::filesystem::path> SystemPartRoot() {
  const std::lock_guard lock(g_mutex);
  return g_systemPartRoot;
}

void SetSystemPartRoot(std::optional<std::filesystem::path> root) {
  const std::lock_guard lock(g_mutex);
  g_systemPartRoot = std::move(root);
}

std::filesystem::path SystemCaBundle() { return "/etc/ssl/certs/ca-certificates.crt"; }

}  // namespace kz4::certstore
