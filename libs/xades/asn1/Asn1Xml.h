// The XML form of a DER tree: elements named by ASN.1 universal types, contents as lower-case
// hex, "order" on context-specific elements. And the way back from an XML DOM to DER.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "Asn1Node.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

// Marks a name outside the type table (Asn1TagFromName) and an element not written
// (WriteDerElement).
inline constexpr unsigned char kAsn1NoMatch = 255;

// The element name of a node: "Context-Specific" for the context-specific and private classes,
// else the name of its tag number ("no_object" for numbers without one).
std::string_view Asn1NameFromTag(const Asn1Node& node);
// The universal tag number of a type name (exact, case-sensitive), 128 for "Context-Specific",
// kAsn1NoMatch for any other name, "no_object" included.
unsigned char Asn1TagFromName(std::string_view name);

// `<?xml version="1.0" ?>` followed by the root's element, without any white space.
std::string Asn1TreeToXml(const Asn1Node& root);
// Appends the element of one node and its subtree.
void Asn1NodeToXml(const Asn1Node& node, std::string& out);

// The DER of the node's children in document order, concatenated: an element gives its
// encoding, a text its hex bytes, anything else nothing. For a document node that is the DER of
// its root element. Empty for a null node, and for a tree whose elements nest deeper than
// kAsn1MaxDepth below the node.
std::vector<unsigned char> XmlNodeToDer(const xercesc::DOMNode* node);

// Appends the encoding of one element (identifier, minimal definite length, contents) and
// returns its identifier byte. SEQUENCE and SET are written constructed, "Context-Specific" as
// the constructed [order] (an order text that is not a decimal number counts 0), every other
// known name primitive. Nothing is appended and kAsn1NoMatch returned for a name outside the
// table, an order above 30 (it would not fit the one identifier byte) and contents of 4 GiB or
// more.
unsigned char WriteDerElement(std::vector<unsigned char>& out, std::string_view name,
                              std::string_view orderText, std::span<const unsigned char> contents);
