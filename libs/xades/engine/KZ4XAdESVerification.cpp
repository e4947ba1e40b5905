// Verification of one signature of the loaded signature document: its value, each of its
// references (elements of the document, registered or readable outside documents, the enveloping
// document) and, through the signed properties, its signature policy.
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "DigestUtilities.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignature.h"
#include "KZ4XMLSignatureChecks.h"
#include "ScopedCleanup.h"
#include "XmlDsigAlgorithms.h"

namespace {

constexpr uint32_t kNoSignature = 0x20000001;
constexpr uint32_t kDocumentUnread = 0x20000031;
constexpr uint32_t kNoReference = 0x20000032;
constexpr uint32_t kBadReference = 0x20000034;
constexpr uint32_t kBadValue = 0x20000035;
constexpr uint32_t kDigestDiffers = 0x20000036;
constexpr uint32_t kOtherSigner = 0x20000037;
// The signature names an algorithm or transform the verifier does not implement.
constexpr uint32_t kUnsupportedAlgorithm = 0x20000039;
constexpr char kUnsupportedText[] = "nieobsługiwany algorytm (unsupported algorithm)";
constexpr int32_t kDigestMismatch = -15;
constexpr int32_t kEnvelopedMismatch = 25;

}  // namespace

int32_t KZ4XAdES::GetEpesVerify() { return m_epesVerifyResult; }

bool KZ4XAdES::VerifySignature(int32_t index, bool* outcome) try {
  m_epesVerifyResult = 0;
  if (outcome != nullptr) {
    *outcome = false;
  }
  if (m_signatureDocument.empty() || index < 0) {
    m_error.SetLastError(kNoSignature, "Podpis nie został wykryty(1)");
    return false;
  }
  // Every way out from here forgets the marks, those of earlier calls too.
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });

  // The reader gets the document as stored, not a marked copy: a mark stands in the text
  // values the checks read (a SignatureValue or DigestValue whose line breaks are written as
  // "&#13;", a certificate, an address) and would corrupt them. The canonical re-serialisation
  // the digests go through writes references and drops comments as Canonical XML does.
  const std::string& document = m_signatureDocument;
  // Nor does it get the object's marks: none were made in this text, and a record left by an
  // earlier call would rewrite any text that happens to read like its mark.
  KZ4XMLSignature reader(document.c_str(), index);
  if (document.empty()) {
    m_error.SetLastError(kDocumentUnread, "Błąd odczytu dokumentu z podpisem(1)");
    return false;
  }
  if (reader.signatureKind < 1) {
    m_error.SetLastError(kNoReference, "Błąd odczytu dokumentu z podpisem (2)");
    return false;
  }
  const int32_t value = reader.VerifySignatureValue();
  if (value == kValueSignerAmbiguous) {
    m_error.SetLastError(kOtherSigner,
                         "KeyInfo - nie można jednoznacznie wskazać certyfikatu podpisującego: "
                         "KeyInfo podaje kilka certyfikatów, z których żaden nie jest wskazany w "
                         "SigningCertificate ani nie jest jedynym, który nie wystawił innego (13)");
    return false;
  }
  if (value == kValueUnsupportedAlgorithm) {
    m_error.SetLastError(kUnsupportedAlgorithm,
                         (std::string("SignatureMethod/CanonicalizationMethod - ") +
                          kUnsupportedText + " (20)")
                             .c_str());
    return false;
  }
  if (value <= 0) {
    m_error.SetLastError(kBadValue, "Podpis jest niepoprawny (3)");
    return false;
  }

  // Every enveloped reference is checked, each over its own transforms.
  struct EnvelopedReference {
    std::vector<unsigned char> digest;
    std::string xpath;
  };
  std::vector<EnvelopedReference> enveloped;
  for (int32_t k = 0;; ++k) {
    std::string uri;
    std::vector<unsigned char> digest;
    std::string xpath;
    std::string transform;
    const int32_t read = reader.GetReferenceData(k, uri, digest, xpath, transform);
    if (read == kReferenceNotFound) {
      break;
    }
    if (read == kReferenceUnsupportedAlgorithm) {
      m_error.SetLastError(kUnsupportedAlgorithm, ("Reference " + std::to_string(k) + " - " +
                                                   kUnsupportedText + ": " + transform + " (21)")
                                                      .c_str());
      return false;
    }
    if (read == kReferenceDigestLength) {
      m_error.SetLastError(kUnsupportedAlgorithm,
                           ("Reference " + std::to_string(k) + " - " + kUnsupportedText +
                            ": DigestValue does not have the length of its DigestMethod (22)")
                               .c_str());
      return false;
    }
    if (read < 0) {
      m_error.SetLastError(kBadReference, read == kReferenceIdRepeated
                                              ? (uri + " - " + kRepeatedIdText).c_str()
                                              : "Bad reference block");
      return false;
    }
    if (uri.empty()) {
      enveloped.push_back({std::move(digest), std::move(xpath)});
      continue;
    }
    if (uri[0] == '#') {
      const int32_t checked = reader.VerifyIdReference(uri, digest, transform);
      if (checked == kDigestMismatch) {
        m_error.SetLastError(kDigestDiffers,
                             (uri + " - wartość skrótu SHA-1 jest niepoprawna (4)").c_str());
        return false;
      }
      // A valid value made with another certificate than the signed properties name is
      // someone else's signature over this signer's properties.
      const char* mismatch = nullptr;
      if (checked == kIdReferenceCertificateMismatch) {
        mismatch = "CertDigest wskazuje inny certyfikat";
      } else if (checked == kIdReferenceIssuerMismatch) {
        mismatch = "X509IssuerName wskazuje innego wystawcę";
      } else if (checked == kIdReferenceSerialMismatch) {
        mismatch = "X509SerialNumber wskazuje inny numer seryjny";
      }
      if (mismatch != nullptr) {
        m_error.SetLastError(kOtherSigner,
                             (uri +
                              " - certyfikat, którym złożono podpis, nie jest certyfikatem "
                              "wskazanym w podpisanych właściwościach: " +
                              mismatch + " (10)")
                                 .c_str());
        return false;
      }
      if (checked == kIdReferenceRepeated) {
        m_error.SetLastError(kBadReference, (uri + " - " + kRepeatedIdText).c_str());
        return false;
      }
      if (checked == kIdReferenceForeignProperties) {
        m_error.SetLastError(
            kBadReference, (uri + " - podpisane właściwości leżą poza tym podpisem (11)").c_str());
        return false;
      }
      if (checked < 0) {
        m_error.SetLastError(kBadReference, (uri + " - błąd odczytu dokumentu (5)").c_str());
        return false;
      }
      if (checked > 0) {
        m_epesVerifyResult = checked;
      }
      continue;
    }
    if (!VerifyOutsideReference(uri, digest)) {
      return false;
    }
  }

  // Qualifying properties that no reference covers were never signed: such a signature must not
  // pass as the XAdES signature it looks like, nor lend them to the getters. Checked before the
  // enveloped references take the signature out of the reader's document.
  if (!KZ4XMLSignature::QualifyingPropertiesCovered(reader.GetSignatureNode(),
                                                    reader.GetDsPrefix())) {
    m_error.SetLastError(kBadReference,
                         "QualifyingProperties - podpisane właściwości nie są objęte żadną "
                         "referencją (12)");
    return false;
  }
  for (const EnvelopedReference& reference : enveloped) {
    // Each check takes the signature out of its reader's document: one reader per reference,
    // selecting the same signature of the same text.
    KZ4XMLSignature envelopedReader(document.c_str(), index);
    const int32_t checked =
        envelopedReader.VerifyEnvelopedReference(reference.digest, reference.xpath);
    if (checked == kEnvelopedMismatch) {
      m_error.SetLastError(kDigestDiffers,
                           "Wartość skrótu SHA-1 dokumentu do której został dołączony podpis "
                           "(enveloped-signature) (8)");
      return false;
    }
    if (checked != 0) {
      m_error.SetLastError(kBadReference, "Enveloped-signature read error (9)");
      return false;
    }
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  if (outcome != nullptr) {
    *outcome = true;
  }
  return true;
} catch (...) {
  if (outcome != nullptr) {
    *outcome = false;
  }
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifySignature", false);
}

bool KZ4XAdES::VerifyOutsideReference(const std::string& uri,
                                      const std::vector<unsigned char>& digest) {
  // The reference's own algorithm: its DigestMethod, whose length the reader has checked.
  const XmlDsigDigest* algorithm = DigestOfLength(digest.size());
  for (size_t k = 0; k < m_refNames.size(); ++k) {
    if (m_refKinds[k] != 0 || m_refNames[k] != uri) {
      continue;
    }
    // Registered under another hash: the same content digested with the reference's.
    if (m_refDigests[k].size() != digest.size() && algorithm != nullptr) {
      m_refDigests[k] = RegisteredDigest(k, *algorithm);
    }
    if (m_refDigests[k] != digest) {
      m_error.SetLastError(kDigestDiffers,
                           (uri + " wartość skrótu SHA-1 jest niepoprawna (6)").c_str());
      return false;
    }
    return true;
  }

  // Not registered: the URI is read as an address.
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> computed;
  if (algorithm != nullptr && ReadFileDocument(0, uri.c_str(), bytes) == 0 && !bytes.empty()) {
    computed = DigestBytes(*algorithm, bytes.data(), bytes.size());
  }
  if (computed.empty() || computed != digest) {
    m_error.SetLastError(kBadReference, (uri + " błąd odczytu dokumentu (7)").c_str());
    return false;
  }
  return true;
}

std::vector<unsigned char> KZ4XAdES::RegisteredDigest(size_t k, const XmlDsigDigest& algorithm) {
  for (const std::vector<unsigned char>& known : m_refContentDigests[k]) {
    if (known.size() == algorithm.length) {
      return known;
    }
  }
  // Registered by address (its own, or the name when none was given): read it again.
  const std::string& address = m_refSources[k].empty() ? m_refNames[k] : m_refSources[k];
  std::vector<unsigned char> bytes;
  if (ReadFileDocument(0, address.c_str(), bytes) != 0 || bytes.empty()) {
    return {};
  }
  return DigestBytes(algorithm, bytes.data(), bytes.size());
}
