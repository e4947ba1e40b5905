// The two stages a simple signing request runs on workers of the page's job: the time stamp of
// the job's signature index (or, in mode 1 of the entry, the archive time stamp), and the
// validation data of that signature. Each answers the facade's result (0 done).
#pragma once

#include <cstdint>

struct SignJob;

// The stage input must point at the page's TsaEntry.
int32_t TSARead3(SignJob& job);
int32_t XLRead3(SignJob& job);
