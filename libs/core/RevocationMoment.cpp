#include "RevocationMoment.h"

#include <algorithm>

namespace kz4::core {
namespace {

// A compromised key (the certificate's own, or its CA's) vouches for no time: RFC 3161 section 4
// leaves no token of it standing.
bool TellsOfCompromise(int reason) {
  return reason == kReasonKeyCompromise || reason == kReasonCaCompromise ||
         reason == kReasonAaCompromise;
}

}  // namespace

bool RevocationStands(const Revocation& revocation, std::time_t time,
                      std::optional<std::time_t> tokenTime) {
  if (!revocation.at) {
    return true;
  }
  if (!tokenTime) {
    return *revocation.at <= time;
  }
  return TellsOfCompromise(revocation.reason) || *revocation.at <= std::min(time, *tokenTime);
}

}  // namespace kz4::core
