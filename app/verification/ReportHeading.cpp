#include "ReportHeading.h"

#include "CurrentScreenTexts.h"
#include "ErrorDescription.h"
#include "MomentTexts.h"
#include "RunVerdict.h"
#include "TextConversions.h"
#include "VerifyFindings.h"

namespace {

// The verification section's caption names the report; the page's own labels name the date
// and the file.
constexpr int kTitleEntry = 2;
constexpr int kDateLabelEntry = 0;
constexpr int kFileLabelEntry = 1;
constexpr std::u16string_view kSignatureExtension = u".xades";

std::u16string Title() { return g_pScreenTexts[ScreenTextKind::MainWindow][kTitleEntry].text; }

std::u16string LabelledLine(int labelEntry, const std::u16string& value) {
  return u"<br><font size=\"2\">" + HtmlEscaped(VerifyText(labelEntry)) + u": " + HtmlEscaped(value) + u"</font>";
}

// The run judged at a UTC moment; the user reads it in the computer's own zone, named.
std::u16string ShownVerificationDate(const VerifyResult& result) {
  const std::optional<std::time_t> moment = MomentOfDateText(NarrowFromWide(result.verificationDate));
  return moment ? MomentText(*moment) : result.verificationDate;
}

}  // namespace

std::u16string ReportHeadingHtml(const VerifyResult& result) {
  std::u16string html = u"<p><font size=\"4\"><b>" + HtmlEscaped(Title()) + u"</b></font>";
  // A line is written only with its value: findings made outside the page may carry neither.
  if (!result.verificationDate.empty()) {
    html += LabelledLine(kDateLabelEntry, ShownVerificationDate(result));
  }
  if (!result.signatureFile.empty()) {
    html += LabelledLine(kFileLabelEntry, result.signatureFile);
  }
  return html + u"</p>";
}

std::u16string SignatureTimeHtml(const VerifyResult& result) {
  if (result.verificationDate.empty()) {
    return u"";
  }
  return u"<p><font size=\"2\">" + HtmlEscaped(VerifyText(kDateLabelEntry)) + u": " +
         HtmlEscaped(ShownVerificationDate(result)) + u"</font></p>";
}

std::u16string ReportVerdictHtml(const RunVerdict& verdict) {
  std::u16string lines;
  for (const std::u16string& line : verdict.Lines()) {
    lines += (lines.empty() ? u"<b>" + HtmlEscaped(line) + u"</b>" : u"<br>" + HtmlEscaped(line));
  }
  const std::u16string color = verdict.AllValid() ? u"#008000" : u"#FF0000";
  return u"<p><font size=\"3\" color=\"" + color + u"\">" + lines + u"</font></p>";
}

std::u16string ProposedReportPdfName(const VerifyResult& result) {
  std::u16string stem = result.signatureFile;
  if (stem.ends_with(kSignatureExtension)) {
    stem.resize(stem.size() - kSignatureExtension.size());
  }
  return (stem.empty() ? u"" : stem + u" - ") + Title() + u".pdf";
}
