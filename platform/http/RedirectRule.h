// Lets a process hold the redirects its HTTP exchanges follow to a rule of its own: while a
// RedirectRule lives, no exchange follows a redirect by itself; each target is first put to the
// rule's check with the address the exchange began at, and a target the check refuses fails the
// exchange (kErrorHttpRedirectFailed) before anything is sent there. Without one, redirects are
// followed as HttpConnection.h says. The rule is process-wide, so that it also holds for the
// exchanges a library makes on threads of its own; rules do not nest.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kz4::http {

class RedirectRule {
 public:
  // first: the address the exchange began at; target: where the server sends it now.
  using Check = std::function<bool(std::string_view first, std::string_view target)>;

  explicit RedirectRule(Check check);
  ~RedirectRule();
  RedirectRule(const RedirectRule&) = delete;
  RedirectRule& operator=(const RedirectRule&) = delete;

  static bool Active();
  // True when no rule lives or the living one's check allows the target.
  static bool Allows(std::string_view first, std::string_view target);
};

}  // namespace kz4::http
