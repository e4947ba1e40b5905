// Times as every page shows them: on the computer's own clock, with the clock's offset from UTC,
// so that a time shown can be typed into pickers that read the same clock.
#pragma once

#include <openssl/asn1.h>

#include <ctime>
#include <string>

namespace kz4::certstore {

// The offset from UTC as the suite names a zone: "UTC+05:30", "UTC-05:00", or "UTC".
std::string UtcOffsetText(long offsetSeconds);

// "%.4d-%.2d-%.2d %.2d:%.2d:%.2d" of the moment on the computer's clock, a blank and the clock's
// offset then ("2026-12-17 21:49:12 UTC-08:00"); empty when the clock cannot show the moment.
std::string LocalTimeText(std::time_t moment);
// The same of a certificate's or revocation list's time; empty for a null or unreadable time.
std::string LocalTimeText(const ASN1_TIME* time);

}  // namespace kz4::certstore
