/*
 * Sets large numbers from hex text, decimal text or a power of two and compares their decimal
 * digits, of which there can be at most 149. Zero reads back as an empty text, and so does a
 * number after a refused value; only the result of setHex or setDecimal tells the two apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "KZ4LargeNumber.h"
#include "RunProcess.h"

namespace {

// The extra char leaves room for the terminator that the conversion to a string relies on. The
// count from get leaves it out, so zero gives 0.
std::string Digits(const KZ4LargeNumber& n, int32_t* count = nullptr) {
  char out[KZ4LargeNumber::kSlots + 1];
  const int32_t c = n.get(out);
  if (count != nullptr) *count = c;
  return out;
}

TEST(KZ4LargeNumberTest, HexTexts) {
  const struct {
    const char* hex;
    const char* decimal;
  } rows[] = {
      {"00FF", "255"},
      {"ff", "255"},
      {"10", "16"},
      {"", ""},
      {"0", ""},
      {"00C3", "195"},
      {"7FFFFFFFFFFFFFFF", "9223372036854775807"},
      {"0123456789abcdef0123456789ABCDEF01234567",
       "6495562832581790663061892574634853316331521383"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hex);
    KZ4LargeNumber n;
    EXPECT_TRUE(n.setHex(row.hex));
    int32_t count = -1;
    EXPECT_EQ(Digits(n, &count), row.decimal);
    EXPECT_EQ(count, static_cast<int32_t>(std::string(row.decimal).size()));
  }
}

TEST(KZ4LargeNumberTest, LongSerialAgreesWithPython) {
  // 123 hex digits always fit in 149 decimal digits.
  std::string hex;
  // A step of 7 visits all sixteen digits before repeating, starting 3, A, 1, 8. The first digit
  // is not zero, so the full 123 digits count.
  for (int i = 0; i < 123; ++i) hex += "0123456789ABCDEF"[(i * 7 + 3) % 16];
  const kz4test::ProcessResult python = kz4test::RunProcess(
      {"python3", "-c", "import sys; print(int(sys.argv[1], 16), end='')", hex});
  ASSERT_EQ(python.exitCode, 0) << python.err;
  KZ4LargeNumber n;
  ASSERT_TRUE(n.setHex(hex.c_str()));
  EXPECT_EQ(Digits(n), python.out);
}

TEST(KZ4LargeNumberTest, ValuesBeyond149DigitsAreRefused) {
  KZ4LargeNumber n;
  // Set beforehand so that the empty digits after the refusal show that the old value is gone.
  n.setHex("1234");
  // 2^495 has 150 decimal digits.
  const std::string twoPow495 = "8" + std::string(123, '0');
  EXPECT_FALSE(n.setHex(twoPow495.c_str()));
  EXPECT_EQ(Digits(n), "");
  EXPECT_FALSE(n.setHex(std::string(1000, 'F').c_str()));
  // Leading zeros do not count.
  EXPECT_TRUE(n.setHex((std::string(200, '0') + "1F").c_str()));
  EXPECT_EQ(Digits(n), "31");

  EXPECT_FALSE(n.setDecimal(std::string(150, '1').c_str()));
  EXPECT_EQ(Digits(n), "");
  EXPECT_TRUE(n.setDecimal(std::string(149, '1').c_str()));
  EXPECT_EQ(Digits(n), std::string(149, '1'));
}

TEST(KZ4LargeNumberTest, PowersOfTwo) {
  // A negative exponent is treated like 0 and gives 1.
  const struct {
    int32_t exponent;
    const char* decimal;
  } rows[] = {{10, "1024"}, {0, "1"}, {-3, "1"}, {1, "2"}, {64, "18446744073709551616"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exponent);
    KZ4LargeNumber n;
    n.set2Pow(row.exponent);
    EXPECT_EQ(Digits(n), row.decimal);
  }
}

TEST(KZ4LargeNumberTest, AdditionCarriesAndDropsTheLastCarry) {
  KZ4LargeNumber a, b;
  a.setDecimal("999");
  b.setDecimal("1");
  EXPECT_EQ(Digits(a + b), "1000");
  EXPECT_EQ(Digits(a), "999");  // operands unchanged

  a.setDecimal(std::string(149, '9').c_str());
  EXPECT_EQ(Digits(a + b), "");  // 10^149 wraps to 0
}

TEST(KZ4LargeNumberTest, CopiesAreIndependent) {
  KZ4LargeNumber a;
  a.setDecimal("42");
  KZ4LargeNumber b(a);
  KZ4LargeNumber c;
  c = a;
  a.setDecimal("7");
  EXPECT_EQ(Digits(b), "42");
  EXPECT_EQ(Digits(c), "42");
}

TEST(KZ4LargeNumberTest, ShowWritesTheDigits) {
  KZ4LargeNumber n;
  n.setHex("FF");
  testing::internal::CaptureStdout();
  n.show();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "255");
}

}  // namespace
