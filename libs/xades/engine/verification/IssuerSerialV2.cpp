#include "IssuerSerialV2.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "IssuerNameMatch.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "common/Base64Text.h"

namespace {

using kz4::xades::verification::NameRdn;
using kz4::xades::verification::RdnsOf;
using kz4::xades::verification::SameName;
using Der = std::vector<uint8_t>;
// One RDN: the DER of each of its attributes (AttributeTypeAndValue), in the order written.
using Rdn = std::vector<Der>;

constexpr uint8_t kSequenceTag = 0x30;
constexpr uint8_t kSetTag = 0x31;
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

Der Joined(const std::vector<Der>& parts) {
  Der joined;
  for (const Der& part : parts) {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

// One definite-length element read at cursor, which then stands behind it.
struct Element {
  int tag = 0;
  int tagClass = 0;
  bool constructed = false;
  Der content;
  Der whole;  // tag, length and content
};

std::optional<Element> ReadElement(const unsigned char*& cursor, const unsigned char* end) {
  const unsigned char* const start = cursor;
  Element element;
  long length = 0;
  const int read = ASN1_get_object(&cursor, &length, &element.tag, &element.tagClass, end - cursor);
  if ((read & 0x80) != 0 || (read & 0x01) != 0 || length > end - cursor) {
    return std::nullopt;  // malformed, or of indefinite length
  }
  element.constructed = (read & V_ASN1_CONSTRUCTED) != 0;
  element.content.assign(cursor, cursor + length);
  cursor += length;
  element.whole.assign(start, cursor);
  return element;
}

// The elements the bytes hold one after another, all of them; nothing when they do not read so.
std::optional<std::vector<Element>> ReadElements(const Der& bytes) {
  std::vector<Element> elements;
  const unsigned char* cursor = bytes.data();
  const unsigned char* const end = cursor + bytes.size();
  while (cursor < end) {
    std::optional<Element> element = ReadElement(cursor, end);
    if (!element) {
      return std::nullopt;
    }
    elements.push_back(std::move(*element));
  }
  return elements;
}

bool IsUniversal(const Element& element, int tag, bool constructed) {
  return element.tagClass == V_ASN1_UNIVERSAL && element.tag == tag &&
         element.constructed == constructed;
}

// The RDNs of a DER Name (a SEQUENCE of SETs of attribute SEQUENCEs); nothing when the bytes
// do not read so.
std::optional<std::vector<Rdn>> NameRdns(const Element& name) {
  const std::optional<std::vector<Element>> sets = ReadElements(name.content);
  if (!IsUniversal(name, V_ASN1_SEQUENCE, true) || !sets) {
    return std::nullopt;
  }
  std::vector<Rdn> rdns;
  for (const Element& set : *sets) {
    const std::optional<std::vector<Element>> attributes = ReadElements(set.content);
    if (!IsUniversal(set, V_ASN1_SET, true) || !attributes || attributes->empty()) {
      return std::nullopt;
    }
    Rdn& rdn = rdns.emplace_back();
    for (const Element& attribute : *attributes) {
      if (!IsUniversal(attribute, V_ASN1_SEQUENCE, true)) {
        return std::nullopt;
      }
      rdn.push_back(attribute.whole);
    }
  }
  return rdns;
}

Der NameDer(const std::vector<Rdn>& rdns) {
  std::vector<Der> sets;
  for (const Rdn& rdn : rdns) {
    sets.push_back(DerElement(kSetTag, Joined(rdn)));
  }
  return DerElement(kSequenceTag, Joined(sets));
}

// IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber CertificateSerialNumber,
// issuerUID UniqueIdentifier OPTIONAL }, with the issuer as the one directoryName.
struct IssuerSerial {
  std::vector<Rdn> issuer;
  Der serial;                    // the INTEGER's DER
  std::optional<Der> issuerUid;  // the BIT STRING's DER

  Der Encoded() const {
    Der content = DerElement(kSequenceTag, DerElement(kDirectoryNameTag, NameDer(issuer)));
    content.insert(content.end(), serial.begin(), serial.end());
    if (issuerUid) {
      content.insert(content.end(), issuerUid->begin(), issuerUid->end());
    }
    return DerElement(kSequenceTag, content);
  }
};

// The IssuerSerial the bytes encode, in DER: the RDNs' attributes may stand in any order, but
// every length is the shortest and nothing stands around or after it.
std::optional<IssuerSerial> ReadIssuerSerial(const Der& written) {
  const std::optional<std::vector<Element>> whole = ReadElements(written);
  if (!whole || whole->size() != 1 || !IsUniversal(whole->front(), V_ASN1_SEQUENCE, true)) {
    return std::nullopt;
  }
  const std::optional<std::vector<Element>> fields = ReadElements(whole->front().content);
  if (!fields || fields->size() < 2 || fields->size() > 3 ||
      !IsUniversal((*fields)[0], V_ASN1_SEQUENCE, true) ||
      !IsUniversal((*fields)[1], V_ASN1_INTEGER, false) ||
      (fields->size() == 3 && !IsUniversal((*fields)[2], V_ASN1_BIT_STRING, false))) {
    return std::nullopt;
  }
  const std::optional<std::vector<Element>> names = ReadElements((*fields)[0].content);
  if (!names || names->size() != 1 || names->front().whole.front() != kDirectoryNameTag) {
    return std::nullopt;
  }
  const std::optional<std::vector<Element>> name = ReadElements(names->front().content);
  std::optional<std::vector<Rdn>> rdns =
      name && name->size() == 1 ? NameRdns(name->front()) : std::nullopt;
  if (!rdns) {
    return std::nullopt;
  }
  IssuerSerial read{std::move(*rdns), (*fields)[1].whole, std::nullopt};
  if (fields->size() == 3) {
    read.issuerUid = (*fields)[2].whole;
  }
  if (read.Encoded() != written) {
    return std::nullopt;
  }
  return read;
}

// The issuer the IssuerSerial names, read as the certificate's issuer is read.
std::optional<std::vector<NameRdn>> WrittenIssuer(const IssuerSerial& read) {
  const Der name = NameDer(read.issuer);
  const kz4::openssl::Owned<X509_NAME, X509_NAME_free> decoded =
      kz4::openssl::DecodeWholeDer<X509_NAME, X509_NAME_free>(d2i_X509_NAME, name.data(),
                                                              name.size());
  return decoded ? RdnsOf(decoded.get()) : std::nullopt;
}

// Whether written names the certificate: its issuer (SameName), its serial number, and an
// issuerUID only when it is the certificate's (when the certificate carries one).
bool NamesCertificate(const Der& written, const X509* certificate) {
  const std::optional<IssuerSerial> read = ReadIssuerSerial(written);
  const std::optional<Der> serial =
      kz4::openssl::DerBytes(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate));
  if (!read || !serial || read->serial != *serial) {
    return false;
  }
  const std::optional<std::vector<NameRdn>> writtenIssuer = WrittenIssuer(*read);
  const std::optional<std::vector<NameRdn>> issuer = RdnsOf(X509_get_issuer_name(certificate));
  if (!writtenIssuer || !issuer || !SameName(*writtenIssuer, *issuer)) {
    return false;
  }
  const ASN1_BIT_STRING* issuerUid = nullptr;
  X509_get0_uids(certificate, &issuerUid, nullptr);
  if (!read->issuerUid || issuerUid == nullptr) {
    return true;
  }
  return kz4::openssl::DerBytes(i2d_ASN1_BIT_STRING, issuerUid) == read->issuerUid;
}

}  // namespace

bool IssuerSerialV2Names(const std::string& base64Text, const X509* certificate) {
  const std::vector<unsigned char> written = Base64TextToBytes(base64Text);
  const bool named = certificate != nullptr && !written.empty() &&
                     NamesCertificate(Der(written.begin(), written.end()), certificate);
  ERR_clear_error();
  return named;
}
