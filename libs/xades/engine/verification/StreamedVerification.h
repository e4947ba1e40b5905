// Verification of an enveloped signature without a tree of the whole document: the stored text is
// walked once for the Signature element's place, only that element is read into a tree (under a
// copy of the root element's start tag, so that every declaration in force where it stands is in
// force there too), and the document without it is digested by the same canonical pass the
// current route ends with. Only a valid signature is answered here; every other outcome is left
// to the current route, which gives the codes and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KZ4XAdESExport.h"
#include "document/StreamingRoute.h"
#include "VerificationSteps.h"

namespace kz4::xades::verification {

// Where the root element and the one Signature element stand in the stored text.
struct EnvelopedLayout {
  std::string_view rootName;   // the root element's qualified name, a view into the text
  size_t rootBegin = 0;        // the "<" of the root's start tag
  size_t rootStartTagEnd = 0;  // just after the root's start tag
  size_t signatureBegin = 0;   // the "<" of the Signature's start tag
  size_t signatureEnd = 0;     // just after the Signature element
};

// The route decision for verifying signature index of the stored text, with the layout of the
// text when the decision is the streaming route. The shared door comes first; then the text must
// hold exactly one element named Signature (any prefix), a child of the root element, no element
// named SignedInfo (in any case of its letters) outside it, nothing but blanks behind the root, and index must be 0.
KZ4XADES_API RouteDecision DecideVerifyRoute(std::string_view stored, int32_t index,
                                             EnvelopedLayout& layoutOut);

// The small document the signature is read from: the root element's start tag, the Signature
// element as it stands, the root's end tag.
KZ4XADES_API std::string SignatureAlone(std::string_view stored, const EnvelopedLayout& layout);

// The stored text without its declaration and without the Signature element: the text the
// enveloped reference digests, before the canonical pass.
KZ4XADES_API std::string DocumentWithoutSignature(std::string_view stored,
                                                  const EnvelopedLayout& layout);

// What the streaming verification found.
struct StreamedVerifyResult {
  bool valid = false;  // the signature holds; false leaves the verdict to the current route
  // Why the signature could not be judged here (kNone when it was judged, valid or not): a
  // reference of another form than "" or "#" and an Id carried inside the signature alone, or a
  // Manifest.
  CurrentRouteReason reason = CurrentRouteReason::kNone;
  int32_t policyResult = 0;  // the signed properties' policy status, as the current route gives it
};

// Verifies the signature of stored laid out as layout (from DecideVerifyRoute). References to
// outside documents are left to the current route, which reads them. The enveloped digest is
// taken with the signature cut out of stored where it lies; stored is as it was on return.
KZ4XADES_API StreamedVerifyResult VerifyStreamed(std::string& stored,
                                                 const EnvelopedLayout& layout);

}  // namespace kz4::xades::verification
