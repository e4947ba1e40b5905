// Pure helpers of the time-stamp readers: the display form of a stamp's time, and the read of a
// certificate into a buffer that is offered at 1024 bytes first and grown once when too small.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// "YYMMDDhhmmssZ" as "20YY-MM-DD hh:mm:ss", pair by pair; the text ends where a pair does
// not start (or go on) with a digit. A GeneralizedTime ("YYYYMMDDhhmmss[.f]Z") gives
// "YYYY-MM-DD hh:mm:ss", fractions left out.
std::string TimeStampDisplayText(const std::string& time);

// read(buffer, size, first) answers the length of the bytes and copies them when size holds
// them. Asked with 1024 bytes first and, when the answer is larger, once more with a buffer of
// that size. The bytes, or empty when an answer is 0 or less or the second answer differs.
inline constexpr int32_t kFirstCertificateBuffer = 1024;
std::vector<uint8_t> ReadIntoGrowingBuffer(
    const std::function<int32_t(unsigned char* buffer, int32_t size, bool first)>& read);
