#include "TimeStampReading.h"

namespace {

bool IsDigit(const std::string& text, size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

constexpr size_t kGeneralizedTimeDigits = 14;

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
