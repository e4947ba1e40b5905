/*
 * Builds the job by handing the application object to its facade.
 */
#include "SignJob.h"

SignJob::SignJob(const CKorvandelApp& app) : m_sign(app) {}
