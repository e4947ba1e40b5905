// Steps shared by the validation-data members: see ValidationDataSteps.h.
#include "ValidationDataSteps.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMText.hpp>

#include "common/Base64Text.h"
#include "common/KZ4XAdESCodes.h"
#include "common/XmlDsigAlgorithms.h"
#include "document/CanonicalNodeText.h"
#include "DigestUtilities.h"
#include "HashAlgorithms.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLObject.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "KZ4XMLTimeStamp.h"
#include "timestamps/TimeStampSteps.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace kz4::xades::validation {

namespace {

using xercesc::DOMElement;
using xercesc::DOMNode;

// The element's text as KZ4XMLObject::getValue gives it: its first text child.
std::string FirstText(const DOMNode* element) {
  for (const DOMNode* child = element == nullptr ? nullptr : element->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    // A comment or child element ahead of the text is passed over, and a CDATA section does not
    // count as text. Text split by a comment yields just the part before it: abc, a comment, then
    // def gives abc.
    if (child->getNodeType() == DOMNode::TEXT_NODE) {
      return kz4::xml::FromXml(child->getNodeValue());
    }
  }
  return {};
}

Bytes DecodedOrNothing(const std::string& text) {
  return text.empty() ? Bytes() : Base64TextToBytes(text);
}

}  // namespace

// An empty prefix stays empty, so that names built from it carry no stray colon. A prefix already
// ending in a colon is returned as it came, so applying this twice does no harm.
std::string PrefixWithColon(std::string prefix) {
  if (!prefix.empty() && prefix.back() != ':') {
    prefix += ':';
  }
  return prefix;
}

// A negative index selects the first signature time stamp, and zero or more selects an archive
// time stamp by its place in the walk. An index past the end and an element without text both give
// empty bytes, so the caller cannot tell them apart.
Bytes TimeStampToken(DOMNode* qualifyingProperties, int32_t index) {
  const std::vector<std::string> texts =
      TextsAlong(qualifyingProperties,
                 {"UnsignedProperties", "UnsignedSignatureProperties",
                  index < 0 ? "SignatureTimeStamp" : "ArchiveTimeStamp", "EncapsulatedTimeStamp"});
  // The negative case has to become 0 before the cast, since -1 as a size_t would be larger than
  // the list could ever be.
  const size_t at = index < 0 ? 0 : static_cast<size_t>(index);
  return at < texts.size() ? DecodedOrNothing(texts[at]) : Bytes();
}

// Entry 0 belongs to the signature time stamp and entry n + 1 to archive stamp n. The list ends at
// the first empty token, so later stamps are left out: a signature stamp, one good archive stamp,
// an empty one and another good one give two certificates. An empty list means there was no
// signature token, while nullopt means a token could not be read.
std::optional<std::vector<Bytes>> TimeStampAuthorityCertificates(DOMNode* qualifyingProperties) {
  // The tokens in the order TimeStampToken numbers them, the archive stamps found in one walk.
  std::vector<Bytes> tokens{TimeStampToken(qualifyingProperties, -1)};
  // Without a signature token the loop below would stop at once, so the archive stamps are not
  // even collected.
  if (!tokens.front().empty()) {
    for (const std::string& text :
         TextsAlong(qualifyingProperties, {"UnsignedProperties", "UnsignedSignatureProperties",
                                           "ArchiveTimeStamp", "EncapsulatedTimeStamp"})) {
      tokens.push_back(DecodedOrNothing(text));
    }
  }
  std::vector<Bytes> certificates;
  for (const Bytes& token : tokens) {
    if (token.empty()) {
      return certificates;
    }
    KZ4XMLTimeStamp stamp;
    if (stamp.ReadToken(token) < 0) {
      return std::nullopt;
    }
    certificates.push_back(stamp.GetCertificate());
  }
  return certificates;
}

// An element without text still adds an empty string, which keeps positions in the result equal to
// positions in the walk. TimeStampToken relies on this for its numbering.
std::vector<std::string> TextsAlong(const DOMNode* start,
                                    std::initializer_list<std::string_view> steps) {
  std::vector<std::string> texts;
  for (const DOMNode* element : ElementsAlong(start, kz4::uri::kXades132, steps)) {
    texts.push_back(FirstText(element));
  }
  return texts;
}

// Takes start as the parent of the archive time stamps and counts those from 1. With the children
// A, stamp 1, B, stamp 2, C and a reach of holding 1 and covering 2, texts in A are
// kBeforeHolding, those in B kBeforeNotJudged, and those in C kUncovered if stamped is set,
// otherwise kNoArchiveStamp.
std::vector<CoveredText> CoveredTextsAlong(const DOMNode* start,
                                           std::initializer_list<std::string_view> steps,
                                           ArchiveStampReach reach, bool stamped) {
  std::vector<CoveredText> texts;
  const DOMNode* holding = nullptr;
  const DOMNode* covering = nullptr;
  int32_t stamps = 0;
  for (const DOMNode* child = start == nullptr ? nullptr : start->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (kz4::xades::timestamp::IsArchiveTimeStamp(child)) {
      ++stamps;
      holding = stamps == reach.holding ? child : holding;
      // Taking the larger number keeps the covering stamp from lying ahead of the holding one. A
      // number that no stamp has leaves the pointer null, and then nothing counts as before it.
      covering = stamps == std::max(reach.holding, reach.covering) ? child : covering;
    }
  }
  // The elements come in document order, so one walk along the properties places them all.
  const DOMNode* walked = start == nullptr ? nullptr : start->getFirstChild();
  bool beforeHolding = holding != nullptr;
  bool beforeCovering = covering != nullptr;
  for (const DOMNode* element : ElementsAlong(start, kz4::uri::kXades132, steps)) {
    const DOMNode* property = element;
    // Climbs to the direct child of start that contains the element, because only direct children
    // can be ordered against the stamps. Every element must lie beneath start, or the climb would
    // run off the top of the tree.
    while (property->getParentNode() != start) {
      property = property->getParentNode();
    }
    // The walk resumes where the previous element left it, and a flag that has turned false stays
    // false. Both depend on the elements arriving in document order.
    for (; walked != nullptr && walked != property; walked = walked->getNextSibling()) {
      beforeHolding = beforeHolding && walked != holding;
      beforeCovering = beforeCovering && walked != covering;
    }
    ArchiveCover cover = stamped ? ArchiveCover::kUncovered : ArchiveCover::kNoArchiveStamp;
    if (beforeHolding) {
      cover = ArchiveCover::kBeforeHolding;
    } else if (beforeCovering) {
      cover = ArchiveCover::kBeforeNotJudged;
    }
    texts.push_back({FirstText(element), cover});
  }
  return texts;
}

bool IsDerOf(ValueKind kind, const Bytes& bytes) {
  using kz4::openssl::DecodeWholeDer;
  bool read = false;
  switch (kind) {
    case ValueKind::kCertificate:
      read = DecodeWholeDer<X509, X509_free>(d2i_X509, bytes.data(), bytes.size()) != nullptr;
      break;
    case ValueKind::kCrl:
      read = DecodeWholeDer<X509_CRL, X509_CRL_free>(d2i_X509_CRL, bytes.data(), bytes.size()) !=
             nullptr;
      break;
    case ValueKind::kOcspResponse:
      read = DecodeWholeDer<OCSP_RESPONSE, OCSP_RESPONSE_free>(d2i_OCSP_RESPONSE, bytes.data(),
                                                               bytes.size()) != nullptr;
      break;
  }
  // A failed decode leaves entries in OpenSSL's per-thread error queue, where a later call that
  // inspects the queue could take them for its own. Clearing also drops whatever was queued before
  // this call.
  ERR_clear_error();
  return read;
}

Bytes SignatureCertificate(DOMNode* signature, const std::string& dsPrefix) {
  // The certificate the value check uses, by the reader's one rule.
  std::string bare = dsPrefix;
  if (!bare.empty() && bare.back() == ':') {
    bare.pop_back();
  }
  Bytes certificate;
  if (KZ4XMLSignature::SignerCertificateOf(signature, bare, certificate) != 0) {
    return {};
  }
  return certificate;
}

// Each stage sets failure before it can fail, so the value has meaning only when null is returned;
// after success it still holds kNoSignedPropertiesElement.
DOMNode* QualifyingPropertiesOfSelected(KZ4XMLSignature& reader, QualifyingFailure& failure) {
  failure = QualifyingFailure::kNoSignedPropertiesReference;
  std::string uri;
  for (int32_t position = 0;; ++position) {
    std::vector<unsigned char> digest;
    std::string xpath;
    std::string transform;
    const int32_t read = reader.GetReferenceData(position, uri, digest, xpath, transform);
    if (read < 0) {
      return nullptr;
    }
    if (read == kReferenceSignedProperties) {
      break;
    }
  }
  // A same-document reference needs a # and at least one character of Id. The URI serves only for
  // this check, as the element itself is looked up through the signature node.
  if (uri.size() < 2) {
    return nullptr;
  }
  failure = QualifyingFailure::kNoSignedPropertiesElement;
  // The signed properties the verifier checks: in the signature's own Object, never those of a
  // countersignature or of another signature that carry the same Id.
  DOMNode* signedProperties =
      KZ4XMLSignature::CoveredSignedProperties(reader.GetSignatureNode(), reader.GetDsPrefix());
  return signedProperties == nullptr ? nullptr : signedProperties->getParentNode();
}

DOMElement* ChildNamed(const DOMNode* parent, std::string_view localName) {
  return static_cast<DOMElement*>(FirstChildNamed(parent, kz4::uri::kXades132, localName));
}

// The new element belongs to the document but hangs nowhere in the tree until the caller appends
// it. Empty text adds no text node.
DOMElement* NewElement(xercesc::DOMDocument* document, const char* namespaceUri,
                       const std::string& qualifiedName, const std::string& text) {
  DOMElement* element = NewElementIn(document, namespaceUri, qualifiedName);
  if (!text.empty()) {
    element->appendChild(document->createTextNode(kz4::xml::XmlPtr(kz4::xml::ToXml(text))));
  }
  return element;
}

// The prefix is used only when a child has to be created; an existing one is found by namespace
// and local name and keeps its own prefix. A null parent gives null, which lets
// UnsignedSignatureProperties chain two calls without a check between them.
DOMElement* ChildNamedOrAppended(DOMNode* parent, const std::string& xadesPrefixWithColon,
                                 const std::string& localName) {
  DOMElement* child = ChildNamed(parent, localName);
  if (child == nullptr && parent != nullptr) {
    child = NewElement(parent->getOwnerDocument(), kz4::uri::kXades132,
                       xadesPrefixWithColon + localName);
    parent->appendChild(child);
  }
  return child;
}

// Creates whichever of the two levels is missing, so it changes the document. For a lookup that
// must leave the tree alone, use ExistingUnsignedSignatureProperties.
DOMElement* UnsignedSignatureProperties(DOMNode* qualifyingProperties,
                                        const std::string& xadesPrefixWithColon) {
  DOMElement* unsignedProperties =
      ChildNamedOrAppended(qualifyingProperties, xadesPrefixWithColon, "UnsignedProperties");
  return ChildNamedOrAppended(unsignedProperties, xadesPrefixWithColon,
                              "UnsignedSignatureProperties");
}

DOMElement* ExistingUnsignedSignatureProperties(const DOMNode* qualifyingProperties) {
  return ChildNamed(ChildNamed(qualifyingProperties, "UnsignedProperties"),
                    "UnsignedSignatureProperties");
}

// Removes the element if it has no element children, then does the same for an UnsignedProperties
// parent left empty by that. Whitespace and comments do not keep an element alive and go with it.
// The nodes are released, so the caller's pointer must not be used after a removal.
void DropWhenEmpty(DOMElement* unsignedSignatureProperties) {
  DOMNode* element = unsignedSignatureProperties;
  while (element != nullptr && element->getParentNode() != nullptr) {
    for (DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
        return;
      }
    }
    // The parent has to be fetched first, since the element is detached and freed on the next
    // line.
    DOMNode* parent = element->getParentNode();
    parent->removeChild(element)->release();
    element = IsNamed(parent, kz4::uri::kXades132, "UnsignedProperties") ? parent : nullptr;
  }
}

// Looks only at later siblings, so element must be a direct child of the node that holds the
// archive stamps, and not null.
bool CoveredByArchiveTimeStamp(const DOMNode* element) {
  for (const DOMNode* next = element->getNextSibling(); next != nullptr;
       next = next->getNextSibling()) {
    if (kz4::xades::timestamp::IsArchiveTimeStamp(next)) {
      return true;
    }
  }
  return false;
}

namespace {

bool IsValidationValues(const DOMNode* node) {
  return IsNamed(node, kz4::uri::kXades132, "CertificateValues") ||
         IsNamed(node, kz4::uri::kXades132, "RevocationValues");
}

// The element children of parent in document order.
std::vector<const DOMNode*> ElementChildren(const DOMNode* parent) {
  std::vector<const DOMNode*> children;
  for (const DOMNode* child = parent == nullptr ? nullptr : parent->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      children.push_back(child);
    }
  }
  return children;
}

// Canonical XML of the property with comments and every declaration in scope, so that a
// rebound prefix or an edited comment shows; nothing when it cannot be written.
std::optional<std::string> ComparedText(const DOMNode* property) {
  std::string text;
  const XmlDsigCanonicalization* method = CanonicalizationOfUri(kz4::uri::kC14nWithComments);
  if (method == nullptr || !CanonicalNodeText(property, *method, {}, text)) {
    return std::nullopt;
  }
  return text;
}

// Whether the two lists hold the same properties in the same order; where they part, the
// property of before (or, when before has no more, the one after adds) goes to differing.
bool SameProperties(const std::vector<const DOMNode*>& before,
                    const std::vector<const DOMNode*>& after, const DOMNode*& differing) {
  // Running to the longer length exposes added and missing properties. Before A, B against after A
  // reports B from before; before A against after A, B reports B from after. One side is always
  // present, so differing is never null on a false result.
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    const DOMNode* was = i < before.size() ? before[i] : nullptr;
    const DOMNode* now = i < after.size() ? after[i] : nullptr;
    const std::optional<std::string> wasText = was == nullptr ? std::nullopt : ComparedText(was);
    // A property that cannot be written canonically counts as changed, even if both sides fail
    // alike.
    if (!wasText || now == nullptr || ComparedText(now) != wasText) {
      differing = was != nullptr ? was : now;
      return false;
    }
  }
  return true;
}

std::string RefusalText(const DOMNode* property, const char* why) {
  return "UnsignedSignatureProperties/" + kz4::xml::FromXml(property->getLocalName()) +
         " is not as it was in the edited text: " + why;
}

}  // namespace

// Splits the properties in two. Everything up to and including the stamp numbered covering must be
// unchanged; beyond it, certificate and revocation values may come, go or move, while the
// remaining properties must keep their content and order.
std::optional<EditRefusal> RefusedPropertiesEdit(const DOMNode* before, const DOMNode* after,
                                                 int32_t covering) {
  const std::vector<const DOMNode*> was = ElementChildren(before);
  const std::vector<const DOMNode*> now = ElementChildren(after);
  size_t covered = 0;
  // For values, stamp, values, stamp and a covering of 1, the loop stops with covered at 2, just
  // past the first stamp. A covering of 0 protects nothing here, and one above the number of
  // stamps protects the whole list.
  for (; covering > 0 && covered < was.size(); ++covered) {
    covering -= kz4::xades::timestamp::IsArchiveTimeStamp(was[covered]) ? 1 : 0;
  }
  const DOMNode* differing = nullptr;
  const auto first = [](const std::vector<const DOMNode*>& list, size_t count) {
    return std::vector<const DOMNode*>(list.begin(), list.begin() + std::min(count, list.size()));
  };
  if (!SameProperties(first(was, covered), first(now, covered), differing)) {
    return EditRefusal{KZ4ER_XADES_ARCHIVE_COVERED,
                       RefusalText(differing, "an archive time stamp covers it")};
  }
  const auto keptAfter = [covered](const std::vector<const DOMNode*>& list) {
    std::vector<const DOMNode*> kept;
    for (size_t i = covered; i < list.size(); ++i) {
      if (!IsValidationValues(list[i])) {
        kept.push_back(list[i]);
      }
    }
    return kept;
  };
  // Applying covered to both lists is sound because the check above has shown their first covered
  // entries to match.
  if (!SameProperties(keptAfter(was), keptAfter(now), differing)) {
    return EditRefusal{KZ4ER_XADES_INCORRECT,
                       RefusalText(differing, "only validation values may change")};
  }
  return std::nullopt;
}

std::string Sha1Base64(const Bytes& bytes) {
  return BytesToBase64Text(ComputeDigest(bytes.data(), bytes.size(), kz4::hash::kSha1));
}

std::string CrlIssuerName(const Bytes& crl) {
  // d2i_X509_CRL moves the pointer it is given, hence a separate variable.
  const unsigned char* p = crl.data();
  const kz4::openssl::X509CrlPtr parsed(d2i_X509_CRL(nullptr, &p, static_cast<long>(crl.size())));
  if (parsed == nullptr) {
    return {};
  }
  // The issuer is owned by the parsed CRL, so it is encoded while parsed is still alive. The name
  // then goes from DER through XML to text, and a failure on the way gives an empty string.
  const auto der = kz4::openssl::DerBytes(i2d_X509_NAME, X509_CRL_get_issuer(parsed.get()));
  KZ4XMLObject name;
  if (!der || name.setBer(*der) < 0) {
    return {};
  }
  return KZ4XMLCertificate().NameToText(name.getXml());
}

std::optional<std::string> CrlIssueTime(const Bytes& crl) {
  const unsigned char* p = crl.data();
  const kz4::openssl::X509CrlPtr parsed(d2i_X509_CRL(nullptr, &p, static_cast<long>(crl.size())));
  if (parsed == nullptr) {
    return std::nullopt;
  }
  // ASN1_TIME_to_tm reads a UTCTime year by the 50/50 rule of RFC 5280.
  std::tm time{};
  // Given a null time, ASN1_TIME_to_tm would fill in the current time, but a CRL that parsed has
  // this mandatory field. The result is in UTC, which is why the format can end in a literal Z:
  // 240305070809Z becomes 2024-03-05T07:08:09Z.
  if (ASN1_TIME_to_tm(X509_CRL_get0_lastUpdate(parsed.get()), &time) != 1) {
    return std::nullopt;
  }
  char text[32] = {};
  if (std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &time) == 0) {
    return std::nullopt;
  }
  return std::string(text);
}

bool AnyIdInUse(DOMNode* start, const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) {
    // The ids are joined with slashes, so a and b become a/b, and one findNodeById call covers
    // them all.
    list += (list.empty() ? "" : "/") + id;
  }
  KZ4XMLObject document;
  document.setDoc(start);
  return document.findNodeById(list.c_str()) != nullptr;
}

}  // namespace kz4::xades::validation
