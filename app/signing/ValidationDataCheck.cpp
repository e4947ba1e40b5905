#include "ValidationDataCheck.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AnalizeSign.h"
#include "status/CertificateAddresses.h"
#include "MomentTexts.h"
#include "CurrentScreenTexts.h"
#include "status/RevocationTimes.h"
#include "TextConversions.h"
#include "VerifyFindings.h"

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
                                          const std::vector<ValidationDataItem>& crls,
                                          const std::vector<ValidationDataItem>& ocsps,
                                          std::time_t signatureTime) {
  if (!ChainsComplete(certificates)) {
    return ValidationDataVerdict::CertificateChainsIncomplete;
  }
  if (!JudgeRevocation(certificates, crls, ocsps, signatureTime).uncovered.empty()) {
    return ValidationDataVerdict::RevocationDataIncomplete;
  }
  return ValidationDataVerdict::Complete;
}

std::u16string SignatureValidationData::UncoveredNames() const {
  std::u16string names;
  for (const size_t position : Revocation().uncovered) {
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
  // Without a readable signature time stamp the time is now (MomentOfDateText of an empty text).
  const std::optional<std::time_t> stamped = MomentOfDateText(NarrowFromWide(own.GetXadesTTimeStamp(-1)));
  return SignatureValidationData{own.Certificates(), own.Crls(), own.Ocsps(),
                                 stamped.value_or(std::time(nullptr))};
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

namespace {

// The pages' three texts about revocation at the signature's time, the lines of one unused entry
// of the time-stamp settings page's kind (the pages' own kinds have no room left): a certificate
// revoked before it, one revoked after it, a revocation list that ended before it.
enum class RevocationLine { RevokedBefore, RevokedAfter, StaleCrl };
std::u16string RevocationText(RevocationLine line) {
  constexpr int kRevocationLines = 0;
  return LineOfText(g_pScreenTexts[ScreenTextKind::PropageConfTSA][kRevocationLines].text,
                    static_cast<size_t>(line));
}
std::u16string RevokedBeforeText() { return RevocationText(RevocationLine::RevokedBefore); }
std::u16string RevokedAfterText() { return RevocationText(RevocationLine::RevokedAfter); }
std::u16string StaleCrlText() { return RevocationText(RevocationLine::StaleCrl); }

// One line a certificate: its name, when it was revoked and the signature's time.
std::u16string RevocationLines(const std::u16string& format, const std::vector<CertificateRevocation>& revoked,
                               const SignatureValidationData& data) {
  std::u16string lines;
  for (const CertificateRevocation& revocation : revoked) {
    lines += (lines.empty() ? u"" : u"\r\n") +
             FormatTexts(format, {data.certificates[revocation.certificate].subjectName,
                                  MomentText(revocation.revokedAt), MomentText(data.signatureTime)});
  }
  return lines;
}

// One line a revocation list that ended before the signature's time: its issuer and its end.
std::u16string StaleCrlLines(const std::vector<size_t>& staleCrls, const SignatureValidationData& data) {
  std::u16string lines;
  for (const size_t k : staleCrls) {
    const ValidationDataItem& crl = data.crls[k];
    const std::optional<RevocationWindow> window = CrlWindow(crl.der);
    if (!window || crl.kind < 0 || static_cast<size_t>(crl.kind) >= data.certificates.size()) {
      continue;
    }
    lines += u"\r\n" + FormatTexts(StaleCrlText(), {data.certificates[static_cast<size_t>(crl.kind)].issuerName,
                                                      MomentText(window->end), MomentText(data.signatureTime)});
  }
  return lines;
}

// Why the certificate at the position has no revocation data, in the verification page's words:
// what its responder answered ("unknown", carried or told by the engine that asked it and wrote
// no answer, or nothing), and that no CRL of its issuer came.
std::u16string WhyUncovered(const SignatureValidationData& data, size_t position, const AnsweredUnknown& answeredUnknown) {
  constexpr int kUnknownStatus = 2;
  const auto here = [&](const ValidationDataItem& item) { return item.kind == static_cast<int32_t>(position); };
  const bool unknown =
      std::find(answeredUnknown.begin(), answeredUnknown.end(), data.certificates[position].der) !=
          answeredUnknown.end() ||
      std::any_of(data.ocsps.begin(), data.ocsps.end(), [&](const ValidationDataItem& item) {
        const std::optional<OcspEntry> entry = here(item) ? ReadOcspEntry(item.der) : std::nullopt;
        return entry && entry->status == kUnknownStatus;
      });
  const bool answered = unknown || std::any_of(data.ocsps.begin(), data.ocsps.end(), here);
  const std::u16string responder = WideFromNarrow(OcspAddressOfCertificate(data.certificates[position].der));
  std::u16string why;
  if (unknown) {
    why = responder.empty() ? RevocationDataText(RevocationDataLine::kCarriedAnswerUnknown)
                            : FormatTexts(RevocationDataText(RevocationDataLine::kResponderUnknown), {responder});
  } else if (!answered && !responder.empty()) {
    why = FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {responder});
  }
  // A list that came but ended too early is named on a line of its own.
  if (std::none_of(data.crls.begin(), data.crls.end(), here)) {
    why += (why.empty() ? u"" : u"; ") + RevocationDataText(RevocationDataLine::kNoIssuerCrl);
  }
  return why;
}

// One line a certificate without revocation data: its name and why.
std::u16string UncoveredLines(const SignatureValidationData& data, const RevocationCoverage& revocation,
                              const AnsweredUnknown& answeredUnknown) {
  std::u16string lines;
  for (const size_t position : revocation.uncovered) {
    const std::u16string why = WhyUncovered(data, position, answeredUnknown);
    lines += (lines.empty() ? u"" : u"\r\n") + data.certificates[position].subjectName +
             (why.empty() ? u"" : u": " + why);
  }
  return lines;
}

// What is missing: the chains, or the certificates without revocation data and the lists that
// ended too early; empty when nothing is.
std::u16string MissingValidationData(const SignatureValidationData& data, const RevocationCoverage& revocation,
                                     bool engineMissedRevocation, const AnsweredUnknown& answeredUnknown) {
  constexpr int kUncoveredLead = 37;
  const auto& easy = g_pScreenTexts[ScreenTextKind::PropertyEasy];
  const auto& extension = g_pScreenTexts[ScreenTextKind::PropertyEasyAppend];
  const ValidationDataVerdict verdict = data.Verdict();
  if (verdict == ValidationDataVerdict::RevocationDataIncomplete) {
    return extension[kUncoveredLead].text + u"\r\n" + UncoveredLines(data, revocation, answeredUnknown) +
           StaleCrlLines(revocation.staleCrls, data);
  }
  if (verdict == ValidationDataVerdict::CertificateChainsIncomplete) {
    return easy[ValidationDataVerdictText(verdict)].text;
  }
  if (engineMissedRevocation) {
    // The engine knows of a certificate left without any revocation value the lists do not show.
    return easy[ValidationDataVerdictText(ValidationDataVerdict::RevocationDataIncomplete)].text;
  }
  return {};
}

}  // namespace

std::u16string IncompleteValidationDataQuestion(const SignatureValidationData& data, bool engineMissedRevocation,
                                               const AnsweredUnknown& answeredUnknown) {
  constexpr int kKeepQuestion = 38;
  const RevocationCoverage revocation = data.Revocation();
  const std::u16string missing = MissingValidationData(data, revocation, engineMissedRevocation, answeredUnknown);
  if (missing.empty()) {
    return {};
  }
  const std::u16string revokedAfter = RevocationLines(RevokedAfterText(), revocation.revokedAfter, data);
  return (revokedAfter.empty() ? u"" : revokedAfter + u"\r\n\r\n") + missing + u"\r\n\r\n" +
         g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][kKeepQuestion].text;
}

ValidationDataReport ReportValidationData(const SignatureValidationData& data, bool engineMissedRevocation,
                                          const AnsweredUnknown& answeredUnknown) {
  const RevocationCoverage revocation = data.Revocation();
  if (!revocation.revokedBefore.empty()) {
    return {ValidationDataOutcome::Refuse, RevocationLines(RevokedBeforeText(), revocation.revokedBefore, data)};
  }
  const std::u16string question = IncompleteValidationDataQuestion(data, engineMissedRevocation, answeredUnknown);
  if (!question.empty()) {
    return {ValidationDataOutcome::AskToKeep, question};
  }
  return {ValidationDataOutcome::Keep, RevocationLines(RevokedAfterText(), revocation.revokedAfter, data)};
}
