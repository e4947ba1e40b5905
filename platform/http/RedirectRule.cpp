#include "RedirectRule.h"

#include <mutex>

namespace kz4::http {
namespace {

std::mutex g_mutex;
RedirectRule::Check g_check;

}  // namespace

RedirectRule::RedirectRule(Check check) {
  std::lock_guard lock(g_mutex);
  g_check = std::move(check);
}

RedirectRule::~RedirectRule() {
  std::lock_guard lock(g_mutex);
  g_check = nullptr;
}

bool RedirectRule::Active() {
  std::lock_guard lock(g_mutex);
  return static_cast<bool>(g_check);
}

bool RedirectRule::Allows(std::string_view first, std::string_view target) {
  std::lock_guard lock(g_mutex);
  return !g_check || g_check(first, target);
}

}  // namespace kz4::http
