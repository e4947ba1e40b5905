#include "VerifySummary.h"

#include "VerifyFindings.h"
#include "VerifyJob.h"

namespace {

// Entries of the verification screen's table the summary reads.
enum Entry {
  kSchemaFailedLine = 56,
  kVerifiedLine = 57,
  kUnsettledLine = 58,
  kFailedLine = 59,
  kSignatureInvalidLine = 60,
  kSignatureValidLine = 61,
  kSignerInvalidLine = 62,
  kSignerUnsettledLine = 63,
  kSignerValidLine = 64,
  kAuthorityInvalidLine = 65,
  kAuthorityUnsettledLine = 66,
};

// Appends a line break and the text; with `listed` the text is also one of the lines.
void Add(VerifySummary& summary, const std::u16string& text, bool listed) {
  summary.text += u"\n" + text;
  if (listed) {
    summary.lines.push_back(text);
  }
}

// Each line of a text that may hold several (a verdict and the files not found), listed.
void AddLines(VerifySummary& summary, const std::u16string& text) {
  size_t start = 0;
  for (size_t end = text.find(u'\n'); end != std::u16string::npos; end = text.find(u'\n', start)) {
    Add(summary, text.substr(start, end - start), true);
    start = end + 1;
  }
  Add(summary, text.substr(start), true);
}

void AddVerifiedPolicies(VerifySummary& summary, uint32_t flags) {
  for (const uint32_t policy : {verifyflag::kEpesImplied, verifyflag::kEpesExplicit}) {
    if ((flags & policy) != 0) {
      Add(summary, EpesSentence(policy), true);
    }
  }
}

VerifySummary SummarizeFlags(uint32_t flags, const std::u16string& signatureErrorText,
                             const std::u16string& certificateErrorText, const std::u16string& settlingTimeNote) {
  using namespace verifyflag;
  VerifySummary summary;
  if ((flags & kSchemaFailed) != 0) {
    summary.text = u"\n" + VerifyText(kSchemaFailedLine);
    summary.lines.push_back(VerifyText(kSchemaFailedLine));
  }
  // A schema failure alone, or a verified policy alone, is still a success.
  if (flags == 0 || flags == kSchemaFailed || flags == kEpesImplied || flags == kEpesExplicit) {
    summary.text = VerifyText(kVerifiedLine) + u"\n";
    summary.lines.push_back(VerifyText(kVerifiedLine));
    AddVerifiedPolicies(summary, flags);
    summary.printable = true;
    summary.verdict = SignatureVerdict::Valid;
    return summary;
  }
  const uint32_t g = flags & ~kSchemaFailed;
  constexpr uint32_t kAnyUnsettled = kSignatureUnsettled | kSignerUnsettled | kAuthorityUnsettled;
  const bool onlyUnsettled = (g & ~kAnyUnsettled) == 0;
  summary.verdict = onlyUnsettled ? SignatureVerdict::NotSettled : SignatureVerdict::NotValid;
  const std::u16string verdict = VerifyText(onlyUnsettled ? kUnsettledLine : kFailedLine);
  summary.text = verdict;
  summary.lines.push_back(verdict);
  if (onlyUnsettled && !settlingTimeNote.empty()) {
    Add(summary, settlingTimeNote, true);
  }
  if ((g & kSignatureInvalid) != 0) {
    Add(summary, VerifyText(kSignatureInvalidLine), true);
    // A value that verified over a policy that failed has no error of its own: the policy's
    // line is the reason, with no empty line before it. A changed policy document's line, which
    // names where it was read, is the signature's error text.
    if (!signatureErrorText.empty()) {
      AddLines(summary, signatureErrorText);
    }
    for (const uint32_t policy : {kEpesNoHashText, kEpesHashWrong, kEpesUriUnreadable, kEpesHashWrongSecond}) {
      if ((g & policy) != 0) {
        Add(summary, EpesSentence(policy), true);
      }
    }
  } else if ((g & kSignatureUnsettled) != 0) {
    // What could not be found, and so not checked; the signature is not told as valid.
    AddLines(summary, signatureErrorText);
  } else {
    Add(summary, SignatureValueHeldLine(), true);
    AddVerifiedPolicies(summary, g);
  }
  if ((g & kSignerInvalid) != 0) {
    Add(summary, VerifyText(kSignerInvalidLine), false);
    // Why, as the report tells it: a revocation with its time and the answer that told it.
    if (!certificateErrorText.empty()) {
      Add(summary, certificateErrorText, true);
    }
  } else if ((g & kSignerUnsettled) != 0) {
    summary.text += u"\n" + VerifyText(kSignerUnsettledLine) + certificateErrorText;
    summary.lines.push_back(VerifyText(kSignerUnsettledLine));
    summary.lines.push_back(certificateErrorText);
  } else {
    Add(summary, VerifyText(kSignerValidLine), false);
  }
  if ((g & kAuthorityInvalid) != 0) {
    Add(summary, VerifyText(kAuthorityInvalidLine), false);
  } else if ((g & kAuthorityUnsettled) != 0) {
    Add(summary, VerifyText(kAuthorityUnsettledLine), false);
  }
  return summary;
}

}  // namespace

std::u16string SignatureValueHeldLine() {
  return VerifyText(kSignatureValidLine);
}

VerifySummary SummarizeVerification(uint32_t flags, const std::u16string& signatureErrorText,
                                    const std::u16string& certificateErrorText,
                                    const std::vector<std::u16string>& notes,
                                    const std::u16string& settlingTimeNote) {
  VerifySummary summary = SummarizeFlags(flags, signatureErrorText, certificateErrorText, settlingTimeNote);
  for (const std::u16string& note : notes) {
    if (!summary.text.ends_with(u"\n")) {
      summary.text += u"\n";
    }
    summary.text += note;
    summary.lines.push_back(note);
  }
  return summary;
}
