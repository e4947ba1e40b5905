/*
 * Makes and checks an enveloped XML signature on a Xerces DOM with xml-security-c. Signing parses
 * the text, builds the signature element inside the tree, computes it there and then writes the
 * changed tree out; checking parses the text and works from the first signature found. In both
 * directions the parser owns the tree, so it has to outlive the signature object that points into
 * it. xml-security-c must be initialised before either direction is used.
 */
#include "XmlSecuritySigner.h"

#include <memory>
#include <stdexcept>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoKeyRSA.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECKeyInfoResolverDefault.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "XmlParserSafety.h"
#include "XmlText.h"

namespace kz4bench {
namespace {

using kz4::xml::ToXml;
using kz4::xml::XmlPtr;

constexpr char kDsigNamespace[] = "http://www.w3.org/2000/09/xmldsig#";

// Returns the parser rather than the document, because the parser owns the tree and would free it
// on destruction. Namespaces are switched on since Verify looks the signature up by namespace and
// local name. The parser counts errors, so the count is read after parsing, and a tree without a
// root element is refused too.
kz4::xml::DomParserPtr Parse(const std::string& document) {
  kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  parser->setDoNamespaces(true);
  const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(document.data()),
                                         document.size(), "document");
  parser->parse(input);
  if (parser->getErrorCount() != 0 || parser->getDocument()->getDocumentElement() == nullptr) {
    throw std::runtime_error("xml-security-c: the document does not parse");
  }
  return parser;
}

// Writes the document as the parser read it, declaration included.
void Serialise(xercesc::DOMDocument* document, xercesc::XMLFormatTarget& target) {
  xercesc::DOMImplementation* implementation =
      xercesc::DOMImplementationRegistry::getDOMImplementation(XmlPtr(u"LS"));
  const std::unique_ptr<xercesc::DOMLSSerializer, void (*)(xercesc::DOMLSSerializer*)> serializer(
      implementation->createLSSerializer(), [](xercesc::DOMLSSerializer* s) { s->release(); });
  const std::unique_ptr<xercesc::DOMLSOutput, void (*)(xercesc::DOMLSOutput*)> output(
      implementation->createLSOutput(), [](xercesc::DOMLSOutput* o) { o->release(); });
  output->setByteStream(&target);
  output->setEncoding(XmlPtr(u"UTF-8"));
  // No pretty-printing is asked for: whitespace added after signing would change the digested
  // content.
  serializer->write(document, output.get());
}

// The provider keeps every signature it hands out until it is released.
struct ProvidedSignature {
  XSECProvider provider;
  DSIGSignature* signature = nullptr;
  // Runs before the provider member is destroyed, so the release reaches a live provider; null
  // means no signature was obtained.
  ~ProvidedSignature() {
    if (signature != nullptr) {
      provider.releaseSignature(signature);
    }
  }
};

}  // namespace

// Keeps a reference to signer, which must outlive this object; the certificate text is fetched
// once and reused by each signing.
XmlSecuritySigner::XmlSecuritySigner(const SignerFiles& signer)
    : m_signer(signer), m_certificateBase64(signer.CertificateBase64()) {}

std::string XmlSecuritySigner::SignEnveloped(const std::string& document,
                                             const std::filesystem::path& out) const {
  const kz4::xml::DomParserPtr parser = Parse(document);
  xercesc::DOMDocument* dom = parser->getDocument();
  try {
    ProvidedSignature provided;
    provided.signature = provided.provider.newSignature();
    DSIGSignature* signature = provided.signature;
    signature->setDSIGNSPrefix(XmlPtr(u"ds"));
    xercesc::DOMElement* element = signature->createBlankSignature(
        dom, DSIGConstants::s_unicodeStrURIC14N_NOC, DSIGConstants::s_unicodeStrURIRSA_SHA256);
    // Attached before signing, because inclusive canonicalisation takes in the namespaces of the
    // ancestors and the empty reference URI means the document this element stands in.
    dom->getDocumentElement()->appendChild(element);
    DSIGReference* reference =
        signature->createReference(XmlPtr(u""), DSIGConstants::s_unicodeStrURISHA256);
    // Leaves the signature element out of its own digest; otherwise filling in the signature value
    // would invalidate the reference.
    reference->appendEnvelopedSignatureTransform();
    signature->appendX509Data()->appendX509Certificate(XmlPtr(ToXml(m_certificateBase64)));
    // The signature owns the key wrapper, which holds its own copy of the key.
    signature->setSigningKey(new OpenSSLCryptoKeyRSA(m_signer.Key()));
    signature->sign();
  } catch (const XSECException& e) {
    throw std::runtime_error("xml-security-c sign: " + kz4::xml::FromXml(e.getMsg()));
  } catch (const XSECCryptoException& e) {
    throw std::runtime_error(std::string("xml-security-c sign: ") + e.getMsg());
  }
  // The signature object is gone by now, but its elements belong to the document and stay in the
  // tree.
  if (!out.empty()) {
    xercesc::LocalFileFormatTarget target(out.c_str());
    Serialise(dom, target);
    return {};
  }
  xercesc::MemBufFormatTarget target;
  Serialise(dom, target);
  return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

bool XmlSecuritySigner::Verify(const std::string& signedDocument, std::string& why) {
  try {
    const kz4::xml::DomParserPtr parser = Parse(signedDocument);
    xercesc::DOMDocument* dom = parser->getDocument();
    xercesc::DOMNodeList* found =
        dom->getElementsByTagNameNS(XmlPtr(ToXml(kDsigNamespace)), XmlPtr(u"Signature"));
    if (found->getLength() == 0) {
      why = "no signature";
      return false;
    }
    ProvidedSignature provided;
    provided.signature = provided.provider.newSignatureFromDOM(dom, found->item(0));
    XSECKeyInfoResolverDefault resolver;
    // The resolver and load() come before verify(), which needs the signature read from the tree
    // and a key taken from its KeyInfo.
    provided.signature->setKeyInfoResolver(&resolver);
    provided.signature->load();
    if (!provided.signature->verify()) {
      why = kz4::xml::FromXml(provided.signature->getErrMsgs());
      return false;
    }
    return true;
  } catch (const XSECException& e) {
    why = kz4::xml::FromXml(e.getMsg());
  } catch (const XSECCryptoException& e) {
    why = e.getMsg();
  } catch (const std::runtime_error& e) {
    // Parse reports an unreadable document this way, so it becomes a false answer with a reason.
    why = e.what();
  }
  return false;
}

}  // namespace kz4bench
