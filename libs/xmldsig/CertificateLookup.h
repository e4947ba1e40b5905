// Finding a signer's certificate in the certificate database by key name: the table
// "t_certyfikaty", the key name compared with its column "hash" as a bound text value, the
// certificate read as base64 from its column "certificate". One connection per lookup, released
// before the answer is given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

namespace kz4::xmldsig {

// The database setting of an object: all three texts are needed for a lookup.
struct DatabaseSetting {
  std::optional<std::string> connection;
  std::optional<std::string> user;
  std::optional<std::string> password;

  bool Complete() const { return connection && user && password; }
};

// The field buffer: at most this many characters less one are read.
inline constexpr size_t kCertificateFieldSize = 10000;

enum class LookupOutcome { kFound, kNoRecord, kOpenFailed, kQueryFailed, kFieldFailed };

struct CertificateLookup {
  LookupOutcome outcome = LookupOutcome::kNoRecord;
  std::string certificate;  // base64, up to its first blank (kFound only)
  std::string status;       // the status text of the step that failed
};

// The key name as it is looked up: the whole name, in UTF-8 (a bound value of any length).
std::string KeyNameForLookup(const XMLCh* keyName);

// Looks the key name up; the setting must be complete.
CertificateLookup LookUpCertificate(const DatabaseSetting& setting, const std::string& keyName);

}  // namespace kz4::xmldsig
