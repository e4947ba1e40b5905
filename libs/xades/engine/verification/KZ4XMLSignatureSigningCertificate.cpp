// Whether the signed SigningCertificate property names the certificate that the signature
// carries: a signature whose value verifies with one certificate while its signed properties
// name another must not pass.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AsciiCase.h"
#include "common/Base64Text.h"
#include "CertificateDecoder.h"
#include "HashAlgorithms.h"
#include "IssuerSerialV2.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "XmlText.h"

using kz4::xml::FromXml;
using kz4::xml::ToXml;
using xercesc::DOMNode;

namespace {

using BignumPtr = kz4::openssl::Owned<BIGNUM, BN_free>;

// One attribute of a distinguished name: its type as a canonical short name and its value.
struct NamePart {
  std::string type;
  std::string value;
};

using kz4::text::ToUpperAscii;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The short name writers use for an attribute type, upper-cased: numeric forms ("2.5.4.3",
// "OID.2.5.4.3") and the aliases of the common name writers become one name.
std::string CanonicalType(std::string type) {
  type = ToUpperAscii(Trim(type));
  if (type.starts_with("OID.")) {
    type.erase(0, 4);
  }
  if (!type.empty() && std::isdigit(static_cast<unsigned char>(type[0]))) {
    const int nid = OBJ_txt2nid(type.c_str());
    if (nid != NID_undef) {
      type = ToUpperAscii(OBJ_nid2sn(nid));
    }
  }
  static const std::pair<const char*, const char*> kAliases[] = {
      {"E", "EMAILADDRESS"}, {"EMAIL", "EMAILADDRESS"}, {"S", "ST"},
      {"G", "GN"},           {"GIVENNAME", "GN"},       {"SURNAME", "SN"}};
  for (const auto& [alias, name] : kAliases) {
    if (type == alias) {
      return name;
    }
  }
  return type;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The string an attribute value written as "#" and the hex of its DER encodes (RFC 4514, 2.4),
// as UTF-8; nothing when the hex or the DER does not read as one string.
std::optional<std::string> HexDerValue(const std::string& hex) {
  if (hex.empty() || hex.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<unsigned char> der;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    der.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  const kz4::openssl::Owned<ASN1_TYPE, ASN1_TYPE_free> value =
      kz4::openssl::DecodeWholeDer<ASN1_TYPE, ASN1_TYPE_free>(d2i_ASN1_TYPE, der.data(),
                                                              der.size());
  ERR_clear_error();
  static constexpr int kStringTypes[] = {V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING,
                                         V_ASN1_T61STRING,  V_ASN1_IA5STRING,
                                         V_ASN1_BMPSTRING,  V_ASN1_UNIVERSALSTRING,
                                         V_ASN1_NUMERICSTRING, V_ASN1_VISIBLESTRING};
  if (!value || std::find(std::begin(kStringTypes), std::end(kStringTypes),
                          ASN1_TYPE_get(value.get())) == std::end(kStringTypes)) {
    return std::nullopt;
  }
  return kz4::openssl::Utf8Text(value->value.asn1_string);
}

// The attributes of a name written as text ("CN=a, O=b" or with ";" and "+" between them),
// escapes and quotes taken off, a value written as "#" and hex DER read as the string it
// encodes; false when the text does not read as a name.
bool ParseNameText(const std::string& text, std::vector<NamePart>& parts) {
  std::string type;
  std::string value;
  bool inValue = false;
  bool quoted = false;
  bool hexForm = false;  // the value began with a "#" that no escape or quote protects
  auto finish = [&]() {
    if (!inValue || Trim(type).empty()) {
      return false;
    }
    std::string read = Trim(value);
    if (hexForm) {
      const std::optional<std::string> decoded = HexDerValue(read);
      if (!decoded) {
        return false;
      }
      read = Trim(*decoded);
    }
    parts.push_back({CanonicalType(type), read});
    type.clear();
    value.clear();
    inValue = false;
    hexForm = false;
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inValue) {
      if (c == '=') {
        inValue = true;
      } else {
        type += c;
      }
      continue;
    }
    if (c == '\\' && i + 1 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        value += static_cast<char>(high * 16 + low);
        i += 2;
      } else {
        value += text[++i];
      }
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';' || c == '+')) {
      if (!finish()) {
        return false;
      }
    } else if (c == '#' && !quoted && Trim(value).empty()) {
      hexForm = true;
    } else {
      value += c;
    }
  }
  return finish();
}

// The attributes of the certificate's issuer name in the order of its encoding.
std::vector<NamePart> IssuerParts(const X509* certificate) {
  std::vector<NamePart> parts;
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  for (int i = 0; issuer != nullptr && i < X509_NAME_entry_count(issuer); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(issuer, i);
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    char oid[128] = {};
    const int nid = OBJ_obj2nid(object);
    std::string type = nid != NID_undef ? OBJ_nid2sn(nid) : "";
    if (type.empty() && OBJ_obj2txt(oid, sizeof(oid), object, 1) > 0) {
      type = oid;
    }
    const std::string value =
        kz4::openssl::Utf8Text(X509_NAME_ENTRY_get_data(entry)).value_or(std::string());
    parts.push_back({CanonicalType(type), Trim(value)});
  }
  return parts;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

bool SamePart(const NamePart& a, const NamePart& b) {
  return a.type == b.type && SameText(a.value, b.value);
}

// Name texts are written most significant attribute first (as the encoding) or last (as RFC
// 4514 writes them): either order names the issuer.
bool NamesIssuer(const std::string& nameText, const X509* certificate) {
  std::vector<NamePart> written;
  if (!ParseNameText(nameText, written)) {
    return false;
  }
  const std::vector<NamePart> issuer = IssuerParts(certificate);
  if (issuer.empty() || written.size() != issuer.size()) {
    return false;
  }
  return std::equal(written.begin(), written.end(), issuer.begin(), SamePart) ||
         std::equal(written.begin(), written.end(), issuer.rbegin(), SamePart);
}

// The serial number as decimal text: digits, with a "-" before them for the negative numbers
// some authorities issued; leading zeros are not significant.
bool NamesSerial(const std::string& serialText, const X509* certificate) {
  std::string written = Trim(serialText);
  const bool negative = written.starts_with('-');
  if (negative) {
    written.erase(0, 1);
  }
  if (written.empty() || !std::all_of(written.begin(), written.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return false;
  }
  written.erase(0, std::min(written.find_first_not_of('0'), written.size() - 1));
  if (negative && written != "0") {
    written.insert(0, "-");
  }
  const BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  const auto decimal = kz4::openssl::TakeText(serial ? BN_bn2dec(serial.get()) : nullptr);
  return decimal.has_value() && written == *decimal;
}

// The digest a CertDigest's DigestMethod names; SHA-1 when it names none.
const EVP_MD* DigestOfMethod(const std::string& algorithm) {
  const kz4::hash::HashAlgorithm* hash = algorithm.empty() ? kz4::hash::HashOfType(kz4::hash::kSha1)
                                                           : kz4::hash::HashOfDigestUri(algorithm);
  return hash == nullptr ? nullptr : hash->messageDigest();
}

bool NamesDigest(const std::string& algorithm, const std::string& digestText,
                 const std::vector<unsigned char>& der) {
  const EVP_MD* method = DigestOfMethod(algorithm);
  const std::vector<unsigned char> written = Base64TextToBytes(digestText);
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  if (method == nullptr || written.empty() ||
      EVP_Digest(der.data(), der.size(), digest, &length, method, nullptr) != 1) {
    return false;
  }
  return written.size() == length && std::equal(written.begin(), written.end(), digest);
}

std::vector<const DOMNode*> ChildElements(const DOMNode* parent, const char* localName) {
  std::vector<const DOMNode*> found;
  for (const DOMNode* child = parent == nullptr ? nullptr : parent->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE && LocalNameOf(child) == localName) {
      found.push_back(child);
    }
  }
  return found;
}

const DOMNode* ChildElement(const DOMNode* parent, const char* localName) {
  const std::vector<const DOMNode*> found = ChildElements(parent, localName);
  return found.empty() ? nullptr : found.front();
}

// How one Cert names the certificate: by its CertDigest, then by its IssuerSerial (v2: by its
// IssuerSerialV2, which that form may leave out).
SigningCertificateMatch CertMatch(const DOMNode* cert, const std::vector<unsigned char>& der,
                                  const X509* x509, bool v2) {
  const DOMNode* certDigest = ChildElement(cert, "CertDigest");
  const DOMNode* method = ChildElement(certDigest, "DigestMethod");
  std::string algorithm;
  if (method != nullptr) {
    algorithm = FromXml(
        static_cast<const xercesc::DOMElement*>(method)->getAttribute(ToXml("Algorithm").c_str()));
  }
  if (certDigest == nullptr ||
      !NamesDigest(algorithm, SignedTextOf(ChildElement(certDigest, "DigestValue")), der)) {
    return SigningCertificateMatch::kDigestDiffers;
  }
  if (v2) {
    const DOMNode* issuerSerialV2 = ChildElement(cert, "IssuerSerialV2");
    return issuerSerialV2 == nullptr || IssuerSerialV2Names(SignedTextOf(issuerSerialV2), x509)
               ? SigningCertificateMatch::kNamed
               : SigningCertificateMatch::kIssuerSerialV2Differs;
  }
  const DOMNode* issuerSerial = ChildElement(cert, "IssuerSerial");
  if (!NamesIssuer(SignedTextOf(ChildElement(issuerSerial, "X509IssuerName")), x509)) {
    return SigningCertificateMatch::kIssuerDiffers;
  }
  if (!NamesSerial(SignedTextOf(ChildElement(issuerSerial, "X509SerialNumber")), x509)) {
    return SigningCertificateMatch::kSerialDiffers;
  }
  return SigningCertificateMatch::kNamed;
}

// How the Certs of one SigningCertificate (or SigningCertificateV2) name the certificate. The
// property may list the chain: the signer's certificate must be one of its Certs. A Cert whose
// digest is the certificate's but whose issuer and serial are not tells the closer reason.
SigningCertificateMatch PropertyMatch(const DOMNode* signingCertificate,
                                      const std::vector<unsigned char>& certificate,
                                      const X509* x509, bool v2) {
  SigningCertificateMatch closest = SigningCertificateMatch::kDigestDiffers;
  for (const DOMNode* cert : ChildElements(signingCertificate, "Cert")) {
    const SigningCertificateMatch match = CertMatch(cert, certificate, x509, v2);
    if (match == SigningCertificateMatch::kNamed) {
      return match;
    }
    if (match != SigningCertificateMatch::kDigestDiffers) {
      closest = match;
    }
  }
  return closest;
}

}  // namespace

SigningCertificateMatch MatchSigningCertificate(const DOMNode* signedProperties,
                                                const std::vector<unsigned char>& certificate) {
  // Every claim the properties carry, in any SignedSignatureProperties and under any prefix:
  // a second claim naming another certificate, which only the first check would pass over,
  // tells a reader that someone else signed.
  std::vector<std::pair<const DOMNode*, bool>> claims;  // the element, whether the V2 form
  for (const DOMNode* signedSignature :
       ChildElements(signedProperties, "SignedSignatureProperties")) {
    for (const DOMNode* child = signedSignature->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (child->getNodeType() != DOMNode::ELEMENT_NODE) {
        continue;
      }
      const std::string name = LocalNameOf(child);
      if (name == "SigningCertificate" || name == "SigningCertificateV2") {
        claims.emplace_back(child, name == "SigningCertificateV2");
      }
    }
  }
  if (claims.empty()) {
    return SigningCertificateMatch::kNoProperty;
  }
  const kz4::openssl::X509Ptr x509(
      certificate.empty() ? nullptr
                          : kz4::certstore::CertificateDecoder::Decode(certificate).certificate);
  if (!x509) {
    ERR_clear_error();
    return SigningCertificateMatch::kDigestDiffers;
  }
  // Each of them must name it.
  SigningCertificateMatch match = SigningCertificateMatch::kNamed;
  for (const auto& [claim, v2] : claims) {
    match = PropertyMatch(claim, certificate, x509.get(), v2);
    if (match != SigningCertificateMatch::kNamed) {
      break;
    }
  }
  ERR_clear_error();
  return match;
}
