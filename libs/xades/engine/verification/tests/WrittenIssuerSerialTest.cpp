// Issuer names and serial numbers as IssuerSerial texts write them, compared with certificates
// made by openssl: an issuer whose name has a serialNumber attribute, a comma, a plus sign and
// UTF-8 letters, written in the forms openssl and other producers use (values in hex DER among
// them); serial numbers negative, zero and positive.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>

#include "tests/NamedIssuerPki.h"
#include "OpenSslOwned.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "verification/WrittenIssuerSerial.h"

namespace {

namespace fs = std::filesystem;
using namedissuer::HexDerString;
using namedissuer::IssuerText;

// Reads the whole file and decodes it as one DER certificate. A failure is recorded with EXPECT
// rather than ASSERT, because gtest's ASSERT macros need a function returning void; the caller may
// therefore get a null pointer and must assert on it before using it.
kz4::openssl::X509Ptr ReadCertificate(const fs::path& der) {
  const std::string bytes = kz4test::ReadFileBytes(der);
  // d2i_X509 takes unsigned bytes, hence the cast. The local string owns them, and they are needed
  // only while decoding runs, as the certificate is a structure of its own.
  kz4::openssl::X509Ptr certificate = kz4::openssl::DecodeWholeDer<X509, X509_free>(
      d2i_X509, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EXPECT_TRUE(certificate) << der;
  return certificate;
}

// The text with its first "from" replaced by "to".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // A text that lacks "from" fails the test here. Otherwise a row expected to name the issuer
  // could pass on the unedited text, and nobody would see that its edit was never made.
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  // The npos check comes before replace because std::string::replace throws std::out_of_range for
  // a position past the end, which would end the test instead of letting the remaining rows run.
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Takes openssl's own text of the issuer, rewrites one part of it for most rows, and asks
// NameTextNamesIssuer whether the result still names the issuer of the same certificate. Rows
// expected to be true differ only in notation, letter case or spacing; rows expected to be false
// change a value, drop an attribute or break the syntax.
TEST(WrittenIssuerSerial, IssuerNamesInTheFormsProducersWrite) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path named = namedissuer::MakeNamedIssuerPki(pki, dir);
  const kz4::openssl::X509Ptr certificate = ReadCertificate(named / "negative.der");
  ASSERT_TRUE(certificate);

  // openssl's RFC 4514 text: the comma and the plus sign escaped, the UTF-8 letters as \XX.
  const std::string plain = IssuerText(named / "negative.crt", "RFC2253");
  // Type and value are kept as one search text, so that a row can replace both together, for
  // instance to write the type as an OID. Some rows add the comma behind it to reach the end of
  // the attribute.
  const std::string serialNumber = std::string("serialNumber=") + namedissuer::kAuthoritySerialNumber;
  // These three assertions fix the spellings the rows below search for. If openssl wrote the name
  // otherwise, the test would stop here with the text shown, not later in many rows at once.
  ASSERT_NE(plain.find(serialNumber), std::string::npos) << plain;
  ASSERT_NE(plain.find("Zaufanie\\, Sp."), std::string::npos) << plain;
  ASSERT_NE(plain.find("Podpis\\+Piecz"), std::string::npos) << plain;
  // 0x13 is the DER tag of a PrintableString. The 16 characters of VATPL-5250000000 give "#1310"
  // and then 32 hex digits: tag 13, length 10 (sixteen), contents. The leading "#" belongs to the
  // helper's result, which is why some rows cut it off with substr(1).
  const std::string printableHex = HexDerString(0x13, namedissuer::kAuthoritySerialNumber);
  // The same characters under the tag of a UTF8String, 0x0C. The row that uses it expects a match,
  // so the comparison must look at the characters and not at the encoded bytes.
  const std::string utf8Hex = HexDerString(0x0C, namedissuer::kAuthoritySerialNumber);
  // Well-formed and of the same length as the right value, with only the last digit different, so
  // a refusal can come only from comparing the value.
  const std::string otherHex = HexDerString(0x13, "VATPL-5250000001");
  const std::string commonName = "KZ4 Test CA Zażółć";
  // RFC 2253 order puts the common name first, so its value starts after the three characters of
  // "CN=" and runs to the first comma. That works because this name holds no comma of its own; the
  // length is the comma's position less those three characters.
  const std::string commonNameEscaped = plain.substr(3, plain.find(',') - 3);

  // The malformed hex rows each break one thing. "#131156" announces 0x11, seventeen bytes, and
  // supplies one. "#3012" wraps the string in a SEQUENCE whose length 0x12, eighteen, is correct:
  // two header bytes and sixteen characters. "#020101" is a complete INTEGER, so only its type is
  // wrong. In "#13\31056..." the escape \31 stands for the digit 1, so the digits would be right
  // if escapes were resolved before the hex is read.
  const struct {
    const char* name;
    std::string text;
    // The answer expected from NameTextNamesIssuer: true if the text names the certificate's
    // issuer.
    bool names;
  } rows[] = {
      {"openssl's RFC 4514 text", plain, true},
      {"every value in hex", IssuerText(named / "negative.crt", "RFC2253,dump_all,dump_der"), true},
      {"every type as an OID, every value in hex",
       IssuerText(named / "negative.crt", "RFC2253,dump_all,dump_der,oid"), true},
      {"openssl's one-line text, quoted values", IssuerText(named / "negative.crt", "oneline"),
       true},
      {"serialNumber in hex", Replaced(plain, serialNumber, "serialNumber=" + printableHex), true},
      {"serialNumber by OID in hex", Replaced(plain, serialNumber, "2.5.4.5=" + printableHex),
       true},
      {"SERIALNUMBER in hex, lower-case digits",
       Replaced(plain, serialNumber, "SERIALNUMBER=" + std::string("#1310") +
                                         "564154504c2d35323530303030303030"),
       true},
      {"OID.2.5.4.5 in hex and blanks before the next comma",
       Replaced(plain, serialNumber + ",", "OID.2.5.4.5=" + printableHex + "  ,"), true},
      {"serialNumber in hex as a UTF8String: the string is compared",
       Replaced(plain, serialNumber, "serialNumber=" + utf8Hex), true},
      {"the UTF-8 common name in hex",
       Replaced(plain, "CN=" + commonNameEscaped, "CN=" + HexDerString(0x0C, commonName)), true},
      {"the UTF-8 common name written plainly",
       Replaced(plain, "CN=" + commonNameEscaped, "CN=" + commonName), true},
      // Letter case and insignificant space are no part of a name (RFC 5280, 7.1).
      {"the UTF-8 common name in capitals, Polish letters too",
       Replaced(plain, "CN=" + commonNameEscaped, "CN=KZ4 TEST CA ZAŻÓŁĆ"), true},
      {"the UTF-8 common name with doubled blanks and a tab inside",
       Replaced(plain, "CN=" + commonNameEscaped, "CN=KZ4  Test\\09CA Zażółć"), true},
      {"the UTF-8 common name in hex, in capitals with doubled blanks",
       Replaced(plain, "CN=" + commonNameEscaped,
                "CN=" + HexDerString(0x0C, "KZ4  TEST  CA ZAŻÓŁĆ")),
       true},
      {"the UTF-8 common name with a letter lacking its mark",
       Replaced(plain, "CN=" + commonNameEscaped, "CN=KZ4 Test CA Zazółć"), false},
      {"the UTF-8 common name with an inner blank left out",
       Replaced(plain, "CN=" + commonNameEscaped, "CN=KZ4 TestCA Zażółć"), false},
      {"most significant attribute first, serialNumber in hex",
       "C=PL,O=Zaufanie\\, Sp. z o.o.,OU=Podpis\\+Pieczęć,2.5.4.5=" + printableHex + ",CN=" +
           commonName,
       true},
      // Another issuer, or a hex value that does not read as one DER string: no name.
      {"serialNumber of another authority in hex",
       Replaced(plain, serialNumber, "serialNumber=" + otherHex), false},
      {"serialNumber of another authority written plainly",
       Replaced(plain, serialNumber, "serialNumber=VATPL-5250000001"), false},
      {"the hex text taken as the value (escaped #)",
       Replaced(plain, serialNumber, "serialNumber=\\" + printableHex), false},
      {"hex of odd length", Replaced(plain, serialNumber, "serialNumber=" + printableHex + "0"),
       false},
      {"hex with a letter that is no hex digit",
       Replaced(plain, serialNumber, "serialNumber=#13105G4154504C2D35323530303030303030"),
       false},
      {"hex with a blank inside",
       Replaced(plain, serialNumber, "serialNumber=#1310 564154504C2D35323530303030303030"),
       false},
      {"hex with an escaped digit inside, the digits otherwise right",
       Replaced(plain, serialNumber, "serialNumber=#13\\310564154504C2D35323530303030303030"),
       false},
      {"a blank between # and the hex",
       Replaced(plain, serialNumber, "serialNumber=# " + printableHex.substr(1)), false},
      {"nothing after #", Replaced(plain, serialNumber, "serialNumber=#"), false},
      {"DER longer than its hex", Replaced(plain, serialNumber, "serialNumber=#131156"), false},
      {"DER with a byte after it",
       Replaced(plain, serialNumber, "serialNumber=" + printableHex + "00"), false},
      {"DER of an INTEGER", Replaced(plain, serialNumber, "serialNumber=#020101"), false},
      {"DER of a SEQUENCE of the string",
       Replaced(plain, serialNumber, "serialNumber=#3012" + printableHex.substr(1)), false},
      {"serialNumber left out", Replaced(plain, serialNumber + ",", ""), false},
      {"the comma unescaped", Replaced(plain, "Zaufanie\\, Sp.", "Zaufanie, Sp."), false},
  };
  for (const auto& row : rows) {
    // The trace adds the row's name and its full text to a failure. With EXPECT in the loop, one
    // wrong row does not hide the ones after it.
    SCOPED_TRACE(std::string(row.name) + ": " + row.text);
    EXPECT_EQ(NameTextNamesIssuer(row.text, certificate.get()), row.names);
  }
}

// Compares decimal texts with the serial numbers of three certificates. The rows set the rules:
// blanks around the number and leading zeros are accepted, a minus sign counts, a plus sign is
// refused even for a positive number, and at least one digit is required. Zero has no sign, so
// "-0" names it.
TEST(WrittenIssuerSerial, SerialNumbersAsSignedIntegers) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path named = namedissuer::MakeNamedIssuerPki(pki, dir);
  const kz4::openssl::X509Ptr negative = ReadCertificate(named / "negative.der");
  const kz4::openssl::X509Ptr zero = ReadCertificate(named / "zero.der");
  const kz4::openssl::X509Ptr positive = ReadCertificate(named / "intermediate.der");
  // The rows take raw pointers from all three, so a certificate that could not be read has to stop
  // the test here.
  ASSERT_TRUE(negative && zero && positive);
  // Drops the leading minus sign, so that the rows can put other signs, zeros or blanks before the
  // same digits.
  const std::string digits = std::string(namedissuer::kNegativeSerialDecimal).substr(1);
  std::string oneOff = digits;
  // Changes the last digit by one without a carry: 6 becomes 7, and 9 becomes 8. The text keeps
  // its length and differs from the right one in a single place.
  oneOff.back() = oneOff.back() == '9' ? '8' : static_cast<char>(oneOff.back() + 1);

  // The row on the two's complement guards against ignoring the sign bit: 0x1F2E3D4C5B6A is
  // 34283457370986, and 2^48 less that is 247191519339670, the value the six bytes would have if
  // read as unsigned. The two longest rows check that a text of a hundred thousand digits is
  // answered with false too, even when it starts with the right number.
  const struct {
    const char* name;
    // Borrowed from the owning pointers above, which outlive the table.
    const X509* certificate;
    std::string text;
    bool names;
  } rows[] = {
      {"negative", negative.get(), "-" + digits, true},
      {"negative with leading zeros and blanks", negative.get(), " \n-000" + digits + "\t", true},
      {"negative without its sign", negative.get(), digits, false},
      {"negative with a plus sign", negative.get(), "+" + digits, false},
      {"negative one digit off", negative.get(), "-" + oneOff, false},
      {"negative with two signs", negative.get(), "--" + digits, false},
      {"negative with a blank after the sign", negative.get(), "- " + digits, false},
      {"negative as hex", negative.get(), "-0x1F2E3D4C5B6A", false},
      {"negative's two's complement read as positive", negative.get(), "247191519339670", false},
      {"zero", zero.get(), "0", true},
      {"zero as -0", zero.get(), "-0", true},
      {"zero as 000", zero.get(), "000", true},
      {"zero as the empty text", zero.get(), "", false},
      {"zero as a lone sign", zero.get(), "-", false},
      {"-0 for a certificate whose serial is not zero", positive.get(), "-0", false},
      {"positive", positive.get(), "19035", true},
      {"positive negated", positive.get(), "-19035", false},
      {"positive with a plus sign", positive.get(), "+19035", false},
      {"positive with a blank inside", positive.get(), "190 35", false},
      {"positive followed by a letter", positive.get(), "19035a", false},
      {"positive followed by a hundred thousand zeros", positive.get(),
       "19035" + std::string(100000, '0'), false},
      {"a hundred thousand digits", positive.get(), std::string(100000, '9'), false},
  };
  for (const auto& row : rows) {
    // Only the first forty characters go into the trace, since two rows hold a hundred thousand
    // and more. For shorter texts, the empty one included, substr returns what there is.
    SCOPED_TRACE(std::string(row.name) + ": " + row.text.substr(0, 40));
    EXPECT_EQ(SerialTextNamesSerial(row.text, row.certificate), row.names);
  }
}


// An authority whose name holds a multi-valued RDN ("+" in openssl's -subj): openssl encodes
// the SET's attributes in DER order (OU before O) and writes them in either order in its texts.
constexpr char kMultiValuedSubject[] = "/C=PL/O=KZ4 Test+OU=Podpisy/CN=KZ4 Multi CA";

// Checks how attributes are grouped. Inside one RDN they may be written in either order, and the
// RDNs may run forwards or backwards as a whole, but moving an attribute into or out of an RDN, or
// shuffling the RDNs, makes another name.
TEST(WrittenIssuerSerial, MultiValuedRdnsWrittenAsText) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path named = namedissuer::MakeNamedIssuerPki(pki, dir, kMultiValuedSubject);
  const kz4::openssl::X509Ptr certificate = ReadCertificate(named / "negative.der");
  // Its issuer is the root, not the authority with the multi-valued RDN, so it serves as the
  // counterexample: joining what the certificate keeps apart must be refused as well.
  const kz4::openssl::X509Ptr underRoot = ReadCertificate(named / "intermediate.der");
  ASSERT_TRUE(certificate && underRoot);
  const std::string rfc = IssuerText(named / "negative.crt", "RFC2253");
  // The rows below are written out by hand from this name, so the exact text is asserted. A
  // different subject would make their expected answers meaningless.
  ASSERT_EQ(rfc, "CN=KZ4 Multi CA,O=KZ4 Test+OU=Podpisy,C=PL");
  const std::string oneline = IssuerText(named / "negative.crt", "oneline");
  ASSERT_EQ(oneline, "C = PL, OU = Podpisy + O = KZ4 Test, CN = KZ4 Multi CA");
  // The root's name has one attribute in each RDN.
  const std::string rootName = IssuerText(named / "intermediate.crt", "RFC2253");
  // A comma means at least two RDNs, which the next step needs in order to join two of them.
  ASSERT_NE(rootName.find(','), std::string::npos) << rootName;
  // Only the first comma changes, so just the first two RDNs become one and the others stay
  // separate.
  const std::string rootJoined = Replaced(rootName, ",", "+");

  // The row with O written twice has as many attributes as the certificate's RDN, so counting
  // them, or looking up each written one in the certificate, would accept it; the comparison has
  // to pair them one to one.
  const struct {
    const char* name;
    // The certificate whose issuer the text is compared with, borrowed from one of the two owners
    // above.
    const X509* issued;
    std::string text;
    bool names;
  } rows[] = {
      {"openssl's RFC 2253 text", certificate.get(), rfc, true},
      {"openssl's one-line text", certificate.get(), oneline, true},
      {"most significant first, the attributes as RFC 2253 lists them", certificate.get(),
       "C=PL, O=KZ4 Test+OU=Podpisy, CN=KZ4 Multi CA", true},
      {"least significant first, the attributes in the encoded order", certificate.get(),
       "CN=KZ4 Multi CA,OU=Podpisy+O=KZ4 Test,C=PL", true},
      {"by OID, semicolons", certificate.get(),
       "2.5.4.3=KZ4 Multi CA;2.5.4.10=KZ4 Test+2.5.4.11=Podpisy;2.5.4.6=PL", true},
      {"the RDN split into two", certificate.get(), "CN=KZ4 Multi CA,O=KZ4 Test,OU=Podpisy,C=PL",
       false},
      {"the RDN split into two, the encoded order", certificate.get(),
       "C=PL, OU=Podpisy, O=KZ4 Test, CN=KZ4 Multi CA", false},
      {"the country joined to it", certificate.get(), "CN=KZ4 Multi CA,O=KZ4 Test+OU=Podpisy+C=PL",
       false},
      {"the common name joined to it", certificate.get(),
       "CN=KZ4 Multi CA+O=KZ4 Test+OU=Podpisy,C=PL", false},
      {"one of its attributes left out", certificate.get(), "CN=KZ4 Multi CA,O=KZ4 Test,C=PL",
       false},
      {"one of its attributes written twice", certificate.get(),
       "CN=KZ4 Multi CA,O=KZ4 Test+O=KZ4 Test,C=PL", false},
      {"the plus escaped: one attribute whose value holds it", certificate.get(),
       "CN=KZ4 Multi CA,O=KZ4 Test\\+OU=Podpisy,C=PL", false},
      {"the RDNs in another order", certificate.get(), "C=PL,CN=KZ4 Multi CA,O=KZ4 Test+OU=Podpisy",
       false},
      {"single-valued RDNs as openssl writes them", underRoot.get(), rootName, true},
      {"two single-valued RDNs joined into one", underRoot.get(), rootJoined, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.text);
    EXPECT_EQ(NameTextNamesIssuer(row.text, row.issued), row.names);
  }
}

}  // namespace
