/*
 * Turns the times of stamps and signatures into display text, and fetches bytes whose length is
 * known only after asking. TimeStampDisplayText rearranges digits and converts no zone.
 * SigningTimeDisplayText first has ReadZonedMoment work out a real moment for the local clock, and
 * cleans the written text character by character when that fails. Both ways pass the fraction
 * through FractionText, so trailing zeros vanish alike.
 */
#include "TimeStampReading.h"

#include <ctime>
#include <optional>

#include "LocalTimeText.h"

namespace {

// A position past the end counts as no digit, so the digit loops and NumberAt need no length check
// of their own.
bool IsDigit(const std::string& text, size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

constexpr size_t kGeneralizedTimeDigits = 14;

bool KeptInSigningTime(char c) { return (c >= '0' && c <= '9') || c == '-' || c == ':'; }

// Where the fraction of the seconds begins (its "."): after ":ss", followed by a digit; npos
// when the time has none.
size_t SecondsFractionAt(const std::string& time) {
  for (size_t at = 3; at < time.size(); ++at) {
    if (time[at] == '.' && time[at - 3] == ':' && IsDigit(time, at - 2) && IsDigit(time, at - 1) &&
        IsDigit(time, at + 1)) {
      return at;
    }
  }
  return std::string::npos;
}

// The fraction's "." and digits without their trailing zeros; empty for zeros alone.
std::string FractionText(const std::string& digits) {
  const size_t last = digits.find_last_not_of('0');
  return last == std::string::npos ? std::string() : "." + digits.substr(0, last + 1);
}

// Digits at [at, at + count) as a number; none when one is no digit.
std::optional<int> NumberAt(const std::string& text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text, i)) {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

struct ZonedMoment {
  std::time_t moment;
  std::string fraction;  // its "." and digits, trailing zeros left out
};

// "YYYY-MM-DDThh:mm:ss[.f](Z|+hh:mm|-hh:mm)": the moment it names; none for any other text.
std::optional<ZonedMoment> ReadZonedMoment(const std::string& written) {
  constexpr size_t kClockEnd = 19;
  const auto year = NumberAt(written, 0, 4);
  const auto month = NumberAt(written, 5, 2);
  const auto day = NumberAt(written, 8, 2);
  const auto hour = NumberAt(written, 11, 2);
  const auto minute = NumberAt(written, 14, 2);
  const auto second = NumberAt(written, 17, 2);
  // The length is tested first because it guards the indexed reads that follow; the one character
  // beyond the clock is the "." or zone that must come next. `!year` asks whether digits were
  // read, so a value of 0 passes that test. Second 60 admits a leap second.
  if (written.size() < kClockEnd + 1 || !year || !month || !day || !hour || !minute || !second ||
      written[4] != '-' || written[7] != '-' || written[10] != 'T' || written[13] != ':' ||
      written[16] != ':' || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 ||
      *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  size_t at = kClockEnd;
  std::string fraction;
  if (written[at] == '.') {
    size_t end = at + 1;
    while (IsDigit(written, end)) {
      ++end;
    }
    if (end == at + 1) {
      return std::nullopt;
    }
    fraction = FractionText(written.substr(at + 1, end - at - 1));
    at = end;
  }
  long offset = 0;
  // The size tests demand that the zone ends the text, so anything written after it refuses the
  // whole.
  if (written.size() == at + 1 && written[at] == 'Z') {
    offset = 0;
  } else if (written.size() == at + 6 && (written[at] == '+' || written[at] == '-') &&
             written[at + 3] == ':' && NumberAt(written, at + 1, 2) && NumberAt(written, at + 4, 2) &&
             *NumberAt(written, at + 1, 2) <= 14 && *NumberAt(written, at + 4, 2) <= 59) {
    offset = (*NumberAt(written, at + 1, 2) * 60L + *NumberAt(written, at + 4, 2)) * 60L;
    offset = written[at] == '-' ? -offset : offset;
  } else {
    return std::nullopt;
  }
  std::tm calendar{};
  calendar.tm_year = *year - 1900;
  calendar.tm_mon = *month - 1;
  calendar.tm_mday = *day;
  calendar.tm_hour = *hour;
  calendar.tm_min = *minute;
  calendar.tm_sec = *second;
  // timegm reads the fields as UTC, so the computer's own zone does not enter; -1 is its failure
  // value.
  const std::time_t local = timegm(&calendar);
  if (local == static_cast<std::time_t>(-1)) {
    return std::nullopt;
  }
  // Taking the offset off gives UTC: for "05:20:30-05:00" it is -18000, so 18000 seconds are added
  // and the moment is 10:20:30 UTC.
  return ZonedMoment{local - offset, fraction};
}

}  // namespace

std::string TimeStampDisplayText(const std::string& time) {
  // The engine hands out the token's genTime, a GeneralizedTime with a four-digit year: read
  // pair by pair as a two-digit year it would give a wrong date.
  size_t digits = 0;
  while (IsDigit(time, digits)) {
    ++digits;
  }
  if (digits >= kGeneralizedTimeDigits) {
    return time.substr(0, 4) + "-" + time.substr(4, 2) + "-" + time.substr(6, 2) + " " +
           time.substr(8, 2) + ":" + time.substr(10, 2) + ":" + time.substr(12, 2);
  }
  std::string text;
  // Each turn takes two digits and `i` picks what goes before them: "121105052030Z" gives
  // "2012-11-05 05:20:30" and stops at the "Z". An unpaired last digit is kept and ends the text.
  for (size_t i = 0; IsDigit(time, i); i += 2) {
    switch (i) {
      case 0:
        text += "20";
        break;
      case 2:
      case 4:
        text += '-';
        break;
      case 6:
        text += ' ';
        break;
      case 8:
      case 10:
      case 12:
        text += ':';
        break;
      default:
        return text;
    }
    text += time[i];
    if (!IsDigit(time, i + 1)) {
      return text;
    }
    text += time[i + 1];
  }
  return text;
}

std::string SigningTimeDisplayText(const std::string& written) {
  if (const std::optional<ZonedMoment> zoned = ReadZonedMoment(written)) {
    std::string shown = kz4::certstore::LocalTimeText(zoned->moment);
    constexpr size_t kSecondsEnd = 19;
    // Position 19 lies just behind the seconds of "2012-11-05 05:20:30 UTC-05:00", so the fraction
    // goes in ahead of the blank. A text too short for that falls through to the cleaning below.
    if (shown.size() > kSecondsEnd) {
      shown.insert(kSecondsEnd, zoned->fraction);
      return shown;
    }
  }
  const size_t fraction = SecondsFractionAt(written);
  std::string text;
  for (size_t at = 0; at < written.size(); ++at) {
    if (at == fraction) {
      size_t end = at + 1;
      while (IsDigit(written, end)) {
        ++end;
      }
      text += FractionText(written.substr(at + 1, end - at - 1));
      // The loop's own step then lands on the first character after the digits.
      at = end - 1;
      continue;
    }
    text += KeptInSigningTime(written[at]) ? written[at] : ' ';
  }
  return text;
}

std::vector<uint8_t> ReadIntoGrowingBuffer(
    const std::function<int32_t(unsigned char* buffer, int32_t size, bool first)>& read) {
  std::vector<uint8_t> buffer(kFirstCertificateBuffer, 0);
  int32_t result = read(buffer.data(), kFirstCertificateBuffer, true);
  // The first answer tells the length needed: 1500 leads to a zeroed buffer of 1500 bytes and one
  // more call.
  if (result > kFirstCertificateBuffer) {
    buffer.assign(static_cast<size_t>(result), 0);
    result = read(buffer.data(), static_cast<int32_t>(buffer.size()), false);
  } else if (result >= 0) {
    buffer.resize(static_cast<size_t>(result));
  }
  // After a single call the buffer was cut to the answer, so the sizes agree. After a second one,
  // a changed length means the buffer does not match the bytes, and nothing is returned.
  if (result <= 0 || static_cast<size_t>(result) != buffer.size()) {
    return {};
  }
  return buffer;
}
