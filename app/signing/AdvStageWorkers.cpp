/*
 * Does the work of one advanced signing run on a shared SignJob. AdvRead feeds the request's files
 * and settings into the job's Sign, signs, and reads the outcome back; TSARead2 and XLRead2 then
 * add the time stamp and the validation data to that signature. Results travel back as the return
 * value, where -1 is a failure, and through the job's fields. AdvRead looks for a stop request
 * only between its own steps, so a step that has begun is finished first.
 */
#include "AdvStageWorkers.h"

#include "AdvSignRequest.h"
#include "AnalizeSign.h"
#include "AppLog.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KorvandelApp.h"
#include "SignJob.h"
#include "SignLog.h"
#include "SignStage.h"
#include "SigningPaths.h"
#include "TsaEntry.h"

namespace {

// Advanced-page texts of the run's failures.
constexpr int kFileNotAdded = 24;
constexpr int kNotSigned = 25;
constexpr int kReadBackFailed = 26;

// A failure of the run: the box has no owner (it is raised on the worker), an empty caption and
// the error icon; the result is -1.
int32_t Fail(int entry, std::u16string_view position) {
  MessageRequest box;
  box.text = g_pScreenTexts[ScreenTextKind::PropertyAdvSign][entry].text;
  box.icon = MessageIcon::Error;
  CurrentDialogServices().Message(box);
  WriteAppLog(u" end CPropertyAdvSign AdvRead " + std::u16string(position) + u" -1");
  return -1;
}

bool StopAsked(const SignJob& job) { return job.m_nStop.load(std::memory_order_relaxed) != 0; }

// The worker ends at a stop request with the result as it was.
int32_t Stopped(const SignJob& job, std::u16string_view position) {
  WriteAppLog(u" end CPropertyAdvSign AdvRead " + std::u16string(position) + u" stopped");
  return job.m_nResult.load(std::memory_order_relaxed);
}

// Each count makes an AnalizeSign, whose side effect on the hash choice AdvRead has to undo before
// it signs.
int SignatureCount(const std::u16string& document) {
  AnalizeSign analysis(1, document);
  return analysis.GetNumberOfSign();
}

}  // namespace

// Everything is handed to Sign before SignEx: the enveloping document, the files, the XML
// documents, the commitment type, the existing signature file and the policy. After SignEx the
// ways part: an added signature is checked by counting, a new signature file by VerifySignature.
// This function sets m_strSigned only after that check has passed.
int32_t AdvRead(SignJob& job) {
  WriteAppLog(u"start CPropertyAdvSign AdvRead 2.20");
  const auto* request = static_cast<const AdvSignRequest*>(job.m_pStageInput);
  if (request == nullptr) {
    return Fail(kFileNotAdded, u"2.22");
  }
  Sign& sign = job.m_sign;
  const bool enveloping = !request->m_strEnvelopingDocument.empty();
  if (enveloping && !sign.SetSignature(0, request->m_strEnvelopingDocument)) {
    return Fail(kFileNotAdded, u"2.30");
  }
  if (StopAsked(job)) {
    return Stopped(job, u"2.33");
  }
  for (const std::u16string& address : request->m_fileList) {
    // The reference name is the file's name: the text after the address's last separator.
    const size_t separator = LastPathSeparator(address);
    if (separator == std::u16string::npos) {
      return Fail(kFileNotAdded, u"2.40");
    }
    if (!sign.SetFileToSign(5, address.substr(separator + 1), address)) {
      return Fail(kFileNotAdded, u"2.44");
    }
    if (StopAsked(job)) {
      return Stopped(job, u"2.47");
    }
  }
  for (const std::u16string& address : request->m_xmlList) {
    // A document the library does not take as XML enters as a file.
    if (!sign.SetXmlToSign(u"", address) && !sign.SetFileToSign(21, u"", address)) {
      return Fail(kFileNotAdded, u"2.55");
    }
    if (StopAsked(job)) {
      return Stopped(job, u"2.58");
    }
  }
  if (request->m_nCommitmentIndex > 0) {
    sign.SetCommitmentType(request->m_nCommitmentIndex);
  }
  const bool attach = request->m_nAttachMode == 4;
  int oldCount = 0;
  if (attach) {
    sign.SetSignature(0, FileAddressOf(request->m_strSignaturePath));
    // Taken before signing: the number is both the base of the later check and the zero-based
    // index of the signature to come.
    oldCount = SignatureCount(sign.GetSigned());
    // Counting made an engine, which put the process-wide hash choice back to SHA-1.
    sign.ApplyHashType();
  }
  // Identifier, address and description are handed over in mode 2 only; the mode itself goes to
  // SignEx in every case.
  if (job.m_policy.m_nMode == 2) {
    sign.m_strPolicyId = job.m_policy.m_strOid;
    sign.m_strPolicyUrl = job.m_policy.m_strUrl;
    sign.m_strPolicyDescription = job.m_policy.m_strDescription;
  }
  const bool withoutComments = request->m_pApp != nullptr && request->m_pApp->m_bXmlComments == 0;
  // The attach mode is 0 or 4, so the sum leaves the 0x1 bit intact: adding a signature with
  // comments left out gives 5.
  const int modeFlags = (withoutComments ? 0x1 : 0) + request->m_nAttachMode;
  if (!sign.SignEx(enveloping ? 1 : 0, modeFlags, job.m_policy.m_nMode)) {
    return Fail(kNotSigned, u"2.75");
  }
  if (StopAsked(job)) {
    return Stopped(job, u"2.78");
  }
  if (attach) {
    const std::u16string signedText = sign.GetSigned();
    const int count = signedText.empty() ? 0 : SignatureCount(signedText);
    // Example: a file with two signatures must now hold three, and the new one has index 2. Going
    // from none to one fails as well, because this way requires more than one signature at the
    // end.
    if (count <= 1 || count != oldCount + 1) {
      return Fail(kReadBackFailed, u"2.85");
    }
    sign.m_strSigned = signedText;
    job.m_nSignatureIndex = oldCount;
    WriteAppLog(u" end CPropertyAdvSign AdvRead 2.90 0");
    return 0;
  }
  if (!sign.VerifySignature()) {
    return Fail(kReadBackFailed, u"2.95");
  }
  if (StopAsked(job)) {
    return Stopped(job, u"2.98");
  }
  const std::u16string signedText = sign.GetSigned();
  if (signedText.empty()) {
    return Fail(kReadBackFailed, u"2.102");
  }
  sign.m_strSigned = signedText;
  WriteAppLog(u" end CPropertyAdvSign AdvRead 2.106 0");
  return 0;
}

int32_t TSARead2(SignJob& job) {
  WriteAppLog(u"start CPropertyAdvSign TSARead2 2.120");
  const auto* entry = static_cast<const TsaEntry*>(job.m_pStageInput);
  if (entry == nullptr) {
    WriteAppLog(u" end CPropertyAdvSign TSARead2 2.123 no entry");
    return -1;
  }
  // Kept for an entry of any other mode: no time stamp is made and the earlier result goes back
  // unchanged.
  int32_t result = job.m_nResult.load(std::memory_order_relaxed);
  if (entry->m_nMode == 0 || entry->m_nMode == 1) {
    result = SignatureTimeStamp(job, *entry);
  }
  WriteAppLog(u" end CPropertyAdvSign TSARead2 2.130 " + LogNumber(result));
  return result;
}

int32_t XLRead2(SignJob& job) {
  WriteAppLog(u"start CPropertyAdvSign XLRead2 2.140");
  const int32_t result = ValidationDataStage(job);
  WriteAppLog(u" end CPropertyAdvSign XLRead2 2.144 " + LogNumber(result));
  return result;
}
