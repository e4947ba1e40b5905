// The boundary guard (an escaping exception becomes the member's failure in the error record) and
// the scope guard (a clean-up runs on every way out).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "KZ4Error.h"
#include "KZ4ErrorCodes.h"
#include "ScopedCleanup.h"

namespace {

std::string Description(const KZ4Error& error) {
  uint32_t size = 0;
  if (error.GetLastErrorDescription(&size, nullptr) != 1) {
    return {};
  }
  std::string text(size, '\0');
  error.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

// A member guarded as the exported ones are: its body throws what it is given.
int32_t GuardedMember(KZ4Error& error, const std::function<void()>& body) try {
  body();
  return 0;
} catch (...) {
  return kz4::edge::Escaped(error, "KZ4Thing::Member", int32_t{-7});
}

struct EscapeCase {
  const char* name;
  std::function<void()> body;
  kz4::edge::EscapeKind kind;
  const char* text;
};

TEST(BoundaryGuard, EveryEscapeBecomesTheMembersFailureAndItsText) {
  const std::vector<EscapeCase> cases = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, kz4::edge::EscapeKind::kOutOfMemory,
       "KZ4Thing::Member - Unable to allocate memory"},
      {"bad_array_new_length", [] { throw std::bad_array_new_length(); },
       kz4::edge::EscapeKind::kOutOfMemory, "KZ4Thing::Member - Unable to allocate memory"},
      {"runtime_error", [] { throw std::runtime_error("x"); }, kz4::edge::EscapeKind::kInternal,
       "KZ4Thing::Member - Internal error"},
      {"out_of_range from a library call", [] { static_cast<void>(std::vector<int>().at(1)); },
       kz4::edge::EscapeKind::kInternal, "KZ4Thing::Member - Internal error"},
      {"not a std::exception", [] { throw 42; }, kz4::edge::EscapeKind::kInternal,
       "KZ4Thing::Member - Internal error"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4Error error;
    EXPECT_EQ(GuardedMember(error, c.body), -7);
    EXPECT_EQ(error.GetLastError(), KZ4ER_INTERNAL_ERROR);
    EXPECT_EQ(Description(error), c.text);
    try {
      c.body();
      ADD_FAILURE() << "the body did not throw";
    } catch (...) {
      EXPECT_EQ(kz4::edge::ClassifyEscape(), c.kind);
    }
  }
}

TEST(BoundaryGuard, ABodyThatReturnsLeavesTheRecordAsItSetIt) {
  KZ4Error error;
  EXPECT_EQ(GuardedMember(error, [&] { error.SetLastError(KZ4ER_OK, nullptr); }), 0);
  EXPECT_EQ(error.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(Description(error), "");
}

// A member of a class without an error record answers its failure value for every escape.
int32_t UnrecordedMember(const std::function<void()>& body) try {
  body();
  return 0;
} catch (...) {
  return kz4::edge::Escaped("KZ4Thing::Member", int32_t{-7});
}

TEST(BoundaryGuard, WithoutARecordEveryEscapeBecomesTheFailureValue) {
  EXPECT_EQ(UnrecordedMember([] { throw std::bad_alloc(); }), -7);
  EXPECT_EQ(UnrecordedMember([] { throw 42; }), -7);
  EXPECT_EQ(UnrecordedMember([] {}), 0);
}

// Each way out of a scope: the clean-up runs exactly once.
TEST(ScopedCleanup, RunsOnceOnEveryWayOut) {
  struct WayOut {
    const char* name;
    int leaveAt;  // 0 fall through, 1 early return, 2 exception
  };
  for (const WayOut way :
       {WayOut{"end of scope", 0}, WayOut{"early return", 1}, WayOut{"exception", 2}}) {
    SCOPED_TRACE(way.name);
    int runs = 0;
    const auto body = [&]() -> int {
      const kz4::edge::ScopedCleanup cleanup([&] { ++runs; });
      if (way.leaveAt == 1) {
        return 1;
      }
      if (way.leaveAt == 2) {
        throw std::runtime_error("out");
      }
      EXPECT_EQ(runs, 0) << "ran before the scope ended";
      return 0;
    };
    try {
      body();
    } catch (const std::runtime_error&) {
      EXPECT_EQ(way.leaveAt, 2);
    }
    EXPECT_EQ(runs, 1);
  }
}

}  // namespace
