/*
 * Loads certificates made at run time into KZ4CertificateExtension and checks which critical
 * extensions the record accepts, refuses and keeps. Context turns made DER into a certificate
 * context, Load takes a mask of accepted kinds and writes back the mask of kinds found, and Value
 * and Description then read the record through size-then-fill calls. Because the getters can
 * change the record's last error, the tests read the code straight after Load when it is Load's
 * own verdict they want. The last test reuses one record for two certificates to show that nothing
 * of the first load survives the second.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CertContext.h"
#include "KZ4CertificateExtension.h"
#include "TestCertificates.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4test::TestCertificates;

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. A failed parse
// therefore still hands back null, and callers assert on the pointer before they use it.
CertContextPtr Context(const kz4test::MadeCertificate& made) {
  CertContextPtr context = CertContext::FromDer(made.der);
  EXPECT_NE(context, nullptr);
  return context;
}

// Asks for the size with a null buffer, then fills a string of that size. The size counts the
// terminating zero, so the last character is cut off. A first call that does not return 1 gives an
// empty text, which is what rows without a message expect.
std::string Description(const KZ4CertificateExtension& record) {
  uint32_t size = 0;
  if (record.GetLastErrorDescription(&size, nullptr) != 1) {
    return {};
  }
  std::string text(size, '\0');
  record.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

// Runs one getter twice, for the size and then for the bytes, and checks that the second call
// leaves the size as announced. A getter that refuses the size call gives an empty vector, so the
// tables write a value that was not recorded as {}.
std::vector<uint8_t> Value(bool (KZ4CertificateExtension::*getter)(uint32_t*, unsigned char*),
                           KZ4CertificateExtension& record) {
  uint32_t size = 0;
  if (!(record.*getter)(&size, nullptr)) {
    return {};
  }
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE((record.*getter)(&size, bytes.data()));
  EXPECT_EQ(size, bytes.size());
  return bytes;
}

// Encodings written from the object identifiers (X.690): extended key usage timeStamping
// (1.3.6.1.5.5.7.3.8) and the certificate policy 1.2.3.4 without qualifiers.
const std::vector<uint8_t> kTimeStampingEku = {0x30, 0x0A, 0x06, 0x08, 0x2B, 0x06,
                                               0x01, 0x05, 0x05, 0x07, 0x03, 0x08};
const std::vector<uint8_t> kPolicy1234 = {0x30, 0x07, 0x30, 0x05, 0x06, 0x03, 0x2A, 0x03, 0x04};

// The refused calls must leave the caller's variables alone, so the mask and the size start at
// recognisable values, 31 and 99, and are compared afterwards.
TEST(KZ4CertificateExtensionTest, NewRecordAndNullArguments) {
  KZ4CertificateExtension record;
  EXPECT_EQ(record.GetLastError(), KZ4ER_OK);
  uint32_t kinds = 31;
  EXPECT_FALSE(record.Load(nullptr, &kinds));
  EXPECT_EQ(kinds, 31u);
  uint32_t size = 99;
  EXPECT_FALSE(record.GetKeyUsage(&size, nullptr));
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(record.GetLastError(), KZ4ER_UNEXPECTED_CRITICAL_EXTENSION);
}

TEST(KZ4CertificateExtensionTest, KindsAndValuesPerCertificate) {
  TestCertificates certs;
  const struct {
    const char* name;
    std::string extensions;
    // The accepted kinds as a bit mask: 1 key usage, 2 extended key usage, 4 certificate policies,
    // 8 basic constraints, 16 the extension of the qc rows. 31 accepts these five together.
    uint32_t kindsIn;
    bool result;
    // On success the critical kinds found, with 32 added for an unrecognised critical extension:
    // key usage plus an unknown one gives 1 | 32 = 33. On a refusal the mask stays as passed in,
    // so the qc-refused row expects 15 again.
    uint32_t kindsOut;
    // Checked apart from the result because the two can differ: the unknown row loads with true
    // and still leaves the unexpected critical extension code, with that extension's identifier as
    // description.
    uint32_t code;
    std::string description;
    // Four octets whatever the length of the encoded bit string, the rest filled with zeros. Bits
    // count from the top of the first octet: nonRepudiation is bit 1, hence 0x40, and decipherOnly
    // is bit 8, hence 0x80 in the second octet.
    std::vector<uint8_t> keyUsage;  // empty: not recorded
    std::vector<uint8_t> extKeyUsage;
    std::vector<uint8_t> policies;
  } rows[] = {
      {"nonrep",
       "keyUsage = critical, nonRepudiation",
       31,
       true,
       1,
       KZ4ER_OK,
       "",
       {0x40, 0, 0, 0},
       {},
       {}},
      {"two-octets",
       "keyUsage = critical, digitalSignature, decipherOnly",
       31,
       true,
       1,
       KZ4ER_OK,
       "",
       {0x80, 0x80, 0, 0},
       {},
       {}},
      {"nonrep-refused",
       "keyUsage = critical, nonRepudiation",
       0,
       false,
       0,
       KZ4ER_UNEXPECTED_CRITICAL_EXTENSION,
       "2.5.29.15",
       {0x40, 0, 0, 0},
       {},
       {}},
      {"unknown",
       "keyUsage = critical, nonRepudiation\n1.2.3.4.5 = critical, DER:0500",
       31,
       true,
       1 | 32,
       KZ4ER_UNEXPECTED_CRITICAL_EXTENSION,
       "1.2.3.4.5",
       {0x40, 0, 0, 0},
       {},
       {}},
      {"eku-policies",
       "extendedKeyUsage = critical, timeStamping\ncertificatePolicies = critical, 1.2.3.4",
       31,
       true,
       2 | 4,
       KZ4ER_OK,
       "",
       {},
       kTimeStampingEku,
       kPolicy1234},
      {"eku-not-critical",
       "extendedKeyUsage = timeStamping",
       31,
       true,
       0,
       KZ4ER_OK,
       "",
       {},
       {},
       {}},
      {"qc",
       "1.3.6.1.5.5.7.1.3 = critical, DER:300A3008060604008E460101",
       31,
       true,
       16,
       KZ4ER_OK,
       "",
       {},
       {},
       {}},
      {"qc-refused",
       "1.3.6.1.5.5.7.1.3 = critical, DER:300A3008060604008E460101",
       15,
       false,
       15,
       KZ4ER_UNEXPECTED_CRITICAL_EXTENSION,
       "1.3.6.1.5.5.7.1.3",
       {},
       {},
       {}},
      {"bc-before-ku",
       "basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign",
       31,
       true,
       1 | 8,
       KZ4ER_OK,
       "",
       {0x04, 0, 0, 0},
       {},
       {}},
      {"bc-after-ku",
       "keyUsage = critical, keyCertSign\nbasicConstraints = critical, CA:TRUE",
       31,
       true,
       1 | 8,
       KZ4ER_OK,
       "",
       {0x04, 0, 0, 0},
       {},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CertContextPtr context = Context(certs.Make(row.name, "/CN=ext", row.extensions));
    ASSERT_NE(context, nullptr);
    KZ4CertificateExtension record;
    uint32_t kinds = row.kindsIn;
    EXPECT_EQ(record.Load(context.get(), &kinds), row.result);
    EXPECT_EQ(kinds, row.kindsOut);
    EXPECT_EQ(record.GetLastError(), row.code);
    EXPECT_EQ(Description(record), row.description);
    // A refused load ends the row here, so its three value columns are not compared.
    if (!row.result) {
      continue;
    }
    EXPECT_EQ(Value(&KZ4CertificateExtension::GetKeyUsage, record), row.keyUsage);
    EXPECT_EQ(Value(&KZ4CertificateExtension::GetExtKeyUsage, record), row.extKeyUsage);
    EXPECT_EQ(Value(&KZ4CertificateExtension::GetCertPolicy, record), row.policies);
    // Holds for the qc row too: its kind is reported as 16, yet the record gives no statement for
    // it.
    uint32_t size = 0;
    EXPECT_FALSE(record.GetQCStatement(&size, nullptr));
  }
}

TEST(KZ4CertificateExtensionTest, BasicConstraints) {
  TestCertificates certs;
  const struct {
    const char* name;
    std::string extensions;
    // False for the row whose extension is not critical. There the outputs must keep the 7, 7 and
    // 77 they are set to before the call, while a recorded CA:FALSE overwrites them with zeros.
    bool recorded;
    int isCA;
    int hasPathLength;
    uint32_t pathLength;
  } rows[] = {
      {"ca-0", "basicConstraints = critical, CA:TRUE, pathlen:0", true, 1, 1, 0},
      {"ca-3", "basicConstraints = critical, CA:TRUE, pathlen:3", true, 1, 1, 3},
      {"ca", "basicConstraints = critical, CA:TRUE", true, 1, 0, 0},
      {"end-entity", "basicConstraints = critical, CA:FALSE", true, 0, 0, 0},
      {"not-critical", "basicConstraints = CA:TRUE, pathlen:0", false, 7, 7, 77},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CertContextPtr context = Context(certs.Make(row.name, "/CN=bc", row.extensions));
    ASSERT_NE(context, nullptr);
    KZ4CertificateExtension record;
    // Accepts basic constraints alone. Load succeeds for the non-critical row as well and reports
    // that it found nothing by clearing the mask to 0.
    uint32_t kinds = 8;
    ASSERT_TRUE(record.Load(context.get(), &kinds));
    EXPECT_EQ(kinds, row.recorded ? 8u : 0u);
    int isCA = 7;
    int hasPathLength = 7;
    uint32_t pathLength = 77;
    EXPECT_EQ(record.GetBasicConstraints(&isCA, &hasPathLength, &pathLength), row.recorded);
    EXPECT_EQ(isCA, row.isCA);
    EXPECT_EQ(hasPathLength, row.hasPathLength);
    EXPECT_EQ(pathLength, row.pathLength);
    EXPECT_EQ(record.GetLastError(), row.recorded ? KZ4ER_OK : KZ4ER_UNEXPECTED_CRITICAL_EXTENSION);
  }
}

TEST(KZ4CertificateExtensionTest, EachLoadStartsEmptyAndCopiesOwnTheirValues) {
  TestCertificates certs;
  const CertContextPtr withPolicies = Context(certs.Make("policies", "/CN=p",
                                                         "certificatePolicies = critical, 1.2.3.4\n"
                                                         "keyUsage = critical, nonRepudiation"));
  const CertContextPtr plain = Context(certs.Make("plain", "/CN=plain", ""));
  ASSERT_NE(withPolicies, nullptr);
  ASSERT_NE(plain, nullptr);

  KZ4CertificateExtension record;
  uint32_t kinds = 31;
  ASSERT_TRUE(record.Load(withPolicies.get(), &kinds));
  // Key usage 1 plus certificate policies 4.
  EXPECT_EQ(kinds, 5u);
  {
    // Both copies are destroyed at the end of this block. Reading the record again afterwards
    // would show it if a copy had released memory that the record still uses.
    KZ4CertificateExtension copy(record);
    KZ4CertificateExtension assigned;
    assigned = record;
    EXPECT_EQ(Value(&KZ4CertificateExtension::GetCertPolicy, copy), kPolicy1234);
    EXPECT_EQ(Value(&KZ4CertificateExtension::GetCertPolicy, assigned), kPolicy1234);
  }
  EXPECT_EQ(Value(&KZ4CertificateExtension::GetCertPolicy, record), kPolicy1234);

  // A buffer smaller than the value: false, nothing written, size kept.
  std::vector<uint8_t> small(3, 0xEE);
  // Key usage takes four octets, so a size of three is one short.
  uint32_t size = 3;
  EXPECT_FALSE(record.GetKeyUsage(&size, small.data()));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(small, std::vector<uint8_t>(3, 0xEE));

  // The mask is set again because the first Load overwrote it with 5.
  kinds = 31;
  ASSERT_TRUE(record.Load(plain.get(), &kinds));
  EXPECT_EQ(kinds, 0u);
  EXPECT_EQ(Value(&KZ4CertificateExtension::GetCertPolicy, record), std::vector<uint8_t>{});
  EXPECT_EQ(Value(&KZ4CertificateExtension::GetKeyUsage, record), std::vector<uint8_t>{});
  EXPECT_EQ(record.GetLastError(), KZ4ER_UNEXPECTED_CRITICAL_EXTENSION);
}

}  // namespace
