// The signature builder's life, the Signature skeleton, the Id scheme and the Reference element.
#include "KZ4XMLSign.h"

#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMText.hpp>

#include "HashAlgorithms.h"
#include "common/HashSelectors.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSignInternal.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace {

using kz4::xml::ToXml;
using kz4::xml::XmlPtr;

// Adds the colon only when it is missing, so "ds" and "ds:" both become "ds:" and an empty prefix
// stays empty. Create can then simply join prefix and local name.
std::string WithColon(const std::string& prefix) {
  if (!prefix.empty() && prefix.back() != ':') {
    return prefix + ':';
  }
  return prefix;
}

// The returned pointer is used as a C string, so the selected URI must be null-terminated and
// outlive the call.
const char* SignatureMethodFor(int32_t hashType) {
  return kz4::hash::SelectableHashOrSha1(hashType).signatureUri.data();
}

}  // namespace

namespace kz4::xades::sign {

const char* DigestMethodFor(int32_t digestType) {
  return kz4::hash::SelectableHashOrSha1(digestType).digestUri.data();
}

// Declarations are added first and the escaping runs over that result, so carriage returns in the
// whole returned text are covered.
std::string CanonicalText(const xercesc::DOMNode* node, const std::string& text) {
  const std::string canonical = AddNamespaceDeclarations(node, text);
  std::string escaped;
  escaped.reserve(canonical.size());
  for (const char c : canonical) {
    // An XML parser turns a literal carriage return into a line feed, while canonical XML writes
    // one in text as a character reference. "a\r\n" therefore becomes "a&#xD;\n".
    if (c == '\r') {
      escaped += "&#xD;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Expects the stored form with its colon and drops the last character unchecked: "ds:" gives
// "xmlns:ds", but a bare "ds" would give "xmlns:d".
std::string DeclarationName(const std::string& prefixWithColon) {
  if (prefixWithColon.empty()) {
    return "xmlns";
  }
  return "xmlns:" + prefixWithColon.substr(0, prefixWithColon.size() - 1);
}

}  // namespace kz4::xades::sign

KZ4XMLSign::KZ4XMLSign(const std::string& dsPrefix, const std::string& xadesPrefix)
    : m_namespaceMode(1),
      m_marks(nullptr),
      m_commitment(0),
      m_dsPrefix(WithColon(dsPrefix)),
      m_xadesPrefix(WithColon(xadesPrefix)),
      m_document(nullptr),
      m_parent(nullptr) {}

KZ4XMLSign::KZ4XMLSign() : KZ4XMLSign(std::string(), std::string()) {}

// Defined here because the header only forward-declares KZ4Certificate, and the unique_ptr member
// needs the complete type to delete it.
KZ4XMLSign::~KZ4XMLSign() = default;

void KZ4XMLSign::setDoc(xercesc::DOMDocument* document) {
  m_document = document;
  // MakeUniqueId asks m_ids, so it has to follow the same document the elements are created in.
  m_ids.SetDocument(document);
}

void KZ4XMLSign::setParent(xercesc::DOMNode* parent) { m_parent = parent; }

// Affects only elements created afterwards; those already made keep their qualified names.
void KZ4XMLSign::setPrefixes(const std::string& dsPrefix, const std::string& xadesPrefix) {
  m_dsPrefix = WithColon(dsPrefix);
  m_xadesPrefix = WithColon(xadesPrefix);
}

// Needs m_document to be set. The new element belongs to the document but stays outside the tree
// until it is appended.
xercesc::DOMElement* KZ4XMLSign::Create(const std::string& prefix, const char* localName) {
  const std::u16string name = ToXml(prefix + localName);
  return m_document->createElement(XmlPtr(name));
}

void KZ4XMLSign::SetAttribute(xercesc::DOMElement* element, const std::string& name,
                              const std::string& value) {
  const std::u16string xmlName = ToXml(name);
  const std::u16string xmlValue = ToXml(value);
  element->setAttribute(XmlPtr(xmlName), XmlPtr(xmlValue));
}

void KZ4XMLSign::SetText(xercesc::DOMElement* element, const std::string& text) {
  const std::u16string xmlText = ToXml(text);
  element->setTextContent(XmlPtr(xmlText));
}

// The Id is registered at once because MakeUniqueId reserves nothing: without that, a second call
// with the same stem could return the same Id before the first element is attached.
void KZ4XMLSign::SetId(xercesc::DOMElement* element, const char* stem, std::string* out) {
  const std::string id = MakeUniqueId(stem);
  SetAttribute(element, "Id", id);
  // The element goes into the document right after it is labelled.
  m_ids.Add(id);
  if (out != nullptr) {
    *out = id;
  }
}

std::string KZ4XMLSign::MakeUniqueId(const std::string& stem) {
  // Counts from 1 on every call, so gaps are reused: with stem "A-" and "A-1" and "A-3" taken, the
  // result is "A-2".
  for (uint64_t n = 1;; ++n) {
    std::string candidate = stem + std::to_string(n);
    if (!m_ids.Taken(candidate)) {
      return candidate;
    }
  }
}

int32_t KZ4XMLSign::CreateSignature(xercesc::DOMNode* parent, uint32_t /*optionBits*/) {
  if (parent == nullptr) {
    parent = m_parent;
  }
  if (parent == nullptr || m_document == nullptr) {
    return -1;
  }
  auto& e = m_elements;
  e[kSignature] = Create(m_dsPrefix, "Signature");
  e[kSignedInfo] = Create(m_dsPrefix, "SignedInfo");
  e[kCanonicalizationMethod] = Create(m_dsPrefix, "CanonicalizationMethod");
  e[kSignatureMethod] = Create(m_dsPrefix, "SignatureMethod");
  e[kSignatureValue] = Create(m_dsPrefix, "SignatureValue");
  e[kKeyInfo] = Create(m_dsPrefix, "KeyInfo");
  e[kX509Data] = Create(m_dsPrefix, "X509Data");
  e[kX509Certificate] = Create(m_dsPrefix, "X509Certificate");
  try {
    SetId(e[kSignature], "ZOLM-Signature-Id-", &m_signatureId);
    SetId(e[kSignedInfo], "ZOLM-SignedInfo-Id-");
    SetAttribute(e[kCanonicalizationMethod], "Algorithm", kz4::uri::kC14n);
    // The hash type is read from the global setting at this moment; changing it later does not
    // alter this attribute.
    SetAttribute(e[kSignatureMethod], "Algorithm",
                 SignatureMethodFor(kz4::xades::g_signatureHashType.load()));
    SetId(e[kSignatureValue], "ZOLM-SignatureValue-Id-");
    SetId(e[kKeyInfo], "ZOLM-KeyInfo-Id-");
    // In other modes Signature carries no XML-DSig declaration, so the prefix must be declared on
    // an ancestor to resolve.
    if (m_namespaceMode == 1 || m_namespaceMode == 2) {
      SetAttribute(e[kSignature], kz4::xades::sign::DeclarationName(m_dsPrefix),
                   kz4::uri::kXmlDsig);
    }
    // Labelling is finished before this first attachment, so a refused label leaves the tree
    // untouched. A parent that refuses Signature throws here, before any child is placed.
    parent->appendChild(e[kSignature]);
    e[kSignature]->appendChild(e[kSignedInfo]);
    e[kSignedInfo]->appendChild(e[kCanonicalizationMethod]);
    e[kSignedInfo]->appendChild(e[kSignatureMethod]);
    // Still without text; Sign fills it in. The order SignedInfo, SignatureValue, KeyInfo is the
    // one the XML-DSig schema demands.
    e[kSignature]->appendChild(e[kSignatureValue]);
    e[kSignature]->appendChild(e[kKeyInfo]);
    e[kKeyInfo]->appendChild(e[kX509Data]);
    e[kX509Data]->appendChild(e[kX509Certificate]);
  } catch (const xercesc::DOMException&) {
    return -2;
  }
  return 0;
}

// Nothing is hashed or encoded here: digestValue is written as passed, so the caller must have
// computed it with the digestType and transforms named in the same call.
int32_t KZ4XMLSign::AddReference(xercesc::DOMElement* signedInfo, std::string type, std::string uri,
                                 std::string digestValue, int32_t digestType, int32_t mode,
                                 std::string* referenceId) {
  if (signedInfo == nullptr) {
    // This handle is null until CreateSignature has run, which leads to the -1 below.
    signedInfo = m_elements[kSignedInfo];
  }
  if (signedInfo == nullptr || m_document == nullptr) {
    return -1;
  }
  xercesc::DOMElement* reference = Create(m_dsPrefix, "Reference");
  xercesc::DOMElement* digestMethod = Create(m_dsPrefix, "DigestMethod");
  xercesc::DOMElement* value = Create(m_dsPrefix, "DigestValue");
  // A failure past this point leaves the Reference incomplete but is not reported: the
  // signature made from it then fails verification instead.
  try {
    SetId(reference, "ZOLM-Reference-Id-", referenceId);
    if (mode != kz4::xades::sign::kEnvelopedReference && !type.empty()) {
      SetAttribute(reference, "Type", type);
    }
    SetAttribute(reference, "URI", uri);
    // Stays null in plain mode, so no empty Transforms element is written; the schema requires at
    // least one Transform inside it.
    xercesc::DOMElement* transforms = nullptr;
    std::vector<const char*> algorithms;
    if (mode == kz4::xades::sign::kEnvelopedReference) {
      // Transforms run in the listed order. Removing the signature works on the document's nodes,
      // so it must precede c14n, which turns them into bytes.
      algorithms = {kz4::uri::kEnvelopedSignature, kz4::uri::kC14n};
    } else if (mode == kz4::xades::sign::kBase64Reference) {
      // With this transform a verifier digests the decoded bytes, not the base64 text.
      algorithms = {kz4::uri::kBase64Transform};
    }
    if (!algorithms.empty()) {
      transforms = Create(m_dsPrefix, "Transforms");
      for (const char* algorithm : algorithms) {
        xercesc::DOMElement* transform = Create(m_dsPrefix, "Transform");
        SetAttribute(transform, "Algorithm", algorithm);
        transforms->appendChild(transform);
      }
    }
    SetAttribute(digestMethod, "Algorithm", kz4::xades::sign::DigestMethodFor(digestType));
    SetText(value, digestValue);
    // Appending at the end keeps the Reference behind CanonicalizationMethod and SignatureMethod,
    // as the schema requires. Its own children follow in the fixed order Transforms, DigestMethod,
    // DigestValue.
    signedInfo->appendChild(reference);
    if (transforms != nullptr) {
      reference->appendChild(transforms);
    }
    reference->appendChild(digestMethod);
    reference->appendChild(value);
  } catch (const xercesc::DOMException&) {
  }
  return 0;
}
