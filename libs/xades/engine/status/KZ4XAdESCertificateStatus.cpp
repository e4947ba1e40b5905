// Certificate status members: the verdict of KZ4Certificate::IsValid over the signer's (or a
// given) certificate, prepared by a walk up its chain that installs CRLs and collects OCSP
// confirmations, and the CRL and OCSP-responder settings the walk uses.
#include <cstring>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "CarriedCertificates.h"
#include "CertificateArmour.h"
#include "CertificateStatusSteps.h"
#include "CertificateVerdictText.h"
#include "CheckMoment.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "TrustedListSettings.h"

namespace {

namespace status = kz4::xades::status;

constexpr char kNoCertificateText[] = "Internal error - no certificate in signature node";
constexpr char kNegativeNumberText[] = "Number or cerificate <0.";

// JudgeSignerCertificate applies this after ChooseListMode has cleared the two list bits, so those
// do not count against its caller; JudgeNumberedCertificate applies it to the flags as it gets
// them.
bool FlagsPassOn(int32_t flags) { return (flags & ~status::kFlagsPassedOn) == 0; }

}  // namespace

// Opens a new reader on the held document at signature n. On failure the error record is already
// set, so callers only have to return; on success the record is left as it was.
std::optional<std::vector<unsigned char>> KZ4XAdES::SignerCertificateNumber(int32_t n) {
  KZ4XMLSignature reader(m_signatureDocument.c_str(), n);
  std::vector<unsigned char> certificate;
  // The kind is tested first, so the certificate is read only from a node recognised as a
  // signature. A read that succeeds with no bytes counts as not found.
  if (reader.signatureKind < kSignatureKindXmlDsig ||
      reader.GetSignerCertificate(certificate) < 0 || certificate.empty()) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, kNoCertificateText);
    return std::nullopt;
  }
  return certificate;
}

std::vector<std::vector<unsigned char>> KZ4XAdES::CarriedCertificatesNumber(int32_t n) {
  return KZ4XMLSignature(m_signatureDocument.c_str(), n).CarriedCertificates();
}

// One address that cannot be installed does not stop the others. Each InstallCRL call rewrites
// m_error, so the verdict has to be recorded after this loop.
void KZ4XAdES::InstallCrls(const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    InstallCRL(0, address.c_str());
  }
}

// Gives 1 for valid, -1 for not valid and 0 when the date is refused, in which case no check is
// made. The core's IsValid decides first, then a standing OCSP revocation overrides it. The
// members cleared at the start carry the details of the verdict to later readers.
int32_t KZ4XAdES::JudgeCertificate(const char* date,
                                   const std::vector<std::vector<unsigned char>>* confirmed,
                                   const std::vector<status::AnsweredRevocation>& revocations,
                                   int32_t flags, int32_t* status,
                                   std::span<const unsigned char> certificate, int32_t tslMode,
                                   const std::vector<std::vector<unsigned char>>& carried,
                                   std::optional<std::time_t> tokenTime) {
  // Cleared before the date is read, so that a refused date does not leave the details of an
  // earlier verdict behind.
  m_refusedIssuer.clear();
  m_certificateWithoutCrl.clear();
  m_laterRevocation.reset();
  m_refusal = {};
  const auto time = kz4::core::CheckMoment(date, kz4::win::CurrentSystemTime());
  if (const auto* refused = std::get_if<kz4::core::DateRefused>(&time)) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, kz4::core::DateRefusedText(*refused));
    return 0;
  }
  KZ4Certificate judged;
  judged.SetLogFile(m_log);
  // The core takes a 32-bit length. Empty or longer input is not handed over, and the check below
  // then runs on an object without a certificate.
  if (!certificate.empty() && certificate.size() <= UINT32_MAX) {
    judged.SetCertificate(certificate.data(), static_cast<uint32_t>(certificate.size()));
  }
  judged.OfferIntermediates(carried);
  judged.JudgeForTokenOf(tokenTime);
  // The list of lists is fetched at first need and then stays in m_tslText3, so later verdicts of
  // this object reuse it. Plain store checks skip the fetch.
  if (tslMode != status::kTslStores) {
    if (m_tslText3.empty()) {
      SetTsl(kz4::core::CurrentTrustedListSettings().listOfListsAddress.c_str(), 0);
    }
    judged.SetTsl(m_tslText3.c_str(), m_tslText1.c_str());
  }
  if (status != nullptr) {
    *status = 0;
  }
  const kz4::win::FileTime& at = std::get<kz4::win::FileTime>(time);
  // An answer whose revocation came after the time tells the level's status then, as a "good"
  // would; one that stands outweighs whatever the CRLs at hand say, or their absence.
  std::vector<std::vector<unsigned char>> answered =
      confirmed != nullptr ? *confirmed : std::vector<std::vector<unsigned char>>();
  std::optional<kz4::core::Revocation> answeredLater;
  // Has to run before IsValid: it adds the certificates whose revocation came later to answered,
  // and IsValid takes them as confirmed. The list is a copy, so the caller's own stays unchanged.
  const bool revoked = status::RevokedWithin(revocations, flags, kz4::win::UnixFromFileTime(at),
                                             tokenTime, answered, &answeredLater);
  bool valid = judged.IsValid(&at, &answered, flags, status, tslMode);
  uint32_t code = judged.GetLastError();
  m_refusedIssuer = judged.RefusedIssuer();
  // A later revocation learnt from a responder for the certificate itself goes before the one the
  // core found.
  m_laterRevocation = answeredLater ? answeredLater : judged.LaterRevocation();
  m_refusal = judged.RefusedPath();
  // The certificate that lacked a CRL is kept for this one code; with other codes the member stays
  // empty.
  if (code == KZ4ER_NO_VALID_CRL) {
    m_certificateWithoutCrl = judged.UnlistedCertificate();
  }
  // Replaces whatever IsValid found. If it returned true with code 0, the result here still
  // becomes -1 with the revoked code. The details are emptied because they would explain a
  // different refusal.
  if (revoked) {
    valid = false;
    code = KZ4ER_CERTIFICATE_NOT_VALID_REVOKED;
    m_refusedIssuer.clear();
    m_certificateWithoutCrl.clear();
    m_laterRevocation.reset();
    m_refusal = {};
  }
  // Written last: the text is derived from the final pair of valid and code, and it replaces
  // errors left by the CRL installs or the list fetch.
  m_error.SetLastError(code, kz4::core::CertificateVerdictText(valid, code));
  return valid ? 1 : -1;
}

// Judges the given bytes without a walk of its own, so no CRLs are installed and no revocations
// are passed on; only the caller's confirmations count. A null certificate becomes an empty span
// whatever length says.
bool KZ4XAdES::VerifyCertificate(int32_t n, const char* date,
                                 const std::vector<std::vector<unsigned char>>* confirmed,
                                 int32_t flags, int32_t* status, const unsigned char* certificate,
                                 unsigned long length, int32_t tslMode) try {
  const std::span<const unsigned char> bytes =
      certificate == nullptr ? std::span<const unsigned char>()
                             : std::span<const unsigned char>(certificate, length);
  return JudgeNumberedCertificate(n, date, confirmed, {}, flags, status, bytes, tslMode);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyCertificate", false);
}

// Adds the certificates carried by signature n to the judging of the bytes given. The three
// results of JudgeCertificate shrink to a bool, so a refused date and an invalid certificate both
// give false and differ only in the error record.
bool KZ4XAdES::JudgeNumberedCertificate(
    int32_t n, const char* date, const std::vector<std::vector<unsigned char>>* confirmed,
    const std::vector<status::AnsweredRevocation>& revocations, int32_t flags, int32_t* status,
    std::span<const unsigned char> certificate, int32_t tslMode) {
  // Repeated here because the overload taking raw certificate bytes enters at this point, without
  // passing through JudgeSignerCertificate.
  m_refusedIssuer.clear();
  m_certificateWithoutCrl.clear();
  m_refusal = {};
  if (!FlagsPassOn(flags)) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  LogOperation("%s", "VerifyCertificate called");
  if (n < 0) {
    LogOperation("%s", kNegativeNumberText);
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  std::vector<std::vector<unsigned char>> carried = CarriedCertificatesNumber(n);
  // The addresses the judged chain names are asked only where it reaches a trusted root, which
  // the signature's own certificates may link it to.
  const kz4::http::CarriedCertificates offered(carried);
  return JudgeCertificate(date, confirmed, revocations, flags, status, certificate, tslMode,
                          carried) == 1;
}

// Starts without answers of its own and asks from level 0, so the signer's certificate is included
// in the walk.
bool KZ4XAdES::VerifyCertificate(int32_t n, const char* date, int32_t crl, int32_t ocsp,
                                 int32_t flags, int32_t* status) try {
  return JudgeSignerCertificate(n, date, crl, ocsp, flags, status, {}, std::nullopt, 0);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyCertificate", false);
}

// The caller's answer for the signer arrives in answered or revoked and joins what the walk finds.
// The CRL switch is 0, so this path installs no CRLs.
bool KZ4XAdES::VerifyAnsweredCertificate(int32_t n, const char* date, bool ocspAbove,
                                         int32_t flags,
                                         const std::vector<std::vector<unsigned char>>& answered,
                                         int32_t* status,
                                         const std::optional<kz4::core::Revocation>& revoked) try {
  // The signer's own level was asked by the caller: the walk asks from its issuer up.
  return JudgeSignerCertificate(n, date, 0, ocspAbove ? 1 : 0, flags, status, answered, revoked,
                                1);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyAnsweredCertificate", false);
}

// Runs in a fixed order: choose the list mode, check flags and index, read the signer's
// certificate, walk its chain, install the CRLs, merge the caller's answers, judge. Each early
// return leaves its reason in the error record.
bool KZ4XAdES::JudgeSignerCertificate(int32_t n, const char* date, int32_t crl, int32_t ocsp,
                                      int32_t flags, int32_t* status,
                                      const std::vector<std::vector<unsigned char>>& answered,
                                      const std::optional<kz4::core::Revocation>& revoked,
                                      size_t firstAsked) {
  m_refusedIssuer.clear();
  m_certificateWithoutCrl.clear();
  m_refusal = {};
  m_tslText2.clear();
  // Cuts the held document at its first zero byte, so its size agrees with the c_str() view the
  // readers get. Text without such a byte keeps its length.
  m_signatureDocument.resize(std::strlen(m_signatureDocument.c_str()));
  const status::ListChoice choice = status::ChooseListMode(flags);
  // Set before the checks, so that a caller whose flags or index are refused reads 0 and not an
  // old value.
  if (status != nullptr) {
    *status = 0;
  }
  if (!FlagsPassOn(choice.flags)) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (n < 0) {
    LogOperation("%s", kNegativeNumberText);
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  const std::optional<std::vector<unsigned char>> certificate = SignerCertificateNumber(n);
  if (!certificate) {
    return false;
  }
  const std::vector<std::vector<unsigned char>> carried = CarriedCertificatesNumber(n);
  // Not read again below. It is a named local so that it lives through the walk, the CRL installs
  // and the verdict; a temporary would end at once.
  const kz4::http::CarriedCertificates offered(carried);
  // Only the lowest bit of crl counts, while any nonzero ocsp does: crl 2 collects no addresses,
  // ocsp 2 asks the responders. In the national-list mode the walk ends after the signer.
  status::WalkResult walk =
      status::WalkChain(*certificate,
                        {.crl = (crl & 1) != 0,
                         .ocsp = ocsp != 0,
                         .signerOnly = choice.tslMode == status::kTslNational,
                         .firstAsked = firstAsked},
                        m_ocspCertificates, carried);
  // Installed before judging, so that the check can find these lists in the store.
  InstallCrls(walk.crlAddresses);
  walk.confirmed.insert(walk.confirmed.end(), answered.begin(), answered.end());
  // Entered at level 0, the level that RevokedWithin judges even under kCheckIssuerLevelOnly.
  if (revoked) {
    walk.revocations.push_back({0, *certificate, *revoked});
  }
  return JudgeNumberedCertificate(n, date, &walk.confirmed, walk.revocations, choice.flags,
                                  status, *certificate, choice.tslMode);
}

// The result and *valid are the same value, so false may mean an invalid certificate or a failed
// call; the error record tells which. Both switches are 0, yet responders registered through
// SetOCSPAddress are still asked.
bool KZ4XAdES::VerifyCertificate(int32_t n, const char* date, bool* valid) try {
  if (valid == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  *valid = VerifyCertificate(n, date, 0, 0, 0, nullptr);
  return *valid;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyCertificate", false);
}

// Judges a certificate given by the caller, such as a token's, without reading the signature
// document. The result is that of JudgeCertificate, and an escaped exception also gives -1.
int32_t KZ4XAdES::VerifyCertificate(const char* date, bool crl, bool ocsp, int32_t flags,
                                    int32_t* status, const std::vector<unsigned char>& certificate,
                                    const std::vector<std::vector<unsigned char>>& carried,
                                    const std::vector<std::vector<unsigned char>>& answered) try {
  return JudgeWalkedCertificate(date, crl, ocsp, flags, status, certificate, carried, answered,
                                std::nullopt, std::nullopt);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyCertificate", -1);
}

int32_t KZ4XAdES::JudgeWalkedCertificate(const char* date, bool crl, bool ocsp, int32_t flags,
                                         int32_t* status,
                                         const std::vector<unsigned char>& certificate,
                                         const std::vector<std::vector<unsigned char>>& carried,
                                         const std::vector<std::vector<unsigned char>>& answered,
                                         const std::optional<kz4::core::Revocation>& revoked,
                                         std::optional<std::time_t> tokenTime) {
  // The chain's addresses are asked as for a signer: the token's own certificates may link it to
  // a trusted root, and nothing a signature judged before carried does.
  const kz4::http::CarriedCertificates offered(carried);
  // signerOnly and firstAsked keep their defaults, so the walk covers the whole path and asks from
  // level 0.
  status::WalkResult walk =
      status::WalkChain(certificate, {.crl = crl, .ocsp = ocsp}, m_ocspCertificates, carried);
  InstallCrls(walk.crlAddresses);
  walk.confirmed.insert(walk.confirmed.end(), answered.begin(), answered.end());
  if (revoked) {
    // Level 0 again, because the caller's answer is about the judged certificate itself and not
    // about an issuer.
    walk.revocations.push_back({0, certificate, *revoked});
  }
  LogOperation("%s", "VerifyCertificate called");
  // The caller's flags reach the check as they are.
  return JudgeCertificate(date, &walk.confirmed, walk.revocations, flags, status, certificate,
                          status::kTslStores, carried, tokenTime);
}
