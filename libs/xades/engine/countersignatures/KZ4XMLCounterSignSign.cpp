// Adding a countersignature: a XAdES signature by the signature builder, placed in a new
// CounterSignature element of the countersigned signature's unsigned signature properties, whose
// first reference covers the countersigned SignatureValue element. The signing members differ
// only in how the certificate is chosen; the rest is one path.
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "common/Base64Text.h"
#include "DigestUtilities.h"
#include "common/HashSelectors.h"
#include "KZ4XMLCounterSign.h"
#include "signing/KZ4XMLSign.h"
#include "document/ArchivedProperties.h"
#include "document/KZ4XMLSignature.h"
#include "signing/OpenedPfx.h"
#include "SecretWiper.h"
#include "XmlText.h"
#include "XmlUris.h"

using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

// The first child element of parent with the qualified name, made and appended when missing.
DOMElement* ChildOrNew(xercesc::DOMDocument* document, DOMNode* parent, const std::string& name) {
  // Only direct children are looked at, and names are compared with their prefix, so
  // "xades:UnsignedProperties" finds an element written with that same prefix.
  for (DOMNode* child = parent->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
        kz4::xml::FromXml(child->getNodeName()) == name) {
      return static_cast<DOMElement*>(child);
    }
  }
  DOMElement* made = document->createElement(kz4::xml::XmlPtr(kz4::xml::ToXml(name)));
  // The new element goes last, which puts a new UnsignedProperties behind the SignedProperties
  // that its parent already holds.
  parent->appendChild(made);
  return made;
}

}  // namespace

// Tries one path per kind of stamp, and one hit is enough. With the prefixes "ds:" and "xades:"
// the first path ends in "xades:UnsignedSignatureProperties/xades:SignatureTimeStamp".
bool KZ4XMLCounterSign::CarriesTimeStamp(const Selection& selection) {
  const std::string& x = selection.xadesPrefix;
  const std::string properties = selection.dsPrefix + "Object/" + x + "QualifyingProperties/" + x +
                                 "UnsignedProperties/" + x + "UnsignedSignatureProperties/";
  for (const char* stamp :
       {"SignatureTimeStamp", "ArchiveTimeStamp", "SigAndRefsTimeStamp", "RefsOnlyTimeStamp"}) {
    if (selection.view->getCount((properties + x + stamp).c_str()) > 0) {
      return true;
    }
  }
  return false;
}

int32_t KZ4XMLCounterSign::Sign(const std::string& id, int32_t position, const unsigned char* pfx,
                                size_t pfxLength, std::string password,
                                const std::string& thumbprint, int32_t commitment) {
  const kz4::openssl::SecretWiper wipe(password);
  // A null pointer or a zero length both mean that no PFX was given; the store path does not read
  // the password.
  if (pfx == nullptr || pfxLength == 0) {
    return SignWithThumbprint(id, position, thumbprint, commitment);
  }
  // Countersign calls this function at most once and before it returns. The captures by reference
  // and the move of the password depend on that.
  return Countersign(id, position, commitment, [&](KZ4XMLSign& builder) {
    return builder.SelectCertificatePfx(pfx, pfxLength, std::move(password), thumbprint);
  });
}

int32_t KZ4XMLCounterSign::Sign(const std::string& id, int32_t position, OpenedPfx& pfx,
                                const std::string& thumbprint, int32_t commitment) {
  return Countersign(id, position, commitment, [&](KZ4XMLSign& builder) {
    return builder.SelectCertificatePfx(pfx, thumbprint);
  });
}

int32_t KZ4XMLCounterSign::SignWithThumbprint(const std::string& id, int32_t position,
                                              const std::string& thumbprint, int32_t commitment) {
  return Countersign(id, position, commitment, [&](KZ4XMLSign& builder) {
    return thumbprint.empty() ? builder.SelectCertificate()
                              : builder.SelectCertificateBySha1(thumbprint);
  });
}

// Runs in three stages: checks that can refuse, then the elements that hold the countersignature,
// then the builder, which fills them and signs. The certificate is not chosen until the last
// stage, so a refused document does not open the chooser window.
int32_t KZ4XMLCounterSign::Countersign(const std::string& id, int32_t position, int32_t commitment,
                                       const std::function<int32_t(KZ4XMLSign&)>& selectAndSign) {
  // Cleared before the first return, so that a failed call does not leave the Id of an earlier
  // countersignature to be read.
  m_countersignatureId.clear();
  Selection* main = Main(id, position);
  if (main == nullptr) {
    return kCounterSignNoSignature;
  }
  const std::string& d = main->dsPrefix;
  const std::string& x = main->xadesPrefix;
  const auto* valueElement =
      static_cast<const DOMElement*>(main->view->findNode((d + "SignatureValue").c_str(), 0));
  // This has to come before GetSignatureValue, which adds an Id to a SignatureValue element
  // without one and so would change what the stamp covers.
  if (valueElement != nullptr && !valueElement->hasAttribute(u"Id") && CarriesTimeStamp(*main)) {
    return kCounterSignStampedValueWithoutId;
  }

  std::string valueText;
  std::string valueId;
  if (GetSignatureValue(id, valueText, valueId) < 0 || valueText.empty()) {
    return kCounterSignNoValue;
  }
  // Read once into a local: the digest below and the algorithm named in the reference must agree,
  // even if the shared setting changes in between.
  const int32_t digestType = kz4::xades::g_referenceDigestType.load();
  const std::string digestText = BytesToBase64Text(ComputeDigest(
      reinterpret_cast<const unsigned char*>(valueText.data()), valueText.size(), digestType));

  // The countersignature goes into the QualifyingProperties whose signed properties the
  // signature covers: those are the signature's own.
  DOMNode* covered = CoveredProperties(*main);
  // CoveredProperties gives the SignedProperties element, so its parent is the
  // QualifyingProperties that takes the unsigned part.
  DOMNode* qualifying = covered == nullptr ? nullptr : covered->getParentNode();
  if (qualifying == nullptr) {
    return kCounterSignNoQualifyingProperties;
  }
  // Asked before ChildOrNew makes anything, so a refusal adds no property elements.
  if (ArchiveTimeStampForbidsChange(qualifying)) {
    return kCounterSignArchived;
  }
  xercesc::DOMDocument* document = m_document.getDocument();
  DOMElement* unsignedProperties = ChildOrNew(document, qualifying, x + "UnsignedProperties");
  DOMElement* signatureProperties =
      ChildOrNew(document, unsignedProperties, x + "UnsignedSignatureProperties");
  // The two containers are reused when present, but the CounterSignature is new in each call, so
  // several countersignatures stand side by side under one signature.
  DOMElement* counterSignature =
      document->createElement(kz4::xml::XmlPtr(kz4::xml::ToXml(x + "CounterSignature")));
  signatureProperties->appendChild(counterSignature);

  KZ4XMLSign builder(d, x);
  builder.m_commitment = commitment;
  builder.setDoc(document);
  builder.setParent(counterSignature);
  if (builder.CreateSignature(nullptr, 0) < 0) {
    return kCounterSignNoSignature;
  }
  if (digestText.empty()) {
    return kCounterSignNoDigest;
  }
  // The reference names the element whose canonical text was digested above: a valueId of "v1"
  // gives the URI "#v1". Verify later looks for this target and compares it with the enclosing
  // SignatureValue.
  builder.AddReference(nullptr, kz4::uri::kCountersignedSignatureType, "#" + valueId, digestText,
                       digestType, 0, nullptr);
  builder.MakeXades(nullptr, 0);
  builder.AddDataObjectFormat("#" + valueId);
  // Signing is last because the signature has to cover the reference and the signed properties
  // prepared above.
  const int32_t signedResult = selectAndSign(builder);
  if (signedResult == 0) {
    m_countersignatureId = builder.m_signatureId;
  }
  return signedResult;
}
