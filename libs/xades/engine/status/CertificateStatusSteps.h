// The steps of the certificate-status members: the walk up a certificate's chain that fetches
// CRL addresses and OCSP confirmations. The check time and the verdict's texts are the core's
// (CheckMoment.h, CertificateVerdictText.h), shared with the XML-DSig library.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CertificateCheckFlags.h"
#include "RevocationMoment.h"

namespace kz4::xades::status {

using Bytes = std::vector<unsigned char>;

// Check flags the verdict passes on (issuer level only, no CRL needed, no validity periods,
// accepted without effect), and the two the six-argument member turns into a list mode.
inline constexpr int32_t kFlagsPassedOn = kz4::core::kCheckIssuerLevelOnly | kz4::core::kCheckNoCrlRequired |
                                          kz4::core::kCheckNoValidityPeriods | kz4::core::kCheckNoEffect;
using kz4::core::kCheckIssuerLevelOnly;
using kz4::core::kCheckListOfLists;
using kz4::core::kCheckNationalList;

// Trusted-list modes of KZ4Certificate::IsValid.
inline constexpr int kTslStores = 0;
inline constexpr int kTslNational = 1;
inline constexpr int kTslListOfLists = 2;

// The flags and trusted-list mode the six-argument member hands on: 0x2 asks for the list of
// lists, 0x4 for the national list (0x4 wins); either one also checks the issuer level only.
struct ListChoice {
  int32_t flags;
  int tslMode;
};
ListChoice ChooseListMode(int32_t flags);

struct WalkSwitches {
  bool crl = false;         // collect the CRL addresses the certificates name
  bool ocsp = false;        // ask the responder each certificate names
  bool signerOnly = false;  // stop after the first certificate
  size_t firstAsked = 0;    // responders are asked from this level up
};

// A level a responder answered "revoked" for: its certificate and what the answer said.
struct AnsweredRevocation {
  size_t level = 0;  // 0 the certificate judged
  Bytes certificate;
  kz4::core::Revocation revocation;
};

struct WalkResult {
  std::vector<Bytes> confirmed;                 // certificates a responder answered "good" for
  std::vector<AnsweredRevocation> revocations;  // levels answered "revoked"
  std::vector<std::string> crlAddresses;        // web addresses, each once, in the order found
};

// Walks the certificate's certification path (ocsp::PathOf, with the certificates the signature
// or token carries) up to its self-signed root or the last certificate it reaches. A certificate
// with a pair in registeredPairs is asked at the registered address whatever the switches say.
WalkResult WalkChain(std::span<const unsigned char> certificate, const WalkSwitches& switches,
                     const std::vector<Bytes>& registeredPairs, const std::vector<Bytes>& carried);

// Whether a responder answered "revoked" for a level the verdict judges with these flags (the
// certificate itself only with kCheckIssuerLevelOnly, else every level of the chain) with a
// revocation that stands at the time (kz4::core::RevocationStands, tokenTime as there). An
// answer whose revocation came later tells the level's status at the time: its certificate is
// added to `confirmed`, and to *later (may be null) for the certificate itself.
bool RevokedWithin(const std::vector<AnsweredRevocation>& revocations, int32_t flags,
                   std::time_t time, std::optional<std::time_t> tokenTime,
                   std::vector<Bytes>& confirmed,
                   std::optional<kz4::core::Revocation>* later);

}  // namespace kz4::xades::status
