/*
 * Converts ASN.1 values between bytes, hex text and decimal text. OIDs and integers pass through
 * base-10^9 limbs, so their size is not bound by a machine word: bytes are gathered with MulAdd
 * and printed by AppendDecimal, and dotted text goes back through ParseDecimal and AppendBase128.
 * Hex is read in two ways: Asn1HexToBytes answers bad text with an empty result, while
 * HexTextToBytes and HexTextToUInt turn every character into some digit and leave the caller's
 * string in upper case.
 */
#include "Asn1Text.h"

#include "AsciiCase.h"
#include "HexText.h"

namespace {

// Unsigned numbers of any size as base-10^9 limbs, least significant first, no zero limb at the
// top (0 is no limbs): OID arcs are not bounded (2.25 takes 128-bit UUIDs).
using Limbs = std::vector<uint32_t>;
constexpr uint32_t kLimbBase = 1000000000;

// Computes number = number * factor + addend in place, from the lowest limb up. The product is
// taken in 64 bits because a limb times the factor can pass 32.
void MulAdd(Limbs& number, uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (uint32_t& limb : number) {
    const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
    limb = static_cast<uint32_t>(product % kLimbBase);
    carry = product / kLimbBase;
  }
  while (carry != 0) {
    number.push_back(static_cast<uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
  while (!number.empty() && number.back() == 0) {
    number.pop_back();
  }
}

void Add(Limbs& number, const Limbs& other) {
  uint32_t carry = 0;
  for (size_t i = 0; i < other.size() || carry != 0; ++i) {
    if (i == number.size()) {
      number.push_back(0);
    }
    // Two limbs and a carry come to at most 1,999,999,999, which still fits 32 bits.
    const uint32_t sum = number[i] + (i < other.size() ? other[i] : 0) + carry;
    number[i] = sum % kLimbBase;
    carry = sum / kLimbBase;
  }
}

// number -= small; the caller ensures number >= small.
void SubtractSmall(Limbs& number, uint32_t small) {
  int64_t borrow = small;
  for (size_t i = 0; i < number.size() && borrow != 0; ++i) {
    int64_t limb = static_cast<int64_t>(number[i]) - borrow;
    borrow = 0;
    if (limb < 0) {
      // Borrows one from the next limb: 1,000,000,005 is the limbs {5, 1}, and taking 40 leaves
      // 999,999,965 below and a zero on top, which the trimming removes.
      limb += kLimbBase;
      borrow = 1;
    }
    number[i] = static_cast<uint32_t>(limb);
  }
  while (!number.empty() && number.back() == 0) {
    number.pop_back();
  }
}

// number /= divisor; returns the remainder.
uint32_t DivideSmall(Limbs& number, uint32_t divisor) {
  uint64_t remainder = 0;
  // Long division from the top limb down. The remainder stays below the divisor, so each quotient
  // fits a limb again.
  for (size_t i = number.size(); i-- > 0;) {
    const uint64_t current = remainder * kLimbBase + number[i];
    number[i] = static_cast<uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  while (!number.empty() && number.back() == 0) {
    number.pop_back();
  }
  return static_cast<uint32_t>(remainder);
}

void AppendDecimal(std::string& out, const Limbs& number) {
  if (number.empty()) {
    out += '0';
    return;
  }
  out += std::to_string(number.back());
  for (size_t i = number.size() - 1; i-- > 0;) {
    const std::string digits = std::to_string(number[i]);
    // Every limb below the top one stands for exactly nine digits, so its leading zeros must be
    // written: {5, 1} prints as 1000000005, not 15.
    out.append(9 - digits.size(), '0');
    out += digits;
  }
}

// A text of decimal digits only is a number; anything else (empty included) counts 0.
Limbs ParseDecimal(std::string_view text) {
  Limbs number;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return {};
    }
    MulAdd(number, 10, static_cast<uint32_t>(c - '0'));
  }
  return number;
}

// The first subidentifier s carries two arcs: 0.s below 40, 1.(s-40) below 80, else 2.(s-80).
void AppendFirstArcs(std::string& out, Limbs subidentifier) {
  const uint32_t small = subidentifier.size() > 1 ? kLimbBase
                         : subidentifier.empty()  ? 0
                                                  : subidentifier[0];
  const uint32_t first = small < 40 ? 0 : small < 80 ? 1 : 2;
  out += static_cast<char>('0' + first);
  out += '.';
  SubtractSmall(subidentifier, 40 * first);
  AppendDecimal(out, subidentifier);
}

void AppendBase128(std::vector<unsigned char>& out, Limbs number) {
  std::vector<unsigned char> groups;
  // The body runs at least once, so that 0 still yields one group and is written as a single zero
  // byte.
  do {
    groups.push_back(static_cast<unsigned char>(DivideSmall(number, 128)));
  } while (!number.empty());
  for (size_t i = groups.size(); i-- > 0;) {
    // Groups were collected lowest first and are written highest first, with the top bit set on
    // all but the last byte: 840 is 6 * 128 + 72 and becomes 86 48.
    out.push_back(static_cast<unsigned char>(groups[i] | (i > 0 ? 0x80 : 0x00)));
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// One digit of the unvalidated readers: below ':' a decimal digit, else a letter from 'A'.
int LooseDigit(char c) { return c < ':' ? c - '0' : c - '7'; }

}  // namespace

std::vector<unsigned char> UIntToBigEndianBytes(uint32_t value) {
  std::vector<unsigned char> bytes;
  // Leading zero bytes are skipped but inner ones kept, since the shifted value still holds the
  // higher bits: 65536 gives 01 00 00, and 0 gives one zero byte.
  for (int shift = 24; shift > 0; shift -= 8) {
    if ((value >> shift) != 0) {
      bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
  }
  bytes.push_back(static_cast<unsigned char>(value));
  return bytes;
}

// All or nothing: an odd length or one character that is no hex digit gives an empty result, the
// same as empty text.
std::vector<unsigned char> Asn1HexToBytes(std::string_view text) {
  if (text.size() % 2 != 0) {
    return {};
  }
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      return {};
    }
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::string IntegerHexToDecimal(std::string_view contentHex) {
  std::vector<unsigned char> content = Asn1HexToBytes(contentHex);
  if (content.empty()) {
    return {};
  }
  // A negative number's magnitude is its two's complement: every bit inverted, then one added.
  const bool negative = (content.front() & 0x80) != 0;
  if (negative) {
    for (unsigned char& byte : content) {
      byte = static_cast<unsigned char>(~byte);
    }
    // Adds one from the last byte and moves left only while a byte wraps to 0. FF00 inverts to
    // 00FF, becomes 0100 and prints as -256.
    for (size_t i = content.size(); i-- > 0 && ++content[i] == 0;) {
    }
  }
  Limbs magnitude;
  for (const unsigned char byte : content) {
    MulAdd(magnitude, 256, byte);
  }
  std::string text = negative ? "-" : "";
  AppendDecimal(text, magnitude);
  return text;
}

std::string OidToDottedText(std::span<const unsigned char> contents) {
  std::string text;
  Limbs subidentifier;
  bool first = true;
  for (const unsigned char byte : contents) {
    MulAdd(subidentifier, 128, byte & 0x7F);
    // A set top bit means that the subidentifier goes on in the next byte. If the contents end on
    // such a byte, the unfinished number adds nothing to the text.
    if ((byte & 0x80) != 0) {
      continue;
    }
    if (first) {
      AppendFirstArcs(text, subidentifier);
      first = false;
    } else {
      text += '.';
      AppendDecimal(text, subidentifier);
    }
    subidentifier.clear();
  }
  return text;
}

std::vector<unsigned char> OidTextToBytes(std::string_view dotted) {
  std::vector<Limbs> arcs;
  for (size_t start = 0;;) {
    const size_t dot = dotted.find('.', start);
    // After the last dot the count wraps to a huge value, which substr cuts to the rest of the
    // text.
    arcs.push_back(ParseDecimal(dotted.substr(start, dot - start)));
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  if (arcs.size() < 2) {
    return {};
  }
  // Joins the first two arcs as 40 * first + second: 1.2 becomes 42 (2A) and 2.999 becomes 1079
  // (88 37). The sum is made in limbs because the second arc may be of any size.
  Limbs first = arcs[0];
  MulAdd(first, 40, 0);
  Add(first, arcs[1]);
  std::vector<unsigned char> bytes;
  AppendBase128(bytes, first);
  for (size_t i = 2; i < arcs.size(); ++i) {
    AppendBase128(bytes, arcs[i]);
  }
  return bytes;
}

std::string OidTextToHexText(std::string_view dotted) {
  return BytesToHexText(OidTextToBytes(dotted));
}

std::string BytesToHexText(std::span<const unsigned char> bytes) {
  return kz4::text::HexText(bytes, kz4::text::HexCase::kUpper);
}

std::vector<unsigned char> HexTextToBytes(std::string& text) {
  text = kz4::text::ToUpperAscii(text);
  std::vector<unsigned char> bytes;
  bytes.reserve((text.size() + 1) / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = (LooseDigit(text[i]) * 16) & 0xFF;
    // With an odd number of digits the last one becomes a high half: ABC gives AB C0.
    const int low = i + 1 < text.size() ? LooseDigit(text[i + 1]) & 0x0F : 0;
    bytes.push_back(static_cast<unsigned char>(high | low));
  }
  return bytes;
}

uint32_t HexTextToUInt(std::string& text) {
  text = kz4::text::ToUpperAscii(text);
  uint32_t value = 0;
  for (const char c : text) {
    // The low four bits of '0' to '9' already are the digit. Past eight digits the earliest ones
    // are shifted out, so the last eight decide the value.
    value = value * 16 | (static_cast<uint32_t>(c < ':' ? c : c - '7') & 0x0F);
  }
  return value;
}
