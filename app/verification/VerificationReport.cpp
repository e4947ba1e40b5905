#include "VerificationReport.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "CurrentScreenTexts.h"
#include "ErrorDescription.h"
#include "MomentTexts.h"
#include "RevocationFindings.h"
#include "TextConversions.h"
#include "VerifyFindings.h"

namespace {

// Row openings. The quoting and blanks differ from row to row; the page has always been written
// so, and compared texts of earlier reports keep matching.
constexpr std::u16string_view kSectionHeading =
    u"<tr><td><font size=\"2\" style=\"text-decoration: underline\" color=\"#0000FF\">";
constexpr std::u16string_view kSignatureHeading =
    u"<tr><td><font size='2' style='text-decoration: underline' color='#0000FF'>";
constexpr std::u16string_view kAuthorityHeading =
    u"<tr><td><font size=\"2\" color=\"#0000FF\" style=\"text-decoration: underline\">";
constexpr std::u16string_view kSubHeading = u"<tr><td>&nbsp;<font size='2' color='#000080'>";
constexpr std::u16string_view kFilesSubHeading =
    u"<tr><td>&nbsp;<font size=\"2\"  color=\"#000080\">";
constexpr std::u16string_view kDataSubHeading = u"<tr><td>&nbsp;<font size='2'  color='#000080'>";
constexpr std::u16string_view kStampSubHeading = u"<tr><td>&nbsp;<font size=\"2\" color=\"#000080\">";
constexpr std::u16string_view kMissingSubHeading =
    u"<tr><td>&nbsp;<font size='2'  color='#FF0000'>";
constexpr std::u16string_view kLine = u"<tr><td>&nbsp;<font size=\"2\">";
constexpr std::u16string_view kRedLine = u"<tr><td>&nbsp;<font color='#FF0000' size=\"2\">";
constexpr std::u16string_view kValue = u"<tr><td>&nbsp;&nbsp;<font size=\"2\">";
constexpr std::u16string_view kFileValue = u"<tr><td>&nbsp;&nbsp;<font size='2'>";
constexpr std::u16string_view kRedValue = u"<tr><td>&nbsp;&nbsp;<font color='#FF0000' size=\"2\">";
constexpr std::u16string_view kRedAuthorityValue =
    u"<tr><td>&nbsp;&nbsp;<font size=\"2\" color='#FF0000'>";
constexpr std::u16string_view kRowEnd = u"</font></td></tr>";

// A result of several lines (a change and the files not found) keeps its line breaks.
std::u16string HtmlLines(const std::u16string& text) {
  std::u16string html = HtmlEscaped(text);
  for (size_t at = html.find(u'\n'); at != std::u16string::npos; at = html.find(u'\n', at)) {
    html.replace(at, 1, u"<br>&nbsp;&nbsp;");
  }
  return html;
}

constexpr uint32_t kSchemaFailed = 0x2;
// Not valid, or not settled for want of a signed file.
constexpr uint32_t kSignatureInvalid = 0x4 | 0x20;
constexpr uint32_t kSignerCertificateNotValid = 0x8 | 0x10;
constexpr uint32_t kAuthorityCertificateNotValid = 0x80 | 0x100;

// Headings and missing-data words of the report window's table.
namespace entry {
constexpr int kSchema = 7;
constexpr int kSignatureForm = 8;
constexpr int kCommitment = 9;
constexpr int kFirstSignature = 10;
constexpr int kFurtherSignature = 11;
constexpr int kResult = 12;
constexpr int kSigningTime = 13;
constexpr int kFiles = 14;
constexpr int kInternalReference = 15;
constexpr int kCertificate = 16;  // after the section's number
constexpr int kCertificateStatus = 17;
constexpr int kSubject = 18;  // 18 to 24: the signer's certificate rows and their missing words
constexpr int kFirstStamp = 26;
constexpr int kArchiveStamp = 27;  // every stamp after the signature time stamp
constexpr int kStampVerdict = 28;
constexpr int kStampTime = 29;
constexpr int kAuthority = 30;
constexpr int kAuthorityStatus = 31;
constexpr int kAuthoritySubject = 32;  // 32 to 38: the authority's certificate rows
}  // namespace entry

std::u16string Number(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Entry i of a list, or null when the list is shorter.
const std::u16string* At(const TextList& list, size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

bool Filled(const std::u16string* text) { return text != nullptr && !text->empty(); }

// The signatures a result describes: one for each signer the worker read, at least one when it
// found any result, never more than its result lines. At least one keeps the time stamps'
// numbering from 5, as it always was.
size_t SignatureCount(const VerifyResult& result) {
  const size_t read = std::max({result.signerSubject.size(), result.signingTime.size(), size_t{1}});
  return std::min(read, result.resultLines.size());
}

// Builds the report's rows one after another.
class ReportRows {
 public:
  void Heading(std::u16string_view opening, int number, const std::u16string& text) {
    Row(opening, Number(number) + u". " + text);
  }
  void SubHeading(std::u16string_view opening, int number, int suffix, const std::u16string& text) {
    Row(opening, SubNumber(number, suffix) + text);
  }
  void Row(std::u16string_view opening, const std::u16string& content) {
    m_html.append(opening).append(content).append(kRowEnd);
  }
  // A certificate row: the heading and its value, or the red heading for missing data.
  void CertificateRow(int number, int suffix, const std::u16string& label,
                      const std::u16string* value, const std::u16string& missing) {
    if (Filled(value)) {
      SubHeading(kDataSubHeading, number, suffix, label + u" " + HtmlEscaped(*value));
    } else {
      SubHeading(kMissingSubHeading, number, suffix, missing);
    }
  }
  // The validity row: the format with the end and the start of validity.
  void ValidityRow(int number, const std::u16string& format, const std::u16string* validTo,
                   const std::u16string* validFrom, const std::u16string& missing) {
    if (Filled(validTo) && Filled(validFrom)) {
      SubHeading(kDataSubHeading, number, 4,
                 FormatTexts(format, {HtmlEscaped(*validTo), HtmlEscaped(*validFrom)}));
    } else {
      SubHeading(kMissingSubHeading, number, 4, missing);
    }
  }
  void QualifiedRow(int number, const std::u16string* qualified, const std::u16string& missing) {
    if (Filled(qualified)) {
      SubHeading(kDataSubHeading, number, 5, HtmlEscaped(*qualified));
    } else {
      SubHeading(kMissingSubHeading, number, 5, missing);
    }
  }
  // The revocation values that judged a certificate, under a heading of their own; nothing when
  // none did.
  void RevocationRows(int number, int suffix, const std::vector<RevocationSource>& sources) {
    if (sources.empty()) {
      return;
    }
    SubHeading(kSubHeading, number, suffix, RevocationDataText(RevocationDataLine::kReportHeading));
    for (const RevocationSource& source : sources) {
      Row(kValue, HtmlEscaped(RevocationSourceText(source)));
    }
  }
  void Append(std::u16string_view html) { m_html.append(html); }
  static std::u16string SubNumber(int number, int suffix) {
    return Number(number) + u"." + Number(suffix) + u" ";
  }
  std::u16string Take() { return std::move(m_html); }

 private:
  std::u16string m_html;
};

}  // namespace

VerificationReport::VerificationReport(ReportTextSource texts) : m_texts(std::move(texts)) {}

VerificationReport VerificationReport::InCurrentLanguage() {
  return VerificationReport([](int entry) {
    return g_pScreenTexts[ScreenTextKind::DialogDesc][entry].text;
  });
}

std::u16string VerificationReport::Text(int entry) const { return m_texts ? m_texts(entry) : u""; }

std::u16string VerificationReport::Build(const VerifyResult& result) const {
  const uint32_t flags = result.flagsCopy;
  ReportRows rows;
  rows.Append(u"<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">");
  // Why the verdict stays open and which time settles it, first, as the page tells it under the
  // verdict.
  if (!result.settlingTimeNote.empty()) {
    rows.Row(kRedLine, HtmlEscaped(result.settlingTimeNote));
  }

  rows.Heading(kSectionHeading, 1, Text(entry::kSchema));
  rows.Row((flags & kSchemaFailed) != 0 ? kRedLine : kLine, HtmlEscaped(result.schemaLine));

  rows.Heading(kSectionHeading, 2, Text(entry::kSignatureForm));
  rows.Row(kLine, HtmlEscaped(result.signatureForm));
  if (!result.commitmentType.empty()) {
    rows.SubHeading(kSubHeading, 2, 1, Text(entry::kCommitment));
    rows.Row(kValue, HtmlEscaped(result.commitmentType));
  }

  // One pair of sections per signature the worker judged, the signature's then its
  // certificate's; result lines beyond the signatures (the policy's, a revocation's) stay in the
  // last signature's result, where they were found.
  const size_t signatures = SignatureCount(result);
  for (size_t i = 0; i < signatures; ++i) {
    const int n = 2 * static_cast<int>(i) + 3;
    const int m = n + 1;
    // The signature's heading names it by its Id, so that a report of several tells them apart.
    rows.Heading(kSignatureHeading, n,
                 i == 0 ? Text(entry::kFirstSignature) +
                              (result.signatureId.empty() ? u"" : u" " + HtmlEscaped(result.signatureId))
                        : Text(entry::kFurtherSignature));
    // A countersignature says which signature it countersigns: its signer and Id.
    if (i == 0 && !result.countersigned.empty()) {
      rows.Row(kLine, HtmlEscaped(CountersignedHeading() + u" " + result.countersigned));
    }
    rows.SubHeading(kSubHeading, n, 1, Text(entry::kResult));
    const size_t lastLine = i + 1 < signatures ? i + 1 : result.resultLines.size();
    for (size_t line = i; line < lastLine; ++line) {
      rows.Row((flags & kSignatureInvalid) != 0 ? kRedValue : kValue, HtmlLines(result.resultLines[line]));
    }
    const std::u16string* signingTime = At(result.signingTime, i);
    rows.SubHeading(kSubHeading, n, 2,
                    Text(entry::kSigningTime) + u"</font><font size='2'>" +
                        (signingTime != nullptr ? HtmlEscaped(*signingTime) : u""));
    if (i == 0) {
      rows.SubHeading(kFilesSubHeading, n, 3, Text(entry::kFiles));
      for (size_t k = 0; k < result.referencedNames.size(); ++k) {
        std::u16string file = HtmlEscaped(PercentDecode(result.referencedNames[k]));
        const std::u16string* localPath = At(result.localPaths, k);
        // A file the user was asked for and did not point to comes back as the bare scheme.
        if (Filled(localPath) && *localPath != u"file:///") {
          file += u" ( " + HtmlEscaped(*localPath) + u" )";
        }
        rows.Row(kFileValue, file);
      }
      for (const std::u16string& reference : result.internalReferences) {
        rows.Row(kFileValue,
                 Text(entry::kInternalReference) + u"\"" + HtmlEscaped(PercentDecode(reference)) + u"\"");
      }
    }

    rows.Heading(kSignatureHeading, m, Text(entry::kCertificate));
    rows.SubHeading(kSubHeading, m, 1, Text(entry::kCertificateStatus));
    if (const std::u16string* status = At(result.certificateStatus, i)) {
      rows.Row((flags & kSignerCertificateNotValid) != 0 ? kRedValue : kValue,
               HtmlEscaped(*status));
    }
    rows.CertificateRow(m, 2, Text(entry::kSubject), At(result.signerSubject, i),
                        Text(entry::kSubject + 1));
    rows.CertificateRow(m, 3, Text(entry::kSubject + 2), At(result.signerIssuer, i),
                        Text(entry::kSubject + 3));
    rows.ValidityRow(m, Text(entry::kSubject + 4), At(result.signerValidTo, i),
                     At(result.signerValidFrom, i), Text(entry::kSubject + 5));
    rows.QualifiedRow(m, At(result.qualified, i), Text(entry::kSubject + 6));
    if (i == 0) {
      rows.RevocationRows(m, 6, result.signerRevocationData);
      for (const std::u16string& note : result.LaterRevocationNotesOf(VerifyResult::kSignerNote)) {
        rows.Row(kRedLine, HtmlEscaped(note));
      }
    }
  }

  // The time stamps, numbered on from the signatures' sections.
  for (size_t j = 0;; ++j) {
    const std::u16string* time = At(result.stampTime, j);
    const std::u16string* status = At(result.authorityStatus, j);
    const std::u16string* subject = At(result.authoritySubject, j);
    const std::u16string* issuer = At(result.authorityIssuer, j);
    const std::u16string* validTo = At(result.authorityValidTo, j);
    const std::u16string* validFrom = At(result.authorityValidFrom, j);
    const std::u16string* qualified = At(result.authorityQualified, j);
    if (time == nullptr || status == nullptr || subject == nullptr || issuer == nullptr ||
        validTo == nullptr || validFrom == nullptr || qualified == nullptr) {
      break;
    }
    const int n = 2 * static_cast<int>(signatures) + 3 + 2 * static_cast<int>(j);
    rows.Heading(
        kSectionHeading, n,
        Text(j == 0 && result.timeStampFlag == 1 ? entry::kFirstStamp : entry::kArchiveStamp));
    // The verdict line is the worker's own HTML, with its font.
    const std::u16string* verdict = At(result.stampVerdict, j);
    rows.Append(kStampSubHeading);
    rows.Append(ReportRows::SubNumber(n, 1) + Text(entry::kStampVerdict) + u" </font>" +
                (verdict != nullptr ? *verdict : u"") + u"</td></tr>");
    rows.SubHeading(kStampSubHeading, n, 2,
                    Text(entry::kStampTime) + u" </font><font size=\"2\">" + HtmlEscaped(ShownDateText(*time)));

    rows.Heading(kAuthorityHeading, n + 1, Text(entry::kAuthority));
    rows.SubHeading(kSubHeading, n + 1, 1, Text(entry::kAuthorityStatus));
    rows.Row((flags & kAuthorityCertificateNotValid) != 0 ? kRedAuthorityValue : kValue,
             HtmlEscaped(*status));
    rows.CertificateRow(n + 1, 2, Text(entry::kAuthoritySubject), subject,
                        Text(entry::kAuthoritySubject + 1));
    rows.CertificateRow(n + 1, 3, Text(entry::kAuthoritySubject + 2), issuer,
                        Text(entry::kAuthoritySubject + 3));
    rows.ValidityRow(n + 1, Text(entry::kAuthoritySubject + 4), validTo, validFrom,
                     Text(entry::kAuthoritySubject + 5));
    rows.QualifiedRow(n + 1, qualified, Text(entry::kAuthoritySubject + 6));
    if (j < result.authorityRevocationData.size()) {
      rows.RevocationRows(n + 1, 6, result.authorityRevocationData[j]);
    }
    for (const std::u16string& note : result.LaterRevocationNotesOf(static_cast<int>(j))) {
      rows.Row(kRedLine, HtmlEscaped(note));
    }
  }

  // The notes (an archive stamp not judged, validation data the newest archive stamp does not
  // protect), told under the time stamps.
  for (const std::u16string& note : result.NotesOfTheSignature()) {
    rows.Row(kRedLine, HtmlEscaped(note));
  }

  rows.Append(u"</table>");
  return rows.Take();
}

std::u16string VerificationReport::Build(const std::vector<const VerifyResult*>& results) const {
  if (results.empty()) {
    return Build(VerifyResult{});
  }
  std::u16string html;
  for (const VerifyResult* result : results) {
    if (!html.empty()) {
      html += u"<hr>";
    }
    html += Build(*result);
  }
  return html;
}
