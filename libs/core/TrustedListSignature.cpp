/*
 * Turns a signed list into the text its signature vouches for, or into a reason for refusing it.
 * The list is parsed once into a DOM tree, and cheap checks on that tree (one signature, directly
 * under the root, nothing named elsewhere) come before the signature library loads it. The loaded
 * signature must then cover the whole document and verify with a configured signer. The returned
 * text is written from the same tree that was verified, not from the input bytes, so a caller
 * should read that text and not the document it passed in.
 */
#include "TrustedListSignature.h"

#include <memory>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xsec/canon/XSECC14n20010315.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/dsig/DSIGTransformC14n.hpp>
#include <xsec/dsig/DSIGTransformEnvelope.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoX509.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECURIResolver.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "XmlParserSafety.h"
#include "XmlSecurityStart.h"
#include "XmlText.h"
#include "XmlTreeWalk.h"
#include "XmlUris.h"

namespace kz4::core {
namespace {

std::optional<std::string> Refuse(std::string* why, const char* reason) {
  if (why != nullptr) {
    *why = reason;
  }
  return std::nullopt;
}

// Dereferences nothing: a list is judged by its own bytes and the configured signers alone, so
// the signature library never fetches an address or opens a file the list names.
class NoExternalUris final : public XSECURIResolver {
 public:
  // Throwing makes a lookup that reaches the resolver end as a refusal: the callers here catch
  // XSECException.
  xercesc::BinInputStream* resolveURI(const XMLCh* /*uri*/) override {
    throw XSECException(XSECException::ErrorOpeningURI,
                        "a trusted list's signature is not resolved outside the list");
  }
  void setBaseURI(const XMLCh* /*uri*/) override {}
  XSECURIResolver* clone() override { return new NoExternalUris(); }
};

// Null counts as elsewhere. An empty URI and any "#..." fragment pass here, but
// CoversWholeDocument later takes the empty one alone.
bool IsSameDocumentUri(const XMLCh* uri) { return uri != nullptr && (*uri == 0 || *uri == u'#'); }

// Why the signature cannot be checked from the list alone: a key to be retrieved from elsewhere,
// or a reference (a manifest's included) to anything but the list itself. Null when none.
const char* NamesSomethingElsewhere(const xercesc::DOMNode* signature) {
  // The walk covers the whole signature subtree, so references nested in an Object are seen as
  // well as those in SignedInfo.
  const std::u16string dsig = kz4::xml::ToXml(kz4::uri::kXmlDsig);
  for (const xercesc::DOMNode* node = signature; node != nullptr;
       node = kz4::xml::NextInDocumentOrder(node, signature)) {
    if (node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE || node->getNamespaceURI() == nullptr ||
        dsig != node->getNamespaceURI()) {
      continue;
    }
    const std::u16string name = node->getLocalName();
    if (name == u"RetrievalMethod") {
      return "the list's signature names a key to be retrieved elsewhere";
    }
    const auto* element = static_cast<const xercesc::DOMElement*>(node);
    // getAttribute gives an empty string for a missing attribute, which would pass as the whole
    // document. Asking for the node first keeps a missing URI apart from URI="".
    if (name == u"Reference" &&
        !IsSameDocumentUri(element->getAttributeNode(u"URI") == nullptr
                               ? nullptr
                               : element->getAttribute(u"URI"))) {
      return "the list's signature refers to data outside the list";
    }
  }
  return nullptr;
}

// Whole document, enveloped: one reference, URI "", only enveloped-signature and
// canonicalisation transforms, the enveloped one among them.
bool CoversWholeDocument(DSIGSignature& signature) {
  // Needs a loaded signature, since load() builds the reference list. With one reference, a URI of
  // "" goes on to the transforms, while "#list" is refused even though it points into the same
  // document.
  const DSIGReferenceList* references = signature.getReferenceList();
  if (references == nullptr || references->getSize() != 1) {
    return false;
  }
  const DSIGReference* reference = references->item(0);
  const XMLCh* uri = reference->getURI();
  if (uri == nullptr || *uri != 0) {
    return false;
  }
  const DSIGTransformList* transforms = reference->getTransforms();
  if (transforms == nullptr) {
    return false;
  }
  // Any other transform, such as XPath, could leave part of the list out of the digest, so one is
  // enough to refuse. Canonicalisation alone gives false too, as the enveloped transform must be
  // present.
  bool enveloped = false;
  for (DSIGTransformList::size_type i = 0; i < transforms->getSize(); ++i) {
    DSIGTransform* transform = transforms->item(i);
    if (dynamic_cast<DSIGTransformEnvelope*>(transform) != nullptr) {
      enveloped = true;
    } else if (dynamic_cast<DSIGTransformC14n*>(transform) == nullptr) {
      return false;
    }
  }
  return enveloped;
}

bool VerifiesWithOneOf(DSIGSignature& signature,
                       const std::vector<kz4::certstore::CertContextPtr>& signers) {
  for (const kz4::certstore::CertContextPtr& signer : signers) {
    OpenSSLCryptoX509 certificate(signer->Certificate());
    // The signature takes ownership of the key it is given, hence a clone; each round replaces the
    // key of the round before.
    signature.setSigningKey(certificate.clonePublicKey());
    // Caught inside the loop, so a signer whose key does not suit the signature's algorithm does
    // not keep the next one from being tried.
    try {
      if (signature.verify()) {
        return true;
      }
    } catch (const XSECException&) {
    } catch (const XSECCryptoException&) {
    }
  }
  return false;
}

std::string Canonical(xercesc::DOMDocument* document) {
  XSECC14n20010315 canon(document);
  // A reference with URI "" leaves comments out of the digest, so they are not signed and must not
  // reach the returned text.
  canon.setCommentsProcessing(false);
  std::string text;
  unsigned char chunk[4096];
  XMLSize_t read = 0;
  // outputBuffer hands out the text in pieces and returns 0 when it is finished; a 10000-byte list
  // takes at least three filled rounds of 4096.
  while ((read = canon.outputBuffer(chunk, sizeof(chunk))) > 0) {
    text.append(reinterpret_cast<const char*>(chunk), read);
  }
  return text;
}

}  // namespace

std::optional<std::string> SignedTrustedListText(
    std::string_view document, const std::vector<kz4::certstore::CertContextPtr>& signers,
    std::string* why) {
  // Comes before any parser or signature object, as both libraries need their initialisation
  // first.
  kz4::xml::StartXmlSecurity();
  if (signers.empty()) {
    return Refuse(why, "no trusted-list signer certificate is set");
  }
  try {
    const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
    parser->setDoNamespaces(true);
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(document.data()),
                                           document.size(), "trusted-list");
    parser->parse(input);
    xercesc::DOMDocument* dom = parser->getDocument();
    if (parser->getErrorCount() != 0 || dom == nullptr || dom->getDocumentElement() == nullptr) {
      return Refuse(why, "the list is not well-formed XML");
    }
    xercesc::DOMElement* root = dom->getDocumentElement();
    xercesc::DOMNodeList* found = dom->getElementsByTagNameNS(
        kz4::xml::ToXml(kz4::uri::kXmlDsig).c_str(), kz4::xml::ToXml("Signature").c_str());
    if (found->getLength() == 0) {
      return Refuse(why, "the list is not signed");
    }
    // The search covers the whole tree, so a second signature at any depth, or a single one
    // wrapped in another element, is refused.
    if (found->getLength() != 1 || found->item(0)->getParentNode() != root) {
      return Refuse(why, "the list's signature is not one enveloped signature of the list");
    }
    xercesc::DOMNode* signatureNode = found->item(0);
    if (const char* elsewhere = NamesSomethingElsewhere(signatureNode)) {
      return Refuse(why, elsewhere);
    }

    XSECProvider provider;
    NoExternalUris noExternalUris;
    provider.setDefaultURIResolver(&noExternalUris);
    // The provider made the signature and has to free it. Declared after the provider, the pointer
    // is destroyed first on every early return.
    auto release = [&provider](DSIGSignature* signature) { provider.releaseSignature(signature); };
    std::unique_ptr<DSIGSignature, decltype(release)> signature(
        provider.newSignatureFromDOM(dom, signatureNode), release);
    signature->load();
    if (!CoversWholeDocument(*signature)) {
      return Refuse(why, "the list's signature does not cover the whole list");
    }
    if (!VerifiesWithOneOf(*signature, signers)) {
      return Refuse(why, "the list's signature does not verify with a trusted-list signer");
    }
    // The signature object works on nodes of this tree, so it goes before its element is removed
    // and freed.
    signature.reset();
    // removeChild only detaches the element and hands it back; release() then frees it. What
    // remains is the content the enveloped transform leaves for the digest.
    root->removeChild(signatureNode)->release();
    return Canonical(dom);
  } catch (const XSECException&) {
  } catch (const XSECCryptoException&) {
  } catch (const xercesc::XMLException&) {
  } catch (const xercesc::DOMException&) {
  }
  // Reached only after an exception from parsing, loading or canonicalising; one thrown while
  // trying a signer's verification is already handled there.
  return Refuse(why, "the list's signature cannot be read");
}

}  // namespace kz4::core
