// A finished verification job's findings in another language: every text the worker built is
// put as it reads in that language, and the summary is made again from them.
#pragma once

#include "VerifySummary.h"

struct VerifyJob;

// Puts the job's result texts and error texts in `language` (see TextsInEveryLanguage). Only
// for a job whose worker has reached a final state.
void PutFindingsInLanguage(VerifyJob& job, int language);

// What the page says about the finished job, in the job's texts as they stand.
VerifySummary SummaryOfJob(const VerifyJob& job);
