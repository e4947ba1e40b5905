/*
 * Walks a certification path from the judged certificate upward, gathering CRL addresses and OCSP
 * answers, and later weighs the revoked answers against a check time. WalkChain builds the path
 * once and hands each level to VisitLevel, which appends to one WalkResult; its revocations are
 * what RevokedWithin reads once the time is known. ChooseListMode stands apart and turns caller
 * flags into a trusted-list mode. These functions keep no state between calls.
 */
#include "CertificateStatusSteps.h"

#include <algorithm>

#include "KZ4XMLCertificate.h"
#include "OcspExchange.h"

namespace kz4::xades::status {

namespace {

bool IsWebAddress(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// One level of the walk: CRL addresses collected, the responder asked.
void VisitLevel(size_t level, const Bytes& current, const std::optional<Bytes>& issuer,
                const WalkSwitches& switches, const std::vector<Bytes>& registeredPairs,
                WalkResult& result) {
  if (switches.crl) {
    for (const std::string& address : KZ4XMLCertificate(current).GetCrlAddresses()) {
      if (IsWebAddress(address) &&
          std::ranges::find(result.crlAddresses, address) == result.crlAddresses.end()) {
        result.crlAddresses.push_back(address);
      }
    }
  }
  // CRL addresses are collected before this test, so with firstAsked 1 the level 0 certificate
  // still gives its addresses but is not asked.
  if (level < switches.firstAsked) {
    return;
  }
  const std::optional<std::string> responder =
      ocsp::ResponderFor(registeredPairs, current, switches.ocsp);
  // An OCSP request identifies a certificate through its issuer's name and key, so a level without
  // an issuer stays unanswered.
  if (!responder || !issuer) {
    return;
  }
  const ocsp::Exchange exchange = ocsp::AskResponder(*responder, current, *issuer);
  switch (exchange.status) {
    case ocsp::kGood:
      result.confirmed.push_back(current);
      break;
    case ocsp::kRevoked:
      result.revocations.push_back({level, current, exchange.revocation});
      break;
    default:
      break;  // unknown or no believed answer: the certificate needs a CRL
  }
}

}  // namespace

ListChoice ChooseListMode(int32_t flags) {
  ListChoice choice{flags, kTslStores};
  if (choice.flags & kCheckListOfLists) {
    choice.tslMode = kTslListOfLists;
    choice.flags = (choice.flags & ~kCheckListOfLists) | kCheckIssuerLevelOnly;
  }
  // Tested second so that it overrides: flags 0x6 first select the list of lists, then the
  // national list, and both bits end up cleared.
  if (choice.flags & kCheckNationalList) {
    choice.tslMode = kTslNational;
    choice.flags = (choice.flags & ~kCheckNationalList) | kCheckIssuerLevelOnly;
  }
  return choice;
}

WalkResult WalkChain(std::span<const unsigned char> certificate, const WalkSwitches& switches,
                     const std::vector<Bytes>& registeredPairs, const std::vector<Bytes>& carried) {
  WalkResult result;
  const std::vector<Bytes> path = ocsp::PathOf(certificate, carried);
  for (size_t level = 0; level < path.size(); ++level) {
    VisitLevel(level, path[level], ocsp::IssuerAt(path, level), switches, registeredPairs, result);
    if (switches.signerOnly) {
      break;
    }
  }
  return result;
}

bool RevokedWithin(const std::vector<AnsweredRevocation>& revocations, int32_t flags,
                   std::time_t time, std::optional<std::time_t> tokenTime,
                   std::vector<Bytes>& confirmed, std::optional<kz4::core::Revocation>* later) {
  bool revoked = false;
  for (const AnsweredRevocation& answered : revocations) {
    if ((flags & kCheckIssuerLevelOnly) != 0 && answered.level != 0) {
      continue;
    }
    // The loop goes on after a standing revocation, since the remaining levels may still add to
    // confirmed and to *later.
    if (kz4::core::RevocationStands(answered.revocation, time, tokenTime)) {
      revoked = true;
      continue;
    }
    confirmed.push_back(answered.certificate);
    if (answered.level == 0 && later != nullptr) {
      *later = answered.revocation;
    }
  }
  return revoked;
}

}  // namespace kz4::xades::status
