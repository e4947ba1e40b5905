// The signers of the signature document: the analysed-signature list, one signer certificate
// per signature, and the certificate of one signature as base64 text.
#include <cstring>
#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGKeyInfoName.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/XSECCryptoKey.hpp>
#include <xsec/enc/XSECKeyInfoResolver.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "Base64.h"
#include "BoundaryGuard.h"
#include "CertificateKey.h"
#include "CertificateLookup.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "MemoryURIResolver.h"
#include "OutsideReadsRefused.h"
#include "ReferenceOctetsCheck.h"
#include "SignatureSequence.h"
#include "UniqueIds.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

// Outcomes without a case of their own give KZ4ER_OK. SignerCertificateText handles kFound and
// kNoRecord before it calls this, so a new kind of failure needs its own case: the caller would
// otherwise read it as success.
uint32_t LookupCode(kz4::xmldsig::LookupOutcome outcome) {
  switch (outcome) {
    case kz4::xmldsig::LookupOutcome::kOpenFailed:
      return KZ4ER_DSIG_DATABASE_CONNECTION;
    case kz4::xmldsig::LookupOutcome::kQueryFailed:
      return KZ4ER_DSIG_DATABASE_QUERY;
    case kz4::xmldsig::LookupOutcome::kFieldFailed:
      return KZ4ER_DSIG_DATABASE_FIELD;
    default:
      return KZ4ER_OK;
  }
}

}  // namespace

// Walks the KeyInfo items in order and stops at the first that settles the matter: X.509 data
// gives its certificate or an error, a key name is looked up in the database. base64 is set only
// when KZ4ER_OK is returned. No KeyInfo, or key names without a record, ends in
// KZ4ER_CERTIFICATE_NOT_FOUND.
uint32_t KZ4XMLDSig::SignerCertificateText(DSIGSignature* signature, std::string& base64) {
  const DSIGKeyInfoList* items = signature->getKeyInfoList();
  const kz4::xmldsig::DatabaseSetting setting{m_dbConnection, m_dbUser, m_dbPassword};
  for (DSIGKeyInfoList::size_type i = 0; items != nullptr && i < items->getSize(); ++i) {
    const DSIGKeyInfo* item = items->item(i);
    if (item == nullptr) {
      continue;
    }
    if (item->getKeyInfoType() == DSIGKeyInfo::KEYINFO_X509) {
      const auto* data = static_cast<const DSIGKeyInfoX509*>(item);
      // No choice is made among several certificates: any count but one, zero included, is refused
      // with this code.
      if (data->getCertificateListSize() != 1) {
        return KZ4ER_TOO_MANY_CERTIFICATES;
      }
      const XMLCh* certificate = data->getCertificateItem(0);
      if (certificate == nullptr) {
        return KZ4ER_CERTIFICATE_NOT_FOUND;
      }
      base64 = kz4::xml::FromXml(certificate);
      return KZ4ER_OK;
    }
    // This stands before the type test, so with an incomplete database setting any item that is
    // not X.509 data ends the walk, a key value as well as a key name.
    if (!setting.Complete()) {
      return KZ4ER_DSIG_KEYNAME_NO_DATABASE;
    }
    if (item->getKeyInfoType() != DSIGKeyInfo::KEYINFO_NAME) {
      continue;  // only a key name can be looked up
    }
    const kz4::xmldsig::CertificateLookup lookup = kz4::xmldsig::LookUpCertificate(
        setting,
        kz4::xmldsig::KeyNameForLookup(static_cast<const DSIGKeyInfoName*>(item)->getKeyName()));
    if (lookup.outcome == kz4::xmldsig::LookupOutcome::kFound) {
      base64 = lookup.certificate;
      return KZ4ER_OK;
    }
    // A name without a record lets the next item try; a failure of the database itself ends the
    // walk, so that it is not reported as a missing certificate.
    if (lookup.outcome != kz4::xmldsig::LookupOutcome::kNoRecord) {
      return LookupCode(lookup.outcome);
    }
  }
  return KZ4ER_CERTIFICATE_NOT_FOUND;
}

// Fills entry only after the signature value has been checked with the key of the certificate
// found. The steps depend on their order: provider, signature with its resolvers, load,
// certificate text, key check. Once the provider is installed, each return of the main body goes
// through finish.
uint32_t KZ4XMLDSig::AnalyzeSignatureNode(xercesc::DOMDocument* document,
                                          xercesc::DOMElement* signatureElement,
                                          KZ4XMLSignatureNode* entry) try {
  if (document == nullptr || signatureElement == nullptr || entry == nullptr) {
    return KZ4ER_INVALID_ARGUMENT;
  }
  if (!m_providerGuard.Install()) {
    return KZ4ER_INTERNAL_ERROR;
  }
  // Loading follows manifests and RetrievalMethods: they reach what verification reaches.
  MemoryURIResolver references(m_references.get(), MemoryURIResolver::Reach::kUnderBaseFolder);
  if (m_baseUri) {
    references.setBaseURI(kz4::xml::XmlPtr(kz4::xml::ToXml(*m_baseUri)));
  }
  // xml-security-c's own parser, which reads the octets a transform parses, opens nothing that
  // they name (an external entity or DTD) while this object works with the signature.
  const kz4::xml::OutsideReadsRefused outsideReads;
  DSIGSignature* signature = nullptr;
  // Gives the signature back to the provider before the provider is removed. signature is captured
  // by reference and is still null if newSignatureFromDOM throws, hence the test.
  const auto finish = [&](uint32_t code) {
    if (signature != nullptr) {
      m_provider->releaseSignature(signature);
    }
    RemoveCryptoProvider();
    return code;
  };
  try {
    signature = m_provider->newSignatureFromDOM(document, signatureElement);
    const std::unique_ptr<XSECKeyInfoResolver> keys = NewKeyInfoResolver();
    signature->setKeyInfoResolver(keys.get());
    signature->setURIResolver(&references);
    // Must come before load(), which already follows the RetrievalMethods whose octets are checked
    // here.
    if (ReferenceOctetsCheck::FirstRetrievalRefusal(document, signatureElement, &references)) {
      return finish(KZ4ER_XML_NOT_WELL_FORMED);
    }
    signature->load();
  } catch (...) {
    return finish(KZ4ER_DSIG_SIGNATURE_NOT_VALID);
  }
  std::string base64;
  const uint32_t walked = SignerCertificateText(signature, base64);
  if (walked != KZ4ER_OK) {
    return finish(walked);
  }
  const kz4::certstore::CertContextPtr context =
      kz4::certstore::CertContext::FromDer(kz4::base64::Decode(base64));
  if (!context) {
    return finish(KZ4ER_CERTIFICATE_NOT_FOUND);
  }
  // The certificate reported is the one whose key made the signature value: a KeyInfo that
  // names someone else's certificate does not make that person the signer.
  try {
    const std::string der64 = kz4::base64::Encode(context->Der(), kz4::base64::kFlagNoCrLf);
    XSECCryptoKey* key = kz4::xmldsig::PublicKeyOfCertificate(der64);
    if (key == nullptr) {
      return finish(KZ4ER_DSIG_SIGNATURE_NOT_VALID);
    }
    signature->setSigningKey(key);  // the signature owns it from here
    // Checks the signature value over SignedInfo and not the digests of the references, so an
    // entry in the list tells who signed, not that the signed contents are unchanged.
    if (!signature->verifySignatureOnly()) {
      return finish(KZ4ER_DSIG_SIGNATURE_NOT_VALID);
    }
  } catch (...) {
    return finish(KZ4ER_DSIG_SIGNATURE_NOT_VALID);
  }
  entry->certificate = std::make_unique<kz4::legacy::KZ4Certificate>();
  entry->certificate->DuplicateContext(context);
  entry->certificate->SetBase64Encoded(base64.c_str());
  return finish(KZ4ER_OK);
} catch (...) {
  RemoveCryptoProvider();
  return KZ4ER_INTERNAL_ERROR;
}

// Builds m_signatureNodes afresh from the signature document, one entry per signature in the order
// of SignatureSequence. GetCertificateNumber and VerifyCertificate pick a signature by its
// position in that list, from 0.
bool KZ4XMLDSig::AnalyzeSignedDocument() try {
  Log("AnalyzeSignedDocument called");
  if (m_signatureDocument == nullptr) {
    Log("AnalyzeSignedDocument failed with KZ4ER_FILE_NOT_FOUND");
    Fail(KZ4ER_FILE_NOT_FOUND);
    return false;
  }
  DropSignatureNodes();
  std::string text;
  switch (SignatureDocumentText(text)) {
    case 1:
      Log("AnalyzeSignedDocument failed with KZ4ER_INTERNAL_ERROR - no document");
      Fail(KZ4ER_INTERNAL_ERROR, "Internal error - kz4xmldsig-1845");
      return false;
    case 2:
      Fail(KZ4ER_INTERNAL_ERROR, "Internal error - kz4xmldsig-1853");
      return false;
    default:
      break;
  }
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  if (!parser) {
    Fail(KZ4ER_INTERNAL_ERROR, "Internal error - kz4xmldsig-1870");
    return false;
  }
  xercesc::DOMDocument* document = ParseText(parser.get(), text, false);
  if (document == nullptr) {
    Fail(KZ4ER_XML_NOT_WELL_FORMED);
    return false;
  }
  // Same-document URIs (a RetrievalMethod's "#k") name what they name in the verification.
  kz4::xmldsig::DeclareUniqueIds(document);
  // tail points at the empty link the next entry goes into: first m_signatureNodes itself, then
  // the next of the entry just added. This keeps the order without a special case for the first
  // entry.
  std::unique_ptr<KZ4XMLSignatureNode>* tail = &m_signatureNodes;
  for (xercesc::DOMElement* element : kz4::xmldsig::SignatureSequence(document)) {
    auto entry = std::make_unique<KZ4XMLSignatureNode>();
    const uint32_t code = AnalyzeSignatureNode(document, element, entry.get());
    // One refused signature ends the analysis with its code. With three signatures of which the
    // second is refused, the list holds the first entry alone and the result is false.
    if (code != KZ4ER_OK) {
      Fail(code);
      return false;
    }
    if (element->hasAttribute(kz4::xml::XmlPtr(u"Id"))) {
      entry->id = kz4::xml::FromXml(element->getAttribute(kz4::xml::XmlPtr(u"Id")));
    }
    *tail = std::move(entry);
    tail = &(*tail)->next;
  }
  Log("AnalyzeSignedDocument almost done..");
  if (!m_signatureNodes) {
    Fail(KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
    return false;
  }
  Log("AnalyzeSignedDocument finished");
  Fail(KZ4ER_OK);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XMLDSig::AnalyzeSignedDocument", false);
}

// Works in two calls: a null buffer yields the size needed, terminator included, and a buffer of
// that size then receives the text. Each call that passes the argument checks analyses the
// signature document again.
bool KZ4XMLDSig::GetCertificateNumber(int number, char* buffer, uint32_t* length) try {
  if (length == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  if (number < 0) {
    Log("Number or cerificate <0.");
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  if (!AnalyzeSignedDocument()) {
    return false;
  }
  const KZ4XMLSignatureNode* entry = m_signatureNodes.get();
  if (entry == nullptr) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND);
    return false;
  }
  // A number past the end leaves entry null: with two signatures, number 2 steps to the second,
  // then to null, and is refused below.
  for (int i = 0; i < number && entry != nullptr; ++i) {
    entry = entry->next.get();
  }
  if (entry == nullptr || !entry->certificate) {
    Fail(KZ4ER_INTERNAL_ERROR);
    return false;
  }
  const std::string& text = entry->certificate->Base64Encoded();
  if (buffer == nullptr) {
    *length = static_cast<uint32_t>(text.size() + 1);
    return true;
  }
  std::memset(buffer, 0, *length);
  // Strictly less, because the terminator needs a byte too: 1200 characters fit a buffer of 1201,
  // and the length returned is then 1200.
  if (text.size() < *length) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *length = static_cast<uint32_t>(text.size());
  } else {
    std::memcpy(buffer, text.data(), *length);
  }
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XMLDSig::GetCertificateNumber", false);
}
