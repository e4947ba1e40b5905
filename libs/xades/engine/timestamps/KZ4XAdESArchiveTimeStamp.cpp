// Archive time stamps (XAdES-A): SignXadesA adds an ArchiveTimeStamp over what an XAdES 1.3.2
// archive time stamp covers to signature 0 of a document (as the verifier selects it), and
// XadesASign to the signature of the loaded document chosen by Id or index, writing only new
// bytes into that signature's unsigned signature properties; and the readers the form query
// shares.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "DigestUtilities.h"
#include "HashAlgorithms.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "ScopedCleanup.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "TimeStampSteps.h"
#include "XmlUris.h"

namespace ts = kz4::xades::timestamp;

namespace {

constexpr char kContainerIdBase[] = "Id-ATS-";
constexpr char kEncapsulatedIdBase[] = "Id-EATS-";
constexpr size_t kShortestAddress = 7;  // "http://"

constexpr char kLogFtp[] = "SignXadesT- ftp - not implemented yet";
constexpr char kLogArgument[] = "SignXadesT- error argument";
constexpr char kLogNoSignature[] = "SignXadesA - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 2390";
constexpr char kLogAuthorityRefused[] = "SignXadesA - time-stamp authority not accepted";

// The XML text of the first unsigned signature property of that name. Only the signature's own
// properties count: those of a countersignature inside them belong to that one.
std::string UnsignedPropertyText(KZ4XMLObject& qualifying, const char* localName) {
  const std::vector<xercesc::DOMNode*> found =
      ElementsAlong(qualifying.getDoc(), kz4::uri::kXades132,
                    {"UnsignedProperties", "UnsignedSignatureProperties", localName});
  return found.empty() ? std::string() : SerializeNode(found.front());
}

}  // namespace

std::vector<unsigned char> KZ4XAdES::GetCertificate(KZ4XMLObject& signature,
                                                    std::string dsPrefix) {
  const std::string p = ts::PrefixWithColon(dsPrefix);
  const std::string text =
      signature.getValue((p + "KeyInfo/" + p + "X509Data/" + p + "X509Certificate").c_str(), 0);
  return text.empty() ? std::vector<unsigned char>() : Base64TextToBytes(text);
}

std::string KZ4XAdES::GetXadesXLData(KZ4XMLObject& qualifying) {
  return UnsignedPropertyText(qualifying, "CertificateValues") +
         UnsignedPropertyText(qualifying, "RevocationValues");
}

std::string KZ4XAdES::GetXadesAData(KZ4XMLObject& qualifying) {
  return UnsignedPropertyText(qualifying, "ArchiveTimeStamp");
}

bool KZ4XAdES::SignXadesA(int16_t mode, const char* source, const char* address,
                          const char* login, const char* password) try {
  std::string text;
  if (source == nullptr || !ReadData(mode, source, text) || text.empty() ||
      !SetSignatureFile2(1, text.c_str())) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  // The stored text is the one grown: its bytes are what the caller gets back.
  const std::string stored = m_signatureDocument;
  KZ4XMLObject document;
  if (document.setXml(stored.c_str(), true) < 0 || document.getDoc() == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  if (!AcceptsArchiveAddress(address)) {
    return false;
  }
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (SelectInspectedSignature(document.getDoc(), ds, xades, nodes) != 2) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", kLogNoSignature);
    return false;
  }
  const std::optional<std::string> grown =
      StampArchive(stored, nodes[0], ds, nodes[1], xades, address, login, password);
  if (!grown) {
    m_signatureDocument = stored;
    return false;
  }
  m_signatureDocument = *grown;
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignXadesA", false);
}

bool KZ4XAdES::XadesASign(int32_t index, const char* id, const char* address, const char* login,
                          const char* password) try {
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });
  const std::string before = m_signatureDocument;
  if (!AcceptsArchiveAddress(address)) {
    return false;
  }
  // The signature as the other extending members choose it: by Id, else by index.
  KZ4XMLSignature reader(before.c_str(), index);
  xercesc::DOMNode* signedProperties = ts::ChosenSignedProperties(reader, id);
  // Properties of these names in another namespace are no XAdES properties.
  if (!IsNamed(signedProperties, kz4::uri::kXades132, "SignedProperties") ||
      !IsNamed(signedProperties->getParentNode(), kz4::uri::kXades132, "QualifyingProperties")) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, nullptr);
    LogOperation("%s", kLogNoSignature);
    return false;
  }
  xercesc::DOMNode* qualifyingProperties = signedProperties->getParentNode();
  const std::optional<std::string> grown =
      StampArchive(before, reader.GetSignatureNode(), reader.GetDsPrefix(), qualifyingProperties,
                   PrefixOf(qualifyingProperties), address, login, password);
  if (!grown) {
    return false;
  }
  if (!SetSignatureFile2(1, grown->c_str())) {
    m_signatureDocument = before;
    m_error.SetLastError(KZ4ER_XADES_NOT_STORED, nullptr);
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::XadesASign", false);
}

bool KZ4XAdES::AcceptsArchiveAddress(const char* address) {
  const std::string_view server = address != nullptr ? address : "";
  if (server.starts_with("ftp://")) {
    m_error.SetLastError(KZ4ER_NOT_IMPLEMENTED, nullptr);
    LogOperation("%s", kLogFtp);
    return false;
  }
  // https is accepted with verified TLS, as for the signature time stamp.
  if (server.size() < kShortestAddress ||
      !(server.starts_with("http://") || server.starts_with("https://"))) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    LogOperation("%s", kLogArgument);
    return false;
  }
  return true;
}

std::optional<std::string> KZ4XAdES::StampArchive(const std::string& text,
                                                  xercesc::DOMNode* signature,
                                                  const std::string& dsPrefix,
                                                  xercesc::DOMNode* qualifyingProperties,
                                                  const std::string& xadesPrefix,
                                                  const char* address, const char* login,
                                                  const char* password) {
  KZ4XMLObject qualifying;
  qualifying.setDoc(qualifyingProperties);
  // An archive time stamp keeps validation values valid; without them it has nothing to keep.
  if (GetXadesXLData(qualifying).empty()) {
    m_error.SetLastError(KZ4ER_XADES_NO_VALIDATION_DATA, nullptr);
    return std::nullopt;
  }
  // The signed files are read once: the stamp covers the octets checked after the write.
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
  const ts::OutsideReferenceContent outside =
      [this, &files](const std::string& uri) -> std::optional<std::string> {
    for (const auto& [name, content] : files) {
      if (name == uri) {
        return content;
      }
    }
    return files.emplace_back(uri, RegisteredOutsideContent(uri)).second;
  };
  const std::optional<std::string> input = ts::ArchiveTimeStampInput(
      signature, qualifyingProperties, ts::UnsignedSignaturePropertiesOf(qualifyingProperties),
      nullptr, outside);
  if (!input) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return std::nullopt;
  }
  const std::vector<unsigned char> imprint = ComputeDigest(
      reinterpret_cast<const unsigned char*>(input->data()), input->size(), kz4::hash::kSha1);
  int32_t outcome = 0;
  TokenRequestWindow window;
  const std::string token =
      SendImprintToTSAServer(imprint, address, login, password, outcome, window);
  if (token.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return std::nullopt;
  }
  // Only a stamp the verification would accept is written.
  if (const std::optional<std::string> refused = RefusedTimeStampAuthority(token, window)) {
    m_error.SetLastError(KZ4ER_BAD_DATA, refused->c_str());
    LogOperation("%s", kLogAuthorityRefused);
    return std::nullopt;
  }

  xercesc::DOMNode* document = signature->getOwnerDocument();
  const int number = ts::FreeSharedNumber(document, {kContainerIdBase, kEncapsulatedIdBase});
  const std::string containerId = kContainerIdBase + std::to_string(number);
  const std::string xml =
      ts::TimeStampContainerXml(xadesPrefix, "ArchiveTimeStamp", containerId,
                                kEncapsulatedIdBase + std::to_string(number), token);
  const std::optional<std::string> grown = ts::InsertUnsignedSignatureProperty(
      text, document, qualifyingProperties, xadesPrefix, xml);
  // The grown text must hold the signed parts unchanged, and the new stamp must cover there
  // exactly what was stamped.
  const int signatureNumber = ts::ElementNumber(signature);
  const std::optional<ts::SignedParts> after =
      grown ? ts::ReadSignedPartsAt(*grown, signatureNumber, dsPrefix) : std::nullopt;
  if (!after || *after != ts::ReadSignedParts(signature, dsPrefix) ||
      ts::ArchiveTimeStampInputAt(*grown, signatureNumber, ts::ElementNumber(qualifyingProperties),
                                  containerId, outside) != input) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return std::nullopt;
  }
  return grown;
}
