// KZ4Certificate::IsValid in trusted-list mode judged by the service a listed certificate stands
// in: its type and its status at the time judged (from its history too), and the listed
// certificate itself, which must be a CA within its validity period to anchor.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "FileTime.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "MadeCertificates.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "TrustedListFixtures.h"

namespace {

using kz4test::Bytes;
using kz4test::Description;
using tslfix::Service;
using tslfix::ServiceStatus;

constexpr int kIssuerOnlyNoCrl = 0x11;
constexpr int kNationalList = 1;
constexpr char kLongAgo[] = "2016-07-01T00:00:00Z";
constexpr char kBeforeTheLeaf[] = "2020-01-01T00:00:00Z";
constexpr char kLongAfter[] = "2099-01-01T00:00:00Z";

class KZ4CertificateListedServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_operator = new tslfix::ListSigner("KZ4 Service Operator"); }
  static void TearDownTestSuite() {
    delete s_operator;
    s_operator = nullptr;
  }

  // The verdict on `leaf` with the list of `services`, signed by the trusted operator.
  static void ExpectVerdict(const Bytes& leaf, const std::string& services, bool valid,
                            uint32_t code, const char* text) {
    KZ4Certificate cert(leaf.data(), static_cast<uint32_t>(leaf.size()));
    const std::string list = s_operator->Sign(tslfix::ListDocument("", services));
    cert.SetTsl("", list.c_str());
    EXPECT_EQ(cert.IsValid(nullptr, nullptr, kIssuerOnlyNoCrl, nullptr, kNationalList), valid)
        << Description(cert);
    EXPECT_EQ(cert.GetLastError(), code) << Description(cert);
    if (text != nullptr) {
      EXPECT_NE(Description(cert).find(text), std::string::npos) << Description(cert);
    }
  }

  // What isQualified says in list mode of `leaf` with the list of `services`.
  static bool QualifiedByList(const Bytes& leaf, const std::string& services) {
    KZ4Certificate cert(leaf.data(), static_cast<uint32_t>(leaf.size()));
    const std::string list = s_operator->Sign(tslfix::ListDocument("", services));
    cert.SetTsl("", list.c_str());
    return cert.isQualified(kNationalList);
  }

  static tslfix::ListSigner* s_operator;
  kz4test::ScopedEnv m_signers{"KZ4_TSL_SIGNER_CERTS", s_operator->cert().string()};
  kz4test::ScopedEnv m_noLists{"KZ4_TSL_LIST_OF_LISTS_URL", "https://127.0.0.1:1/lotl.xml"};
  kz4test::ScopedEnv m_noNational{"KZ4_TSL_NATIONAL_URL", "https://127.0.0.1:1/pl.xml"};
};

tslfix::ListSigner* KZ4CertificateListedServiceTest::s_operator = nullptr;

struct ServiceRow {
  const char* label;
  std::vector<ServiceStatus> statuses;  // the current one, then the history, latest first
  bool valid;
  uint32_t code;
  const char* text;  // part of the description, or null
};

// The test PKI's intermediate listed as a service of each kind and standing, its signer judged.
TEST_F(KZ4CertificateListedServiceTest, TheServiceDecidesTheVerdict) {
  KZ4_REQUIRE_PKI(pki);
  const Bytes signer = kz4test::ReadBytes(pki / "signer.der");
  const std::string intermediate = kz4test::Base64Of(kz4test::ReadBytes(pki / "intermediate.der"));
  const ServiceRow rows[] = {
      {"qualified CA service granted", {{tslfix::kQualifiedCaType, tslfix::kGranted, kLongAgo}},
       true, KZ4ER_CERTIFICATE_QUALIFIED, nullptr},
      {"CA service for certificates that are not qualified",
       {{tslfix::kCaType, tslfix::kGranted, kLongAgo}}, true, KZ4ER_OK, nullptr},
      {"qualified CA service withdrawn before the leaf was issued",
       {{tslfix::kQualifiedCaType, tslfix::kWithdrawn, kBeforeTheLeaf},
        {tslfix::kQualifiedCaType, tslfix::kGranted, kLongAgo}},
       false, KZ4ER_CERTIFICATE_NOT_VALID, "service status withdrawn since 2020-01-01T00:00:00Z"},
      {"withdrawn only after the time judged, granted then",
       {{tslfix::kQualifiedCaType, tslfix::kWithdrawn, kLongAfter},
        {tslfix::kQualifiedCaType, tslfix::kGranted, kLongAgo}},
       true, KZ4ER_CERTIFICATE_QUALIFIED, nullptr},
      {"granted only after the time judged",
       {{tslfix::kQualifiedCaType, tslfix::kGranted, kLongAfter}}, false,
       KZ4ER_CERTIFICATE_NOT_VALID, "no status of the service was in force"},
      {"a time-stamp service issues nothing", {{tslfix::kTimeStampType, tslfix::kGranted, kLongAgo}},
       false, KZ4ER_NO_ISSUER_CERTIFICATE, "No issuer certyficate"},
      {"an OCSP service issues nothing", {{tslfix::kOcspType, tslfix::kGranted, kLongAgo}}, false,
       KZ4ER_NO_ISSUER_CERTIFICATE, "No issuer certyficate"},
  };
  for (const ServiceRow& row : rows) {
    SCOPED_TRACE(row.label);
    const std::vector<ServiceStatus> history(row.statuses.begin() + 1, row.statuses.end());
    const std::string services = Service("", intermediate, row.statuses.front(), history);
    ExpectVerdict(signer, services, row.valid, row.code, row.text);
    EXPECT_EQ(QualifiedByList(signer, services), row.code == KZ4ER_CERTIFICATE_QUALIFIED);
  }
  SCOPED_TRACE("the certificate listed for OCSP first, then as a qualified CA");
  ExpectVerdict(signer,
                Service("", intermediate, {tslfix::kOcspType, tslfix::kGranted, kLongAgo}) +
                    Service("", intermediate),
                true, KZ4ER_CERTIFICATE_QUALIFIED, nullptr);
}

struct TwoServicesRow {
  const char* label;
  ServiceStatus first;   // the service listed first
  ServiceStatus second;  // another service listing the same certificate
  bool valid;
  uint32_t code;
};

// One certificate listed in several services: any CA service granted at the time vouches for
// what it issued, whichever comes first in the list.
TEST_F(KZ4CertificateListedServiceTest, EveryServiceOfTheCertificateCounts) {
  KZ4_REQUIRE_PKI(pki);
  const Bytes signer = kz4test::ReadBytes(pki / "signer.der");
  const std::string intermediate = kz4test::Base64Of(kz4test::ReadBytes(pki / "intermediate.der"));
  const ServiceStatus withdrawn{tslfix::kQualifiedCaType, tslfix::kWithdrawn, kBeforeTheLeaf};
  const ServiceStatus qualified{tslfix::kQualifiedCaType, tslfix::kGranted, kLongAgo};
  const ServiceStatus notQualified{tslfix::kCaType, tslfix::kGranted, kLongAgo};
  const TwoServicesRow rows[] = {
      {"a withdrawn service, then a granted qualified one", withdrawn, qualified, true,
       KZ4ER_CERTIFICATE_QUALIFIED},
      {"a granted qualified service, then a withdrawn one", qualified, withdrawn, true,
       KZ4ER_CERTIFICATE_QUALIFIED},
      {"a CA/PKC service, then a granted qualified one", notQualified, qualified, true,
       KZ4ER_CERTIFICATE_QUALIFIED},
      {"a withdrawn service, then a CA/PKC one", withdrawn, notQualified, true, KZ4ER_OK},
      {"two withdrawn services", withdrawn, withdrawn, false, KZ4ER_CERTIFICATE_NOT_VALID},
  };
  for (const TwoServicesRow& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string services =
        Service("", intermediate, row.first) + Service("", intermediate, row.second);
    ExpectVerdict(signer, services, row.valid, row.code, nullptr);
    EXPECT_EQ(QualifiedByList(signer, services), row.code == KZ4ER_CERTIFICATE_QUALIFIED);
  }
}

// The status starting times as the lists' schema allows them (xsd:dateTime): fractions of a
// second and zone offsets are read; the current status holds from its start on, whatever a
// history instance claims to have started later; a time that cannot be read grants nothing.
TEST_F(KZ4CertificateListedServiceTest, StatusTimesAreReadAsWritten) {
  KZ4_REQUIRE_PKI(pki);
  const Bytes signer = kz4test::ReadBytes(pki / "signer.der");
  const std::string intermediate = kz4test::Base64Of(kz4test::ReadBytes(pki / "intermediate.der"));
  const ServiceStatus grantedLongAgo{tslfix::kQualifiedCaType, tslfix::kGranted, kLongAgo};
  const auto withdrawnSince = [](const char* since) {
    return ServiceStatus{tslfix::kQualifiedCaType, tslfix::kWithdrawn, since};
  };
  const ServiceRow rows[] = {
      {"withdrawn since a time with a fraction of a second",
       {withdrawnSince("2020-01-01T00:00:00.000Z"), grantedLongAgo}, false,
       KZ4ER_CERTIFICATE_NOT_VALID, "service status withdrawn since 2020-01-01T00:00:00.000Z"},
      {"withdrawn since a time with a zone offset",
       {withdrawnSince("2020-01-01T01:00:00+01:00"), grantedLongAgo}, false,
       KZ4ER_CERTIFICATE_NOT_VALID, "service status withdrawn since 2020-01-01T01:00:00+01:00"},
      {"withdrawn, a history instance granted after it",
       {withdrawnSince(kBeforeTheLeaf),
        {tslfix::kQualifiedCaType, tslfix::kGranted, "2021-01-01T00:00:00Z"}},
       false, KZ4ER_CERTIFICATE_NOT_VALID, "service status withdrawn since 2020-01-01T00:00:00Z"},
      {"withdrawn since a time that cannot be read",
       {withdrawnSince("1 January 2020"), grantedLongAgo}, false, KZ4ER_CERTIFICATE_NOT_VALID,
       "1 January 2020"},
      {"granted since a time with a zone offset, long ago",
       {{tslfix::kQualifiedCaType, tslfix::kGranted, "2016-07-01T02:00:00.5+02:00"}}, true,
       KZ4ER_CERTIFICATE_QUALIFIED, nullptr},
  };
  for (const ServiceRow& row : rows) {
    SCOPED_TRACE(row.label);
    const std::vector<ServiceStatus> history(row.statuses.begin() + 1, row.statuses.end());
    ExpectVerdict(signer, Service("", intermediate, row.statuses.front(), history), row.valid,
                  row.code, row.text);
  }
}

struct ListedRow {
  const char* label;
  kz4test::Profile listed;  // the listed certificate, self-signed
  bool valid;
  uint32_t code;
  const char* text;
  bool strict;  // openssl verify -partial_chain needs -x509_strict to judge the row
};

// The listed certificate itself: a CA within its validity period, as `openssl verify
// -partial_chain` (strict where X.509 wants basicConstraints of a CA) judges the leaf under it.
TEST_F(KZ4CertificateListedServiceTest, TheListedCertificateMustBeACaInForce) {
  const ListedRow rows[] = {
      // The made leaf declares no QC statements: valid, not qualified.
      {"a CA in force", kz4test::kCaProfile, true, KZ4ER_OK, nullptr, false},
      {"a CA expired before the time judged",
       {"critical,CA:TRUE", "critical,keyCertSign,cRLSign", -800, -1}, false,
       KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "Issuer certyficate not valid exprired", false},
      {"keyCertSign without basicConstraints", {nullptr, "critical,keyCertSign,cRLSign", -30, 365},
       false, KZ4ER_NO_ISSUER_CERTIFICATE, "CN=Listed: invalid CA certificate", true},
  };
  for (const ListedRow& row : rows) {
    SCOPED_TRACE(row.label);
    const kz4test::Made listed = kz4test::Issue("Listed", row.listed, nullptr);
    const kz4test::Made leaf = kz4test::Issue("Leaf", kz4test::kLeafProfile, &listed);
    ASSERT_FALSE(leaf.der.empty());
    ExpectVerdict(leaf.der, Service("", kz4test::Base64Of(listed.der)), row.valid, row.code,
                  row.text);
    const kz4test::OpenSslVerdict openssl =
        kz4test::OpenSslVerifyPartial(listed.der, leaf.der, row.strict);
    EXPECT_EQ(openssl.ok, row.valid) << openssl.output;
  }
}

}  // namespace

namespace {

// A withdrawal starting exactly at the time judged is in force then; a second earlier the grant
// before it still holds.
TEST_F(KZ4CertificateListedServiceTest, AStatusStartsAtItsStartingTime) {
  KZ4_REQUIRE_PKI(pki);
  const Bytes signer = kz4test::ReadBytes(pki / "signer.der");
  const std::string intermediate = kz4test::Base64Of(kz4test::ReadBytes(pki / "intermediate.der"));
  const std::time_t change = std::time(nullptr) - 3600;  // the signer is in force an hour ago
  char since[32];
  std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&change));
  const std::string services =
      Service("", intermediate, {tslfix::kQualifiedCaType, tslfix::kWithdrawn, since},
              {{tslfix::kQualifiedCaType, tslfix::kGranted, kLongAgo}});
  const std::string list = s_operator->Sign(tslfix::ListDocument("", services));
  const struct {
    const char* label;
    std::time_t at;
    bool valid;
    uint32_t code;
  } rows[] = {
      {"judged at the withdrawal", change, false, KZ4ER_CERTIFICATE_NOT_VALID},
      {"judged a second before it", change - 1, true, KZ4ER_CERTIFICATE_QUALIFIED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    KZ4Certificate cert(signer.data(), static_cast<uint32_t>(signer.size()));
    cert.SetTsl("", list.c_str());
    const std::optional<kz4::win::FileTime> at = kz4::win::FileTimeFromUnix(row.at);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(cert.IsValid(&*at, nullptr, kIssuerOnlyNoCrl, nullptr, kNationalList), row.valid)
        << Description(cert);
    EXPECT_EQ(cert.GetLastError(), row.code) << Description(cert);
  }
}

}  // namespace
