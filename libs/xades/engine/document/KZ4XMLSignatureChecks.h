// What the signature reader's checks and the engine's own texts share: the reference digest type
// held for one check, the engine's marks put back into a digested text, the declaration line cut
// off, and the SigningCertificate comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "common/CanonicalMark.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

struct XmlDsigDigest;

// Sets the process-wide reference digest type from a digest length (20 bytes SHA-1, 32 SHA-256,
// 64 SHA-512; any other length leaves it) and puts the earlier value back when it leaves scope,
// on every way out of a check.
class ReferenceDigestScope final {
 public:
  explicit ReferenceDigestScope(size_t digestLength);
  ~ReferenceDigestScope();
  ReferenceDigestScope(const ReferenceDigestScope&) = delete;
  ReferenceDigestScope& operator=(const ReferenceDigestScope&) = delete;

  // The type in force while the scope lives.
  int32_t Type() const;

 private:
  int32_t m_earlier;
};

// The digest of the data by the algorithm whose digests have the length of expected (SHA-1,
// SHA-256, SHA-384 or SHA-512, the reader having matched the length to the DigestMethod); empty
// for any other length.
std::vector<unsigned char> DigestLike(const std::vector<unsigned char>& expected,
                                      const unsigned char* data, size_t length);
// The algorithm DigestLike takes for expected; null for any other length.
const XmlDsigDigest* DigestMethodLike(const std::vector<unsigned char>& expected);

// What a referenced element's base64 content gives (an element whose Encoding attribute is the
// base64 one): not base64 content, the decoded bytes, or content the base64 transform does not
// define (elements, processing instructions, CDATA or comments among the text, characters
// outside the alphabet, padding inside), which is refused rather than decoded in part.
enum class Base64Content { kNotBase64, kDecoded, kRefused };
Base64Content Base64ContentOf(const xercesc::DOMNode* element, std::vector<unsigned char>& out);
// The same for the text of any element, whatever attributes it carries: what the base64 transform
// of a Reference makes of the element it names (kNotBase64 only when there is no element).
Base64Content DecodedBase64Text(const xercesc::DOMNode* element, std::vector<unsigned char>& out);

// Puts each mark of the list found in text back as its canonical text; a comment mark is taken
// out with nothing put back, and outside the root element together with the line feed that
// separates it. The records stay in the list. A null list changes nothing.
void PutCanonicalMarksBack(const std::vector<CanonicalMark>* marks, std::string& text);

// Takes the XML declaration at the head of text out, up to the next "<" (the re-serialiser's
// declaration line and its line break).
void StripXmlDeclaration(std::string& text);

// The DOM's local name of an element: its qualified name after the first colon.
std::string LocalNameOf(const xercesc::DOMNode* node);

// The first child element of parent with that local name (LocalNameOf); null when there is none
// or parent is null.
const xercesc::DOMNode* FirstChildNamed(const xercesc::DOMNode* parent, std::string_view localName);

// --- Elements named by namespace and local name ---
// Signature documents bind the XML-DSig and XAdES namespaces to whatever prefixes their maker
// chose, to none (a default namespace), on the element itself or on an ancestor. These lookups
// name elements as XML does, by namespace URI and local name, so that every form reads alike;
// the local name is compared a to z without regard to case, as the path queries compare names.

// The namespace URI of the element's name: the parser's for an element read with namespaces,
// else (an element made by qualified name, or a document read without namespace processing)
// the nearest declaration of its prefix in scope. Empty for no namespace or no element.
std::string NamespaceOf(const xercesc::DOMNode* element);
// The number of elements the lookups below compared on this thread so far (a work count the
// tests read through EngineQueryWork).
uint64_t NamedElementsCompared();
// Whether node is an element named localName in namespaceUri; asked for XAdES 1.3.2, an element of
// XAdES 1.2.2 answers too (kz4::uri::ReadsAs), so that every reader takes both.
bool IsNamed(const xercesc::DOMNode* node, std::string_view namespaceUri,
             std::string_view localName);
// The first child element of parent named localName in namespaceUri; null when none or no parent.
xercesc::DOMNode* FirstChildNamed(const xercesc::DOMNode* parent, std::string_view namespaceUri,
                                  std::string_view localName);
// Every element reached from start by the steps, each a child element named by that local name in
// namespaceUri, in document order (found in one walk); none for a null start.
std::vector<xercesc::DOMNode*> ElementsAlong(const xercesc::DOMNode* start,
                                             std::string_view namespaceUri,
                                             std::initializer_list<std::string_view> steps);
// Every element below start (at any depth, start excluded) named localName in namespaceUri, in
// document order; none for a null start.
std::vector<xercesc::DOMNode*> ElementsBelow(const xercesc::DOMNode* start,
                                             std::string_view namespaceUri,
                                             std::string_view localName);
// Every element below start (at any depth, start excluded) that wanted accepts, in document
// order; none for a null start.
std::vector<xercesc::DOMNode*> ElementsBelow(
    const xercesc::DOMNode* start, const std::function<bool(const xercesc::DOMNode*)>& wanted);
// A new element of qualifiedName for the document, in namespaceUri when the document was read
// with namespaces (so that the whole document is written out with it in that namespace, whatever
// prefix or default namespace is in scope where it is put), else by name only as the rest of such
// a document. An empty namespaceUri makes it by name only too: for an element serialised on its
// own and written as text where its prefix is in scope, which must carry no declaration.
xercesc::DOMElement* NewElementIn(xercesc::DOMDocument* document, std::string_view namespaceUri,
                                  const std::string& qualifiedName);
// The prefix of the element's qualified name without its colon; empty when it has none.
std::string PrefixOf(const xercesc::DOMNode* element);

// The whole text of a signed value (a signing time, an identifier, an address): every piece of
// text the element holds, joined as Canonical XML without comments digests it. The path queries'
// values stop at the first comment, so an unsigned comment would cut what they read. Empty for
// no element.
std::string SignedTextOf(const xercesc::DOMNode* element);

// How the SigningCertificate below signedProperties names a certificate (DER): one of its Certs
// has the certificate's digest as CertDigest (SHA-1 when no DigestMethod says otherwise) and its
// issuer name and decimal serial number as IssuerSerial. A SigningCertificateV2 there must name
// it too, its Cert's IssuerSerialV2 (when it has one) the DER IssuerSerial of the certificate.
// Every such claim at any depth below signedProperties counts (a second one, one under another
// prefix, one in a second SignedSignatureProperties, in a wrapper element, directly under
// SignedProperties or in SignedDataObjectProperties): each must name it. kNoProperty when there is
// none; otherwise the closest reason why no Cert of the first claim that fails names it.
enum class SigningCertificateMatch {
  kNamed,
  kNoProperty,
  kDigestDiffers,
  kIssuerDiffers,
  kSerialDiffers,
  kIssuerSerialV2Differs
};
SigningCertificateMatch MatchSigningCertificate(const xercesc::DOMNode* signedProperties,
                                                const std::vector<unsigned char>& certificate);

// The element's local name (after the first colon) upper-cased a to z, as the path queries
// compare names.
std::string UpperLocalNameOf(const xercesc::DOMNode* node);

// Whether more than one element of the document that node belongs to carries one of the
// "/"-separated ids as an Id: an attribute whose local name is "Id" in any case (Id, ID, xml:id,
// wsu:Id) and whose value, without surrounding blanks, is the id. A reference must name exactly
// one element: with two, which one a reader meets first is the attacker's choice.
// With an IdIndex attached to the document (IdIndex::Of), its count answers a single id.
bool IdCarriedMoreThanOnce(const xercesc::DOMNode* node, std::string_view ids);
// The distinct values the element carries as an Id by IdCarriedMoreThanOnce's names, each
// without surrounding blanks, none empty, in the order of its attributes.
std::vector<std::string> CarriedIds(const xercesc::DOMNode* element);

// The values that attributes the document's own DTD declares of type ID give elements which do
// not carry the same value in an Id attribute (IdCarriedMoreThanOnce's names): readers that follow
// the DTD take such an element for "#value", the engine's search for the Id carrier. Sorted.
std::vector<std::string> DeclaredOnlyIds(const xercesc::DOMNode* document);

// Whether a same-document uri ("#" and an Id) names one of the sorted DeclaredOnlyIds.
bool NamesDeclaredOnlyId(const std::vector<std::string>& declaredOnly, std::string_view uri);

// Signed properties count only as the QualifyingProperties of the signature's own Object hold
// them; a copy anywhere else would let one signature's digest vouch for another's properties.
bool InOwnQualifyingProperties(const xercesc::DOMNode* element, const xercesc::DOMNode* signature);
