// The inspection getters: what a signature is and what it carries (form, signer certificate,
// reference URIs, signing time, the certificate's CRL and OCSP addresses, commitment type), read
// without verifying anything. Each call parses its text anew and keeps nothing.
#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AddressReader.h"
#include "AsciiCase.h"
#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "CertContext.h"
#include "GlobalHeap.h"
#include "KZ4ErrorCodes.h"
#include "KZ4File.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "timestamps/TimeStampSteps.h"
#include "XmlDocumentEncoding.h"
#include "XmlText.h"
#include "XmlUris.h"

namespace {

// Both texts go only to the operation log; the error code recorded beside each of them is
// KZ4ER_XML_NOT_CREATED.
constexpr char kNoSignatureLog[] = "SignXadesXL - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 1852";
constexpr char kNoUnsignedLog[] = "SignXadesA - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 2390";

// GetXadesType reports a sum of these: the base is 1 or 2, never both, and 0x10 and 0x100 are
// added on top. A time-stamped signature with validation values and an archive stamp gives 2 + 16
// + 256 = 274.
constexpr int32_t kFormQualified = 1;
constexpr int32_t kFormTimeStamped = 2;
constexpr int32_t kFormValidationValues = 0x10;
constexpr int32_t kFormArchived = 0x100;

// Commitment type identifiers by code (1 to 6): the form the builder writes and the older one.
struct CommitmentIdentifiers {
  int32_t code;
  // Either spelling is matched as a whole string with ASCII case ignored, so both lead to the same
  // code.
  const char* current;
  const char* older;
};
constexpr CommitmentIdentifiers kCommitmentIdentifiers[] = {
    {1, kz4::uri::kProofOfOrigin, kz4::uri::kOlderProofOfOrigin},
    {2, kz4::uri::kProofOfReceipt, kz4::uri::kOlderProofOfReceipt},
    {3, kz4::uri::kProofOfDelivery, kz4::uri::kOlderProofOfDelivery},
    {4, kz4::uri::kProofOfSender, kz4::uri::kOlderProofOfSender},
    {5, kz4::uri::kProofOfApproval, kz4::uri::kOlderProofOfApproval},
    {6, kz4::uri::kProofOfCreation, kz4::uri::kOlderProofOfCreation},
};

// A prefix as it is joined into a path: with ":" when not empty.
std::string PathPrefix(std::string prefix) {
  // "ds" becomes "ds:" and "ds:" stays as it is. An empty prefix stays empty, so that a joined
  // path reads "SignedInfo" and not ":SignedInfo".
  if (!prefix.empty() && prefix.back() != ':') {
    prefix += ':';
  }
  return prefix;
}

// Sizes above INT_MAX are held at INT_MAX, so a length handed back as int32_t cannot turn negative
// and be taken for one of the getters' failure codes.
int32_t LengthOf(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int32_t>(size); }

// Copies the text and its terminator when the caller's buffer takes it: size counts characters
// without the terminator, and some getters copy nothing unless size is at least 1.
void CopyText(const std::string& text, char* buffer, int32_t size, bool needsSize) {
  // The copy is all or nothing; a text is never cut to fit. Since size leaves out the terminator,
  // the buffer must have size + 1 bytes: a text of 5 characters is copied when size is 5 and
  // writes 6 bytes. A negative size copies nothing, because length is at least 0.
  const int32_t length = LengthOf(text.size());
  if (buffer != nullptr && size >= length && (!needsSize || size >= 1)) {
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(length) + 1);
  }
}

// The whole text of the first XAdES element reached from node by the steps, for values a
// signature covers: an unsigned comment inside cannot cut it.
std::string SignedValueAlong(const xercesc::DOMNode* node,
                             std::initializer_list<std::string_view> steps) {
  // A missing element and an element without text both come back as an empty string, and the
  // getters treat the two alike.
  const std::vector<xercesc::DOMNode*> found = ElementsAlong(node, kz4::uri::kXades132, steps);
  return found.empty() ? std::string() : SignedTextOf(found.front());
}

constexpr char kNoCertificateText[] = "Internal error - no certificate in signature node";
constexpr char kAmbiguousSignerText[] =
    "KeyInfo offers several certificates and none is the signer's by the signing certificate "
    "rule";

// The text of a mode 0 address: a "file:///" file or an "http://" download; other addresses
// give an empty text. False when the file or download cannot be read.
bool ReadAddress(const char* source, std::string& text) {
  constexpr kz4::address::Rule kInspectedAddresses{kz4::address::WebLetters::kAnyCase, 8, true,
                                                    true, false,
                                                    kz4::address::FileBound::kDocumentCap};
  const std::optional<kz4::address::Address> named =
      kz4::address::Recognise(source != nullptr ? source : "", kInspectedAddresses);
  // An address of no known kind counts as read, with the text left as it was. GetXadesType passes
  // in an empty text, so it ends with -1 for an unusable document and not with -2 for a failed
  // read.
  if (!named) {
    return true;
  }
  if (named->scheme == kz4::address::Scheme::kFile) {
    const kz4::address::Result read =
        kz4::address::ReadFile(named->target, kz4::address::FileBound::kDocumentCap);
    if (const auto* failure = std::get_if<kz4::address::Failure>(&read)) {
      // Only the empty file is let through. It then fails as a document (-1 from GetXadesType),
      // while the other read failures are reported as a source that cannot be read (-2).
      if (*failure != kz4::address::Failure::kFileEmpty) {
        return false;
      }
      text.clear();  // an empty file is an empty text
      return true;
    }
    const auto& bytes = std::get<kz4::address::Bytes>(read);
    text.assign(bytes.begin(), bytes.end());
    // UTF-16 with its byte-order mark is judged in the characters a signing load reads.
    if (std::optional<std::string> utf8 = kz4::xml::Utf16DocumentAsUtf8(text)) {
      text = std::move(*utf8);
    }
    return true;
  }
  // The download runs twice: the first call has no buffer and gives the length, the second fills a
  // buffer of that length.
  KZ4File file;
  int32_t length = 0;
  if (!file.GetFileViaHttp(source, &length, nullptr) || length < 0) {
    return false;
  }
  std::vector<unsigned char> body(static_cast<size_t>(length));
  // The length is checked again because the second call gets it by address too and the server may
  // answer differently. A length above body.size() would make the assign below read past the
  // buffer.
  if (!file.GetFileViaHttp(source, &length, body.data()) || length < 0 ||
      static_cast<size_t>(length) > body.size()) {
    return false;
  }
  text.assign(body.begin(), body.begin() + length);
  return true;
}

}  // namespace

// Returns a level, not the number of nodes: 0 for no signature, 1 for a signature alone, 2 when
// covered XAdES properties were found as well. At level 1 nodes holds the signature; at level 2 it
// holds the signature, QualifyingProperties and SignedProperties, in that order. Nodes are
// appended, so the caller must pass an empty vector, and xadesPrefix is set only at level 2.
int32_t KZ4XAdES::SelectInspectedSignature(xercesc::DOMNode* documentNode, std::string& dsPrefix,
                                           std::string& xadesPrefix,
                                           std::vector<xercesc::DOMNode*>& nodes,
                                           int32_t position) {
  // getOwnerDocument gives null for a document node itself, which is why that case is handled by
  // the cast below.
  const auto* document = documentNode == nullptr ? nullptr : documentNode->getOwnerDocument();
  if (documentNode != nullptr && documentNode->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE) {
    document = static_cast<const xercesc::DOMDocument*>(documentNode);
  }
  int32_t kind = kSignatureKindNone;
  std::string ds;
  std::string xades;
  bool amongChildren = false;
  // The signature VerifySignature(position) checks, by the same rule.
  xercesc::DOMNode* signature =
      document == nullptr ? nullptr
                          : KZ4XMLSignature::SignatureAtPosition(document->getDocumentElement(),
                                                                 position, kind, ds, xades,
                                                                 amongChildren);
  if (signature == nullptr) {
    return 0;
  }
  nodes.push_back(signature);
  dsPrefix = ds;
  // Only the qualifying properties whose signed properties a reference covers are read.
  xercesc::DOMNode* signedProperties = KZ4XMLSignature::CoveredSignedProperties(signature, ds);
  // Properties of that name in another namespace are no XAdES properties.
  if (!IsNamed(signedProperties, kz4::uri::kXades132, "SignedProperties") ||
      !IsNamed(signedProperties->getParentNode(), kz4::uri::kXades132, "QualifyingProperties")) {
    // The signature is still usable at this level: getters that ask for 1 go on, those that ask
    // for 2 fail.
    return 1;
  }
  // The order of these two is relied on elsewhere: callers read QualifyingProperties as nodes[1]
  // and SignedProperties as nodes[2].
  nodes.push_back(signedProperties->getParentNode());
  nodes.push_back(signedProperties);
  xadesPrefix = PrefixOf(signedProperties->getParentNode());
  return 2;
}

// Parses the loaded signature document into the caller's object and selects the signature there.
// The nodes point into that parsed tree, so document must outlive them. Exceptions are not caught
// here; the public getters that call this turn them into their own failure values.
bool KZ4XAdES::FindInspectedSignature(KZ4XMLObject& document, int32_t wanted, std::string& dsPrefix,
                                      std::string& xadesPrefix,
                                      std::vector<xercesc::DOMNode*>& nodes) {
  if (m_signatureDocument.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  const std::string text = m_signatureDocument;
  if (document.setXml(text.c_str(), true) < 0 || document.getDoc() == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  // wanted is the lowest level the caller can work with. A plain XML-DSig signature has level 1,
  // so GetSignFile (1) accepts it, while GetSignTime (2) ends here with KZ4ER_XML_NOT_CREATED.
  if (SelectInspectedSignature(document.getDoc(), dsPrefix, xadesPrefix, nodes) < wanted) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", kNoSignatureLog);
    return false;
  }
  return true;
}

// Mode 1 takes source as the document text, mode 0 as an address. Results of 0 and above are
// forms, with 0 for plain XML-DSig. Below that, -1 means no usable document or no signature, -2 an
// address that could not be read, -3 another mode and -4 no signer certificate. A null source
// leaves the text empty and so gives -1 in both modes.
int32_t KZ4XAdES::GetXadesType(int32_t mode, const char* source, int32_t /*index*/) try {
  std::string text;
  if (mode == 1) {
    text = source != nullptr ? source : "";
  } else if (mode == 0) {
    if (source != nullptr && !ReadAddress(source, text)) {
      m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
      return -2;
    }
  } else {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -3;
  }
  KZ4XMLObject document;
  if (text.empty() || document.setXml(text.c_str(), true) < 0 || document.getDoc() == nullptr) {
    // The reader's own words on where and why it stopped, for a caller that must say why a
    // document it took for XML cannot be used.
    const std::string& reason = document.parseFailure();
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, reason.empty() ? nullptr : reason.c_str());
    return -1;
  }
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  const int32_t found = SelectInspectedSignature(document.getDoc(), ds, xades, nodes);
  if (found == 0) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    return -1;
  }
  std::vector<unsigned char> certificate;
  // The certificate is needed before any form is reported, even the plain one. A signer that
  // cannot be settled among several certificates gives a nonzero result and so ends in -4 too.
  if (KZ4XMLSignature::SignerCertificateOf(nodes[0], ds, certificate) != 0 || certificate.empty()) {
    return -4;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  // Without covered qualifying properties it is a plain XML-DSig signature.
  if (found < 2) {
    return 0;
  }
  KZ4XMLObject qualifying;
  // The helpers below are handed the QualifyingProperties of the selected signature, not the whole
  // document, since the form describes that one signature.
  qualifying.setDoc(nodes[1]);
  int32_t form = kFormQualified;
  // The form is reported by presence: a time stamp whose text decodes counts, whether or not
  // its token would verify (VerifyXadesT judges that); an empty container is no stamp.
  const auto stamped = [&](int32_t index) {
    // Index -1 decides the time-stamped form and index 0 the archived one. Only the first element
    // found is decoded, so a first stamp that is empty counts as none even if another follows it.
    const std::vector<xercesc::DOMNode*> stamps =
        kz4::xades::timestamp::StoredTokenElements(nodes[1], index);
    return !stamps.empty() && stamps.front() != nullptr &&
           !Base64TextToBytes(kz4::xml::FromXml(stamps.front()->getTextContent())).empty();
  };
  if (stamped(-1)) {
    // The base is replaced, not added to: a stamped signature starts from 2, not 3.
    form = kFormTimeStamped;
  }
  if (!GetXadesXLData(qualifying).empty()) {
    form += kFormValidationValues;
  }
  // Archive data alone is not enough; a stamp that decodes must be there too. Without it a form of
  // 2 + 16 stays at 18.
  if (!GetXadesAData(qualifying).empty() && stamped(0)) {
    form += kFormArchived;
  }
  return form;
} catch (...) {
  // This handler belongs to the whole function, so the locals are already destroyed here and only
  // members and parameters may be used. The last argument is the value the caller gets.
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetXadesType", -1);
}

// Gives the signer certificate of the signature at position n as Base64 text. On entry *length is
// the room in characters without the terminator, on success it becomes the full length, whether or
// not the text was copied. A first call with a null buffer therefore tells the size; a text of
// 1336 characters then needs 1337 bytes.
bool KZ4XAdES::GetCertificateNumber(int32_t n, char* buffer, uint32_t* length) try {
  // Cuts the stored document at its first NUL. This changes the member itself, so later calls on
  // this object work on the shortened text too.
  m_signatureDocument.resize(std::strlen(m_signatureDocument.c_str()));
  if (n < 0) {
    LogOperation("%s", "Number or cerificate <0.");
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (length == nullptr) {
    LogOperation("%s", "Length= NULL.");
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  KZ4XMLSignature reader(m_signatureDocument.c_str(), n);
  std::vector<unsigned char> certificate;
  // When no signature was found the certificate stays empty, so the test below fails with the
  // plain "no certificate" text and not the one about several certificates.
  const int32_t signer = reader.signatureKind < kSignatureKindXmlDsig
                             ? kValueNoSignature
                             : reader.GetSignerCertificate(certificate);
  if (signer < 0 || certificate.empty()) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, signer == kValueSignerAmbiguous
                                                   ? kAmbiguousSignerText
                                                   : kNoCertificateText);
    return false;
  }
  const std::string text = BytesToBase64Text(certificate);
  // *length must be compared before it is overwritten below, since it carries the buffer's room in
  // and the text's length out.
  if (buffer != nullptr && *length >= text.size()) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  *length = static_cast<uint32_t>(text.size());
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCertificateNumber", false);
}

// Gives the certificate as raw bytes, where GetCertificateNumber gives Base64. The length is
// returned even when nothing is copied, so GetCertificate(nullptr, 0) asks for the size. A result
// of 0 means a signature was found but no certificate was read from it.
int32_t KZ4XAdES::GetCertificate(unsigned char* buffer, int32_t size) try {
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (!FindInspectedSignature(document, 1, ds, xades, nodes)) {
    return -1;
  }
  // The certificate whose key the value check uses, by the same rule.
  std::vector<unsigned char> certificate;
  if (KZ4XMLSignature::SignerCertificateOf(nodes[0], ds, certificate) == kValueSignerAmbiguous) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kAmbiguousSignerText);
    return -1;
  }
  const int32_t length = LengthOf(certificate.size());
  if (buffer != nullptr && length > 0 && length <= size) {
    std::memcpy(buffer, certificate.data(), certificate.size());
  }
  return length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCertificate", -1);
}

// The return value is the full length of the URI, so a result above size tells the caller that
// nothing was copied.
int32_t KZ4XAdES::GetSignFile(char* buffer, int32_t size, int32_t* /*reserved*/,
                              int32_t index) try {
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (!FindInspectedSignature(document, 1, ds, xades, nodes)) {
    return -1;
  }
  // The lookups below go by qualified name, so the prefix this signature uses has to be joined to
  // each step.
  const std::string p = PathPrefix(ds);
  KZ4XMLObject below;
  below.setDoc(nodes[0]);
  // The references of the SignedInfo the signature value covers, the first one.
  xercesc::DOMNode* signedInfo = below.findNode((p + "SignedInfo").c_str(), 0);
  std::string uri;
  if (signedInfo != nullptr) {
    KZ4XMLObject signedInfoView;
    signedInfoView.setDoc(signedInfo);
    uri = signedInfoView.getAttribute((p + "Reference").c_str(), "URI", index);
  }
  // A reference with URI="" has length 0, the same result as a missing SignedInfo. With size of at
  // least 1 the buffer then gets just the terminator.
  CopyText(uri, buffer, size, true);
  return LengthOf(uri.size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetSignFile", -1);
}

int32_t KZ4XAdES::GetSignFileCount() try {
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (!FindInspectedSignature(document, 1, ds, xades, nodes)) {
    return -1;
  }
  const std::string p = PathPrefix(ds);
  KZ4XMLObject below;
  below.setDoc(nodes[0]);
  xercesc::DOMNode* signedInfo = below.findNode((p + "SignedInfo").c_str(), 0);
  // A signature without SignedInfo has no references to count, which is not a failure; -1 is kept
  // for a document or signature that cannot be found.
  if (signedInfo == nullptr) {
    return 0;
  }
  KZ4XMLObject signedInfoView;
  signedInfoView.setDoc(signedInfo);
  return signedInfoView.getCount((p + "Reference").c_str());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetSignFileCount", -1);
}

// Needs covered signed properties, so a plain XML-DSig signature gives -1. Covered properties that
// hold no signing time give 0 with KZ4ER_OK.
int32_t KZ4XAdES::GetSignTime(char* buffer, int32_t size) try {
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (!FindInspectedSignature(document, 2, ds, xades, nodes)) {
    return -1;
  }
  // Read from the signed properties the signature's reference covers, nowhere else.
  const std::string time = SignedValueAlong(nodes[2], {"SignedSignatureProperties", "SigningTime"});
  m_error.SetLastError(KZ4ER_OK, nullptr);
  // For a missing time the buffer stays untouched, unlike in GetSignFile, where an empty URI still
  // writes a terminator.
  if (!time.empty()) {
    CopyText(time, buffer, size, true);
  }
  return LengthOf(time.size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetSignTime", -1);
}

// Calls GetCertificate twice, first for the size and then for the bytes, so the document is parsed
// twice. An empty result stands for every failure; the error code tells them apart only where
// GetCertificate set one.
std::vector<unsigned char> KZ4XAdES::InspectedCertificate() {
  const int32_t length = GetCertificate(nullptr, 0);
  // Covers both -1 for a failure and 0 for a signature without a certificate.
  if (length < 1) {
    return {};
  }
  std::vector<unsigned char> certificate(static_cast<size_t>(length));
  if (GetCertificate(certificate.data(), length) < 0) {
    return {};
  }
  return certificate;
}

// A result of -1 means there was no certificate to look in, 0 that the certificate names no CRL
// address. Of several addresses only the first is given.
int32_t KZ4XAdES::GetCrlAddress(char* buffer, int32_t size) try {
  const std::vector<unsigned char> certificate = InspectedCertificate();
  if (certificate.empty()) {
    return -1;
  }
  const std::vector<std::string> addresses = KZ4XMLCertificate(certificate).GetCrlAddresses();
  if (addresses.empty()) {
    return 0;
  }
  CopyText(addresses.front(), buffer, size, true);
  return LengthOf(addresses.front().size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCrlAddress", -1);
}

int32_t KZ4XAdES::GetOcspAddress(char* buffer, int32_t size) try {
  const std::vector<unsigned char> certificate = InspectedCertificate();
  if (certificate.empty()) {
    return -1;
  }
  const std::string address = KZ4XMLCertificate(certificate).GetOcspAddress();
  // The certificate was read but names no OCSP address, which is told apart from the -1 for no
  // certificate.
  if (address.empty()) {
    return 0;
  }
  CopyText(address, buffer, size, true);
  return LengthOf(address.size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetOcspAddress", -1);
}

// Works on the text passed in, not on the document loaded into this object. Here 0 stands for a
// text that cannot be parsed and -1 for a parsed document without a signature, so a caller must
// test for both.
int32_t KZ4XAdES::GetSignXml(const char* document, char* buffer, int32_t size) try {
  KZ4XMLObject parsed;
  if (document == nullptr || parsed.setXml(document, true) < 0 || parsed.getDoc() == nullptr) {
    return 0;
  }
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (SelectInspectedSignature(parsed.getDoc(), ds, xades, nodes) == 0) {
    return -1;
  }
  KZ4XMLObject signature;
  signature.setDoc(nodes[0]);
  const std::string text = signature.getXml();
  const int32_t length = LengthOf(text.size());
  // size leaves out the terminator, as in CopyText: a signature of 200 bytes passes with size 200
  // and writes 201, so the buffer needs size + 1 bytes.
  if (buffer != nullptr && length > 0 && length <= size) {
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(length) + 1);
  }
  return length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetSignXml", 0);
}

const char* KZ4XAdES::GetCommitmentValue() try {
  // Returning here keeps the error record as it was; FindInspectedSignature would set
  // KZ4ER_BAD_DATA for an empty document.
  if (m_signatureDocument.empty()) {
    return nullptr;
  }
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (!FindInspectedSignature(document, 2, ds, xades, nodes)) {
    return nullptr;
  }
  // The commitment the covered signed properties carry; one anywhere else was never signed.
  std::string identifier;
  // The first indication with a non-empty identifier wins, so an empty one does not hide a later
  // one that has a value.
  for (const xercesc::DOMNode* indication :
       ElementsBelow(nodes[2], kz4::uri::kXades132, "CommitmentTypeIndication")) {
    identifier = SignedValueAlong(indication, {"CommitmentTypeId", "Identifier"});
    if (!identifier.empty()) {
      break;
    }
  }
  if (identifier.empty()) {
    return nullptr;
  }
  return SetNarrowResult(identifier);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCommitmentValue",
                            static_cast<const char*>(nullptr));
}

const char* KZ4XAdES::GetPolicyAddress() try {
  if (m_signatureDocument.empty()) {
    return nullptr;
  }
  KZ4XMLObject document;
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (!FindInspectedSignature(document, 2, ds, xades, nodes)) {
    return nullptr;
  }
  // The first SPURI of the policy's qualifiers in the covered signed properties, as the policy
  // check reads it.
  const std::string address = SignedValueAlong(
      nodes[2], {"SignedSignatureProperties", "SignaturePolicyIdentifier", "SignaturePolicyId",
                 "SigPolicyQualifiers", "SigPolicyQualifier", "SPURI"});
  // A policy without an SPURI and one whose SPURI is empty both give null, so a non-null result
  // always has text.
  if (address.empty()) {
    return nullptr;
  }
  return SetNarrowResult(address);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetPolicyAddress", static_cast<const char*>(nullptr));
}

// With null the identifier is taken from the loaded signature; an empty string is not replaced
// that way and gives 0 at once. A result of 0 means there is no commitment, -1 an identifier that
// is not in the table.
int32_t KZ4XAdES::GetCommitmentType(const char* value) try {
  if (value == nullptr) {
    value = GetCommitmentValue();
  }
  if (value == nullptr || value[0] == '\0') {
    return 0;
  }
  // Both sides are lowered, so kOlderProofOfApproval written in capitals still gives 5. The whole
  // strings must be equal: a trailing space in value leads to -1.
  const std::string wanted = kz4::text::ToLowerAscii(value);
  for (const CommitmentIdentifiers& entry : kCommitmentIdentifiers) {
    if (wanted == kz4::text::ToLowerAscii(entry.current) ||
        wanted == kz4::text::ToLowerAscii(entry.older)) {
      return entry.code;
    }
  }
  return -1;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetCommitmentType", -1);
}

char* KZ4XAdES::getIssuerNameRDN(const kz4::certstore::CertContext* certificate) try {
  if (certificate == nullptr) {
    return nullptr;
  }
  // The text is a new allocation to which this object keeps no pointer, so releasing it falls to
  // the caller.
  return kz4::win::GlobalAllocText(KZ4XMLCertificate(certificate->Der()).GetIssuerName());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::getIssuerNameRDN", static_cast<char*>(nullptr));
}

// No error record to fill: a name that cannot be read, for whatever reason, is empty.
std::string KZ4XAdES::ReadIssuerNameRDN(const kz4::certstore::CertContext& certificate) try {
  return KZ4XMLCertificate(certificate.Der()).GetIssuerName();
} catch (...) {
  return {};
}

// length is the buffer's room on entry and the serial number's size on return. A short buffer is
// not an error: with a serial of 16 bytes and length 8 nothing is copied, length becomes 16 and
// the result is 0, so the caller must compare the two.
int32_t KZ4XAdES::getSerialNumber(const kz4::certstore::CertContext* certificate,
                                  unsigned char* buffer, int32_t& length) try {
  if (certificate == nullptr) {
    return -1;
  }
  const std::vector<unsigned char> serial = KZ4XMLCertificate(certificate->Der()).GetSerialNumber();
  const int32_t count = LengthOf(serial.size());
  if (buffer != nullptr && length >= count) {
    std::copy(serial.begin(), serial.end(), buffer);
  }
  length = count;
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::getSerialNumber", -1);
}

// Returns the first UnsignedSignatureProperties below the selected signature's
// QualifyingProperties, or null. The node lies in the tree parsed into document, which the caller
// must keep alive while using it.
xercesc::DOMNode* KZ4XAdES::GetXadesUnsignedNodeList(KZ4XMLObject& document,
                                                     std::string& xadesPrefix) {
  const std::string text = m_signatureDocument;
  // GetXadesType parses the text once more on its own. Asking for at least 1 turns away plain
  // XML-DSig signatures (0) as well as its failures, among them a signature without a signer
  // certificate (-4).
  if (text.empty() || document.setXml(text.c_str(), true) < 0 ||
      GetXadesType(1, text.c_str(), 0) < 1 || document.getDoc() == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return nullptr;
  }
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  // Only level 2 fills nodes[1], which is read below.
  if (SelectInspectedSignature(document.getDoc(), ds, xades, nodes) != 2) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", kNoUnsignedLog);
    return nullptr;
  }
  // Given with its ":" already joined, ready to be put before a name in a path. It is set even
  // when the search below finds nothing and null is returned.
  xadesPrefix = PathPrefix(xades);
  const std::vector<xercesc::DOMNode*> found =
      ElementsBelow(nodes[1], kz4::uri::kXades132, "UnsignedSignatureProperties");
  xercesc::DOMNode* properties = found.empty() ? nullptr : found.front();
  if (properties == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
  }
  return properties;
}
