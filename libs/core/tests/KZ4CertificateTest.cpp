/*
 * Checks loading, names, serial numbers, times, hashes, extensions, copying and error reporting of
 * a single KZ4Certificate. Expected values come from literals in row tables or from the openssl
 * tool run on the same certificate, so the class is not compared with itself. The small helpers
 * ahead of the tests turn openssl's printed lines into the forms the getters return. Many tests
 * ask for a size with a null or short buffer first, then fetch into a buffer filled with a marker
 * byte that shows how far the call wrote. The last error is part of the object's state, so the
 * order in which it is read matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "CertContext.h"
#include "KZ4Certificate.h"
#include "KZ4LogFile.h"
#include "TestCertificates.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4test::MadeCertificate;
using kz4test::OpenSsl;
using kz4test::ReadBytes;
using kz4test::TestCertificates;

// Fetches the text in two calls, first the size with a null buffer and then the text. The size
// counts the terminator, which the final resize drops. An object with no description gives an
// empty string, and the Base64 rows rely on that for their successful loads.
std::string Description(const KZ4Certificate& cert) {
  uint32_t size = 0;
  if (cert.GetLastErrorDescription(&size, nullptr) != 1) {
    return {};
  }
  std::string text(size, '\0');
  cert.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller still goes on with a null context.
CertContextPtr ContextOf(const std::vector<uint8_t>& der) {
  CertContextPtr context = CertContext::FromDer(der);
  EXPECT_NE(context, nullptr);
  return context;
}

// Text after "KEY=" in a line of openssl's output.
std::string AfterEquals(const std::string& line) {
  // Without an equals sign, find gives npos, npos + 1 wraps to 0, and the whole line is kept.
  // "serial=9A3F" with its line end gives "9A3F".
  std::string value = line.substr(line.find('=') + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
    value.pop_back();
  }
  return value;
}

// openssl prints fingerprints as "AB:CD:EF", while the hash getters give "ABCDEF" or a spaced
// form, so the colons go first.
std::string WithoutColons(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != ':') {
      out += c;
    }
  }
  return out;
}

// Each pair of digits is followed by a space, the last one too, so 40 SHA-1 digits become 60
// characters and 32 MD5 digits become 48. The terminator is left to the caller.
std::string Spaced(const std::string& plainHex) {
  std::string out;
  for (size_t i = 0; i < plainHex.size(); i += 2) {
    out += plainHex.substr(i, 2) + " ";
  }
  return out;
}

// Two digits make one byte, so "9A3F" gives 9A and 3F. A lone digit at the end is ignored, and
// stoul throws when a pair does not start with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// "notBefore=Dec 12 14:50:10 2026 GMT" as a FILETIME, counted here from the Unix time.
kz4::win::FileTime FileTimeOfOpenSslDate(const std::string& line) {
  // Zeroed first because strptime fills only the fields named in the format.
  std::tm utc{};
  const std::string value = AfterEquals(line);
  EXPECT_NE(::strptime(value.c_str(), "%b %d %H:%M:%S %Y GMT", &utc), nullptr) << value;
  // timegm reads the fields as UTC, so the result does not depend on the time zone of the machine,
  // as it would with mktime.
  const uint64_t unixSeconds = static_cast<uint64_t>(::timegm(&utc));
  // A FILETIME counts 100-nanosecond ticks from 1601, which is 11644473600 seconds before the Unix
  // epoch. Unix second 0 thus becomes 116444736000000000 ticks.
  return kz4::win::FileTime::FromTicks((unixSeconds + 11644473600ULL) * 10000000ULL);
}

// Pins how an object without a certificate answers. The short issuer name fails silently and
// leaves the caller's size at 100, and the extension query leaves its mask at 31.
// GetCertificateContext, by contrast, returns -1 and records KZ4ER_CERTIFICATE_NOT_FOUND, which is
// why it comes last.
TEST(KZ4CertificateTest, EmptyObject) {
  EXPECT_EQ(KZ4Certificate::GetVersion(), 1u);
  KZ4Certificate cert;
  EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  int size = 100;
  char buffer[100] = {};
  EXPECT_FALSE(cert.GetIssuerShortName(buffer, &size));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(size, 100);
  uint32_t kinds = 31;
  EXPECT_FALSE(cert.GetCriticalExtensions(&kinds));
  EXPECT_EQ(kinds, 31u);
  uint32_t valueSize = 0;
  EXPECT_FALSE(cert.GetCriticalExtensionValue(1, &valueSize, nullptr));
  EXPECT_EQ(cert.GetCertificateContext(nullptr, 0), -1);
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
}

// Runs the same bytes through the constructor and through SetCertificate, which must agree on code
// and length.
TEST(KZ4CertificateTest, LoadingFromDer) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = ReadBytes(pki / "signer.der");
  const std::vector<uint8_t> notCert = {0x30, 0x03, 0x02, 0x01, 0x01};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
    int length;
  } rows[] = {
      {"certificate", der, KZ4ER_OK, static_cast<int>(der.size())},
      {"not a certificate", notCert, KZ4ER_INVALID_ARGUMENT, -1},
      {"empty", {}, KZ4ER_INVALID_ARGUMENT, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4Certificate constructed(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()));
    // Read before GetCertificateContext, because on an empty object that call records
    // KZ4ER_CERTIFICATE_NOT_FOUND over the code of the failed load.
    EXPECT_EQ(constructed.GetLastError(), row.code);
    EXPECT_EQ(constructed.GetCertificateContext(nullptr, 0), row.length);

    // Starts with a good certificate to show that a failed SetCertificate does not keep it: the
    // rows with bad bytes expect length -1 afterwards.
    KZ4Certificate loaded(der.data(), static_cast<uint32_t>(der.size()));
    EXPECT_EQ(loaded.SetCertificate(row.bytes.data(), static_cast<uint32_t>(row.bytes.size())),
              row.code == KZ4ER_OK);
    EXPECT_EQ(loaded.GetLastError(), row.code);
    EXPECT_EQ(loaded.GetCertificateContext(nullptr, 0), row.length);
  }
}

// The text lists the RDNs in reverse of their encoded order, so /C=PL/O=.../CN=... comes out with
// C=PL last. Values of one RDN are joined by " + " and keep their encoded order. The rows also pin
// which values are quoted, that inner quotes are doubled, and that an attribute without a short
// key is written as OID. and its number.
TEST(KZ4CertificateTest, IssuerNameInX500Form) {
  TestCertificates certs;
  const struct {
    const char* name;
    std::string subject;
    std::string expected;
  } rows[] = {
      {"multi-valued RDN, e-mail, comma", "/C=PL/O=A\\, B/CN=x+SN=y/emailAddress=a@b.pl",
       "E=a@b.pl, CN=x + SN=y, O=\"A, B\", C=PL"},
      {"quoting and keys",
       "/kz4TestAttr=abc/CN=a\\+b=c;d<e>/street=l1\nl2/GN=trail /initials=say \"hi\"/OU= lead"
       "/DC=example/title=T#1/ST=Zażółć/L=Kraków/serialNumber=PESEL-1",
       "SERIALNUMBER=PESEL-1, L=Kraków, S=Zażółć, T=\"T#1\", DC=example, OU=\" lead\", "
       "I=\"say \"\"hi\"\"\", G=\"trail \", STREET=\"l1\nl2\", CN=\"a+b=c;d<e>\", OID.1.2.3.4=abc"},
      // DER sorts the values of one RDN by their encodings: CN (8 bytes), then G (12 bytes, the
      // value is shorter), then SN (13 bytes); they are written in that encoded order.
      {"three values in one RDN", "/O=KZ4/CN=Anna+SN=Nowak+GN=Anna",
       "CN=Anna + G=Anna + SN=Nowak, O=KZ4"},
  };
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const MadeCertificate made = certs.Make("name" + std::to_string(index++), row.subject, "");
    KZ4Certificate cert(made.der.data(), static_cast<uint32_t>(made.der.size()));
    int size = 0;
    ASSERT_TRUE(cert.GetIssuerName(nullptr, &size));
    // The size is in bytes with the terminator added, not in letters: in UTF-8 the value Zażółć
    // counts as 10, not 6.
    EXPECT_EQ(size, static_cast<int>(row.expected.size()) + 1);
    // Filled with X so that a missing terminator shows: c_str() would then run on into the last X
    // and the comparison would fail.
    std::string name(static_cast<size_t>(size), 'X');
    EXPECT_TRUE(cert.GetIssuerName(name.data(), &size));
    EXPECT_EQ(size, static_cast<int>(row.expected.size()) + 1);
    EXPECT_EQ(std::string(name.c_str()), row.expected);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);

    // A smaller size cuts the name, terminator included.
    char cut[8];
    // With size 5 the call may write four characters and a terminator at cut[4]. For the first row
    // that is "E=a@", and the X still standing at cut[5] proves that nothing went past the given
    // size. The call succeeds all the same, so truncation is not reported as an error.
    std::memset(cut, 'X', sizeof(cut));
    int cutSize = 5;
    EXPECT_TRUE(cert.GetIssuerName(cut, &cutSize));
    EXPECT_EQ(cutSize, 5);
    EXPECT_EQ(std::string(cut), row.expected.substr(0, 4));
    EXPECT_EQ(cut[5], 'X');
  }
}

TEST(KZ4CertificateTest, NamesOfTestPki) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> signerDer = ReadBytes(pki / "signer.der");
  // Owns the context for the whole test, as the row table below keeps only the raw pointer.
  const CertContextPtr root = ContextOf(ReadBytes(pki / "root.der"));
  KZ4Certificate cert(signerDer.data(), static_cast<uint32_t>(signerDer.size()));

  int size = 0;
  ASSERT_TRUE(cert.GetIssuerName(nullptr, &size));
  std::string issuer(static_cast<size_t>(size), '\0');
  ASSERT_TRUE(cert.GetIssuerName(issuer.data(), &size));
  EXPECT_EQ(std::string(issuer.c_str()), "CN=KZ4 Test Intermediate CA, O=KZ4 Test, C=PL");

  const struct {
    const char* name;
    // Default arguments are not part of a member pointer's type, so calls through it must pass the
    // context explicitly. A null context means the certificate the object holds.
    bool (KZ4Certificate::*getter)(char*, int*, const CertContext*);
    const CertContext* context;
    std::string expected;
  } rows[] = {
      {"subject of the held certificate", &KZ4Certificate::GetCertyficateName, nullptr,
       "Jan Kowalski"},
      {"subject of a given context", &KZ4Certificate::GetCertyficateName, root.get(),
       "KZ4 Test Root CA"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int nameSize = 0;
    ASSERT_TRUE((cert.*row.getter)(nullptr, &nameSize, row.context));
    EXPECT_EQ(nameSize, static_cast<int>(row.expected.size()) + 1);
    std::string text(static_cast<size_t>(nameSize), 'X');
    ASSERT_TRUE((cert.*row.getter)(text.data(), &nameSize, row.context));
    EXPECT_EQ(std::string(text.c_str()), row.expected);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  }

  int shortSize = 0;
  // The short form is the issuer's CN alone, without its key: "KZ4 Test Intermediate CA" out of
  // the full X.500 text checked above.
  ASSERT_TRUE(cert.GetIssuerShortName(nullptr, &shortSize));
  EXPECT_EQ(shortSize, static_cast<int>(std::strlen("KZ4 Test Intermediate CA")) + 1);
  std::string shortName(static_cast<size_t>(shortSize), 'X');
  ASSERT_TRUE(cert.GetIssuerShortName(shortName.data(), &shortSize));
  EXPECT_EQ(std::string(shortName.c_str()), "KZ4 Test Intermediate CA");
}

TEST(KZ4CertificateTest, SerialNumberText) {
  TestCertificates certs;
  // The text shows the encoded INTEGER octets, two digits each. DER puts a 00 octet before a
  // positive number whose top bit is set, so 9A3F reads 009A3F and 80 reads 0080, while 7F00 stays
  // as it is.
  const struct {
    std::string serialHex;  // as given to openssl and printed back by openssl x509 -serial
    std::string expected;
  } rows[] = {
      {"9A3F", "009A3F"},
      {"01", "01"},
      {"7F00", "7F00"},
      {"80", "0080"},
      {"0123456789ABCDEF0123", "0123456789ABCDEF0123"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.serialHex);
    const MadeCertificate made = certs.Make("serial" + row.serialHex, "/CN=s", "", row.serialHex);
    // Confirms that the certificate made really carries the wanted serial before the getter is
    // judged by it.
    EXPECT_EQ(AfterEquals(OpenSsl({"x509", "-in", made.pem.string(), "-noout", "-serial"})),
              row.serialHex);
    KZ4Certificate cert(made.der.data(), static_cast<uint32_t>(made.der.size()));
    int size = 0;
    EXPECT_EQ(cert.GetCertificateSerialNr(nullptr, &size), 1);
    EXPECT_EQ(size, static_cast<int>(row.expected.size()) + 1);
    std::string text(static_cast<size_t>(size), 'X');
    EXPECT_EQ(cert.GetCertificateSerialNr(text.data(), &size), 1);
    // Compares the terminator as well: for 009A3F the string holds seven bytes, the last of them
    // zero.
    EXPECT_EQ(text, row.expected + '\0');
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  }
}

TEST(KZ4CertificateTest, SerialNumberOfTestPkiAndFailures) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = ReadBytes(pki / "signer.der");
  // The signer's serial has its high bit set, so its DER begins with a 00 octet.
  const std::string printed =
      AfterEquals(OpenSsl({"x509", "-in", (pki / "signer.crt").string(), "-noout", "-serial"}));
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  KZ4Certificate empty;
  char buffer[64] = {};
  // The results tell the failures apart: -1 for a bad or short buffer argument, -2 for an object
  // with no certificate. The short row gives room for the 00 prefix and the digits but not the
  // terminator, so it is one byte too small.
  const struct {
    const char* name;
    KZ4Certificate* cert;
    bool withSize;
    int sizeIn;
    char* buffer;
    int result;
    uint32_t code;
    std::string text;
  } rows[] = {
      {"whole text", &cert, true, 64, buffer, 1, KZ4ER_OK, "00" + printed},
      {"buffer too small", &cert, true, static_cast<int>(printed.size()) + 2, buffer, -1,
       KZ4ER_BUFFER_TOO_SMALL, ""},
      {"null size", &cert, false, 0, buffer, -1, KZ4ER_INVALID_ARGUMENT, ""},
      {"no certificate", &empty, true, 64, buffer, -2, KZ4ER_CERTIFICATE_NOT_FOUND, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, so the empty text expected from a failing call cannot be confused with
    // what the first row left there.
    std::memset(buffer, 0, sizeof(buffer));
    int size = row.sizeIn;
    EXPECT_EQ(row.cert->GetCertificateSerialNr(row.buffer, row.withSize ? &size : nullptr),
              row.result);
    EXPECT_EQ(row.cert->GetLastError(), row.code);
    EXPECT_EQ(std::string(buffer), row.text);
    // When a buffer is passed the size is input only, even on success: 64 stays 64. The needed
    // size is reported only when the buffer is null.
    EXPECT_EQ(size, row.sizeIn);
  }
}

// Covers currently valid, expired and not yet valid certificates, since reading the times must
// work whatever the date of the test run is.
TEST(KZ4CertificateTest, ValidityTimes) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* name : {"signer", "signer-expired", "signer-notyet", "root"}) {
    SCOPED_TRACE(name);
    const auto pem = (pki / (std::string(name) + ".crt")).string();
    const std::string before = OpenSsl({"x509", "-in", pem, "-noout", "-startdate"});
    const std::string after = OpenSsl({"x509", "-in", pem, "-noout", "-enddate"});
    const std::vector<uint8_t> der = ReadBytes(pki / (std::string(name) + ".der"));
    KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
    kz4::win::FileTime time;
    ASSERT_TRUE(cert.GetTimeNotBefore(&time));
    EXPECT_EQ(time, FileTimeOfOpenSslDate(before));
    ASSERT_TRUE(cert.GetTimeNotAfter(&time));
    EXPECT_EQ(time, FileTimeOfOpenSslDate(after));

    // The same through a context argument on an empty object.
    KZ4Certificate empty;
    const CertContextPtr context = ContextOf(der);
    // The context argument takes the place of a held certificate, so even an empty object can
    // answer.
    ASSERT_TRUE(empty.GetTimeNotAfter(&time, context.get()));
    EXPECT_EQ(time, FileTimeOfOpenSslDate(after));
  }
}

TEST(KZ4CertificateTest, FailuresAreDescribedAndLogged) {
  kz4test::TempDir dir;
  const std::string logPath = (dir.path() / "cert.log").string();
  // Declared before cert, so it is destroyed after the object that was given a pointer to it.
  KZ4LogFile log(logPath.c_str());
  KZ4Certificate cert;
  cert.SetLogFile(&log);
  int size = 0;
  kz4::win::FileTime time;
  // The calls run while this array is being initialised. A braced list is evaluated from left to
  // right, so the log lines must come in row order. Moving a row changes the expected log as well.
  // The null argument rows also show that arguments are checked before the missing certificate,
  // because the object is empty throughout.
  const struct {
    const char* member;
    bool result;
    uint32_t code;
    // Compared letter for letter with the log, including the spelling "Certyficate" that
    // GetCertyficateName alone uses.
    const char* text;
  } rows[] = {
      {"GetCertyficateName", cert.GetCertyficateName(nullptr, nullptr), KZ4ER_INVALID_ARGUMENT,
       "Invalid argument"},
      {"GetCertyficateName", cert.GetCertyficateName(nullptr, &size), KZ4ER_CERTIFICATE_NOT_FOUND,
       "Certyficate not found"},
      {"GetTimeNotBefore", cert.GetTimeNotBefore(nullptr), KZ4ER_INVALID_ARGUMENT,
       "Invalid argument"},
      {"GetTimeNotBefore", cert.GetTimeNotBefore(&time), KZ4ER_CERTIFICATE_NOT_FOUND,
       "Certificate not found"},
      {"GetTimeNotAfter", cert.GetTimeNotAfter(nullptr), KZ4ER_INVALID_ARGUMENT,
       "Invalid argument"},
      {"GetTimeNotAfter", cert.GetTimeNotAfter(&time), KZ4ER_CERTIFICATE_NOT_FOUND,
       "Certificate not found"},
      {"GetHashType", cert.GetHashType(nullptr, nullptr), KZ4ER_INVALID_ARGUMENT,
       "Invalid argument"},
      {"GetHashType", cert.GetHashType(nullptr, &size), KZ4ER_CERTIFICATE_NOT_FOUND,
       "Certificate not found"},
      {"GetHashSHA1", cert.GetHashSHA1(nullptr, nullptr, 2), KZ4ER_INVALID_ARGUMENT,
       "Invalid argument"},
      {"GetHashSHA1", cert.GetHashSHA1(nullptr, &size, 2), KZ4ER_CERTIFICATE_NOT_FOUND,
       "Certificate not found"},
      {"GetHashMD5", cert.GetHashMD5(nullptr, nullptr, 0), KZ4ER_INVALID_ARGUMENT,
       "Invalid argument"},
      {"GetHashMD5", cert.GetHashMD5(nullptr, &size, 0), KZ4ER_CERTIFICATE_NOT_FOUND,
       "Certificate not found"},
  };
  // The rows were called in order; check the last one's record, then the log line of each.
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  EXPECT_TRUE(std::regex_match(
      Description(cert),
      std::regex(R"(KZ4Certificate::GetHashMD5,line \d+ - Certificate not found)")));
  // Read while the log object is still alive, so the lines must have reached the file by the time
  // each call returned.
  const std::string logged = kz4test::ReadFileBytes(logPath);
  size_t at = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " " + row.text);
    EXPECT_FALSE(row.result);
    // The source line number is left open as \d+ so that edits to the class do not break the test.
    // The member and text go into the pattern unescaped, so new rows must avoid characters that
    // mean something in a regex.
    const std::regex line(
        std::string(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3} \tKZ4Certificate::)") +
        row.member + R"(,line \d+ - )" + row.text + "\r\n");
    const size_t end = logged.find('\n', at);
    // Must stop the test here: npos + 1 would wrap to 0 and the remaining rows would start again
    // from the top of the log.
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(logged.substr(at, end + 1 - at), line))
        << logged.substr(at, end + 1 - at);
    at = end + 1;
  }
  // Reaching the exact end proves one line for each failed call and no others.
  EXPECT_EQ(at, logged.size());

  // One call, one record: the description names the member and the code goes with it.
  KZ4Certificate fresh;
  EXPECT_FALSE(fresh.GetHashSHA1(nullptr, nullptr, 0));
  EXPECT_EQ(fresh.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_TRUE(
      std::regex_match(Description(fresh),
                       std::regex(R"(KZ4Certificate::GetHashSHA1,line \d+ - Invalid argument)")));
}

TEST(KZ4CertificateTest, HashesAndSizeRules) {
  KZ4_REQUIRE_PKI(pki);
  const auto pem = (pki / "signer.crt").string();
  const std::string sha1 =
      WithoutColons(AfterEquals(OpenSsl({"x509", "-in", pem, "-noout", "-fingerprint", "-sha1"})));
  const std::string md5 =
      WithoutColons(AfterEquals(OpenSsl({"x509", "-in", pem, "-noout", "-fingerprint", "-md5"})));
  // The rows below rest on these lengths, so a change in how openssl prints fingerprints stops the
  // test here.
  ASSERT_EQ(sha1.size(), 40u);
  ASSERT_EQ(md5.size(), 32u);
  const std::vector<uint8_t> der = ReadBytes(pki / "signer.der");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));

  const auto asText = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<uint8_t> sha1Raw = FromHex(sha1);
  std::vector<uint8_t> md5Raw = FromHex(md5);
  // The terminator is added as a char. Added as a string literal it would have length zero and be
  // lost.
  std::vector<uint8_t> sha1Spaced = asText(Spaced(sha1) + '\0');
  std::vector<uint8_t> sha1Plain = asText(sha1 + '\0');
  std::vector<uint8_t> md5Spaced = asText(Spaced(md5) + '\0');
  // The sizes leave out the terminator: spaced SHA-1 takes and reports 60 while 61 bytes are
  // written. Spaced MD5 writes its terminator when given 49 and leaves it off when given 48, and
  // reports 48 both times. A size that is too small gets the needed size and an untouched buffer.
  // For SHA-1, format 7 changes nothing at all, while for MD5 format 5 gives raw bytes just like
  // format 1.
  const struct {
    const char* name;
    bool md5;
    int format;
    int sizeIn;
    int sizeOut;
    std::vector<uint8_t> written;  // bytes expected at the start of a 100-byte buffer
  } rows[] = {
      {"sha1 raw", false, 1, 20, 20, sha1Raw},
      {"sha1 raw, size query", false, 1, 0, 20, {}},
      {"sha1 spaced", false, 0, 60, 60, sha1Spaced},
      {"sha1 spaced, size query", false, 0, 0, 60, {}},
      {"sha1 spaced, too small", false, 0, 59, 60, {}},
      {"sha1 plain", false, 2, 40, 40, sha1Plain},
      {"sha1 plain, size query", false, 2, 0, 40, {}},
      {"sha1 other format", false, 7, 33, 33, {}},
      {"md5 raw", true, 1, 16, 16, md5Raw},
      {"md5 raw, format 5", true, 5, 16, 16, md5Raw},
      {"md5 raw, too small", true, 1, 15, 16, {}},
      {"md5 spaced", true, 0, 49, 48, md5Spaced},
      {"md5 spaced, exactly 48", true, 0, 48, 48,
       std::vector<uint8_t>(md5Spaced.begin(), md5Spaced.end() - 1)},
      {"md5 spaced, too small", true, 0, 47, 48, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> buffer(100, 0xEE);
    int size = row.sizeIn;
    char* out = reinterpret_cast<char*>(buffer.data());
    const bool result = row.md5 ? cert.GetHashMD5(out, &size, row.format)
                                : cert.GetHashSHA1(out, &size, row.format);
    // True even for the rows that are too small, so a caller has to compare sizes to learn whether
    // anything was written.
    EXPECT_TRUE(result);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(size, row.sizeOut);
    std::vector<uint8_t> expected = row.written;
    // Padded with the same filler as the buffer, so comparing all 100 bytes also catches writes
    // past the expected ones.
    expected.resize(100, 0xEE);
    EXPECT_EQ(buffer, expected);
  }

  // Through a context argument: the thumbprint of that certificate.
  const CertContextPtr root = ContextOf(ReadBytes(pki / "root.der"));
  const std::string rootSha1 = WithoutColons(AfterEquals(
      OpenSsl({"x509", "-in", (pki / "root.crt").string(), "-noout", "-fingerprint", "-sha1"})));
  // 40 digits and a terminator, while the size passed below counts only the digits.
  char text[41] = {};
  int size = 40;
  ASSERT_TRUE(cert.GetHashSHA1(text, &size, 2, root.get()));
  EXPECT_EQ(std::string(text), rootSha1);
}

TEST(KZ4CertificateTest, HashType) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = ReadBytes(pki / "signer.der");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  // The size counts the terminator here: "SHA1" needs 5. Given 3, the call still succeeds, reports
  // 5 and writes nothing. The expected strings state their length, as the constructor would
  // otherwise stop at the zero inside, and the X behind it shows that the sixth byte is untouched.
  const struct {
    int sizeIn;
    int sizeOut;
    std::string buffer;
  } rows[] = {
      {0, 5, "XXXXXX"},
      {3, 5, "XXXXXX"},
      {5, 5, std::string("SHA1\0X", 6)},
      {6, 5, std::string("SHA1\0X", 6)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sizeIn);
    std::string buffer = "XXXXXX";
    int size = row.sizeIn;
    EXPECT_TRUE(cert.GetHashType(buffer.data(), &size));
    EXPECT_EQ(size, row.sizeOut);
    EXPECT_EQ(buffer, row.buffer);
  }
}

// GetCertificateContext and GetPublicKey follow one size rule: they return the full length
// whatever room is given, and copy only if everything fits.
TEST(KZ4CertificateTest, EncodingAndPublicKey) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  const std::vector<uint8_t> der = ReadBytes(pki / "signer.der");
  const std::string spki =
      OpenSsl({"x509", "-in", (pki / "signer.crt").string(), "-noout", "-pubkey"});
  const auto spkiPath = dir.WriteFile("spki.pem", spki);
  const auto rsaPath = dir.path() / "rsa.der";
  // x509 -pubkey prints the key wrapped in a SubjectPublicKeyInfo, whereas GetPublicKey returns
  // the bare RSAPublicKey, so openssl unwraps it here for the comparison.
  OpenSsl({"rsa", "-pubin", "-in", spkiPath.string(), "-RSAPublicKey_out", "-outform", "DER",
           "-out", rsaPath.string()});
  const std::vector<uint8_t> rsaKey = ReadBytes(rsaPath);
  // An empty key would make length - 1 negative below, which turns into a huge vector size.
  ASSERT_FALSE(rsaKey.empty());

  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  const struct {
    const char* name;
    bool key;
    std::vector<uint8_t> expected;
  } rows[] = {{"encoding", false, der}, {"public key", true, rsaKey}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int length = static_cast<int>(row.expected.size());
    const auto call = [&](unsigned char* buffer, int size) {
      return row.key ? cert.GetPublicKey(buffer, size) : cert.GetCertificateContext(buffer, size);
    };
    EXPECT_EQ(call(nullptr, 0), length);
    std::vector<uint8_t> small(static_cast<size_t>(length - 1), 0xEE);
    EXPECT_EQ(call(small.data(), length - 1), length);
    EXPECT_EQ(small, std::vector<uint8_t>(static_cast<size_t>(length - 1), 0xEE));
    std::vector<uint8_t> whole(static_cast<size_t>(length));
    EXPECT_EQ(call(whole.data(), length), length);
    EXPECT_EQ(whole, row.expected);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  }
}

// The two-argument form works on the contexts given and needs no held certificate. A missing
// subject or issuer, like a wrong issuer, is a plain false with no error recorded.
TEST(KZ4CertificateTest, VerifyClientCertificate) {
  KZ4_REQUIRE_PKI(pki);
  const CertContextPtr signer = ContextOf(ReadBytes(pki / "signer.der"));
  const CertContextPtr intermediate = ContextOf(ReadBytes(pki / "intermediate.der"));
  const CertContextPtr root = ContextOf(ReadBytes(pki / "root.der"));
  KZ4Certificate cert;
  const struct {
    const char* name;
    const CertContext* subject;
    const CertContext* issuer;
    bool verified;
  } rows[] = {
      {"signer by intermediate", signer.get(), intermediate.get(), true},
      {"intermediate by root", intermediate.get(), root.get(), true},
      {"root by itself", root.get(), root.get(), true},
      {"signer by root", signer.get(), root.get(), false},
      {"intermediate by signer", intermediate.get(), signer.get(), false},
      {"no subject", nullptr, root.get(), false},
      {"no issuer", signer.get(), nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cert.VerifyClientCertificate(row.subject, row.issuer), row.verified);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  }
  // From here the held certificate is the subject and the single argument is the issuer.
  EXPECT_TRUE(cert.DuplicateContext(signer));
  EXPECT_TRUE(cert.VerifyClientCertificate(intermediate.get()));
  EXPECT_FALSE(cert.VerifyClientCertificate(root.get()));
  // Duplicating null succeeds and empties the object, as the -1 below confirms.
  EXPECT_TRUE(cert.DuplicateContext(nullptr));
  EXPECT_EQ(cert.GetCertificateContext(nullptr, 0), -1);
}

TEST(KZ4CertificateTest, Base64Loading) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = ReadBytes(pki / "signer.der");
  const std::string pem = kz4test::ReadFileBytes(pki / "signer.crt");
  std::string pemCrLf;
  // Builds the CR LF variant from the LF file, so both rows carry the same Base64 text.
  for (const char c : pem) {
    if (c == '\n') pemCrLf += '\r';
    pemCrLf += c;
  }
  // Takes what lies between the header line and the footer. With the first line end at 27 and the
  // footer at 100, it starts at 28 and takes 100 - 27 - 1 = 72 characters, up to 99.
  const std::string body =
      pem.substr(pem.find('\n') + 1, pem.find("-----END") - pem.find('\n') - 1);
  const std::string notCert = "MAMCAQE=";  // 30 03 02 01 01
  // Two kinds of bad input end differently. Broken PEM marks give false and KZ4ER_BAD_DATA, and
  // the earlier certificate stays. Text that decodes to something other than a certificate gives
  // true with no error, yet leaves the object empty, so a true result alone does not mean that a
  // certificate is held.
  const struct {
    const char* name;
    std::string text;
    bool result;
    uint32_t code;
    std::string description;
    int length;
  } rows[] = {
      {"PEM with LF", pem, true, KZ4ER_OK, "", static_cast<int>(der.size())},
      {"PEM with CR LF", pemCrLf, true, KZ4ER_OK, "", static_cast<int>(der.size())},
      {"bare body", body, true, KZ4ER_OK, "", static_cast<int>(der.size())},
      {"one mark only", "-----BEGIN CERTIFICATE\n" + body, false, KZ4ER_BAD_DATA,
       "Error file format - kz4certificate-1.992", static_cast<int>(der.size())},
      {"no footer", "-----BEGIN CERTIFICATE-----\n" + body, false, KZ4ER_BAD_DATA,
       "Error file format - kz4certificate-1.992", static_cast<int>(der.size())},
      {"not a certificate", notCert, true, KZ4ER_OK, "", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
    EXPECT_EQ(cert.SetBase64Encoded(row.text.c_str()), row.result);
    EXPECT_EQ(cert.GetLastError(), row.code);
    EXPECT_EQ(Description(cert), row.description);
    // Comes after the code and description checks, since on an emptied object this call records an
    // error of its own.
    const int length = cert.GetCertificateContext(nullptr, 0);
    EXPECT_EQ(length, row.length);
    if (length > 0) {
      std::vector<uint8_t> loaded(static_cast<size_t>(length));
      cert.GetCertificateContext(loaded.data(), length);
      EXPECT_EQ(loaded, der);
    }
  }

  kz4test::TempDir dir;
  const std::string logPath = (dir.path() / "b64.log").string();
  KZ4LogFile log(logPath.c_str());
  KZ4Certificate logged;
  logged.SetLogFile(&log);
  EXPECT_TRUE(logged.SetBase64Encoded(pem.c_str()));
  EXPECT_TRUE(logged.SetBase64Encoded(notCert.c_str()));
  // The pattern must match the whole file, so there is exactly one line for each load, in order.
  // The second has no subject because that load left no certificate to name.
  EXPECT_TRUE(std::regex_match(
      kz4test::ReadFileBytes(logPath),
      std::regex(R"([0-9/: ]+ \tKZ4Certificate::SetBase64Encoded done Subject: Jan Kowalski\r\n)"
                 R"([0-9/: ]+ \tKZ4Certificate::SetBase64Encoded done\r\n)")));
}

// The mask holds one bit for each kind of extension. On input it lists the kinds the caller
// accepts, and on success it is replaced by those found critical: 31 goes in and 8 comes out for
// basicConstraints alone. With 30 the key usage bit is missing, so the call fails and the mask
// stays 30. A kind must be a single known bit, so 3 is refused although 1 was found.
TEST(KZ4CertificateTest, CriticalExtensions) {
  TestCertificates certs;
  const struct {
    const char* name;
    std::string extensions;
    uint32_t kindsIn;
    bool loaded;
    uint32_t kindsOut;
    uint32_t kind;
    bool valueResult;
    // Key usage, where nonRepudiation gives 0x40, is padded to four bytes. Basic constraints come
    // as three little-endian 32-bit numbers with the path length last: 258 is 2 + 1 * 256, hence
    // 2, 1, 0, 0. Policies come as the encoded DER. QC statements are accepted as a kind but give
    // no value.
    std::vector<uint8_t> value;
  } rows[] = {
      {"non-repudiation",
       "keyUsage = critical, nonRepudiation",
       31,
       true,
       1,
       1,
       true,
       {0x40, 0, 0, 0}},
      {"CA, path length 0",
       "basicConstraints = critical, CA:TRUE, pathlen:0",
       8,
       true,
       8,
       8,
       true,
       {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"CA, path length 258",
       "basicConstraints = critical, CA:TRUE, pathlen:258",
       31,
       true,
       8,
       8,
       true,
       {1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0}},
      {"policies",
       "certificatePolicies = critical, 1.2.3.4",
       31,
       true,
       4,
       4,
       true,
       {0x30, 0x07, 0x30, 0x05, 0x06, 0x03, 0x2A, 0x03, 0x04}},
      {"QC statements",
       "1.3.6.1.5.5.7.1.3 = critical, DER:300A3008060604008E460101",
       31,
       true,
       16,
       16,
       false,
       {}},
      {"key usage not accepted",
       "keyUsage = critical, nonRepudiation",
       30,
       false,
       30,
       1,
       false,
       {}},
      {"kind 3 is no kind", "keyUsage = critical, nonRepudiation", 31, true, 1, 3, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const MadeCertificate made = certs.Make("ext", "/CN=ext", row.extensions);
    KZ4Certificate cert(made.der.data(), static_cast<uint32_t>(made.der.size()));
    uint32_t kinds = row.kindsIn;
    EXPECT_EQ(cert.GetCriticalExtensions(&kinds), row.loaded);
    EXPECT_EQ(kinds, row.kindsOut);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);  // codes go to the extension record
    uint32_t size = 0;
    EXPECT_EQ(cert.GetCriticalExtensionValue(row.kind, &size, nullptr), row.valueResult);
    // Left empty when no value is expected, so the one comparison at the end serves both outcomes.
    std::vector<uint8_t> value;
    if (row.valueResult) {
      EXPECT_EQ(size, row.value.size());
      value.resize(size);
      EXPECT_TRUE(cert.GetCriticalExtensionValue(row.kind, &size, value.data()));
    }
    EXPECT_EQ(value, row.value);
  }
}

TEST(KZ4CertificateTest, CopiesShareTheCertificateNotTheRecord) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = ReadBytes(pki / "signer.der");
  KZ4Certificate original(der.data(), static_cast<uint32_t>(der.size()));
  // Fails on purpose before the copies are made, so that there is an error record for them to take
  // along.
  EXPECT_FALSE(original.GetHashSHA1(nullptr, nullptr, 2));
  KZ4Certificate copy(original);
  KZ4Certificate assigned;
  assigned = original;
  // Empties the original and gives it a new error. The code is KZ4ER_INVALID_ARGUMENT again, so
  // only the description below, still naming GetHashSHA1, shows that the copies have records of
  // their own.
  EXPECT_TRUE(original.SetCertificate(nullptr, 0) == false);
  for (KZ4Certificate* cert : {&copy, &assigned}) {
    EXPECT_EQ(cert->GetCertificateContext(nullptr, 0), static_cast<int>(der.size()));
    EXPECT_EQ(cert->GetLastError(), KZ4ER_INVALID_ARGUMENT);
    EXPECT_TRUE(
        std::regex_match(Description(*cert),
                         std::regex(R"(KZ4Certificate::GetHashSHA1,line \d+ - Invalid argument)")));
  }
  EXPECT_EQ(original.GetCertificateContext(nullptr, 0), -1);
}

}  // namespace
