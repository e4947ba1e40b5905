// What the verification page says about a finished job: the summary field's text, the lines the
// tree's node keeps as its result, and whether the signed document may be printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The verdict on one verified signature: valid, not valid, or not settled (a check could not be
// made, for want of a signed file or a certificate's status).
enum class SignatureVerdict { Valid, NotValid, NotSettled };

struct VerifySummary {
  std::u16string text;
  std::vector<std::u16string> lines;
  bool printable = false;  // the verdict is Valid
  SignatureVerdict verdict = SignatureVerdict::NotValid;
};

// The summary over the job's outcome flags, with the job's signature and certificate error
// texts for the lines that give the reason of a failure (a signature's text may hold several
// lines, each listed: a change and the files not found); the result's notes (VerifyResult::Notes)
// end it, each as a line of its own, and change no verdict. The line on the time that settles an
// open verdict (VerifyResult::settlingTimeNote) follows that verdict, which it explains.
// The line that tells a signature's value held: under a verdict that is not valid it is no
// verdict, and the details list does not show it in the verdict's colour.
std::u16string SignatureValueHeldLine();

VerifySummary SummarizeVerification(uint32_t flags, const std::u16string& signatureErrorText,
                                    const std::u16string& certificateErrorText,
                                    const std::vector<std::u16string>& notes = {},
                                    const std::u16string& settlingTimeNote = {});
