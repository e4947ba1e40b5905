// Checks a library's table of result codes against the values its interface fixes: the table
// holds exactly the pinned rows in order, each constant has its value, each row is found again
// by its code, and no code or name stands twice.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string_view>

#include "KZ4ErrorCodes.h"

namespace kz4::test {

struct PinnedCode {
  uint32_t constant;  // the library's named constant
  uint32_t value;     // the value the interface fixes for it
  std::string_view name;
};

inline void ExpectTableHoldsPinnedCodes(std::span<const kz4::core::ResultCode> table,
                                        std::span<const PinnedCode> pinned) {
  ASSERT_EQ(table.size(), pinned.size());
  std::set<uint32_t> codes;
  std::set<std::string_view> names;
  for (size_t i = 0; i < pinned.size(); ++i) {
    const PinnedCode& expected = pinned[i];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(expected.constant, expected.value);
    EXPECT_EQ(table[i].code, expected.value);
    EXPECT_EQ(table[i].name, expected.name);
    const std::optional<kz4::core::ResultCode> found =
        kz4::core::FindResultCode(table, expected.value);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, expected.name);
    EXPECT_TRUE(codes.insert(table[i].code).second) << "code stands twice";
    EXPECT_TRUE(names.insert(table[i].name).second) << "name stands twice";
  }
}

}  // namespace kz4::test
