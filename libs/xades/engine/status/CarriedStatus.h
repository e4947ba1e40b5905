// The judgement of a certificate from a signature's own validation data (certificates, CRLs and
// OCSP answers carried in its X-L properties), without any store list or server: the issuer
// among the carried certificates, that issuer's path to an anchor, what a carried list says for
// the certificate (its scope read by kz4::certstore::JudgeCrl), what the carried answers say,
// and a revocation against the time judged (kz4::core::RevocationStands).
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "KZ4XAdESExport.h"

namespace kz4::xades::status {

using Der = std::vector<unsigned char>;

// What carried data say of a certificate at a moment.
inline constexpr int kCarriedNothing = 0;    // no list or answer speaks for the moment
inline constexpr int kCarriedNotListed = 1;  // a list or answer clears it
inline constexpr int kCarriedOnHold = 2;     // a list holds it (certificateHold only)
inline constexpr int kCarriedRevoked = 3;    // a revocation that stands at the moment
inline constexpr int kCarriedNoIssuer = -5;  // no carried certificate can have issued it then

// The first of the certificates that can have issued the certificate at the moment: its subject
// name encoding equals the certificate's issuer name encoding byte for byte, it is within its
// validity period and its key verifies the certificate's signature. Empty when none.
KZ4XADES_API Der CarriedIssuerOf(const Der& certificate, const std::vector<Der>& certificates,
                                 std::time_t moment);

// What the first of the lists that counts says of the certificate: a list counts when its
// issuer name encoding equals the issuer's subject name encoding, it is current at the moment,
// the issuer's key verifies it and X.509 reads it as speaking for the certificate (its issuing
// distribution point's scope; a delta list of the issuer among them completes it, a delta list
// alone is none). kCarriedNotListed, kCarriedOnHold, kCarriedRevoked or kCarriedNothing;
// outCrl, when given, gets the position of that list.
KZ4XADES_API int CarriedCrlVerdict(const Der& certificate, const Der& issuer,
                                   const std::vector<Der>& crls, std::time_t moment,
                                   size_t* outCrl = nullptr);

// What the answers at the positions tell at the moment (OcspWordAt): kCarriedRevoked when one
// tells a revocation that stands at the moment, whatever the others say; else kCarriedNotListed
// when one says "good" or a revocation only after the moment; kCarriedNothing when none speaks
// for it. With the deciding answer's position and, when revoked, its time.
struct CarriedOcspVerdict {
  int verdict = kCarriedNothing;
  size_t answer = 0;
  std::optional<std::time_t> revokedAt;
};
KZ4XADES_API CarriedOcspVerdict JudgeCarriedAnswers(const std::vector<size_t>& answers,
                                                    const std::vector<Der>& ocsps,
                                                    std::time_t moment);

// True when the issuer is a CA whose certification path, through the "CA" store and the carried
// certificates, reaches a certificate of the "Root" store or of the carried CA certificates at
// the moment (KZ4Certificate::PathReachesAnchor).
KZ4XADES_API bool CarriedIssuerAnchored(const Der& issuer, const std::vector<Der>& certificates,
                                        std::time_t moment);

// True when the bytes are one certificate and the moment lies within its validity period.
KZ4XADES_API bool WithinValidityAt(const Der& certificate, std::time_t moment);

// True when the list (DER) names the certificate (DER) with the reason certificateHold only.
KZ4XADES_API bool IsCertificateOnHold(const Der& certificate, const Der& crl);

// The whole judgement from carried data. The answers about a certificate under an issuer are the
// caller's to choose (which answers a responder of that issuer signed): answersFor gives their
// positions in `ocsps`. A revocation an answer tells is not undone by a list or another answer;
// otherwise a carried list that speaks decides, then the answers.
struct CarriedJudgement {
  enum class Source { kNone, kCrl, kOcsp };
  int verdict = kCarriedNothing;  // the codes above
  Der issuer;                     // the carried issuer found (empty with kCarriedNoIssuer)
  Source source = Source::kNone;
  size_t value = 0;  // the deciding list's or answer's position
  std::optional<std::time_t> revokedAt;
};
using AnswersFor = std::function<std::vector<size_t>(const Der& certificate, const Der& issuer)>;
KZ4XADES_API CarriedJudgement JudgeFromCarriedData(const Der& certificate,
                                                   const std::vector<Der>& certificates,
                                                   const std::vector<Der>& crls,
                                                   const std::vector<Der>& ocsps,
                                                   const AnswersFor& answersFor,
                                                   std::time_t moment);

// True when the carried data clear every level above a certificate, from its issuer up to the
// first self-issued one, each as JudgeFromCarriedData judges it at the moment. A level they
// revoke, hold or say nothing of (no list or answer that speaks for it, no carried issuer) leaves
// the path to the check of every level, as when nothing is carried.
KZ4XADES_API bool CarriedUpperLevelsCleared(const Der& issuer, const std::vector<Der>& certificates,
                                            const std::vector<Der>& crls, const std::vector<Der>& ocsps,
                                            const AnswersFor& answersFor, std::time_t moment);

}  // namespace kz4::xades::status
