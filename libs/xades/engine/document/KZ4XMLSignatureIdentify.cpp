// Whether an element is a signature the engine can work with, and which prefixes it uses. The
// test is structural: it reads no algorithm or value.
#include <string>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLSignature.h"
#include "XmlText.h"
#include "XmlUris.h"

using kz4::xml::FromXml;
using xercesc::DOMNode;

namespace {

// The prefix of a qualified name with its colon; none when the first colon opens or ends the name.
std::string PrefixWithColon(const std::string& name) {
  const size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == name.size()) {
    return {};
  }
  return name.substr(0, colon + 1);
}

// The URI of a Reference marked as the SignedProperties reference; false for any other.
bool SignedPropertiesUri(const DOMNode* reference, std::string& uri) {
  const xercesc::DOMNamedNodeMap* attributes = reference->getAttributes();
  bool marked = false;
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    const DOMNode* attribute = attributes->item(i);
    const std::string name = FromXml(attribute->getNodeName());
    if (name == "Type" && kz4::uri::IsSignedPropertiesType(FromXml(attribute->getNodeValue()))) {
      marked = true;
    } else if (name == "URI") {
      uri = FromXml(attribute->getNodeValue());
    }
  }
  return marked;
}

}  // namespace

int32_t KZ4XMLSignature::IdentifySignature(const DOMNode* candidate, std::string* dsPrefixOut,
                                           std::string* xadesPrefixOut) {
  if (candidate == nullptr || candidate->getNodeType() != DOMNode::ELEMENT_NODE) {
    return kSignatureKindNone;
  }
  const std::string p = PrefixWithColon(FromXml(candidate->getNodeName()));
  KZ4XMLObject view;
  view.setDoc(const_cast<DOMNode*>(candidate));

  const std::string signedInfo = p + "SignedInfo";
  const std::string reference = signedInfo + "/" + p + "Reference";
  const std::string required[] = {
      signedInfo,
      signedInfo + "/" + p + "CanonicalizationMethod",
      signedInfo + "/" + p + "SignatureMethod",
      reference,
      reference + "/" + p + "DigestMethod",
      reference + "/" + p + "DigestValue",
      p + "SignatureValue",
  };
  for (const std::string& path : required) {
    if (view.findNode(path.c_str(), 0) == nullptr) {
      return kSignatureKindNone;
    }
  }

  int32_t kind = kSignatureKindXmlDsig;
  std::string xadesPrefix;
  // Every Reference in one walk, in the order findNode counts them.
  for (const DOMNode* element : view.findNodes(reference.c_str())) {
    std::string uri;
    if (!SignedPropertiesUri(element, uri) || uri.size() <= 1) {
      continue;
    }
    // The first character is the "#" of a same-document reference.
    const DOMNode* target = view.findNodeById(uri.c_str() + 1);
    if (target == nullptr) {
      continue;
    }
    kind = kSignatureKindXades;
    const std::string targetPrefix = PrefixWithColon(FromXml(target->getNodeName()));
    if (!targetPrefix.empty()) {
      xadesPrefix = targetPrefix.substr(0, targetPrefix.size() - 1);
    }
  }

  if (dsPrefixOut != nullptr) {
    *dsPrefixOut = p.empty() ? std::string() : p.substr(0, p.size() - 1);
  }
  if (xadesPrefixOut != nullptr && kind == kSignatureKindXades) {
    *xadesPrefixOut = xadesPrefix;
  }
  return kind;
}
