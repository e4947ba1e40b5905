// The times a revocation value speaks for, read from CRLs and OCSP answers of the test PKI's
// intermediate made with the times each row chooses: when a value is in force (the verification's
// offline check, at its moment) and whether it speaks for a signature's time (the pages that embed
// or archive the values).
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "OcspAnswerCheck.h"
#include "status/RevocationTimes.h"
#include "RevocationValueMaker.h"
#include "TestEnv.h"

namespace {

using revocationtest::Bytes;

constexpr std::time_t kHour = 60 * 60;
constexpr std::time_t kDay = 24 * kHour;
// The signature's time of every row.
const std::time_t kSigned = std::time(nullptr) - kHour;

struct CrlCase {
  const char* name;
  std::time_t thisUpdate;
  std::optional<std::time_t> nextUpdate;
  bool inForce;    // at the signature's time
  bool speaksFor;  // for the signature's time
};

TEST(RevocationTimesTest, CrlWindows) {
  KZ4_REQUIRE_PKI(pki);
  const auto ca = revocationtest::ReadCertificate(pki / "intermediate.crt");
  const auto key = revocationtest::ReadKey(pki / "intermediate.key");
  ASSERT_TRUE(ca && key);
  const CrlCase cases[] = {
      {"in force at the signature's time", kSigned - kHour, kSigned + 7 * kDay, true, true},
      {"ended the day before", kSigned - 3 * kDay, kSigned - kDay, false, false},
      {"ended at the signature's time", kSigned - kDay, kSigned, true, true},
      // A later list still names every revocation before it.
      {"issued after the signature", kSigned + kHour, kSigned + 8 * kDay, false, true},
      {"without a next update", kSigned - kDay, std::nullopt, true, true},
  };
  for (const CrlCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes der = revocationtest::MakeCrl(ca.get(), key.get(), c.thisUpdate, c.nextUpdate);
    ASSERT_FALSE(der.empty());
    const std::optional<RevocationWindow> window = CrlWindow(der);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->thisUpdate, c.thisUpdate);
    EXPECT_EQ(window->InForceAt(kSigned), c.inForce);
    EXPECT_EQ(window->SpeaksFor(kSigned), c.speaksFor);
  }
  EXPECT_FALSE(CrlWindow(Bytes{0x30, 0x03, 0x02, 0x01, 0x01}));
}

struct OcspCase {
  const char* name;
  revocationtest::OcspStatus said;
  bool speaksFor;
};

TEST(RevocationTimesTest, OcspEntries) {
  KZ4_REQUIRE_PKI(pki);
  const auto ca = revocationtest::ReadCertificate(pki / "intermediate.crt");
  const auto key = revocationtest::ReadKey(pki / "intermediate.key");
  const auto signer = revocationtest::ReadCertificate(pki / "signer.crt");
  ASSERT_TRUE(ca && key && signer);
  const auto maxAge = static_cast<std::time_t>(OcspMaxAgeSeconds());
  const OcspCase cases[] = {
      {"good, answered after the signature", {V_OCSP_CERTSTATUS_GOOD, kSigned + 60, std::nullopt, 0}, true},
      {"good, in force at the signature's time", {V_OCSP_CERTSTATUS_GOOD, kSigned - kDay, kSigned + kHour, 0}, true},
      {"good, ended before the signature", {V_OCSP_CERTSTATUS_GOOD, kSigned - kDay, kSigned - kHour, 0}, false},
      // Without a next update an answer is believed as long as the OCSP client believes one.
      {"good, older than the client believes", {V_OCSP_CERTSTATUS_GOOD, kSigned - maxAge - kHour, std::nullopt, 0},
       false},
      {"revoked", {V_OCSP_CERTSTATUS_REVOKED, kSigned + 60, std::nullopt, kSigned - kDay}, true},
      {"unknown", {V_OCSP_CERTSTATUS_UNKNOWN, kSigned + 60, std::nullopt, 0}, true},
  };
  for (const OcspCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes der = revocationtest::MakeOcspAnswer(signer.get(), ca.get(), key.get(), c.said);
    ASSERT_FALSE(der.empty());
    const std::optional<OcspEntry> entry = ReadOcspEntry(der);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, c.said.status);
    EXPECT_EQ(entry->window.thisUpdate, c.said.thisUpdate);
    EXPECT_EQ(entry->window.end, c.said.nextUpdate.value_or(c.said.thisUpdate + maxAge));
    EXPECT_EQ(entry->window.SpeaksFor(kSigned), c.speaksFor);
    EXPECT_EQ(entry->revokedAt.has_value(), c.said.status == V_OCSP_CERTSTATUS_REVOKED);
    if (entry->revokedAt) {
      EXPECT_EQ(*entry->revokedAt, c.said.revokedAt);
    }
  }
  // An unsuccessful answer (unauthorized) has no entry.
  EXPECT_FALSE(ReadOcspEntry(Bytes{0x30, 0x03, 0x0A, 0x01, 0x06}));
}

// A responder's answer may hold entries for several certificates: the one that names the
// certificate asked about tells its status and revocation time, wherever it stands; an answer
// that names it nowhere, or twice with different words, tells nothing of it.
TEST(RevocationTimesTest, OcspEntryForTheCertificate) {
  KZ4_REQUIRE_PKI(pki);
  const auto ca = revocationtest::ReadCertificate(pki / "intermediate.crt");
  const auto key = revocationtest::ReadKey(pki / "intermediate.key");
  const auto signer = revocationtest::ReadCertificate(pki / "signer.crt");
  const auto other = revocationtest::ReadCertificate(pki / "signer-revoked.crt");
  ASSERT_TRUE(ca && key && signer && other);
  const auto der = [](const kz4::openssl::X509Ptr& certificate) {
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate.get(), &bytes);
    Bytes out = length > 0 ? Bytes(bytes, bytes + length) : Bytes();
    OPENSSL_free(bytes);
    return out;
  };
  const Bytes signerDer = der(signer);
  const Bytes caDer = der(ca);
  const revocationtest::OcspStatus earlier{V_OCSP_CERTSTATUS_REVOKED, kSigned + 60, std::nullopt, kSigned - kDay};
  const revocationtest::OcspStatus later{V_OCSP_CERTSTATUS_REVOKED, kSigned + 60, std::nullopt, kSigned + 30};
  const revocationtest::OcspStatus good{V_OCSP_CERTSTATUS_GOOD, kSigned + 60, std::nullopt, 0};

  // The signer's entry second, after another certificate's later revocation.
  const Bytes both = revocationtest::MakeOcspAnswerOfEntries({{other.get(), later}, {signer.get(), earlier}},
                                                             ca.get(), ca.get(), key.get());
  ASSERT_FALSE(both.empty());
  const std::optional<OcspEntry> named = ReadOcspEntryFor(both, signerDer, caDer);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, V_OCSP_CERTSTATUS_REVOKED);
  ASSERT_TRUE(named->revokedAt);
  EXPECT_EQ(*named->revokedAt, earlier.revokedAt);
  // The first entry alone is the other certificate's.
  ASSERT_TRUE(ReadOcspEntry(both));
  EXPECT_EQ(*ReadOcspEntry(both)->revokedAt, later.revokedAt);

  const struct {
    const char* name;
    std::vector<revocationtest::OcspEntryMade> entries;
  } silent[] = {
      {"only another certificate named", {{other.get(), good}}},
      {"the certificate named twice, good and revoked", {{signer.get(), good}, {signer.get(), earlier}}},
      {"the certificate named twice, revoked at two times", {{signer.get(), later}, {signer.get(), earlier}}},
  };
  for (const auto& row : silent) {
    SCOPED_TRACE(row.name);
    const Bytes answer = revocationtest::MakeOcspAnswerOfEntries(row.entries, ca.get(), ca.get(), key.get());
    ASSERT_FALSE(answer.empty());
    EXPECT_FALSE(ReadOcspEntryFor(answer, signerDer, caDer));
  }
  // Named twice with the same word, it is that word.
  const Bytes twice = revocationtest::MakeOcspAnswerOfEntries({{signer.get(), earlier}, {signer.get(), earlier}},
                                                              ca.get(), ca.get(), key.get());
  ASSERT_TRUE(ReadOcspEntryFor(twice, signerDer, caDer));
}

}  // namespace
