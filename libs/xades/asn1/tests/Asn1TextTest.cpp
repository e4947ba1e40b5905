// Hex texts, object identifiers and big-endian integers. Object identifiers of any size are
// checked against OpenSSL's own conversions.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Asn1TestSupport.h"
#include "Asn1Text.h"

namespace {

using asn1test::Hex;

TEST(Asn1TextTest, UIntToBigEndianBytes) {
  const struct {
    uint32_t value;
    const char* bytes;
  } rows[] = {{0, "00"},
              {1, "01"},
              {255, "FF"},
              {256, "01 00"},
              {0xFFFF, "FF FF"},
              {0x10000, "01 00 00"},
              {0x00FF0000, "FF 00 00"},
              {0x01000000, "01 00 00 00"},
              {0x80000001, "80 00 00 01"},
              {0xFFFFFFFF, "FF FF FF FF"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(UIntToBigEndianBytes(row.value), Hex(row.bytes));
  }
}

TEST(Asn1TextTest, Asn1HexToBytes) {
  const struct {
    const char* text;
    const char* bytes;  // "" for none
  } rows[] = {
      {"", ""},
      {"0A", "0A"},
      {"0a", "0A"},
      {"00ff7F80", "00 FF 7F 80"},
      {"AbCdEf", "AB CD EF"},
      {"0a ", ""},
      {"0a0", ""},
      {"\n  05", ""},
      {" 05", ""},
      {"0G", ""},
      {"0g", ""},
      {":0", ""},  // the characters between '9' and 'A' are no digits
      {"@0", ""},
      {"Z0", ""},  // nor those between 'F' and 'a'
      {"`0", ""},
      {"\xC3\xA9", ""},
      {"0102zz", ""},
      {"01-2", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Asn1HexToBytes(row.text), Hex(row.bytes));
  }
}

struct OidRow {
  const char* contents;
  const char* dotted;
};

// Both directions: X.690 examples and the edges of the first subidentifier.
const OidRow kOidRows[] = {
    {"2A 86 48 86 F7 0D", "1.2.840.113549"},
    {"55 1D 13", "2.5.29.19"},
    {"88 37", "2.999"},
    {"00", "0.0"},
    {"27", "0.39"},
    {"28", "1.0"},
    {"4F", "1.39"},
    {"50", "2.0"},
    {"7F", "2.47"},
    {"81 00", "2.48"},
    {"2A 00", "1.2.0"},
    {"2A 7F", "1.2.127"},
    {"2A 81 00", "1.2.128"},
    {"2A 8F FF FF FF 7F", "1.2.4294967295"},
    {"2A 90 80 80 80 00", "1.2.4294967296"},
    {"2A 82 80 80 80 80 80 80 80 80 00", "1.2.18446744073709551616"},
};

TEST(Asn1TextTest, OidBothWays) {
  for (const OidRow& row : kOidRows) {
    SCOPED_TRACE(row.dotted);
    EXPECT_EQ(OidToDottedText(Hex(row.contents)), row.dotted);
    EXPECT_EQ(OidTextToBytes(row.dotted), Hex(row.contents));
  }
}

TEST(Asn1TextTest, OidToDottedTextOfIncompleteContents) {
  const OidRow rows[] = {
      {"", ""},         {"86", ""}, {"2A 86", "1.2"}, {"2A 86 48 86", "1.2.840"},
      {"80 2A", "1.2"},  // a non-minimal leading group still has its value
  };
  for (const OidRow& row : rows) {
    SCOPED_TRACE(row.contents);
    EXPECT_EQ(OidToDottedText(Hex(row.contents)), row.dotted);
  }
}

TEST(Asn1TextTest, OidTextToBytesOfLooseTexts) {
  // Arcs that are no numbers count 0; the first arc is not checked ("4.3" gives 40 x 4 + 3).
  const OidRow rows[] = {{"", ""},           {"", "1"},         {"", "840"},
                         {"28 03", "1.x.3"}, {"28 02", "1..2"}, {"2A 00", "1.2."},
                         {"28", "1.-2"},     {"2A", "01.002"},  {"81 23", "4.3"}};
  for (const OidRow& row : rows) {
    SCOPED_TRACE(row.dotted);
    EXPECT_EQ(OidTextToBytes(row.dotted), Hex(row.contents));
  }
  EXPECT_EQ(OidTextToHexText("1.2.840.113549"), "2A864886F70D");
  EXPECT_EQ(OidTextToHexText("1"), "");
}

// OpenSSL's encoding of a dotted text, or its dotted text of contents.
std::vector<unsigned char> OpenSslOidBytes(const std::string& dotted) {
  ASN1_OBJECT* object = OBJ_txt2obj(dotted.c_str(), 1);
  EXPECT_NE(object, nullptr) << dotted;
  if (object == nullptr) {
    return {};
  }
  const unsigned char* data = OBJ_get0_data(object);
  std::vector<unsigned char> bytes(data, data + OBJ_length(object));
  ASN1_OBJECT_free(object);
  return bytes;
}

TEST(Asn1TextTest, LargeArcsAgreeWithOpenSsl) {
  const char* const texts[] = {
      "2.25.329800735698586629295641978511506172918",  // a UUID arc
      "2.100000000000",                                // first subidentifier above 10^9
      "2.999999999",
      "2.1000000000",
      "1.3.6.1.4.1.311.21.20",
      "1.2.3.340282366920938463463374607431768211455",
      "0.39.1000000000000000000000000000000",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto expected = OpenSslOidBytes(text);
    EXPECT_EQ(OidTextToBytes(text), expected);
    EXPECT_EQ(OidToDottedText(expected), text);
  }
}

// OpenSSL's decimal text of the INTEGER whose content octets the hex gives.
std::string OpenSslIntegerDecimal(const std::string& contentHex) {
  std::vector<unsigned char> der = {0x02};
  const std::vector<unsigned char> content = Asn1HexToBytes(contentHex);
  if (content.size() >= 0x80) {
    der.push_back(0x81);
  }
  der.push_back(static_cast<unsigned char>(content.size()));
  der.insert(der.end(), content.begin(), content.end());
  const unsigned char* p = der.data();
  ASN1_INTEGER* integer = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size()));
  BIGNUM* number = integer == nullptr ? nullptr : ASN1_INTEGER_to_BN(integer, nullptr);
  char* text = number == nullptr ? nullptr : BN_bn2dec(number);
  const std::string decimal = text == nullptr ? "(none)" : text;
  OPENSSL_free(text);
  BN_free(number);
  ASN1_INTEGER_free(integer);
  return decimal;
}

TEST(Asn1TextTest, IntegerHexToDecimalIsSigned) {
  const struct {
    const char* hex;
    const char* decimal;
  } rows[] = {
      {"00", "0"},
      {"01", "1"},
      {"7F", "127"},
      {"00C3", "195"},  // a positive number with its high bit set has a 00 before it
      {"00c3", "195"},
      {"0000C3", "195"},
      {"FF", "-1"},
      {"80", "-128"},
      {"FF00", "-256"},
      {"8000", "-32768"},
      {"E0D1C2B3A496", "-34283457370986"},  // -0x1F2E3D4C5B6A, openssl -set_serial's negative
      {"FFFF", "-1"},
      {"", ""},
      {"C", ""},
      {"0G", ""},
      {"-1", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hex);
    EXPECT_EQ(IntegerHexToDecimal(row.hex), row.decimal);
  }
  // Serial numbers of every length up to what certificates carry and beyond, both signs.
  for (const std::string& hex : {std::string("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"),
                                 std::string("8000000000000000000000000000000000000001"),
                                 std::string("F1E2D3C4B5A6978877665544332211000FEDCBA9"),
                                 std::string(256, 'A'), std::string(254, '5')}) {
    SCOPED_TRACE(hex);
    EXPECT_EQ(IntegerHexToDecimal(hex), OpenSslIntegerDecimal(hex));
  }
}

TEST(Asn1TextTest, BytesToHexText) {
  EXPECT_EQ(BytesToHexText({}), "");
  EXPECT_EQ(BytesToHexText(Hex("00 0A FF 5C")), "000AFF5C");
}

TEST(Asn1TextTest, HexTextToBytesUpperCasesInPlace) {
  const struct {
    const char* text;
    const char* upper;  // the caller's text afterwards
    const char* bytes;
  } rows[] = {
      {"", "", ""},
      {"0a1B", "0A1B", "0A 1B"},
      {"abc", "ABC", "AB C0"},  // odd length: the last digit is a high half
      {"ff00", "FF00", "FF 00"},
      {"zz", "ZZ", "33"},  // not validated
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::string text = row.text;
    const auto bytes = HexTextToBytes(text);
    EXPECT_EQ(text, row.upper);
    EXPECT_EQ(bytes, Hex(row.bytes));
  }
  // Only the letters a to z change case.
  std::string text = "ab\xC3\xA9";
  HexTextToBytes(text);
  EXPECT_EQ(text, "AB\xC3\xA9");
}

TEST(Asn1TextTest, HexTextToUIntUpperCasesInPlace) {
  const struct {
    const char* text;
    const char* upper;
    uint32_t value;
  } rows[] = {
      {"", "", 0},
      {"ff", "FF", 0xFF},
      {"0001", "0001", 1},
      {"deadBEEF", "DEADBEEF", 0xDEADBEEF},
      {"123456789", "123456789", 0x23456789},  // only the last eight digits count
      {"1ffffffff", "1FFFFFFFF", 0xFFFFFFFF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::string text = row.text;
    EXPECT_EQ(HexTextToUInt(text), row.value);
    EXPECT_EQ(text, row.upper);
  }
}

}  // namespace
