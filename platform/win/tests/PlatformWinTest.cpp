// The Windows shims: per-thread last error, FILETIME/SYSTEMTIME conversions, GlobalAlloc blocks
// and BSTRs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "Bstr.h"
#include "FileTime.h"
#include "GlobalHeap.h"
#include "LastError.h"
#include "RunProcess.h"

namespace {

using kz4::win::FileTime;
using kz4::win::SystemTime;

// ---------------------------------------------------------------------------------------------
// Last error

TEST(LastErrorTest, ValueBelongsToTheThreadThatSetIt) {
  // This thread gets a non-zero value first, so a value shared between threads would show up in
  // the worker's first reading.
  kz4::win::SetLastError(kz4::win::kErrorFileTooLarge);

  // Both start values differ from the expected ones, so a worker that never wrote them could not
  // pass.
  uint32_t seenOnWorkerAtStart = 0xFFFFFFFF;
  uint32_t seenOnWorkerAfterSet = 0;
  std::thread worker([&] {
    seenOnWorkerAtStart = kz4::win::GetLastError();
    kz4::win::SetLastError(kz4::win::kErrorInternetTimeout);
    seenOnWorkerAfterSet = kz4::win::GetLastError();
  });
  // The join comes before the checks, because the worker writes variables of this stack frame.
  worker.join();

  EXPECT_EQ(seenOnWorkerAtStart, kz4::win::kErrorSuccess);
  EXPECT_EQ(seenOnWorkerAfterSet, kz4::win::kErrorInternetTimeout);
  EXPECT_EQ(kz4::win::GetLastError(), kz4::win::kErrorFileTooLarge);

  // The value lasts as long as the thread, so it is cleared before other tests run on it.
  kz4::win::SetLastError(kz4::win::kErrorSuccess);
  EXPECT_EQ(kz4::win::GetLastError(), kz4::win::kErrorSuccess);
}

// ---------------------------------------------------------------------------------------------
// FILETIME and SYSTEMTIME

struct KnownTime {
  const char* text;  // UTC, as `date -u -d` reads it
  SystemTime fields;
  // The time as 100-nanosecond intervals since 1601, including the milliseconds that text leaves
  // out.
  uint64_t ticks;
};

// Ticks and weekdays worked out with python3's datetime; the date check below asks GNU date.
// SystemTime fields: year, month, dayOfWeek, day, hour, minute, second, milliseconds.
const KnownTime kKnownTimes[] = {
    {"1601-01-01 00:00:00", {1601, 1, 1, 1, 0, 0, 0, 0}, 0ULL},
    {"1969-12-31 23:59:59", {1969, 12, 3, 31, 23, 59, 59, 999}, 116444735999990000ULL},
    {"1970-01-01 00:00:00", {1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
    {"2000-02-29 12:00:00", {2000, 2, 2, 29, 12, 0, 0, 500}, 125962992005000000ULL},
    {"2012-01-02 09:05:03", {2012, 1, 1, 2, 9, 5, 3, 7}, 129699687030070000ULL},
    {"2038-01-19 03:14:08", {2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ULL},
    {"9999-12-31 23:59:59", {9999, 12, 5, 31, 23, 59, 59, 999}, 2650467743999990000ULL},
};

// Compares field by field, so that a failure names the field that differs.
void ExpectSameFields(const SystemTime& actual, const SystemTime& expected) {
  EXPECT_EQ(actual.year, expected.year);
  EXPECT_EQ(actual.month, expected.month);
  EXPECT_EQ(actual.dayOfWeek, expected.dayOfWeek);
  EXPECT_EQ(actual.day, expected.day);
  EXPECT_EQ(actual.hour, expected.hour);
  EXPECT_EQ(actual.minute, expected.minute);
  EXPECT_EQ(actual.second, expected.second);
  EXPECT_EQ(actual.milliseconds, expected.milliseconds);
}

// Checks the table against GNU date and calls no conversion of ours; the tests below can then take
// its rows as known.
TEST(FileTimeTest, KnownTimesAgreeWithDate) {
  for (const KnownTime& row : kKnownTimes) {
    SCOPED_TRACE(row.text);
    // %s prints seconds since 1970, negative before it, and %w the weekday with Sunday as 0, the
    // same numbering as dayOfWeek.
    const auto result = kz4test::RunProcess({"date", "-u", "-d", row.text, "+%s %w"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    long long seconds = 0;
    int weekday = -1;
    ASSERT_EQ(std::sscanf(result.out.c_str(), "%lld %d", &seconds, &weekday), 2) << result.out;
    // The text has whole seconds, so the milliseconds come from the fields. For the 1969 row, -1
    // second is -10000000 ticks, 999 ms add 9990000, and the epoch offset brings the sum to
    // 116444735999990000.
    const __int128 ticks = static_cast<__int128>(seconds) * 10000000 +
                           row.fields.milliseconds * 10000LL + 116444736000000000LL;
    EXPECT_EQ(static_cast<uint64_t>(ticks), row.ticks);
    EXPECT_EQ(weekday, row.fields.dayOfWeek);
  }
}

TEST(FileTimeTest, FileTimeToSystemTimeGivesKnownFields) {
  for (const KnownTime& row : kKnownTimes) {
    SCOPED_TRACE(row.text);
    // The 1601 row is tick 0, and the rows of 1601 and 1969 take the path for negative Unix times,
    // where rounding toward zero would give wrong fields.
    ExpectSameFields(kz4::win::FileTimeToSystemTime(FileTime::FromTicks(row.ticks)), row.fields);
  }
}

TEST(FileTimeTest, SystemTimeToFileTimeGivesKnownTicks) {
  for (const KnownTime& row : kKnownTimes) {
    SCOPED_TRACE(row.text);
    const auto time = kz4::win::SystemTimeToFileTime(row.fields);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->Ticks(), row.ticks);
    // The halves are checked on their own because a swap in both Ticks and FromTicks would cancel
    // out. The 1970 row is 019DB1DED53E8000 in hex: high half 019DB1DE, low half D53E8000.
    EXPECT_EQ(time->lowDateTime, static_cast<uint32_t>(row.ticks));
    EXPECT_EQ(time->highDateTime, static_cast<uint32_t>(row.ticks >> 32));
  }
}

TEST(FileTimeTest, SystemTimeToFileTimeIgnoresTheGivenWeekday) {
  SystemTime fields = kKnownTimes[4].fields;  // 2012-01-02, a Monday
  // 6 is Saturday and contradicts the date, yet the ticks must stay those of the Monday row.
  fields.dayOfWeek = 6;
  const auto time = kz4::win::SystemTimeToFileTime(fields);
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->Ticks(), kKnownTimes[4].ticks);
}

TEST(FileTimeTest, SystemTimeToFileTimeRefusesInvalidFields) {
  struct Row {
    const char* name;
    SystemTime fields;
  };
  // The rows fail at different steps. Values outside a field's own range, such as month 13 or year
  // 1600, are refused before any conversion. Days that a month lacks pass that check and are found
  // when timegm moves them: 31 February 2012 becomes 2 March, so the day no longer matches. 1900
  // was not a leap year, so its 29 February moves to 1 March. The weekday is 0 throughout because
  // it is not read.
  const Row rows[] = {
      {"31 February", {2012, 2, 0, 31, 0, 0, 0, 0}},
      {"29 February of a common year", {2023, 2, 0, 29, 0, 0, 0, 0}},
      {"29 February 1900", {1900, 2, 0, 29, 0, 0, 0, 0}},
      {"31 April", {2012, 4, 0, 31, 0, 0, 0, 0}},
      {"month 13", {2012, 13, 0, 1, 0, 0, 0, 0}},
      {"month 0", {2012, 0, 0, 1, 0, 0, 0, 0}},
      {"day 0", {2012, 1, 0, 0, 0, 0, 0, 0}},
      {"day 32", {2012, 1, 0, 32, 0, 0, 0, 0}},
      {"hour 24", {2012, 1, 0, 1, 24, 0, 0, 0}},
      {"minute 60", {2012, 1, 0, 1, 0, 60, 0, 0}},
      {"second 60", {2012, 1, 0, 1, 0, 0, 60, 0}},
      {"milliseconds 1000", {2012, 1, 0, 1, 0, 0, 0, 1000}},
      {"year 1600", {1600, 12, 0, 31, 23, 59, 59, 999}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(kz4::win::SystemTimeToFileTime(row.fields).has_value());
  }
}

TEST(FileTimeTest, SystemTimeToFileTimeTakesEdgesOfTheValidRange) {
  struct Row {
    const char* name;
    SystemTime fields;
    uint64_t ticks;
  };
  // These rows are the valid neighbours of refused ones: 29 February exists in 2024, and
  // 23:59:59.999 has each time field at its highest accepted value.
  const Row rows[] = {
      {"29 February of a leap year", {2024, 2, 0, 29, 0, 0, 0, 0}, 133536384000000000ULL},
      {"last moment of a day", {2024, 12, 0, 31, 23, 59, 59, 999}, 133801631999990000ULL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto time = kz4::win::SystemTimeToFileTime(row.fields);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->Ticks(), row.ticks);
  }
}

TEST(FileTimeTest, UnixConversions) {
  struct Row {
    const char* name;
    std::time_t seconds;
    long nanoseconds;
    uint64_t ticks;
    std::time_t secondsBack;  // UnixFromFileTime of those ticks: rounded down
  };
  // 199 nanoseconds hold one full tick of 100, so the result is the epoch plus 1. In the row
  // before the epoch, -1 second plus 999000000 nanoseconds is 10000 ticks short of 1970; going
  // back must give -1, where plain division would give 0. The 1601 row lands on tick 0, the lowest
  // value there is.
  const Row rows[] = {
      {"epoch", 0, 0, 116444736000000000ULL, 0},
      {"2012-01-02 09:05:03.007", 1325495103, 7000000, 129699687030070000ULL, 1325495103},
      {"below one tick is cut off", 0, 199, 116444736000000001ULL, 0},
      {"one millisecond before the epoch", -1, 999000000, 116444735999990000ULL, -1},
      {"1601-01-01", -11644473600LL, 0, 0ULL, -11644473600LL},
      {"after 2038", 2147483648LL, 0, 137919572480000000ULL, 2147483648LL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto time = kz4::win::FileTimeFromUnix(row.seconds, row.nanoseconds);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->Ticks(), row.ticks);
    EXPECT_EQ(kz4::win::UnixFromFileTime(*time), row.secondsBack);
  }
}

TEST(FileTimeTest, FileTimeFromUnixRefusesTimesBefore1601) {
  // -11644473600 seconds is tick 0, so one second earlier would be tick -10000000.
  EXPECT_FALSE(kz4::win::FileTimeFromUnix(-11644473601LL).has_value());
  // 100 nanoseconds are exactly one tick, which makes this -1, the closest refused value.
  EXPECT_FALSE(kz4::win::FileTimeFromUnix(-11644473600LL, -100).has_value());
}

TEST(FileTimeTest, RoundTripsThroughSystemTime) {
  // Whole milliseconds survive FILETIME -> SYSTEMTIME -> FILETIME; finer ticks do not.
  for (uint64_t ticks = 0; ticks < 3000000000000000000ULL; ticks += 123456789012345670ULL) {
    // The step ends in 5670, so most values carry ticks below a millisecond. The last ones lie
    // beyond the year 9999.
    SCOPED_TRACE(ticks);
    // A millisecond is 10000 ticks: a value ending in 5670 must come back ending in 0000.
    const uint64_t wholeMs = ticks - ticks % 10000;
    const auto back =
        kz4::win::SystemTimeToFileTime(kz4::win::FileTimeToSystemTime(FileTime::FromTicks(ticks)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Ticks(), wholeMs);
  }
}

// Now as ticks, read from the clock directly (time() may lag behind it by a tick).
uint64_t NowTicks() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The factors are written out here, so a wrong constant in FileTime.h cannot hide by appearing
  // on both sides of the comparison.
  return static_cast<uint64_t>(ts.tv_sec) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100 +
         116444736000000000ULL;
}

TEST(FileTimeTest, CurrentTimeIsNow) {
  // The two clock readings enclose the calls under test, so the bounds hold however slow the
  // machine is, provided the clock is not set back in between.
  const uint64_t before = NowTicks();
  const FileTime now = kz4::win::CurrentFileTime();
  const auto fields = kz4::win::SystemTimeToFileTime(kz4::win::CurrentSystemTime());
  const uint64_t after = NowTicks();

  EXPECT_GE(now.Ticks(), before);
  EXPECT_LE(now.Ticks(), after);
  ASSERT_TRUE(fields.has_value());
  // SystemTime drops the ticks below a millisecond, so the result can be up to 9999 ticks earlier
  // than the moment it was read. The lower bound is rounded down to match.
  EXPECT_GE(fields->Ticks(), before - before % 10000);  // whole milliseconds
  EXPECT_LE(fields->Ticks(), after);
}

// ---------------------------------------------------------------------------------------------
// GlobalAlloc blocks

TEST(GlobalHeapTest, BlocksAreZeroed) {
  // The sizes run from a single byte to 1 MiB.
  for (const size_t size : {size_t{1}, size_t{64}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    auto* block = static_cast<unsigned char*>(kz4::win::GlobalAlloc(size));
    ASSERT_NE(block, nullptr);
    size_t nonZero = 0;
    for (size_t i = 0; i < size; ++i) {
      // Counting first gives one check for the block instead of one for each of up to a million
      // bytes.
      nonZero += block[i] != 0;
    }
    EXPECT_EQ(nonZero, 0u);
    // GlobalFree returns null when it has freed the block.
    EXPECT_EQ(kz4::win::GlobalFree(block), nullptr);
  }
}

TEST(GlobalHeapTest, ZeroSizeStillGivesABlock) {
  void* block = kz4::win::GlobalAlloc(0);
  // Null would mean that memory ran out, so a request for nothing still needs a real block, which
  // has to be freed too.
  EXPECT_NE(block, nullptr);
  kz4::win::GlobalFree(block);
}

TEST(GlobalHeapTest, FreeOfNullIsAllowed) { EXPECT_EQ(kz4::win::GlobalFree(nullptr), nullptr); }

TEST(GlobalHeapTest, NarrowTextCopiesAreNulTerminated) {
  struct Row {
    const char* name;
    std::string_view text;
  };
  // The last row passes its length of 3, since a view made from the pointer alone would end at the
  // first NUL.
  const Row rows[] = {
      {"empty", std::string_view("")},
      {"ascii", std::string_view("abc")},
      {"utf-8", std::string_view("zażółć")},
      {"embedded NUL", std::string_view("a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char* copy = kz4::win::GlobalAllocText(row.text);
    ASSERT_NE(copy, nullptr);
    // Compares as many bytes as the source has, so a copy that stopped at the embedded NUL would
    // differ at the b.
    EXPECT_EQ(std::string_view(copy, row.text.size()), row.text);
    EXPECT_EQ(copy[row.text.size()], '\0');
    kz4::win::GlobalFree(copy);
  }
}

TEST(GlobalHeapTest, WideTextCopiesAreNulTerminated) {
  struct Row {
    const char* name;
    std::u16string_view text;
  };
  // Sizes here are in UTF-16 units: the Polish word and space take 7 and the surrogate pair 2, so
  // the block holds 10 units with the terminator, or 20 bytes.
  const Row rows[] = {
      {"empty", std::u16string_view(u"")},
      {"ascii", std::u16string_view(u"abc")},
      {"polish and a surrogate pair", std::u16string_view(u"zażółć \U0001F600")},
      {"embedded NUL", std::u16string_view(u"a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char16_t* copy = kz4::win::GlobalAllocText(row.text);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(std::u16string_view(copy, row.text.size()) == row.text);
    // The terminator is one whole 16-bit unit, just past the last copied one.
    EXPECT_EQ(copy[row.text.size()], u'\0');
    kz4::win::GlobalFree(copy);
  }
}

// ---------------------------------------------------------------------------------------------
// BSTR

TEST(BstrTest, AllocKeepsCharactersLengthPrefixAndTerminator) {
  struct Row {
    const char* name;
    std::u16string_view text;
  };
  // The last row ends in a NUL of its own, which counts as text: the length is 4 and the
  // terminator follows at index 4.
  const Row rows[] = {
      {"empty", std::u16string_view(u"")},
      {"ascii", std::u16string_view(u"abc")},
      {"polish", std::u16string_view(u"zażółć gęślą jaźń")},
      {"surrogate pair counts two", std::u16string_view(u"\U0001F600")},
      {"embedded NULs", std::u16string_view(u"a\0b\0", 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kz4::win::BSTR text = kz4::win::SysAllocString(row.text);
    ASSERT_NE(text, nullptr);
    // The length is read from the prefix, not by looking for a NUL, so embedded NULs do not
    // shorten it.
    EXPECT_EQ(kz4::win::SysStringLen(text), row.text.size());
    EXPECT_TRUE(std::u16string_view(text, row.text.size()) == row.text);
    EXPECT_EQ(text[row.text.size()], u'\0');
    // The byte length sits in the four bytes before the first character.
    uint32_t prefix = 0;
    // The prefix belongs to the same block as the characters, which is why the pointer may step
    // back from them.
    std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(text) - sizeof prefix,
                sizeof prefix);
    // The prefix counts bytes and leaves out the terminator: U+1F600 is two units, so it holds 4.
    EXPECT_EQ(prefix, row.text.size() * 2);
    // Needs the pointer exactly as SysAllocString returned it, because the start of the block is
    // worked out from it.
    kz4::win::SysFreeString(text);
  }
}

TEST(BstrTest, NullIsEmptyAndFreeable) {
  EXPECT_EQ(kz4::win::SysStringLen(nullptr), 0u);
  // There is no result to compare; the test passes if the call returns.
  kz4::win::SysFreeString(nullptr);
}

}  // namespace
