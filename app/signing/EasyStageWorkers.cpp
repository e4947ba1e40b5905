#include "EasyStageWorkers.h"

#include "AppLog.h"
#include "SignJob.h"
#include "SignLog.h"
#include "SignStage.h"
#include "TsaEntry.h"

int32_t TSARead3(SignJob& job) {
  const auto* entry = static_cast<const TsaEntry*>(job.m_pStageInput);
  if (entry == nullptr) {
    WriteAppLog(u"end PropertyEasy TSARead3 1.29 no entry");
    return -1;
  }
  // The server's credentials stay out of the log.
  WriteAppLog(u"start PropertyEasy TSARead3 1.27 " + LogNumber(entry->m_nMode));
  // The stamp goes to the signature the request made: in a file that held signatures before,
  // that is not signature 0 (which may carry unsigned properties of its own).
  const int32_t result = TimeStampStage(job);
  WriteAppLog(u"end PropertyEasy TSARead3 1.41 " + LogNumber(result));
  return result;
}

int32_t XLRead3(SignJob& job) {
  WriteAppLog(u"start CPropertyEasy XLRead3 1.45 1.164");
  const int32_t result = ValidationDataStage(job);
  WriteAppLog(u" end CPropertyEasy XLRead3 1.63 " + LogNumber(result));
  return result;
}
