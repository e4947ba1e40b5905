// What the certificate viewer shows beyond the chooser's description: the serial number, the
// extensions and the PEM text as openssl prints them, and where the certificate stands in its
// chain among the certificates of the stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OpenSslOwned.h"

namespace kz4::certstore {

struct CertificateExtension {
  std::u16string name;   // "X509v3 Key Usage: critical", the heading line openssl prints
  std::u16string value;  // the lines under it, without their indentation, joined by LF
};

class CertificateDetails {
 public:
  // Nothing is held when the bytes are no DER certificate.
  explicit CertificateDetails(const std::vector<uint8_t>& der);

  bool IsValid() const { return m_cert != nullptr; }
  // Upper-case hexadecimal, as "openssl x509 -serial" prints it.
  std::u16string SerialNumber() const;
  std::vector<CertificateExtension> Extensions() const;
  // "-----BEGIN CERTIFICATE-----" armour, 64 characters a line, LF line ends.
  std::u16string Pem() const;
  // The DER of the certificates from this one up to a self-issued one (or to the last one whose
  // issuer `candidates` hold): this certificate first. Each step's issuer has the subject the
  // certificate names as its issuer and its key verifies the certificate's signature.
  std::vector<std::vector<uint8_t>> ChainUp(const std::vector<std::vector<uint8_t>>& candidates) const;
  // True when subject and issuer are the same name.
  bool IsSelfIssued() const;

 private:
  kz4::openssl::X509Ptr m_cert;
  std::vector<uint8_t> m_der;
};

}  // namespace kz4::certstore
