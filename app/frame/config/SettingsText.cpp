/*
 * Reads the decimal number at the start of a text, held within the range of int.
 */
#include "SettingsText.h"

#include <climits>
#include <cstdlib>

int DecimalValue(std::string_view text) {
  // strtoll needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  const long long value = std::strtoll(copy.c_str(), nullptr, 10);
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}
