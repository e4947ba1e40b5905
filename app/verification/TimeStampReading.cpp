#include "TimeStampReading.h"

namespace {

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
  const size_t fraction = SecondsFractionAt(written);
  std::string text;
  for (size_t at = 0; at < written.size(); ++at) {
    if (at == fraction) {
      size_t end = at + 1;
      while (IsDigit(written, end)) {
        ++end;
      }
      const std::string digits = written.substr(at + 1, end - at - 1);
      const size_t last = digits.find_last_not_of('0');
      if (last != std::string::npos) {
        text += "." + digits.substr(0, last + 1);
      }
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
  if (result > kFirstCertificateBuffer) {
    buffer.assign(static_cast<size_t>(result), 0);
    result = read(buffer.data(), static_cast<int32_t>(buffer.size()), false);
  } else if (result >= 0) {
    buffer.resize(static_cast<size_t>(result));
  }
  if (result <= 0 || static_cast<size_t>(result) != buffer.size()) {
    return {};
  }
  return buffer;
}
