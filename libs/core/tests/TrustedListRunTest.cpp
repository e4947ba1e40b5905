// The trusted lists of one verification run: each address read once on every thread working for
// the run, a failed reading kept too, and nothing kept where no run is installed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TrustedListRun.h"

namespace {

using kz4::core::ReadTrustedListOnce;
using kz4::core::TrustedListRun;

// A reading that counts how often it was made and answers the text given (nothing for a failure).
struct CountedReading {
  std::optional<std::string> answer;
  int made = 0;
  std::optional<std::string> operator()() {
    ++made;
    return answer;
  }
};

TEST(TrustedListRunTest, EachAddressReadOnceInARun) {
  const struct {
    const char* label;
    std::optional<std::string> answer;
  } rows[] = {
      {"a list", std::string("<tsl:TrustServiceStatusList/>")},
      {"an empty answer", std::string()},
      {"a failed reading", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TrustedListRun run;
    const TrustedListRun::Scope scope(&run);
    CountedReading national{row.answer};
    CountedReading other{std::string("<inna/>")};
    for (int part = 0; part < 5; ++part) {
      EXPECT_EQ(ReadTrustedListOnce("https://127.0.0.1/pl.xml", [&] { return national(); }), row.answer);
    }
    EXPECT_EQ(ReadTrustedListOnce("https://127.0.0.1/lotl.xml", [&] { return other(); }), std::string("<inna/>"));
    EXPECT_EQ(national.made, 1);
    EXPECT_EQ(other.made, 1);
    EXPECT_EQ(run.AddressesAsked(), 2u);
  }
}

// Without a run every search reads for itself; a run's scope ends with it, and a run made inside
// another's scope is the current one until its own scope ends.
TEST(TrustedListRunTest, ScopesNestAndEnd) {
  CountedReading reading{std::string("<a/>")};
  const auto read = [&] { return ReadTrustedListOnce("https://127.0.0.1/pl.xml", [&] { return reading(); }); };
  EXPECT_EQ(TrustedListRun::Current(), nullptr);
  read();
  read();
  EXPECT_EQ(reading.made, 2);
  TrustedListRun outer;
  {
    const TrustedListRun::Scope first(&outer);
    read();
    {
      TrustedListRun inner;
      const TrustedListRun::Scope second(&inner);
      EXPECT_EQ(TrustedListRun::Current(), &inner);
      read();
      read();
    }
    EXPECT_EQ(TrustedListRun::Current(), &outer);
    read();
  }
  EXPECT_EQ(TrustedListRun::Current(), nullptr);
  EXPECT_EQ(reading.made, 4);
}

// The threads of one run share its readings: the first reads, the others wait for it and take its
// text.
TEST(TrustedListRunTest, ThreadsOfARunShareOneReading) {
  TrustedListRun run;
  CountedReading reading{std::string("<lista/>")};
  std::vector<std::thread> parts;
  std::vector<std::optional<std::string>> seen(8);
  for (size_t i = 0; i < seen.size(); ++i) {
    parts.emplace_back([&, i] {
      const TrustedListRun::Scope scope(&run);
      seen[i] = ReadTrustedListOnce("https://127.0.0.1/pl.xml", [&] { return reading(); });
    });
  }
  for (std::thread& part : parts) {
    part.join();
  }
  EXPECT_EQ(reading.made, 1);
  for (const std::optional<std::string>& text : seen) {
    EXPECT_EQ(text, std::string("<lista/>"));
  }
  // A thread outside the run reads for itself.
  std::thread([&] { ReadTrustedListOnce("https://127.0.0.1/pl.xml", [&] { return reading(); }); }).join();
  EXPECT_EQ(reading.made, 2);
}

}  // namespace
