// Signature time stamps (XAdES-T): XadesTSign and SignXadesT add a SignatureTimeStamp to one
// signature of a document, writing only new bytes into that signature's QualifyingProperties.
#include <memory>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "BoundaryGuard.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "document/ArchivedProperties.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "ScopedCleanup.h"
#include "TimeStampSteps.h"
#include "XmlParserSafety.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace ts = kz4::xades::timestamp;

namespace {

using kz4::xml::FromXml;
using kz4::xml::ToXml;
using kz4::xml::XmlPtr;

// FreeId appends the lowest number from 1 that no Id in the document uses, so a document already
// holding SignatureTimeStamp-Id-1 gets SignatureTimeStamp-Id-2.
constexpr char kContainerIdBase[] = "SignatureTimeStamp-Id-";
constexpr char kEncapsulatedIdBase[] = "EncapsulatedTimeStamp-Id-";
// The modes are compared as whole values, not tested as bit flags. Only the two signing modes are
// taken apart: their low four bits go to SignThen, so 0x10 passes 0 and 0x11 passes 1.
constexpr int32_t kModeSignEnveloping = 0x10;
constexpr int32_t kModeSignEnveloped = 0x11;
constexpr int32_t kModeStored = 0x20;
constexpr int32_t kModeText = 0x40;
constexpr int32_t kModeDom = 0x80;
// A length test only: an address of five characters is refused as an invalid argument, one of six
// goes on to the request.
constexpr size_t kShortestAddress = 6;

constexpr char kLogArgument[] = "SignXadesT- error argument";
constexpr char kLogNoDocument[] = "SignXadesT - Exit with error code KZ4ER_UNABLE_TO_CREATE_DOCUMENT";
constexpr char kLogNoSignature[] = "SignXadesT - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 489";
constexpr char kLogHasUnsigned[] = "SignXadesT - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades3";
constexpr char kLogNotWritten[] = "SignXadesT - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades catch3";
constexpr char kLogAuthorityRefused[] =
    "SignXadesT - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - time-stamp authority not accepted";
constexpr char kLogIndexedAuthorityRefused[] = "XadesTSign - time-stamp authority not accepted";
// The record's text of a stamp that failed: this head, then the reason.
constexpr char kReasonHead[] = "SignXadesT - ";
constexpr char kNothingToStampText[] = "the signature has no SignatureValue to time-stamp";
constexpr char kArchivedText[] =
    "XadesTSign - an archive time stamp covers this signature's unsigned properties; a new time "
    "stamp would break it";

// Why the time-stamp request of that outcome (TokenFailureKind's number) gave no token.
const char* RequestFailureText(int32_t outcome) {
  // The number may match neither named case, such as an outcome the request never set, so the
  // default branch must stay to give those a text too.
  switch (static_cast<ts::TokenFailureKind>(outcome)) {
    case ts::TokenFailureKind::kAnswerUnreadable:
      return "the time-stamp server's answer cannot be read, or its token is not over this "
             "request (imprint, nonce) or not signed by the certificate it carries";
    case ts::TokenFailureKind::kNotGranted:
      return "the time-stamp server did not grant a time stamp";
    default:
      return "the time-stamp request could not be made or sent, or the server did not answer";
  }
}

// The XAdES child element of parent with that local name, or null.
xercesc::DOMElement* ChildNamed(xercesc::DOMNode* parent, std::string_view localName) {
  return static_cast<xercesc::DOMElement*>(FirstChildNamed(parent, kz4::uri::kXades132, localName));
}

// A XAdES element named with the prefix xp (with its colon, or empty) for the document.
xercesc::DOMElement* NewXadesElement(xercesc::DOMDocument* document, const std::string& xp,
                                     const std::string& localName) {
  return NewElementIn(document, kz4::uri::kXades132, xp + localName);
}

// The XAdES child of that local name, created as the last child when missing.
xercesc::DOMElement* ChildOrNew(xercesc::DOMNode* parent, const std::string& xp,
                                const std::string& localName) {
  // Only the first child of that name is considered; an existing one is reused with whatever it
  // already holds.
  xercesc::DOMElement* child = ChildNamed(parent, localName);
  if (child == nullptr) {
    child = NewXadesElement(parent->getOwnerDocument(), xp, localName);
    parent->appendChild(child);
  }
  return child;
}

// The same stamp in the caller's DOM, for mode 0x80: the caller's document receives it too.
void AddToCallerDocument(xercesc::DOMNode* qualifyingProperties, const std::string& xp,
                         const std::string& containerId, const std::string& encapsulatedId,
                         const std::string& tokenText) {
  // A DOM node can only be appended within the document that created it, so every new element here
  // comes from the owner of qualifyingProperties, not from the reparsed copy the stamp was
  // computed on.
  xercesc::DOMDocument* document = qualifyingProperties->getOwnerDocument();
  // The inner call finds or creates UnsignedProperties, and the outer one then does the same for
  // UnsignedSignatureProperties inside it.
  xercesc::DOMElement* signatureProperties =
      ChildOrNew(ChildOrNew(qualifyingProperties, xp, "UnsignedProperties"), xp,
                 "UnsignedSignatureProperties");
  xercesc::DOMElement* container = NewXadesElement(document, xp, "SignatureTimeStamp");
  container->setAttribute(XmlPtr(u"Id"), XmlPtr(ToXml(containerId)));
  xercesc::DOMElement* encapsulated = NewXadesElement(document, xp, "EncapsulatedTimeStamp");
  encapsulated->setAttribute(XmlPtr(u"Id"), XmlPtr(ToXml(encapsulatedId)));
  encapsulated->setTextContent(XmlPtr(ToXml(tokenText)));
  container->appendChild(encapsulated);
  // The container is attached last, once its Id and token are in place.
  signatureProperties->appendChild(container);
}

}  // namespace

// Builds the new text and hands it back without storing it; the callers decide when
// m_signatureDocument changes. The DOM nodes must come from a parse of exactly this text, because
// the place to write is found by element position. Null means that the place was not found or that
// the signed parts did not survive the insertion.
std::optional<std::string> KZ4XAdES::WriteSignatureTimeStamp(
    const std::string& text, xercesc::DOMNode* document, xercesc::DOMNode* signature,
    const std::string& dsPrefix, xercesc::DOMNode* qualifyingProperties,
    const std::string& tokenText) {
  const std::string xml = ts::TimeStampContainerXml(
      PrefixOf(qualifyingProperties), "SignatureTimeStamp", ts::FreeId(document, kContainerIdBase),
      ts::FreeId(document, kEncapsulatedIdBase), tokenText);
  const std::optional<std::string> grown = ts::InsertUnsignedSignatureProperty(
      text, document, qualifyingProperties, PrefixOf(qualifyingProperties), xml);
  if (!grown) {
    return std::nullopt;
  }
  // The signature is found again by its position in document order. Elements added after its start
  // tag do not shift it: a Signature that was element 3 is still element 3, and the new elements
  // take later numbers.
  const std::optional<ts::SignedParts> after =
      ts::ReadSignedPartsAt(*grown, ts::ElementNumber(signature), dsPrefix);
  // SignedInfo, the covered SignedProperties and the SignatureValue must read the same before and
  // after. Otherwise the signature or the new stamp would no longer match its content, so the
  // grown text is dropped.
  if (!after || *after != ts::ReadSignedParts(signature, dsPrefix)) {
    return std::nullopt;
  }
  return grown;
}

// False is also the answer when no signature is selected or it has no covered signed properties,
// so it does not prove that a change would succeed.
bool KZ4XAdES::ArchiveForbidsChange(int32_t index, const char* id) try {
  const std::string text = m_signatureDocument;
  KZ4XMLSignature reader(text.c_str(), index);
  const xercesc::DOMNode* signedProperties = ts::ChosenSignedProperties(reader, id);
  return signedProperties != nullptr && signedProperties->getParentNode() != nullptr &&
         ArchiveTimeStampForbidsChange(signedProperties->getParentNode());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::ArchiveForbidsChange", false);
}

bool KZ4XAdES::XadesTSign(int32_t index, const char* id, const char* address, const char* login,
                          const char* password) try {
  // Registered first so that the marks are cleared on every way out, including the early returns
  // and an exception.
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });
  // This copy has three uses: the reader parses it, the stamp is inserted into it, and it is put
  // back when storing the result fails. It must stay unchanged throughout.
  const std::string before = m_signatureDocument;
  KZ4XMLSignature reader(before.c_str(), index);
  // This call selects the signature inside reader, so it has to come before GetSignatureNode and
  // GetDsPrefix, which report on that selection.
  xercesc::DOMNode* signedProperties = ts::ChosenSignedProperties(reader, id);
  xercesc::DOMNode* signature = reader.GetSignatureNode();
  const std::string ds = reader.GetDsPrefix();
  if (signedProperties == nullptr || signedProperties->getParentNode() == nullptr) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, nullptr);
    return false;
  }
  xercesc::DOMNode* qualifyingProperties = signedProperties->getParentNode();
  // Nothing is asked of the server for a stamp that would break an archive time stamp.
  if (ArchiveTimeStampForbidsChange(qualifyingProperties)) {
    m_error.SetLastError(KZ4ER_XADES_ARCHIVE_COVERED, kArchivedText);
    return false;
  }
  const std::string xp = ts::PrefixWithColon(PrefixOf(qualifyingProperties));
  // Unsigned signature properties standing directly in QualifyingProperties are malformed.
  if (!ElementsAlong(qualifyingProperties, kz4::uri::kXades132,
                     {"UnsignedSignatureProperties", "SignatureTimeStamp"})
           .empty()) {
    m_error.SetLastError(KZ4ER_XADES_INCORRECT, nullptr);
    return false;
  }

  KZ4XMLObject signatureObject;
  signatureObject.setDoc(signature);
  // Filled in by the request; it matters only when the token comes back empty.
  int32_t outcome = 0;
  TokenRequestWindow window;
  const std::string token =
      SendDataToTSAServer(signatureObject, address, login, password, ds.c_str(), outcome, window);
  if (token.empty()) {
    // Outcomes 4 and 5 have codes of their own. Every other failed request shares
    // KZ4ER_XADES_PASSWORD_INCORRECT, so that code alone does not tell why there is no token.
    m_error.SetLastError(outcome == 4   ? KZ4ER_XADES_ANSWER_UNREADABLE
                         : outcome == 5 ? KZ4ER_XADES_NOT_GRANTED
                                        : KZ4ER_XADES_PASSWORD_INCORRECT,
                         nullptr);
    return false;
  }
  // Only a stamp the verification would accept is written: the record keeps the judgement's code.
  if (const std::optional<std::string> refused = RefusedTimeStampAuthority(token, window)) {
    // The text goes through "%s" because a percent sign in it would otherwise be taken as a format
    // directive.
    m_error.SetErrorDescription("%s", refused->c_str());
    LogOperation("%s", kLogIndexedAuthorityRefused);
    return false;
  }

  const std::optional<std::string> grown = WriteSignatureTimeStamp(
      before, signature->getOwnerDocument(), signature, ds, qualifyingProperties, token);
  // The reloaded document must still hold the signed parts as they were stamped.
  const int number = kz4::xades::timestamp::ElementNumber(signature);
  // A lambda, because m_signatureDocument must be read after SetSignatureFile2 has replaced it,
  // not at this point.
  const auto reloadedParts = [&] {
    return ts::ReadSignedPartsAt(m_signatureDocument, number, ds);
  };
  // The order matters: grown is dereferenced only when it holds a value, and the stored text is
  // read back only once it has been stored. The comparison covers what loading may have changed,
  // beyond the check WriteSignatureTimeStamp made on its own text.
  if (!grown || !SetSignatureFile2(1, grown->c_str()) ||
      reloadedParts() != ts::ReadSignedParts(signature, ds)) {
    // The earlier text is restored, so a failure at this step leaves the caller with the document
    // as it was before the call.
    m_signatureDocument = before;
    m_error.SetLastError(KZ4ER_XADES_NOT_STORED, nullptr);
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::XadesTSign", false);
}

bool KZ4XAdES::SignXadesT(int32_t mode, void* document, const char* address, const char* login,
                          const char* password) try {
  const bool knownMode = mode == kModeSignEnveloping || mode == kModeSignEnveloped ||
                         mode == kModeStored || mode == kModeText || mode == kModeDom;
  const bool needsDocument = mode == kModeText || mode == kModeDom;
  // The null test must precede the string_view, which would otherwise measure a null pointer. The
  // document pointer is required for modes 0x40 and 0x80 only; the other modes ignore it.
  if (!knownMode || address == nullptr || std::string_view(address).size() < kShortestAddress ||
      (needsDocument && document == nullptr)) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    LogOperation("%s", kLogArgument);
    return false;
  }
  if (mode == kModeSignEnveloping || mode == kModeSignEnveloped) {
    // The signature is signed as Sign signs it; a stamp that fails takes it away again.
    return SignThen(mode & 0x0F, "", "", 1, 0,
                    [&] { return StampStoredDocument(address, login, password); });
  }
  // Here document is a zero-terminated text that becomes the stored document; the call then
  // continues as for mode 0x20. The new text stays stored even if the stamping fails later.
  if (mode == kModeText && !SetSignatureFile2(1, static_cast<const char*>(document))) {
    return false;
  }
  // The stamp judges this call's request alone, not what an earlier call left in the record.
  m_error.SetLastError(KZ4ER_OK, nullptr);

  if (mode == kModeDom) {
    auto* callerDocument = static_cast<xercesc::DOMDocument*>(document);
    // The caller's DOM is written out and parsed again because the insertion works on bytes and
    // needs a text and a DOM that match element for element. The caller's own DOM is changed only
    // after the new text has been built.
    const std::string text = SerializeNode(callerDocument);
    KZ4XMLObject parsed;
    if (text.empty() || parsed.setXml(text.c_str(), true) < 0 || parsed.getDoc() == nullptr) {
      m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
      LogOperation("%s", kLogNoDocument);
      return false;
    }
    return StampSelectedSignature(text, parsed.getDocument(), callerDocument, address, login,
                                   password);
  }
  return StampStoredDocument(address, login, password);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignXadesT", false);
}

bool KZ4XAdES::StampStoredDocument(const char* address, const char* login,
                                   const char* password) {
  // A Xerces parser owns the document it parsed, so it has to live until StampSelectedSignature
  // has returned.
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  xercesc::DOMDocument* parsed = GetSignatureDocument(parser.get(), 1);
  if (parsed == nullptr) {
    // An error already recorded while loading is kept; the general code is set only when the
    // record still shows none.
    if (m_error.GetLastError() == KZ4ER_OK) {
      m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
      LogOperation("%s", kLogNoDocument);
    }
    return false;
  }
  return StampSelectedSignature(m_signatureDocument, parsed, nullptr, address, login, password);
}

// Runs the whole stamping for one selected signature: select, request, judge the authority, write.
// The stored text is replaced in the last step, so every failure before it leaves
// m_signatureDocument alone. callerDocument is null except in mode 0x80.
bool KZ4XAdES::StampSelectedSignature(const std::string& text, xercesc::DOMDocument* document,
                                       xercesc::DOMDocument* callerDocument, const char* address,
                                       const char* login, const char* password) {
  // Shared failure exit: logText goes to the log, while the record gets the fixed code and, if a
  // reason is given, kReasonHead followed by it. The joined string is a temporary that lasts only
  // until SetLastError returns.
  const auto fail = [this](const char* logText, const std::string& reason = {}) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED,
                         reason.empty() ? nullptr : (kReasonHead + reason).c_str());
    LogOperation("%s", logText);
    return false;
  };
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  // Any result other than 2 ends the call here, before nodes[0] and nodes[1] are read.
  if (SelectInspectedSignature(document, ds, xades, nodes) != 2) {
    return fail(kLogNoSignature);
  }
  xercesc::DOMNode* signature = nodes[0];
  xercesc::DOMNode* qualifyingProperties = nodes[1];
  const std::string xp = ts::PrefixWithColon(PrefixOf(qualifyingProperties));
  xercesc::DOMElement* unsignedProperties = ChildNamed(qualifyingProperties, "UnsignedProperties");
  // Even an empty UnsignedSignatureProperties is refused, unlike in XadesTSign, which adds a stamp
  // beside existing ones. An UnsignedProperties without that child is accepted and gets one.
  if (unsignedProperties != nullptr &&
      ChildNamed(unsignedProperties, "UnsignedSignatureProperties") != nullptr) {
    return fail(kLogHasUnsigned);
  }

  KZ4XMLObject signatureObject;
  signatureObject.setDoc(signature);
  int32_t outcome = 0;
  TokenRequestWindow window;
  // A null login or password is turned into an empty text here, so the callers may pass theirs on
  // unchecked.
  const std::string token =
      SendDataToTSAServer(signatureObject, address, login != nullptr ? login : "",
                          password != nullptr ? password : "", ds.c_str(), outcome, window);
  // A token is used only if the record is also free of errors. An empty token with a clean record
  // means there was no SignatureValue to stamp, so the record must not hold an older error when
  // the request starts.
  if (token.empty() || m_error.GetLastError() != KZ4ER_OK) {
    if (m_error.GetLastError() == KZ4ER_OK) {
      return fail(kLogNoSignature, kNothingToStampText);
    }
    // The request logged its failure; the record says which it was.
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED,
                         (std::string(kReasonHead) + RequestFailureText(outcome)).c_str());
    return false;
  }
  // Only a stamp the verification would accept makes the signature a XAdES-T.
  if (const std::optional<std::string> refused = RefusedTimeStampAuthority(token, window)) {
    return fail(kLogAuthorityRefused, *refused);
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  const std::optional<std::string> grown =
      WriteSignatureTimeStamp(text, document, signature, ds, qualifyingProperties, token);
  if (!grown) {
    return fail(kLogNotWritten);
  }
  if (callerDocument != nullptr) {
    std::vector<xercesc::DOMNode*> callerNodes;
    std::string callerDs;
    std::string callerXades;
    // The selection is repeated because nodes belongs to the reparsed copy, while the stamp must
    // be added to elements of the caller's own DOM.
    if (SelectInspectedSignature(callerDocument, callerDs, callerXades, callerNodes) != 2) {
      return fail(kLogNoSignature);
    }
    // WriteSignatureTimeStamp changed only text, so document still lacks the new stamp and FreeId
    // finds the same numbers again. Both copies therefore carry equal Ids; computing them from a
    // document that already held the stamp would give the next number.
    AddToCallerDocument(callerNodes[1], xp, ts::FreeId(document, kContainerIdBase),
                        ts::FreeId(document, kEncapsulatedIdBase), token);
  }
  // The text parameter may be a reference to m_signatureDocument itself, so nothing may read it
  // after this assignment.
  m_signatureDocument = *grown;
  return true;
}
