#include "RunVerdict.h"

#include <algorithm>

#include "CurrentScreenTexts.h"
#include "TextConversions.h"
#include "Utf.h"
#include "VerifyFindings.h"

namespace {

// The page's own verdict lines of one signature, and its stopped run.
constexpr int kVerifiedLine = 57;
constexpr int kUnsettledLine = 58;
constexpr int kFailedLine = 59;
constexpr int kStoppedLine = 68;
// The run's lines are shared with the report window, whose table they are kept in: "%s" the
// count, "%s" the number verified.
constexpr int kAllValidEntry = 5;
constexpr int kNotValidEntry = 6;
constexpr int kNotSettledEntry = 25;
// The line of how many of the file's signatures a run verified ("%s" verified, "%s" held): the
// signing settings page's entry 0, which that page does not use.
constexpr int kFileCountEntry = 0;
// In front of each name under its count.
constexpr char16_t kNameMark[] = u"\u2013 ";

std::u16string RunText(int entry) { return g_pScreenTexts[ScreenTextKind::DialogDesc][entry].text; }

std::u16string Number(size_t n) { return kz4::text::ToUtf16(std::to_string(n)); }

int LineOf(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::Valid:
      return kVerifiedLine;
    case SignatureVerdict::NotSettled:
      return kUnsettledLine;
    case SignatureVerdict::NotValid:
      break;
  }
  return kFailedLine;
}

}  // namespace

void RunVerdict::Clear() {
  m_verified.clear();
  m_fileSignatures = 0;
  m_stopped = false;
}

void RunVerdict::Add(const std::u16string& name, SignatureVerdict verdict) { m_verified.push_back({name, verdict}); }

size_t RunVerdict::CountOf(SignatureVerdict verdict) const {
  return static_cast<size_t>(std::count_if(m_verified.begin(), m_verified.end(),
                                           [verdict](const Verified& one) { return one.verdict == verdict; }));
}

bool RunVerdict::AllValid() const {
  return !m_verified.empty() && !m_stopped && CountOf(SignatureVerdict::Valid) == m_verified.size();
}

void RunVerdict::AddGroup(std::vector<std::u16string>& lines, SignatureVerdict verdict, int countEntry) const {
  const size_t count = CountOf(verdict);
  if (count == 0) {
    return;
  }
  lines.push_back(FormatTexts(RunText(countEntry), {Number(count), Number(m_verified.size())}));
  for (const Verified& one : m_verified) {
    if (one.verdict == verdict) {
      lines.push_back(kNameMark + one.name);
    }
  }
}

std::u16string RunVerdict::FileCountLine() const {
  // A run stopped before its first verdict tells no count: "stopped" says it all.
  if (m_verified.empty() || m_fileSignatures <= m_verified.size()) {
    return {};
  }
  return FormatTexts(g_pScreenTexts[ScreenTextKind::PropageConfSign][kFileCountEntry].text,
                     {Number(m_verified.size()), Number(m_fileSignatures)});
}

std::vector<std::u16string> RunVerdict::Lines() const {
  std::vector<std::u16string> lines;
  if (m_verified.size() == 1) {
    lines.push_back(VerifyText(LineOf(m_verified.front().verdict)));
  } else if (!m_verified.empty() && CountOf(SignatureVerdict::Valid) == m_verified.size()) {
    lines.push_back(FormatTexts(RunText(kAllValidEntry), {Number(m_verified.size()), Number(m_verified.size())}));
  } else {
    AddGroup(lines, SignatureVerdict::NotValid, kNotValidEntry);
    AddGroup(lines, SignatureVerdict::NotSettled, kNotSettledEntry);
  }
  if (const std::u16string count = FileCountLine(); !count.empty()) {
    lines.push_back(count);
  }
  if (m_stopped) {
    lines.push_back(VerifyText(kStoppedLine));
  }
  return lines;
}

std::u16string RunVerdict::Text() const {
  std::u16string text;
  for (const std::u16string& line : Lines()) {
    text += (text.empty() ? u"" : u"\n") + line;
  }
  return text;
}

std::u16string RunVerdict::SummaryText(const std::u16string& onlySignatureSummary) const {
  if (m_verified.size() != 1 || m_stopped) {
    return Text();
  }
  const std::u16string count = FileCountLine();
  if (count.empty()) {
    return onlySignatureSummary;
  }
  // Under the verdict, which the summary's first line is, where the field shows it unscrolled.
  const size_t verdictEnd = onlySignatureSummary.find(u'\n');
  if (verdictEnd == std::u16string::npos) {
    return onlySignatureSummary + u"\n" + count;
  }
  return onlySignatureSummary.substr(0, verdictEnd) + u"\n" + count + onlySignatureSummary.substr(verdictEnd);
}

std::u16string RunVerdict::NameOf(const std::u16string& signer, const std::u16string& id) {
  if (id.empty()) {
    return signer;
  }
  return signer.empty() ? id : signer + u" (" + id + u")";
}
