// The numbers by which pages name their controls: one host never gives a number twice, the next
// host never gives one the ended host gave, and each number that names no live control says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ControlHandles.h"

namespace {

using kz4::webhost::ControlHandles;
using Unknown = ControlHandles::Unknown;

TEST(ControlHandlesTest, NumbersOfAnEndedHostAreToldFromOnesNoHostGave) {
  ControlHandles ended(7);
  const int64_t first = ended.Next();
  const int64_t second = ended.Next();
  ControlHandles host(8);
  const int64_t own = host.Next();
  EXPECT_NE(first, second);
  EXPECT_NE(own, first);
  EXPECT_NE(own, second);
  const int64_t ownEpoch = own & ~int64_t{0xFFFFFFFF};
  const int64_t last = (int64_t{ControlHandles::kEpochs - 1} << 32) + 0xFFFFFFFF;
  const struct {
    const char* name;
    int64_t handle;
    Unknown why;
  } rows[] = {
      {"one this host gave", own, Unknown::kGivenBack},
      {"one this host has not given yet", own + 1, Unknown::kNeverMade},
      {"this host's epoch alone", ownEpoch, Unknown::kNeverMade},
      {"the ended host's first", first, Unknown::kHostEnded},
      {"the ended host's second", second, Unknown::kHostEnded},
      {"another epoch's", (int64_t{123} << 32) + 5, Unknown::kHostEnded},
      {"the highest any host gives", last, Unknown::kHostEnded},
      {"above every epoch", last + 1, Unknown::kNeverMade},
      {"a small number", 1, Unknown::kNeverMade},
      {"zero", 0, Unknown::kNeverMade},
      {"a negative number", -1, Unknown::kNeverMade},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(host.WhyUnknown(row.handle), row.why);
  }
  // Every number a page's script holds exactly.
  EXPECT_LT(last, int64_t{1} << 53);
}

TEST(ControlHandlesTest, TwoHostsDrawTheirOwnEpochs) {
  ControlHandles one;
  ControlHandles other;
  const int64_t a = one.Next();
  const int64_t b = other.Next();
  EXPECT_GT(a >> 32, 0);
  EXPECT_LT(a >> 32, int64_t{ControlHandles::kEpochs});
  EXPECT_EQ(one.WhyUnknown(a), Unknown::kGivenBack);
  // Two draws meet once in about a million hosts; then the other's number is one's own.
  if ((a >> 32) != (b >> 32)) {
    EXPECT_EQ(one.WhyUnknown(b), Unknown::kHostEnded);
  }
}

}  // namespace
