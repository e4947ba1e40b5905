// The verification worker: every check of one signature or countersignature of a VerifyJob, run
// on a thread of its own, with the user's help asked through the job's question steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VerifyJob;

// Runs the job to its end: returns with the state 2 (stopped), 3 (finished) or 4 (not a
// signature document). The job is held for the run, so the page may let go of it at any time.
void MyVerify2(std::shared_ptr<VerifyJob> job);

// The signer's certificate step: OCSP first when the job's switch is on, then the chain and CRL
// check (a good answer standing for the signer's CRL only; a revoked one ends it), with the CRL
// fetched or asked for when missing. Without
// certificate bytes it takes the certificate of the job's first signature. False when it ended
// the run on a stop request (state 2).
bool VerifyCertificate(VerifyJob& job, const std::u16string& date,
                       const std::vector<uint8_t>& certificate);
