// The XAdES engine as the XAdES control calls it: today's KZ4XAdES with the few members whose
// earlier forms the control was written against, each passed on to the current member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KZ4XAdES.h"

namespace kz4::activex {

class EarlierXAdES : public KZ4XAdES {
 public:
  using KZ4XAdES::GetCommitmentType;
  using KZ4XAdES::SetXMLToSign;
  using KZ4XAdES::SignXadesXL;
  using KZ4XAdES::VerifyCertificate;

  // The UTF-16 twin of SetXMLToSign: both texts (either may be null) go on as UTF-8. A text
  // that is not valid UTF-16 is refused with 0xA0000002.
  bool SetXMLToSign(int32_t mode, const char16_t* uri, const char16_t* data);
  // The commitment type of the signature document (1 proof of origin ... 6 proof of creation,
  // 0 none, -1 an identifier not known).
  int32_t GetCommitmentType();
  // Validation values for signature 0 of the document, from the certificates and CRLs; no
  // OCSP responder is asked.
  bool SignXadesXL(int16_t mode, const char* document);
  // The signer's certificate of signature n at the date: installCrl installs the CRLs the chain
  // names, checkOcsp asks the responders, limit goes on as the check's flags; result receives
  // the number of levels checked.
  bool VerifyCertificate(int32_t n, const char* date, bool installCrl, bool checkOcsp, int32_t limit,
                         int32_t* result);
  // Keeps the certificate database's connection texts (copies; null ones as none). The engine
  // signs with certificates of the store only, so they are not used for signing. Always true.
  bool SetDatabase(const char* connection, const char* user, const char* password);
  bool HasDatabase() const { return m_connection.has_value(); }

 private:
  std::optional<std::string> m_connection;
  std::optional<std::string> m_user;
  std::optional<std::string> m_password;
};

}  // namespace kz4::activex
