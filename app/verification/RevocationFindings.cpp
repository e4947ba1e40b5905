#include "RevocationFindings.h"

#include <ctime>
#include <optional>

#include "AnalizeSign.h"
#include "MomentTexts.h"
#include "MyCertificate.h"
#include "RevocationTimes.h"
#include "TextConversions.h"
#include "VerifyFindings.h"

namespace {

constexpr int kOcspUnknown = 2;
constexpr int kOcspNoStatus = -8;
// A produced-at time follows the three parts of an answer's request identifier.
constexpr size_t kProducedAtPart = 3;

std::optional<std::time_t> MomentOf(const std::u16string& date) {
  return MomentOfDateText(NarrowFromWide(date));
}

// The ordered item of the certificate among the signature's own certificates, or null.
const ValidationDataItem* CarriedCertificate(const AnalizeSign& analysis,
                                             const std::vector<uint8_t>& certificate) {
  for (const ValidationDataItem& item : analysis.Certificates()) {
    if (item.der == certificate) {
      return &item;
    }
  }
  return nullptr;
}

// The short name of the issuer of the certificate at the ordering's position, as a CRL placed
// there is named.
std::u16string IssuerAt(const AnalizeSign& analysis, int32_t position) {
  const std::vector<ValidationDataItem>& certificates = analysis.Certificates();
  return position >= 0 && static_cast<size_t>(position) < certificates.size()
             ? certificates[static_cast<size_t>(position)].issuerName
             : std::u16string();
}

}  // namespace

std::u16string CarriedRevocationText(const AnalizeSign& analysis, const std::u16string& date) {
  const CarriedRevocationFinding& finding = analysis.CarriedFinding();
  const std::optional<std::time_t> moment = MomentOf(date);
  if (finding.source != CarriedRevocationFinding::Source::Ocsp || !finding.revokedAt || !moment ||
      *finding.revokedAt > *moment) {
    return {};
  }
  return FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByCarriedAnswer),
                     {MomentText(*finding.revokedAt), MomentText(*moment)});
}

std::u16string OpenRevocationText(const AnalizeSign& analysis, int ocspAnswer,
                                  const std::u16string& responder, const std::u16string& date) {
  std::u16string text;
  if (ocspAnswer == kOcspUnknown) {
    text = FormatTexts(RevocationDataText(RevocationDataLine::kResponderUnknown), {responder});
  } else if (ocspAnswer == kOcspNoStatus && !responder.empty()) {
    text = FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {responder});
  }
  std::u16string lists;
  const std::optional<std::time_t> moment = MomentOf(date);
  for (const size_t k : analysis.CarriedFinding().endedCrls) {
    const ValidationDataItem& crl = analysis.Crls()[k];
    const std::optional<RevocationWindow> window = CrlWindow(crl.der);
    if (window && moment) {
      lists +=
          (lists.empty() ? u"" : u"; ") +
          FormatTexts(RevocationDataText(RevocationDataLine::kEndedCrl),
                      {IssuerAt(analysis, crl.kind), MomentText(window->end), MomentText(*moment)});
    }
  }
  return text + (text.empty() ? u"" : u"; ") +
         (lists.empty() ? VerifyText(verifytext::kNoRevocationList) : lists);
}

std::vector<RevocationSource> CarriedSources(const AnalizeSign& analysis,
                                             const std::vector<uint8_t>& certificate) {
  const CarriedRevocationFinding& finding = analysis.CarriedFinding();
  if (finding.source == CarriedRevocationFinding::Source::Crl &&
      finding.value < analysis.Crls().size()) {
    const ValidationDataItem* judged = CarriedCertificate(analysis, certificate);
    const std::optional<RevocationWindow> window = CrlWindow(analysis.Crls()[finding.value].der);
    RevocationSource source{RevocationSource::Kind::CarriedCrl, judged ? judged->issuerName : u"",
                            0, 0};
    if (window) {
      source.issued = window->thisUpdate;
      source.until = window->end == RevocationWindow{}.end ? 0 : window->end;
    }
    return {source};
  }
  if (finding.source == CarriedRevocationFinding::Source::Ocsp &&
      finding.value < analysis.Ocsps().size()) {
    const std::vector<std::string>& parts = analysis.Ocsps()[finding.value].issuerParts;
    const std::optional<std::time_t> produced =
        parts.size() > kProducedAtPart ? MomentOfDateText(parts[kProducedAtPart]) : std::nullopt;
    return {{RevocationSource::Kind::CarriedOcsp, {}, produced.value_or(0), 0}};
  }
  return {};
}

RevocationSource FetchedAnswer(const std::u16string& responder) {
  return {RevocationSource::Kind::FetchedOcsp, responder, std::time(nullptr), 0};
}

RevocationSource StoreLists(const std::vector<uint8_t>& certificate) {
  MyCertificate names;
  RevocationSource source;
  if (!certificate.empty() && names.SetCertificate(certificate)) {
    source.name = names.GetShortIssuerName();
  }
  return source;
}

std::u16string RevocationSourceText(const RevocationSource& source) {
  switch (source.kind) {
    case RevocationSource::Kind::CarriedCrl:
      return FormatTexts(RevocationDataText(RevocationDataLine::kCarriedCrl),
                         {source.name, MomentText(source.issued),
                          source.until != 0 ? MomentText(source.until) : u"-"});
    case RevocationSource::Kind::CarriedOcsp:
      return FormatTexts(RevocationDataText(RevocationDataLine::kCarriedOcsp),
                         {MomentText(source.issued)});
    case RevocationSource::Kind::FetchedOcsp:
      return FormatTexts(RevocationDataText(RevocationDataLine::kFetchedOcsp),
                         {source.name, MomentText(source.issued)});
    case RevocationSource::Kind::StoreCrl:
      break;
  }
  return FormatTexts(RevocationDataText(RevocationDataLine::kStoreCrl), {source.name});
}
