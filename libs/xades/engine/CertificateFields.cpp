#include "CertificateFields.h"

#include <cstring>
#include <string>
#include <vector>

#include "AsciiCase.h"
#include "Asn1Text.h"
#include "KZ4XMLObject.h"

namespace kz4::xades {
namespace {

constexpr char kTbsIssuerPath[] = "SEQUENCE/SEQUENCE/SEQUENCE";
constexpr int kIssuerIndex = 1;  // after the signature AlgorithmIdentifier
constexpr char kTbsSerialPath[] = "SEQUENCE/SEQUENCE/INTEGER";
constexpr char kExtensionPath[] = "SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE";
constexpr char kAuthorityInfoAccessOid[] = "2b06010505070101";  // 1.3.6.1.5.5.7.1.1
constexpr char kOcspAccessMethodOid[] = "2b06010505073001";     // 1.3.6.1.5.5.7.48.1

struct AttributeLabel {
  const char* oidHex;
  const char* label;
};

// Labels of name attributes; any other type is written as "OID." and its dotted form.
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

std::string AttributeLabelOf(const std::string& oidHex) {
  for (const AttributeLabel& entry : kAttributeLabels) {
    if (oidHex == entry.oidHex) {
      return entry.label;
    }
  }
  return "OID." + OidToDottedText(Asn1HexToBytes(oidHex));
}

// The bytes of a hex text from the XML form, as text.
std::string HexToText(std::string hex) {
  const std::vector<unsigned char> bytes = HexTextToBytes(hex);
  return std::string(bytes.begin(), bytes.end());
}

// The hex text of an extension's value (the content of its OCTET STRING): each Extension holds
// one OBJECT_IDENTIFIER and one OCTET_STRING (after the critical flag, when there is one), so the
// k-th of each belong together.
std::string ExtensionValue(KZ4XMLObject& certificate, const char* oidHex) {
  const std::string extension = std::string(kExtensionPath) + "/";
  const int count = certificate.getCount(kExtensionPath);
  for (int k = 0; k < count; ++k) {
    const std::string oid = certificate.getValue((extension + "OBJECT_IDENTIFIER").c_str(), k);
    if (kz4::text::ToLowerAscii(oid) == oidHex) {
      return certificate.getValue((extension + "OCTET_STRING").c_str(), k);
    }
  }
  return {};
}

}  // namespace

std::string IssuerNameText(const std::vector<unsigned char>& der) {
  KZ4XMLObject certificate;
  if (der.empty() || certificate.setBer(der) < 0) {
    return {};
  }
  const std::string nameXml = certificate.getElement(kTbsIssuerPath, kIssuerIndex);
  KZ4XMLObject name;
  if (nameXml.empty() || name.setXml(nameXml.c_str(), true) < 0) {
    return {};
  }
  std::string text;
  for (int rdn = name.getCount("SEQUENCE/SET") - 1; rdn >= 0; --rdn) {
    const std::string rdnXml = name.getElement("SEQUENCE/SET", rdn);
    KZ4XMLObject attribute;
    if (rdnXml.empty() || attribute.setXml(rdnXml.c_str(), true) < 0) {
      continue;
    }
    const std::string type = attribute.getValue("SET/SEQUENCE/OBJECT_IDENTIFIER", 0);
    const std::string value = attribute.getValue("SET/SEQUENCE/.", 1);
    if (type.size() < 2 || value.size() < 2) {
      continue;
    }
    // The value's octets whatever its string type, up to the first zero octet.
    const std::string octets = HexToText(value);
    const std::string shown = Utf8ToAnsiText(octets.substr(0, std::strlen(octets.c_str())));
    if (!text.empty()) {
      text += ',';
    }
    text += AttributeLabelOf(type) + "=" + shown;
  }
  return text;
}

std::vector<unsigned char> SerialNumberOctets(const std::vector<unsigned char>& der) {
  KZ4XMLObject certificate;
  if (der.empty() || certificate.setBer(der) < 0) {
    return {};
  }
  std::string hex = certificate.getValue(kTbsSerialPath, 0);
  return HexTextToBytes(hex);
}

std::string OcspResponderAddress(const std::vector<unsigned char>& der) {
  KZ4XMLObject certificate;
  if (der.empty() || certificate.setBer(der) < 0) {
    return {};
  }
  std::string value = ExtensionValue(certificate, kAuthorityInfoAccessOid);
  if (value.empty()) {
    return {};
  }
  KZ4XMLObject access;
  if (access.setBer(HexTextToBytes(value)) < 0) {
    return {};
  }
  // Only the first access description counts.
  const std::string method = access.getValue("SEQUENCE/SEQUENCE/OBJECT_IDENTIFIER", 0);
  if (kz4::text::ToLowerAscii(method) != kOcspAccessMethodOid) {
    return {};
  }
  return HexToText(access.getValue("SEQUENCE/SEQUENCE/Context-Specific", 0));
}

}  // namespace kz4::xades
