// The check that runs before xml-security-c digests a signature's references. Where a
// reference's transforms hand octets to a transform that needs a tree (a detached document
// under C14N, or what a Base64 transform decoded), xml-security-c reads them with a parser of its
// own, which resolves entities itself and drops one declared nowhere without a word. The suite's
// safe reader takes those octets first: what it refuses is never digested, and nothing the
// octets name is fetched.
#pragma once

#include <optional>
#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>
#include <xsec/framework/XSECURIResolver.hpp>

class ReferenceOctetsCheck {
 public:
  // Rebuilds each reference's transform chain (manifests' references too) up to the first
  // transform that would parse octets and reads those octets with the safe reader. Nothing when
  // the reader takes every such text; else the reason for the first it refuses, naming the
  // reference's URI and the reader's message. References are resolved through `resolver` only
  // (cloned, not owned), as xml-security-c resolves them. What xml-security-c throws while the
  // chain is rebuilt is thrown on.
  static std::optional<std::string> FirstRefusal(xercesc::DOMDocument* document,
                                                 const DSIGReferenceList* references,
                                                 XSECURIResolver* resolver);
  // The safe reader's message ("line L, column C: ...") when it refuses the octets as a
  // namespace-aware document, else nothing.
  static std::optional<std::string> ReaderRefusal(const std::string& octets);
  // The same for the KeyInfo's RetrievalMethods with transforms, which xml-security-c follows
  // while it loads the signature: to be asked before DSIGSignature::load.
  static std::optional<std::string> FirstRetrievalRefusal(
      xercesc::DOMDocument* document, const xercesc::DOMElement* signatureElement,
      XSECURIResolver* resolver);
};
