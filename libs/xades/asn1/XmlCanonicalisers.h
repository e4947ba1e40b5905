// Rewrites of an XML text towards the canonical form the signature engine digests. Each changes
// the text in place; a text that does not load as XML is left as it is by those that load it.
#pragma once

#include <string>

// The value KZ4XMLObject::markNamespaceDeclarations gives the declarations it marks.
inline constexpr char kNamespaceDeclarationMarker[] = "ERROR_DELETE_IT_1310";

// Writes every empty-element tag as a start tag followed by its end tag: <c d="1"/> becomes
// <c d="1"></c>. Only the "/>" that ends a start tag counts: one inside an attribute value, a
// comment, a CDATA section, a processing instruction, a declaration or character data stays as
// it is. The element name ends at any XML white space.
void ExpandEmptyTags(std::string& text);

// Drops namespace declarations that repeat one already in scope (through the DOM, twice, with a
// serialisation in between, the second time only where it can change something), then
// re-serialises the text with ReserialiseCanonically. The result starts with the re-serialiser's
// declaration line. A single element whose text the DOM rounds would write back unchanged but
// for repeated declarations (no references, comments, CDATA or line breaks in tags, as the
// engine's own fragments) has those dropped as it is read and takes one parse, the same bytes.
void CanonicalizeXmlText(std::string& text);

// CanonicalizeXmlText always making both DOM rounds: the plain one leaves the second out where it
// cannot change the text. Kept as the reference the shorter path is compared with.
void CanonicalizeXmlTextWithBothRounds(std::string& text);

// CanonicalizeXmlText, then a leading XML declaration is cut off with the line break after it.
void CanonicalizeAndStripProlog(std::string& text);

// Keeps on each element only the declaration of the element's own prefix; every other namespace
// declaration leaves the serialised document. (A declaration the serialiser needs for the element
// itself, such as the default namespace of an unprefixed element in a namespace, it writes again.)
void NormalizeNamespaceDeclarations(std::string& text);
