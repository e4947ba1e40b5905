// A non-negative decimal number of up to 149 digits, filled from hexadecimal text: certificate
// serial numbers are written in decimal with it.
#pragma once

#include <cstdint>

#include "KZ4CoreExport.h"

class KZ4CORE_API KZ4LargeNumber {
 public:
  static constexpr int kSlots = 150;
  static constexpr int kDigits = 149;  // slots 0 to 148; slot 149 is never a digit

  KZ4LargeNumber();
  ~KZ4LargeNumber();
  KZ4LargeNumber(const KZ4LargeNumber& other);
  KZ4LargeNumber& operator=(const KZ4LargeNumber& other);
  // The sum modulo 10^149.
  KZ4LargeNumber operator+(const KZ4LargeNumber& other) const;

  // The value of the decimal text. A text longer than 149 characters is refused: the value
  // becomes 0 and the result is false.
  bool setDecimal(const char* text);
  // 2 to the exponent (1 for an exponent of 0 or less), modulo 10^149.
  void set2Pow(int32_t exponent);
  // The value of the hex text. A value of more than 149 decimal digits is refused: the value
  // becomes 0 and the result is false.
  bool setHex(const char* text);

  // Writes the digits without leading zeros and a terminator (at least 150 bytes); returns the
  // number of digits, 0 for the value 0 (empty text).
  int32_t get(char* out) const;
  // Writes the same digits to standard output.
  void show() const;

 private:
  // Multiplies by 16 and adds the digit; false when the result no longer fits.
  bool ShiftInHexDigit(int digit);

  signed char m_digits[kSlots];
};
