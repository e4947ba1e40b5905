// What the signing pages do alike besides their server list (TsaServerList.h): their colours,
// the names and dates a page shows of its signing certificate, and the default certificate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CertDescription.h"

class CKorvandelApp;
class QWidget;

// What a page shows of a certificate; empty texts when the DER bytes hold none.
struct CertificateLabels {
  std::u16string subject;  // short subject name
  std::u16string issuer;   // short issuer name
  std::u16string validFrom;  // "YYYY-MM-DD"
  std::u16string validTo;
};
CertificateLabels LabelsOfCertificate(const std::vector<uint8_t>& der);

// The default signing certificate of the settings: its DER bytes and description.
struct DefaultCertificate {
  std::vector<uint8_t> der;
  CertDescription description;
};
DefaultCertificate DefaultCertificateOf(const CKorvandelApp& app);
