// Hand-edited copies of genuine enveloped signatures (the engine's, xmlsec1's, xadesjs's) read
// by an outsider through both routes of verification: the streaming one (the Signature element
// alone in a small tree, the document without it digested from the stored text) and the route
// of the whole document's tree. Every row must give the same verdict, code, text and getters
// through both, and the rows that change what is signed must never come back valid.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "KZ4XAdESTestAccess.h"
#include "ShapeDocument.h"
#include "TableShard.h"
#include "XmlUris.h"
#include "document/StreamingRoute.h"
#include "document/XmlElementSpans.h"
#include "tests/CurrentRouteForced.h"
#include "tests/SigningClockHeld.h"
#include "verification/StreamedVerification.h"
#include "verification/tests/ForgeryFixture.h"

namespace {

using kz4::xades::CurrentRouteReason;
using kz4::xades::ReasonName;

// Everything a caller learns of one loaded text, written out so that two readings compare as
// one string and a difference shows where it is.
std::string Describe(const forgery::Reading& r) {
  std::ostringstream out;
  out << (r.verified ? "valid" : "not valid") << "; code " << r.code << " \"" << r.error
      << "\"; certificate " << r.certificateLength << " bytes"
      << (r.certificate.empty() ? "" : " read") << "; numbered "
      << (r.numbered ? std::to_string(r.numberedCertificate.size()) + " bytes"
                     : "no: " + r.numberedError)
      << "; form " << r.form << "; time " << r.timeLength << " \"" << r.time << "\" code "
      << r.timeCode << "; commitment " << r.commitment << "; file \"" << r.firstFile
      << "\"; crl \"" << r.crlAddress << "\"";
  return out.str();
}

bool Loads(const std::string& text) {
  KZ4XAdES x;
  return x.SetSignatureFile(1, text.c_str());
}

// What the reader of the enveloped document's content hands out of the text.
std::string WholeDocumentRead(const std::string& text) {
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, text.c_str())) {
    return {};
  }
  return x.ReadReference(0, "");
}

// The door's decision on the text as the engine stores it (what verification is asked about).
CurrentRouteReason DoorReason(const std::string& text) {
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, text.c_str())) {
    return CurrentRouteReason::kEmpty;
  }
  kz4::xades::verification::EnvelopedLayout layout;
  return kz4::xades::verification::DecideVerifyRoute(engtest::Signed(x), 0, layout).reason;
}

// The places of the signed text an outsider edits: the root's start tag and the first element
// named Signature (any prefix).
struct Places {
  size_t rootBegin = std::string::npos;
  size_t rootNameEnd = 0;
  size_t rootStartTagEnd = 0;
  std::string rootName;
  size_t signatureBegin = std::string::npos;
  size_t signatureStartTagEnd = 0;
  size_t signatureEndTag = 0;
  size_t signatureEnd = 0;
  std::string signatureName;  // qualified
  std::string prefix;         // the signature's prefix with its colon, or empty
  bool found() const { return signatureBegin != std::string::npos; }
};

Places PlacesOf(const std::string& text) {
  Places p;
  const auto spans = kz4::xades::ScanElementSpans(text);
  if (!spans || spans->empty()) {
    return p;
  }
  const kz4::xades::ElementSpan& root = spans->front();
  p.rootBegin = root.begin;
  p.rootName = root.name;
  p.rootNameEnd = root.begin + 1 + root.name.size();
  p.rootStartTagEnd = root.startTagEnd;
  for (const kz4::xades::ElementSpan& span : *spans) {
    const size_t colon = span.name.find(':');
    if ((colon == std::string::npos ? span.name : span.name.substr(colon + 1)) == "Signature") {
      p.signatureBegin = span.begin;
      p.signatureStartTagEnd = span.startTagEnd;
      p.signatureEndTag = span.endTagBegin;
      p.signatureEnd = span.end;
      p.signatureName = span.name;
      p.prefix = colon == std::string::npos ? std::string() : span.name.substr(0, colon + 1);
      break;
    }
  }
  return p;
}

using Edited = std::optional<std::string>;

Edited InsertAt(const std::string& text, size_t at, const std::string& what) {
  if (at == std::string::npos || at > text.size()) {
    return std::nullopt;
  }
  std::string edited = text;
  return edited.insert(at, what);
}

// The text with every occurrence of from replaced by to; nothing when from is absent.
Edited ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty() || text.find(from) == std::string::npos) {
    return std::nullopt;
  }
  std::string edited;
  size_t last = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
    edited.append(text, last, at - last).append(to);
    last = at + from.size();
  }
  return edited.append(text, last, std::string::npos);
}

// The signature element taken out and put where place says in the rest of the text.
Edited MoveSignature(const std::string& text,
                     const std::function<size_t(const std::string& rest)>& place) {
  const Places p = PlacesOf(text);
  if (!p.found()) {
    return std::nullopt;
  }
  const std::string signature = text.substr(p.signatureBegin, p.signatureEnd - p.signatureBegin);
  std::string rest = text;
  rest.erase(p.signatureBegin, signature.size());
  return InsertAt(rest, place(rest), signature);
}

// The text of the signature's element named local (with the signature's prefix), from its "<".
size_t InSignature(const std::string& text, const std::string& local) {
  const Places p = PlacesOf(text);
  if (!p.found()) {
    return std::string::npos;
  }
  const size_t at = text.find("<" + p.prefix + local, p.signatureBegin);
  return at < p.signatureEnd ? at : std::string::npos;
}

// Just after the start tag of the signature's element named local.
size_t AfterStartTagOf(const std::string& text, const std::string& local) {
  const size_t at = InSignature(text, local);
  return at == std::string::npos ? at : text.find('>', at) + 1;
}

// The first letter of character data before the signature, as a position.
size_t FirstContentLetter(const std::string& text) {
  const Places p = PlacesOf(text);
  for (size_t at = text.find('>', p.rootBegin); at != std::string::npos && at < p.signatureBegin;
       at = text.find('>', at + 1)) {
    if (at + 1 < p.signatureBegin && std::isalpha(static_cast<unsigned char>(text[at + 1]))) {
      return at + 1;
    }
  }
  return std::string::npos;
}

constexpr char kForgedTime[] = "2001-01-01T01:01:01Z";

// The edit that puts what in front of the root's end tag.
std::function<Edited(const std::string&)> AtTheRootsEnd(const std::string& what) {
  return [what](const std::string& t) {
    return InsertAt(t, t.rfind("</" + PlacesOf(t).rootName), what);
  };
}

// The edit that puts a document type declaration for the root, ending with rest, in front of it.
std::function<Edited(const std::string&)> WithDocumentType(const std::string& rest) {
  return [rest](const std::string& t) {
    const Places p = PlacesOf(t);
    return InsertAt(t, p.rootBegin, "<!DOCTYPE " + p.rootName + rest);
  };
}

// A copy of the signed qualifying properties with a forged signing time and other Ids, in an
// unsigned Object put behind the signature's last element or in front of the signed properties'
// Object; its XAdES namespace changed to xadesNamespace unless that is empty.
Edited UnsignedQualifyingCopy(const std::string& t, const std::string& xadesNamespace,
                              bool inFront) {
  const size_t qualifying = t.find("QualifyingProperties");
  const Places p = PlacesOf(t);
  if (qualifying == std::string::npos || !p.found()) {
    return std::nullopt;
  }
  const size_t open = t.rfind('<', qualifying);
  const std::string name = t.substr(open + 1, qualifying + 20 - open - 1);
  const std::string endTag = "</" + name + ">";
  const size_t end = t.find(endTag, open) + endTag.size();
  std::string copy = t.substr(open, end - open);
  const size_t time = copy.find("SigningTime>");
  if (time == std::string::npos) {
    return std::nullopt;
  }
  copy.replace(time + 12, 20, kForgedTime);
  // Other Ids, so that no lookup meets two.
  copy = *ReplaceAll(copy, "Id=\"", "Id=\"forged-");
  if (!xadesNamespace.empty()) {
    const Edited moved = ReplaceAll(copy, kz4::uri::kXades132, xadesNamespace);
    if (!moved) {
      return std::nullopt;
    }
    // Declared on the copy itself, whatever ancestor declared the prefix before.
    const size_t colon = name.find(':');
    const std::string declaration =
        colon == std::string::npos ? " xmlns=\"" : " xmlns:" + name.substr(0, colon) + "=\"";
    copy = *moved;
    if (copy.find(declaration) == std::string::npos) {
      copy.insert(1 + name.size(), declaration + xadesNamespace + "\"");
    }
  }
  const std::string object = "<" + p.prefix + "Object>" + copy + "</" + p.prefix + "Object>";
  return InsertAt(t, inFront ? t.rfind("<" + p.prefix + "Object", qualifying) : p.signatureEndTag,
                  object);
}

// The signer claim of the signed properties (SigningCertificate or its V2 form, whole) copied
// with one character of its first digest changed, so that it names another certificate; where
// the claim ends and its prefix with the colon. Nothing when the text holds no claim.
struct ForgedClaim {
  std::string element;
  size_t end = 0;
  std::string prefix;
};
std::optional<ForgedClaim> ForgeClaim(const std::string& t) {
  const size_t named = t.find("SigningCertificate");
  const size_t open = named == std::string::npos ? named : t.rfind('<', named);
  if (open == std::string::npos) {
    return std::nullopt;
  }
  const std::string name = t.substr(open + 1, t.find_first_of(" >", open) - open - 1);
  const std::string endTag = "</" + name + ">";
  const size_t close = t.find(endTag, open);
  if (close == std::string::npos) {
    return std::nullopt;
  }
  ForgedClaim claim;
  claim.end = close + endTag.size();
  claim.element = t.substr(open, claim.end - open);
  claim.prefix = name.substr(0, name.find(':') + 1);
  const size_t value = claim.element.find("DigestValue");
  const size_t digit = value == std::string::npos ? value : claim.element.find('>', value) + 1;
  if (digit == std::string::npos || digit >= claim.element.size()) {
    return std::nullopt;
  }
  claim.element[digit] = claim.element[digit] == 'A' ? 'B' : 'A';
  return claim;
}

// One edit of the outsider: mustFail when it changes what the signature covers.
struct Edit {
  const char* name;
  std::function<Edited(const std::string&)> change;
  bool mustFail;
};

std::vector<Edit> Edits() {
  const std::string dsig = kz4::uri::kXmlDsig;
  return {
      {"as signed", [](const std::string& t) { return t; }, false},
      // Names and namespaces of the Signature element.
      {"the signature's namespace re-bound to another URI on its start tag",
       [dsig](const std::string& t) {
         const Places p = PlacesOf(t);
         const size_t at = t.find(dsig, p.signatureBegin);
         if (!p.found() || at >= p.signatureStartTagEnd) {
           return Edited();
         }
         return Edited(std::string(t).replace(at, dsig.size(), "urn:other:dsig"));
       },
       true},
      {"the Signature element put into another namespace, its content as it was",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found()) {
           return Edited();
         }
         std::string edited = t;
         edited.replace(p.signatureEndTag, p.signatureEnd - p.signatureEndTag, "</o:Signature>");
         return Edited(edited.replace(p.signatureBegin, 1 + p.signatureName.size(),
                                      "<o:Signature xmlns:o=\"urn:other\""));
       },
       false},
      {"the Signature element renamed, its content as it was",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found()) {
           return Edited();
         }
         std::string edited = t;
         edited.replace(p.signatureEndTag, p.signatureEnd - p.signatureEndTag,
                        "</" + p.prefix + "SIGNATURE>");
         return Edited(edited.replace(p.signatureBegin, 1 + p.signatureName.size(),
                                      "<" + p.prefix + "SIGNATURE"));
       },
       false},
      {"a copy of the signature in front of it, its value changed",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found()) {
           return Edited();
         }
         std::string copy = t.substr(p.signatureBegin, p.signatureEnd - p.signatureBegin);
         const size_t value = copy.find("SignatureValue");
         const size_t digit = value == std::string::npos ? value : copy.find('>', value) + 2;
         if (digit == std::string::npos || digit >= copy.size()) {
           return Edited();
         }
         copy[digit] = copy[digit] == 'A' ? 'B' : 'A';
         return InsertAt(t, p.signatureBegin, copy);
       },
       true},
      {"the signature wrapped in another element",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found()) {
           return Edited();
         }
         std::string edited = t;
         edited.insert(p.signatureEnd, "</wrap>");
         return Edited(edited.insert(p.signatureBegin, "<wrap>"));
       },
       true},
      {"the signature nested deeper, at the end of the root's first child",
       [](const std::string& t) {
         return MoveSignature(t, [](const std::string& rest) {
           const auto spans = kz4::xades::ScanElementSpans(rest);
           return spans && spans->size() > 1 && !(*spans)[1].emptyTag ? (*spans)[1].endTagBegin
                                                                       : std::string::npos;
         });
       },
       false},
      {"the signature moved in front of the root",
       [](const std::string& t) {
         return MoveSignature(t, [](const std::string& rest) { return PlacesOf(rest).rootBegin; });
       },
       true},
      {"the signature moved behind the root",
       [](const std::string& t) {
         return MoveSignature(t, [](const std::string& rest) { return rest.size(); });
       },
       true},
      // Namespace declarations.
      {"the signature's namespace declared on the root",
       [dsig](const std::string& t) {
         const Places p = PlacesOf(t);
         return InsertAt(t, p.rootNameEnd,
                         " xmlns:" + (p.prefix.empty() ? std::string("ds") : p.prefix.substr(
                                                                                 0, p.prefix.size() - 1)) +
                             "=\"" + dsig + "\"");
       },
       true},
      {"the signature's prefix bound on the root to another URI",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (p.prefix.empty()) {
           return Edited();
         }
         return InsertAt(t, p.rootNameEnd,
                         " xmlns:" + p.prefix.substr(0, p.prefix.size() - 1) + "=\"urn:other\"");
       },
       true},
      {"xmlns=\"\" on the Signature element",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found() || p.prefix.empty()) {
           return Edited();
         }
         return InsertAt(t, p.signatureBegin + 1 + p.signatureName.size(), " xmlns=\"\"");
       },
       false},
      {"xmlns=\"\" on SignedInfo",
       [](const std::string& t) {
         const size_t at = InSignature(t, "SignedInfo");
         const Places p = PlacesOf(t);
         if (at == std::string::npos || p.prefix.empty()) {
           return Edited();
         }
         return InsertAt(t, at + 1 + p.prefix.size() + 10, " xmlns=\"\"");
       },
       false},
      // Comments and processing instructions.
      {"comments inside SignedInfo and around the signature",
       [](const std::string& t) {
         const Edited inside = InsertAt(t, AfterStartTagOf(t, "SignedInfo"), "<!-- inside -->");
         if (!inside) {
           return Edited();
         }
         const Places p = PlacesOf(*inside);
         std::string edited = *inside;
         edited.insert(p.signatureEnd, "<!-- after -->");
         return Edited(edited.insert(p.signatureBegin, "<!-- before -->"));
       },
       false},
      {"a processing instruction inside SignedInfo",
       [](const std::string& t) { return InsertAt(t, AfterStartTagOf(t, "SignedInfo"), "<?pi x?>"); },
       true},
      {"a processing instruction inside the signature after SignedInfo",
       [](const std::string& t) {
         return InsertAt(t, InSignature(t, "SignatureValue"), "<?pi x?>");
       },
       false},
      {"a processing instruction beside the signature",
       [](const std::string& t) { return InsertAt(t, PlacesOf(t).signatureBegin, "<?pi x?>"); },
       true},
      // Entities, character references, CDATA, a document type.
      {"a character reference for a letter of the content",
       [](const std::string& t) {
         const size_t at = FirstContentLetter(t);
         if (at == std::string::npos) {
           return Edited();
         }
         char reference[8];
         std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned char>(t[at]));
         return Edited(std::string(t).replace(at, 1, reference));
       },
       false},
      {"a character reference in the first Id of the signature",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         const size_t at = p.found() ? t.find(" Id=\"", p.signatureBegin) : std::string::npos;
         if (at == std::string::npos || at > p.signatureEnd) {
           return Edited();
         }
         char reference[8];
         std::snprintf(reference, sizeof reference, "&#x%X;",
                       static_cast<unsigned char>(t[at + 5]));
         return Edited(std::string(t).replace(at + 5, 1, reference));
       },
       false},
      {"a carriage return reference in the signature value",
       [](const std::string& t) {
         const size_t at = AfterStartTagOf(t, "SignatureValue");
         return InsertAt(t, at == std::string::npos ? at : at + 4, "&#xD;");
       },
       false},
      {"a carriage return reference in the content",
       [](const std::string& t) { return InsertAt(t, FirstContentLetter(t), "&#xD;"); }, true},
      {"CDATA around a letter of the content",
       [](const std::string& t) {
         const size_t at = FirstContentLetter(t);
         if (at == std::string::npos) {
           return Edited();
         }
         return Edited(std::string(t).replace(at, 1, "<![CDATA[" + t.substr(at, 1) + "]]>"));
       },
       false},
      {"an internal entity for a letter of the content",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         const size_t at = FirstContentLetter(t);
         if (at == std::string::npos || t.find("<!DOCTYPE") != std::string::npos) {
           return Edited();
         }
         std::string edited = std::string(t).replace(at, 1, "&letter;");
         return Edited(edited.insert(p.rootBegin, "<!DOCTYPE " + p.rootName + " [<!ENTITY letter \"" +
                                                      t.substr(at, 1) + "\">]>"));
       },
       false},
      {"a default attribute of the internal subset on SignedInfo",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found() || t.find("<!DOCTYPE") != std::string::npos) {
           return Edited();
         }
         return InsertAt(t, p.rootBegin,
                         "<!DOCTYPE " + p.rootName + " [<!ATTLIST " + p.prefix +
                             "SignedInfo added CDATA \"1\">]>");
       },
       true},
      {"a default attribute of the internal subset on the Signature element",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found() || t.find("<!DOCTYPE") != std::string::npos) {
           return Edited();
         }
         return InsertAt(t, p.rootBegin,
                         "<!DOCTYPE " + p.rootName + " [<!ATTLIST " + p.signatureName +
                             " added CDATA \"1\">]>");
       },
       false},
      {"a default attribute of the internal subset on the root",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (p.rootBegin == std::string::npos || t.find("<!DOCTYPE") != std::string::npos) {
           return Edited();
         }
         return InsertAt(t, p.rootBegin,
                         "<!DOCTYPE " + p.rootName + " [<!ATTLIST " + p.rootName +
                             " added CDATA \"1\">]>");
       },
       true},
      // Ids repeated across the document and the signature.
      {"the signature's first Id given to the root",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         const size_t at = p.found() ? t.find(" Id=\"", p.signatureBegin) : std::string::npos;
         if (at == std::string::npos || at > p.signatureEnd) {
           return Edited();
         }
         const size_t end = t.find('"', at + 5);
         return InsertAt(t, p.rootNameEnd, t.substr(at, end + 1 - at));
       },
       true},
      {"the signed properties' Id repeated on an unsigned Object in front of the properties",
       [](const std::string& t) {
         const size_t properties = t.find("SignedProperties ");
         const size_t id = properties == std::string::npos ? properties : t.find("Id=\"", properties);
         const size_t object = InSignature(t, "Object");
         if (id == std::string::npos || object == std::string::npos) {
           return Edited();
         }
         const std::string value = t.substr(id + 4, t.find('"', id + 4) - id - 4);
         const std::string p = PlacesOf(t).prefix;
         return InsertAt(t, object,
                         "<" + p + "Object Id=\"" + value + "\"><forged>x</forged></" + p + "Object>");
       },
       true},
      // Blanks, line ends, declarations, byte order mark.
      {"CR LF line ends",
       [](const std::string& t) { return ReplaceAll(t, "\n", "\r\n"); }, false},
      {"CR line ends", [](const std::string& t) { return ReplaceAll(t, "\n", "\r"); }, false},
      {"tabs and line ends inside the tags of the root, the signature and SignedInfo",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found()) {
           return Edited();
         }
         std::string edited = t;
         edited.insert(AfterStartTagOf(t, "SignedInfo") - 1, "\t\r\n");
         edited.insert(p.signatureStartTagEnd - 1, "\t");
         return Edited(edited.insert(p.rootStartTagEnd - 1, "\r\n\t"));
       },
       false},
      {"an XML declaration naming ISO-8859-1",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         return Edited("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + t.substr(p.rootBegin));
       },
       false},
      {"an XML declaration of version 1.1",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         return Edited("<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n" + t.substr(p.rootBegin));
       },
       false},
      {"an XML declaration in single quotes, standalone",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         return Edited("<?xml version='1.0' encoding='utf-8' standalone='yes'?>" +
                       t.substr(p.rootBegin));
       },
       false},
      {"a byte order mark", [](const std::string& t) { return Edited("\xEF\xBB\xBF" + t); },
       false},
      {"blanks and a comment behind the root",
       [](const std::string& t) { return Edited(t + "\n<!-- tail -->\n\t "); }, false},
      {"a processing instruction behind the root",
       [](const std::string& t) { return Edited(t + "\n<?tail x?>"); }, true},
      // Anything else outside the root is no XML document: both routes refuse to load it.
      {"text behind the root", [](const std::string& t) { return Edited(t + "tail"); }, true},
      {"an escaped ampersand behind the root",
       [](const std::string& t) { return Edited(t + "&amp;"); }, true},
      {"a lone \"<\" behind the root", [](const std::string& t) { return Edited(t + "<"); },
       true},
      {"text in front of the root",
       [](const std::string& t) { return InsertAt(t, PlacesOf(t).rootBegin, "PAY 1000000"); },
       true},
      {"a non-breaking space behind the root",
       [](const std::string& t) { return Edited(t + "\xC2\xA0"); }, true},
      {"a byte order mark behind the root",
       [](const std::string& t) { return Edited(t + "\xEF\xBB\xBF"); }, true},
      {"CDATA behind the root",
       [](const std::string& t) { return Edited(t + "<![CDATA[PAY 1000000]]>"); }, true},
      {"a character reference behind the root",
       [](const std::string& t) { return Edited(t + "&#80;"); }, true},
      {"an element behind the root",
       [](const std::string& t) { return Edited(t + "<pay>1000000</pay>"); }, true},
      {"a comment with a double hyphen behind the root",
       [](const std::string& t) { return Edited(t + "<!-- PAY -- 1000000 -->"); }, true},
      {"an entity of the internal subset referenced behind the root",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         const Edited declared = InsertAt(t, p.rootBegin,
                                          "<!DOCTYPE " + p.rootName +
                                              " [<!ENTITY pay \"PAY 1000000\">]>");
         return declared ? Edited(*declared + "&pay;") : declared;
       },
       true},
      {"text between a document type declaration and the root",
       WithDocumentType(">PAY 1000000"), true},
      {"text in the internal subset of a document type declaration",
       WithDocumentType(" [PAY 1000000]>"), true},
      // The internal subset's comments and instructions hold quotes and brackets that a reader
      // of the declaration's markup alone would take for its own.
      {"text in front of the root behind a document type declaration whose comment holds a "
       "quote",
       WithDocumentType(" [<!-- ' -->]>PAY 1000000"), true},
      {"text in front of the root behind a document type declaration whose comment holds a "
       "bracket",
       WithDocumentType(" [<!-- [ -->]>PAY 1000000"), true},
      {"text in front of the root behind a document type declaration whose processing "
       "instruction holds a quote",
       WithDocumentType(" [<?x \" ?>]>PAY 1000000"), true},
      {"a second root element of the same name behind the root",
       [](const std::string& t) {
         return Edited(t + "<" + PlacesOf(t).rootName + ">PAY 1000000</" + PlacesOf(t).rootName +
                       ">");
       },
       true},
      {"text behind a byte order mark, in front of the root",
       [](const std::string& t) {
         return InsertAt("\xEF\xBB\xBF" + t, PlacesOf(t).rootBegin + 3, "PAY 1000000");
       },
       true},
      // The enveloped transform leaves out the signature verified, and no other element.
      {"an element named Signature in no namespace added under the root",
       AtTheRootsEnd("<Signature>PAY 1000000</Signature>"), true},
      {"an element named Signature in another namespace added under the root",
       AtTheRootsEnd("<o:Signature xmlns:o=\"urn:other\">PAY 1000000</o:Signature>"), true},
      {"an element named Signature in another default namespace added under the root",
       AtTheRootsEnd("<Signature xmlns=\"urn:other\">PAY 1000000</Signature>"), true},
      {"an element named Signature in the XML-DSig namespace's URI in other case",
       AtTheRootsEnd("<Signature xmlns=\"HTTP://www.w3.org/2000/09/xmldsig#\">PAY "
                     "1000000</Signature>"),
       true},
      {"an empty XML-DSig Signature element added under the root",
       AtTheRootsEnd("<Signature xmlns=\"" + dsig + "\"/>"), true},
      // Very long names and attribute order.
      {"a very long prefix for the signature's elements",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (p.prefix.empty()) {
           return Edited();
         }
         const std::string name = p.prefix.substr(0, p.prefix.size() - 1);
         const std::string longName(70000, 'p');
         Edited edited = ReplaceAll(t, "<" + p.prefix, "<" + longName + ":");
         edited = edited ? ReplaceAll(*edited, "</" + p.prefix, "</" + longName + ":") : edited;
         return edited ? ReplaceAll(*edited, "xmlns:" + name + "=", "xmlns:" + longName + "=")
                       : edited;
       },
       true},
      {"a very long attribute on the Signature element",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found()) {
           return Edited();
         }
         return InsertAt(t, p.signatureBegin + 1 + p.signatureName.size(),
                         " note=\"" + std::string(100000, 'n') + "\"");
       },
       false},
      {"quotes and markup characters in an attribute of the Signature element",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         if (!p.found()) {
           return Edited();
         }
         return InsertAt(t, p.signatureBegin + 1 + p.signatureName.size(),
                         " note='\"/> &lt;/" + p.signatureName + "> ]]>'");
       },
       false},
      {"the attributes of the signed properties' Reference in reverse order",
       [](const std::string& t) -> Edited {
         const size_t type = t.find(" Type=\"http://uri.etsi.org/01903#SignedProperties\"");
         const size_t reference = type == std::string::npos ? type : t.rfind('<', type);
         if (reference == std::string::npos) {
           return std::nullopt;
         }
         const size_t nameEnd = t.find_first_of(" \t\r\n", reference);
         const size_t close = t.find('>', reference);
         std::vector<std::string> attributes;
         for (size_t at = nameEnd; at < close;) {
           const size_t start = t.find_first_not_of(" \t\r\n", at);
           if (start >= close) {
             break;
           }
           const size_t quote = t.find('"', start);
           const size_t end = t.find('"', quote + 1) + 1;
           attributes.insert(attributes.begin(), t.substr(start, end - start));
           at = end;
         }
         std::string reversed;
         for (const std::string& a : attributes) {
           reversed += " " + a;
         }
         return std::string(t).replace(nameEnd, close - nameEnd, reversed);
       },
       false},
      // The signed properties and their Object.
      {"the signed properties' Object moved out of the signature",
       [](const std::string& t) -> Edited {
         const size_t qualifying = t.find("QualifyingProperties");
         const size_t object = qualifying == std::string::npos
                                   ? qualifying
                                   : t.rfind("<" + PlacesOf(t).prefix + "Object", qualifying);
         const Places p = PlacesOf(t);
         if (object == std::string::npos || object < p.signatureBegin) {
           return std::nullopt;
         }
         const std::string endTag = "</" + p.prefix + "Object>";
         const size_t end = t.find(endTag, qualifying) + endTag.size();
         const std::string moved = t.substr(object, end - object);
         std::string edited = t;
         edited.erase(object, moved.size());
         return edited.insert(p.signatureEnd - moved.size(), moved);
       },
       true},
      {"the signed properties' Object wrapped in another element of the signature",
       [](const std::string& t) -> Edited {
         const size_t qualifying = t.find("QualifyingProperties");
         const Places p = PlacesOf(t);
         const size_t object =
             qualifying == std::string::npos ? qualifying : t.rfind("<" + p.prefix + "Object", qualifying);
         if (object == std::string::npos || object < p.signatureBegin) {
           return std::nullopt;
         }
         const std::string endTag = "</" + p.prefix + "Object>";
         const size_t end = t.find(endTag, qualifying) + endTag.size();
         std::string edited = t;
         edited.insert(end, "</" + p.prefix + "Object>");
         return edited.insert(object, "<" + p.prefix + "Object>");
       },
       true},
      {"an unsigned Object with other qualifying properties behind the signed ones",
       [](const std::string& t) { return UnsignedQualifyingCopy(t, "", false); }, false},
      {"an unsigned Object with other XAdES 1.2.2 qualifying properties behind the signed ones",
       [](const std::string& t) { return UnsignedQualifyingCopy(t, kz4::uri::kXades122, false); },
       false},
      {"an unsigned Object with other XAdES 1.2.2 qualifying properties in front of the signed "
       "ones",
       [](const std::string& t) { return UnsignedQualifyingCopy(t, kz4::uri::kXades122, true); },
       false},
      {"an unsigned Object with other XAdES 1.4.1 qualifying properties in front of the signed "
       "ones",
       [](const std::string& t) { return UnsignedQualifyingCopy(t, kz4::uri::kXades141, true); },
       false},
      {"a second signer claim naming another certificate put into the signed properties",
       [](const std::string& t) -> Edited {
         const std::optional<ForgedClaim> claim = ForgeClaim(t);
         return claim ? InsertAt(t, claim->end, claim->element) : std::nullopt;
       },
       true},
      {"a signer claim naming another certificate put into the unsigned properties",
       [](const std::string& t) -> Edited {
         const std::optional<ForgedClaim> claim = ForgeClaim(t);
         if (!claim) {
           return std::nullopt;
         }
         const std::string& x = claim->prefix;
         const size_t unsignedGroup = t.find("<" + x + "UnsignedSignatureProperties");
         if (unsignedGroup != std::string::npos) {
           return InsertAt(t, t.find('>', unsignedGroup) + 1, claim->element);
         }
         const std::string signedEnd = "</" + x + "SignedProperties>";
         const size_t at = t.find(signedEnd);
         return InsertAt(t, at == std::string::npos ? at : at + signedEnd.size(),
                         "<" + x + "UnsignedProperties><" + x + "UnsignedSignatureProperties>" +
                             claim->element + "</" + x + "UnsignedSignatureProperties></" + x +
                             "UnsignedProperties>");
       },
       false},
      {"an element named Signature in another namespace in an unsigned Object",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         return InsertAt(t, p.found() ? p.signatureEndTag : std::string::npos,
                         "<" + p.prefix + "Object><o:Signature xmlns:o=\"urn:other\"/></" +
                             p.prefix + "Object>");
       },
       false},
  };
}

// Documents shaped for the door: a child of the root and the root itself carrying, in another
// case than the standard's, the names a signature is recognised by, with the certificate of
// another signer and a signing time nobody signed as a signature.
std::vector<std::pair<const char*, std::string>> SignatureShapedDocuments(
    const std::string& otherCertificate) {
  const std::string shape =
      "<signedinfo><canonicalizationmethod/><signaturemethod/><reference><digestmethod/>"
      "<digestvalue/></reference></signedinfo><signaturevalue>AAAA</signaturevalue>"
      "<keyinfo><x509data><x509certificate>" +
      otherCertificate +
      "</x509certificate></x509data></keyinfo><object><qualifyingproperties><signedproperties>"
      "<signedsignatureproperties><signingtime>" +
      kForgedTime +
      "</signingtime></signedsignatureproperties></signedproperties></qualifyingproperties>"
      "</object>";
  return {
      {"a child of the root shaped like a signature in lower case",
       "<doc><record>" + shape + "</record><a>jeden</a>@SIG@</doc>"},
      {"the root shaped like a signature in lower case", "<doc>" + shape + "@SIG@</doc>"},
      {"a child of the root shaped like a signature in upper case",
       "<doc><RECORD>" + kz4::text::ToUpperAscii(shape) + "</RECORD>@SIG@</doc>"},
  };
}

// Documents an outsider hands in for enveloped signing whose stored form must already be
// canonical for the streaming route to digest it as it stands: declarations and attributes in
// orders where the canonical order (by namespace URI, by code point) differs from the written
// one or from one by prefix or by UTF-16 unit, superfluous declarations, blanks in tags, markup
// characters in values.
struct DocumentToSign {
  const char* name;
  std::string text;
  bool xmlsecReads = true;  // false: xmlsec1 refuses its namespace URIs as URIs
};

std::vector<DocumentToSign> DocumentsToSign() {
  return {
      {"attributes whose prefixes sort against their namespace URIs",
       "<doc xmlns:a=\"urn:z\" xmlns:b=\"urn:a\"><e a:x=\"1\" b:y=\"2\" c=\"3\"/></doc>"},
      {"the same local name in two namespaces",
       "<doc xmlns:p=\"urn:2\" xmlns:q=\"urn:1\"><e p:n=\"1\" q:n=\"2\" n=\"3\"/></doc>"},
      {"xml:lang among attributes of other namespaces",
       "<doc xmlns:h=\"http://a\" xmlns:z=\"urn:z\" z:a=\"1\" xml:lang=\"pl\" h:b=\"3\" "
       "a=\"2\"><x xml:space=\"preserve\"> y </x></doc>"},
      {"namespace URIs beyond the basic plane against ones below it",
       "<doc xmlns:a=\"urn:\xF0\x90\x90\x80\" xmlns:b=\"urn:\xEF\xBD\x9A\"><e a:x=\"1\" "
       "b:y=\"2\"/></doc>",
       false},
      {"attribute names beyond the basic plane against ones below it",
       "<doc><e \xF0\x90\x90\x80=\"1\" \xEF\xBD\x9A=\"2\" z=\"3\"/></doc>"},
      {"names differing in letter case only", "<doc><e b=\"1\" B=\"2\" _b=\"3\" a=\"4\"/></doc>"},
      {"declarations in reverse order",
       "<doc xmlns:b=\"urn:b\" xmlns=\"urn:d\" xmlns:a=\"urn:a\"><a:e b:f=\"1\"/></doc>"},
      {"superfluous declarations of a prefix and of the default namespace",
       "<p:doc xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:a xmlns:p=\"urn:p\"><b xmlns=\"urn:d\">x</b>"
       "</p:a></p:doc>"},
      {"a prefix bound elsewhere and back",
       "<p:a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"><p:c xmlns:p=\"urn:1\"/></p:b></p:a>"},
      {"markup characters and quotes in values and text",
       "<doc t='say \"hi\" > it&apos;s'><a u=\"x > y\">a > b ]] c</a></doc>"},
      {"markup characters without references",
       "<doc t='say \"hi\" > it' v=\"it's\"><a u=\"x > y\">a > b ]] c</a></doc>"},
      {"blanks, tabs and line ends inside tags and values",
       "<doc\n  a = \"1\"\tb\r\n=\r\n'x\ty\nz'  ><e\t/><f  ></f   ></doc   >"},
      {"a namespace URI with quotes and markup characters",
       "<doc xmlns:p=\"urn:x>y'z\"><p:a/></doc>", false},
      {"a namespace URI with a quote", "<doc xmlns:p=\"urn:x'y(z)\"><p:a p:b='\"'/></doc>"},
      {"attributes to reorder across a markup character in a value",
       "<doc z=\"a > b\" a=\"1\" xmlns:p=\"urn:p\" p:c=\"2\"><e y=\"x>\" b=\"1\" "
       "xmlns:q=\"urn:q\" q:a=\"3\"/></doc>"},
      {"attribute values that read like attributes",
       "<doc z='x\" a=\"y' m=\" xmlns:n='urn:n' \" a=\"2\"><e w=\"/>\" v=\"1\"/></doc>"},
      // Elements named Signature that are no XML-DSig signature are content like any other.
      {"an element named Signature in no namespace under the root",
       "<doc><a>1</a><Signature>PAY 1000000</Signature></doc>"},
      {"an element named Signature in another namespace under the root",
       "<doc><o:Signature xmlns:o=\"urn:o\">PAY 1000000</o:Signature><a>1</a></doc>"},
      {"characters at the ends of the planes",
       "<doc><a b=\"\xEF\xBF\xBD\xEE\x80\x80\">\xEF\xBF\xBD\xF4\x8F\xBF\xBD\xC2\x85\xE2\x80\xA8</a></doc>"},
  };
}

class StreamedRouteOutsider : public forgery::SignerForgeryFixture {
 protected:
  // The engine's enveloped XAdES-BES signature of the document.
  std::string EngineSigned(const std::string& document, const char* ds, const char* xades,
                           uint32_t options) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(1, ds, xades, options, 0, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // xmlsec1's enveloped signature with signed properties, put before the root's end tag.
  std::string XmlsecSigned() {
    return Sign(forgery::EnvelopedDocument(
        forgery::EnvelopedReference() + forgery::PropertiesReference(),
        "<Object>" +
            forgery::Qualifying(checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer"))) +
            "</Object>"));
  }

  // Both routes read every edit of the signed text alike; an edit of what is signed never comes
  // back valid, and no route reports the time of properties nobody signed. A shard of several
  // takes the edits that fall to it.
  void ExpectEditsAlike(const std::string& signedText, size_t shard = 0, size_t shards = 1) {
    ASSERT_FALSE(signedText.empty());
    const std::string genuineRead = WholeDocumentRead(signedText);
    const std::vector<Edit> edits = Edits();
    for (size_t at = 0; at < edits.size(); ++at) {
      if (!kz4test::RowFallsToShard(at, shard, shards)) {
        continue;
      }
      const Edit& edit = edits[at];
      const Edited text = edit.change(signedText);
      if (!text) {
        continue;
      }
      SCOPED_TRACE(edit.name);
      if (!Loads(*text)) {
        std::cout << "[row] " << edit.name << ": not loaded\n";
        CurrentRouteForced forced;
        EXPECT_FALSE(Loads(*text));
        continue;
      }
      const CurrentRouteReason door = DoorReason(*text);
      const forgery::Reading streaming = forgery::Read(*text);
      forgery::Reading current;
      {
        const CurrentRouteForced forced;
        current = forgery::Read(*text);
      }
      std::cout << "[row] " << edit.name << ": door " << ReasonName(door) << "; "
                << Describe(streaming) << "\n";
      EXPECT_EQ(Describe(streaming), Describe(current)) << "door: " << ReasonName(door);
      if (edit.mustFail) {
        EXPECT_FALSE(streaming.verified) << Describe(streaming);
        EXPECT_FALSE(current.verified) << Describe(current);
        // Nor is the edited document handed out as signed content: the reader gives nothing, or
        // the document as signed where the edit left it and its reference whole.
        for (const bool currentRoute : {false, true}) {
          std::optional<CurrentRouteForced> forced;
          if (currentRoute) {
            forced.emplace();
          }
          const std::string read = WholeDocumentRead(*text);
          EXPECT_TRUE(read.empty() || read == genuineRead) << read;
        }
      }
      EXPECT_FALSE(streaming.verified && streaming.time.find("2001-01-01") != std::string::npos)
          << Describe(streaming);
      // Whatever comes back valid names the signer who signed it.
      if (streaming.verified) {
        EXPECT_EQ(streaming.certificate, m_signer) << Describe(streaming);
      }
      if (std::string(edit.name) == "as signed") {
        EXPECT_TRUE(streaming.verified) << Describe(streaming);
      }
    }
  }
};

// The edits of each signature are shared out among several entries: every edit is read on both
// routes, and an edit of what is signed read whole twice more.
constexpr size_t kEditShards = 2;
class StreamedRouteOutsiderSignatureEdits : public StreamedRouteOutsider,
                                            public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamedRouteOutsiderSignatureEdits, EditsOfTheEngineSignatureReadAlike) {
  for (const auto& [ds, xades, options] :
       {std::tuple<const char*, const char*, uint32_t>{"ds", "xades", 0},
        std::tuple<const char*, const char*, uint32_t>{"", "", 2}}) {
    SCOPED_TRACE(std::string("prefix \"") + ds + "\"");
    ExpectEditsAlike(
        EngineSigned(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:doc xmlns:p=\"urn:p\" a=\"1\">\n"
            "  <p:a>jeden</p:a>\n  <b xmlns=\"urn:b\" c=\"2\">dwa &amp; trzy</b>\n</p:doc>",
            ds, xades, options),
        GetParam(), kEditShards);
  }
}

TEST_F(StreamedRouteOutsider, EditsOfXmlsecSignatureReadAlike) { ExpectEditsAlike(XmlsecSigned()); }

TEST_P(StreamedRouteOutsiderSignatureEdits, EditsOfXadesjsSignatureReadAlike) {
  const checkfix::Made made = checkfix::SignWithXadesjs(m_pki, m_dir, "{}");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  ExpectEditsAlike(made.text, GetParam(), kEditShards);
}
INSTANTIATE_TEST_SUITE_P(Edits, StreamedRouteOutsiderSignatureEdits,
                         ::testing::Range<size_t>(0, kEditShards));

// A genuine signature of a document one of whose elements carries, in another case, the names a
// signature is recognised by: the route of the whole tree judges that element at position 0 and
// refuses it; the streaming route leaves the text to it instead of judging the signature that
// only the exact names show (and the getters then reporting the other element's certificate).
TEST_F(StreamedRouteOutsider, SignatureShapedElementsInOtherCaseReadAlike) {
  const std::string other = forgery::Base64Of(m_pki / "signer-revoked.der");
  for (const auto& [name, document] : SignatureShapedDocuments(other)) {
    SCOPED_TRACE(name);
    const std::string signedText = checkfix::SignWithXmlsec(
        m_pki, m_dir, "shaped",
        *ReplaceAll(document, "@SIG@",
                    checkfix::SignatureTemplate(checkfix::Reference(
                        "", checkfix::Transform(kz4::uri::kEnvelopedSignature) +
                                checkfix::Transform(kz4::uri::kC14n)))));
    ASSERT_FALSE(signedText.empty());
    EXPECT_EQ(DoorReason(signedText), CurrentRouteReason::kSignedInfoOutsideSignature)
        << ReasonName(DoorReason(signedText));
    const forgery::Reading streaming = forgery::Read(signedText);
    forgery::Reading current;
    {
      const CurrentRouteForced forced;
      current = forgery::Read(signedText);
    }
    std::cout << "[row] " << name << ": door " << ReasonName(DoorReason(signedText)) << "; "
              << Describe(streaming) << "\n";
    EXPECT_EQ(Describe(streaming), Describe(current));
    EXPECT_FALSE(streaming.verified) << Describe(streaming);
  }
}

// Every document of the outsider signs through both routes to the same digest of the document,
// and xmlsec1 accepts what the streaming route signed.
TEST_F(StreamedRouteOutsider, DocumentsSignedThroughBothRoutesDigestAlike) {
  // The enveloped reference's DigestValue (the first Reference of the signature, URI "").
  const auto envelopedDigest = [](const std::string& text) {
    const size_t reference = text.find("URI=\"\"");
    const size_t open = reference == std::string::npos ? reference : text.find("DigestValue>", reference);
    const size_t close = open == std::string::npos ? open : text.find('<', open);
    return close == std::string::npos ? std::string() : text.substr(open + 12, close - open - 12);
  };
  int streamed = 0;
  for (const DocumentToSign& row : DocumentsToSign()) {
    const char* const name = row.name;
    const std::string& document = row.text;
    SCOPED_TRACE(name);
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      std::cout << "[sign] " << name << ": not loaded\n";
      const CurrentRouteForced forced;
      EXPECT_FALSE(Loads(document));
      continue;
    }
    const bool loadStreamed = KZ4XAdESTestAccess::StoredByStreamingRoute(x);
    {
      // Stored alike by both routes.
      const CurrentRouteForced forced;
      KZ4XAdES current;
      ASSERT_TRUE(current.SetSignatureFile(1, document.c_str()));
      EXPECT_EQ(engtest::Signed(x), engtest::Signed(current));
    }
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    const bool signedOk = x.SignEx(1, "", "", 1, 0, 2);
    const bool signStreamed = KZ4XAdESTestAccess::StoredByStreamingRoute(x);
    const std::string signedText = engtest::Signed(x);
    std::string currentText;
    {
      const CurrentRouteForced forced;
      currentText = EngineSigned(document, "", "", 1);
    }
    std::cout << "[sign] " << name << ": load " << (loadStreamed ? "streamed" : "current")
              << ", sign " << (signStreamed ? "streamed" : "current") << "\n";
    ASSERT_TRUE(signedOk) << engtest::ErrorText(x);
    ASSERT_FALSE(envelopedDigest(currentText).empty());
    EXPECT_EQ(envelopedDigest(signedText), envelopedDigest(currentText));
    if (row.xmlsecReads) {
      const auto file = m_dir.WriteFile("signed.xml", signedText);
      const kz4test::ProcessResult xmlsec =
          signtest::XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1");
      EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err << signedText;
    }
    streamed += signStreamed ? 1 : 0;
  }
  // The table reaches the streaming route (else it would compare one route with itself).
  EXPECT_GT(streamed, 0);
}

// A document nested depth levels deep (the root counted), its innermost element holding text.
std::string Nested(int depth) {
  std::string text;
  for (int level = 0; level < depth; ++level) {
    text += "<n" + std::to_string(level % 10) + ">";
  }
  text += "x";
  for (int level = depth - 1; level >= 0; --level) {
    text += "</n" + std::to_string(level % 10) + ">";
  }
  return text;
}

// An element named name with count attributes (namespace declarations among them).
std::string WithAttributes(const std::string& name, int count, const std::string& content) {
  std::string text = "<" + name + " xmlns:p=\"urn:p\"";
  for (int n = 1; n < count; ++n) {
    text += (n % 2 == 0 ? " p:a" : " a") + std::to_string(n) + "=\"" + std::to_string(n) + "\"";
  }
  return text + ">" + content + "</" + name + ">";
}

// What an enveloped signing of a document answers: its verdict, code and text, the signed text.
struct SignOutcome {
  bool signedOk = false;
  uint32_t code = 0;
  std::string error;
  std::string text;
};

// Documents at the limits of the safe readers (nesting, attributes on one element) and one step
// beyond them: both routes load, sign and verify them alike, and refuse alike what is beyond.
// The current route signs a document inside two levels of its own, so it refuses a document
// nested within two levels of the limit although it loads it.
TEST_F(StreamedRouteOutsider, DocumentsAtTheReadersLimitsReadAlike) {
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"nested two levels within the limit", Nested(998)},
      {"nested one level within the limit", Nested(999)},
      {"nested to the limit", Nested(1000)},
      {"nested beyond the limit", Nested(1001)},
      {"the root with attributes to the limit", WithAttributes("doc", 1000, "<a>x</a>")},
      {"the root with attributes beyond the limit", WithAttributes("doc", 1001, "<a>x</a>")},
      {"an inner element with attributes to the limit",
       "<doc>" + WithAttributes("e", 1000, "x") + "</doc>"},
  };
  const auto sign = [this](const std::string& document) {
    SignOutcome out;
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    out.signedOk = x.SignEx(1, "", "", 1, 0, 2);
    out.code = x.GetLastError();
    out.error = engtest::ErrorText(x);
    out.text = out.signedOk ? engtest::Signed(x) : std::string();
    return out;
  };
  int signedCount = 0;
  for (const auto& [name, document] : documents) {
    SCOPED_TRACE(name);
    bool loaded = false;
    {
      KZ4XAdES x;
      loaded = x.SetSignatureFile(1, document.c_str());
      const CurrentRouteForced forced;
      EXPECT_EQ(Loads(document), loaded);
    }
    if (!loaded) {
      std::cout << "[limit] " << name << ": not loaded\n";
      continue;
    }
    const SignOutcome streamed = sign(document);
    SignOutcome current;
    {
      const CurrentRouteForced forced;
      current = sign(document);
    }
    std::cout << "[limit] " << name << ": loaded, "
              << (streamed.signedOk ? "signed" : "not signed: " + streamed.error) << "\n";
    EXPECT_EQ(streamed.signedOk, current.signedOk) << streamed.error << " / " << current.error;
    EXPECT_EQ(streamed.code, current.code);
    EXPECT_EQ(streamed.error, current.error);
    if (!streamed.signedOk || !current.signedOk) {
      continue;
    }
    ++signedCount;
    EXPECT_EQ(streamed.text.size(), current.text.size());
    const forgery::Reading streaming = forgery::Read(streamed.text);
    forgery::Reading currentReading;
    {
      const CurrentRouteForced forced;
      currentReading = forgery::Read(streamed.text);
    }
    EXPECT_TRUE(streaming.verified) << Describe(streaming);
    EXPECT_EQ(Describe(streaming), Describe(currentReading));
  }
  EXPECT_GT(signedCount, 0);
}

// Documents that already use the prefixes and namespaces the signature is written with: the
// signature is built beside the root element alone on the streaming route, which shows none of
// the declarations below it.
TEST_F(StreamedRouteOutsider, DocumentsUsingTheSignaturePrefixesSignAlike) {
  const std::string documents[] = {
      "<doc><a xmlns:ds=\"urn:other\"><ds:x ds:y=\"1\"/></a></doc>",
      "<doc xmlns:ds=\"urn:other\" xmlns:xades=\"urn:other2\"><ds:x/><xades:y/></doc>",
      "<ds:doc xmlns:ds=\"urn:other\"><ds:Signature/><xades:Object xmlns:xades=\"urn:x\"/></ds:doc>",
      "<doc xmlns=\"urn:default\"><a xmlns=\"urn:inner\"><Signature/></a><SignedInfo/></doc>",
      "<doc><Signature><SignatureValue>AAAA</SignatureValue></Signature></doc>",
  };
  const std::tuple<const char*, const char*, uint32_t> forms[] = {
      {"ds", "xades", 0}, {"", "", 2}, {"", "", 1}};
  int streamed = 0;
  for (const std::string& document : documents) {
    for (const auto& [ds, xades, options] : forms) {
      SCOPED_TRACE(document + " / prefix \"" + ds + "\" options " + std::to_string(options));
      const SigningClockHeld clock;
      std::string now;
      std::string before;
      bool signStreamed = false;
      {
        KZ4XAdES x;
        ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
        ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
        ASSERT_TRUE(x.SignEx(1, ds, xades, options, 0, 2)) << engtest::ErrorText(x);
        signStreamed = KZ4XAdESTestAccess::StoredByStreamingRoute(x);
        now = engtest::Signed(x);
      }
      {
        const CurrentRouteForced forced;
        before = EngineSigned(document, ds, xades, options);
      }
      EXPECT_EQ(now, before);
      streamed += signStreamed ? 1 : 0;
      const auto file = m_dir.WriteFile("prefixes.xml", now);
      const kz4test::ProcessResult xmlsec =
          signtest::XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1");
      EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err << now;
      EXPECT_TRUE(forgery::Read(now).verified);
    }
  }
  EXPECT_GT(streamed, 0);
}


// Small documents of every shape the benchmark signs, and documents an outsider writes against
// the one-pass route's text-level marks ("S<n>E", "<?pi-<n>?>"), its splice in front of the
// root's end tag and its reserve.
std::vector<std::pair<std::string, std::string>> ShapesAndMarkAttacks() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& shape : kz4bench::ShapeDocument::Names()) {
    rows.emplace_back(shape + " (small)", kz4bench::ShapeDocument::Make(1500, shape));
    // Past the parser's blocks of character data.
    rows.emplace_back(shape + " (70 kB)", kz4bench::ShapeDocument::Make(70000, shape));
  }
  // Long character data of characters beyond the basic plane (two UTF-16 units each), so that
  // the parser's blocks end between the units of a pair, among carriage returns and references.
  std::string astral = "<doc a='";
  std::string astralText;
  for (int i = 0; i < 30000; ++i) {
    astralText += std::string(i % 3 == 0 ? "b" : "") + "\xF0\x9F\x98\x80" +
                  (i % 97 == 0 ? "&#13;\n" : "") + (i % 101 == 0 ? "&#x1F601;&amp;" : "");
  }
  astral += astralText.substr(0, 20000) + "'>" + astralText + "<b>" + astralText + "</b></doc>";
  rows.emplace_back("long text beyond the basic plane", astral);
  std::string plainAstral;
  for (int i = 0; i < 30000; ++i) {
    plainAstral += std::string(i % 3 == 0 ? "b" : "") + "\xF0\x9F\x98\x80" +
                   (i % 97 == 0 ? "&#13;\n" : "") + (i % 101 == 0 ? "&amp;" : "");
  }
  rows.emplace_back("long text beyond the basic plane, written as its bytes",
                    "<doc>" + plainAstral + "<b>" + plainAstral + "</b></doc>");
  std::string manyMarks = "<doc>";
  for (int i = 0; i < 3000; ++i) {
    manyMarks += "<r a='x&quot;&#9;&#10;&#13;y'>S" + std::to_string(100 + i) + "E&amp;&#13;\n"
                 "<!-- S" + std::to_string(100 + i) + "E --></r>";
  }
  manyMarks += "</doc>";
  const std::vector<std::pair<std::string, std::string>> attacks = {
      {"mark spellings in text, attributes and comments",
       "<doc a=\"S100E\" b='S101E &quot;'>S100E &amp; S101E<!-- S102E <?pi-100?> -->"
       "<?pi-101?>&amp;<!--c--></doc>"},
      {"mark spellings with leading zeros and many digits",
       "<doc>S0100E S00100E S100000000000E S99999999999999E &amp;<!--c--><?pi-0100?></doc>"},
      {"a mark spelled across a CDATA section", "<doc>S<![CDATA[100]]>E &amp;</doc>"},
      {"a mark spelled around a comment", "<doc>S1<!--x-->00E &amp;</doc>"},
      {"a mark spelled in a CDATA section", "<doc><![CDATA[S100E]]>&amp;</doc>"},
      {"a processing instruction spelled as a comment's mark with data",
       "<doc><?pi-100 x?><!--c--><?pi-101?></doc>"},
      {"marks at the text's ends", "<doc>&amp;<a b='&quot;&#9;'/>&#13;</doc>"},
      {"a comment at the text's end", "<doc/><!--after-->"},
      {"many marks", manyMarks},
      {"the root's end tag after a comment", "<doc><a>1</a><!-- </doc> --></doc>"},
      {"the root's end tag after a processing instruction", "<doc><a/><?pi x?></doc>"},
      {"the root's end tag after white space", "<doc><a/>\n\t \r\n</doc>"},
      {"the root's end tag after CDATA", "<doc><a/><![CDATA[</doc>]]></doc>"},
      {"the root's end tag with blanks", "<doc>x</doc >"},
      {"the root's end tag with a line end", "<doc>x</doc\n>\n"},
      {"the root's end tag after a comment, comments behind the root",
       "<doc>x<!--a--></doc><!--b--><?c d?>\n"},
      {"an element using the signature's Id", "<doc Id=\"ZOLM-Signature-Id-1\"><a/></doc>"},
      {"elements using the signature's Ids",
       "<doc><a Id=\"ZOLM-SignedProperties-Id-1\"/><b Id=\"ZOLM-Object-Id-1\"/></doc>"},
      {"the root in the XML-DSig namespace",
       "<doc xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><a>1</a></doc>"},
      {"the root named Signature in the XML-DSig namespace",
       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><a>1</a></ds:Signature>"},
      {"the root declaring the XAdES namespace",
       "<doc xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\"><a>1</a></doc>"},
      {"the root declaring the signature's prefixes for other namespaces",
       "<doc xmlns:ds=\"urn:other\" xmlns:xades=\"urn:x\"><ds:a/></doc>"},
      {"a tiny empty root", "<a/>"},
      {"a tiny root", "<a></a>"},
      {"a tiny root with a byte order mark", "\xEF\xBB\xBF<a/>"},
      {"a tiny root with a comment", "<a><!----></a>"},
      {"carriage returns every way",
       "<doc a='&#13;&#10;&#9;' b=\"x\r\ny\">a&#13;\nb\r\nc&#xD;d&#x0D;</doc>"},
      {"quotes every way", "<doc a='&quot;\"' b=\"'&apos;\" c='&#34;'>\"&quot;'</doc>"},
  };
  rows.insert(rows.end(), attacks.begin(), attacks.end());
  return rows;
}

// Documents that spell a mark only once parsed (through a character reference, or as a
// processing instruction whose blank the canonical form drops), beside a reference or comment
// that takes that mark: the tree route's load finds the mark twice and refuses the text.
std::vector<std::pair<std::string, std::string>> MarksSpelledOnlyOnceParsed() {
  return {
      {"a mark spelled through a character reference", "<doc>S&#49;00E &amp; x</doc>"},
      {"a mark spelled through a hexadecimal reference", "<doc a='S&#x31;00E'>&amp;</doc>"},
      {"a processing instruction spelled as a comment's mark with a blank",
       "<doc><?pi-100 ?><!--c--><a/></doc>"},
  };
}

// xmlsec1's verdict on the signature of a signed text with the Id given (the engine's Ids
// counted): the one a document's own Signature elements do not hide.
bool XmlsecAcceptsSigned(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                         const std::string& text, const std::string& signatureId) {
  return signtest::XmlsecVerify(pki, dir.WriteFile("judged.xml", text), signatureId).exitCode == 0;
}

// The Id of the signature of a signed text (prefix "ds", as the engine and xmlsec1's template
// write it): the engine takes another number when the document uses its first.
std::string SignatureIdOf(const std::string& text) {
  for (size_t at = text.find("<ds:Signature "); at != std::string::npos;
       at = text.find("<ds:Signature ", at + 1)) {
    const size_t tagEnd = text.find('>', at);
    const size_t id = text.find(" Id=\"", at);
    if (id < tagEnd) {
      return text.substr(id + 5, text.find('"', id + 5) - id - 5);
    }
  }
  return {};
}

// Every shape and mark attack signs through the one-pass route to the bytes of the tree route,
// and xmlsec1 and both routes of verification accept it. The documents are shared out among
// several entries: each one is signed on both routes and verified three times.
constexpr size_t kShapesAndMarkAttacksShards = 4;
class StreamedRouteOutsiderSigning : public StreamedRouteOutsider,
                                     public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamedRouteOutsiderSigning, ShapesAndMarkAttacksSignAlikeByteForByte) {
  int streamed = 0;
  const std::vector<std::pair<std::string, std::string>> documents = ShapesAndMarkAttacks();
  for (size_t at = 0; at < documents.size(); ++at) {
    if (!kz4test::RowFallsToShard(at, GetParam(), kShapesAndMarkAttacksShards)) {
      continue;
    }
    const auto& [name, document] = documents[at];
    SCOPED_TRACE(name);
    const SigningClockHeld clock;
    KZ4XAdES x;
    const bool loaded = x.SetSignatureFile(1, document.c_str());
    bool treeLoaded = false;
    std::string treeError;
    {
      const CurrentRouteForced forced;
      KZ4XAdES tree;
      treeLoaded = tree.SetSignatureFile(1, document.c_str());
      treeError = engtest::ErrorText(tree);
    }
    EXPECT_EQ(loaded, treeLoaded) << engtest::ErrorText(x) << " / " << treeError;
    if (!loaded || !treeLoaded) {
      std::cout << "[sign] " << name << ": loaded " << loaded << ", by the tree route "
                << treeLoaded << " (" << engtest::ErrorText(x) << " / " << treeError << ")\n";
      // What the one route alone loaded it signs as xmlsec1 reads the document.
      if (loaded && x.SetCertificateSHA1_2(m_thumbprint.c_str()) &&
          x.SignEx(1, "ds", "xades", 0, 0, 2)) {
        const std::string alone = engtest::Signed(x);
        EXPECT_TRUE(XmlsecAcceptsSigned(m_pki, m_dir, alone, SignatureIdOf(alone))) << alone;
      }
      continue;
    }
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    const bool signedOk = x.SignEx(1, "ds", "xades", 0, 0, 2);
    const bool signStreamed = KZ4XAdESTestAccess::StoredByStreamingRoute(x);
    const std::string oneRoute = engtest::Signed(x);
    std::string treeRoute;
    {
      const CurrentRouteForced forced;
      KZ4XAdES current;
      ASSERT_TRUE(current.SetSignatureFile(1, document.c_str()));
      ASSERT_TRUE(current.SetCertificateSHA1_2(m_thumbprint.c_str()));
      EXPECT_EQ(current.SignEx(1, "ds", "xades", 0, 0, 2), signedOk);
      treeRoute = engtest::Signed(current);
    }
    std::cout << "[sign] " << name << ": sign " << (signStreamed ? "streamed" : "current")
              << (signedOk ? "" : ", refused") << "\n";
    EXPECT_EQ(oneRoute, treeRoute);
    if (!signedOk) {
      continue;
    }
    streamed += signStreamed ? 1 : 0;
    EXPECT_TRUE(XmlsecAcceptsSigned(m_pki, m_dir, oneRoute, SignatureIdOf(oneRoute))) << oneRoute.substr(0, 4000);
    EXPECT_TRUE(forgery::Read(oneRoute).verified);
    const CurrentRouteForced forced;
    EXPECT_TRUE(forgery::Read(oneRoute).verified);
  }
  EXPECT_GT(streamed, 0);
}
INSTANTIATE_TEST_SUITE_P(Documents, StreamedRouteOutsiderSigning,
                         ::testing::Range<size_t>(0, kShapesAndMarkAttacksShards));

// The signer's own data (the certificate's URI, the policy's qualifier) spelling the marks the
// document's references and comments take: the signature is written beside a document whose
// marks are put back, and must come out as the tree route writes it and verify.
TEST_F(StreamedRouteOutsider, SignerDataSpellingMarksSignsAlike) {
  const auto policy = m_dir.WriteFile("policy.txt", "polityka S100E");
  const std::string documents[] = {
      "<doc>x</doc>",
      "<doc>&amp;&#13;<!--c-->&amp;<a b='&quot;&#9;'/>x</doc>",
      "<doc>S100E &amp;<!--S101E--></doc>",
      "<doc\ta='1'>&amp;&#13;<!--c--></doc>",
      kz4bench::ShapeDocument::Make(1500, "base64-cr"),
  };
  int streamed = 0;
  for (const std::string& document : documents) {
    for (const auto& [form, uri, qualifier] :
         {std::tuple<uint32_t, const char*, const char*>{0u, "urn:S100E:S101E:S102E", "-"},
          std::tuple<uint32_t, const char*, const char*>{2u, "urn:plain", "plain"},
          std::tuple<uint32_t, const char*, const char*>{2u, "urn:S100E:S101E:S102E",
                                                         "S100E S101E & S102E <?pi-100?>"}}) {
      SCOPED_TRACE(document.substr(0, 80) + " / form " + std::to_string(form) + " " + uri);
      const SigningClockHeld clock;
      std::string signedText[2];
      bool signedOk[2] = {false, false};
      bool signStreamed = false;
      for (const bool tree : {false, true}) {
        std::optional<CurrentRouteForced> forced;
        if (tree) {
          forced.emplace();
        }
        KZ4XAdES x;
        ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
        ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
        ASSERT_TRUE(x.SetSigningCertificateURI(uri));
        ASSERT_EQ(x.SetXadesEPESValue("1.2.3.4", ("file://" + policy.string()).c_str(), qualifier),
                  0);
        signedOk[tree ? 1 : 0] = x.SignEx(1, "ds", "xades", 0, form, 2);
        EXPECT_TRUE(signedOk[tree ? 1 : 0]) << engtest::ErrorText(x) << " tree " << tree;

        signStreamed = signStreamed || (!tree && KZ4XAdESTestAccess::StoredByStreamingRoute(x));
        signedText[tree ? 1 : 0] = engtest::Signed(x);
      }
      std::cout << "[signer] " << document.substr(0, 40) << " form " << form << " " << uri
                << ": sign "
                << (signStreamed ? "streamed" : "current") << ", signed " << signedOk[0]
                << signedOk[1] << "\n";
      if (!signedOk[0] || !signedOk[1]) {
        continue;
      }
      streamed += signStreamed ? 1 : 0;
      EXPECT_EQ(signedText[0], signedText[1]);
      // The signer's words stand in the signature as given.
      if (form == 2) {
        std::string written = qualifier;
        written = ReplaceAll(written, "&", "&amp;").value_or(written);
        written = ReplaceAll(written, "<", "&lt;").value_or(written);
        written = ReplaceAll(written, ">", "&gt;").value_or(written);
        EXPECT_NE(signedText[0].find("ExplicitText>" + written + "<"), std::string::npos)
            << signedText[0].substr(signedText[0].find("<xades:SignedProperties"), 3000);
      }
      EXPECT_TRUE(XmlsecAcceptsSigned(m_pki, m_dir, signedText[0], SignatureIdOf(signedText[0])))
          << signedText[0].substr(0, 6000);
      EXPECT_TRUE(forgery::Read(signedText[0]).verified);
    }
  }
  EXPECT_GT(streamed, 0);
}

// The first occurrence of from in the signed document outside the signature replaced by to.
Edited ReplaceFirstInContent(const std::string& text, const std::string& from,
                             const std::string& to) {
  const Places p = PlacesOf(text);
  const size_t at = text.find(from, p.rootBegin == std::string::npos ? 0 : p.rootBegin);
  if (!p.found() || at == std::string::npos || at + from.size() > p.signatureBegin) {
    return std::nullopt;
  }
  return Edited(std::string(text).replace(at, from.size(), to));
}

// The first attribute value in the content with a character changed.
Edited AttributeCharacterChanged(const std::string& text) {
  const Places p = PlacesOf(text);
  for (size_t at = text.find('=', p.rootStartTagEnd); p.found() && at < p.signatureBegin;
       at = text.find('=', at + 1)) {
    const size_t value = at + 2;
    if ((text[at + 1] == '"' || text[at + 1] == '\'') &&
        std::isalnum(static_cast<unsigned char>(text[value]))) {
      std::string edited = text;
      edited[value] = edited[value] == '1' ? '2' : '1';
      return edited;
    }
  }
  return std::nullopt;
}

// The first two attributes of the first start tag (after the root's) holding two, swapped.
Edited AttributesSwapped(const std::string& text, size_t from) {
  const Places p = PlacesOf(text);
  const auto spans = kz4::xades::ScanElementSpans(text);
  if (!spans || !p.found()) {
    return std::nullopt;
  }
  for (const kz4::xades::ElementSpan& span : *spans) {
    if (span.begin < from || span.begin >= p.signatureBegin) {
      continue;
    }
    const std::string tag = text.substr(span.begin, span.startTagEnd - span.begin);
    // Attributes as " name=<quote>value<quote>" runs.
    std::vector<std::pair<size_t, size_t>> runs;
    size_t at = 1 + span.name.size();
    while (at < tag.size() && runs.size() < 2) {
      const size_t begin = at;
      const size_t equals = tag.find('=', at);
      if (equals == std::string::npos || equals + 1 >= tag.size()) {
        break;
      }
      const char quote = tag[equals + 1];
      const size_t close = tag.find(quote, equals + 2);
      if (close == std::string::npos) {
        break;
      }
      runs.emplace_back(begin, close + 1);
      at = close + 1;
    }
    if (runs.size() == 2) {
      const std::string first = tag.substr(runs[0].first, runs[0].second - runs[0].first);
      const std::string second = tag.substr(runs[1].first, runs[1].second - runs[1].first);
      std::string swapped = tag;
      swapped.replace(runs[0].first, runs[1].second - runs[0].first, second + first);
      return Edited(std::string(text).replace(span.begin, tag.size(), swapped));
    }
  }
  return std::nullopt;
}

// Edits of the signed document's text at the level the one-pass route marks it.
std::vector<Edit> TextLevelEdits() {
  return {
      {"as signed", [](const std::string& t) { return t; }, false},
      {"one character of text changed",
       [](const std::string& t) {
         const size_t at = FirstContentLetter(t);
         return at == std::string::npos
                    ? Edited()
                    : Edited(std::string(t).replace(at, 1, 1, t[at] == 'x' ? 'y' : 'x'));
       },
       true},
      {"one character of an attribute changed", AttributeCharacterChanged, true},
      {"&#13; for a raw CR",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&#13;", "\r"); }, true},
      {"&#13; removed", [](const std::string& t) { return ReplaceFirstInContent(t, "&#13;", ""); },
       true},
      {"&#13; for &#xD;",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&#13;", "&#xD;"); }, false},
      {"&#9; for a tab",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&#9;", "\t"); }, false},
      {"&#10; for a line feed",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&#10;", "\n"); }, false},
      {"&quot; for a quote",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&quot;", "\""); }, false},
      {"&amp; for &#38;",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&amp;", "&#38;"); }, false},
      {"&amp; for &#13;",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&amp;", "&#13;"); }, true},
      {"&#243; for its character",
       [](const std::string& t) { return ReplaceFirstInContent(t, "&#243;", "\xC3\xB3"); },
       false},
      {"a tab in a tag for a blank",
       [](const std::string& t) { return ReplaceFirstInContent(t, "\tid=", " id="); }, false},
      {"CRLF for LF",
       [](const std::string& t) { return ReplaceFirstInContent(t, "\r\n", "\n"); }, false},
      {"a comment added",
       [](const std::string& t) {
         const size_t at = FirstContentLetter(t);
         return InsertAt(t, at, "<!-- S100E <?pi-100?> -->");
       },
       false},
      {"a comment removed",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         const size_t at = t.find("<!--", p.rootBegin);
         const size_t end = at == std::string::npos ? at : t.find("-->", at);
         if (!p.found() || end == std::string::npos || end > p.signatureBegin) {
           return Edited();
         }
         return Edited(std::string(t).erase(at, end + 3 - at));
       },
       false},
      {"a comment's mark spelled as a processing instruction",
       [](const std::string& t) { return InsertAt(t, FirstContentLetter(t), "<?pi-100?>"); },
       true},
      {"a mark spelled in the text",
       [](const std::string& t) { return InsertAt(t, FirstContentLetter(t), "S100E"); }, true},
      {"a mark-like text changed",
       [](const std::string& t) { return ReplaceFirstInContent(t, "S100E", "S101E"); }, true},
      {"a mark-like processing instruction changed",
       [](const std::string& t) { return ReplaceFirstInContent(t, "<?pi-101?>", "<?pi-100?>"); },
       true},
      {"the signature moved to the root's start",
       [](const std::string& t) {
         return MoveSignature(t,
                              [](const std::string& rest) { return PlacesOf(rest).rootStartTagEnd; });
       },
       false},
      {"attributes reordered",
       [](const std::string& t) { return AttributesSwapped(t, PlacesOf(t).rootStartTagEnd); },
       false},
      {"the root's declarations reordered",
       [](const std::string& t) { return AttributesSwapped(t, PlacesOf(t).rootBegin); }, false},
      {"a blank in an end tag",
       [](const std::string& t) {
         const Places p = PlacesOf(t);
         const size_t at = t.find("</", p.rootStartTagEnd);
         const size_t close = at == std::string::npos ? at : t.find('>', at);
         return !p.found() || close >= p.signatureBegin ? Edited() : InsertAt(t, close, " ");
       },
       false},
  };
}

// Documents signed for the edits: the shapes and the mark attacks small enough to sign quickly.
std::vector<std::pair<std::string, std::string>> DocumentsToEdit() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (auto& row : ShapesAndMarkAttacks()) {
    if (row.second.size() < 20000) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// Every edit of a genuine signature (the engine's and xmlsec1's) over each document gets one
// verdict from the one-pass route, the tree route and xmlsec1; no edit of what is signed comes
// back valid. The documents are shared out among several entries: all of them take long.
constexpr size_t kDocumentsToEditShards = 6;
class StreamedRouteOutsiderEdits : public StreamedRouteOutsider,
                                   public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamedRouteOutsiderEdits, TextLevelEditsOfShapesReadAlikeWithXmlsec) {
  const std::string xmlsecTemplate = checkfix::SignatureTemplate(checkfix::Reference(
      "", checkfix::Transform(kz4::uri::kEnvelopedSignature) +
              checkfix::Transform(kz4::uri::kC14n)));
  const std::vector<std::pair<std::string, std::string>> documents = DocumentsToEdit();
  for (size_t at = 0; at < documents.size(); ++at) {
    if (!kz4test::RowFallsToShard(at, GetParam(), kDocumentsToEditShards)) {
      continue;
    }
    const auto& [name, document] = documents[at];
    std::vector<std::pair<std::string, std::string>> signers;
    {
      KZ4XAdES x;
      if (!x.SetSignatureFile(1, document.c_str())) {
        continue;
      }
      ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
      if (x.SignEx(1, "ds", "xades", 0, 0, 2)) {
        signers.emplace_back("engine", engtest::Signed(x));
      }
    }
    const size_t rootEnd = document.rfind("</");
    const Places places = PlacesOf(document);
    // xmlsec1 signs the first Signature element it meets: not a root of that name.
    const bool rootNamedSignature = places.rootName.find("Signature") != std::string::npos;
    if (rootEnd != std::string::npos && places.rootBegin != std::string::npos &&
        rootEnd > places.rootBegin && !rootNamedSignature) {
      signers.emplace_back("xmlsec1", checkfix::SignWithXmlsec(
                                          m_pki, m_dir, "shape",
                                          std::string(document).insert(rootEnd, xmlsecTemplate)));
    }
    for (const auto& [signer, signedText] : signers) {
      if (signedText.empty()) {
        continue;
      }
      for (const Edit& edit : TextLevelEdits()) {
        const Edited text = edit.change(signedText);
        if (!text || !Loads(*text)) {
          continue;
        }
        SCOPED_TRACE(name + " / " + signer + " / " + edit.name);
        const bool oneRoute = forgery::Read(*text).verified;
        bool treeRoute = false;
        {
          const CurrentRouteForced forced;
          treeRoute = forgery::Read(*text).verified;
        }
        const bool xmlsec = XmlsecAcceptsSigned(m_pki, m_dir, *text, SignatureIdOf(signedText));
        std::cout << "[edit] " << name << " / " << signer << " / " << edit.name << ": "
                  << oneRoute << treeRoute << xmlsec << "\n";
        EXPECT_EQ(oneRoute, treeRoute);
        EXPECT_EQ(oneRoute, xmlsec);
        if (edit.mustFail) {
          EXPECT_FALSE(oneRoute);
        }
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Documents, StreamedRouteOutsiderEdits,
                         ::testing::Range<size_t>(0, kDocumentsToEditShards));

// A document that spells a mark only once parsed (a character reference inside it, or a
// processing instruction named like a comment's mark), and an xmlsec1 signature over it, load on
// the one-pass route and read as xmlsec1 reads them. The tree route refuses to load these texts:
// once parsed it sees the mark twice. That refusal is too strict, never a wrong verdict, and is
// left to it.
TEST_F(StreamedRouteOutsider, MarksSpelledOnlyOnceParsedReadAsXmlsecReadsThem) {
  const std::string xmlsecTemplate = checkfix::SignatureTemplate(checkfix::Reference(
      "", checkfix::Transform(kz4::uri::kEnvelopedSignature) +
              checkfix::Transform(kz4::uri::kC14n)));
  for (const auto& [name, document] : MarksSpelledOnlyOnceParsed()) {
    SCOPED_TRACE(name);
    const std::string signedText = checkfix::SignWithXmlsec(
        m_pki, m_dir, "spelled", std::string(document).insert(document.rfind("</"), xmlsecTemplate));
    EXPECT_TRUE(Loads(document));
    ASSERT_TRUE(Loads(signedText));
    EXPECT_EQ(forgery::Read(signedText).verified,
              XmlsecAcceptsSigned(m_pki, m_dir, signedText, SignatureIdOf(signedText)));
  }
}

}  // namespace
