// The description of an object's error record as a text ("" when it has none), through the
// size query and copy every error-reporting object of the suite offers.
#pragma once

#include <cstdint>
#include <string>

namespace kz4test {

template <typename Holder>
std::string ErrorRecordText(Holder& holder) {
  uint32_t size = 0;
  if (holder.GetLastErrorDescription(&size, nullptr) != 1 || size == 0) {
    return {};
  }
  std::string text(size, '\0');
  holder.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

}  // namespace kz4test
