#include "RedirectRule.h"

#include "ProcessWideCheck.h"

namespace kz4::http {
namespace {

ProcessWideCheck<std::string_view, std::string_view> g_rule;

}  // namespace

RedirectRule::RedirectRule(Check check) { g_rule.Set(std::move(check)); }

RedirectRule::~RedirectRule() { g_rule.Clear(); }

bool RedirectRule::Active() { return g_rule.Active(); }

bool RedirectRule::Allows(std::string_view first, std::string_view target) { return g_rule.Allows(first, target); }

}  // namespace kz4::http
