/*
 * Answers each question about a certificate with slash-path lookups on its XML form. Compound
 * parts are loaded into a KZ4XMLObject of their own, a Name or the extension list as XML and an
 * extension's value as DER, and then queried by paths that start at their own root. Both address
 * readers first ask CertificateAddressRule about the bytes in m_der, then fetch their extension
 * through GetExtension. The bytes must be loaded, by the constructor or SetDer, before the readers
 * are called; a missing or unreadable part shows as an empty result.
 */
#include "KZ4XMLCertificate.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "Asn1Text.h"
#include "CertificateAddressRule.h"

namespace {

// Matches the SEQUENCE children of the signed part only, counted from 0: signature algorithm 0,
// issuer 1, validity 2, subject 3. The version and serial number have other tags and do not shift
// the count.
constexpr char kTbsSequencePath[] = "SEQUENCE/SEQUENCE/SEQUENCE";
constexpr int kIssuerIndex = 1;   // after the signature AlgorithmIdentifier
constexpr int kSubjectIndex = 3;  // after the validity
constexpr char kSerialPath[] = "SEQUENCE/SEQUENCE/INTEGER";
constexpr char kVersionPath[] = "SEQUENCE/SEQUENCE/Context-Specific/INTEGER";
constexpr char kTbsTaggedPath[] = "SEQUENCE/SEQUENCE/Context-Specific";
// The version and the extensions are both context-specific children of the signed part, so the tag
// number, read from the ORDER attribute, has to tell them apart: extensions are [3].
constexpr int kExtensionsOrder = 3;
constexpr unsigned char kBooleanTag = 1;

constexpr char kAuthorityInfoAccessOid[] = "2b06010505070101";  // 1.3.6.1.5.5.7.1.1
constexpr char kOcspAccessMethodOid[] = "2b06010505073001";     // 1.3.6.1.5.5.7.48.1
constexpr char kAccessMethodPath[] = "SEQUENCE/SEQUENCE/OBJECT_IDENTIFIER";
constexpr char kAccessLocationPath[] = "SEQUENCE/SEQUENCE/Context-Specific";
constexpr char kDistributionPointFieldPath[] = "SEQUENCE/SEQUENCE/Context-Specific";
constexpr char kGeneralNamePath[] =
    "SEQUENCE/SEQUENCE/Context-Specific/Context-Specific/Context-Specific";
// Tag [0] marks the distributionPoint field of a DistributionPoint, as opposed to its reasons [1]
// and cRLIssuer [2].
constexpr int kFullNameOrder = 0;
// In a GeneralName the tag number says which kind of name it is; [6] is a URI.
constexpr int kUriOrder = 6;

struct AttributeLabel {
  const char* oidHex;
  const char* label;
};

constexpr AttributeLabel kAttributeLabels[] = {
    {"550403", "CN"},
    {"55040b", "OU"},
    {"55040a", "O"},
    {"550406", "C"},
    {"550408", "S"},
    {"550404", "SN"},
    {"550405", "SERIALNUMBER"},
    {"550407", "L"},
    {"55040c", "T"},
    {"55040d", "D"},
    {"55042a", "G"},
    {"55042b", "I"},
    {"55042d", "OID.2.5.4.45"},
    {"2a864886f70d010901", "E"},
};

// The bytes of a hex text of the XML form, as text.
std::string HexToText(std::string hex) {
  const std::vector<unsigned char> bytes = HexTextToBytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string NameAttributeToText(const std::string& oidHex) {
  // The comparison is exact, so the identifier has to be in lower-case hex to find its label. An
  // identifier outside the table, such as 550409, becomes "OID.2.5.4.9".
  for (const AttributeLabel& entry : kAttributeLabels) {
    if (oidHex == entry.oidHex) {
      return entry.label;
    }
  }
  return "OID." + OidToDottedText(Asn1HexToBytes(oidHex));
}

KZ4XMLCertificate::KZ4XMLCertificate() = default;

KZ4XMLCertificate::KZ4XMLCertificate(std::vector<unsigned char> der) : m_der(std::move(der)) {
  // Loads from m_der because the parameter has already been moved from.
  SetDer(m_der);
}

KZ4XMLCertificate::~KZ4XMLCertificate() = default;

// Replaces only the loaded form. GetDer and the address rule go on using m_der, the constructor's
// bytes.
int KZ4XMLCertificate::SetDer(const std::vector<unsigned char>& der) { return setBer(der); }

std::vector<unsigned char> KZ4XMLCertificate::GetDer() const { return m_der; }

std::vector<unsigned char> KZ4XMLCertificate::GetSerialNumber() {
  // An explicit version also holds an INTEGER, but one level deeper under its context tag, so
  // index 0 on this path is the serial number.
  std::string hex = getValue(kSerialPath, 0);
  return HexTextToBytes(hex);
}

std::string KZ4XMLCertificate::GetIssuerElement() {
  return getElement(kTbsSequencePath, kIssuerIndex);
}

std::string KZ4XMLCertificate::GetSubjectElement() {
  return getElement(kTbsSequencePath, kSubjectIndex);
}

std::string KZ4XMLCertificate::GetIssuerName() { return NameText(GetIssuerElement()); }

std::string KZ4XMLCertificate::GetSubjectName() { return NameText(GetSubjectElement()); }

std::string KZ4XMLCertificate::NameToText(std::string nameXml) { return NameText(nameXml); }

std::string KZ4XMLCertificate::NameText(const std::string& nameXml) {
  KZ4XMLObject name;
  if (nameXml.empty() || name.setXml(nameXml.c_str(), true) < 0) {
    return {};
  }
  std::string text;
  // Walks the RDNs backwards: a Name encoded as C=PL, O=X, CN=Y is shown as "CN=Y,O=X,C=PL".
  for (int rdn = name.getCount("SEQUENCE/SET") - 1; rdn >= 0; --rdn) {
    const std::string rdnXml = name.getElement("SEQUENCE/SET", rdn);
    KZ4XMLObject attribute;
    if (rdnXml.empty() || attribute.setXml(rdnXml.c_str(), true) < 0) {
      continue;
    }
    // Only the first attribute of a multi-valued RDN is shown.
    const std::string type = attribute.getValue("SET/SEQUENCE/OBJECT_IDENTIFIER", 0);
    // Index 1 is the second child whatever its tag, which is why any string type is accepted as
    // the value.
    const std::string value = attribute.getValue("SET/SEQUENCE/.", 1);
    if (type.size() < 2 || value.size() < 2) {
      continue;
    }
    // The value's octets whatever its string type, up to the first zero octet.
    const std::string octets = HexToText(value);
    const std::string shown = Utf8ToAnsiText(octets.substr(0, std::strlen(octets.c_str())));
    // The comma depends on the text so far and not on the index, so a skipped RDN leaves no stray
    // separator.
    if (!text.empty()) {
      text += ',';
    }
    text += NameAttributeToText(type) + "=" + shown;
  }
  return text;
}

std::string KZ4XMLCertificate::GetVersion() {
  const std::string hex = getValue(kVersionPath, 0);
  if (hex.empty()) {
    return {};
  }
  // The stored value's leading decimal digits: 00, 01 and 02 are the versions in use.
  const long stored = std::strtol(hex.c_str(), nullptr, 10);
  // The encoding counts versions from zero: a stored 02 gives "v3".
  return "v" + std::to_string(stored + 1);
}

std::string KZ4XMLCertificate::GetExtension(const char* oidHex) {
  if (oidHex == nullptr) {
    return {};
  }
  const std::string extensionsXml =
      getElementByAttribute(kTbsTaggedPath, "ORDER", std::to_string(kExtensionsOrder).c_str(), 0);
  KZ4XMLObject extensions;
  if (extensionsXml.empty() || extensions.setXml(extensionsXml.c_str(), true) < 0) {
    return {};
  }
  std::string value;
  unsigned char tag = 0;
  // Yields the element that follows the identifier. For an extension without a critical flag that
  // is already the value; with a flag it is the BOOLEAN, and the tag shows which case applies.
  extensions.getValueAfterOid(value, oidHex, &tag);
  if (tag != kBooleanTag) {
    return value;
  }
  // After the critical flag comes the OCTET STRING: the extension whose identifier this is.
  const std::string wanted = kz4::text::ToLowerAscii(oidHex);
  // The lookup above gives no position, so the extensions are searched again one by one, this time
  // reading the OCTET STRING by its type.
  const int count = extensions.getCount("Context-Specific/SEQUENCE/SEQUENCE");
  for (int i = 0; i < count; ++i) {
    const std::string extensionXml = extensions.getElement("Context-Specific/SEQUENCE/SEQUENCE", i);
    KZ4XMLObject extension;
    if (extension.setXml(extensionXml.c_str(), true) < 0) {
      continue;
    }
    if (kz4::text::ToLowerAscii(extension.getValue("SEQUENCE/OBJECT_IDENTIFIER", 0)) == wanted) {
      return extension.getValue("SEQUENCE/OCTET_STRING", 0);
    }
  }
  return {};
}

std::string KZ4XMLCertificate::GetOcspAddress() {
  // The rule is asked before anything is parsed. A refusal looks the same to the caller as a
  // certificate without an address.
  if (!kz4::http::CertificateAddressRule::Allows(m_der)) {
    return {};
  }
  std::string value = GetExtension(kAuthorityInfoAccessOid);
  if (value.empty()) {
    return {};
  }
  KZ4XMLObject access;
  if (access.setBer(HexTextToBytes(value)) < 0) {
    return {};
  }
  // Each AccessDescription holds one method and one location, so the k-th of each belong
  // together; a caIssuers entry before the OCSP one does not hide it.
  const int count = access.getCount(kAccessMethodPath);
  for (int k = 0; k < count; ++k) {
    const std::string method = kz4::text::ToLowerAscii(access.getValue(kAccessMethodPath, k));
    // The location must be a URI; an OCSP entry that gives another kind of name, such as a
    // directory name [4], is passed over and the search goes on.
    if (method != kOcspAccessMethodOid || access.getOrder(kAccessLocationPath, k) != kUriOrder) {
      continue;
    }
    const std::string address = HexToText(access.getValue(kAccessLocationPath, k));
    if (!address.empty()) {
      return address;
    }
  }
  return {};
}

std::vector<std::string> KZ4XMLCertificate::GetCrlAddresses() {
  std::vector<std::string> addresses;
  if (!kz4::http::CertificateAddressRule::Allows(m_der)) {
    return addresses;
  }
  std::string value = GetExtension(OidTextToHexText("2.5.29.31").c_str());
  if (value.empty()) {
    return addresses;
  }
  KZ4XMLObject points;
  if (points.setBer(HexTextToBytes(value)) < 0) {
    return addresses;
  }
  // At least one point must have its distributionPoint field; a list that holds only reasons or
  // issuers gives no addresses.
  bool named = false;
  const int fields = points.getCount(kDistributionPointFieldPath);
  for (int i = 0; i < fields && !named; ++i) {
    named = points.getOrder(kDistributionPointFieldPath, i) == kFullNameOrder;
  }
  if (!named) {
    return addresses;
  }
  // The path runs through all the points at once, so a single index covers the names of every
  // point in document order.
  const int names = points.getCount(kGeneralNamePath);
  for (int i = 0; i < names; ++i) {
    if (points.getOrder(kGeneralNamePath, i) != kUriOrder) {
      continue;
    }
    const std::string address = HexToText(points.getValue(kGeneralNamePath, i));
    // An empty URI ends the walk, unlike in GetOcspAddress, which tries the next entry. Addresses
    // found before it are kept.
    if (address.empty()) {
      break;
    }
    addresses.push_back(address);
  }
  return addresses;
}
