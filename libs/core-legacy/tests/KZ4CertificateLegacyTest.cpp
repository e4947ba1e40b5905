// The older validity checks over stores of the test's own made from the test PKI: the outcome
// table (codes, step counts and message texts), qualified status from the four carried CA
// certificates only, and a cross-signed pair of CAs that the climb leaves instead of looping.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "ErrorRecordText.h"
#include "KZ4ErrorCodes.h"
#include "MadeCertificates.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "core-legacy/KZ4Certificate.h"

namespace {

namespace fs = std::filesystem;
using kz4::legacy::KZ4Certificate;
using kz4test::Bytes;
using kz4test::ChainStores;
using kz4test::ReadBytes;

enum Parts : unsigned {
  kRootInRoot = 1,
  kRootInCa = 2,
  kIntermediateInCa = 4,
  kRootCrl = 8,
  kIntermediateCrl = 16,
  kRootCarried = 32,      // root.der as carried resource 5001
  kRootCarriedLate = 64,  // root.der as carried resource 5005, which the older checks ignore
  kIntermediateCarried = 128,  // intermediate.der as carried resource 5002
  kFullChain = kRootInRoot | kIntermediateInCa | kRootCrl | kIntermediateCrl,
};

void Fill(const ChainStores& stores, const fs::path& pki, unsigned parts) {
  if (parts & kRootInRoot) stores.AddCertificate("ROOT", pki / "root.der");
  if (parts & kRootInCa) stores.AddCertificate("CA", pki / "root.der");
  if (parts & kIntermediateInCa) stores.AddCertificate("CA", pki / "intermediate.der");
  if (parts & kRootCrl) stores.AddCrl(pki / "crl-root.crl.der");
  if (parts & kIntermediateCrl) stores.AddCrl(pki / "crl-intermediate.crl.der");
  if (parts & kRootCarried) fs::copy_file(pki / "root.der", stores.CarriedDir() / "5001.der");
  if (parts & kRootCarriedLate) fs::copy_file(pki / "root.der", stores.CarriedDir() / "5005.der");
  if (parts & kIntermediateCarried) {
    fs::copy_file(pki / "intermediate.der", stores.CarriedDir() / "5002.der");
  }
}

struct Case {
  const char* label;
  const char* cert;  // test PKI file without ".der"
  unsigned parts;
  double days;
  int flags;
  bool result;
  uint32_t code;
  int steps;
  const char* text;  // the wording after " - ", or null for none checked
};

const Case kCases[] = {
    {"issued directly by a root, root CRL", "intermediate", kRootInRoot | kRootCrl, 0, 0, true,
     KZ4ER_OK, 1, nullptr},
    // A CA certificate declares no QcCompliance: a carried issuer does not make it qualified.
    {"the same, the root carried as 5001: not qualified", "intermediate",
     kRootInRoot | kRootCrl | kRootCarried, 0, 0, true, KZ4ER_OK, 1, nullptr},
    // The signer declares QcCompliance and QcType esign.
    {"signer under the intermediate carried as 5002: qualified", "signer",
     kFullChain | kIntermediateCarried, 0, 0, true, KZ4ER_CERTIFICATE_QUALIFIED, 2, nullptr},
    {"the same, the root carried as 5005: not counted", "intermediate",
     kRootInRoot | kRootCrl | kRootCarriedLate, 0, 0, true, KZ4ER_OK, 1, nullptr},
    {"no CRL", "intermediate", kRootInRoot, 0, 0, false, KZ4ER_NO_VALID_CRL, 1, nullptr},
    {"no CRL, none required (0x10)", "intermediate", kRootInRoot, 0, 0x10, true, KZ4ER_OK, 1,
     nullptr},
    {"intermediate in CA: two steps", "signer", kFullChain, 0, 0, true, KZ4ER_OK, 2, nullptr},
    {"expired", "signer-expired", kFullChain, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, 1,
     "Certyficate not valid expired"},
    {"expired, periods ignored (0x100)", "signer-expired", kFullChain, 0, 0x100, true, KZ4ER_OK, 2,
     nullptr},
    {"not yet valid", "signer-notyet", kFullChain, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_YET, 1,
     "Certyficate not valid yet"},
    {"revoked", "signer-revoked", kFullChain, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, 1,
     "Certyficate not valid revoked"},
    {"on hold", "signer-onhold", kFullChain, 0, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, 1,
     "Certyficate not valid onhold"},
    {"no issuer", "signer", kRootInRoot | kIntermediateCrl, 0, 0, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, 1, "No issuer certyficate"},
    {"self-issued root only in CA is no anchor", "signer",
     kRootInCa | kIntermediateInCa | kRootCrl | kIntermediateCrl, 0, 0, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, 2, "No issuer certyficate"},
    {"first issuer only (0x1)", "signer", kIntermediateInCa | kIntermediateCrl, 0, 0x1, true,
     KZ4ER_OK, 1, nullptr},
};

TEST(KZ4CertificateLegacyTest, IsValidTable) {
  KZ4_REQUIRE_PKI(pki);
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    Fill(stores, pki, row.parts);
    const Bytes der = ReadBytes(pki / (std::string(row.cert) + ".der"));
    KZ4Certificate cert;
    ASSERT_TRUE(cert.SetCertificate(der.data(), static_cast<uint32_t>(der.size())));
    const kz4::win::FileTime when = kz4test::DaysFromNow(row.days);
    int steps = -1;
    EXPECT_EQ(cert.IsValid(&when, nullptr, row.flags, &steps), row.result);
    EXPECT_EQ(cert.GetLastError(), row.code);
    EXPECT_EQ(steps, row.steps);
    if (row.text != nullptr) {
      const std::string description = kz4test::ErrorRecordText(cert);
      EXPECT_EQ(description.rfind("KZ4Certificate::CheckCertificate,line ", 0), 0u) << description;
      EXPECT_TRUE(description.ends_with(std::string(" - ") + row.text)) << description;
    }
  }
}

TEST(KZ4CertificateLegacyTest, MessagesAndTheCallersList) {
  KZ4_REQUIRE_PKI(pki);
  {
    KZ4Certificate cert;
    int steps = 9;
    EXPECT_FALSE(cert.IsValid(nullptr, nullptr, 0, &steps));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
    EXPECT_TRUE(kz4test::ErrorRecordText(cert).starts_with("KZ4Certificate::IsValid,line "));
    EXPECT_TRUE(kz4test::ErrorRecordText(cert).ends_with(" - invalid argument"));
  }
  const ChainStores stores;
  Fill(stores, pki, kRootInRoot);
  const Bytes der = ReadBytes(pki / "intermediate.der");
  KZ4Certificate cert;
  ASSERT_TRUE(cert.SetCertificate(der.data(), static_cast<uint32_t>(der.size())));
  // Long after every period, but none is examined (0x100) and no CRL is required (0x10).
  const kz4::win::FileTime after = kz4test::DaysFromNow(4000);
  EXPECT_TRUE(cert.IsValid(&after, nullptr, 0x110, nullptr));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  EXPECT_FALSE(cert.IsValid(nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_NO_VALID_CRL);
  EXPECT_TRUE(kz4test::ErrorRecordText(cert).ends_with(" - No valid CRL of the issuer"));
  // A certificate of the caller's list needs no CRL.
  std::vector<std::vector<unsigned char>> list = {der};
  EXPECT_TRUE(cert.IsValid(nullptr, &list, 0, nullptr));
}

// Two CAs in "CA", each certified by the other: the climb stops with "no issuer".
TEST(KZ4CertificateLegacyTest, CrossSignedCasDoNotLoop) {
  kz4test::MiniCa a("/C=PL/O=KZ4 Cross/CN=Cross A");
  kz4test::MiniCa b("/C=PL/O=KZ4 Cross/CN=Cross B");
  const fs::path aByB = a.dir() / "a-by-b.der";
  const fs::path bByA = b.dir() / "b-by-a.der";
  kz4test::IssueWith(b.pem(), b.dir() / "ca.key", a.dir() / "ca.key",
                     "/C=PL/O=KZ4 Cross/CN=Cross A", "basicConstraints=critical,CA:TRUE", aByB);
  kz4test::IssueWith(a.pem(), a.dir() / "ca.key", b.dir() / "ca.key",
                     "/C=PL/O=KZ4 Cross/CN=Cross B", "basicConstraints=critical,CA:TRUE", bByA);
  const fs::path leaf = a.Issue("leaf", "/C=PL/O=KZ4 Cross/CN=Leaf");
  const ChainStores stores;
  stores.AddCertificate("CA", aByB);
  stores.AddCertificate("CA", bByA);
  const Bytes der = ReadBytes(leaf);
  KZ4Certificate cert;
  ASSERT_TRUE(cert.SetCertificate(der.data(), static_cast<uint32_t>(der.size())));
  int steps = 0;
  EXPECT_FALSE(cert.IsValid(nullptr, nullptr, 0x10, &steps));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_NO_ISSUER_CERTIFICATE);
  EXPECT_EQ(steps, 3);
}

// The climb takes issuers by their keys, yet only a CA within its keyUsage and path-length limits
// issues: each row beside openssl verify with the same root and CA certificates.
TEST(KZ4CertificateLegacyTest, OnlyACaIssues) {
  using kz4test::Issue;
  using kz4test::kCaProfile;
  using kz4test::kLeafProfile;
  using kz4test::Made;
  struct Row {
    const char* label;
    kz4test::Profile issuer;  // of the leaf's issuer, under a CA under the root
    kz4test::Profile ca;      // of that CA
    int flags;                // 0x10: no CRL asked; 0x1: the first issuer only
    bool valid;
  };
  constexpr kz4test::Profile kEndEntity{"critical,CA:FALSE",
                                        "critical,digitalSignature,keyCertSign", -1, 30};
  constexpr kz4test::Profile kNoCertSign{"critical,CA:TRUE", "critical,digitalSignature,cRLSign",
                                         -30, 365};
  constexpr kz4test::Profile kPathLenZero{"critical,CA:TRUE,pathlen:0", "critical,keyCertSign", -30,
                                          365};
  const Row rows[] = {
      {"an ordinary chain", kCaProfile, kCaProfile, 0x10, true},
      {"issued by an end entity", kEndEntity, kCaProfile, 0x10, false},
      {"issued by a CA without keyCertSign", kNoCertSign, kCaProfile, 0x10, false},
      {"below a CA with pathlen 0", kCaProfile, kPathLenZero, 0x10, false},
      {"the first issuer only, a CA", kCaProfile, kCaProfile, 0x11, true},
      {"the first issuer only, an end entity", kEndEntity, kCaProfile, 0x11, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    const Made root = Issue("Root", kCaProfile, nullptr);
    const Made ca = Issue("CA", row.ca, &root);
    const Made issuer = Issue("Issuer", row.issuer, &ca);
    const Made leaf = Issue("Leaf", kLeafProfile, &issuer);
    kz4test::Store("ROOT", root);
    kz4test::Store("CA", ca);
    kz4test::Store("CA", issuer);
    KZ4Certificate cert;
    ASSERT_TRUE(cert.SetCertificate(leaf.der.data(), static_cast<uint32_t>(leaf.der.size())));
    EXPECT_EQ(cert.IsValid(nullptr, nullptr, row.flags, nullptr), row.valid);
    if (!row.valid) {
      // The issuer was found and X.509 refused it: not valid, naming it.
      EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_NOT_VALID);
      EXPECT_NE(kz4test::ErrorRecordText(cert).find("CN="), std::string::npos)
          << kz4test::ErrorRecordText(cert);
    }
    // The first issuer only is judged by openssl with that issuer trusted as it is.
    const bool firstOnly = (row.flags & 0x1) != 0;
    const kz4test::OpenSslVerdict openssl =
        firstOnly ? kz4test::OpenSslVerifyPartial(issuer.der, leaf.der)
                  : kz4test::OpenSslVerify({root.der}, {ca.der, issuer.der}, leaf.der);
    EXPECT_EQ(openssl.ok, row.valid) << openssl.output;
  }
}

}  // namespace
