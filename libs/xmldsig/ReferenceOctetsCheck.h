// The check that runs before xml-security-c digests a signature's references. Where a
// reference's transforms hand octets to a transform that needs a tree (a detached document
// under C14N, or what a Base64 transform decoded), xml-security-c reads them with a parser of its
// own, which guesses their encoding and reads it by its own tables, resolves entities itself and
// drops one declared nowhere without a word. The one decoder and then the suite's safe reader
// take those octets first: what either refuses is never digested, nothing the octets name is
// fetched, and where the resolver can, it serves the decoder's text in their place.
#pragma once

#include <optional>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>
#include <xsec/framework/XSECURIResolver.hpp>

#include "KZ4XMLDSigExport.h"
#include "MemoryURIResolver.h"

class KZ4XMLDSIG_API ReferenceOctetsCheck {
 public:
  // Rebuilds each reference's transform chain (manifests' references too) up to the first
  // transform that would parse octets and reads those octets through the one decoder and the
  // safe reader. Nothing when both take every such text; else the reason for the first refused,
  // naming the reference's URI and the decoder's or the reader's message. References are
  // resolved through `resolver` only (cloned, not owned), as xml-security-c resolves them; when
  // nothing is refused, an outside URI whose every use parses its octets is served from then on
  // as the decoder's UTF-8 (or its base64, where a Base64 transform comes first). What
  // xml-security-c throws while the chain is rebuilt is thrown on.
  static std::optional<std::string> FirstRefusal(xercesc::DOMDocument* document,
                                                 const DSIGReferenceList* references,
                                                 MemoryURIResolver* resolver);
  // The safe reader's message ("line L, column C: ...") when it refuses the text, read as UTF-8
  // (the decoder's text), as a namespace-aware document, else nothing.
  static std::optional<std::string> ReaderRefusal(const std::string& octets);
  // The same for the KeyInfo's RetrievalMethods with transforms, which xml-security-c follows
  // while it loads the signature: to be asked before DSIGSignature::load.
  static std::optional<std::string> FirstRetrievalRefusal(
      xercesc::DOMDocument* document, const xercesc::DOMElement* signatureElement,
      XSECURIResolver* resolver);
};
