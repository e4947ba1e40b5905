// Canonical XML of one element and what lies below it, by the canonicalisation a signature
// names (inclusive or exclusive, with or without comments), written by xml-security-c's
// canonicaliser over the parsed document.
#pragma once

#include <cstdint>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

#include "common/XmlDsigAlgorithms.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

// The canonical text of the subtree at element (a node of a document parsed with namespaces; a
// document node gives the whole document),
// with the namespaces and xml: attributes in scope as the method takes them; for exclusive
// canonicalisation inclusivePrefixes is the InclusiveNamespaces PrefixList (blank-separated,
// "#default" for the default namespace). False, with out untouched, when it cannot be written.
bool CanonicalNodeText(const xercesc::DOMNode* element, const XmlDsigCanonicalization& method,
                       const std::string& inclusivePrefixes, std::string& out);

// The PrefixList of the InclusiveNamespaces child of a CanonicalizationMethod or Transform
// element; empty when it has none.
std::string InclusivePrefixesOf(const xercesc::DOMNode* method);

// The bytes CanonicalNodeText wrote on this thread so far: the work a reader's canonical passes
// cost, for tests that count it.
uint64_t CanonicalBytesWritten();
