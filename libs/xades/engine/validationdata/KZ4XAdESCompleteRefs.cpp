// Complete certificate and revocation references (XAdES-C): the supplied certificates and CRLs,
// the chain and CRL records of a signature's signer and time-stamp authorities, and the
// CompleteCertificateRefs and CompleteRevocationRefs written from them.
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "Asn1Text.h"
#include "BoundaryGuard.h"
#include "FolderStore.h"
#include "HexText.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLObject.h"
#include "document/ArchivedProperties.h"
#include "document/KZ4XMLSignature.h"
#include "ValidationDataSteps.h"
#include "XmlText.h"
#include "XmlUris.h"
#include "HashAlgorithms.h"

namespace {

namespace steps = kz4::xades::validation;
using steps::Bytes;
using xercesc::DOMElement;
using xercesc::DOMNode;

// A chain longer than this is a loop among certificates that name each other as issuers.
constexpr size_t kLongestChain = 16;
// Used both as the size of the buffer and as the capacity passed to GetIssuerName.
constexpr int32_t kIssuerNameBuffer = 1000;
// Searched in this order by CheckXAdESCCrl, which stops at the first store that yields the
// certificate.
constexpr const char* kLookupStores[] = {"My", "Ca", "Root"};

// Records keep the serial number as upper-case hex. It becomes decimal only when CertElement
// writes it.
std::string SerialHex(KZ4XMLCertificate& certificate) {
  const Bytes serial = certificate.GetSerialNumber();
  return kz4::text::HexText(serial, kz4::text::HexCase::kUpper);
}

// The issuer name of a supplied certificate: the ASN.1 reader's, else the certificate object's.
std::optional<std::string> SuppliedIssuerName(const Bytes& der) {
  KZ4XMLCertificate reader(der);
  std::string issuer = reader.GetIssuerName();
  if (!issuer.empty()) {
    return issuer;
  }
  KZ4Certificate certificate(der.data(), static_cast<uint32_t>(der.size()));
  std::vector<char> buffer(kIssuerNameBuffer, '\0');
  int size = kIssuerNameBuffer;
  // Without an issuer no usable reference can be written, so the caller turns this empty result
  // into its -3.
  if (certificate.GetLastError() != KZ4ER_OK || !certificate.GetIssuerName(buffer.data(), &size)) {
    return std::nullopt;
  }
  // Forces a terminator, so that building the string stops inside the buffer even if the name
  // filled it completely.
  buffer.back() = '\0';
  return std::string(buffer.data());
}

// The DigestMethod (SHA-1) and DigestValue pair below parent.
void AppendSha1Digest(DOMElement* parent, const std::string& ds, const std::string& digest) {
  // New nodes must come from the parent's own document, since the DOM refuses to append a node
  // that belongs to another one.
  xercesc::DOMDocument* document = parent->getOwnerDocument();
  DOMElement* method = steps::NewElement(document, kz4::uri::kXmlDsig, ds + "DigestMethod");
  method->setAttribute(kz4::xml::XmlPtr(kz4::xml::ToXml("Algorithm")),
                       kz4::xml::XmlPtr(kz4::xml::ToXml(kz4::hash::HashOfType(kz4::hash::kSha1)->digestUri)));
  parent->appendChild(method);
  parent->appendChild(steps::NewElement(document, kz4::uri::kXmlDsig, ds + "DigestValue", digest));
}

// The returned element belongs to the document but is not attached to the tree yet. The caller
// appends it to CertRefs.
DOMElement* CertElement(xercesc::DOMDocument* document, const std::string& ds,
                        const std::string& xades, const KZ4XAdES::xadesc_cert& record) {
  DOMElement* cert = steps::NewElement(document, kz4::uri::kXades132, xades + "Cert");
  DOMElement* digest = steps::NewElement(document, kz4::uri::kXades132, xades + "CertDigest");
  AppendSha1Digest(digest, ds, record.digest);
  cert->appendChild(digest);
  DOMElement* issuerSerial =
      steps::NewElement(document, kz4::uri::kXades132, xades + "IssuerSerial");
  issuerSerial->appendChild(
      steps::NewElement(document, kz4::uri::kXmlDsig, ds + "X509IssuerName", record.issuer));
  // X509SerialNumber is an integer in XML Signature, so the hex form is converted: the serial
  // bytes 01 0A are written as 266.
  issuerSerial->appendChild(steps::NewElement(document, kz4::uri::kXmlDsig, ds + "X509SerialNumber",
                                              IntegerHexToDecimal(record.serial)));
  cert->appendChild(issuerSerial);
  return cert;
}

// The children follow the sequence the XAdES schema demands: the digest before the identifier, and
// Issuer before IssueTime. Like CertElement, it leaves attaching to the caller.
DOMElement* CrlRefElement(xercesc::DOMDocument* document, const std::string& ds,
                          const std::string& xades, const KZ4XAdES::xadesc_crl& record) {
  DOMElement* ref = steps::NewElement(document, kz4::uri::kXades132, xades + "CRLRef");
  DOMElement* digest =
      steps::NewElement(document, kz4::uri::kXades132, xades + "DigestAlgAndValue");
  AppendSha1Digest(digest, ds, record.digest);
  ref->appendChild(digest);
  DOMElement* identifier =
      steps::NewElement(document, kz4::uri::kXades132, xades + "CRLIdentifier");
  identifier->setAttribute(kz4::xml::XmlPtr(kz4::xml::ToXml("URI")),
                           kz4::xml::XmlPtr(kz4::xml::ToXml(record.source)));
  identifier->appendChild(
      steps::NewElement(document, kz4::uri::kXades132, xades + "Issuer", record.issuer));
  identifier->appendChild(
      steps::NewElement(document, kz4::uri::kXades132, xades + "IssueTime", record.issueTime));
  ref->appendChild(identifier);
  return ref;
}

// The DigestValue texts already written below a CertRefs or CRLRefs element.
std::set<std::string> DigestsBelow(DOMNode* refs, const std::string& ds) {
  std::set<std::string> digests;
  // A list that does not exist yet has no digests, so the caller will treat all its references as
  // new.
  if (refs == nullptr) {
    return digests;
  }
  KZ4XMLObject below;
  below.setDoc(refs);
  // One walk for the whole list: a list of many references is not walked again per entry.
  const std::string path = "../" + ds + "DigestValue";
  for (const DOMNode* value : below.findNodes(path.c_str())) {
    // The text is kept as written, without trimming or decoding, so a reference counts as present
    // only if its base64 text is identical.
    digests.insert(kz4::xml::FromXml(value->getTextContent()));
  }
  return digests;
}

// The references container (found, or made with its numbered Id) and its list element.
struct RefsPlace {
  DOMElement* container = nullptr;
  DOMElement* list = nullptr;
  // True when the container was absent and AddXAdESC has to make it. The list can be null in both
  // cases, because an existing container may lack one.
  bool created = false;
};

// Only looks and changes nothing. The missing elements are made later in AddXAdESC, after its
// check that no archive time stamp covers the existing ones.
RefsPlace FindRefs(DOMElement* unsignedSignatureProperties, const char* container,
                   const char* list) {
  RefsPlace place;
  place.container = steps::ChildNamed(unsignedSignatureProperties, container);
  place.created = place.container == nullptr;
  place.list = steps::ChildNamed(place.container, list);
  return place;
}

}  // namespace

// Fills or empties the supplied lists that AddXAdESC later draws on. Kind 0 is a certificate and
// kind 1 a CRL; mode 0 reads from source, mode 1 decodes base64 from data, and mode -1 clears. It
// returns -1 for bad arguments, -2 for unreadable input, -3 for a certificate without issuer and
// -4 for a CRL without issue time.
int32_t KZ4XAdES::AddDataToXAdESC(int32_t kind, int32_t mode, const char* source,
                                  const char* data) try {
  if (mode == -1) {
    if (kind != -1 && kind != 0 && kind != 1) {
      m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
      return -1;
    }
    // The two tests are written as exclusions so that kind -1 passes both: 0 clears the
    // certificates, 1 the CRLs, and -1 everything.
    if (kind != 1) {
      for (auto* list : {&m_cCertList1, &m_cCertList2, &m_cCertList3, &m_cCertList4,
                         &m_cCertList5}) {
        list->clear();
      }
    }
    if (kind != 0) {
      for (auto* list : {&m_cCrlList1, &m_cCrlList2, &m_cCrlList3, &m_cCrlList4}) {
        list->clear();
      }
    }
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return 0;
  }
  const std::string sourceText = source == nullptr ? "" : source;
  const std::string dataText = data == nullptr ? "" : data;
  // Each mode insists only on the text it reads. In mode 1 source may be empty, yet if given it is
  // still stored as the origin of the record.
  if (kind < 0 || kind > 2 || mode < 0 || mode > 1 || (mode == 0 && sourceText.empty()) ||
      (mode == 1 && dataText.empty())) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  Bytes bytes;
  if (mode == 1) {
    bytes = Base64TextToBytes(dataText);
    if (bytes.empty()) {
      m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
      return -2;
    }
  } else if (kind != 2 && (ReadCertDocument(0, sourceText.c_str(), bytes, kind) != 0 ||
                           bytes.empty())) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, nullptr);
    return -2;
  }
  if (kind == 0) {
    // Checked before the first push, because the five lists run in parallel: index k must mean the
    // same certificate in all of them, and a refusal halfway would shift every later entry.
    const std::optional<std::string> issuer = SuppliedIssuerName(bytes);
    if (!issuer) {
      m_error.SetLastError(KZ4ER_XADES_INCORRECT, nullptr);
      return -3;
    }
    KZ4XMLCertificate reader(bytes);
    m_cCertList1.push_back(reader.GetSubjectName());
    m_cCertList2.push_back(sourceText);
    m_cCertList3.push_back(*issuer);
    m_cCertList4.push_back(steps::Sha1Base64(bytes));
    m_cCertList5.push_back(SerialHex(reader));
  } else if (kind == 1) {
    // A CRL reference needs an IssueTime, so a CRL without a readable one is refused before any
    // list is touched.
    const std::optional<std::string> issueTime = steps::CrlIssueTime(bytes);
    if (!issueTime) {
      m_error.SetLastError(KZ4ER_XADES_PASSWORD_INCORRECT, nullptr);
      return -4;
    }
    // The four lists hold source, issuer, issue time and digest, also in parallel. CheckXAdESCCrl
    // builds its record from them in this same order.
    m_cCrlList1.push_back(sourceText);
    m_cCrlList2.push_back(steps::CrlIssuerName(bytes));
    m_cCrlList3.push_back(*issueTime);
    m_cCrlList4.push_back(steps::Sha1Base64(bytes));
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::AddDataToXAdESC", -1);
}

// Describes one certificate for the references. The source stays unset here; CheckXAdESCCert fills
// it if the same certificate was supplied.
KZ4XAdES::xadesc_cert KZ4XAdES::GetXAdESCCert(std::vector<unsigned char> certificate) {
  KZ4XMLCertificate reader(certificate);
  xadesc_cert record;
  const std::vector<std::string> addresses = reader.GetCrlAddresses();
  record.crlAddress = addresses.empty() ? std::string() : addresses.front();
  record.subject = reader.GetSubjectName();
  record.issuer = reader.GetIssuerName();
  record.digest = steps::Sha1Base64(certificate);
  record.serial = SerialHex(reader);
  // Moved last, since the digest above still needs the bytes.
  record.certificate = std::move(certificate);
  return record;
}

// Builds the chain from the given certificate upwards, with that certificate first. It ends at a
// self-issued certificate, which is included, or when no issuer is found, its bytes cannot be
// fetched, or the length limit is reached.
std::vector<KZ4XAdES::xadesc_cert> KZ4XAdES::XAdESCChain(const std::vector<unsigned char>& der) {
  std::vector<xadesc_cert> chain{GetXAdESCCert(der)};
  KZ4Certificate held(der.data(), static_cast<uint32_t>(der.size()));
  while (chain.size() < kLongestChain && held.ChangeCertificateToIssuer()) {
    // The first call asks for the length and the second fetches the bytes. If the two lengths
    // differ, the issuer is dropped and the chain ends there.
    const int length = held.GetCertificateContext(nullptr, 0);
    if (length <= 0) {
      break;
    }
    Bytes issuer(static_cast<size_t>(length));
    if (held.GetCertificateContext(issuer.data(), length) != length) {
      break;
    }
    chain.push_back(GetXAdESCCert(std::move(issuer)));
    if (chain.back().issuer == chain.back().subject) {
      break;
    }
  }
  return chain;
}

// Continues a chain where XAdESCChain stopped, using supplied certificates. With a chain of leaf
// and CA1 and a supplied CA2 that issued CA1, the pass for CA1 appends CA2, and the next pass
// looks for the issuer of CA2 in turn.
int32_t KZ4XAdES::CheckXAdESCCert(std::vector<xadesc_cert>& chain) {
  if (chain.empty()) {
    return -1;
  }
  // Links beyond this count were appended below and already carry their source, so only the
  // original ones are looked up by digest.
  const size_t given = chain.size();
  // The size is read again on each pass, so appended links are visited too.
  for (size_t i = 0; i < chain.size() && chain.size() < kLongestChain; ++i) {
    if (i < given) {
      for (size_t k = 0; k < m_cCertList4.size(); ++k) {
        if (m_cCertList4[k] == chain[i].digest) {
          chain[i].source = m_cCertList2[k];
          break;
        }
      }
    }
    // Only the last link can be extended, and a self-issued one has no further issuer.
    if (i + 1 != chain.size() || chain[i].issuer == chain[i].subject) {
      continue;
    }
    for (size_t k = 0; k < m_cCertList1.size(); ++k) {
      if (m_cCertList1[k] != chain[i].issuer) {
        continue;
      }
      // A supplied certificate already in the chain would make the chain go round forever.
      bool known = false;
      for (const xadesc_cert& link : chain) {
        known = known || link.digest == m_cCertList4[k];
      }
      if (!known) {
        // The new link has names, digest and serial but no certificate bytes, so CheckXAdESCCrl
        // has to find these by digest in the stores.
        chain.push_back({{}, {}, m_cCertList1[k], m_cCertList2[k], m_cCertList3[k],
                         m_cCertList4[k], m_cCertList5[k]});
      }
      // Only the first supplied certificate with the wanted subject counts. If it was already
      // known, nothing is appended and the outer loop ends.
      break;
    }
  }
  return 0;
}

// Appends exactly one entry to crls for each link, an empty one where no CRL was found. AddXAdESC
// depends on this, because it pairs crls[i] with certificates[i].
int32_t KZ4XAdES::CheckXAdESCCrl(const std::vector<xadesc_cert>& chain,
                                 std::vector<xadesc_crl>& crls) {
  for (const xadesc_cert& record : chain) {
    xadesc_crl found;
    bool supplied = false;
    for (size_t k = 0; k < m_cCrlList2.size() && !supplied; ++k) {
      // A supplied CRL takes precedence over one fetched through the certificate, and the first
      // whose issuer name equals the link's is used.
      if (m_cCrlList2[k] == record.issuer) {
        found = {m_cCrlList1[k], m_cCrlList2[k], m_cCrlList3[k], m_cCrlList4[k]};
        supplied = true;
      }
    }
    Bytes certificate = record.certificate;
    for (const char* store : kLookupStores) {
      // The stores are needed only for links without bytes, and not at all when a supplied CRL has
      // already settled the matter.
      if (supplied || !certificate.empty()) {
        break;
      }
      certificate = FindCertificate(store, record.digest);
    }
    const std::vector<std::string> addresses =
        certificate.empty() ? std::vector<std::string>() : KZ4XMLCertificate(certificate).GetCrlAddresses();
    // A certificate that names no CRL address is left without a CRL, since the reference needs the
    // address as its URI.
    if (!supplied && !addresses.empty()) {
      KZ4Certificate held(certificate.data(), static_cast<uint32_t>(certificate.size()));
      int size = 0;
      Bytes crl;
      if (held.GetCRL(nullptr, &size) && size > 0) {
        crl.resize(static_cast<size_t>(size));
        if (!held.GetCRL(crl.data(), &size) || static_cast<size_t>(size) != crl.size()) {
          crl.clear();
        }
      }
      const std::optional<std::string> issueTime =
          crl.empty() ? std::nullopt : steps::CrlIssueTime(crl);
      // Bytes without a readable issue time are treated as if no CRL had been fetched, and the
      // entry stays empty.
      if (issueTime) {
        found = {addresses.front(), record.issuer, *issueTime, steps::Sha1Base64(crl)};
      }
    }
    crls.push_back(found);
  }
  return 0;
}

std::vector<unsigned char> KZ4XAdES::FindCertificate(const char* storeName,
                                                     const std::string& digest) {
  const Bytes wanted = Base64TextToBytes(digest);
  // A SHA-1 digest has 20 bytes, so any other length cannot match and the store is not opened.
  if (wanted.size() != 20 || storeName == nullptr) {
    return {};
  }
  const std::unique_ptr<kz4::certstore::FolderStore> store =
      kz4::certstore::FolderStore::Open(storeName);
  if (!store) {
    return {};
  }
  for (const auto& certificate : store->Snapshot().Certificates()) {
    const Bytes der(certificate->Der().begin(), certificate->Der().end());
    // Decoded bytes are compared, so a different way of writing the same base64 makes no
    // difference.
    if (Base64TextToBytes(steps::Sha1Base64(der)) == wanted) {
      return der;
    }
  }
  return {};
}

// Collects the chains of the signer and the time-stamp authorities, completes them from the
// supplied data and merges their references into the selected signature. An Id, if given, takes
// precedence over the index. It returns -2 if the signature or its signer certificate is unusable
// and -1 for other failures.
int32_t KZ4XAdES::AddXAdESC(int32_t index, const char* id, bool clear) try {
  const bool byId = id != nullptr && *id != '\0';
  if (!byId && index < 0) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  std::string marked;
  // This leaves marks in the object's state, which is why the failure exits that follow clear
  // m_canonicalMarks: a later call must not meet marks of an abandoned edit.
  CanonicalStart(m_signatureDocument, marked, nullptr, 0, nullptr, nullptr);
  KZ4XMLSignature reader(marked.c_str(), index);
  // Certificates and tokens are read from the document as stored: marks would break their
  // base64 texts. The edit is made in the marked form, so the marks can be put back.
  KZ4XMLSignature plain(m_signatureDocument.c_str(), index);
  Bytes certificate;
  // An Id that selects no signature must not extend the one the index selects; bytes that are
  // no certificate would give a reference without issuer and serial, which is no reference.
  if ((byId && (reader.SelectById(id) != 0 || plain.SelectById(id) != 0)) ||
      plain.GetSignerCertificate(certificate) != 0 || certificate.empty() ||
      KZ4XMLCertificate(certificate).GetIssuerElement().empty()) {
    m_canonicalMarks.clear();
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, nullptr);
    return -2;
  }
  std::vector<std::vector<xadesc_cert>> chains{XAdESCChain(certificate)};
  const std::string ds = steps::PrefixWithColon(reader.GetDsPrefix());
  const std::string xades = steps::PrefixWithColon(reader.GetXadesPrefix());
  steps::QualifyingFailure why{};
  DOMNode* qualifyingProperties = steps::QualifyingPropertiesOfSelected(reader, why);
  DOMNode* plainQualifyingProperties = steps::QualifyingPropertiesOfSelected(plain, why);
  if (qualifyingProperties == nullptr || plainQualifyingProperties == nullptr) {
    m_canonicalMarks.clear();
    m_error.SetLastError(why == steps::QualifyingFailure::kNoSignedPropertiesReference
                             ? KZ4ER_XADES_NOT_FOUND
                             : KZ4ER_XADES_INCORRECT,
                         nullptr);
    return -1;
  }
  // New or merged references under or after an archive time stamp would break it.
  if (ArchiveTimeStampForbidsChange(plainQualifyingProperties)) {
    m_canonicalMarks.clear();
    m_error.SetLastError(KZ4ER_XADES_ARCHIVE_COVERED, nullptr);
    return -1;
  }
  // An empty optional aborts the call, while an empty list simply leaves the signer's chain as the
  // only one.
  const std::optional<std::vector<Bytes>> authorities =
      steps::TimeStampAuthorityCertificates(plainQualifyingProperties);
  if (!authorities) {
    m_canonicalMarks.clear();
    m_error.SetLastError(KZ4ER_XADES_PASSWORD_INCORRECT, nullptr);
    return -1;
  }
  for (const Bytes& authority : *authorities) {
    chains.push_back(XAdESCChain(authority));
  }
  std::vector<xadesc_cert> certificates;
  std::vector<xadesc_crl> crls;
  for (std::vector<xadesc_cert>& chain : chains) {
    // Must run before the CRL step, which adds one entry per link: a link appended afterwards
    // would have no CRL entry, and all later pairs would be shifted.
    CheckXAdESCCert(chain);
    CheckXAdESCCrl(chain, crls);
    certificates.insert(certificates.end(), chain.begin(), chain.end());
  }

  // From here on the tree of reader is edited. The stored document is replaced only by
  // ReloadOrKeep at the end.
  DOMElement* unsignedSignatureProperties =
      steps::UnsignedSignatureProperties(qualifyingProperties, xades);
  RefsPlace certRefs = FindRefs(unsignedSignatureProperties, "CompleteCertificateRefs", "CertRefs");
  RefsPlace crlRefs = FindRefs(unsignedSignatureProperties, "CompleteRevocationRefs", "CRLRefs");
  // References an archive time stamp covers stay as they were stamped.
  if ((!certRefs.created && steps::CoveredByArchiveTimeStamp(certRefs.container)) ||
      (!crlRefs.created && steps::CoveredByArchiveTimeStamp(crlRefs.container))) {
    m_canonicalMarks.clear();
    m_error.SetLastError(KZ4ER_XADES_ARCHIVE_COVERED, nullptr);
    return -1;
  }
  xercesc::DOMDocument* document = reader.GetDocument();
  // Both Ids are tested together so that the pair shares one number: if only Id-REV-REFS-0 is
  // taken, both new containers get 1.
  int32_t n = 0;
  while (steps::AnyIdInUse(reader.GetSignatureNode(),
                           {"Id-CERT-REFS-" + std::to_string(n), "Id-REV-REFS-" + std::to_string(n)})) {
    ++n;
  }
  // The tuples hold pointers, so a container made in the loop is stored in certRefs or crlRefs
  // itself. Existing containers keep their Id.
  for (auto [place, container, prefix] :
       {std::tuple{&certRefs, "CompleteCertificateRefs", "Id-CERT-REFS-"},
        std::tuple{&crlRefs, "CompleteRevocationRefs", "Id-REV-REFS-"}}) {
    if (place->created) {
      place->container = steps::NewElement(document, kz4::uri::kXades132, xades + container);
      place->container->setAttribute(kz4::xml::XmlPtr(kz4::xml::ToXml("Id")),
                                     kz4::xml::XmlPtr(kz4::xml::ToXml(prefix + std::to_string(n))));
      unsignedSignatureProperties->appendChild(place->container);
    }
  }
  // Starting from the digests already written makes a repeated call add nothing twice. The same
  // sets also catch an authority shared by several chains, which is then referenced once.
  std::set<std::string> certDigests = DigestsBelow(certRefs.list, ds);
  std::set<std::string> crlDigests = DigestsBelow(crlRefs.list, ds);
  if (certRefs.list == nullptr) {
    certRefs.list = steps::ChildNamedOrAppended(certRefs.container, xades, "CertRefs");
  }
  for (size_t i = 0; i < certificates.size(); ++i) {
    if (certDigests.insert(certificates[i].digest).second) {
      certRefs.list->appendChild(CertElement(document, ds, xades, certificates[i]));
    }
    // Completeness is tested first, so the digest of an empty entry never enters the set.
    if (!crls[i].Complete() || !crlDigests.insert(crls[i].digest).second) {
      continue;
    }
    // Made only when there is a CRL reference to put in it, so no empty CRLRefs is written.
    if (crlRefs.list == nullptr) {
      crlRefs.list = steps::ChildNamedOrAppended(crlRefs.container, xades, "CRLRefs");
    }
    crlRefs.list->appendChild(CrlRefElement(document, ds, xades, crls[i]));
  }

  KZ4XMLObject whole;
  whole.setDoc(document);
  std::string text;
  CanonicalEnd(whole.getXml(), text, 1, nullptr, nullptr);
  if (!ReloadOrKeep(text)) {
    m_error.SetLastError(KZ4ER_XADES_PARSE_FAILED, nullptr);
    return -1;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  // The supplied data is dropped only after success, so a caller can retry a failed call without
  // supplying it again.
  if (clear) {
    AddDataToXAdESC(-1, -1, nullptr, nullptr);
  }
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::AddXAdESC", -1);
}

// Loads the edited text, or puts the earlier document back if the text is empty or does not load.
// The copy is taken first because a failed load may already have changed the stored document.
bool KZ4XAdES::ReloadOrKeep(const std::string& text) {
  const std::string before = m_signatureDocument;
  if (!text.empty() && SetSignatureFile2(1, text.c_str())) {
    return true;
  }
  if (!before.empty()) {
    SetSignatureFile2(1, before.c_str());
  }
  return false;
}
