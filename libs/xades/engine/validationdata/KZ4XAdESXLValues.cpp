// Validation values (XAdES-X-L): gathering the certificate chains of a signature's signer and of
// its time-stamp authorities with one CRL and one checked OCSP answer ("good" or "revoked") per
// certificate (each distinct certificate, CRL and answer written once), and writing them as
// CertificateValues and RevocationValues, by AddXadesXL on the loaded document and by
// SignXadesXL on a document it is given.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AddressReader.h"
#include "BoundaryGuard.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLTimeStamp.h"
#include "ValidationDataSteps.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "document/ArchivedProperties.h"
#include "document/KZ4XMLSignature.h"
#include "status/OcspExchange.h"
#include "timestamps/TimeStampSteps.h"

namespace {

namespace steps = kz4::xades::validation;
namespace ts = kz4::xades::timestamp;
using steps::Bytes;
using xercesc::DOMElement;
using xercesc::DOMNode;

constexpr char kNoSignatureLog[] = "SignXadesXL - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 1852";
constexpr char kNotLoadedLog[] = "SignXadesXL - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 1926";
// A chain longer than this is a loop among certificates that name each other as issuers.
constexpr size_t kLongestChain = 16;

constexpr int32_t kKindSigner = 0;
constexpr int32_t kKindIssuer = 1;
constexpr int32_t kKindSelfSigned = 2;
constexpr int32_t kKindSignatureTimeStamp = 3;

constexpr int32_t kMaskCertificates = 0x10;
constexpr int32_t kMaskCrls = 0x20;
constexpr int32_t kMaskOcsp = 0x40;

// The items of one gathering: four lists in step, one entry per certificate.
struct Items {
  std::vector<Bytes> certificates;
  std::vector<int32_t> kinds;
  std::vector<Bytes> crls;
  std::vector<Bytes> ocspAnswers;
};

using SuffixOf = std::function<std::string(size_t item)>;

// The role suffix of an item gathered for AddXadesXL.
std::string AddedSuffix(int32_t kind) {
  if (kind == kKindSigner) {
    return "-SIGNER";
  }
  if (kind == kKindSelfSigned) {
    return "-ROOT";
  }
  if (kind == kKindSignatureTimeStamp) {
    return "-TIMESTAMP";
  }
  if (kind >= 2 * kKindSignatureTimeStamp && kind % kKindSignatureTimeStamp == 0) {
    return "-ARCHIVETIMESTAMP" + std::to_string(kind / kKindSignatureTimeStamp - 2);
  }
  return {};
}

// The Ids of the number k: the two containers, then the three value Ids of every item.
std::vector<std::string> IdsOfNumber(int32_t k, size_t items, const SuffixOf& suffix) {
  const std::string number = std::to_string(k);
  std::vector<std::string> ids{"Id-CERT-" + number, "Id-REV-" + number};
  for (size_t i = 0; i < items; ++i) {
    for (const char* kind : {"Id-CERT-", "Id-CRL-", "Id-OCSP-"}) {
      ids.push_back(kind + number + "-" + std::to_string(i) + suffix(i));
    }
  }
  return ids;
}

int32_t FreeNumber(DOMNode* documentNode, int32_t first, size_t items, const SuffixOf& suffix) {
  int32_t k = first;
  while (steps::AnyIdInUse(documentNode, IdsOfNumber(k, items, suffix))) {
    ++k;
  }
  return k;
}

// CertificateValues and RevocationValues (with CRLValues and OCSPValues when they have values).
struct Values {
  DOMElement* certificateValues = nullptr;
  DOMElement* revocationValues = nullptr;
  bool anyCertificate = false;
  bool anyRevocation = false;
  // Revocation values were asked for, and a certificate other than a self-signed root got none
  // (neither a CRL nor an OCSP answer of the kinds asked for).
  bool revocationMissing = false;
};

// Whether value `i` of a list equals an earlier one. Chains that share a CA (the signer's and a
// time-stamp authority's) and certificates of one issuer gather the same certificate or CRL more
// than once; each is written once, and still counts as covering every certificate it was
// gathered for.
bool WrittenBefore(const std::vector<Bytes>& values, size_t i) {
  return std::find(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), values[i]) !=
         values.begin() + static_cast<std::ptrdiff_t>(i);
}

// namespaceUri: the XAdES one for values put into the document's tree, empty for values written
// as text into the signature (NewElementIn).
Values BuildValues(xercesc::DOMDocument* document, const std::string& xades,
                   const char* namespaceUri, int32_t k, const Items& items, const SuffixOf& suffix,
                   int32_t mask) {
  const bool all = (mask & (kMaskCertificates | kMaskCrls | kMaskOcsp)) == 0;
  const std::string number = std::to_string(k);
  const auto withId = [&](const std::string& name, const std::string& id,
                          const std::string& text = {}) {
    DOMElement* element = steps::NewElement(document, namespaceUri, xades + name, text);
    if (!id.empty()) {
      element->setAttribute(kz4::xml::XmlPtr(kz4::xml::ToXml("Id")),
                            kz4::xml::XmlPtr(kz4::xml::ToXml(id)));
    }
    return element;
  };
  Values values;
  values.certificateValues = withId("CertificateValues", "Id-CERT-" + number);
  values.revocationValues = withId("RevocationValues", "Id-REV-" + number);
  DOMElement* crlValues = withId("CRLValues", {});
  DOMElement* ocspValues = withId("OCSPValues", {});
  bool anyCrl = false;
  bool anyOcsp = false;
  for (size_t i = 0; i < items.kinds.size(); ++i) {
    const std::string tail = number + "-" + std::to_string(i) + suffix(i);
    if ((all || (mask & kMaskCertificates) != 0) && !items.certificates[i].empty() &&
        !WrittenBefore(items.certificates, i)) {
      values.certificateValues->appendChild(withId("EncapsulatedX509Certificate", "Id-CERT-" + tail,
                                                   BytesToBase64Text(items.certificates[i])));
      values.anyCertificate = true;
    }
    if ((all || (mask & kMaskCrls) != 0) && !items.crls[i].empty() &&
        !WrittenBefore(items.crls, i)) {
      crlValues->appendChild(
          withId("EncapsulatedCRLValue", "Id-CRL-" + tail, BytesToBase64Text(items.crls[i])));
      anyCrl = true;
    }
    const bool crlAsked = all || (mask & kMaskCrls) != 0;
    const bool ocspAsked = all || (mask & kMaskOcsp) != 0;
    if (ocspAsked && !items.ocspAnswers[i].empty() && !WrittenBefore(items.ocspAnswers, i)) {
      ocspValues->appendChild(withId("EncapsulatedOCSPValue", "Id-OCSP-" + tail,
                                     BytesToBase64Text(items.ocspAnswers[i])));
      anyOcsp = true;
    }
    const bool revocationWritten =
        (crlAsked && !items.crls[i].empty()) || (ocspAsked && !items.ocspAnswers[i].empty());
    if ((crlAsked || ocspAsked) && items.kinds[i] != kKindSelfSigned && !revocationWritten) {
      values.revocationMissing = true;
    }
  }
  if (anyCrl) {
    values.revocationValues->appendChild(crlValues);
  }
  if (anyOcsp) {
    values.revocationValues->appendChild(ocspValues);
  }
  values.anyRevocation = anyCrl || anyOcsp;
  return values;
}

// The node before which new values go: the first child that is no time stamp.
DOMNode* AfterTimeStamps(DOMNode* unsignedSignatureProperties) {
  for (DOMNode* child = unsignedSignatureProperties->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    const std::string name = kz4::xml::FromXml(child->getNodeName());
    if (name.find("SignatureTimeStamp") == std::string::npos &&
        name.find("ArchiveTimeStamp") == std::string::npos) {
      return child;
    }
  }
  return nullptr;
}

// The held certificate's CRL from the stores; empty when there is none.
Bytes StoredCrl(KZ4Certificate& held) {
  int size = 0;
  if (!held.GetCRL(nullptr, &size) || size <= 0) {
    return {};
  }
  Bytes crl(static_cast<size_t>(size));
  if (!held.GetCRL(crl.data(), &size) || static_cast<size_t>(size) != crl.size()) {
    return {};
  }
  return crl;
}

// The held certificate's DER; nothing when it cannot be read whole.
std::optional<Bytes> HeldDer(KZ4Certificate& held) {
  const int length = held.GetCertificateContext(nullptr, 0);
  if (length <= 0) {
    return std::nullopt;
  }
  Bytes der(static_cast<size_t>(length));
  if (held.GetCertificateContext(der.data(), length) != length) {
    return std::nullopt;
  }
  return der;
}

// The document text of SignXadesXL's mode; nothing (with the code) when it cannot be had.
std::variant<std::string, uint32_t> DocumentOfMode(int16_t mode, const char* document,
                                                   bool& base64Failed) {
  base64Failed = false;
  if (mode == 1) {
    return std::string(document);
  }
  if (mode == 2) {
    const Bytes bytes = Base64TextToBytes(document);
    if (bytes.empty()) {
      base64Failed = true;
      return KZ4ER_INVALID_ARGUMENT;
    }
    return std::string(bytes.begin(), bytes.end());
  }
  if (mode != 0) {
    return KZ4ER_INVALID_ARGUMENT;
  }
  constexpr kz4::address::Rule kLocations{kz4::address::WebLetters::kAnyCase, 8, true, true, false,
                                          kz4::address::FileBound::kWholeFile};
  if (!kz4::address::Recognise(document, kLocations)) {
    return std::string();  // no location: nothing is read, and the empty text fails to parse
  }
  const kz4::address::Result read = kz4::address::Read(document, kLocations);
  if (std::holds_alternative<kz4::address::Failure>(read)) {
    return KZ4ER_FILE_NOT_FOUND;
  }
  const Bytes& bytes = std::get<Bytes>(read);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int32_t KZ4XAdES::GetXLDataFromCert(std::vector<unsigned char> certificate,
                                    std::vector<std::vector<unsigned char>>& certificates,
                                    std::vector<int32_t>& kinds,
                                    std::vector<std::vector<unsigned char>>& crls,
                                    std::vector<std::vector<unsigned char>>& ocspAnswers,
                                    int32_t ocsp, int32_t firstKind) {
  size_t n = kinds.size();
  certificates.push_back(certificate);
  kinds.push_back(firstKind);
  KZ4Certificate held;
  if (!certificate.empty() &&
      held.SetCertificate(certificate.data(), static_cast<uint32_t>(certificate.size()))) {
    crls.push_back(StoredCrl(held));
    while (kinds.size() - n <= kLongestChain) {
      if (ocsp == 0) {
        ocspAnswers.emplace_back();
      } else {
        const std::optional<Bytes> der = HeldDer(held);
        if (!der) {
          break;
        }
        // Only an answer that passed the client's checks and tells the status is kept: "good",
        // or "revoked", which is evidence about the signature as much as "good" is.
        std::optional<kz4::xades::ocsp::Exchange> asked =
            kz4::xades::ocsp::AskAboutCertificate({}, *der);
        const bool tells = asked && (asked->status == kz4::xades::ocsp::kGood ||
                                     asked->status == kz4::xades::ocsp::kRevoked);
        if (asked && asked->status == kz4::xades::ocsp::kUnknown) {
          m_answeredUnknown.push_back(*der);
        }
        ocspAnswers.push_back(tells ? std::move(asked->answer) : Bytes());
      }
      if (!held.ChangeCertificateToIssuer()) {
        break;
      }
      crls.push_back(StoredCrl(held));
      const std::optional<Bytes> issuer = HeldDer(held);
      if (!issuer) {
        break;
      }
      if (*issuer == certificates[n]) {
        kinds[n] = kKindSelfSigned;
        break;
      }
      certificates.push_back(*issuer);
      kinds.push_back(kKindIssuer);
      ++n;
    }
  }
  certificates.resize(kinds.size());
  crls.resize(kinds.size());
  ocspAnswers.resize(kinds.size());
  return 0;
}

bool KZ4XAdES::AddXadesXL(int32_t index, const char* id, int32_t mask, const char*) try {
  const auto fail = [this](uint32_t code) {
    m_canonicalMarks.clear();
    m_error.SetLastError(code, nullptr);
    return false;
  };
  // Values are read from the document as stored (marks would break their base64 texts); the
  // edit is made in its marked form, so the marks can be put back.
  std::string marked;
  CanonicalStart(m_signatureDocument, marked, nullptr, 0, nullptr, nullptr);
  KZ4XMLSignature reader(marked.c_str(), index);
  KZ4XMLSignature plain(m_signatureDocument.c_str(), index);
  // An Id that selects no signature must not extend the one the index selects.
  if (id != nullptr && *id != '\0' && (reader.SelectById(id) != 0 || plain.SelectById(id) != 0)) {
    return fail(KZ4ER_XADES_NOT_FOUND);
  }
  steps::QualifyingFailure why{};
  DOMNode* qualifyingProperties = steps::QualifyingPropertiesOfSelected(reader, why);
  DOMNode* plainQualifyingProperties = steps::QualifyingPropertiesOfSelected(plain, why);
  if (qualifyingProperties == nullptr || plainQualifyingProperties == nullptr) {
    return fail(KZ4ER_XADES_NOT_FOUND);
  }
  // New values under or after an archive time stamp would break it.
  if (ArchiveTimeStampForbidsChange(plainQualifyingProperties)) {
    return fail(KZ4ER_XADES_ARCHIVE_COVERED);
  }
  const std::string xades = steps::PrefixWithColon(reader.GetXadesPrefix());
  Bytes signer;
  if (plain.GetSignerCertificate(signer) != 0 || signer.empty()) {
    return fail(KZ4ER_XADES_INCORRECT);
  }
  Items items;
  m_answeredUnknown.clear();
  GetXLDataFromCert(signer, items.certificates, items.kinds, items.crls, items.ocspAnswers, 1,
                    kKindSigner);
  const std::optional<std::vector<Bytes>> authorities =
      steps::TimeStampAuthorityCertificates(plainQualifyingProperties);
  if (!authorities) {
    return fail(KZ4ER_XADES_PASSWORD_INCORRECT);
  }
  // Stamp n (the signature time stamp is 1) marks its authority's chain with n times the kind.
  for (size_t t = 0; t < authorities->size(); ++t) {
    GetXLDataFromCert((*authorities)[t], items.certificates, items.kinds, items.crls,
                      items.ocspAnswers, 1, kKindSignatureTimeStamp * static_cast<int32_t>(t + 1));
  }
  const SuffixOf suffix = [&items](size_t i) { return AddedSuffix(items.kinds[i]); };
  xercesc::DOMDocument* document = reader.GetDocument();
  const int32_t k = FreeNumber(document, 0, items.kinds.size(), suffix);
  const Values values = BuildValues(document, xades, kz4::uri::kXades132, k, items, suffix, mask);

  DOMElement* unsignedSignatureProperties =
      steps::UnsignedSignatureProperties(qualifyingProperties, xades);
  std::vector<DOMNode*> earlier;
  for (const char* name : {"CertificateValues", "RevocationValues"}) {
    if (DOMNode* element = steps::ChildNamed(unsignedSignatureProperties, name)) {
      // Validation data stamped by an archive time stamp is never taken out.
      if (steps::CoveredByArchiveTimeStamp(element)) {
        return fail(KZ4ER_XADES_ARCHIVE_COVERED);
      }
      earlier.push_back(element);
    }
  }
  for (DOMNode* element : earlier) {
    unsignedSignatureProperties->removeChild(element)->release();
  }
  DOMNode* before = AfterTimeStamps(unsignedSignatureProperties);
  if (values.anyCertificate) {
    unsignedSignatureProperties->insertBefore(values.certificateValues, before);
  }
  if (values.anyRevocation) {
    unsignedSignatureProperties->insertBefore(values.revocationValues, before);
  }
  steps::DropWhenEmpty(unsignedSignatureProperties);
  KZ4XMLObject whole;
  whole.setDoc(document);
  std::string text;
  CanonicalEnd(whole.getXml(), text, 1, nullptr, nullptr);
  if (!ReloadOrKeep(text)) {
    return fail(KZ4ER_XADES_PARSE_FAILED);
  }
  // The values are written, but a verifier cannot tell the status of every certificate from
  // them: not success, so that no caller takes the result for a complete X-L form.
  if (values.revocationMissing) {
    m_error.SetLastError(KZ4ER_XADES_REVOCATION_MISSING,
                         "AddXadesXL: no revocation value for a certificate of the chain");
    return true;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  m_canonicalMarks.clear();
  return kz4::edge::Escaped(m_error, "KZ4XAdES::AddXadesXL", false);
}

bool KZ4XAdES::SignXadesXL(int16_t mode, const char* document, int32_t ocsp) try {
  m_error.SetLastError(KZ4ER_OK, nullptr);
  if (document == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  bool base64Failed = false;
  const std::variant<std::string, uint32_t> read = DocumentOfMode(mode, document, base64Failed);
  if (const uint32_t* code = std::get_if<uint32_t>(&read)) {
    m_error.SetLastError(*code, base64Failed ? "cannot decode from base64" : nullptr);
    return false;
  }
  const std::string& text = std::get<std::string>(read);
  // A text the loader refuses is no signature document to extend.
  if (!text.empty() && !SetSignatureFile2(1, text.c_str())) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    LogOperation("%s", kNotLoadedLog);
    return false;
  }
  // The stored text is the one grown: its bytes are what the caller gets back.
  const std::string stored = m_signatureDocument;
  KZ4XMLObject parsed;
  if (text.empty() || parsed.setXml(stored.c_str(), true) < 0 || parsed.getDocument() == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  std::string ds;
  std::string xades;
  std::vector<DOMNode*> nodes;
  if (SelectInspectedSignature(parsed.getDoc(), ds, xades, nodes) != 2) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", kNoSignatureLog);
    return false;
  }
  // Values under or after an archive time stamp would break it; the document stays as loaded.
  if (ArchiveTimeStampForbidsChange(nodes[1])) {
    m_error.SetLastError(KZ4ER_XADES_ARCHIVE_COVERED, nullptr);
    return false;
  }
  xades = steps::PrefixWithColon(xades);
  const Bytes signer = steps::SignatureCertificate(nodes[0], ds);
  const Bytes token = steps::TimeStampToken(nodes[1], -1);
  KZ4XMLTimeStamp stamp;
  if ((signer.empty() && token.empty()) || (!token.empty() && stamp.ReadToken(token) < 0)) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  Items items;
  m_answeredUnknown.clear();
  GetXLDataFromCert(signer, items.certificates, items.kinds, items.crls, items.ocspAnswers, ocsp,
                    kKindSigner);
  const size_t signerItems = items.kinds.size();
  const Bytes authority = token.empty() ? Bytes() : stamp.GetCertificate();
  if (!authority.empty()) {
    GetXLDataFromCert(authority, items.certificates, items.kinds, items.crls, items.ocspAnswers,
                      ocsp, kKindSigner);
  }
  const SuffixOf suffix = [&items, signerItems](size_t i) -> std::string {
    if (items.kinds[i] == kKindSelfSigned) {
      return "-ROOT";
    }
    if (items.kinds[i] != kKindSigner) {
      return {};
    }
    return i < signerItems ? "-SIGNER" : "-TSA";
  };
  xercesc::DOMDocument* edited = parsed.getDocument();
  const int32_t k = FreeNumber(edited, 1, items.kinds.size(), suffix);
  const Values values = BuildValues(edited, xades, "", k, items, suffix, 0);
  // The values go in as the last properties of the chosen signature's own unsigned signature
  // properties; every other byte, another signature's included, stays as it was.
  const std::string valuesXml =
      SerializeNode(values.certificateValues) +
      (values.anyRevocation ? SerializeNode(values.revocationValues) : std::string());
  const std::optional<std::string> grown =
      ts::InsertUnsignedSignatureProperty(stored, edited, nodes[1], xades, valuesXml);
  if (grown) {
    m_signatureDocument = *grown;
    return true;
  }
  // Put into the tree, the values are made again in the XAdES namespace.
  const Values placed = BuildValues(edited, xades, kz4::uri::kXades132, k, items, suffix, 0);
  DOMElement* unsignedSignatureProperties = steps::UnsignedSignatureProperties(nodes[1], xades);
  unsignedSignatureProperties->appendChild(placed.certificateValues);
  if (placed.anyRevocation) {
    unsignedSignatureProperties->appendChild(placed.revocationValues);
  }
  m_signatureDocument = SerializeNode(edited);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignXadesXL", false);
}
