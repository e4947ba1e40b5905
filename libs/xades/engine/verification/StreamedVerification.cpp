#include "StreamedVerification.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AsciiCase.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "common/XmlDsigAlgorithms.h"
#include "document/XmlElementSpans.h"

namespace kz4::xades::verification {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// The local part of a qualified name: after its first colon.
std::string_view LocalPart(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Whether the local part of name is word in any case of the letters a to z: the reader knows a
// signature by the names of its children compared so, "signedinfo" as well as "SignedInfo".
bool LocalPartIsInAnyCase(std::string_view name, std::string_view word) {
  const std::string_view local = LocalPart(name);
  return local.size() == word.size() && kz4::text::StartsWithNoCase(local, word);
}

// What the walk over the stored text finds: the root, the elements named Signature and whether
// an element named SignedInfo stands outside the one signature there may be.
struct WalkFindings {
  bool rootSeen = false;
  bool secondRoot = false;
  EnvelopedLayout layout;
  int signatures = 0;
  bool signatureAmongRootChildren = false;
  // Begin and end of each element named SignedInfo in any case.
  std::vector<std::pair<size_t, size_t>> signedInfos;
};

WalkFindings WalkStored(std::string_view stored, bool& walked) {
  WalkFindings found;
  ElementWalker walker;
  walker.opened = [&found](std::string_view name, size_t begin, size_t startTagEnd, size_t depth) {
    if (depth == 0) {
      found.secondRoot = found.rootSeen;
      found.rootSeen = true;
      found.layout.rootName = name;
      found.layout.rootBegin = begin;
      found.layout.rootStartTagEnd = startTagEnd;
    }
  };
  walker.closed = [&found](std::string_view name, const ElementSpan& span, size_t depth) {
    const std::string_view local = LocalPart(name);
    if (local == "Signature") {
      ++found.signatures;
      found.signatureAmongRootChildren = depth == 1;
      found.layout.signatureBegin = span.begin;
      found.layout.signatureEnd = span.end;
    } else if (LocalPartIsInAnyCase(name, "SignedInfo")) {
      found.signedInfos.emplace_back(span.begin, span.end);
    }
  };
  walked = WalkElementSpans(stored, walker);
  return found;
}

// The text outside the Signature element: before it and behind it.
bool OccursOutsideSignature(std::string_view stored, const EnvelopedLayout& layout,
                            std::string_view piece) {
  return stored.substr(0, layout.signatureBegin).find(piece) != std::string_view::npos ||
         stored.substr(layout.signatureEnd).find(piece) != std::string_view::npos;
}

// Whether Reference k of the signature (its URI read as uri) is of a form this route judges as
// the current route does: "" written by Canonical XML (the enveloped transform or none, no
// filter), or "#" and one Id that an element of the signature carries and that occurs nowhere
// outside the signature's text (so that no lookup over the whole document could find it there).
bool ReferenceJudgedHere(const KZ4XMLSignature& reader, int32_t k, const std::string& uri,
                         const std::string& xpath, std::string_view stored,
                         const EnvelopedLayout& layout) {
  if (uri.empty()) {
    const KZ4XMLSignature::IdTransforms transforms =
        KZ4XMLSignature::TransformsOf(reader.ReferenceElement(k, uri));
    return xpath.empty() && transforms.exact && !transforms.filtered && !transforms.base64 &&
           (transforms.canonicalization == nullptr || !transforms.canonicalization->exclusive);
  }
  if (uri.size() < 2 || uri[0] != '#') {
    return false;
  }
  const std::string id = uri.substr(1);
  // One Id (a "/" lists several), no blanks the lookup would trim, nothing that is written
  // escaped in a text.
  if (id.find_first_of("/&<>\"'") != std::string::npos ||
      id.find_first_of(kBlanks) != std::string::npos) {
    return false;
  }
  if (OccursOutsideSignature(stored, layout, id)) {
    return false;
  }
  const xercesc::DOMNode* named = KZ4XMLSignature::ReferencedElement(reader.GetSignatureNode(), id);
  const xercesc::DOMDocument* document = reader.GetDocument();
  return named != nullptr && document != nullptr &&
         named != static_cast<const xercesc::DOMNode*>(document->getDocumentElement());
}

// Every Reference of SignedInfo judged here, at most one of them "": kNone, or the reason the
// current route takes the signature. A reference that cannot be read is judged there too.
CurrentRouteReason ReferencesJudgedHere(KZ4XMLSignature& reader, std::string_view stored,
                                        const EnvelopedLayout& layout) {
  int enveloped = 0;
  for (int32_t k = 0;; ++k) {
    std::string uri;
    std::vector<unsigned char> digest;
    std::string xpath;
    std::string transform;
    const int32_t read = reader.GetReferenceData(k, uri, digest, xpath, transform);
    if (read == kReferenceNotFound) {
      return CurrentRouteReason::kNone;
    }
    if (read < 0 || !ReferenceJudgedHere(reader, k, uri, xpath, stored, layout)) {
      return CurrentRouteReason::kReferenceForm;
    }
    enveloped += uri.empty() ? 1 : 0;
    if (enveloped > 1) {
      return CurrentRouteReason::kReferenceForm;
    }
  }
}

// While it lives, the stored text is DocumentWithoutSignature of itself: what stands in front of
// the root element and the Signature element are cut out of it where it lies (no copy of the
// whole text is made), and put back as they were when it goes. The room they leave stays with
// the text, so putting them back moves bytes and allocates nothing.
class SignatureCutOut {
 public:
  SignatureCutOut(std::string& stored, const EnvelopedLayout& layout)
      : m_stored(stored),
        m_signatureBegin(layout.signatureBegin),
        m_signature(stored, layout.signatureBegin, layout.signatureEnd - layout.signatureBegin),
        m_front(stored, 0, layout.rootBegin) {
    m_stored.erase(m_signatureBegin, m_signature.size());
    m_stored.erase(0, m_front.size());
  }
  ~SignatureCutOut() {
    m_stored.insert(0, m_front);
    m_stored.insert(m_signatureBegin, m_signature);
  }
  SignatureCutOut(const SignatureCutOut&) = delete;
  SignatureCutOut& operator=(const SignatureCutOut&) = delete;

 private:
  std::string& m_stored;
  const size_t m_signatureBegin;
  const std::string m_signature;
  const std::string m_front;
};

// The digest the enveloped reference compares: the document without the signature through the
// canonical pass of the current route's enveloped check, digested as that pass writes it (the
// canonical text is never held whole).
bool EnvelopedDigestHolds(std::string& stored, const EnvelopedLayout& layout,
                          const std::vector<unsigned char>& expected) {
  std::vector<unsigned char> digest;
  {
    const SignatureCutOut withoutSignature(stored, layout);
    digest = KZ4XMLSignature::EnvelopedCanonicalDigest(stored, expected);
  }
  return !digest.empty() && digest == expected;
}

}  // namespace

RouteDecision DecideVerifyRoute(std::string_view stored, int32_t index,
                                EnvelopedLayout& layoutOut) {
  RouteDecision decision = DecideRoute(stored, RoutePurpose::kVerify, 0);
  if (decision.route != Route::kStreaming) {
    return decision;
  }
  const auto current = [](CurrentRouteReason reason) {
    return RouteDecision{Route::kCurrent, reason};
  };
  if (index != 0) {
    return current(CurrentRouteReason::kNotFirstSignature);
  }
  bool walked = false;
  const WalkFindings found = WalkStored(stored, walked);
  if (!walked || !found.rootSeen || found.secondRoot) {
    return current(CurrentRouteReason::kTagsUnread);
  }
  // Nothing but blanks in front of the root element (after the declaration) and behind it (its
  // end is the last ">" of the text): the document digested starts and ends with the root.
  const size_t declarationEnd = stored.starts_with("<?") ? stored.find("?>") + 2 : 0;
  const size_t lastTag = stored.rfind('>');
  if (lastTag == std::string_view::npos ||
      stored.substr(declarationEnd, found.layout.rootBegin - declarationEnd)
              .find_first_not_of(kBlanks) != std::string_view::npos ||
      stored.find_first_not_of(kBlanks, lastTag + 1) != std::string_view::npos) {
    return current(CurrentRouteReason::kContentOutsideRoot);
  }
  if (found.signatures != 1) {
    return current(CurrentRouteReason::kSignatureCount);
  }
  if (!found.signatureAmongRootChildren) {
    return current(CurrentRouteReason::kSignatureNotAmongRootChildren);
  }
  // A SignedInfo outside the signature could make another child of the root a signature the
  // selection by position counts.
  for (const auto& [begin, end] : found.signedInfos) {
    if (begin < found.layout.signatureBegin || end > found.layout.signatureEnd) {
      return current(CurrentRouteReason::kSignedInfoOutsideSignature);
    }
  }
  layoutOut = found.layout;
  return decision;
}

std::string SignatureAlone(std::string_view stored, const EnvelopedLayout& layout) {
  const std::string_view rootStart =
      stored.substr(layout.rootBegin, layout.rootStartTagEnd - layout.rootBegin);
  const std::string_view signature =
      stored.substr(layout.signatureBegin, layout.signatureEnd - layout.signatureBegin);
  std::string text;
  text.reserve(rootStart.size() + signature.size() + layout.rootName.size() + 3);
  text.append(rootStart).append(signature).append("</").append(layout.rootName).append(">");
  return text;
}

std::string DocumentWithoutSignature(std::string_view stored, const EnvelopedLayout& layout) {
  std::string text;
  text.reserve(stored.size() - layout.rootBegin - (layout.signatureEnd - layout.signatureBegin));
  text.append(stored.substr(layout.rootBegin, layout.signatureBegin - layout.rootBegin))
      .append(stored.substr(layout.signatureEnd));
  return text;
}

StreamedVerifyResult VerifyStreamed(std::string& stored, const EnvelopedLayout& layout) {
  StreamedVerifyResult result;
  KZ4XMLSignature reader(SignatureAlone(stored, layout).c_str(), 0);
  if (reader.signatureKind < 1) {
    return result;
  }
  result.reason = ReferencesJudgedHere(reader, stored, layout);
  if (result.reason != CurrentRouteReason::kNone) {
    return result;
  }
  // The current route's checks, in its order, on the signature's own tree.
  if (CheckValue(reader) || CheckSignatureElement(reader)) {
    return result;
  }
  std::vector<EnvelopedReference> enveloped;
  const OutsideCheck noOutside = [](const xercesc::DOMNode*, const std::string&,
                                    const std::vector<unsigned char>&) {
    return std::optional<VerifyFailure>(VerifyFailure{VerifyFailureKind::kOutsideUnreadable, {}, {}});
  };
  if (CheckReferences(reader, noOutside, enveloped, result.policyResult) || CheckCoverage(reader)) {
    return result;
  }
  if (NamesManifest(reader)) {
    result.reason = CurrentRouteReason::kManifest;
    return result;
  }
  reader.ReleaseDocument();
  for (const EnvelopedReference& reference : enveloped) {
    if (!EnvelopedDigestHolds(stored, layout, reference.digest)) {
      return result;
    }
  }
  result.valid = true;
  return result;
}

}  // namespace kz4::xades::verification
