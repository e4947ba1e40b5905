// The door between the two routes a signature document can take: the streaming route (one SAX
// pass gives the stored text; an enveloped signature digests that text and is spliced into it)
// and the current route (marks, a DOM round, re-serialisations). Only texts for which both
// routes are known to give the same bytes and codes go the streaming way; the decision names the
// reason for every other text, so that tests and logs can say why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "KZ4XAdESExport.h"
#include "common/RoutePurpose.h"

namespace kz4::xades {

// The route a text takes.
enum class Route {
  kStreaming,  // one pass over the text, the result spliced where needed
  kCurrent,    // the route of marks and DOM rounds, unchanged
};

// Why a text takes the current route; kNone when it takes the streaming route.
enum class CurrentRouteReason {
  kNone,                   // the streaming route serves the text
  kForced,                 // the current route is forced (ForceCurrentRoute)
  kEmpty,                  // no text at all
  kZeroByte,               // a zero byte: the readers stop at it
  kByteOrderMark,          // a byte order mark in front of a text other than one being loaded
  kDeclarationForm,        // an XML declaration other than version 1.0 in UTF-8 (or none named)
  kNotUtf8,                // bytes that are not well-formed UTF-8
  kMarkupDeclaration,      // "<!": a document type declaration (a load's of plain entities
                           // aside), a CDATA section, or a comment in front of the root element,
                           // unclosed or holding a carriage return
  kReference,              // "&": an entity reference other than the five predefined ones (and
                           // in a load those of a plain entity subset), or (reloading) any
  kProcessingInstruction,  // a processing instruction in front of the root element, unclosed or
                           // holding a carriage return (reloading: any)
  kEmptyDefaultNamespace,  // xmlns="" somewhere: the current route records and writes it back
  kSignatureNamespace,     // reloading: the XML-DSig or XAdES namespace in the text
  kPendingMarks,           // marks of earlier steps are recorded and could be put back into it
  kNotStored,              // the stored text was not loaded through the streaming route
  kSignatureElement,       // an element named Signature (any namespace): the current route's
                           // enveloped digest takes such children of the root out
  // Verification: the signature and the document around it.
  kNotFirstSignature,              // a signature other than the first is asked for
  kTagsUnread,                     // the tags do not nest into one root element
  kContentOutsideRoot,             // more than blanks in front of the root element or behind it
                                   // (any text: a comment or processing instruction behind it)
  kSignatureCount,                 // not exactly one element named Signature in the text
  kSignatureNotAmongRootChildren,  // the Signature element is not a child of the root
  kSignedInfoOutsideSignature,     // an element named SignedInfo (any case) outside it
  kReferenceForm,  // a Reference other than one "" and "#" Ids carried inside the signature alone
  kManifest,       // a Reference names a Manifest
};

// The decision with its reason (kNone exactly when route is kStreaming).
struct RouteDecision {
  Route route = Route::kCurrent;
  CurrentRouteReason reason = CurrentRouteReason::kForced;
  // A load's document type declaration that the streaming route reads (PlainEntitySubset): its
  // span in the text, both 0 without one.
  size_t documentTypeBegin = 0;
  size_t documentTypeEnd = 0;
};

// Decides the route of text for purpose. pendingMarks is the number of canonical marks the
// engine object holds from earlier steps (any one of them could be put back into the text by the
// current route). Reads the text once, builds nothing.
KZ4XADES_API RouteDecision DecideRoute(std::string_view text, RoutePurpose purpose,
                                       size_t pendingMarks);

// A short English name of the reason, for logs and test messages ("none", "forced", ...).
KZ4XADES_API const char* ReasonName(CurrentRouteReason reason);

// Forces every later decision of this process to the current route (true) or lets the texts
// decide again (false). Tests use this to run the same object code through both routes.
KZ4XADES_API void ForceCurrentRoute(bool forced);
// Whether the current route is forced now.
KZ4XADES_API bool CurrentRouteForced();

// The number of whole-document passes (DOM parses and SAX passes over a text) made by this
// thread so far over texts of at least the byte count set by CountPassesFrom (0 at first: every
// pass). Tests read the difference around one operation.
KZ4XADES_API uint64_t WholeDocumentPasses();
// Counts from now on only the passes of this thread over texts of at least bytes bytes, so that
// a test over a large document leaves out the parses of small pieces (certificates, the
// signature's own container).
KZ4XADES_API void CountPassesFrom(size_t bytes);

// How many signature documents this thread's engine objects loaded, signed enveloped and
// verified on each route so far. The benchmark and the tests read the difference around one
// operation, so that a change sending documents back to the current route shows.
struct RouteCounts {
  uint64_t loadsStreamed = 0;
  uint64_t loadsCurrent = 0;
  uint64_t signsStreamed = 0;
  uint64_t signsCurrent = 0;
  uint64_t verifiesStreamed = 0;
  uint64_t verifiesCurrent = 0;
};
KZ4XADES_API RouteCounts RoutesTaken();
// Counted by the engine where a load, an enveloped signature or a verification succeeded (a
// verification: where it was judged) on the route.
void NoteLoadRoute(Route route);
void NoteSignRoute(Route route);
void NoteVerifyRoute(Route route);

}  // namespace kz4::xades
