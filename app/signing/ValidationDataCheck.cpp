#include "ValidationDataCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "AnalizeSign.h"

namespace {

constexpr int32_t kSigner = 0;
constexpr int32_t kAuthority = 1;
constexpr int32_t kIssuing = 2;
constexpr int32_t kRoot = 3;

bool KindMayFollow(int32_t previous, int32_t next) {
  if (previous == kRoot) {
    return next == kAuthority;
  }
  return next == kIssuing || next == kRoot;
}

// With one root only: true when the authority's chain (from `authority` to the end) ends in a
// certificate whose issuer is one of the signer's chain before it.
bool AuthorityChainEndsInSignerChain(const std::vector<ValidationDataItem>& certificates, size_t authority) {
  const std::vector<std::string>& issuer = certificates.back().issuerParts;
  if (issuer.empty()) {
    return false;
  }
  return std::any_of(certificates.begin(), certificates.begin() + static_cast<std::ptrdiff_t>(authority),
                     [&](const ValidationDataItem& item) { return item.subjectParts == issuer; });
}

bool ChainsComplete(const std::vector<ValidationDataItem>& certificates) {
  if (certificates.empty() || certificates.front().kind != kSigner) {
    return false;
  }
  int roots = 0;
  size_t authority = 0;
  for (size_t i = 0; i < certificates.size(); ++i) {
    const int32_t kind = certificates[i].kind;
    if (kind < kSigner || kind > kRoot) {
      return false;
    }
    if (i > 0 && !KindMayFollow(certificates[i - 1].kind, kind)) {
      return false;
    }
    roots += kind == kRoot ? 1 : 0;
    if (kind == kAuthority && authority == 0) {
      authority = i;
    }
  }
  if (roots == 2) {
    return true;
  }
  // The signer's chain ends in the only root; the authority's chain must reach it through a
  // certificate listed there.
  return roots == 1 && authority != 0 && certificates.back().kind != kRoot &&
         AuthorityChainEndsInSignerChain(certificates, authority);
}

}  // namespace

ValidationDataVerdict JudgeValidationData(const std::vector<ValidationDataItem>& certificates,
                                          const std::vector<ValidationDataItem>& crls) {
  if (!ChainsComplete(certificates)) {
    return ValidationDataVerdict::CertificateChainsIncomplete;
  }
  if (crls.size() != certificates.size()) {
    return ValidationDataVerdict::CrlsIncomplete;
  }
  for (size_t i = 0; i < crls.size(); ++i) {
    if (crls[i].kind != static_cast<int32_t>(i)) {
      return ValidationDataVerdict::CrlsIncomplete;
    }
  }
  return ValidationDataVerdict::Complete;
}

std::optional<SignatureValidationData> ReadSignatureValidationData(AnalizeSign& document, int signature) {
  std::u16string text;
  if (document.GetCountersignedFile(u"", signature, text) != 0) {
    return std::nullopt;
  }
  AnalizeSign own(1, text);
  // Certificates first: the CRL and OCSP orderings use their order.
  if (own.GetCertificates() < 0 || own.GetCRLs() < 0 || own.GetOCSPs() < 0) {
    return std::nullopt;
  }
  return SignatureValidationData{own.Certificates(), own.Crls(), own.Ocsps()};
}

ValidationDataVerdict JudgeSignatureValidationData(const std::u16string& signedText, int signature) {
  AnalizeSign analysis(1, signedText);
  const SignatureValidationData data =
      ReadSignatureValidationData(analysis, signature).value_or(SignatureValidationData{});
  return JudgeValidationData(data.certificates, data.crls);
}

int ValidationDataVerdictText(ValidationDataVerdict verdict) {
  switch (verdict) {
    case ValidationDataVerdict::CertificateChainsIncomplete:
      return 50;
    case ValidationDataVerdict::CrlsIncomplete:
      return 51;
    case ValidationDataVerdict::Complete:
      break;
  }
  return -1;
}
