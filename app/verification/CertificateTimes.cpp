#include "CertificateTimes.h"

#include <cstdio>

#include "TextConversions.h"

std::u16string DateText(const std::tm& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday);
  return WideFromNarrow(text);
}

std::u16string DateTimeText(const std::tm& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%d-%.02d-%.02d %d:%.02d:%.02d", time.tm_year + 1900,
                time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return WideFromNarrow(text);
}
