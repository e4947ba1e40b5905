// The older certificate holder: one certificate (with the base64 text it came from), its own
// error record and a borrowed log, with the older validity checks. It lives in namespace
// kz4::legacy so that it can sit in one process beside the current core's KZ4Certificate.
//
// Failures record "KZ4Certificate::CheckCertificate,line <n> - <text>" as the description (and
// log it when a log is set).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CertificateCheckFlags.h"
#include "FileTime.h"
#include "KZ4CoreLegacyExport.h"
#include "KZ4Error.h"

class KZ4LogFile;
namespace kz4::certstore {
class FolderStore;
}

namespace kz4::legacy {

// Flags of KZ4Certificate::IsValid: the current core's.
using kz4::core::kCheckIssuerLevelOnly;
using kz4::core::kCheckNoCrlRequired;
using kz4::core::kCheckNoValidityPeriods;
// A chain longer than this has looped or is not one we follow.
inline constexpr int kMaxChainSteps = 16;

class KZ4CORELEGACY_API KZ4Certificate {
 public:
  KZ4Certificate();
  ~KZ4Certificate();
  KZ4Certificate(const KZ4Certificate&) = delete;
  KZ4Certificate& operator=(const KZ4Certificate&) = delete;

  void SetLogFile(KZ4LogFile* log);
  uint32_t GetLastError() const;
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer) const;

  // DER bytes: true when they are one certificate, which is then held.
  bool SetCertificate(const unsigned char* der, uint32_t length);
  // Base64 of the DER (line breaks allowed): keeps the text and holds the certificate.
  bool SetBase64Encoded(const char* text);
  // The text SetBase64Encoded kept (empty before).
  const std::string& Base64Encoded() const { return m_base64; }
  // Holds the given context (none for null).
  bool DuplicateContext(kz4::certstore::CertContextPtr context);

  // Validity at the moment (null: now) along the issuer chain in the current user's "CA" and
  // "Root" stores, with the CRLs of "CA". Certificates of callerList (DER) need no CRL. A chain
  // is valid only when it ends at an issuer from "Root" (or with flag 0x1 at the first issuer);
  // a self-issued certificate in "CA" is never an issuer. steps (may be null) counts the
  // levels. True with 0x20000000, or 0xA0000010 when the certificate is qualified.
  bool IsValid(const kz4::win::FileTime* moment,
               const std::vector<std::vector<unsigned char>>* callerList, int flags, int* steps);
  // True when one of the qualified CA certificates carried as resources 5001 to 5004 signed the
  // held certificate.
  bool isQualified();

 private:
  bool CheckCertificate(const kz4::win::FileTime& moment,
                        const kz4::certstore::CertContextPtr& cert,
                        kz4::certstore::FolderStore* store,
                        const std::vector<std::vector<unsigned char>>* callerList, int flags,
                        int* steps, std::vector<kz4::certstore::CertContextPtr>& walked);
  bool Fail(uint32_t code, const char* member, int line, const char* text);

  std::string m_base64;
  kz4::certstore::CertContextPtr m_context;
  KZ4Error m_error;
  KZ4LogFile* m_log;
};

}  // namespace kz4::legacy
