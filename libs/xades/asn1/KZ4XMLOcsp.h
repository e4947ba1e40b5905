// OCSP client: asks a responder about one certificate over HTTP, with the request built from a
// stored ASN.1-as-XML template, and reports the certificate status of the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KZ4XMLObject.h"

class KZ4XMLCertificate;

class KZ4XMLOcsp : public KZ4XMLObject {
 public:
  KZ4XMLOcsp();
  ~KZ4XMLOcsp() override;

  // Each returns the whole answer as received (empty when none arrived) and sets the status.
  std::vector<unsigned char> CheckCertificate(const std::vector<unsigned char>& certificate,
                                              const char* url);
  // Asks the responder the certificate names; empty, with nothing sent, when it names none.
  std::vector<unsigned char> GetResponseForCertificate(
      const std::vector<unsigned char>& certificate);
  // The issuer is looked up in the user's certificate stores.
  std::vector<unsigned char> Request(KZ4XMLCertificate& certificate, const char* url);
  // The issuer is the one given; the status starts at -2 (no answer judged).
  std::vector<unsigned char> RequestWithIssuer(const char* url, const unsigned char* certificate,
                                               int certificateLength, const unsigned char* issuer,
                                               int issuerLength);
  // 0 good, 1 revoked, 2 unknown; -1 (-2) when no answer that holds named a status.
  int GetStatus() const;
  // For a believed "revoked": when (seconds since the epoch; nothing when it does not read) and
  // the CRLReason (-1 none).
  std::optional<std::int64_t> GetRevokedAt() const { return m_revokedAt; }
  int GetRevocationReason() const { return m_reason; }

 private:
  std::vector<unsigned char> Exchange(KZ4XMLCertificate& certificate,
                                      const std::vector<unsigned char>& issuer, const char* url);

  int m_status;
  std::optional<std::int64_t> m_revokedAt;
  int m_reason = -1;
};

// The CertID texts a request for the certificate would carry: issuerNameHash, issuerKeyHash
// and serial number as upper-case hex; empty on failure.
std::vector<std::string> ReadOcspRequest(const std::vector<unsigned char>& certificate,
                                         const std::vector<unsigned char>& issuer);
// The CertID texts of the answer's first SingleResponse, upper-case; empty on failure.
std::vector<std::string> ReadOcspResponse(const std::vector<unsigned char>& answer);
