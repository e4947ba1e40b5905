// The texts the engine's tests read back from a KZ4XAdES object most often.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "KZ4XAdES.h"

namespace engtest {

// The error record's description, or "" when it has none.
inline std::string ErrorText(KZ4XAdES& x) {
  uint32_t size = 0;
  if (x.GetLastErrorDescription(&size, nullptr) != 1 || size == 0) {
    return "";
  }
  std::string text(size, '\0');
  x.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

// The signature document as GetSigned hands it out in mode 1; empty when it refuses.
inline std::string Signed(KZ4XAdES& x) {
  uint32_t size = 0;
  if (!x.GetSigned(nullptr, &size, 1)) {
    return {};
  }
  std::string text(size + 1, '\0');
  EXPECT_TRUE(x.GetSigned(text.data(), &size, 1));
  text.resize(size);
  return text;
}

// The text a member copies into the caller's buffer (GetSignTime, GetDateTimeStamp): its length
// asked for with no buffer, then copied into a buffer of that length, which the copy answers
// again; "" when it answers none.
inline std::string CopiedText(const std::function<int32_t(char*, int32_t)>& copy) {
  const int32_t length = copy(nullptr, 0);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<size_t>(length) + 1, '\0');
  EXPECT_EQ(copy(text.data(), length), length) << "the copy answers another length";
  return text.c_str();
}

// Replaces the first occurrence of `what` at or after `at`; the test fails when there is none.
inline std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with,
                                size_t at = 0) {
  const size_t position = text.find(what, at);
  EXPECT_NE(position, std::string::npos) << "not found: " << what;
  if (position != std::string::npos) {
    text.replace(position, what.size(), with);
  }
  return text;
}

}  // namespace engtest
