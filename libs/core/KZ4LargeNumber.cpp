/*
 * Does decimal arithmetic on an array with one digit per slot, the most significant first and the
 * units in the last digit slot, so shorter numbers have zeros in front. Hex text is taken in digit
 * by digit by multiplying the whole array by 16, and powers of two come from repeated doubling
 * through the addition operator. Output skips the leading zeros and turns the rest into
 * characters. The arithmetic relies on each slot holding a value from 0 to 9.
 */
#include "KZ4LargeNumber.h"

#include <cstdio>
#include <cstring>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return static_cast<unsigned char>(c) & 0x0F;  // other characters give their low four bits
}

// 2^495 has 150 decimal digits: hex values of more than 124 significant digits can never fit.
constexpr size_t kMaxSignificantHexDigits = 124;

}  // namespace

KZ4LargeNumber::KZ4LargeNumber() { std::memset(m_digits, 0, sizeof m_digits); }

KZ4LargeNumber::~KZ4LargeNumber() = default;

KZ4LargeNumber::KZ4LargeNumber(const KZ4LargeNumber& other) {
  std::memcpy(m_digits, other.m_digits, sizeof m_digits);
}

KZ4LargeNumber& KZ4LargeNumber::operator=(const KZ4LargeNumber& other) {
  std::memcpy(m_digits, other.m_digits, sizeof m_digits);
  return *this;
}

KZ4LargeNumber KZ4LargeNumber::operator+(const KZ4LargeNumber& other) const {
  KZ4LargeNumber sum;
  int carry = 0;
  // The slots are added from the units upwards. The largest sum is 9 + 9 + 1 = 19, so one
  // subtraction of 10 and a carry of 1 are enough.
  for (int slot = kDigits - 1; slot >= 0; --slot) {
    int digit = m_digits[slot] + other.m_digits[slot] + carry;
    carry = digit > 9 ? 1 : 0;
    if (carry != 0) {
      digit -= 10;
    }
    sum.m_digits[slot] = static_cast<signed char>(digit);
  }
  return sum;  // a carry out of the first slot is dropped
}

bool KZ4LargeNumber::setDecimal(const char* text) {
  std::memset(m_digits, 0, sizeof m_digits);
  if (text == nullptr) {
    return true;
  }
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kDigits)) {
    return false;
  }
  // The text is aligned to the right: "25" starts at slot 147, putting 2 there and 5 in slot 148.
  // Characters are stored minus 48 without a check, so the text must consist of decimal digits.
  const size_t first = static_cast<size_t>(kDigits) - length;
  for (size_t i = 0; i < length; ++i) {
    m_digits[first + i] = static_cast<signed char>(text[i] - 48);
  }
  return true;
}

void KZ4LargeNumber::set2Pow(int32_t exponent) {
  KZ4LargeNumber value;
  value.m_digits[kDigits - 1] = 1;
  // Each round doubles the value, so the work grows with the exponent; an exponent of 0 or less
  // leaves the 1.
  for (int32_t i = 0; i < exponent; ++i) {
    value = value + value;
  }
  *this = value;
}

bool KZ4LargeNumber::ShiftInHexDigit(int digit) {
  // The digit enters as the carry into the units. With 1 stored, shifting in F gives 1 * 16 + 15 =
  // 31: slot 148 keeps 1 and the 3 moves on to slot 147. A slot reaches at most 9 * 16 + 15 = 159,
  // so the carry never exceeds 15.
  int carry = digit;
  for (int slot = kDigits - 1; slot >= 0; --slot) {
    const int value = m_digits[slot] * 16 + carry;
    m_digits[slot] = static_cast<signed char>(value % 10);
    carry = value / 10;
  }
  return carry == 0;
}

bool KZ4LargeNumber::setHex(const char* text) {
  std::memset(m_digits, 0, sizeof m_digits);
  if (text == nullptr) {
    return true;
  }
  const size_t length = std::strlen(text);
  size_t first = 0;
  // Leading zeros are skipped so that padding does not count towards the digit limit; a text of
  // zeros alone leaves the value 0 and succeeds.
  while (first < length && HexValue(text[first]) == 0) {
    ++first;
  }
  // The limit is only a first filter that bounds the work. A value of exactly 124 digits may still
  // be too large, which the carry out of ShiftInHexDigit shows.
  bool fits = length - first <= kMaxSignificantHexDigits;
  for (size_t i = first; fits && i < length; ++i) {
    fits = ShiftInHexDigit(HexValue(text[i]));
  }
  // An overflow is noticed midway, so the partly built value is cleared.
  if (!fits) {
    std::memset(m_digits, 0, sizeof m_digits);
  }
  return fits;
}

int32_t KZ4LargeNumber::get(char* out) const {
  int slot = 0;
  while (slot < kDigits && m_digits[slot] == 0) {
    ++slot;
  }
  int32_t count = 0;
  for (; slot < kDigits; ++slot) {
    out[count++] = static_cast<char>(m_digits[slot] + 48);
  }
  out[count] = '\0';
  return count;
}

void KZ4LargeNumber::show() const {
  char text[kSlots + 1];
  get(text);
  std::fputs(text, stdout);
}
