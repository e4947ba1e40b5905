// The validation values of a loaded signature: reading its certificates, CRLs and OCSP answers
// into the object's lists, handing them out, deleting or inserting the elements that hold them,
// and putting a signature's edited values back into the document it came from. Each member works
// on the chosen signature's own unsigned signature properties only.
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "DigestUtilities.h"
#include "HexText.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLOcsp.h"
#include "KZ4XMLTimeStamp.h"
#include "ValidationDataSteps.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "timestamps/StampedDocumentParse.h"
#include "timestamps/TimeStampSteps.h"
#include "XmlUris.h"
#include "XmlText.h"

namespace {

namespace steps = kz4::xades::validation;
namespace ts = kz4::xades::timestamp;
using steps::Bytes;
using xercesc::DOMElement;
using xercesc::DOMNode;

constexpr char kNoSignatureLog[] = "SignXadesA - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 2390";
constexpr size_t kPlaceholderBytes = 16;
constexpr size_t kOcspResponseTexts = 3;

// One getter over one list: the entry's length, copied when the buffer holds it.
int32_t ListEntry(const std::vector<Bytes>& list, KZ4Error& error, unsigned char* buffer,
                  int32_t size, int32_t index, int32_t* count) {
  error.SetLastError(KZ4ER_OK, nullptr);
  if (count != nullptr) {
    *count = static_cast<int32_t>(list.size());
  }
  if (list.empty() || static_cast<uint32_t>(index) >= list.size()) {
    return -1;
  }
  const Bytes& entry = list[static_cast<size_t>(index)];
  if (buffer != nullptr && size > 0 && static_cast<size_t>(size) >= entry.size()) {
    std::copy(entry.begin(), entry.end(), buffer);
  }
  error.SetLastError(KZ4ER_OK, nullptr);
  return static_cast<int32_t>(entry.size());
}

// Why DeleteDataFromXadesXL keeps the element: the property named as ReplaceDataInXadesXL names
// the ones it keeps.
std::string ArchiveFollowsText(const DOMNode* element) {
  return "UnsignedSignatureProperties/" + kz4::xml::FromXml(element->getLocalName()) +
         " stays: an archive time stamp follows it and may cover it";
}

}  // namespace

bool KZ4XAdES::ChooseXLSignature(KZ4XMLObject& document, std::string& dsPrefix,
                                 std::string& xadesPrefix, std::vector<DOMNode*>& nodes,
                                 int32_t position) {
  const std::string text = m_signatureDocument.c_str();
  if (text.empty() || document.setXml(text.c_str(), true) < 0 ||
      GetXadesType(1, text.c_str(), 0) < 1 || document.getDoc() == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  if (SelectInspectedSignature(document.getDoc(), dsPrefix, xadesPrefix, nodes, position) != 2) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", kNoSignatureLog);
    return false;
  }
  dsPrefix = steps::PrefixWithColon(dsPrefix);
  xadesPrefix = steps::PrefixWithColon(xadesPrefix);
  return true;
}

int32_t KZ4XAdES::ReadDataXadesXL() { return ReadDataXadesXLOf(0); }

int32_t KZ4XAdES::ReadDataXadesXLOf(int32_t position) try {
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<DOMNode*> nodes;
  if (position < 0 || !ChooseXLSignature(document, ds, xades, nodes, position)) {
    return -1;
  }
  if (steps::SignatureCertificate(nodes[0], ds).empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  const Bytes token = steps::TimeStampToken(nodes[1], -1);
  if (!token.empty() && KZ4XMLTimeStamp().ReadToken(token) < 0) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return 0;
  }
  DOMNode* own = steps::ExistingUnsignedSignatureProperties(nodes[1]);
  // The lists hold the XAdES 1.3.2 values only: those inside a XAdES 1.4.1
  // TimeStampValidationData are not read, so never handed out as the signature's.
  // Each list is found in one walk, and holds only values that are DER of their kind: other
  // bytes are never handed out as a certificate, a CRL or an OCSP answer.
  // Each value is marked with where it stands to the archive time stamps: before the newest
  // that holds, it is covered; after it but before one the engine cannot judge here (of the
  // XAdES 1.4.1 form, by a method it does not implement, over a signed file not registered), it
  // may be covered and so may not change; any other value is listed as before, but no archive
  // stamp covers it. A stamp shown not to hold covers nothing, so a copied or forged stamp after
  // added values does not make them covered.
  const bool stamped = !ElementsAlong(nodes[1], kz4::uri::kXades132,
                                      {"UnsignedProperties", "UnsignedSignatureProperties",
                                       "ArchiveTimeStamp"})
                            .empty() ||
                       ts::HoldsXades141(nodes[1], "ArchiveTimeStamp");
  steps::ArchiveStampReach reach;
  std::unique_ptr<ts::StampedDocumentParse> transient;
  if (ts::StampedDocumentParse* parse = stamped ? ArchiveStampParse(position, transient) : nullptr) {
    reach = {ArchiveStampsUpToNewestHoldingIn(*parse), ArchiveStampsUpToNewestCoveringIn(*parse)};
  }
  const auto coveredTexts = [&](std::initializer_list<std::string_view> path) {
    return steps::CoveredTextsAlong(own, path, reach, stamped);
  };
  m_xlCertificates.clear();
  m_xlCertificateCover.clear();
  for (const steps::CoveredText& value :
       coveredTexts({"CertificateValues", "EncapsulatedX509Certificate"})) {
    const Bytes der = value.text.empty() ? Bytes() : Base64TextToBytes(value.text);
    if (der.empty()) {
      break;
    }
    KZ4XMLCertificate certificate(der);
    if (steps::IsDerOf(steps::ValueKind::kCertificate, der) &&
        !certificate.GetIssuerElement().empty() && !certificate.GetSubjectElement().empty()) {
      m_xlCertificates.push_back(der);
      m_xlCertificateCover.push_back(static_cast<int32_t>(value.cover));
    }
  }
  m_xlCrls.clear();
  m_xlCrlCover.clear();
  for (const steps::CoveredText& value :
       coveredTexts({"RevocationValues", "CRLValues", "EncapsulatedCRLValue"})) {
    if (value.text.empty()) {
      break;
    }
    Bytes der = Base64TextToBytes(value.text);
    if (steps::IsDerOf(steps::ValueKind::kCrl, der)) {
      m_xlCrls.push_back(std::move(der));
      m_xlCrlCover.push_back(static_cast<int32_t>(value.cover));
    }
  }
  m_xlOcspResponses.clear();
  m_xlOcspCover.clear();
  for (const steps::CoveredText& value :
       coveredTexts({"RevocationValues", "OCSPValues", "EncapsulatedOCSPValue"})) {
    Bytes der = value.text.empty() ? Bytes() : Base64TextToBytes(value.text);
    if (!steps::IsDerOf(steps::ValueKind::kOcspResponse, der) ||
        ReadOcspResponse(der).size() != kOcspResponseTexts) {
      break;
    }
    m_xlOcspResponses.push_back(std::move(der));
    m_xlOcspCover.push_back(static_cast<int32_t>(value.cover));
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return 1;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::ReadDataXadesXLOf", -1);
}

int32_t KZ4XAdES::GetCertFromXadesXL(unsigned char* buffer, int32_t size, int32_t index,
                                     int32_t* count) {
  return ListEntry(m_xlCertificates, m_error, buffer, size, index, count);
}

int32_t KZ4XAdES::GetCRLFromXadesXL(unsigned char* buffer, int32_t size, int32_t index,
                                    int32_t* count) {
  return ListEntry(m_xlCrls, m_error, buffer, size, index, count);
}

int32_t KZ4XAdES::GetOCSPFromXadesXL(unsigned char* buffer, int32_t size, int32_t index,
                                     int32_t* count) {
  return ListEntry(m_xlOcspResponses, m_error, buffer, size, index, count);
}

int32_t KZ4XAdES::GetXadesXLArchiveCover(int32_t kind, int32_t index) {
  const std::vector<int32_t>* covers[] = {&m_xlCertificateCover, &m_xlCrlCover, &m_xlOcspCover};
  if (kind < 0 || kind > 2) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  const std::vector<int32_t>& list = *covers[kind];
  return index < 0 || static_cast<size_t>(index) >= list.size() ? -1
                                                                : list[static_cast<size_t>(index)];
}

int32_t KZ4XAdES::DeleteDataFromXadesXL() try {
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<DOMNode*> nodes;
  if (!ChooseXLSignature(document, ds, xades, nodes)) {
    return -1;
  }
  DOMNode* own = steps::ExistingUnsignedSignatureProperties(nodes[1]);
  std::vector<DOMNode*> removed;
  for (const char* name : {"CertificateValues", "RevocationValues"}) {
    if (DOMNode* element = steps::ChildNamed(own, name); element != nullptr) {
      removed.push_back(element);
    }
  }
  // Validation data an archive time stamp of either form follows is never taken out, whether or
  // not the engine can judge that stamp.
  for (const DOMNode* element : removed) {
    if (steps::CoveredByArchiveTimeStamp(element)) {
      m_error.SetLastError(KZ4ER_XADES_ARCHIVE_COVERED, ArchiveFollowsText(element).c_str());
      return -1;
    }
  }
  for (DOMNode* element : removed) {
    element->getParentNode()->removeChild(element)->release();
  }
  if (!ReloadOrKeep(document.getXml())) {
    m_error.SetLastError(KZ4ER_XADES_PARSE_FAILED, nullptr);
    return -1;
  }
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::DeleteDataFromXadesXL", -1);
}

int32_t KZ4XAdES::InsertDataInXadesXL(const char* xml) try {
  if (xml == nullptr || *xml == '\0') {
    return -1;
  }
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<DOMNode*> nodes;
  if (!ChooseXLSignature(document, ds, xades, nodes)) {
    return -1;
  }
  DOMNode* own = steps::ExistingUnsignedSignatureProperties(nodes[1]);
  if (own == nullptr) {
    return -1;
  }
  // A comment of random digits marks the place; the caller's text replaces it as it stands.
  const std::string digits =
      kz4::text::HexText(GenerateRandomBytes(kPlaceholderBytes), kz4::text::HexCase::kUpper);
  DOMNode* mark = document.getDocument()->createComment(kz4::xml::XmlPtr(kz4::xml::ToXml(digits)));
  DOMNode* firstElement = own->getFirstChild();
  while (firstElement != nullptr && firstElement->getNodeType() != DOMNode::ELEMENT_NODE) {
    firstElement = firstElement->getNextSibling();
  }
  if (firstElement == nullptr) {
    own->appendChild(mark);
  } else {
    own->insertBefore(mark, firstElement->getNextSibling());
  }
  std::string text = document.getXml();
  const std::string placeholder = "<!--" + digits + "-->";
  const size_t at = text.find(placeholder);
  if (at == std::string::npos) {
    return -1;
  }
  text.replace(at, placeholder.size(), xml);
  if (!ReloadOrKeep(text)) {
    m_error.SetLastError(KZ4ER_XADES_PARSE_FAILED, nullptr);
    return -1;
  }
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::InsertDataInXadesXL", -1);
}

int32_t KZ4XAdES::ReplaceDataInXadesXL(int32_t index, const char* edited) try {
  if (edited == nullptr || *edited == '\0' || index < 0) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  // A text parsed, with the signature at a position and its qualifying properties chosen.
  struct Chosen {
    explicit Chosen(std::string whole) : text(std::move(whole)) {}
    std::string text;
    KZ4XMLObject parsed;
    std::string ds;
    std::string xades;
    std::vector<DOMNode*> nodes;
  };
  const auto choose = [this](Chosen& chosen, int32_t position) {
    return !chosen.text.empty() && chosen.parsed.setXml(chosen.text.c_str(), true) >= 0 &&
           SelectInspectedSignature(chosen.parsed.getDoc(), chosen.ds, chosen.xades,
                                    chosen.nodes, position) == 2;
  };
  Chosen stored{m_signatureDocument.c_str()};
  Chosen alone{edited};
  if (!choose(stored, index) || !choose(alone, 0)) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  // Another signature's text, or one whose signed parts changed, is never put in its place.
  const ts::SignedParts signedParts = ts::ReadSignedParts(stored.nodes[0], stored.ds);
  const std::optional<kz4::xades::ElementSpan> from =
      ts::ElementSpanIn(alone.text, ts::UnsignedSignaturePropertiesOf(alone.nodes[1]));
  const std::optional<kz4::xades::ElementSpan> to =
      ts::ElementSpanIn(stored.text, ts::UnsignedSignaturePropertiesOf(stored.nodes[1]));
  if (ts::ReadSignedParts(alone.nodes[0], alone.ds) != signedParts || !from || !to) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, nullptr);
    return -1;
  }
  Chosen result{stored.text.substr(0, to->begin) +
                alone.text.substr(from->begin, from->end - from->begin) +
                stored.text.substr(to->end)};
  if (!choose(result, index)) {
    m_error.SetLastError(KZ4ER_XADES_PARSE_FAILED, nullptr);
    return -1;
  }
  // What others signed or stamped stays: only values no archive stamp covers change, a stamp the
  // engine cannot judge covering what lies before it.
  if (const std::optional<steps::EditRefusal> refusal = steps::RefusedPropertiesEdit(
          ts::UnsignedSignaturePropertiesOf(stored.nodes[1]),
          ts::UnsignedSignaturePropertiesOf(result.nodes[1]),
          ArchiveStampsUpToNewestCoveringAt(stored.text, index))) {
    m_error.SetLastError(refusal->code, refusal->text.c_str());
    return -1;
  }
  const std::string& replaced = result.text;
  const int number = ts::ElementNumber(stored.nodes[0]);
  if (!ReloadOrKeep(replaced) ||
      ts::ReadSignedPartsAt(m_signatureDocument, number, stored.ds) != signedParts) {
    SetSignatureFile2(1, stored.text.c_str());
    m_error.SetLastError(KZ4ER_XADES_PARSE_FAILED, nullptr);
    return -1;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::ReplaceDataInXadesXL", -1);
}
