// Verification of enveloped signatures on the streaming route (the Signature element alone in a
// small tree, the document without it digested from the stored text) against the route of the
// whole document's tree: the door's reasons, the same verdict, code and text through both routes
// for the route tables' documents signed by the engine, xmlsec1 and xadesjs and for hand-edited
// copies of them, and no tree of the whole document while the streaming route verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "ForgeryFixture.h"
#include "ScopedCleanup.h"
#include "TableShard.h"
#include "TrickyDocuments.h"
#include "XmlUris.h"
#include "document/KZ4XMLSignature.h"
#include "document/StreamingRoute.h"
#include "document/XmlElementSpans.h"
#include "tests/CurrentRouteForced.h"
#include "verification/StreamedVerification.h"

namespace {

using kz4::xades::CurrentRouteReason;
using kz4::xades::ReasonName;
using kz4::xades::Route;
using kz4::xades::verification::DecideVerifyRoute;
using kz4::xades::verification::EnvelopedLayout;
using kz4::xades::verification::SignatureAlone;

// A signature-shaped element: the door reads names and places, never values.
std::string SignatureElement(const std::string& inside = {}) {
  return std::string("<ds:Signature xmlns:ds=\"") + kz4::uri::kXmlDsig +
         "\"><ds:SignedInfo><ds:Reference URI=\"\"></ds:Reference></ds:SignedInfo>" + inside +
         "</ds:Signature>";
}

struct DoorCase {
  const char* name;
  std::string text;
  int32_t index;
  CurrentRouteReason reason;
};

TEST(VerifyRouteDoor, NamesTheReasonForEachText) {
  const std::string sig = SignatureElement();
  const std::vector<DoorCase> cases = {
      {"signature among the root's children", "<doc a=\"1\"><a>x</a>" + sig + "</doc>", 0,
       CurrentRouteReason::kNone},
      {"declaration in front", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doc>" + sig + "</doc>",
       0, CurrentRouteReason::kNone},
      {"escapes the re-serialisation writes", "<doc t=\"&quot;\">a &amp; b &lt; c" + sig + "</doc>",
       0, CurrentRouteReason::kNone},
      {"second signature asked for", "<doc>" + sig + "</doc>", 1,
       CurrentRouteReason::kNotFirstSignature},
      {"two signatures", "<doc>" + sig + sig + "</doc>", 0, CurrentRouteReason::kSignatureCount},
      {"signature inside the signature", "<doc>" + SignatureElement(sig) + "</doc>", 0,
       CurrentRouteReason::kSignatureCount},
      {"no signature", "<doc><a>x</a></doc>", 0, CurrentRouteReason::kSignatureCount},
      {"signature wrapped", "<doc><wrap>" + sig + "</wrap></doc>", 0,
       CurrentRouteReason::kSignatureNotAmongRootChildren},
      {"signature as the root", sig, 0, CurrentRouteReason::kSignatureNotAmongRootChildren},
      {"SignedInfo outside the signature",
       "<doc><x:SignedInfo xmlns:x=\"urn:x\"/>" + sig + "</doc>", 0,
       CurrentRouteReason::kSignedInfoOutsideSignature},
      {"text behind the root", "<doc>" + sig + "</doc>tail", 0,
       CurrentRouteReason::kContentOutsideRoot},
      {"text in front of the root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\nlead<doc>" + sig + "</doc>", 0,
       CurrentRouteReason::kContentOutsideRoot},
      {"blanks around the root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n <doc>" + sig + "</doc>\n", 0,
       CurrentRouteReason::kNone},
      {"tags that do not nest", "<doc><a>" + sig + "</doc></a>", 0,
       CurrentRouteReason::kTagsUnread},
      {"comment", "<doc><!-- c -->" + sig + "</doc>", 0, CurrentRouteReason::kNone},
      {"comment behind the root", "<doc>" + sig + "</doc><!-- c -->", 0,
       CurrentRouteReason::kContentOutsideRoot},
      {"comment holding a carriage return", "<doc><!-- c\r -->" + sig + "</doc>", 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"CDATA section", "<doc><![CDATA[x]]>" + sig + "</doc>", 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"character reference", "<doc>&#x41;&#243;&apos;" + sig + "</doc>", 0,
       CurrentRouteReason::kNone},
      {"entity reference", "<doc>&e;" + sig + "</doc>", 0, CurrentRouteReason::kReference},
      {"processing instruction", "<doc><?p x?>" + sig + "</doc>", 0, CurrentRouteReason::kNone},
      {"processing instruction in front of the root", "<?p x?><doc>" + sig + "</doc>", 0,
       CurrentRouteReason::kProcessingInstruction},
      {"empty default namespace", "<doc><a xmlns=\"\"/>" + sig + "</doc>", 0,
       CurrentRouteReason::kEmptyDefaultNamespace},
  };
  for (const DoorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EnvelopedLayout layout;
    const kz4::xades::RouteDecision decision = DecideVerifyRoute(c.text, c.index, layout);
    EXPECT_EQ(decision.reason, c.reason) << ReasonName(decision.reason);
    EXPECT_EQ(decision.route == Route::kStreaming, c.reason == CurrentRouteReason::kNone);
  }

  // The small document: the root's start tag as written, the signature, the root's end tag.
  const std::string text = "<p:doc xmlns:p=\"urn:p\" a=\"1\">\n<p:a>x</p:a>" + sig + "\n</p:doc>";
  EnvelopedLayout layout;
  ASSERT_EQ(DecideVerifyRoute(text, 0, layout).route, Route::kStreaming);
  EXPECT_EQ(SignatureAlone(text, layout), "<p:doc xmlns:p=\"urn:p\" a=\"1\">" + sig + "</p:doc>");
  EXPECT_EQ(kz4::xades::verification::DocumentWithoutSignature(text, layout),
            "<p:doc xmlns:p=\"urn:p\" a=\"1\">\n<p:a>x</p:a>\n</p:doc>");

  // Forced, every text goes the current route.
  const CurrentRouteForced forced;
  EXPECT_EQ(DecideVerifyRoute(text, 0, layout).reason, CurrentRouteReason::kForced);
}

// What a caller of VerifySignature sees.
struct Verdict {
  bool valid = false;
  uint32_t code = 0;
  std::string text;
  int32_t policy = 0;
  bool operator==(const Verdict&) const = default;
};

std::string Describe(const Verdict& v) {
  return std::string(v.valid ? "valid" : "not valid") + ", code " + std::to_string(v.code) +
         ", policy " + std::to_string(v.policy) + ", \"" + v.text + "\"";
}

// Both routes' verdicts on one text, the door's decision on it when not forced, and whether the
// streaming route itself found the signature valid (the member then answered without the current
// route) or why it left the signature to the current route.
struct BothRoutes {
  bool loaded = false;
  Verdict streaming;
  Verdict current;
  CurrentRouteReason reason = CurrentRouteReason::kForced;
  bool servedValid = false;
  CurrentRouteReason servedReason = CurrentRouteReason::kForced;
};

Verdict VerifyLoaded(KZ4XAdES& x) {
  Verdict verdict;
  bool outcome = false;
  verdict.valid = x.VerifySignature(0, &outcome);
  EXPECT_EQ(outcome, verdict.valid);
  verdict.code = x.GetLastError();
  verdict.text = engtest::ErrorText(x);
  verdict.policy = x.GetEpesVerify();
  return verdict;
}

// Each route loads and verifies its own object from the same text: both objects store the same
// text, which the test checks.
BothRoutes Verify(const std::string& text) {
  BothRoutes both;
  KZ4XAdES streamingSide;
  KZ4XAdES currentSide;
  both.loaded = streamingSide.SetSignatureFile(1, text.c_str());
  {
    const CurrentRouteForced forced;
    EXPECT_EQ(currentSide.SetSignatureFile(1, text.c_str()), both.loaded);
  }
  EXPECT_EQ(currentSide.GetLastError(), streamingSide.GetLastError());
  if (!both.loaded) {
    return both;
  }
  const std::string stored = engtest::Signed(streamingSide);
  EXPECT_EQ(engtest::Signed(currentSide), stored);
  EnvelopedLayout layout;
  both.reason = DecideVerifyRoute(stored, 0, layout).reason;
  if (both.reason == CurrentRouteReason::kNone) {
    std::string verified = stored;
    const kz4::xades::verification::StreamedVerifyResult served =
        kz4::xades::verification::VerifyStreamed(verified, layout);
    // The signature cut out for the digest is back where it stood.
    EXPECT_EQ(verified, stored);
    both.servedValid = served.valid;
    both.servedReason = served.reason;
  }
  both.streaming = VerifyLoaded(streamingSide);
  const CurrentRouteForced forced;
  both.current = VerifyLoaded(currentSide);
  return both;
}

// One hand edit of a genuine signed text; mustFail: whatever the route, never valid.
struct Edit {
  const char* name;
  std::function<std::optional<std::string>(const std::string&)> change;
  bool mustFail;
};

// Where the root element's start tag and the Signature element stand in a signed text.
struct Places {
  size_t rootStart = std::string::npos;
  size_t rootNameEnd = 0;
  size_t signatureBegin = std::string::npos;
  size_t signatureEnd = 0;
};

Places PlacesOf(const std::string& text) {
  Places places;
  const std::optional<std::vector<kz4::xades::ElementSpan>> spans =
      kz4::xades::ScanElementSpans(text);
  if (!spans || spans->empty()) {
    return places;
  }
  places.rootStart = spans->front().begin;
  places.rootNameEnd = places.rootStart + 1 + spans->front().name.size();
  for (const kz4::xades::ElementSpan& span : *spans) {
    const size_t colon = span.name.find(':');
    const std::string local = colon == std::string::npos ? span.name : span.name.substr(colon + 1);
    if (local == "Signature") {
      places.signatureBegin = span.begin;
      places.signatureEnd = span.end;
      break;
    }
  }
  return places;
}

std::optional<std::string> Inserted(const std::string& text, size_t at, const std::string& what) {
  if (at == std::string::npos || at > text.size()) {
    return std::nullopt;
  }
  std::string edited = text;
  return edited.insert(at, what);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first character reference in the signed content (between the root's start tag and the
// signature): where its "&#" stands and where its ";" does; npos when there is none.
std::pair<size_t, size_t> FirstCharacterReference(const std::string& t) {
  const Places p = PlacesOf(t);
  if (p.signatureBegin == std::string::npos) {
    return {std::string::npos, std::string::npos};
  }
  const size_t at = t.find("&#", p.rootStart);
  const size_t end = at == std::string::npos ? at : t.find(';', at);
  if (end == std::string::npos || end > p.signatureBegin) {
    return {std::string::npos, std::string::npos};
  }
  return {at, end};
}

// The value of the character reference whose text stands in [at, end] ("&#...;").
unsigned long CharacterReferenceValue(const std::string& t, size_t at, size_t end) {
  const bool hexadecimal = t[at + 2] == 'x';
  const std::string digits = t.substr(at + (hexadecimal ? 3 : 2), end - at - (hexadecimal ? 3 : 2));
  return std::stoul(digits, nullptr, hexadecimal ? 16 : 10);
}

// The first "<!--" or "<?" (opening) inside the signed content, with the position behind its end.
std::pair<size_t, size_t> FirstInner(const std::string& t, const std::string& opening,
                                     const std::string& closing) {
  const Places p = PlacesOf(t);
  if (p.signatureBegin == std::string::npos) {
    return {std::string::npos, std::string::npos};
  }
  const size_t at = t.find(opening, p.rootStart);
  const size_t end = at == std::string::npos ? at : t.find(closing, at + opening.size());
  if (end == std::string::npos || end > p.signatureBegin) {
    return {std::string::npos, std::string::npos};
  }
  return {at, end + closing.size()};
}

// The first comment of the signed content taken out and put where place says in the text
// without it.
std::optional<std::string> CommentMoved(const std::string& t,
                                        const std::function<size_t(const std::string&)>& place) {
  const auto [at, end] = FirstInner(t, "<!--", "-->");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::string comment = t.substr(at, end - at);
  std::string edited = t;
  edited.erase(at, comment.size());
  return Inserted(edited, place(edited), comment);
}

// The edits of the shapes the streaming route takes beside plain documents: character
// references, comments, processing instructions and byte order marks.
std::vector<Edit> ShapeEdits() {
  return {
      {"a character reference changed",
       [](const std::string& t) -> std::optional<std::string> {
         const auto [at, end] = FirstCharacterReference(t);
         if (at == std::string::npos) {
           return std::nullopt;
         }
         // Another character XML allows: a carriage return becomes a line feed, any other
         // character below the letters a blank, the rest the next or the previous character.
         const unsigned long value = CharacterReferenceValue(t, at, end);
         const unsigned long changed = value == 13    ? 10
                                       : value == 32  ? 33
                                       : value < 0x41 ? 32
                                                      : value ^ 1;
         std::string edited = t;
         return edited.replace(at, end + 1 - at, "&#" + std::to_string(changed) + ";");
       },
       true},
      {"a character reference written as its character",
       [](const std::string& t) -> std::optional<std::string> {
         const auto [at, end] = FirstCharacterReference(t);
         if (at == std::string::npos) {
           return std::nullopt;
         }
         const unsigned long value = CharacterReferenceValue(t, at, end);
         std::string character;
         if (value < 0x80) {
           // A markup character or a line end would change meaning or be normalised.
           if (!std::isalnum(static_cast<int>(value))) {
             return std::nullopt;
           }
           character = std::string(1, static_cast<char>(value));
         } else if (value < 0x800) {
           character = {static_cast<char>(0xC0 | (value >> 6)),
                        static_cast<char>(0x80 | (value & 0x3F))};
         } else if (value < 0x10000) {
           character = {static_cast<char>(0xE0 | (value >> 12)),
                        static_cast<char>(0x80 | ((value >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (value & 0x3F))};
         } else {
           character = {static_cast<char>(0xF0 | (value >> 18)),
                        static_cast<char>(0x80 | ((value >> 12) & 0x3F)),
                        static_cast<char>(0x80 | ((value >> 6) & 0x3F)),
                        static_cast<char>(0x80 | (value & 0x3F))};
         }
         std::string edited = t;
         return edited.replace(at, end + 1 - at, character);
       },
       false},
      {"a comment moved in front of the signature",
       [](const std::string& t) {
         return CommentMoved(t, [](const std::string& e) { return PlacesOf(e).signatureBegin; });
       },
       false},
      {"a comment moved behind the root",
       [](const std::string& t) {
         return CommentMoved(t, [](const std::string& e) { return e.rfind('>') + 1; });
       },
       false},
      {"a comment's text changed",
       [](const std::string& t) -> std::optional<std::string> {
         const auto [at, end] = FirstInner(t, "<!--", "-->");
         if (at == std::string::npos || end - at < 8) {
           return std::nullopt;
         }
         std::string edited = t;
         edited[at + 4] = t[at + 4] == 'Q' ? 'R' : 'Q';
         return edited;
       },
       false},
      {"a processing instruction's content changed",
       [](const std::string& t) -> std::optional<std::string> {
         const auto [at, end] = FirstInner(t, "<?", "?>");
         if (at == std::string::npos) {
           return std::nullopt;
         }
         std::string edited = t;
         // Behind its target: data added to it.
         return edited.insert(end - 2, " added");
       },
       true},
      {"a processing instruction added",
       [](const std::string& t) { return Inserted(t, PlacesOf(t).signatureBegin, "<?added x?>"); },
       true},
      {"a byte order mark added",
       [](const std::string& t) -> std::optional<std::string> {
         if (t.starts_with(kByteOrderMark)) {
           return std::nullopt;
         }
         return std::string(kByteOrderMark) + t;
       },
       false},
      {"the byte order mark removed",
       [](const std::string& t) -> std::optional<std::string> {
         if (!t.starts_with(kByteOrderMark)) {
           return std::nullopt;
         }
         return t.substr(kByteOrderMark.size());
       },
       false},
  };
}

// The edits of the outsider: content, attributes, namespaces, comments, entities, signatures
// repeated, moved and wrapped, Ids repeated, and the edits of the shapes.
std::vector<Edit> Edits() {
  std::vector<Edit> edits = {
      {"as signed", [](const std::string& t) { return t; }, false},
      {"a byte of content",
       [](const std::string& t) -> std::optional<std::string> {
         const Places p = PlacesOf(t);
         // The first letter or digit of character data before the signature.
         for (size_t at = t.find('>', p.rootStart); at < p.signatureBegin; ++at) {
           if (t[at] != '>') {
             continue;
           }
           const size_t next = at + 1;
           if (next < p.signatureBegin && std::isalnum(static_cast<unsigned char>(t[next]))) {
             std::string edited = t;
             edited[next] = t[next] == 'Q' ? 'R' : 'Q';
             return edited;
           }
         }
         return std::nullopt;
       },
       true},
      {"an attribute on the root",
       [](const std::string& t) { return Inserted(t, PlacesOf(t).rootNameEnd, " added=\"1\""); },
       true},
      {"a namespace declared on the root",
       [](const std::string& t) {
         return Inserted(t, PlacesOf(t).rootNameEnd, " xmlns:added=\"urn:added\"");
       },
       true},
      {"an element added before the signature",
       [](const std::string& t) { return Inserted(t, PlacesOf(t).signatureBegin, "<added/>"); },
       true},
      {"a comment added before the signature",
       [](const std::string& t) { return Inserted(t, PlacesOf(t).signatureBegin, "<!--added-->"); },
       false},
      {"an entity of a document type put in",
       [](const std::string& t) -> std::optional<std::string> {
         const Places p = PlacesOf(t);
         if (p.rootStart == std::string::npos || t.find("<!DOCTYPE") != std::string::npos) {
           return std::nullopt;
         }
         std::string edited = t;
         edited.insert(p.signatureBegin, "<e>&ent;</e>");
         const std::string root = t.substr(p.rootStart + 1, p.rootNameEnd - p.rootStart - 1);
         return edited.insert(p.rootStart,
                              "<!DOCTYPE " + root + " [<!ENTITY ent \"entity text\">]>");
       },
       true},
      {"a second copy of the signature",
       [](const std::string& t) -> std::optional<std::string> {
         const Places p = PlacesOf(t);
         if (p.signatureBegin == std::string::npos) {
           return std::nullopt;
         }
         return Inserted(t, p.signatureEnd,
                         t.substr(p.signatureBegin, p.signatureEnd - p.signatureBegin));
       },
       false},
      {"the signature moved to the root's first child",
       [](const std::string& t) -> std::optional<std::string> {
         const Places p = PlacesOf(t);
         if (p.signatureBegin == std::string::npos) {
           return std::nullopt;
         }
         const std::string signature =
             t.substr(p.signatureBegin, p.signatureEnd - p.signatureBegin);
         std::string edited = t;
         edited.erase(p.signatureBegin, signature.size());
         return edited.insert(edited.find('>', p.rootStart) + 1, signature);
       },
       false},
      {"the signature wrapped",
       [](const std::string& t) -> std::optional<std::string> {
         const Places p = PlacesOf(t);
         if (p.signatureBegin == std::string::npos) {
           return std::nullopt;
         }
         std::string edited = t;
         edited.insert(p.signatureEnd, "</wrap>");
         return edited.insert(p.signatureBegin, "<wrap>");
       },
       true},
      {"every Id of the signature repeated outside it",
       [](const std::string& t) -> std::optional<std::string> {
         const Places p = PlacesOf(t);
         if (p.signatureBegin == std::string::npos) {
           return std::nullopt;
         }
         std::string copies;
         const std::string signature =
             t.substr(p.signatureBegin, p.signatureEnd - p.signatureBegin);
         for (size_t at = signature.find(" Id=\""); at != std::string::npos;
              at = signature.find(" Id=\"", at + 1)) {
           const size_t end = signature.find('"', at + 5);
           copies += "<copy Id=\"" + signature.substr(at + 5, end - at - 5) + "\"/>";
         }
         if (copies.empty()) {
           return std::nullopt;
         }
         return Inserted(t, p.signatureBegin, copies);
       },
       true},
      {"a byte of the signature value",
       [](const std::string& t) -> std::optional<std::string> {
         const size_t value = t.find("SignatureValue");
         const size_t start = value == std::string::npos ? value : t.find('>', value);
         if (start == std::string::npos || start + 2 >= t.size()) {
           return std::nullopt;
         }
         std::string edited = t;
         edited[start + 2] = t[start + 2] == 'A' ? 'B' : 'A';
         return edited;
       },
       true},
      {"a byte of the signed properties",
       [](const std::string& t) -> std::optional<std::string> {
         const size_t time = t.find("SigningTime>");
         if (time == std::string::npos) {
           return std::nullopt;
         }
         std::string edited = t;
         const size_t digit = time + 12 + 3;  // the year's last digit
         edited[digit] = t[digit] == '1' ? '2' : '1';
         return edited;
       },
       true},
  };
  for (Edit& edit : ShapeEdits()) {
    edits.push_back(std::move(edit));
  }
  return edits;
}

// Documents at the edges of what the streaming route takes, "@SIG@" where xmlsec1's signature
// goes (the engine puts its own before the root's end tag).
std::vector<tricky::TrickyDocument> DoorEdgeDocuments() {
  return {
      {"escapes in text and attributes",
       "<doc t=\"a &amp; b &lt; c &gt; d &quot;e&quot; 'f'\"><a>1 &lt; 2 &amp;&amp; 3 &gt; 2</a>"
       "<b>\"quoted\" 'single'</b>@SIG@</doc>"},
      {"carriage returns written as references",
       "<doc><a>one&#13;two</a><b c=\"x&#13;y\"/>@SIG@</doc>"},
      {"prefixes redeclared and unused",
       "<p:doc xmlns:p=\"urn:p\" xmlns:u=\"urn:unused\"><p:a xmlns:p=\"urn:p2\">"
       "<q:b xmlns:q=\"urn:q\" q:at=\"1\" at=\"2\"/></p:a>@SIG@</p:doc>"},
      {"default namespace changed below",
       "<doc xmlns=\"urn:a\"><b xmlns=\"urn:b\"><c/></b><d/>@SIG@</doc>"},
      {"attributes and declarations out of canonical order",
       "<doc z=\"1\" a=\"2\" xmlns:b=\"urn:b\" b:c=\"3\" xmlns=\"urn:d\"><e b:y=\"1\" b:a=\"2\" "
       "x=\"3\"/>@SIG@</doc>"},
      {"the signature's namespace declared on the root",
       "<doc xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><a>x</a>@SIG@</doc>"},
      {"elements named like a signature's parts outside it",
       "<doc><x:Object xmlns:x=\"urn:x\">o</x:Object><KeyInfo/><Reference URI=\"\"/>@SIG@</doc>"},
      {"text outside ASCII, nesting and blanks",
       "<doc>\n  <a><b><c><d>Zażółć gęślą jaźń — €</d></c></b></a>\n  @SIG@\n</doc>"},
      {"records with Ids in every letter case",
       "<doc Id=\"batch\"><r id=\"r1\">a</r><r ID=\"r2\">b</r><r iD=\"r3\">c</r>"
       "<r xml:id=\"r4\">d</r><p:r xmlns:p=\"urn:p\" p:Id=\"r5\">e</p:r>@SIG@</doc>"},
      {"Ids named like the signature's own",
       "<doc><r Id=\"ZOLM-Signature-Id-1\">a</r><r id=\"ZOLM-SignedProperties-Id-1\">b</r>"
       "<r xml:id=\"ZOLM-Reference-Id-1\"/><r ID=\"ZOLM-Object-Id-1\"/>@SIG@</doc>"},
  };
}

// The route tables' documents and the door's edges.
std::vector<tricky::TrickyDocument> TableDocuments() {
  std::vector<tricky::TrickyDocument> documents = tricky::Documents();
  for (auto&& more : {DoorEdgeDocuments(), tricky::SignedShapes(), tricky::SignedShapesWithIds()}) {
    documents.insert(documents.end(), more.begin(), more.end());
  }
  return documents;
}

// Rows every signer's signature takes the streaming route for.
constexpr const char* kStreamedRows[] = {
    "plain, no declaration",
    "declaration and default namespace",
    "escapes in text and attributes",
    "prefixes redeclared and unused",
    "attributes and declarations out of canonical order",
    "the signature's namespace declared on the root",
    "elements named like a signature's parts outside it",
    "text outside ASCII, nesting and blanks",
    "records with Ids in every letter case",
    "Ids named like the signature's own",
    "invoice declaring the XML-DSig namespace on its root",
    "root declaring the XAdES and XML-DSig namespaces",
    "byte order mark without a declaration",
    "byte order mark, declaration and CRLF line ends",
    "character references of letters and predefined entities",
    "base64 text with carriage returns as references",
    "comments inside the root",
    "processing instructions inside the root",
    "every shape at once",
    "invoice declaring the XML-DSig namespace on its root, with Ids",
    "root declaring the XAdES and XML-DSig namespaces, with Ids",
    "byte order mark without a declaration, with Ids",
    "byte order mark, declaration and CRLF line ends, with Ids",
    "character references of letters and predefined entities, with Ids",
    "base64 text with carriage returns as references, with Ids",
    "comments inside the root, with Ids",
    "processing instructions inside the root, with Ids",
    "every shape at once, with Ids",
};

// The document of a tricky row without its signature mark (the engine places its signature).
std::string Unmarked(const std::string& text) { return tricky::WithSignature(text, ""); }

// The text the streaming route digests, for the documents it takes: the canonical pass gives the
// stored text without its declaration and without the Signature element back unchanged.
void ExpectStoredTextIsCanonical(const std::string& signedText) {
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, signedText.c_str()));
  const std::string stored = engtest::Signed(x);
  EnvelopedLayout layout;
  ASSERT_EQ(DecideVerifyRoute(stored, 0, layout).route, Route::kStreaming);
  const std::string withoutSignature =
      kz4::xades::verification::DocumentWithoutSignature(stored, layout);
  std::string canonical;
  ASSERT_TRUE(KZ4XMLSignature::EnvelopedCanonicalText(withoutSignature, canonical));
  // Comments, all inside the root, are kept in the stored text and left out of the digest; a
  // "<!--" within a processing instruction's data opens none.
  std::string uncommented = withoutSignature;
  for (size_t at = uncommented.find('<'); at != std::string::npos; at = uncommented.find('<', at)) {
    if (uncommented.compare(at, 2, "<?") == 0) {
      at = uncommented.find("?>", at + 2) + 2;
    } else if (uncommented.compare(at, 4, "<!--") == 0) {
      uncommented.erase(at, uncommented.find("-->", at + 4) + 3 - at);
    } else {
      ++at;
    }
  }
  EXPECT_EQ(canonical, uncommented);
}

class StreamedVerification : public forgery::SignerForgeryFixture {
 protected:
  // The engine's enveloped XAdES-BES signature of the document; empty when it is not signed.
  std::string EngineSigned(const std::string& document, const char* dsPrefix,
                           const char* xadesPrefix, uint32_t options) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      return {};
    }
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    if (!x.SignEx(1, dsPrefix, xadesPrefix, options, 0, 2)) {
      return {};
    }
    return engtest::Signed(x);
  }

  // xmlsec1's enveloped XML-DSig signature put where the document marks it; empty when xmlsec1
  // does not sign the document (an external document type it cannot read).
  std::string XmlsecSigned(const std::string& document) {
    const std::string templateText =
        tricky::WithSignature(document, checkfix::SignatureTemplate(checkfix::Reference(
                                            "", checkfix::Transform(kz4::uri::kEnvelopedSignature) +
                                                    checkfix::Transform(kz4::uri::kC14n))));
    const auto input = m_dir.WriteFile("streamed.tmpl", templateText);
    const auto output = m_dir.path() / "streamed.xml";
    const kz4test::ProcessResult signing = kz4test::RunProcess(
        {"xmlsec1", "--sign", "--privkey-pem",
         (m_pki / "signer.key").string() + "," + (m_pki / "signer.crt").string(), "--output",
         output.string(), input.string()});
    return signing.exitCode == 0 ? kz4test::ReadFileBytes(output) : std::string();
  }

  // Every edit of the signed text verifies alike through both routes; the streaming route's
  // "valid" is never given to an edit that must fail. Answers whether the genuine text took the
  // streaming route and held there.
  bool ExpectAlike(const std::string& signedText) {
    bool streamedValid = false;
    for (const Edit& edit : Edits()) {
      const std::optional<std::string> text = edit.change(signedText);
      if (!text) {
        continue;
      }
      SCOPED_TRACE(edit.name);
      const BothRoutes both = Verify(*text);
      if (!both.loaded) {
        continue;
      }
      EXPECT_EQ(both.streaming, both.current)
          << "streaming: " << Describe(both.streaming) << "\ncurrent: " << Describe(both.current)
          << "\nroute reason: " << ReasonName(both.reason);
      if (edit.mustFail) {
        EXPECT_FALSE(both.streaming.valid) << ReasonName(both.reason);
        EXPECT_FALSE(both.servedValid);
      }
      // What the streaming route finds valid, the current route does too.
      if (both.servedValid) {
        EXPECT_TRUE(both.current.valid) << Describe(both.current);
      }
      if (std::string(edit.name) == "as signed") {
        streamedValid = both.servedValid;
        if (both.servedValid) {
          ExpectStoredTextIsCanonical(*text);
        }
      }
    }
    return streamedValid;
  }

  // Every document of the tables signed by sign (an empty text: not signed) verifies alike through
  // both routes, and so do its edits. Answers the names of the rows the streaming route judged.
  std::vector<std::string> ExpectTableAlike(
      const std::function<std::string(const std::string&)>& sign) {
    std::vector<std::string> streamed;
    for (const tricky::TrickyDocument& document : TableDocuments()) {
      SCOPED_TRACE(document.name);
      const std::string signedText = sign(document.text);
      if (!signedText.empty() && ExpectAlike(signedText)) {
        streamed.push_back(document.name);
      }
    }
    return streamed;
  }
};

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(StreamedVerification, RouteTableDocumentsSignedByTheEngineVerifyAlike) {
  for (const auto& [ds, xades, options] :
       {std::tuple<const char*, const char*, uint32_t>{"ds", "xades", 0},
        std::tuple<const char*, const char*, uint32_t>{"", "", 2}}) {
    SCOPED_TRACE(std::string("prefix \"") + ds + "\"");
    const std::vector<std::string> streamed = ExpectTableAlike(
        [this, ds = ds, xades = xades, options = options](const std::string& text) {
          return EngineSigned(Unmarked(text), ds, xades, options);
        });
    // Rows the streaming route judges (else the table would compare one route with itself).
    for (const char* name : kStreamedRows) {
      EXPECT_TRUE(Holds(streamed, name)) << name;
    }
  }
}

TEST_F(StreamedVerification, RouteTableDocumentsSignedByXmlsecVerifyAlike) {
  const std::vector<std::string> streamed =
      ExpectTableAlike([this](const std::string& text) { return XmlsecSigned(text); });
  for (const char* name : kStreamedRows) {
    EXPECT_TRUE(Holds(streamed, name)) << name;
  }
}

TEST_F(StreamedVerification, XadesjsSignatureVerifiesAlike) {
  const checkfix::Made made = checkfix::SignWithXadesjs(m_pki, m_dir, "{}");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  ASSERT_FALSE(made.text.empty());
  const BothRoutes genuine = Verify(made.text);
  ASSERT_TRUE(genuine.loaded);
  EXPECT_TRUE(genuine.current.valid) << Describe(genuine.current);
  // Its "#data1" reference names an element outside the signature: the current route judges it.
  EXPECT_EQ(genuine.servedReason, CurrentRouteReason::kReferenceForm) << ReasonName(genuine.reason);
  ExpectAlike(made.text);
}

// The shapes users sign beside plain documents, signed by the engine and by xmlsec1, and their
// edited copies: the streaming route judges the genuine ones, and every copy gets the verdict of
// the whole document's tree and of xmlsec1. The shapes are shared out among several entries: each
// one is signed twice and edited in many ways.
constexpr size_t kShapeShards = 4;
class StreamedVerificationShapes : public StreamedVerification,
                                   public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamedVerificationShapes, SignedShapesAndEditedCopiesGetTheVerdictsOfTreeAndXmlsec) {
  std::vector<tricky::TrickyDocument> shapes = tricky::SignedShapes();
  for (tricky::TrickyDocument& shape : tricky::SignedShapesWithIds()) {
    shapes.push_back(std::move(shape));
  }
  std::vector<std::string> compared = {"as signed", "a byte of content"};
  for (const Edit& edit : ShapeEdits()) {
    compared.push_back(edit.name);
  }
  int judgedHere = 0;
  for (size_t at = 0; at < shapes.size(); ++at) {
    if (!kz4test::RowFallsToShard(at, GetParam(), kShapeShards)) {
      continue;
    }
    const tricky::TrickyDocument& shape = shapes[at];
    for (const bool byEngine : {true, false}) {
      SCOPED_TRACE(std::string(shape.name) + (byEngine ? ", engine" : ", xmlsec1"));
      const std::string signedText = byEngine ? EngineSigned(Unmarked(shape.text), "ds", "xades", 0)
                                              : XmlsecSigned(shape.text);
      ASSERT_FALSE(signedText.empty());
      for (const Edit& edit : Edits()) {
        const std::optional<std::string> text = edit.change(signedText);
        if (!text || std::find(compared.begin(), compared.end(), edit.name) == compared.end()) {
          continue;
        }
        SCOPED_TRACE(edit.name);
        const BothRoutes both = Verify(*text);
        const auto file = m_dir.WriteFile("shape.xml", *text);
        const kz4test::ProcessResult xmlsec =
            byEngine ? signtest::XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1")
                     : checkfix::VerifyWithXmlsec(m_pki, file, {});
        // A copy neither route loads (a character XML refuses) is refused by xmlsec1 too.
        EXPECT_EQ(both.loaded && both.current.valid, xmlsec.exitCode == 0)
            << Describe(both.current) << "\n"
            << xmlsec.out << xmlsec.err;
        if (!both.loaded) {
          continue;
        }
        EXPECT_EQ(both.streaming, both.current)
            << "streaming: " << Describe(both.streaming) << "\ncurrent: " << Describe(both.current);
        if (both.servedValid) {
          EXPECT_TRUE(both.current.valid);
        }
        if (std::string(edit.name) == "as signed") {
          EXPECT_TRUE(both.current.valid) << Describe(both.current);
          judgedHere += both.servedValid ? 1 : 0;
          // Every shape but the comment holding a carriage return (which xmlsec1 writes without
          // it) is judged on the streaming route.
          if (!std::string_view(shape.name).starts_with("comment holding")) {
            EXPECT_TRUE(both.servedValid)
                << ReasonName(both.reason) << " / " << ReasonName(both.servedReason);
          }
        }
      }
    }
  }
  EXPECT_GT(judgedHere, 0);
}
INSTANTIATE_TEST_SUITE_P(Shapes, StreamedVerificationShapes,
                         ::testing::Range<size_t>(0, kShapeShards));

// A reference to the root element by its Id with the enveloped transform: the streaming route
// cannot digest the root from the signature's small tree, and must never answer for it.
TEST_F(StreamedVerification, ReferenceToTheRootByIdGoesTheCurrentRoute) {
  const std::string document = "<doc Id=\"R\"><a>jeden</a>" +
                               checkfix::SignatureTemplate(checkfix::Reference(
                                   "#R", checkfix::Transform(kz4::uri::kEnvelopedSignature) +
                                             checkfix::Transform(kz4::uri::kC14n))) +
                               "</doc>";
  const std::string signedText = checkfix::SignWithXmlsec(m_pki, m_dir, "root", document, {"doc"});
  ASSERT_FALSE(signedText.empty());
  const BothRoutes genuine = Verify(signedText);
  ASSERT_TRUE(genuine.loaded);
  EXPECT_EQ(genuine.reason, CurrentRouteReason::kNone);  // the text passes the door ...
  EXPECT_EQ(genuine.servedReason, CurrentRouteReason::kReferenceForm);  // ... the reference not
  EXPECT_FALSE(genuine.servedValid);
  EXPECT_EQ(genuine.streaming, genuine.current) << Describe(genuine.streaming);
  const std::string added = checkfix::Replace(signedText, "<a>jeden</a>", "<a>jeden</a><b/>");
  const BothRoutes edited = Verify(added);
  ASSERT_TRUE(edited.loaded);
  EXPECT_FALSE(edited.streaming.valid);
  EXPECT_EQ(edited.streaming, edited.current) << Describe(edited.streaming);
  ExpectAlike(signedText);
}

// A ledger of many records with Ids, as the documents signed in bulk are.
std::string Ledger(int records) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Ledger xmlns=\"urn:kz4:test:ledger\" period=\"2026-11\">\n";
  for (int n = 1; n <= records; ++n) {
    const std::string no = std::to_string(n);
    text += "<Record id=\"r" + no + "\" no=\"" + no + "\"><Party>Kowalski &amp; Synowie " + no +
            "</Party><Amount currency=\"PLN\">" + no + ".45</Amount></Record>\n";
  }
  return text + "</Ledger>";
}

// The streaming route holds no tree of the whole document: its peak stays below what the reader's
// tree of the document alone costs, which the current route's verification reaches.
TEST_F(StreamedVerification, HoldsNoTreeOfTheWholeDocument) {
  const std::string signedText = EngineSigned(Ledger(3000), "ds", "xades", 0);
  ASSERT_FALSE(signedText.empty());
  size_t tree = 0;
  {
    const kz4::test::HeapHighWater meter;
    { [[maybe_unused]] const KZ4XMLSignature reader(signedText.c_str(), 0); }
    tree = meter.Peak();
  }
  ASSERT_GT(tree, 3 * signedText.size());

  const auto peakOfVerifying = [&signedText](bool forced) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, signedText.c_str())) << engtest::ErrorText(x);
    EnvelopedLayout layout;
    std::optional<CurrentRouteForced> force;
    if (forced) {
      force.emplace();
    }
    EXPECT_EQ(DecideVerifyRoute(engtest::Signed(x), 0, layout).route == Route::kStreaming, !forced);
    const kz4::test::HeapHighWater meter;
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(0, &valid)) << engtest::ErrorText(x);
    EXPECT_TRUE(valid);
    return meter.Peak();
  };
  const size_t streaming = peakOfVerifying(false);
  const size_t current = peakOfVerifying(true);
  RecordProperty("document", static_cast<int64_t>(signedText.size()));
  RecordProperty("tree", static_cast<int64_t>(tree));
  RecordProperty("streaming", static_cast<int64_t>(streaming));
  RecordProperty("current", static_cast<int64_t>(current));
  EXPECT_LT(streaming, tree);
  EXPECT_GE(current, tree);
}

// The passes of loading and verifying signedText, on each route.
void ExpectTwoPasses(const std::string& signedText) {
  ASSERT_FALSE(signedText.empty());
  // Texts of less than half the document are pieces: certificates, the signature alone.
  kz4::xades::CountPassesFrom(signedText.size() / 2);
  const kz4::edge::ScopedCleanup countAll([] { kz4::xades::CountPassesFrom(0); });
  struct Passes {
    uint64_t load = 0;
    uint64_t verify = 0;
  };
  const auto passesOf = [&signedText](bool forced) {
    std::optional<CurrentRouteForced> force;
    if (forced) {
      force.emplace();
    }
    Passes passes;
    KZ4XAdES x;
    uint64_t before = kz4::xades::WholeDocumentPasses();
    EXPECT_TRUE(x.SetSignatureFile(1, signedText.c_str())) << engtest::ErrorText(x);
    passes.load = kz4::xades::WholeDocumentPasses() - before;
    before = kz4::xades::WholeDocumentPasses();
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(0, &valid)) << engtest::ErrorText(x);
    EXPECT_TRUE(valid);
    passes.verify = kz4::xades::WholeDocumentPasses() - before;
    return passes;
  };
  const Passes streaming = passesOf(false);
  EXPECT_EQ(streaming.load, 1u);
  EXPECT_EQ(streaming.verify, 1u);
  const Passes current = passesOf(true);
  EXPECT_GT(current.load, 1u);
  EXPECT_GT(current.verify, 1u);
}

// Two whole-document passes from the signed text to the verdict on the streaming route: the load
// (one canonical pass that stores the text) and the canonical pass over the document without its
// signature (the signature's own small tree is not one). The current route takes more for each:
// its load's tree and re-serialisation, its reader's tree and canonical passes. The ledger's
// records carry Ids, as invoices do.
TEST_F(StreamedVerification, LoadsAndVerifiesInTwoWholeDocumentPasses) {
  ExpectTwoPasses(EngineSigned(Ledger(300), "ds", "xades", 0));
}

// The ledger in the shapes users sign besides: each signed by the engine and by xmlsec1 takes
// the same passes.
TEST_F(StreamedVerification, SignedShapesLoadAndVerifyInTwoWholeDocumentPasses) {
  const std::string ledger = Ledger(300);
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"<Ledger xmlns=\"urn:kz4:test:ledger\"",
       "<Ledger xmlns=\"urn:kz4:test:ledger\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\""},
      {"<?xml", "\xEF\xBB\xBF<?xml"},
      {"Kowalski &amp; Synowie", "Kowalski &amp; Syn&#243;w &#x142;&apos;&#13;\n"},
      {"<Record ", "<!-- record --><Record "},
      {"<Party>", "<Party><?app party?>"},
  };
  for (const auto& [from, to] : shapes) {
    SCOPED_TRACE(to);
    const std::string shaped = checkfix::Replace(ledger, from, to);
    ASSERT_NE(shaped, ledger);
    ExpectTwoPasses(EngineSigned(shaped, "ds", "xades", 0));
    const size_t end = shaped.rfind("</Ledger>");
    ExpectTwoPasses(XmlsecSigned(shaped.substr(0, end) + "@SIG@" + shaped.substr(end)));
  }
}

}  // namespace
