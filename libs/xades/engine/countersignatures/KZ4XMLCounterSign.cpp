// The countersigned-document object: selection of a signature and the readers the
// countersignature members report from. What is read about a signature (its signer's certificate,
// its signing time) is taken by the rules the signature reader verifies by: the certificate
// SignerCertificateOf picks, the signed properties a reference covers.
#include "KZ4XMLCounterSign.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

#include "common/Base64Text.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCertificate.h"
#include "signing/KZ4XMLSignInternal.h"
#include "document/KZ4XMLSignature.h"
#include "XmlText.h"

using xercesc::DOMNode;

namespace {

// "ds" and "ds:" both give "ds:"; "" stays "".
std::string WithColon(const std::string& prefix) {
  if (prefix.empty() || prefix.back() == ':') {
    return prefix;
  }
  return prefix + ":";
}

std::string WithoutColon(const std::string& prefix) {
  if (!prefix.empty() && prefix.back() == ':') {
    return prefix.substr(0, prefix.size() - 1);
  }
  return prefix;
}

// The value of the element's Id attribute, its name in any case; empty when it has none.
std::string IdOf(const DOMNode* element) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t k = 0; attributes != nullptr && k < attributes->getLength(); ++k) {
    const DOMNode* attribute = attributes->item(k);
    if (xercesc::XMLString::compareIStringASCII(attribute->getNodeName(), u"Id") == 0) {
      return kz4::xml::FromXml(attribute->getNodeValue());
    }
  }
  return {};
}

}  // namespace

KZ4XMLCounterSign::KZ4XMLCounterSign(const char* documentText, TextUnmark unmark)
    : m_unmark(std::move(unmark)) {
  if (documentText == nullptr) {
    return;
  }
  // Refused unless well-formed (the namespace-free parse below would keep a partial document);
  // then parsed without namespace processing, the way the signature builder writes into it.
  if (!KZ4XMLObject::loadsStrictly(documentText) || m_document.parseText(documentText, false) < 0 ||
      m_document.getDocument() == nullptr) {
    m_document.release();
    return;
  }
  const std::string text(documentText);
  const size_t start = text.find('<');
  m_documentText = start == std::string::npos ? std::string() : text.substr(start);
  m_hasDocument = true;
}

KZ4XMLCounterSign::~KZ4XMLCounterSign() = default;

int32_t KZ4XMLCounterSign::SelectSignature(const std::string& id, int32_t position,
                                           int32_t selection) {
  Selection& chosen = selection == 0 ? m_main : m_child;
  if (chosen.view != nullptr && chosen.id == id) {
    return 1;
  }
  if (!m_hasDocument) {
    return 0;
  }
  DOMNode* found = nullptr;
  std::string ds;
  std::string xades;
  xercesc::DOMDocument* document = m_document.getDocument();
  if (!id.empty()) {
    bool repeated = false;
    found = KZ4XMLSignature::ReferencedElement(document->getDocumentElement(), id, &repeated);
    if (found == nullptr || repeated ||
        KZ4XMLSignature::IdentifySignature(found, &ds, &xades) < kSignatureKindXmlDsig) {
      return 0;
    }
  } else {
    int32_t kind = kSignatureKindNone;
    bool amongChildren = false;
    found = KZ4XMLSignature::SignatureAtPosition(document->getDocumentElement(), position, kind, ds,
                                                 xades, amongChildren);
    if (found == nullptr) {
      return 0;
    }
  }
  chosen.id = id;
  chosen.view = std::make_unique<KZ4XMLObject>();
  chosen.view->setDoc(found);
  chosen.signature = found;
  chosen.dsPrefix = WithColon(ds);
  chosen.xadesPrefix = WithColon(xades);
  return 1;
}

KZ4XMLCounterSign::Selection* KZ4XMLCounterSign::Main(const std::string& id, int32_t position) {
  return SelectSignature(id, position, 0) == 1 ? &m_main : nullptr;
}

std::string KZ4XMLCounterSign::CounterSignaturePath(const Selection& selection) {
  const std::string& d = selection.dsPrefix;
  const std::string& x = selection.xadesPrefix;
  return d + "Object/" + x + "QualifyingProperties/" + x + "UnsignedProperties/" + x +
         "UnsignedSignatureProperties/" + x + "CounterSignature";
}

DOMNode* KZ4XMLCounterSign::CoveredProperties(const Selection& selection) {
  return KZ4XMLSignature::CoveredSignedProperties(selection.signature,
                                                  WithoutColon(selection.dsPrefix));
}

std::string KZ4XMLCounterSign::Unmarked(const std::string& text) const {
  return m_unmark ? m_unmark(text) : text;
}

std::vector<unsigned char> KZ4XMLCounterSign::CertificateDer(const std::string& id) {
  const Selection* main = Main(id, 0);
  std::vector<unsigned char> der;
  if (main == nullptr || KZ4XMLSignature::SignerCertificateOf(
                             main->signature, WithoutColon(main->dsPrefix), der) != 0) {
    return {};
  }
  return der;
}

std::string KZ4XMLCounterSign::GetCertificate(const std::string& id) {
  return BytesToBase64Text(CertificateDer(id));
}

int32_t KZ4XMLCounterSign::GetSignatureValue(const std::string& id, std::string& textOut,
                                             std::string& valueIdOut) {
  textOut.clear();
  valueIdOut.clear();
  const Selection* main = Main(id, 0);
  if (main == nullptr) {
    return kCounterValueNotFound;
  }
  auto* value = static_cast<xercesc::DOMElement*>(
      main->view->findNode((main->dsPrefix + "SignatureValue").c_str(), 0));
  if (value == nullptr) {
    return kCounterValueNotFound;
  }
  valueIdOut = kz4::xml::FromXml(value->getAttribute(u"Id"));
  if (valueIdOut.empty()) {
    // The smallest number of the stem that no element of the document carries as its Id.
    KZ4XMLObject finder;
    finder.setDoc(m_document.getDocument());
    for (uint64_t n = 1; valueIdOut.empty(); ++n) {
      const std::string candidate = "ZOLM-SignatureValue-Id-" + std::to_string(n);
      if (finder.findNodeById(candidate.c_str()) == nullptr) {
        valueIdOut = candidate;
      }
    }
    value->setAttribute(u"Id", kz4::xml::XmlPtr(kz4::xml::ToXml(valueIdOut)));
  }
  textOut = Unmarked(kz4::xades::sign::CanonicalText(value, SerializeNode(value)));
  return textOut.empty() ? kCounterValueEmpty : kCounterValueRead;
}

std::string KZ4XMLCounterSign::GetSignedPropertiesText(const std::string& id,
                                                       std::string& signedPropertiesIdOut) {
  signedPropertiesIdOut.clear();
  const Selection* main = Main(id, 0);
  if (main == nullptr) {
    return {};
  }
  // Only the signed properties a reference covers speak for the signature.
  const DOMNode* covered = CoveredProperties(*main);
  const std::string text = kz4::xades::sign::SignedPropertiesDigestText(
      covered, main->dsPrefix, main->xadesPrefix, main->dsPrefix == main->xadesPrefix);
  if (text.empty()) {
    return {};
  }
  signedPropertiesIdOut = IdOf(covered);
  return Unmarked(text);
}

int32_t KZ4XMLCounterSign::GetChildCount(const std::string& id, int32_t position) {
  if (SelectSignature(id, position, 1) != 1) {
    return -1;
  }
  return m_child.view->getCount(CounterSignaturePath(m_child).c_str());
}

std::string KZ4XMLCounterSign::GetChildId(const std::string& id, int32_t k, int32_t position) {
  if (SelectSignature(id, position, 1) != 1 || k < 0) {
    return {};
  }
  DOMNode* counterSignature = m_child.view->findNode(CounterSignaturePath(m_child).c_str(), k);
  if (counterSignature == nullptr) {
    return {};
  }
  KZ4XMLObject view;
  view.setDoc(counterSignature);
  return view.getAttribute(".", "ID", 0);
}

std::string KZ4XMLCounterSign::GetSigningTime(const std::string& id) {
  const Selection* main = Main(id, 0);
  if (main == nullptr) {
    return {};
  }
  // Only the signed properties a reference covers speak for the signature.
  DOMNode* covered = CoveredProperties(*main);
  if (covered == nullptr) {
    return {};
  }
  KZ4XMLObject view;
  view.setDoc(covered);
  const std::string& x = main->xadesPrefix;
  std::string time =
      view.getValue((x + "SignedSignatureProperties/" + x + "SigningTime").c_str(), 0);
  if (time.size() != 20 || time[10] != 'T' || time[19] != 'Z') {
    return {};
  }
  time[10] = ' ';
  time.resize(19);
  return time;
}

std::string KZ4XMLCounterSign::GetIssuerName(const std::string& id) {
  std::vector<unsigned char> der = CertificateDer(id);
  if (der.empty()) {
    return {};
  }
  return KZ4XMLCertificate(std::move(der)).GetIssuerName();
}

std::string KZ4XMLCounterSign::GetSubjectName(const std::string& id) {
  std::vector<unsigned char> der = CertificateDer(id);
  if (der.empty()) {
    return {};
  }
  return KZ4XMLCertificate(std::move(der)).GetSubjectName();
}

std::string KZ4XMLCounterSign::GetSignatureText(const std::string& id, int32_t position) {
  const Selection* main = Main(id, position);
  if (main == nullptr) {
    return {};
  }
  // With the declarations in scope written on it, so that it reads as a document of its own
  // (the stored document declares each namespace once, where it is first used).
  return AddNamespaceDeclarations(main->signature, SerializeNode(main->signature));
}

std::string KZ4XMLCounterSign::GetDocumentText() {
  return m_hasDocument ? SerializeNode(m_document.getDocument()) : std::string();
}
