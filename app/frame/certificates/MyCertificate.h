// The program's own access to the user's certificate stores, and one held certificate with its
// names, validity dates and thumbprint as the screens show them. Every member writes its start
// and end lines to the program log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CertDescription.h"
#include "CertListEntry.h"

namespace kz4::certstore {
class CertContext;
}  // namespace kz4::certstore

class MyCertificate {
 public:
  // Every certificate of the store of that name ("MY", "CA", "ROOT", ...) in store order;
  // empty when the store cannot be opened.
  static std::vector<CertListEntry> GetCertificates(std::u16string_view storeName);
  // The certificates of "MY" that can sign now: the store finds their key and the present time
  // lies within their validity. When "MY" cannot be opened, the message of CommonMessages entries
  // 0 and 1 is shown (no owner window) and the list is empty.
  static std::vector<CertListEntry> GetCertificates();
  // How many certificates of "MY" with their key GetCertificates leaves out because the present
  // time lies outside their validity (expired or not yet valid); 0 when "MY" cannot be opened.
  static int CountSigningCertificatesNotValidNow();
  // Whether the core's judgement of the certificate's own level with the CRLs of "CA" finds it
  // revoked or on hold now; false when that cannot be told (no issuer, no CRL).
  static bool KnownRevoked(const std::vector<uint8_t>& der);

  // Holds the certificate of the DER bytes and keeps the bytes; true when they decode. A failed
  // set leaves neither a certificate nor bytes held.
  bool SetCertificate(std::vector<uint8_t> der);
  // PEM armoured or plain base64 text; false for a broken armour (nothing decoded) or bytes that
  // are no certificate.
  bool SetBase64Encoded(std::u16string_view text);
  // SetCertificate of the bytes and the description of what is then held; an empty description
  // when they do not decode.
  CertDescription GetCertificate(std::vector<uint8_t> der);

  // Texts of the held certificate; each is empty without one.
  std::u16string GetShortCertificateName();
  // Subject's X.500 name with its parts reversed: the country usually comes first.
  std::u16string GetCertificateName();
  // An X.500 name (the stores' form) as GetCertificateName shows a subject's: parts reversed.
  static std::u16string ShownName(const std::u16string& x500Name);
  std::u16string GetShortIssuerName();
  std::u16string GetIssuerName();
  std::u16string GetDateFrom();
  std::u16string GetDateTo();
  std::u16string GetShortDateFrom();
  std::u16string GetShortDateTo();
  // SHA-1 thumbprint: mode 0 "%.2X " per byte (ends in a blank), mode 1 "%.2X" per byte; any
  // other mode gives the empty text.
  std::u16string GetHash(int mode);

  bool HasCertificate() const { return m_cert != nullptr; }
  // The bytes of the last successful SetCertificate; empty when none is held.
  const std::vector<uint8_t>& Der() const { return m_der; }

 private:
  struct DateLogLines {
    std::u16string_view start;
    std::u16string_view endWithoutCertificate;
    std::u16string_view end;
  };
  // The not-before or not-after time, with or without its clock time, between its log lines.
  std::u16string DateText(const DateLogLines& log, bool notAfter, bool withClock);

  std::shared_ptr<const kz4::certstore::CertContext> m_cert;
  std::vector<uint8_t> m_der;
};
