// Signing: the signature document, the signature element with its references and objects, the
// signing key and KeyInfo, and the serialisation of the result.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/dsig/DSIGObject.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoKeyRSA.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "Base64.h"
#include "GlobalHeap.h"
#include "HexText.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "MemoryURIResolver.h"
#include "OutsideReadsRefused.h"
#include "ReferenceOctetsCheck.h"
#include "XercesOwned.h"
#include "XmlParserSafety.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "core-legacy/KZ4Capicom.h"

using kz4::xml::ToXml;
using kz4::xml::XmlPtr;

namespace {

constexpr kz4::uri::Utf16Uri kObjectTypeUtf16(kz4::uri::kObjectType);

// Base64 on one line, as KeyInfo and X509Data carry it.
std::string OneLine(std::span<const uint8_t> bytes) {
  return kz4::base64::Encode(bytes, kz4::base64::kFlagNoCrLf);
}

// Gives the number as base64 of its big-endian bytes without leading zeros, the form RSAKeyValue
// takes: 65537 is the bytes 01 00 01, so "AQAB". An empty string means the number could not be
// read from the key, and AppendKeyInfoNode then gives up.
std::string BigNumberBase64(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1 || number == nullptr) {
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return OneLine(bytes);
}

// An Id attribute in any letter case whose value is the text.
bool HasIdValue(const xercesc::DOMElement* element, const std::string& value) {
  // All attributes are walked because a lookup by name heeds letter case. Only the name is
  // lowered: ID="Obj1" matches "Obj1" but not "obj1".
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
    const xercesc::DOMNode* attribute = attributes->item(i);
    std::string name = kz4::xml::FromXml(attribute->getNodeName());
    for (char& c : name) {
      // tolower is undefined for negative values, which the bytes of a non-ASCII name are where
      // char is signed.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name == "id" && kz4::xml::FromXml(attribute->getNodeValue()) == value) {
      return true;
    }
  }
  return false;
}

// Passes over text and comments, so line breaks between elements do not count as children.
xercesc::DOMElement* FirstElementChild(xercesc::DOMNode* node) {
  for (xercesc::DOMNode* child = node->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      return static_cast<xercesc::DOMElement*>(child);
    }
  }
  return nullptr;
}

}  // namespace

// The document returned belongs to parser: the caller must neither release it nor use it once the
// parser is gone.
xercesc::DOMDocument* KZ4XMLDSig::GetDOMDocument(xercesc::XercesDOMParser* parser,
                                                 const char* text) {
  if (parser == nullptr || text == nullptr) {
    Fail(KZ4ER_INTERNAL_ERROR);
    return nullptr;
  }
  // Read as the verification reads it: a text whose bytes contradict its declaration is not
  // signed, since readers that follow the declaration show other characters.
  xercesc::DOMDocument* document = ParseText(parser, text, false);
  if (document == nullptr) {
    Fail(KZ4ER_XML_NOT_WELL_FORMED, ("Document not well formed." + NotReadReason(text)).c_str());
  }
  return document;
}

// Who owns the result depends on mode: a new document, which holds just an empty root element, is
// the caller's to release, while the enveloped one is parsed from m_signatureDocument and belongs
// to parser. Null means that the error has been recorded.
xercesc::DOMDocument* KZ4XMLDSig::GetSignatureDocument(xercesc::XercesDOMParser* parser, int mode) {
  if (mode == KZ4XMLDSIG_NEW_DOCUMENT) {
    try {
      xercesc::DOMImplementation* implementation =
          xercesc::DOMImplementationRegistry::getDOMImplementation(XmlPtr(u"Core"));
      xercesc::DOMDocument* document =
          implementation->createDocument(nullptr, XmlPtr(u"ZOLMSignedFile"), nullptr);
      Fail(KZ4ER_OK);
      return document;
    } catch (...) {
      Fail(KZ4ER_INTERNAL_ERROR);
      return nullptr;
    }
  }
  if (mode != KZ4XMLDSIG_ENVELOPED) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return nullptr;
  }
  if (m_signatureDocument == nullptr) {
    Fail(KZ4ER_XML_NO_SIGNATURE_DOCUMENT, "Call SetSignatureDocument first (kz4xmldsig-703)");
    return nullptr;
  }
  uint32_t size = 0;
  if (!m_signatureDocument->GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW)) {
    Fail(KZ4ER_DSIG_NOT_VALID_XML, "Reference is not a valid XML file (kz4xmldsig-714)");
    return nullptr;
  }
  std::string text(size, '\0');
  if (size > 0 && !m_signatureDocument->GetDocument(reinterpret_cast<unsigned char*>(text.data()),
                                                    &size, KZ4XML_OUTPUT_RAW)) {
    Fail(KZ4ER_INTERNAL_ERROR);
    return nullptr;
  }
  text.resize(std::min<size_t>(size, text.size()));
  xercesc::DOMDocument* document = GetDOMDocument(parser, text.c_str());
  if (document != nullptr) {
    Fail(KZ4ER_OK);
  }
  return document;
}

void KZ4XMLDSig::ReleaseSignatureNode(DSIGSignature* signature) {
  if (signature != nullptr) {
    m_provider->releaseSignature(signature);
  }
}

// Lays out the ds:Signature element in document but computes no digest and no signature value:
// Sign does that later through signature->sign(), once key and resolver are set. Null comes back
// when the document has no root or a step fails, and the caller then has nothing to release.
DSIGSignature* KZ4XMLDSig::CreateSignatureNode(int mode, xercesc::DOMDocument* document,
                                               const char* id) {
  if (document == nullptr || document->getDocumentElement() == nullptr) {
    return nullptr;
  }
  DSIGSignature* signature = m_provider->newSignature();
  if (signature == nullptr) {
    return nullptr;
  }
  try {
    // Set before createBlankSignature, which names the elements with this prefix.
    signature->setDSIGNSPrefix(XmlPtr(u"ds"));
    xercesc::DOMElement* element = signature->createBlankSignature(
        document, DSIGConstants::s_unicodeStrURIC14N_COM, DSIGConstants::s_unicodeStrURIRSA_SHA1);
    xercesc::DOMElement* root = document->getDocumentElement();
    std::string signatureId;
    if (id != nullptr) {
      signatureId = id;
    } else {
      // Looks for the first free number: a document that already holds ZOLM-Signature-Id-1 gets
      // ZOLM-Signature-Id-2, so Ids made here stay unique in it.
      for (int number = 1;; ++number) {
        signatureId = "ZOLM-Signature-Id-" + std::to_string(number);
        if (KZ4XML::FindElementById(root, signatureId.c_str()) == nullptr) {
          break;
        }
      }
    }
    element->setAttributeNS(nullptr, XmlPtr(u"Id"), XmlPtr(ToXml(signatureId)));
    root->appendChild(element);

    // Moves wrapped objects from the root into ds:Object elements of the signature and adds a
    // reference to each one moved. The Id is the reference URI without its "#": "#obj1" gives
    // "obj1". KZ4XMLDSig::Sign stops earlier when m_objects is not empty, so on its path this loop
    // has nothing to do.
    for (const ObjectRecord& record : m_objects) {
      const std::string objectId = record.referenceUri.rfind('#', 0) == 0
                                       ? record.referenceUri.substr(1)
                                       : record.referenceUri;
      xercesc::DOMElement* holder = nullptr;
      for (xercesc::DOMElement* child = FirstElementChild(root); child != nullptr;
           child = child->getNextElementSibling()) {
        if (kz4::xml::FromXml(child->getNodeName()) == "Object" && HasIdValue(child, objectId)) {
          holder = child;
          break;
        }
      }
      if (holder == nullptr) {
        continue;
      }
      DSIGObject* object = signature->appendObject();
      object->setId(XmlPtr(ToXml(objectId)));
      if (xercesc::DOMElement* content = FirstElementChild(holder)) {
        // removeChild detaches the element without freeing it, and the ds:Object takes it over.
        // This has to precede the release of the holder below, which frees whatever the holder
        // still contains.
        object->appendChild(holder->removeChild(content));
      }
      root->removeChild(holder)->release();
      signature->createReference(XmlPtr(ToXml("#" + objectId)), DSIGConstants::s_unicodeStrURISHA1,
                                 reinterpret_cast<const XMLCh*>(kObjectTypeUtf16.text.data()));
    }

    // References are added in list order, under the narrow or UTF-16 URI the entry carries. The
    // contents are not touched here: the resolver supplies them by URI when the digests are made.
    for (const ReferenceEntry* entry = m_references.get(); entry != nullptr;
         entry = entry->next.get()) {
      if (entry->narrowUri) {
        signature->createReference(XmlPtr(ToXml(*entry->narrowUri)),
                                   DSIGConstants::s_unicodeStrURISHA1);
      }
      if (entry->wideUri) {
        signature->createReference(XmlPtr(*entry->wideUri), DSIGConstants::s_unicodeStrURISHA1);
      }
    }
    // The empty URI names the whole document. The transform leaves the signature itself out of the
    // digest, which could not match otherwise, since the digest and signature values are written
    // into that element afterwards.
    if (mode == KZ4XMLDSIG_ENVELOPED) {
      DSIGReference* enveloped =
          signature->createReference(XmlPtr(u""), DSIGConstants::s_unicodeStrURISHA1);
      if (enveloped == nullptr) {
        m_provider->releaseSignature(signature);
        return nullptr;
      }
      enveloped->appendEnvelopedSignatureTransform();
    }
    // Points into document, so it has to be cleared before the document goes, as Sign does.
    m_signatureElement = element;
    DropSignatureNodes();
    // This entry has an id but no certificate: asking for the signer takes a fresh
    // AnalyzeSignedDocument.
    m_signatureNodes = std::make_unique<KZ4XMLSignatureNode>();
    m_signatureNodes->id = signatureId;
    return signature;
  } catch (...) {
    m_provider->releaseSignature(signature);
    return nullptr;
  }
}

// Installs the provider, finds the certificate and private key by thumbprint, gives the key to the
// signature and adds KeyInfo. Whenever it returns false the signature has been released, so the
// caller must not release it again; on true the provider stays installed and the caller removes it
// after signing.
bool KZ4XMLDSig::PrepareSign(DSIGSignature* signature, kz4::certstore::KeyHandle* provider,
                             kz4::certstore::CertContextPtr* certificate, int keyInfoType) {
  const auto fail = [&](const char* text) {
    m_provider->releaseSignature(signature);
    RemoveCryptoProvider();
    Fail(KZ4ER_INTERNAL_ERROR, text);
    return false;
  };
  if (signature == nullptr || provider == nullptr || certificate == nullptr) {
    if (signature != nullptr) {
      m_provider->releaseSignature(signature);
    }
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  if (!m_providerGuard.Install()) {
    return fail("pCAPIProv==NULL - kz4xmldsig-339");
  }
  kz4::legacy::KZ4Capicom capicom;
  if (!capicom.isInitialized()) {
    return fail("CAPICOM not installed");
  }
  // Without a thumbprint the signer names no certificate: nothing is shown, the call fails.
  if (m_thumbprint == nullptr) {
    return fail("CAPICOM:selectCertificate - unable to select certificate with provided SHA1");
  }
  const auto criteria = kz4::win::Variant::FromText(
      std::u16string(m_thumbprint, kz4::win::SysStringLen(m_thumbprint)));
  if (capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH, criteria, "", "",
                                certificate, provider) != 1) {
    m_provider->releaseSignature(signature);
    RemoveCryptoProvider();
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "CAPICOM.selectCertificate - no certificate with such SHA1");
    return false;
  }
  OpenSSLCryptoKeyRSA* key = nullptr;
  try {
    // The signature was laid out for RSA-SHA1, so a key of another type is treated like a missing
    // one.
    if (*provider && EVP_PKEY_get_base_id(provider->get()) == EVP_PKEY_RSA) {
      key = new OpenSSLCryptoKeyRSA(provider->get());
    }
  } catch (...) {
    key = nullptr;
  }
  if (key == nullptr) {
    provider->reset();
    return fail("WinCAPICryptoKeyRSA object not initialized");
  }
  // The signature owns the key from here on.
  signature->setSigningKey(key);
  if (keyInfoType != KZ4XMLDSIG_KEYINFO_NONE &&
      !AppendKeyInfoNode(signature, provider, certificate, key, keyInfoType)) {
    provider->reset();
    return fail("AppendKeyInfoNode function failed");
  }
  return true;
}

// Adds the one form of KeyInfo that keyInfoType asks for. False means missing input or a failed
// step and makes PrepareSign give up; a type without a case adds nothing and still returns true.
bool KZ4XMLDSig::AppendKeyInfoNode(DSIGSignature* signature, kz4::certstore::KeyHandle* provider,
                                   kz4::certstore::CertContextPtr* certificate,
                                   OpenSSLCryptoKeyRSA* /*key*/, int keyInfoType) try {
  if (signature == nullptr) {
    return false;
  }
  switch (keyInfoType) {
    case KZ4XMLDSIG_KEYINFO_KEYVALUE: {
      if (provider == nullptr || !*provider) {
        return false;
      }
      const std::string modulus = BigNumberBase64(provider->get(), OSSL_PKEY_PARAM_RSA_N);
      const std::string exponent = BigNumberBase64(provider->get(), OSSL_PKEY_PARAM_RSA_E);
      // At most 1000 base64 characters, which is 750 bytes or 6000 bits: a 4096-bit modulus takes
      // 684 characters and passes, an 8192-bit one takes 1368 and is refused.
      if (modulus.empty() || exponent.empty() || modulus.size() > 1000 || exponent.size() > 1000) {
        return false;
      }
      signature->clearKeyInfo();
      signature->appendRSAKeyValue(XmlPtr(ToXml(modulus)), XmlPtr(ToXml(exponent)));
      return true;
    }
    case KZ4XMLDSIG_KEYINFO_X509: {
      if (certificate == nullptr || !*certificate) {
        return false;
      }
      // Exactly one certificate, as SignerCertificateText demands when it reads the signature
      // back.
      signature->appendX509Data()->appendX509Certificate(
          XmlPtr(ToXml(OneLine((*certificate)->Der()))));
      return true;
    }
    case KZ4XMLDSIG_KEYINFO_KEYNAME: {
      if (certificate == nullptr || !*certificate) {
        return false;
      }
      unsigned char hash[EVP_MAX_MD_SIZE];
      unsigned int size = 0;
      // The key name is the SHA-1 thumbprint of the certificate, 20 bytes written as 40 lower-case
      // hex digits. SignerCertificateText takes a key name to the database to find the certificate
      // again.
      if (X509_digest((*certificate)->Certificate(), EVP_sha1(), hash, &size) != 1 || size != 20) {
        return false;
      }
      const std::string hex =
          kz4::text::HexText(std::span<const uint8_t>(hash, size), kz4::text::HexCase::kLower);
      signature->appendKeyName(XmlPtr(ToXml(hex)));
      return true;
    }
    default:
      return true;
  }
} catch (...) {
  return false;
}

// Returns a block the caller frees with GlobalFree, or null with the error recorded.
char* KZ4XMLDSig::DOM2LPSTR(xercesc::DOMDocument* document) {
  try {
    if (document == nullptr) {
      Fail(KZ4ER_INTERNAL_ERROR);
      return nullptr;
    }
    xercesc::DOMImplementation* implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(XmlPtr(u"LS"));
    const std::unique_ptr<xercesc::DOMLSSerializer, void (*)(xercesc::DOMLSSerializer*)> writer(
        implementation->createLSSerializer(), [](xercesc::DOMLSSerializer* s) { s->release(); });
    const std::unique_ptr<xercesc::DOMLSOutput, void (*)(xercesc::DOMLSOutput*)> output(
        implementation->createLSOutput(), [](xercesc::DOMLSOutput* o) { o->release(); });
    xercesc::DOMConfiguration* configuration = writer->getDomConfig();
    // Nothing may be reformatted once signed: added line breaks or normalised characters would
    // change the digested octets, and verification would fail.
    configuration->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, false);
    if (configuration->canSetParameter(xercesc::XMLUni::fgDOMWRTNormalizeCharacters, false)) {
      configuration->setParameter(xercesc::XMLUni::fgDOMWRTNormalizeCharacters, false);
    }
    // A starting capacity, not a limit: the target grows as needed.
    xercesc::MemBufFormatTarget target(100000);
    output->setByteStream(&target);
    output->setEncoding(XmlPtr(u"UTF-8"));
    writer->write(document, output.get());
    const std::string_view bytes(reinterpret_cast<const char*>(target.getRawBuffer()),
                                 target.getLen());
    // Copied out because target frees its buffer when this block is left.
    char* block = kz4::win::GlobalAllocText(bytes);
    if (block == nullptr) {
      Fail(KZ4ER_INTERNAL_ERROR);
    }
    return block;
  } catch (...) {
    Fail(KZ4ER_INTERNAL_ERROR);
    return nullptr;
  }
}

void KZ4XMLDSig::RemoveCryptoProvider() { m_providerGuard.Remove(); }

// Checks the input, gets the document, builds the signature in it, prepares key and KeyInfo,
// signs, and keeps the serialised text as the new signature document, which GetSigned hands out.
bool KZ4XMLDSig::Sign(int mode, int keyInfoType) {
  // Set even if the call fails further down: the next SetFileToSign or UTF-16 SetXMLToSign sees it
  // and starts an empty reference list.
  m_signed = true;
  Fail(KZ4ER_OK);
  // Only a derived class wraps object texts into the document (ChangeSignatureDocument): this
  // signature would leave them out while the caller was told they were taken.
  if (!m_objects.empty()) {
    Fail(KZ4ER_INVALID_ARGUMENT,
         ("Sign - " + std::to_string(m_objects.size()) +
          " XML text(s) given with SetXMLToSign without a URI would not be in the signature: "
          "give each with a URI, or drop them with ClearVectorXmlObjects")
             .c_str());
    return false;
  }
  if (const std::optional<std::string> twice = UriGivenTwice()) {
    Fail(KZ4ER_INVALID_ARGUMENT, ("Sign - " + *twice).c_str());
    return false;
  }
  // An enveloped signature refers to its own document and so may go without entries; in a new
  // document there would be nothing to sign.
  if (mode == KZ4XMLDSIG_NEW_DOCUMENT && !m_references) {
    Fail(KZ4ER_DSIG_NO_REFERENCE);
    return false;
  }
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  xercesc::DOMDocument* document = GetSignatureDocument(parser.get(), mode);
  if (document == nullptr) {
    return false;
  }
  // A new document is ours to release; a parsed one belongs to the parser.
  kz4::xml::DomDocumentPtr ownedDocument(mode == KZ4XMLDSIG_NEW_DOCUMENT ? document : nullptr);
  // The DOM has been built by now, so its source can go. If a later step fails no signature
  // document is left, and another enveloped signature needs SetSignatureFile again.
  DropSignatureDocument();
  DSIGSignature* signature = CreateSignatureNode(mode, document, nullptr);
  if (signature == nullptr) {
    Fail(KZ4ER_INTERNAL_ERROR);
    return false;
  }
  kz4::certstore::KeyHandle key;
  kz4::certstore::CertContextPtr certificate;
  // On failure PrepareSign has already released the signature and removed the provider.
  if (!PrepareSign(signature, &key, &certificate, keyInfoType)) {
    m_signatureElement = nullptr;
    return false;
  }
  try {
    // xml-security-c's own parser, which reads the octets a transform parses, opens nothing
    // that they name (an external entity or DTD) while the signature is made.
    const kz4::xml::OutsideReadsRefused outsideReads;
    MemoryURIResolver resolver(m_references.get());
    if (m_baseUri) {
      resolver.setBaseURI(XmlPtr(ToXml(*m_baseUri)));
    }
    signature->setURIResolver(&resolver);
    // Nothing is signed over octets the safe reader refuses where xml-security-c would parse them.
    if (const std::optional<std::string> refusal = ReferenceOctetsCheck::FirstRefusal(
            document, signature->getReferenceList(), &resolver)) {
      m_provider->releaseSignature(signature);
      RemoveCryptoProvider();
      m_signatureElement = nullptr;
      Fail(KZ4ER_XML_NOT_WELL_FORMED, ("Sign - " + *refusal).c_str());
      return false;
    }
    // Digests the references through the resolver, then signs SignedInfo. Serialisation has to
    // follow, as it writes out the values now in the DOM.
    signature->sign();
    char* text = DOM2LPSTR(document);
    // Thrown so that the handler below does the clean-up for this failure too.
    if (text == nullptr) {
      throw std::runtime_error("serialisation");
    }
    auto signedDocument = std::make_unique<KZ4XML>();
    const bool stored = signedDocument->SetXMLDocument(KZ4XML_XMLCONTENT, text, false, false);
    // Freed before stored is tested, so that neither outcome leaks the block.
    kz4::win::GlobalFree(text);
    if (!stored) {
      throw std::runtime_error("store");
    }
    // From here this object owns the document, which the cleared borrowed flag records.
    m_signatureDocument = signedDocument.release();
    m_signatureDocumentBorrowed = false;
  } catch (...) {
    m_provider->releaseSignature(signature);
    RemoveCryptoProvider();
    m_signatureElement = nullptr;
    Fail(KZ4ER_INTERNAL_ERROR);
    return false;
  }
  m_provider->releaseSignature(signature);
  RemoveCryptoProvider();
  // The element belonged to the working document, which goes with this call.
  m_signatureElement = nullptr;
  return true;
}

// Hands out whichever signature document is held, one made by Sign or one given to
// SetSignatureFile. The code GetDocument leaves is passed on after success as well as after
// failure.
bool KZ4XMLDSig::GetSigned(unsigned char* buffer, uint32_t* length, int form) {
  Fail(KZ4ER_OK);
  if (m_signatureDocument == nullptr) {
    Fail(KZ4ER_FILE_NOT_FOUND);
    return false;
  }
  const bool result = m_signatureDocument->GetDocument(buffer, length, form);
  Fail(m_signatureDocument->GetLastError());
  return result;
}
