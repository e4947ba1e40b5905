// What an OCSP answer does to the certificate-status verdict in every form of VerifyCertificate
// that asks a responder: a believed "revoked" makes the certificate revoked even with no CRL at
// hand; an answer without nextUpdate is believed only while its thisUpdate is younger than
// KZ4_OCSP_MAX_AGE; an answer carrying a nonce that is not the request's is not believed.
// Unless a row says otherwise the certificate judged has no CRL at hand, so only a believed
// "good" makes it valid.
#include <gtest/gtest.h>
#include <openssl/ocsp.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "KZ4XAdES.h"
#include "ScopedEnv.h"
#include "ServedFile.h"
#include "StatusTestSupport.h"

// The protected form over certificate bytes, as the time-stamp and countersignature checks
// reach it.
class OcspVerdictAccess : public KZ4XAdES {
 public:
  using KZ4XAdES::VerifyCertificate;
};

namespace {

using namespace statustest;
using kz4test::ChainStores;

constexpr long kDay = 86400;

// The forms of VerifyCertificate that ask the responder registered for the certificate.
enum class Form { kSimple, kSixSwitchOff, kSixAsTheProgramCalls, kBytes };

struct Outcome {
  bool valid = false;
  uint32_t code = 0;
  std::string text;
};

Outcome Judge(Form form, const Issued& judged, const std::string& url) {
  OcspVerdictAccess x;
  EXPECT_TRUE(x.SetOCSPAddress(4, kz4test::ReadFileBytes(judged.pem).c_str(), url.c_str()));
  EXPECT_TRUE(x.SetSignatureFile(1, SignatureOf(judged.bytes).c_str()));
  Outcome outcome;
  switch (form) {
    case Form::kSimple: {
      bool valid = false;
      outcome.valid = x.VerifyCertificate(0, nullptr, &valid);
      EXPECT_EQ(valid, outcome.valid);
      break;
    }
    case Form::kSixSwitchOff:
      outcome.valid = x.VerifyCertificate(0, nullptr, 0, 0, 0, nullptr);
      break;
    case Form::kSixAsTheProgramCalls:
      outcome.valid = x.VerifyCertificate(0, nullptr, 0, 1, 1, nullptr);
      break;
    case Form::kBytes: {
      int32_t status = -7;
      const int32_t result = x.VerifyCertificate(nullptr, false, true, 0, &status, judged.bytes);
      EXPECT_NE(result, 0);
      outcome.valid = result == 1;
      break;
    }
  }
  outcome.code = x.GetLastError();
  outcome.text = Description(x);
  return outcome;
}

// Every form judges the certificate alike, with the verdict's fixed text.
void ExpectEveryForm(const Issued& judged, const std::string& url, bool valid, uint32_t code) {
  for (Form form :
       {Form::kSimple, Form::kSixSwitchOff, Form::kSixAsTheProgramCalls, Form::kBytes}) {
    SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
    const Outcome outcome = Judge(form, judged, url);
    EXPECT_EQ(outcome.valid, valid);
    EXPECT_EQ(outcome.code, code);
    EXPECT_EQ(outcome.text, code == KZ4ER_OK             ? "Valid non-qualified certificate"
                            : code == KZ4ER_NO_VALID_CRL ? "Valid crl not found"
                                                         : "Certificate revoked");
  }
}

// The status GetOcsp reads from the same answer.
int32_t OcspStatus(const fs::path& pki, const Issued& judged, const std::string& url) {
  KZ4XAdES x;
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  int32_t status = -9;
  x.GetOcsp(url.c_str(), judged.bytes.data(), static_cast<uint32_t>(judged.bytes.size()),
            issuer.data(), static_cast<uint32_t>(issuer.size()), nullptr, 0, status);
  return status;
}

// An answer of the openssl ocsp command from the CA's database, asked without nonce and given
// no -nmin or -ndays: it has neither nonce nor nextUpdate.
Bytes CommandAnswer(const fs::path& pki, const kz4test::TempDir& dir, const Issued& about) {
  const fs::path request = dir.path() / "command-req.der";
  const fs::path answer = dir.path() / "command-resp.der";
  Tool({"openssl", "ocsp", "-no_nonce", "-issuer", (pki / "intermediate.crt").string(), "-cert",
        about.pem.string(), "-reqout", request.string()});
  Tool({"openssl", "ocsp", "-index", (pki / "ca" / "index.txt").string(), "-CA",
        (pki / "intermediate.crt").string(), "-rsigner", (pki / "ocsp.crt").string(), "-rkey",
        (pki / "ocsp.key").string(), "-reqin", request.string(), "-respout", answer.string()});
  return ReadBytes(answer);
}

enum class Source {
  kResponder,  // the loopback responder's route `path`
  kCommand,    // CommandAnswer, served as a file
  kCrafted,    // CraftedAnswer with `shape`, served as a file
};

struct Row {
  const char* label;
  bool twin;  // the certificate with the serial the CA calls good, else the revoked serial
  Source source;
  AnswerShape shape;
  std::string path;
  std::optional<std::string> maxAge;  // KZ4_OCSP_MAX_AGE while the row runs; nothing: unset
  bool valid;
  uint32_t code;         // KZ4ER_OK, KZ4ER_NO_VALID_CRL or KZ4ER_CERTIFICATE_NOT_VALID_REVOKED
  int32_t ocspStatus;    // what GetOcsp reads from the same answer
  bool intermediateCrl;  // the issuer's current CRL is at hand (it lists the revoked serial)
};

AnswerShape Good(long thisUpdate, std::optional<long> nextUpdate) {
  AnswerShape shape;
  shape.thisUpdateSeconds = thisUpdate;
  shape.nextUpdateSeconds = nextUpdate;
  return shape;
}

AnswerShape Revoked(long thisUpdate, std::optional<long> nextUpdate) {
  AnswerShape shape = Good(thisUpdate, nextUpdate);
  shape.status = V_OCSP_CERTSTATUS_REVOKED;
  return shape;
}

AnswerShape WithNonce(AnswerShape shape) {
  shape.nonce = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
  return shape;
}

TEST(KZ4XAdESOcspVerdict, EveryFormOverTheAnswers) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Issued victim =
      IssueUnderIntermediate(pki, dir, "Verdict Victim", SerialOf(pki, "signer-revoked"), "", "");
  const Issued twin =
      IssueUnderIntermediate(pki, dir, "Verdict Twin", SerialOf(pki, "signer"), "", "");
  // A genuine answer about the twin, with the nonce of a request made now, kept for a replay.
  const std::string tag = kz4test::UniqueName("verdict-kept");
  ASSERT_EQ(OcspStatus(pki, twin, Url(port, "/ocsp/keep/" + tag)), 0);

  const std::vector<Row> rows = {
      {"revoked from the responder, no CRL at hand",
       false,
       Source::kResponder,
       {},
       "/ocsp",
       std::nullopt,
       false,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED,
       1,
       false},
      {"revoked by openssl ocsp, no nonce, no nextUpdate, fresh",
       false,
       Source::kCommand,
       {},
       "",
       std::nullopt,
       false,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED,
       1,
       false},
      {"good by openssl ocsp, no nonce, no nextUpdate, fresh",
       true,
       Source::kCommand,
       {},
       "",
       std::nullopt,
       true,
       KZ4ER_OK,
       0,
       false},
      {"good 400 days old, no nextUpdate", false, Source::kCrafted, Good(-400 * kDay, {}), "",
       std::nullopt, false, KZ4ER_NO_VALID_CRL, -1, false},
      {"revoked 400 days old, no nextUpdate", false, Source::kCrafted, Revoked(-400 * kDay, {}), "",
       std::nullopt, false, KZ4ER_NO_VALID_CRL, -1, false},
      {"good 6 days old, no nextUpdate: inside the default week", false, Source::kCrafted,
       Good(-6 * kDay, {}), "", std::nullopt, true, KZ4ER_OK, 0, false},
      {"good 8 days old, no nextUpdate: beyond the default week", false, Source::kCrafted,
       Good(-8 * kDay, {}), "", std::nullopt, false, KZ4ER_NO_VALID_CRL, -1, false},
      {"good 400 days old whose nextUpdate is tomorrow", false, Source::kCrafted,
       Good(-400 * kDay, kDay), "", std::nullopt, true, KZ4ER_OK, 0, false},
      {"good 2 days old, the setting one day", false, Source::kCrafted, Good(-2 * kDay, {}), "",
       "86400", false, KZ4ER_NO_VALID_CRL, -1, false},
      {"good 8 days old, the setting ten days", false, Source::kCrafted, Good(-8 * kDay, {}), "",
       "864000", true, KZ4ER_OK, 0, false},
      {"good 8 days old, the setting beyond its bound: the default week", false, Source::kCrafted,
       Good(-8 * kDay, {}), "", "40000000", false, KZ4ER_NO_VALID_CRL, -1, false},
      {"good 2 days old, the setting not a number: the default week", false, Source::kCrafted,
       Good(-2 * kDay, {}), "", "one week", true, KZ4ER_OK, 0, false},
      {"good, fresh, carrying another nonce", false, Source::kCrafted, WithNonce(Good(0, kDay)), "",
       std::nullopt, false, KZ4ER_NO_VALID_CRL, -1, false},
      {"revoked, fresh, carrying another nonce", false, Source::kCrafted,
       WithNonce(Revoked(0, kDay)), "", std::nullopt, false, KZ4ER_NO_VALID_CRL, -1, false},
      {"genuine good replayed with the nonce of its own request",
       true,
       Source::kResponder,
       {},
       "/ocsp/replay/" + tag,
       std::nullopt,
       false,
       KZ4ER_NO_VALID_CRL,
       -1,
       false},
      {"revoked, the CRL at hand silent", true, Source::kCrafted, Revoked(0, kDay), "",
       std::nullopt, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, 1, true},
      {"good, the CRL at hand lists it", false, Source::kCrafted, Good(0, kDay), "", std::nullopt,
       false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Issued& judged = row.twin ? twin : victim;
    const ChainStores stores;
    FillChain(stores, pki, row.intermediateCrl);
    const kz4test::ScopedEnv maxAge("KZ4_OCSP_MAX_AGE", row.maxAge);
    std::unique_ptr<kz4test::ServedFile> served;
    std::string url = Url(port, row.path);
    if (row.source != Source::kResponder) {
      const Bytes answer = row.source == Source::kCommand
                               ? CommandAnswer(pki, dir, judged)
                               : CraftedAnswer(pki, judged.pem, row.shape);
      // openssl reads the status the row means, so a refusal is the checks' doing.
      const bool saysRevoked = row.source == Source::kCommand
                                   ? !row.twin
                                   : row.shape.status == V_OCSP_CERTSTATUS_REVOKED;
      EXPECT_EQ(OpensslCertStatus(dir, answer), saysRevoked ? "revoked" : "good");
      served = std::make_unique<kz4test::ServedFile>("verdict.der", Text(answer));
      url = Url(port, served->path());
    }
    EXPECT_EQ(OcspStatus(pki, judged, url), row.ocspStatus);
    ExpectEveryForm(judged, url, row.valid, row.code);
  }
}

// A responder's "revoked" about the issuer counts where the verdict judges the issuer's level:
// with flags 0 the whole chain, with 0x1 (the program's call) the certificate itself only, as a
// CRL of the root listing the issuer would.
TEST(KZ4XAdESOcspVerdict, RevokedIssuerCountsAtTheLevelsJudged) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const ChainStores stores;
  FillChain(stores, pki, true);
  AnswerShape aboutIssuer = Revoked(0, kDay);
  aboutIssuer.issuer = "root";
  aboutIssuer.signer = "root";
  const Bytes answer = CraftedAnswer(pki, pki / "intermediate.crt", aboutIssuer);
  const kz4test::ServedFile served("verdict-issuer.der", Text(answer));
  const Bytes signer = ReadBytes(pki / "signer.der");
  const std::string intermediatePem = kz4test::ReadFileBytes(pki / "intermediate.crt");
  const struct {
    const char* label;
    int32_t flags;
    bool bytesForm;
    bool valid;
    uint32_t code;
  } cases[] = {
      {"whole chain", 0, false, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED},
      {"whole chain, bytes form", 0, true, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED},
      {"the certificate's level only", 1, false, true, KZ4ER_OK},
      {"the certificate's level only, bytes form", 1, true, true, KZ4ER_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OcspVerdictAccess x;
    ASSERT_TRUE(x.SetOCSPAddress(4, intermediatePem.c_str(), Url(port, served.path()).c_str()));
    bool valid = false;
    if (c.bytesForm) {
      valid = x.VerifyCertificate(nullptr, false, false, c.flags, nullptr, signer) == 1;
    } else {
      ASSERT_TRUE(x.SetSignatureFile(1, SignatureOf(signer).c_str()));
      valid = x.VerifyCertificate(0, nullptr, 0, 0, c.flags, nullptr);
    }
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(x.GetLastError(), c.code);
  }
}

}  // namespace
