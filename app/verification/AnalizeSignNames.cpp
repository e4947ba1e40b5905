// The name parts of distinguished names and the identity of OCSP responses.
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "Asn1Reading.h"
#include "KZ4XMLDLLObject.h"
#include "TextConversions.h"

namespace {

// Attribute types shown, by the hexadecimal contents of their OID.
constexpr std::array<std::pair<const char*, const char*>, 8> kNameLabels = {{
    {"550403", "CN"},
    {"550405", "SERIALNUMBER"},
    {"550406", "C"},
    {"550407", "L"},
    {"550408", "S"},
    {"55040A", "O"},
    {"55040B", "OU"},
    {"2A864886F70D010901", "E"},
}};

// Taken by value so the copy can be put in upper case, since the table holds upper-case digits and
// the comparison is exact: "55040a" becomes "55040A" and gives "O". An OID outside the table gives
// null, which callers must test. The label is a literal and needs no freeing.
const char* LabelOf(std::string oid) {
  std::transform(oid.begin(), oid.end(), oid.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const auto& [known, label] : kNameLabels) {
    if (oid == known) {
      return label;
    }
  }
  return nullptr;
}

constexpr const char* kAttributePath = "sequence/set/sequence/.";

// Gives a flat list of label, value, label, value. The path matches the children of each attribute
// in turn, so even indexes are OIDs and odd ones their values: for a name with C and then CN,
// index 0 is the OID of C, 1 its value, 2 the OID of CN, 3 its value. The first missing OID ends
// the loop.
std::vector<std::string> NameParts(KZ4XMLDLLObject& name) {
  std::vector<std::string> parts;
  for (int i = 0;; i += 2) {
    const std::optional<std::string> oid = Asn1ValueText(name, kAttributePath, i);
    if (!oid) {
      break;
    }
    const char* label = LabelOf(*oid);
    // An attribute without a label is left out whole; the step of 2 in the loop header still
    // passes over its value, so the pairs stay aligned.
    if (label == nullptr) {
      continue;
    }
    parts.emplace_back(label);
    const std::optional<std::string> value = Asn1ValueText(name, kAttributePath, i + 1);
    const std::optional<std::string> element = Asn1ElementText(name, kAttributePath, i + 1);
    // A missing value becomes an empty string, because readers of the list count on a value after
    // each label.
    parts.push_back(value ? Asn1StringValue(element.value_or(""), *value) : std::string());
  }
  return parts;
}

// "YYYYMMDDhhmmss[.fff]Z" as "YYYY-MM-DD hh:mm:ss[.fff]": the last character is dropped.
std::string ProducedAtText(const std::string& time) {
  // Each separator goes in before the character at its index: "20240131120000Z" becomes
  // "2024-01-31 12:00:00".
  static constexpr std::array<std::pair<size_t, char>, 5> kSeparators = {
      {{4, '-'}, {6, '-'}, {8, ' '}, {10, ':'}, {12, ':'}}};
  std::string text;
  // Written as i + 1 < size rather than i < size - 1, which would wrap around for an empty text.
  for (size_t i = 0; i + 1 < time.size(); ++i) {
    for (const auto& [at, separator] : kSeparators) {
      if (at == i) {
        text += separator;
      }
    }
    text += time[i];
  }
  return text;
}

// Loads DER bytes, or the DER inside PEM armour, and tells whether the response status is there.
bool LoadOcspResponse(KZ4XMLDLLObject& response, const std::vector<uint8_t>& bytes) {
  // Loading alone is not enough: the bytes must also show the ENUMERATED status that opens an OCSP
  // response. If either test fails, the bytes are tried as PEM text.
  if (response.setBer(bytes.data(), static_cast<int>(bytes.size())) >= 0 &&
      Asn1ValueText(response, "SEQUENCE/ENUMERATED", 0)) {
    return true;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.find("-----") == std::string_view::npos) {
    return false;
  }
  const std::vector<uint8_t> der = PemToDer(text);
  return !der.empty() && response.setBer(der.data(), static_cast<int>(der.size())) >= 0 &&
         Asn1ValueText(response, "SEQUENCE/ENUMERATED", 0);
}

// Logs the failing step and gives the -1 that ReadOcspResponse returns. The position is what tells
// the failures apart in the log.
int OcspFailure(const char16_t* position) {
  LogAnalizeEnd(u"GetIssuerNameFromOcsp", position, u"-1");
  return -1;
}

}  // namespace

std::vector<std::string> AnalizeSign::GetNameFromCert(const std::vector<uint8_t>& nameDer) {
  LogAnalizeStart(u"GetNameFromCert", u"1.651", u"der");
  KZ4XMLDLLObject name;
  std::vector<std::string> parts;
  if (name.setBer(nameDer.data(), static_cast<int>(nameDer.size())) >= 0) {
    parts = NameParts(name);
  }
  // The logged number counts strings, so a name with three labelled attributes shows 6.
  LogAnalizeEnd(u"GetNameFromCert", u"1.659", LogNumber(static_cast<long long>(parts.size())));
  return parts;
}

// The same reading for a name held as the XML text of an ASN.1 element, the form in which
// ReadOcspResponse has the responder's issuer.
std::vector<std::string> AnalizeSign::GetNameFromCert(const std::string& nameXml) {
  LogAnalizeStart(u"GetNameFromCert", u"1.661", u"xml");
  KZ4XMLDLLObject name;
  std::vector<std::string> parts;
  if (name.setXml(nameXml.c_str()) >= 0) {
    parts = NameParts(name);
  }
  LogAnalizeEnd(u"GetNameFromCert", u"1.669", LogNumber(static_cast<long long>(parts.size())));
  return parts;
}

int AnalizeSign::GetIssuerNameFromOcsp(std::vector<std::string>& outNameParts,
                                       std::string& outTime, std::string& outRequestId,
                                       const std::vector<uint8_t>& response) {
  // Joins the three request parts without a separator. After a failure the list is empty, so the
  // identity is empty too.
  outRequestId.clear();
  std::vector<std::string> requestParts;
  const int result = ReadOcspResponse(outNameParts, outTime, requestParts, response);
  for (const std::string& part : requestParts) {
    outRequestId += part;
  }
  return result;
}

// Works inward: the outer response, its status, the basic response inside, then the first single
// answer. The request parts are filled only on success, but the time and the name may already be
// set when a later step fails, so check the answer before using them.
int AnalizeSign::ReadOcspResponse(std::vector<std::string>& outNameParts, std::string& outTime,
                                  std::vector<std::string>& outRequestParts,
                                  const std::vector<uint8_t>& response) {
  LogAnalizeStart(u"GetIssuerNameFromOcsp", u"1.671",
                  LogNumber(static_cast<long long>(response.size())));
  outNameParts.clear();
  outTime.clear();
  outRequestParts.clear();
  if (response.empty()) {
    return OcspFailure(u"1.673");
  }
  KZ4XMLDLLObject outer;
  if (!LoadOcspResponse(outer, response)) {
    return OcspFailure(u"1.676");
  }
  // "00" is the hexadecimal content of the status "successful"; with another status there is no
  // basic response to read.
  if (Asn1ValueText(outer, "SEQUENCE/ENUMERATED", 0) != "00") {
    return OcspFailure(u"1.678");
  }
  std::optional<std::string> basicHex =
      Asn1ValueText(outer, "SEQUENCE/Context-Specific/SEQUENCE/OCTET_STRING", 0);
  if (!basicHex) {
    return OcspFailure(u"1.681");
  }
  // The OCTET STRING wraps a complete DER structure of its own, so it is decoded and loaded into a
  // second object.
  const std::vector<uint8_t> basicDer = HexToBytes(*basicHex);
  KZ4XMLDLLObject basic;
  basic.setBer(basicDer.data(), static_cast<int>(basicDer.size()));

  std::optional<std::string> producedAt =
      Asn1ValueText(basic, "SEQUENCE/SEQUENCE/GeneralizedTime", 0);
  if (!producedAt) {
    return OcspFailure(u"1.686");
  }
  // The value comes as hexadecimal of the characters, so "3230" must first become "20" before the
  // separators are placed.
  const std::vector<uint8_t> timeBytes = HexToBytes(*producedAt);
  outTime = ProducedAtText(std::string(timeBytes.begin(), timeBytes.end()));

  // An answer need not carry its responder's certificate (the signature or the user's store may
  // hold it): without one the responder's issuer is not named, and the answer is still read.
  const std::optional<std::string> responderIssuer = Asn1ElementText(
      basic, "sequence/context-specific/sequence/sequence/sequence/sequence", 1);
  if (responderIssuer) {
    outNameParts = GetNameFromCert(*responderIssuer);
  }

  // Index 0 takes the first single answer only; further ones in the same response are not looked
  // at.
  const std::optional<std::string> single =
      Asn1ElementText(basic, "SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE", 0);
  if (!single) {
    return OcspFailure(u"1.695");
  }
  KZ4XMLDLLObject certId;
  if (certId.setXml(single->c_str()) < 0) {
    return OcspFailure(u"1.697");
  }
  // Paths now start at the single answer, whose first inner SEQUENCE is the certificate's
  // identity: the digest of the issuer's name, the digest of its key and the serial number.
  const std::optional<std::string> nameDigest =
      Asn1ValueText(certId, "SEQUENCE/SEQUENCE/OCTET_STRING", 0);
  const std::optional<std::string> keyDigest =
      Asn1ValueText(certId, "SEQUENCE/SEQUENCE/OCTET_STRING", 1);
  const std::optional<std::string> serial = Asn1ValueText(certId, "SEQUENCE/SEQUENCE/INTEGER", 0);
  if (!nameDigest || !keyDigest || !serial) {
    return OcspFailure(u"1.702");
  }
  outRequestParts = {*nameDigest, *keyDigest, *serial};
  LogAnalizeEnd(u"GetIssuerNameFromOcsp", u"1.705", u"0");
  return 0;
}
