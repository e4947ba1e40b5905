/*
 * Rewrites a finished job's texts in place and builds the summary from what then stands in the
 * job. The summary takes the language of the last rewrite, so PutFindingsInLanguage has to run
 * before SummaryOfJob when the language changes.
 */
#include "FindingsLanguage.h"

#include "VerifyJob.h"

void PutFindingsInLanguage(VerifyJob& job, int language) {
  const TextsInEveryLanguage& texts = job.texts;
  VerifyResult& result = job.result;
  // The worker copies some texts, such as certificateErrorText into certificateStatus, so each
  // copy is listed and rewritten. A new language text in the result has to be added here or it
  // stays in the old language.
  for (std::u16string* text :
       {&job.signatureErrorText, &job.certificateErrorText, &result.schemaLine,
        &result.signatureForm, &result.commitmentType, &result.validationDataNote,
        &result.laterFormStampNote, &result.settlingTimeNote}) {
    texts.PutInLanguage(*text, language);
  }
  for (TextList* list :
       {&result.resultLines, &result.certificateStatus, &result.qualified, &result.authorityStatus,
        &result.authorityQualified, &result.stampVerdict, &result.stampNote,
        &result.laterRevocationNotes}) {
    texts.PutInLanguage(*list, language);
  }
}

VerifySummary SummaryOfJob(const VerifyJob& job) {
  // The acquire load pairs with the worker's release stores to the flags.
  return SummarizeVerification(job.flags.load(std::memory_order_acquire), job.signatureErrorText,
                               job.certificateErrorText, job.result.Notes(),
                               job.result.settlingTimeNote);
}
