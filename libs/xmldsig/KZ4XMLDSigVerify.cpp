// Counting and verifying the signatures of the signature document.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/enc/XSECKeyInfoResolverDefault.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "BoundaryGuard.h"
#include "DatabaseKeyInfoResolver.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "MemoryURIResolver.h"
#include "OutsideReadsRefused.h"
#include "ReferenceOctetsCheck.h"
#include "SignatureSequence.h"
#include "UniqueIds.h"
#include "XmlDocumentDecoder.h"
#include "XmlParserSafety.h"
#include "XmlRepair.h"
#include "XmlText.h"

int KZ4XMLDSig::SignatureDocumentText(std::string& text) {
  uint32_t size = 0;
  if (m_signatureDocument == nullptr ||
      !m_signatureDocument->GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW)) {
    return 1;
  }
  text.assign(size, '\0');
  if (size > 0 && !m_signatureDocument->GetDocument(reinterpret_cast<unsigned char*>(text.data()),
                                                    &size, KZ4XML_OUTPUT_RAW)) {
    return 2;
  }
  text.resize(std::min<size_t>(size, text.size()));
  return 0;
}

xercesc::DOMDocument* KZ4XMLDSig::ParseText(xercesc::XercesDOMParser* parser,
                                            const std::string& text, bool schemaProcessing) {
  // One decoder decides which bytes are characters, and the parser reads its UTF-8 as UTF-8: left
  // to itself it would pass over a declaration of UTF-16 on 8-bit bytes, take bytes with zeros for
  // UCS-4 units, and read a byte the declared table leaves undefined, or a table other readers
  // fill otherwise, as its own transcoder reads it.
  const kz4::xml::DocumentUtf8 decoded = kz4::xml::DecodeToUtf8(text);
  if (!decoded.refusal.empty()) {
    return nullptr;
  }
  try {
    parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser->setDoNamespaces(true);
    parser->setDoSchema(schemaProcessing);
    parser->setValidationSchemaFullChecking(schemaProcessing);
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(decoded.text.data()),
                                     decoded.text.size(), "KZ4XMLDSig");
    input.setEncoding(kz4::xml::XmlPtr(u"UTF-8"));
    parser->parse(input);
    xercesc::DOMDocument* document = parser->getDocument();
    if (parser->getErrorCount() != 0 || document == nullptr ||
        document->getDocumentElement() == nullptr) {
      return nullptr;
    }
    return document;
  } catch (...) {
    return nullptr;
  }
}

std::unique_ptr<XSECKeyInfoResolver> KZ4XMLDSig::NewKeyInfoResolver() const {
  if (m_dbConnection) {
    return std::make_unique<DatabaseKeyInfoResolver>(
        m_dbConnection->c_str(), m_dbUser ? m_dbUser->c_str() : nullptr,
        m_dbPassword ? m_dbPassword->c_str() : nullptr);
  }
  return std::make_unique<XSECKeyInfoResolverDefault>();
}

bool KZ4XMLDSig::GetNumberOfSignatures(int* count) try {
  Log("GetNumberOfSignatures called");
  if (count != nullptr) {
    *count = 0;
  }
  Fail(KZ4ER_OK);
  if (count == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  if (m_signatureDocument == nullptr) {
    Log("GetNumberOfSignatures failed with KZ4ER_FILE_NOT_FOUND");
    Fail(KZ4ER_FILE_NOT_FOUND);
    return false;
  }
  Log("GetNumberOfSignatures - membuf initialization");
  std::string text;
  switch (SignatureDocumentText(text)) {
    case 1:
      Log("GetNumberOfSignatures failed with KZ4ER_INTERNAL ERROR 1");
      Fail(KZ4ER_INTERNAL_ERROR, "Internal error - kz4xmldsig-1120");
      return false;
    case 2:
      Log("GetNumberOfSignatures failed witg KZ4ER_INTERNAL_ERROR 2");
      Fail(KZ4ER_INTERNAL_ERROR, "Internal error - kz4xmldsig-1129");
      return false;
    default:
      break;
  }
  Log("GetNumberOfSignatures - mem buf initialized");
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  if (!parser) {
    Log("GetNumberOfSignatures failed with KZ4ER_INTERNAL_ERROR 4");
    Fail(KZ4ER_INTERNAL_ERROR, "Internal error - kz4xmldsig-1150");
    return false;
  }
  Log("GetNumberOfSignatures - parsing document");
  xercesc::DOMDocument* document = ParseText(parser.get(), text, true);
  if (document == nullptr) {
    Log("GetNumberOfSignatures failed with KZ4ER_UNABLE_TO_PARSE_DOCUMENT");
    Fail(KZ4ER_XML_NOT_WELL_FORMED);
    return false;
  }
  Log("GetNumberOfSignatures - retrive document");
  Log("GetNumberOfSignatures - find signature node");
  const size_t found = kz4::xmldsig::SignatureSequence(document).size();
  Log(found != 0 ? "GetNumberOfSignatures - done (signature found)"
                 : "GetNumberOfSignatures - done (signature not found)");
  *count = static_cast<int>(found);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XMLDSig::GetNumberOfSignatures", false);
}

namespace {

// Where the repair reads the text only by taking a markup character as text: that character and
// its place, for the refusal's reason; else nothing.
std::string MarkupTakenAsTextReason(const std::string& text) {
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  KZ4XML reading;
  if (!parser || reading.ChangeErrrorChars(text.c_str(), parser.get(),
                                           kz4::xml::MarkupCharacters::kHide) < 0) {
    return {};
  }
  return kz4::xml::MarkupReason(text, kz4::xml::MarkupTakenAsText(text));
}

}  // namespace

std::string KZ4XMLDSig::NotReadReason(const std::string& text) {
  const std::string encoding = kz4::xml::DecodeToUtf8(text).refusal;
  return encoding.empty() ? MarkupTakenAsTextReason(text) : encoding;
}

bool KZ4XMLDSig::VerifySignature(int number, bool* valid) try {
  Fail(KZ4ER_DSIG_SIGNATURE_NOT_VALID);
  if (valid == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  std::string text;
  if (m_signatureDocument == nullptr || SignatureDocumentText(text) != 0) {
    Fail(KZ4ER_FILE_NOT_FOUND);
    return false;
  }
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  if (!parser) {
    Fail(KZ4ER_INTERNAL_ERROR);
    return false;
  }
  // Read as any conforming reader reads it, never repaired: a verdict over a repaired reading
  // would stand on content other readers do not show.
  xercesc::DOMDocument* document = ParseText(parser.get(), text, false);
  if (document == nullptr) {
    const std::string reason = NotReadReason(text);
    Fail(KZ4ER_XML_NOT_WELL_FORMED,
         reason.empty() ? nullptr : ("VerifySignature - not well formed." + reason).c_str());
    return false;
  }
  const std::vector<xercesc::DOMElement*> signatures = kz4::xmldsig::SignatureSequence(document);
  if (number < 0 || static_cast<size_t>(number) >= signatures.size()) {
    Fail(KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
    return false;
  }
  const kz4::xmldsig::AmbiguousIds ambiguous = kz4::xmldsig::DeclareUniqueIds(document);
  if (!m_providerGuard.Install()) {
    Fail(KZ4ER_INTERNAL_ERROR);
    return false;
  }
  DSIGSignature* signature = nullptr;
  const auto release = [&] {
    if (signature != nullptr) {
      m_provider->releaseSignature(signature);
      signature = nullptr;
    }
    RemoveCryptoProvider();
  };
  bool verdict = false;
  // xml-security-c's own parser, which reads the octets a transform parses, opens nothing that
  // they name (an external entity or DTD) while this object works with the signature.
  const kz4::xml::OutsideReadsRefused outsideReads;
  try {
    signature = m_provider->newSignatureFromDOM(document, signatures[static_cast<size_t>(number)]);
    if (signature == nullptr) {
      release();
      Fail(KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
      return false;
    }
    const std::unique_ptr<XSECKeyInfoResolver> keys = NewKeyInfoResolver();
    signature->setKeyInfoResolver(keys.get());
    // References reach only what this object was given, the document itself and files under
    // the base folder: a signature must not make its verifier fetch or read anything else.
    MemoryURIResolver references(m_references.get(), MemoryURIResolver::Reach::kUnderBaseFolder);
    if (m_baseUri) {
      references.setBaseURI(kz4::xml::XmlPtr(kz4::xml::ToXml(*m_baseUri)));
    }
    signature->setURIResolver(&references);
    // xml-security-c follows the KeyInfo's RetrievalMethods as it loads the signature.
    if (const std::optional<std::string> refusal = ReferenceOctetsCheck::FirstRetrievalRefusal(
            document, signatures[static_cast<size_t>(number)], &references)) {
      release();
      Fail(KZ4ER_XML_NOT_WELL_FORMED, ("VerifySignature - " + *refusal).c_str());
      return false;
    }
    signature->load();
    // Loading marked each Object's Id as an ID again: an Id two elements carry names neither.
    if (const std::optional<std::string> refusal =
            kz4::xmldsig::AmbiguousReference(ambiguous, signature->getReferenceList())) {
      release();
      Fail(KZ4ER_DSIG_SIGNATURE_NOT_FOUND, ("VerifySignature - " + *refusal).c_str());
      return false;
    }
    // A reference whose octets xml-security-c would parse is read by the safe reader first.
    if (const std::optional<std::string> refusal = ReferenceOctetsCheck::FirstRefusal(
            document, signature->getReferenceList(), &references)) {
      release();
      Fail(KZ4ER_XML_NOT_WELL_FORMED, ("VerifySignature - " + *refusal).c_str());
      return false;
    }
    signature->verifySignatureOnly();
    verdict = signature->verify();
  } catch (const XSECException& e) {
    release();
    Fail(KZ4ER_DSIG_SIGNATURE_NOT_FOUND, kz4::xml::FromXml(e.getMsg()).c_str());
    return false;
  } catch (const XSECCryptoException& e) {
    release();
    Fail(KZ4ER_DSIG_SIGNATURE_NOT_FOUND, e.getMsg());
    return false;
  } catch (...) {
    release();
    Fail(KZ4ER_DSIG_SIGNATURE_NOT_FOUND, "Dokument ma nieporawną formę.");
    return false;
  }
  Fail(verdict ? KZ4ER_OK : KZ4ER_DSIG_SIGNATURE_NOT_VALID);
  *valid = verdict;
  release();
  return true;
} catch (...) {
  RemoveCryptoProvider();
  return kz4::edge::Escaped(m_error, "KZ4XMLDSig::VerifySignature", false);
}
