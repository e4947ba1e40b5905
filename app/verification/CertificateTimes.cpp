#include "CertificateTimes.h"

#include <ctime>

#include "MomentTexts.h"

std::u16string DateText(const std::tm& time) {
  // Shown as every page shows a moment: on the computer's clock, with its offset.
  std::tm utc = time;
  return MomentText(::timegm(&utc));
}
