// Pure helpers of the time-stamp readers: the display forms of a stamp's time and of a signing
// time, and the read of a certificate into a buffer that is offered at 1024 bytes first and grown
// once when too small.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// "YYMMDDhhmmssZ" as "20YY-MM-DD hh:mm:ss", pair by pair; the text ends where a pair does
// not start (or go on) with a digit. A GeneralizedTime ("YYYYMMDDhhmmss[.f]Z") gives
// "YYYY-MM-DD hh:mm:ss", fractions left out.
std::string TimeStampDisplayText(const std::string& time);

// A SigningTime as written as the pages show it. A moment with its zone
// ("YYYY-MM-DDThh:mm:ss[.f](Z|+hh:mm|-hh:mm)") is shown on the computer's clock with its offset,
// as every page shows a time ("2012-11-05 05:20:30 UTC-05:00"), a fraction of the seconds kept
// after the seconds: its "." and digits without their trailing zeros ("05:20:30.824" for ".824"
// and ".824000"), nothing for zeros alone. Any other text keeps its characters, every one that is
// not a digit, "-" or ":" blanked, the fraction kept as one.
std::string SigningTimeDisplayText(const std::string& written);

// read(buffer, size, first) answers the length of the bytes and copies them when size holds
// them. Asked with 1024 bytes first and, when the answer is larger, once more with a buffer of
// that size. The bytes, or empty when an answer is 0 or less or the second answer differs.
inline constexpr int32_t kFirstCertificateBuffer = 1024;
std::vector<uint8_t> ReadIntoGrowingBuffer(
    const std::function<int32_t(unsigned char* buffer, int32_t size, bool first)>& read);
