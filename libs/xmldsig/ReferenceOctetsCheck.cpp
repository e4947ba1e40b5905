#include "ReferenceOctetsCheck.h"

#include <memory>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGTransform.hpp>
#include <xsec/dsig/DSIGTransformBase64.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/transformers/TXFMBase.hpp>
#include <xsec/transformers/TXFMChain.hpp>

#include "FirstFatalError.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"
#include "XmlText.h"

namespace {

constexpr char16_t kSignatureNamespace[] = u"http://www.w3.org/2000/09/xmldsig#";

// Everything the chain gives from where it stands.
std::string ChainOctets(TXFMChain& chain) {
  std::string octets;
  XMLByte block[8192];
  while (const unsigned int read = chain.getLastTxfm()->readBytes(block, sizeof(block))) {
    octets.append(reinterpret_cast<const char*>(block), read);
  }
  return octets;
}

// The octets of what `uri` names that a transform of the list would parse, read by the safe
// reader: its refusal, else nothing (also when no transform parses octets).
std::optional<std::string> RefusalOf(xercesc::DOMDocument* document, const XMLCh* uri,
                                     const DSIGTransformList* transforms, const XSECEnv& env) {
  if (transforms == nullptr || transforms->getSize() == 0) {
    return std::nullopt;  // digested as octets, never parsed
  }
  TXFMChain chain(DSIGReference::getURIBaseTXFM(document, uri, &env));
  for (DSIGTransformList::size_type i = 0; i < transforms->getSize(); ++i) {
    DSIGTransform* transform = transforms->item(i);
    // Base64 decodes octets as octets; any other transform handed octets parses them.
    if (chain.getLastTxfm()->getOutputType() == TXFMBase::BYTE_STREAM &&
        dynamic_cast<DSIGTransformBase64*>(transform) == nullptr) {
      return ReferenceOctetsCheck::ReaderRefusal(ChainOctets(chain));
    }
    transform->appendTransformer(&chain);
  }
  return std::nullopt;
}

std::string Named(const char* element, const XMLCh* uri, const std::string& refusal) {
  return std::string(element) + " URI=\"" +
         (uri != nullptr ? kz4::xml::FromXml(uri) : std::string()) + "\" not read: " + refusal;
}

bool IsSignatureElement(const xercesc::DOMNode* node, const char16_t* localName) {
  return node != nullptr && node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
         node->getNamespaceURI() != nullptr &&
         xercesc::XMLString::equals(node->getNamespaceURI(),
                                    kz4::xml::XmlPtr(kSignatureNamespace)) &&
         xercesc::XMLString::equals(node->getLocalName(), kz4::xml::XmlPtr(localName));
}

// The first child element of `parent` with the local name in the signature namespace.
const xercesc::DOMElement* ChildNamed(const xercesc::DOMNode* parent, const char16_t* localName) {
  for (const xercesc::DOMNode* child = parent != nullptr ? parent->getFirstChild() : nullptr;
       child != nullptr; child = child->getNextSibling()) {
    if (IsSignatureElement(child, localName)) {
      return static_cast<const xercesc::DOMElement*>(child);
    }
  }
  return nullptr;
}

std::optional<std::string> FirstRefusalIn(xercesc::DOMDocument* document,
                                          const DSIGReferenceList* references, const XSECEnv& env) {
  for (DSIGReferenceList::size_type i = 0; references != nullptr && i < references->getSize();
       ++i) {
    const DSIGReference* reference = references->item(i);
    if (std::optional<std::string> refusal =
            RefusalOf(document, reference->getURI(), reference->getTransforms(), env)) {
      return Named("Reference", reference->getURI(), *refusal);
    }
    // xml-security-c digests a manifest's references as well.
    if (reference->isManifest()) {
      if (std::optional<std::string> refusal =
              FirstRefusalIn(document, reference->getManifestReferenceList(), env)) {
        return refusal;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// The safe reader's message when it refuses the octets as a namespace-aware document (as
// xml-security-c's parser reads them), else nothing.
std::optional<std::string> ReferenceOctetsCheck::ReaderRefusal(const std::string& octets) {
  kz4::xml::FirstFatalError firstFatal;
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  bool read = false;
  try {
    parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser->setDoNamespaces(true);
    parser->setDoSchema(false);
    parser->setErrorHandler(&firstFatal);
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(octets.data()),
                                           octets.size(), "referenced document", false);
    kz4::xml::CountPass(octets.size());
    parser->parse(input);
    read = parser->getErrorCount() == 0 && parser->getDocument() != nullptr &&
           parser->getDocument()->getDocumentElement() != nullptr;
  } catch (...) {
    read = false;
  }
  parser->setErrorHandler(nullptr);  // the handler goes before the parser
  if (read) {
    return std::nullopt;
  }
  return firstFatal.first().empty() ? std::string("not a well-formed document")
                                    : firstFatal.first();
}

std::optional<std::string> ReferenceOctetsCheck::FirstRetrievalRefusal(
    xercesc::DOMDocument* document, const xercesc::DOMElement* signatureElement,
    XSECURIResolver* resolver) {
  XSECEnv env(document);
  env.setURIResolver(resolver);
  const xercesc::DOMElement* keyInfo = ChildNamed(signatureElement, u"KeyInfo");
  for (const xercesc::DOMNode* child = keyInfo != nullptr ? keyInfo->getFirstChild() : nullptr;
       child != nullptr; child = child->getNextSibling()) {
    const xercesc::DOMElement* transformsElement = ChildNamed(child, u"Transforms");
    if (!IsSignatureElement(child, u"RetrievalMethod") || transformsElement == nullptr) {
      continue;  // without transforms its octets are never parsed
    }
    const std::unique_ptr<DSIGTransformList> transforms(DSIGReference::loadTransforms(
        const_cast<xercesc::DOMElement*>(transformsElement), env.getSBFormatter(), &env));
    const XMLCh* uri =
        static_cast<const xercesc::DOMElement*>(child)->getAttribute(kz4::xml::XmlPtr(u"URI"));
    if (std::optional<std::string> refusal = RefusalOf(document, uri, transforms.get(), env)) {
      return Named("RetrievalMethod", uri, *refusal);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReferenceOctetsCheck::FirstRefusal(xercesc::DOMDocument* document,
                                                              const DSIGReferenceList* references,
                                                              XSECURIResolver* resolver) {
  XSECEnv env(document);
  env.setURIResolver(resolver);
  return FirstRefusalIn(document, references, env);
}
