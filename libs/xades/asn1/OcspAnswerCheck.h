// The checks an OCSP answer must pass before its certificate status is believed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "KZ4XAdESExport.h"

// Default of the setting KZ4_OCSP_MAX_AGE: seven days, in seconds.
// How far an answer's thisUpdate may stand ahead of this computer's clock (a responder's clock
// running a little fast), online and carried alike.
inline constexpr long kOcspClockSkewSeconds = 300;
inline constexpr uint64_t kDefaultOcspMaxAgeSeconds = 7 * 24 * 60 * 60;
// Largest value of the setting taken; a larger one leaves the default in force.
inline constexpr uint64_t kMostOcspMaxAgeSeconds = 366 * 24 * 60 * 60;

// The setting KZ4_OCSP_MAX_AGE (read at each call), else the default: how old the thisUpdate of
// an answer without nextUpdate may be. The program judges the answers a signature carries by it
// too.
KZ4XADES_API uint64_t OcspMaxAgeSeconds();

// What is at hand to judge the answer's signer by: certificates among which a responder
// certificate the answer does not embed is looked for (candidates only: the issuer stays the one
// anchor), and the lists (DER) that may say whether a delegated responder was revoked.
struct OcspResponderEvidence {
  std::vector<std::vector<unsigned char>> certificates;
  std::vector<std::vector<unsigned char>> crls;
};

// The certificate status (0 good, 1 revoked, 2 unknown) the answer gives for the request's
// certificate, when the answer is a successful OCSPResponse whose signer CarriedOcspSignerOf
// takes (the issuer itself, or a responder the issuer gave OCSP signing, judged at the answer's
// producedAt with its path, purpose, dates and, without id-pkix-ocsp-nocheck, its revocation by
// the evidence's lists; a responder whose status is not known there signs nothing), which holds a
// SingleResponse naming the request's certificate (the status is read from that entry, wherever
// it stands among the answer's entries; an entry whose CertID is hashed by another algorithm
// names it too, and entries naming it that do not all give the same status leave the answer
// unbelieved), whose nonce (when it carries one) equals the request's, and whose entries naming
// it lie inside their validity window (five minutes of clock skew allowed). An
// entry without nextUpdate promises nothing about later times: its thisUpdate may then be at
// most OcspMaxAgeSeconds old, so that an old answer replayed without nonce is not believed.
// nullopt when the answer does not hold.
std::optional<int> OcspAnswerStatus(const std::vector<unsigned char>& request,
                                    const std::vector<unsigned char>& answer,
                                    const std::vector<unsigned char>& issuerDer,
                                    const OcspResponderEvidence& atHand = {});

// The believed status with, for "revoked", what the entry naming the certificate says of the
// revocation: its revocationTime (nothing when it does not read) and its CRLReason (-1 when it
// carries none). Entries naming it that give other times leave the answer unbelieved.
struct OcspAnswerWord {
  int status = 0;
  std::optional<std::int64_t> revokedAt;
  int reason = -1;
};
std::optional<OcspAnswerWord> OcspAnswerWordOf(const std::vector<unsigned char>& request,
                                               const std::vector<unsigned char>& answer,
                                               const std::vector<unsigned char>& issuerDer,
                                               const OcspResponderEvidence& atHand = {});

// True when OcspAnswerStatus names a status.
bool OcspAnswerHolds(const std::vector<unsigned char>& request,
                     const std::vector<unsigned char>& answer,
                     const std::vector<unsigned char>& issuerDer,
                     const OcspResponderEvidence& atHand = {});
