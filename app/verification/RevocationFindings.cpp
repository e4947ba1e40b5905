/*
 * Turns what an AnalizeSign holds about a certificate's revocation into texts and RevocationSource
 * records. Texts are templates filled with names and moments; records are built first and become
 * report rows later, in RevocationSourceText. The signature's own data is reached through
 * CarriedFinding(), whose source tells whether its value is an index into Crls() or into Ocsps(),
 * so the two must be read together. A date that cannot be read leaves a text shorter or empty
 * instead of stopping the run.
 */
#include "RevocationFindings.h"

#include <ctime>
#include <optional>

#include "AnalizeSign.h"
#include "MomentTexts.h"
#include "MyCertificate.h"
#include "status/RevocationTimes.h"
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
  // Compared by the whole encoding, so another certificate of the same issuer or subject does not
  // match.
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
  // A negative position, or one past the last certificate, gives an empty name.
  return position >= 0 && static_cast<size_t>(position) < certificates.size()
             ? certificates[static_cast<size_t>(position)].issuerName
             : std::u16string();
}

// When the carried answer at the position was produced; nothing when that does not read.
std::optional<std::time_t> ProducedAt(const AnalizeSign& analysis, size_t answer) {
  if (answer >= analysis.Ocsps().size()) {
    return std::nullopt;
  }
  const std::vector<std::string>& parts = analysis.Ocsps()[answer].issuerParts;
  // The time sits at index 3, so at least four parts are needed; an answer with only three gives
  // nothing.
  return parts.size() > kProducedAtPart ? MomentOfDateText(parts[kProducedAtPart]) : std::nullopt;
}

// Why the signature's own answers settle nothing, before what the responder said.
std::u16string CarriedAnswersText(const CarriedRevocationFinding& finding) {
  std::u16string text;
  if (finding.answerUnknown) {
    text = RevocationDataText(RevocationDataLine::kCarriedAnswerUnknown);
  }
  // Both flags can be set at once; the two reasons are then joined by "; ".
  if (finding.answerSignerNotAllowed) {
    text += (text.empty() ? u"" : u"; ") + RevocationDataText(RevocationDataLine::kCarriedAnswerNotAllowed);
  }
  return text;
}

}  // namespace

std::u16string CarriedRevocationText(const AnalizeSign& analysis, const std::u16string& date) {
  const CarriedRevocationFinding& finding = analysis.CarriedFinding();
  const std::optional<std::time_t> moment = MomentOf(date);
  // A revocation at the very second of the date counts: revoked at 12:00:00 and judged at 12:00:00
  // gives a text, judged at 11:59:59 gives none. A date that does not read also gives none.
  if (finding.source != CarriedRevocationFinding::Source::Ocsp || !finding.revokedAt || !moment ||
      *finding.revokedAt > *moment) {
    return {};
  }
  // The answer that told it is named by when it was produced, as the report lists it.
  if (const std::optional<std::time_t> produced = ProducedAt(analysis, finding.value)) {
    return FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByCarriedAnswerIssued),
                       {MomentText(*finding.revokedAt), MomentText(*moment), MomentText(*produced)});
  }
  // The production time did not read, so the wording without it is used; the revocation is still
  // told.
  return FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByCarriedAnswer),
                     {MomentText(*finding.revokedAt), MomentText(*moment)});
}

std::u16string OpenRevocationText(const AnalizeSign& analysis, int ocspAnswer,
                                  const std::u16string& responder, const std::u16string& date) {
  // The answer has up to three parts in a fixed order: the signature's own answers, the responder
  // asked, the CRLs. The last part is there in every case, as a list of ended CRLs or as the line
  // that none was found.
  std::u16string text = CarriedAnswersText(analysis.CarriedFinding());
  std::u16string asked;
  // Any other answer adds nothing about the responder; a missing answer is told only when there is
  // an address to name.
  if (ocspAnswer == kOcspUnknown) {
    asked = FormatTexts(RevocationDataText(RevocationDataLine::kResponderUnknown), {responder});
  } else if (ocspAnswer == kOcspNoStatus && !responder.empty()) {
    asked = FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {responder});
  }
  // The separator is written only between two parts that both have text, so neither a leading nor
  // a doubled "; " appears.
  text += (text.empty() || asked.empty() ? u"" : u"; ") + asked;
  std::u16string lists;
  const std::optional<std::time_t> moment = MomentOf(date);
  for (const size_t k : analysis.CarriedFinding().endedCrls) {
    // The finding holds indexes into Crls(), not the lists themselves.
    const ValidationDataItem& crl = analysis.Crls()[k];
    const std::optional<RevocationWindow> window = CrlWindow(crl.der);
    // A CRL whose times do not read is left out. When every one is left out, or the date does not
    // read, the text ends with the line for no list.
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
  // Gives one source at most. The index is checked against the list its source belongs to, and a
  // finding that fits neither case gives an empty vector.
  const CarriedRevocationFinding& finding = analysis.CarriedFinding();
  if (finding.source == CarriedRevocationFinding::Source::Crl &&
      finding.value < analysis.Crls().size()) {
    // The CRL is named by the issuer of the judged certificate, taken from the signature's own
    // certificates; the name stays empty when the certificate is not among them.
    const ValidationDataItem* judged = CarriedCertificate(analysis, certificate);
    const std::optional<RevocationWindow> window = CrlWindow(analysis.Crls()[finding.value].der);
    RevocationSource source{RevocationSource::Kind::CarriedCrl, judged ? judged->issuerName : u"",
                            0, 0};
    if (window) {
      source.issued = window->thisUpdate;
      // An end equal to that of a fresh window means that the CRL has no nextUpdate. It is
      // recorded as 0, which the report row shows as "-".
      source.until = window->end == RevocationWindow{}.end ? 0 : window->end;
    }
    return {source};
  }
  if (finding.source == CarriedRevocationFinding::Source::Ocsp &&
      finding.value < analysis.Ocsps().size()) {
    // A production time that does not read is recorded as 0.
    return {{RevocationSource::Kind::CarriedOcsp, {}, ProducedAt(analysis, finding.value).value_or(0), 0}};
  }
  return {};
}

RevocationSource FetchedAnswer(const std::u16string& responder) {
  // The time is the computer's clock at this call, so the record should be made as soon as the
  // answer arrives.
  return {RevocationSource::Kind::FetchedOcsp, responder, std::time(nullptr), 0};
}

RevocationSource StoreLists(const std::vector<uint8_t>& certificate) {
  MyCertificate names;
  // A new source is already of the StoreCrl kind with no times. An empty certificate, or one that
  // does not load, only leaves the name empty.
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
      // Leads to the return after the switch, which also serves a value outside the enumeration.
      break;
  }
  return FormatTexts(RevocationDataText(RevocationDataLine::kStoreCrl), {source.name});
}
