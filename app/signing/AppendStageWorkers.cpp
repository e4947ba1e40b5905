// The extension page's two stage workers over the stages the signing pages share.
#include "AppLog.h"
#include "CPropertyEasyAppend.h"
#include "SignJob.h"
#include "SignStage.h"
#include "TsaEntry.h"

int32_t TSARead(SignJob& job) {
  const auto* entry = static_cast<const TsaEntry*>(job.m_pStageInput);
  if (entry == nullptr) {
    WriteAppLog(u"end PropertyEasyAppend TSARead 1.29 no entry");
    return -1;
  }
  // The server's credentials stay out of the log.
  WriteAppLog(u"start PropertyEasyAppend TSARead 1.27 " + LogNumber(entry->m_nMode));
  if (entry->m_nMode != 0 && entry->m_nMode != 1) {
    const int32_t kept = job.m_nResult.load(std::memory_order_relaxed);
    WriteAppLog(u"end PropertyEasyAppend TSARead 1.33 " + LogNumber(kept));
    return kept;
  }
  const int32_t result = TimeStampStage(job);
  WriteAppLog(u"end PropertyEasyAppend TSARead 1.41 " + LogNumber(result));
  return result;
}

int32_t XLRead(SignJob& job) {
  WriteAppLog(u"start PropertyEasyAppend XLRead 1.55 " + LogNumber(job.m_nSignatureIndex));
  const int32_t result = ValidationDataStage(job);
  WriteAppLog(u"end PropertyEasyAppend XLRead 1.63 " + LogNumber(result));
  return result;
}
