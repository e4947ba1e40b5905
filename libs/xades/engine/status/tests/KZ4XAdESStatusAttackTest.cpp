// An outsider's attacks on the certificate-status check: crafted OCSP answers served from the
// address registered for a certificate that has no CRL at hand, so that any answer believed as
// "good" would make it valid. Only the genuine, fresh answers about the certificate asked pass.
#include <gtest/gtest.h>
#include <openssl/ocsp.h>

#include <memory>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "ServedFile.h"
#include "StatusTestSupport.h"

namespace {

using namespace statustest;
using kz4test::ChainStores;

// An OCSP answer without nonce about `about` with the status, valid from thisDays to nextDays
// (days from now), signed by the responder files given.
Bytes CraftedAnswer(const fs::path& pki, const fs::path& about, int status, long thisDays,
                    long nextDays, const std::string& signer = "ocsp") {
  statustest::AnswerShape shape;
  shape.status = status;
  shape.thisUpdateSeconds = thisDays * 86400;
  shape.nextUpdateSeconds = nextDays * 86400;
  shape.signer = signer;
  return statustest::CraftedAnswer(pki, about, shape);
}

struct Attack {
  const char* label;
  Bytes answer;          // served from the registered address; empty: use `path` instead
  std::string path;      // a route of the responder
  bool valid;            // believed as good
  bool revoked = false;  // believed as revoked
};

TEST(KZ4XAdESStatusAttack, CraftedOcspAnswers) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  // The certificate attacked: the revoked serial, under the real issuer, no CRL installed.
  const Issued victim =
      IssueUnderIntermediate(pki, dir, "Victim", SerialOf(pki, "signer-revoked"), "", "");
  // The same certificate's twin with the serial the CA says is good, for the control rows.
  const Issued good =
      IssueUnderIntermediate(pki, dir, "Good Twin", SerialOf(pki, "signer"), "", "");
  // An earlier genuine answer about the victim's twin, kept by the responder under a tag.
  const std::string tag = kz4test::UniqueName("kept");
  {
    KZ4XAdES asker;
    int32_t status = -9;
    const Bytes issuer = ReadBytes(pki / "intermediate.der");
    asker.GetOcsp(Url(port, "/ocsp/keep/" + tag).c_str(), good.bytes.data(),
                  static_cast<uint32_t>(good.bytes.size()), issuer.data(),
                  static_cast<uint32_t>(issuer.size()), nullptr, 0, status);
    ASSERT_EQ(status, 0);
  }
  const Attack attacks[] = {
      {"control: crafted good, fresh, delegated responder",
       CraftedAnswer(pki, victim.pem, V_OCSP_CERTSTATUS_GOOD, 0, 1), "", true},
      {"control: crafted good, signed by the issuer itself",
       CraftedAnswer(pki, victim.pem, V_OCSP_CERTSTATUS_GOOD, 0, 1, "intermediate"), "", true},
      {"stale: its next update a day ago",
       CraftedAnswer(pki, victim.pem, V_OCSP_CERTSTATUS_GOOD, -3, -1), "", false},
      {"not yet: issued tomorrow", CraftedAnswer(pki, victim.pem, V_OCSP_CERTSTATUS_GOOD, 1, 2), "",
       false},
      {"good about another serial",
       CraftedAnswer(pki, pki / "signer.crt", V_OCSP_CERTSTATUS_GOOD, 0, 1), "", false},
      {"signed by the time-stamping authority",
       CraftedAnswer(pki, victim.pem, V_OCSP_CERTSTATUS_GOOD, 0, 1, "tsa"), "", false},
      {"signed by a key under no CA of ours",
       CraftedAnswer(pki, victim.pem, V_OCSP_CERTSTATUS_GOOD, 0, 1, "untrusted-server"), "", false},
      {"signed by the TLS server the issuer certified",
       CraftedAnswer(pki, victim.pem, V_OCSP_CERTSTATUS_GOOD, 0, 1, "tls-server"), "", false},
      {"genuine answer about the twin, replayed with its old nonce",
       {},
       "/ocsp/replay/" + tag,
       false},
      {"genuine revoked", {}, "/ocsp", false, true},
      {"responder refuses: unauthorized", {}, "/ocsp/unauthorized", false},
      {"garbage", {}, "/garbage", false},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.label);
    const ChainStores stores;
    FillChain(stores, pki, false);
    std::unique_ptr<kz4test::ServedFile> served;
    std::string url = Url(port, a.path);
    if (!a.answer.empty()) {
      served = std::make_unique<kz4test::ServedFile>("crafted.der", Text(a.answer));
      url = Url(port, served->path());
    }
    KZ4XAdES x;
    ASSERT_TRUE(x.SetOCSPAddress(4, kz4test::ReadFileBytes(victim.pem).c_str(), url.c_str()));
    ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(victim.bytes).c_str()));
    int32_t status = 0;
    EXPECT_EQ(x.VerifyCertificate(0, nullptr, 0, 1, 0, &status), a.valid);
    EXPECT_EQ(x.GetLastError(), a.valid     ? KZ4ER_OK
                                : a.revoked ? KZ4ER_CERTIFICATE_NOT_VALID_REVOKED
                                            : KZ4ER_NO_VALID_CRL);
    // GetOcsp hands the same answer back but believes it just as little.
    const Bytes issuer = ReadBytes(pki / "intermediate.der");
    int32_t ocspStatus = -9;
    x.GetOcsp(url.c_str(), victim.bytes.data(), static_cast<uint32_t>(victim.bytes.size()),
              issuer.data(), static_cast<uint32_t>(issuer.size()), nullptr, 0, ocspStatus);
    if (a.valid) {
      EXPECT_EQ(ocspStatus, 0);
    } else {
      EXPECT_NE(ocspStatus, 0);
    }
  }
}

// A check keeps nothing that lets the next certificate pass: the good twin confirmed by its
// responder, then the revoked one on the same object without an answer of its own.
TEST(KZ4XAdESStatusAttack, NothingCarriesOverBetweenChecks) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const ChainStores stores;
  FillChain(stores, pki, false);
  const Issued good = IssueUnderIntermediate(pki, dir, "Carried Good", SerialOf(pki, "signer"), "",
                                             Url(port, "/ocsp"));
  const Issued revoked =
      IssueUnderIntermediate(pki, dir, "Carried Revoked", SerialOf(pki, "signer-revoked"), "", "");
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(good.bytes).c_str()));
  EXPECT_TRUE(x.VerifyCertificate(0, nullptr, 0, 1, 0, nullptr));
  ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(revoked.bytes).c_str()));
  EXPECT_FALSE(x.VerifyCertificate(0, nullptr, 0, 1, 0, nullptr));
  EXPECT_EQ(x.GetLastError(), KZ4ER_NO_VALID_CRL);
  // And the good one again without asking: it has no CRL, so it is not valid either.
  ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(good.bytes).c_str()));
  EXPECT_FALSE(x.VerifyCertificate(0, nullptr, 0, 0, 0, nullptr));
  EXPECT_EQ(x.GetLastError(), KZ4ER_NO_VALID_CRL);
}

}  // namespace
