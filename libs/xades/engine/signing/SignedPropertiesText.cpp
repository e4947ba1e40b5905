// The text a SignedProperties reference digests, prepared from the element in the same way by
// the builder that writes the reference and by the readers that give the text out again.
#include <string>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLObject.h"
#include "KZ4XMLSignInternal.h"
#include "XmlCanonicalisers.h"
#include "XmlUris.h"

namespace {

// The namespace declarations written in the tags of text are dropped, except those of xs and
// xsi that SignaturePolicyImplied needs and no ancestor carries.
void RemoveInnerDeclarations(std::string& text) {
  static const std::string kKept[] = {
      kz4::uri::Join("xmlns:xs=\"", kz4::uri::kXmlSchema, "\"").data(),
      kz4::uri::Join("xmlns:xsi=\"", kz4::uri::kXmlSchemaInstance, "\"").data()};
  size_t at = text.find("xmlns");
  while (at != std::string::npos) {
    const size_t tagOpen = text.rfind('<', at);
    const size_t tagClose = text.rfind('>', at);
    const bool inTag =
        tagOpen != std::string::npos && (tagClose == std::string::npos || tagClose < tagOpen);
    const char after = at + 5 < text.size() ? text[at + 5] : '\0';
    bool keep = at == 0 || text[at - 1] != ' ' || !inTag || (after != '=' && after != ':');
    for (const std::string& kept : kKept) {
      keep = keep || text.compare(at, kept.size(), kept) == 0;
    }
    if (keep) {
      at = text.find("xmlns", at + 1);
      continue;
    }
    const size_t end = text.find_first_of(" >", at);
    if (end == std::string::npos) {
      break;
    }
    text.erase(at - 1, end - (at - 1));
    at = text.find("xmlns", at - 1);
  }
}

// Inserts text right after the element name of the first start tag "<" + name.
void InsertAfterName(std::string& text, const std::string& name, const std::string& insert) {
  const std::string tag = "<" + name;
  size_t at = text.find(tag);
  while (at != std::string::npos) {
    const size_t end = at + tag.size();
    if (end < text.size() && (text[end] == ' ' || text[end] == '>')) {
      if (at > 0) {
        text.insert(end, insert);
      }
      return;
    }
    at = text.find(tag, end);
  }
}

}  // namespace

namespace kz4::xades::sign {

std::string SignedPropertiesDigestText(const xercesc::DOMNode* properties,
                                       const std::string& dsPrefix, const std::string& xadesPrefix,
                                       bool restoreDsigDeclarations) {
  if (properties == nullptr) {
    return {};
  }
  std::string text = SerializeNode(properties);
  if (text.empty()) {
    return {};
  }
  ExpandEmptyTags(text);
  // Signed properties that do not name the signer's certificate by issuer and serial number are
  // not ones this engine makes or digests.
  const size_t issuerSerial = text.find("<" + xadesPrefix + "IssuerSerial");
  if (issuerSerial == std::string::npos || issuerSerial == 0) {
    return {};
  }
  RemoveInnerDeclarations(text);
  // With one prefix for both namespaces, the XML-DSig elements inside lose their own default
  // declaration above: it goes back on each of them.
  if (restoreDsigDeclarations) {
    const std::string declaration =
        " " + DeclarationName(dsPrefix) + "=\"" + kz4::uri::kXmlDsig + "\"";
    for (const char* name : {"DigestMethod", "DigestValue", "X509IssuerName", "X509SerialNumber"}) {
      InsertAfterName(text, dsPrefix + name, declaration);
    }
  }
  // The declarations in scope go onto the start tag, and the text is canonicalised.
  return CanonicalText(properties, text);
}

}  // namespace kz4::xades::sign
