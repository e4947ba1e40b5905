// When a revocation stands against the time judged: one at or before it does, a later one does
// not, one whose time does not read always does; for a time-stamp token's authority a revocation
// after the token's genTime stands only when it tells of a compromised key (RFC 3161, 4).
#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "RevocationMoment.h"

namespace {

using kz4::core::kNoReasonCode;
using kz4::core::Revocation;
using kz4::core::RevocationStands;

constexpr std::time_t kJudged = 1'800'000'000;
constexpr std::time_t kToken = kJudged - 3600;

TEST(RevocationMomentTest, StandsTable) {
  const struct {
    const char* name;
    Revocation revocation;
    std::optional<std::time_t> tokenTime;
    bool stands;
  } rows[] = {
      {"a second before the time", {kJudged - 1, kNoReasonCode}, std::nullopt, true},
      {"at the time", {kJudged, kNoReasonCode}, std::nullopt, true},
      {"a second after the time", {kJudged + 1, kNoReasonCode}, std::nullopt, false},
      {"after the time, keyCompromise, no token", {kJudged + 1, 1}, std::nullopt, false},
      {"time does not read", {std::nullopt, kNoReasonCode}, std::nullopt, true},
      {"token: no reason, after the genTime, before the time", {kToken + 1, kNoReasonCode}, kToken,
       false},
      {"token: at the genTime", {kToken, kNoReasonCode}, kToken, true},
      {"token: unspecified (0) after the genTime", {kToken + 1, 0}, kToken, false},
      {"token: superseded (4) after the genTime", {kToken + 1, 4}, kToken, false},
      {"token: cessationOfOperation (5) after the genTime", {kToken + 1, 5}, kToken, false},
      {"token: certificateHold (6) after the genTime", {kToken + 1, 6}, kToken, false},
      {"token: keyCompromise (1) after the genTime", {kToken + 1, 1}, kToken, true},
      {"token: cACompromise (2) after the genTime", {kToken + 1, 2}, kToken, true},
      {"token: aACompromise (10) after the genTime", {kToken + 1, 10}, kToken, true},
      {"token: keyCompromise after the time judged too", {kJudged + 1, 1}, kToken, true},
      {"token judged before its genTime: a revocation after the time", {kJudged + 1, 0},
       kJudged + 7200, false},
      {"token judged before its genTime: a revocation before the time", {kJudged - 1, 0},
       kJudged + 7200, true},
      {"token: time does not read", {std::nullopt, 4}, kToken, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RevocationStands(row.revocation, kJudged, row.tokenTime), row.stands);
  }
}

}  // namespace
