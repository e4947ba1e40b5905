#include "IssuerSerialV2.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "OpenSslOutput.h"
#include "common/Base64Text.h"

namespace {

using Der = std::vector<uint8_t>;

constexpr uint8_t kSequenceTag = 0x30;
constexpr uint8_t kDirectoryNameTag = 0xA4;  // GeneralName's [4], explicit: Name is a CHOICE

// A DER tag-length-value: the tag, the length in the short or long form, the content.
Der DerElement(uint8_t tag, const Der& content) {
  Der der{tag};
  if (content.size() < 0x80) {
    der.push_back(static_cast<uint8_t>(content.size()));
  } else {
    Der length;
    for (size_t rest = content.size(); rest != 0; rest >>= 8) {
      length.insert(length.begin(), static_cast<uint8_t>(rest & 0xFF));
    }
    der.push_back(static_cast<uint8_t>(0x80 | length.size()));
    der.insert(der.end(), length.begin(), length.end());
  }
  der.insert(der.end(), content.begin(), content.end());
  return der;
}

// Reads the header of one definite-length constructed universal element of the tag at cursor;
// cursor is then at its content, of contentLength bytes inside end.
bool ReadHeader(const unsigned char*& cursor, const unsigned char* end, int wantedTag,
                long& contentLength) {
  int tag = 0;
  int tagClass = 0;
  const int read = ASN1_get_object(&cursor, &contentLength, &tag, &tagClass, end - cursor);
  return (read & 0x80) == 0 && read == V_ASN1_CONSTRUCTED && tag == wantedTag &&
         tagClass == V_ASN1_UNIVERSAL && contentLength <= end - cursor;
}

// The DER of the name (a SEQUENCE of RDN SETs) with its RDNs in the reverse order, each RDN's
// bytes as they stand; nothing when the bytes do not read so.
std::optional<Der> ReversedRdns(const Der& name) {
  const unsigned char* cursor = name.data();
  const unsigned char* const end = cursor + name.size();
  long length = 0;
  if (!ReadHeader(cursor, end, V_ASN1_SEQUENCE, length) || cursor + length != end) {
    return std::nullopt;
  }
  Der reversed;
  while (cursor < end) {
    const unsigned char* const rdn = cursor;
    if (!ReadHeader(cursor, end, V_ASN1_SET, length)) {
      return std::nullopt;
    }
    cursor += length;
    reversed.insert(reversed.begin(), rdn, cursor);
  }
  return DerElement(kSequenceTag, reversed);
}

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber CertificateSerialNumber }, with
// the name (DER) as the one directoryName.
Der IssuerSerialDer(const Der& name, const Der& serial) {
  Der content = DerElement(kSequenceTag, DerElement(kDirectoryNameTag, name));
  content.insert(content.end(), serial.begin(), serial.end());
  return DerElement(kSequenceTag, content);
}

// Whether written is the certificate's IssuerSerial, its issuer's RDNs in the encoded or in
// the reverse order.
bool NamesCertificate(const Der& written, const X509* certificate) {
  const std::optional<Der> issuer =
      kz4::openssl::DerBytes(i2d_X509_NAME, X509_get_issuer_name(certificate));
  const std::optional<Der> serial =
      kz4::openssl::DerBytes(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate));
  if (!issuer || !serial) {
    return false;
  }
  if (written == IssuerSerialDer(*issuer, *serial)) {
    return true;
  }
  const std::optional<Der> reversed = ReversedRdns(*issuer);
  return reversed.has_value() && written == IssuerSerialDer(*reversed, *serial);
}

}  // namespace

bool IssuerSerialV2Names(const std::string& base64Text, const X509* certificate) {
  const std::vector<unsigned char> written = Base64TextToBytes(base64Text);
  const bool named = certificate != nullptr && !written.empty() &&
                     NamesCertificate(Der(written.begin(), written.end()), certificate);
  ERR_clear_error();
  return named;
}
