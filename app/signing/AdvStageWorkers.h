// The workers of an advanced signing run, each run by the stage protocol on the page's job:
// the signature over the request's file list, then the time stamp and the validation data of
// that signature. Each answers its result (0 done); a failure has been shown to the user.
#pragma once

#include <cstdint>

struct SignJob;

// The stage input must point at the page's AdvSignRequest; the job's Sign holds the signing
// certificate and the job's policy the signature policy. Stops between files when asked to,
// leaving the result as it was.
int32_t AdvRead(SignJob& job);
// The stage input must point at the page's TsaEntry: the signature time stamp of the job's
// signature index.
int32_t TSARead2(SignJob& job);
// The validation data of the job's signature index.
int32_t XLRead2(SignJob& job);
