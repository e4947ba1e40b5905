// Why X.509 refused a certification path, as a user can act on it: the certificate at which it
// was refused and OpenSSL's reason.
#pragma once

#include <string>

namespace kz4::core {

struct PathRefusal {
  std::string at;      // the certificate's simple display name (its common name, as lists show it)
  std::string reason;  // OpenSSL's words for the objection ("path length constraint exceeded")

  bool empty() const { return reason.empty(); }
};

}  // namespace kz4::core
