#include "ValidationDataCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "AnalizeSign.h"
#include "CurrentScreenTexts.h"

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

std::vector<size_t> UncoveredCertificates(const std::vector<ValidationDataItem>& certificates,
                                          const std::vector<ValidationDataItem>& crls,
                                          const std::vector<ValidationDataItem>& ocsps) {
  const auto coveredBy = [](const std::vector<ValidationDataItem>& values, size_t position) {
    return std::any_of(values.begin(), values.end(),
                       [position](const ValidationDataItem& value) { return value.kind == static_cast<int32_t>(position); });
  };
  std::vector<size_t> uncovered;
  for (size_t i = 0; i < certificates.size(); ++i) {
    // A self-signed root is trusted as it stands: nobody answers for its revocation.
    if (certificates[i].kind != kRoot && !coveredBy(crls, i) && !coveredBy(ocsps, i)) {
      uncovered.push_back(i);
    }
  }
  return uncovered;
}

ValidationDataVerdict JudgeValidationData(const std::vector<ValidationDataItem>& certificates,
                                          const std::vector<ValidationDataItem>& crls,
                                          const std::vector<ValidationDataItem>& ocsps) {
  if (!ChainsComplete(certificates)) {
    return ValidationDataVerdict::CertificateChainsIncomplete;
  }
  if (!UncoveredCertificates(certificates, crls, ocsps).empty()) {
    return ValidationDataVerdict::RevocationDataIncomplete;
  }
  return ValidationDataVerdict::Complete;
}

std::u16string SignatureValidationData::UncoveredNames() const {
  std::u16string names;
  for (const size_t position : UncoveredCertificates(certificates, crls, ocsps)) {
    names += (names.empty() ? u"" : u"\r\n") + certificates[position].subjectName;
  }
  return names;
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

SignatureValidationData ReadEmbeddedValidationData(const std::u16string& signedText, int signature) {
  AnalizeSign analysis(1, signedText);
  return ReadSignatureValidationData(analysis, signature).value_or(SignatureValidationData{});
}

ValidationDataVerdict JudgeSignatureValidationData(const std::u16string& signedText, int signature) {
  return ReadEmbeddedValidationData(signedText, signature).Verdict();
}

int ValidationDataVerdictText(ValidationDataVerdict verdict) {
  switch (verdict) {
    case ValidationDataVerdict::CertificateChainsIncomplete:
      return 50;
    case ValidationDataVerdict::RevocationDataIncomplete:
      return 51;
    case ValidationDataVerdict::Complete:
      break;
  }
  return -1;
}

std::u16string IncompleteValidationDataQuestion(const SignatureValidationData& data, bool engineMissedRevocation) {
  constexpr int kUncoveredLead = 37;
  constexpr int kKeepQuestion = 38;
  const auto& easy = g_pScreenTexts[ScreenTextKind::PropertyEasy];
  const auto& extension = g_pScreenTexts[ScreenTextKind::PropertyEasyAppend];
  const ValidationDataVerdict verdict = data.Verdict();
  std::u16string missing;
  if (verdict == ValidationDataVerdict::RevocationDataIncomplete) {
    missing = extension[kUncoveredLead].text + u"\r\n" + data.UncoveredNames();
  } else if (verdict == ValidationDataVerdict::CertificateChainsIncomplete) {
    missing = easy[ValidationDataVerdictText(verdict)].text;
  } else if (engineMissedRevocation) {
    // The engine knows of a certificate left without any revocation value the lists do not show.
    missing = easy[ValidationDataVerdictText(ValidationDataVerdict::RevocationDataIncomplete)].text;
  } else {
    return {};
  }
  return missing + u"\r\n\r\n" + extension[kKeepQuestion].text;
}
