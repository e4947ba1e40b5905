#include "ReferenceOctetsCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGTransform.hpp>
#include <xsec/dsig/DSIGTransformBase64.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/transformers/TXFMBase.hpp>
#include <xsec/transformers/TXFMChain.hpp>

#include "Base64.h"
#include "FirstFatalError.h"
#include "XmlDocumentDecoder.h"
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

// How one reference reads the octets of an outside URI, and so which bytes its chain must be
// served for xml-security-c's parser to read the decoder's text.
enum class OctetUse {
  kAsOctets,        // digested, decoded or handed on as octets: the bytes as they are
  kParsed,          // parsed at once: the decoder's UTF-8
  kParsedFromBase64 // base64-decoded, then parsed: the base64 of the decoder's UTF-8
};

struct UriUse {
  OctetUse use;
  std::string served;  // for the parsed uses
};

// Every use of each outside URI by the references checked.
using UriUses = std::map<std::u16string, std::vector<UriUse>>;

bool IsOutsideUri(const XMLCh* uri) {
  return uri != nullptr && uri[0] != 0 && uri[0] != u'#';
}

// The octets of what `uri` names that a transform of the list would parse, through the one
// decoder and then the safe reader: the refusal of either, else nothing (also when no transform
// parses octets). A text given in UTF-16 is read as the characters given. Where `uses` is given,
// how the reference uses an outside URI's octets goes there.
std::optional<std::string> RefusalOf(xercesc::DOMDocument* document, const XMLCh* uri,
                                     const DSIGTransformList* transforms, const XSECEnv& env,
                                     const MemoryURIResolver* given, UriUses* uses) {
  const auto note = [&](OctetUse use, std::string served) {
    if (uses != nullptr && IsOutsideUri(uri)) {
      (*uses)[std::u16string(uri)].push_back(UriUse{use, std::move(served)});
    }
  };
  if (transforms == nullptr || transforms->getSize() == 0) {
    note(OctetUse::kAsOctets, {});
    return std::nullopt;  // digested as octets, never parsed
  }
  TXFMChain chain(DSIGReference::getURIBaseTXFM(document, uri, &env));
  for (DSIGTransformList::size_type i = 0; i < transforms->getSize(); ++i) {
    DSIGTransform* transform = transforms->item(i);
    // Base64 decodes octets as octets; any other transform handed octets parses them.
    if (chain.getLastTxfm()->getOutputType() == TXFMBase::BYTE_STREAM &&
        dynamic_cast<DSIGTransformBase64*>(transform) == nullptr) {
      const std::optional<std::string> givenText =
          i == 0 && given != nullptr ? given->GivenTextUtf8(uri) : std::nullopt;
      const kz4::xml::DocumentUtf8 decoded =
          givenText ? kz4::xml::DocumentUtf8{*givenText, std::string()}
                    : kz4::xml::DecodeToUtf8(ChainOctets(chain));
      if (!decoded.refusal.empty()) {
        return decoded.refusal.substr(1);  // the sentence without its leading blank
      }
      if (std::optional<std::string> refusal =
              ReferenceOctetsCheck::ReaderRefusal(decoded.text)) {
        return refusal;
      }
      if (i == 0) {
        note(OctetUse::kParsed, decoded.text);
      } else if (i == 1) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(decoded.text.data());
        note(OctetUse::kParsedFromBase64,
             kz4::base64::Encode(std::span(bytes, decoded.text.size())));
      } else {
        note(OctetUse::kAsOctets, {});
      }
      return std::nullopt;
    }
    transform->appendTransformer(&chain);
  }
  note(OctetUse::kAsOctets, {});
  return std::nullopt;
}

// Where every use of an outside URI parses its octets the same way, the resolver serves the
// decoder's text in their place, so xml-security-c's parser reads the characters the decoder
// read, never the bytes by tables of its own. A URI also used as octets keeps its bytes: the
// decoder took them, and its tables are the reader's wherever it takes a byte.
void ServeDecodedTexts(const UriUses& uses, MemoryURIResolver& resolver) {
  for (const auto& [uri, list] : uses) {
    const UriUse& first = list.front();
    const bool alike = std::all_of(list.begin(), list.end(), [&](const UriUse& use) {
      return use.use == first.use && use.served == first.served;
    });
    if (alike && first.use != OctetUse::kAsOctets) {
      resolver.ServeInstead(uri, first.served);
    }
  }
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
                                          const DSIGReferenceList* references, const XSECEnv& env,
                                          const MemoryURIResolver& given, UriUses& uses) {
  for (DSIGReferenceList::size_type i = 0; references != nullptr && i < references->getSize();
       ++i) {
    const DSIGReference* reference = references->item(i);
    if (std::optional<std::string> refusal =
            RefusalOf(document, reference->getURI(), reference->getTransforms(), env, &given,
                      &uses)) {
      return Named("Reference", reference->getURI(), *refusal);
    }
    // xml-security-c digests a manifest's references as well.
    if (reference->isManifest()) {
      if (std::optional<std::string> refusal =
              FirstRefusalIn(document, reference->getManifestReferenceList(), env, given, uses)) {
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
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(octets.data()),
                                     octets.size(), "referenced document", false);
    // The decoder's text, read as the UTF-8 it is.
    input.setEncoding(kz4::xml::XmlPtr(u"UTF-8"));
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
    if (std::optional<std::string> refusal =
            RefusalOf(document, uri, transforms.get(), env, nullptr, nullptr)) {
      return Named("RetrievalMethod", uri, *refusal);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReferenceOctetsCheck::FirstRefusal(xercesc::DOMDocument* document,
                                                              const DSIGReferenceList* references,
                                                              MemoryURIResolver* resolver) {
  XSECEnv env(document);
  env.setURIResolver(resolver);
  UriUses uses;
  if (std::optional<std::string> refusal =
          FirstRefusalIn(document, references, env, *resolver, uses)) {
    return refusal;
  }
  ServeDecodedTexts(uses, *resolver);
  return std::nullopt;
}
