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
  if (level < switches.firstAsked) {
    return;
  }
  const std::optional<std::string> responder =
      ocsp::ResponderFor(registeredPairs, current, switches.ocsp);
  if (!responder || !issuer) {
    return;
  }
  switch (ocsp::AskResponder(*responder, current, *issuer).status) {
    case ocsp::kGood:
      result.confirmed.push_back(current);
      break;
    case ocsp::kRevoked:
      result.revokedLevels.push_back(level);
      break;
    default:
      break;  // unknown or no believed answer: the certificate needs a CRL
  }
}

}  // namespace

ListChoice ChooseListMode(int32_t flags) {
  ListChoice choice{flags, kTslStores};
  if (choice.flags & kFlagListOfLists) {
    choice.tslMode = kTslListOfLists;
    choice.flags = (choice.flags & ~kFlagListOfLists) | kFlagIssuerOnly;
  }
  if (choice.flags & kFlagNationalList) {
    choice.tslMode = kTslNational;
    choice.flags = (choice.flags & ~kFlagNationalList) | kFlagIssuerOnly;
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

bool RevokedWithin(const std::vector<size_t>& revokedLevels, int32_t flags) {
  if ((flags & kFlagIssuerOnly) == 0) {
    return !revokedLevels.empty();
  }
  return std::ranges::find(revokedLevels, size_t{0}) != revokedLevels.end();
}

}  // namespace kz4::xades::status
