// Certificates made in the process for path tests: P-256 keys, "CN=<name>", the extensions and
// dates (in days from now) a profile gives, signed by a made issuer or by themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OpenSslOwned.h"

namespace kz4test {

// What a made certificate says of itself: its extensions as openssl's configuration writes them
// (nullptr: left out) and its dates in days from now.
struct Profile {
  const char* basicConstraints;
  const char* keyUsage;
  long fromDays;
  long toDays;
  // Policy extensions in the same form (nullptr: left out).
  const char* certificatePolicies = nullptr;
  const char* policyConstraints = nullptr;
  const char* inhibitAnyPolicy = nullptr;
};

inline constexpr Profile kCaProfile{"critical,CA:TRUE", "critical,keyCertSign,cRLSign", -30, 365};
inline constexpr Profile kLeafProfile{"critical,CA:FALSE",
                                      "critical,digitalSignature,nonRepudiation", -1, 30};

struct Made {
  std::string name;
  kz4::openssl::EvpPkeyPtr key;
  std::vector<uint8_t> der;
};

// A certificate "CN=<name>" with a new key (or `sameKeyAs`'s), signed by `issuer` (by itself
// without one); empty DER when it could not be made.
Made Issue(const std::string& name, const Profile& profile, const Made* issuer,
           const Made* sameKeyAs = nullptr, long serial = 1);

// Adds the made certificate to the user part of the store ("CA", "ROOT"); fails the test if not.
void Store(const char* store, const Made& made);

}  // namespace kz4test

namespace kz4test {

// What `openssl verify` says of `leaf` with only `anchors` trusted and `intermediates` offered
// (no default stores), at the current time, policies processed from RFC 5280's initial set.
struct OpenSslVerdict {
  bool ok = false;
  std::string output;  // standard output and error, for the failure message
};
OpenSslVerdict OpenSslVerify(const std::vector<std::vector<uint8_t>>& anchors,
                             const std::vector<std::vector<uint8_t>>& intermediates,
                             const std::vector<uint8_t>& leaf);
// What `openssl verify -partial_chain` says of `leaf` with only `trusted` trusted, as it is;
// with `strict`, under -x509_strict.
OpenSslVerdict OpenSslVerifyPartial(const std::vector<uint8_t>& trusted,
                                    const std::vector<uint8_t>& leaf, bool strict = false);

}  // namespace kz4test
