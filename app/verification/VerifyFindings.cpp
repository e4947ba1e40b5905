#include "VerifyFindings.h"

#include "CommitmentTypeNames.h"
#include "CurrentScreenTexts.h"
#include "MomentTexts.h"
#include "TextConversions.h"
#include "VerifyJob.h"

std::u16string VerifyText(int n) {
  return g_pScreenTexts[ScreenTextKind::PropertyEasyVerify][n].text;
}

namespace {

// The verification page's own table is full: its notes are kept among the extension page's free
// entries.
constexpr int kValuesAfterArchiveStampEntry = 40;
constexpr int kLaterFormArchiveStampEntry = 43;
// ... and the line on the time that judges the signature by its validation data in the free
// triple after the time-stamp settings page's kind.
constexpr int kSettlingTimeEntry = 14;

}  // namespace

std::u16string CountersignedHeading() {
  // The extension page's word for a countersignature, which the verification page shares.
  constexpr int kCountersignatureEntry = 39;
  return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][kCountersignatureEntry].text + u":";
}

std::u16string CountersignedName(const std::u16string& signer, const std::u16string& id) {
  return id.empty() ? signer : signer + u" \u2013 " + id;
}

std::u16string ValuesAfterArchiveStampText() {
  return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][kValuesAfterArchiveStampEntry].text;
}

std::u16string LaterFormArchiveStampText() {
  return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][kLaterFormArchiveStampEntry].text;
}

std::u16string SettlingTimeText(const std::u16string& verificationTime, const std::u16string& stampTime) {
  return FormatTexts(
      LineOfText(g_pScreenTexts[ScreenTextKind::PropageConfTSA][kSettlingTimeEntry].text, 0),
      {ShownDateText(verificationTime), ShownDateText(stampTime)});
}

std::u16string RevocationDataText(RevocationDataLine line) {
  return LineOfText(g_pScreenTexts[ScreenTextKind::PropageConfTSA][kSettlingTimeEntry].text,
                    static_cast<size_t>(line));
}

std::u16string SignatureFormText(int form) {
  switch (form) {
    case 2:
      return u"XML-DSig";
    case 3:
      return u"XAdES-BES";
    case 4:
      return u"XAdES-T";
    case 0x13:
      return VerifyText(33);
    case 0x14:
      return VerifyText(34);
    case 0x103:
      return VerifyText(35);
    case 0x104:
      return VerifyText(36);
    case 0x113:
      return VerifyText(37);
    case 0x114:
      return VerifyText(38);
    default:
      return {};
  }
}

std::u16string SchemaLine(int parseResult, uint32_t& outFlags) {
  if (parseResult == 0) {
    return VerifyText(verifytext::kSchemaValid);
  }
  outFlags |= verifyflag::kSchemaFailed;
  if (parseResult > 0) {
    return VerifyText(verifytext::kSchemaErrors);
  }
  return VerifyText(parseResult == -1 ? verifytext::kSchemaNoSignature
                                      : verifytext::kSchemaNotLoaded);
}

namespace {

// The policy lines, by the code of the policy check: the entry of the verification screen's table
// and its line, and, for the two checks of the SigPolicyHash value that share their words, which
// check it was.
struct EpesRow {
  int code;
  uint32_t flag;
  int entry;
  const char16_t* check;
  size_t line = 0;
};
constexpr EpesRow kEpesRows[] = {
    {1, verifyflag::kEpesImplied, verifytext::kEpesImplied, u""},
    {2, verifyflag::kEpesExplicit, verifytext::kEpesExplicit, u""},
    {3, verifyflag::kEpesNoHashText, verifytext::kEpesNoHashText, u""},
    {4, verifyflag::kEpesHashWrong, verifytext::kEpesHashWrong, u"(1)"},
    {5, verifyflag::kEpesUriUnreadable, verifytext::kEpesUriUnreadable, u""},
    {6, verifyflag::kEpesHashWrongSecond, verifytext::kEpesHashWrong, u"(2)"},
    // The policy document no longer digests to the signed value: the signature is not valid, and
    // this is why.
    {7, verifyflag::kEpesPolicyChanged, verifytext::kEpesHashWrong, u"", 1},
};

// A line that names where the policy document was read takes its address.
std::u16string EpesLine(const EpesRow& row, const std::u16string& policyAddress = {}) {
  const std::u16string line = LineOfText(VerifyText(row.entry), row.line);
  return (row.line == 1 ? FormatTexts(line, {policyAddress}) : line) + row.check;
}

}  // namespace

EpesFindings EpesOutcome(int epesCode, const std::u16string& policyAddress) {
  EpesFindings findings;
  if (epesCode < 3) {
    findings.lines.push_back(VerifyText(verifytext::kSignatureValid));
  } else {
    findings.flags |= verifyflag::kSignatureInvalid;
  }
  for (const EpesRow& row : kEpesRows) {
    if (row.code == epesCode) {
      findings.flags |= row.flag;
      findings.lines.push_back(EpesLine(row, policyAddress));
    }
  }
  return findings;
}

std::u16string EpesSentence(uint32_t flag) {
  for (const EpesRow& row : kEpesRows) {
    if (row.flag == flag) {
      return EpesLine(row);
    }
  }
  return {};
}

std::u16string CommitmentText(int commitmentCode) { return CommitmentTypeName(commitmentCode); }

std::u16string VerdictLine(const std::u16string& text) {
  return u"<font size=\"2\">" + text + u"</font>";
}

std::u16string ErrorLine(const std::u16string& text) {
  return u"<font color='#FF0000' size=\"2\">" + text + u"</font>";
}

std::u16string StampVerdict(int tokenCheck) {
  if (tokenCheck >= -4 && tokenCheck <= -1) {
    return ErrorLine(VerifyText(verifytext::kStampInvalid));
  }
  return VerdictLine(VerifyText(verifytext::kStampValid));
}

bool StampMakesSignatureInvalid(int tokenCheck) { return tokenCheck >= -5 && tokenCheck <= -1; }

std::u16string StampNote(int tokenCheck) {
  return tokenCheck == -5 ? ErrorLine(VerifyText(verifytext::kStampNotOverValue))
                          : std::u16string();
}
