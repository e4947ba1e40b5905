#include "IssuerSerialV2.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/Base64Text.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"

namespace {

using GeneralNamesPtr = kz4::openssl::Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using GeneralNamePtr = kz4::openssl::Owned<GENERAL_NAME, GENERAL_NAME_free>;

// A DER SEQUENCE around content: its tag, its length in the short or long form, the content.
std::vector<uint8_t> DerSequence(const std::vector<uint8_t>& content) {
  std::vector<uint8_t> der{0x30};
  if (content.size() < 0x80) {
    der.push_back(static_cast<uint8_t>(content.size()));
  } else {
    std::vector<uint8_t> length;
    for (size_t rest = content.size(); rest != 0; rest >>= 8) {
      length.insert(length.begin(), static_cast<uint8_t>(rest & 0xFF));
    }
    der.push_back(static_cast<uint8_t>(0x80 | length.size()));
    der.insert(der.end(), length.begin(), length.end());
  }
  der.insert(der.end(), content.begin(), content.end());
  return der;
}

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber CertificateSerialNumber }, with
// the certificate's issuer name as the one directoryName.
std::optional<std::vector<uint8_t>> IssuerSerialDer(const X509* certificate) {
  GeneralNamesPtr names(GENERAL_NAMES_new());
  GeneralNamePtr name(GENERAL_NAME_new());
  X509_NAME* issuer = X509_NAME_dup(X509_get_issuer_name(certificate));
  if (!names || !name || issuer == nullptr) {
    X509_NAME_free(issuer);
    return std::nullopt;
  }
  GENERAL_NAME_set0_value(name.get(), GEN_DIRNAME, issuer);
  if (sk_GENERAL_NAME_push(names.get(), name.get()) <= 0) {
    return std::nullopt;
  }
  name.release();  // the stack owns it now
  std::optional<std::vector<uint8_t>> content =
      kz4::openssl::DerBytes(i2d_GENERAL_NAMES, static_cast<const GENERAL_NAMES*>(names.get()));
  const std::optional<std::vector<uint8_t>> serial =
      kz4::openssl::DerBytes(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate));
  if (!content || !serial) {
    return std::nullopt;
  }
  content->insert(content->end(), serial->begin(), serial->end());
  return DerSequence(*content);
}

}  // namespace

bool IssuerSerialV2Names(const std::string& base64Text, const X509* certificate) {
  const std::vector<unsigned char> written = Base64TextToBytes(base64Text);
  const std::optional<std::vector<uint8_t>> expected =
      certificate == nullptr ? std::nullopt : IssuerSerialDer(certificate);
  ERR_clear_error();
  return expected.has_value() && !written.empty() &&
         std::vector<uint8_t>(written.begin(), written.end()) == *expected;
}
