// Values shared by the signature builder's source files.
#pragma once

#include <cstdint>
#include <string>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace kz4::xades::sign {

// AddReference modes: a plain reference, an enveloped one, and a plain one whose content is
// base64 text, so that verifiers digest the decoded bytes as the builder does.
inline constexpr int32_t kPlainReference = 0;
inline constexpr int32_t kEnvelopedReference = 1;
inline constexpr int32_t kBase64Reference = 2;

// The DigestMethod Algorithm of a digest type (1 SHA-256, 3 SHA-512, anything else SHA-1).
const char* DigestMethodFor(int32_t digestType);

// "xmlns" for an empty prefix, else "xmlns:" and the prefix without its colon.
std::string DeclarationName(const std::string& prefixWithColon);

// AddNamespaceDeclarations of node over its serialised text, with every carriage return written
// as "&#xD;": Canonical XML never has a raw one, and verifiers such as xmlsec1 digest the
// reference form (our base64 texts carry CR LF line breaks).
std::string CanonicalText(const xercesc::DOMNode* node, const std::string& text);

// The canonical text of a SignedProperties element that its reference digests: the element with
// the declarations in scope on its start tag and none inside; with restoreDsigDeclarations, each
// XML-DSig element inside written with the prefix shared by both namespaces gets its declaration
// back. Prefixes carry their colon. Empty for no element, or one without an IssuerSerial.
std::string SignedPropertiesDigestText(const xercesc::DOMNode* properties,
                                       const std::string& dsPrefix, const std::string& xadesPrefix,
                                       bool restoreDsigDeclarations);

}  // namespace kz4::xades::sign
