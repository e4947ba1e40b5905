// Runs of the verification worker over signatures made at test time, with the test as the page:
// its script answers the worker's questions. The certificates are judged against stores of the
// test's own holding the test PKI's chain and CRLs, so nothing is fetched for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "common/Base64Text.h"
#include "ChainTestSupport.h"
#include "FrameFolders.h"
#include "ScriptedDialogServices.h"
#include "ProgramValues.h"
#include "ServedFile.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "TrustedTestChain.h"
#include "VerificationTestSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"

namespace {

namespace fs = std::filesystem;
using verifytest::PageRecord;
using verifytest::PageScript;
using Texts = std::vector<std::u16string>;

constexpr char kUnsignedEnd[] = "</xades:UnsignedSignatureProperties>";

class WorkerRunsTest : public verifytest::SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto tsa = verifytest::ServerPort("tsa");
    const auto http = kz4test::HttpPorts();
    if (!tsa || !http) {
      GTEST_SKIP() << "loopback time-stamp authority or HTTP server not running";
    }
    m_tsaPort = *tsa;
    m_httpPort = http->http;
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
  }

  // The test PKI's chain and CRLs in the stores the certificate checks read.
  std::unique_ptr<kz4test::ChainStores> TrustedChain() const {
    return verifytest::TrustedChain(m_pki);
  }

  std::shared_ptr<VerifyJob> JobFor(const std::string& document, const fs::path& file = {}) const {
    auto job = std::make_shared<VerifyJob>();
    job->documentText = WideFromNarrow(document);
    job->signatureFilePath = WideFromNarrow(file.string());
    return job;
  }

  // The validation values of the test PKI's signer (certificate and the intermediate's CRL).
  std::string Values() const {
    const auto base64 = [](const fs::path& file) {
      const std::string bytes = kz4test::ReadFileBytes(file);
      return BytesToBase64Text(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    };
    return "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
           base64(m_pki / "signer.der") +
           "</xades:EncapsulatedX509Certificate></xades:CertificateValues>"
           "<xades:RevocationValues><xades:CRLValues><xades:EncapsulatedCRLValue>" +
           base64(m_pki / "crl-intermediate.crl.der") +
           "</xades:EncapsulatedCRLValue></xades:CRLValues></xades:RevocationValues>";
  }

  // The document with the validation values as its last unsigned properties (a BES gets its
  // unsigned properties), archive-stamped by the loopback authority.
  std::string Archived(std::string document,
                       const std::string& tag = verifytest::RandomTag("worker-a")) {
    if (document.find(kUnsignedEnd) != std::string::npos) {
      document = engtest::ReplaceFirst(document, kUnsignedEnd, Values() + kUnsignedEnd);
    } else {
      document = engtest::ReplaceFirst(
          document, "</xades:SignedProperties>",
          "</xades:SignedProperties><xades:UnsignedProperties><xades:UnsignedSignatureProperties>" +
              Values() + "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>");
    }
    return ArchiveStamped(document, m_tsaPort, tag);
  }

  // An explicit-policy EPES over the policy document at the address.
  std::string ExplicitPolicy(const std::string& address) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>"));
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_EQ(x.SignXadesEPES(0, "", "", 1, 1, "1.2.616.1.113527.2.4.1.1", address.c_str(),
                              "Polityka testowa"),
              0)
        << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  std::string StampedSignature() {
    return Stamped(EngineSigned({}), m_tsaPort, verifytest::RandomTag("worker-t"));
  }

  // A time-stamp authority of the test's own, issued by the test PKI's intermediate with the
  // time-stamping purpose and valid only from `fromDays` to `toDays` (days from now); returns
  // the configuration that `openssl ts -reply` signs with for it.
  fs::path OwnAuthority(const std::string& commonName, int fromDays, int toDays) const {
    const fs::path dir = m_dir.path() / "own-authority";
    fs::create_directories(dir);
    const auto at = [](int days) {
      const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
      std::tm parts{};
      gmtime_r(&when, &parts);
      char text[20];
      std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
      return std::string(text);
    };
    const std::string d = dir.string();
    const fs::path config = m_dir.WriteFile(
        "own-authority.cnf",
        "[ ca ]\ndefault_ca = own_ca\n"
        "[ own_ca ]\ndatabase = " + d + "/index.txt\nnew_certs_dir = " + d + "\nserial = " + d +
            "/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
            "[ any ]\ncountryName = optional\norganizationName = optional\n"
            "commonName = supplied\n"
            "[ stamping ]\nbasicConstraints = critical, CA:FALSE\n"
            "keyUsage = critical, digitalSignature, nonRepudiation\n"
            "extendedKeyUsage = critical, timeStamping\n"
            "[ tsa ]\ndefault_tsa = own_tsa\n"
            "[ own_tsa ]\nserial = " + d + "/tsaserial\ncrypto_device = builtin\n"
            "signer_cert = " + d + "/authority.crt\nsigner_key = " + d + "/authority.key\n"
            "certs = " + (m_pki / "chain.crt").string() + "\nsigner_digest = sha256\n"
            "default_policy = 1.2.3.4.1\nother_policies = 1.2.3.4.5.6\n"
            "digests = sha1, sha256, sha512\naccuracy = secs:1\nordering = no\n"
            "tsa_name = yes\ness_cert_id_chain = yes\ness_cert_id_alg = sha1\n");
    frametest::WriteBytes(dir / "index.txt", "");
    frametest::WriteBytes(dir / "serial", "01\n");
    frametest::WriteBytes(dir / "tsaserial", "01\n");
    signtest::RunOk({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                     "rsa_keygen_bits:2048", "-out", d + "/authority.key"});
    signtest::RunOk({"openssl", "req", "-new", "-key", d + "/authority.key", "-subj",
                     "/C=PL/O=KZ4 Test/CN=" + commonName, "-out", d + "/authority.csr"});
    signtest::RunOk({"openssl", "ca", "-batch", "-config", config.string(), "-cert",
                     (m_pki / "intermediate.crt").string(), "-keyfile",
                     (m_pki / "intermediate.key").string(), "-in", d + "/authority.csr", "-out",
                     d + "/authority.crt", "-startdate", at(fromDays), "-enddate", at(toDays),
                     "-extensions", "stamping", "-notext", "-preserveDN"});
    return config;
  }

  // The document with its `which`-th time-stamp token (0 the first) replaced by the answer of
  // the authority of `config` to the query the loopback authority kept under the tag: the same
  // imprint and nonce, another authority.
  std::string RestampedBy(std::string document, int which, const fs::path& config,
                          const std::string& tag) const {
    const fs::path query = m_dir.path() / ("query-" + tag + ".tsq");
    const fs::path token = m_dir.path() / ("token-" + tag + ".der");
    signtest::RunOk({"curl", "-s", "-f", "-o", query.string(),
                     "http://127.0.0.1:" + std::to_string(m_tsaPort) + "/tsa-query/" + tag});
    signtest::RunOk({"openssl", "ts", "-reply", "-config", config.string(), "-queryfile",
                     query.string(), "-token_out", "-out", token.string()});
    const std::string bytes = kz4test::ReadFileBytes(token);
    size_t at = 0;
    for (int i = 0; i <= which; ++i) {
      at = document.find("EncapsulatedTimeStamp ", at == 0 ? 0 : at + 1);
      EXPECT_NE(at, std::string::npos) << "no token " << which;
      if (at == std::string::npos) {
        return document;
      }
    }
    const size_t begin = document.find('>', at) + 1;
    const size_t end = document.find('<', begin);
    return document.replace(
        begin, end - begin,
        BytesToBase64Text(std::vector<unsigned char>(bytes.begin(), bytes.end())));
  }

  int m_tsaPort = 0;
  int m_httpPort = 0;
  frametest::FrameFolders m_folders;
  // No message box is expected of the worker in these runs; any would be recorded here.
  ScriptedDialogServices m_dialogs;
  ScopedDialogServices m_dialogsInstalled{m_dialogs};
};

// The countersignature's own SignatureValue with one character changed.
std::string WithCountersignatureValueChanged(std::string document) {
  const size_t counter = document.find("CounterSignature>");
  const size_t value = document.find("<ds:SignatureValue", counter);
  const size_t text = document.find('>', value) + 5;
  EXPECT_TRUE(counter != std::string::npos && value != std::string::npos) << document;
  document[text] = document[text] == 'A' ? 'B' : 'A';
  return document;
}

PageScript NoQuestion() {
  return [](VerifyJob& job, int32_t question) {
    ADD_FAILURE() << "unexpected question " << question;
    (void)job;
  };
}

TEST_F(WorkerRunsTest, SignaturesFormsAndQuestions) {
  const std::u16string t23 = VerifyText(23);
  const std::u16string t25 = VerifyText(25);
  const std::u16string t31 = VerifyText(31);
  ASSERT_EQ(t31, u"Wartość podpisu jest poprawna");

  // A signature over a file beside it that is moved away before the run.
  const fs::path folder = m_dir.path() / "dokumenty";
  fs::create_directories(folder / "przeniesione");
  const fs::path original = folder / "umowa.txt";
  frametest::WriteBytes(original, "Umowa najmu nr 7/2026\n");
  const std::string withFile = EngineSigned({{"umowa.txt", original}});
  const fs::path signatureFile = folder / "umowa.txt.xml";
  frametest::WriteBytes(signatureFile, withFile);
  const fs::path moved = folder / "przeniesione" / "umowa.txt";
  fs::rename(original, moved);
  const PageScript locate = [&](VerifyJob& job, int32_t question) {
    EXPECT_EQ(question, verifystep::kAskReferencedFiles);
    EXPECT_EQ(job.referencedNames, Texts{u"umowa.txt"});
    job.localPaths = {WideFromNarrow(moved.string())};
  };
  const PageScript cancel = [](VerifyJob& job, int32_t question) {
    EXPECT_EQ(question, verifystep::kAskReferencedFiles);
    job.step.store(verifystep::kReferencedFilesCancelled, std::memory_order_release);
  };
  const PageScript stopThenLocate = [&](VerifyJob& job, int32_t question) {
    job.stop.store(kVerifyStopRequested, std::memory_order_release);
    locate(job, question);
  };

  // Countersignatures: the signature's first child, checked against the whole document.
  const std::string countersigned = Countersigned(EngineSigned({}));
  const std::string brokenCounter = WithCountersignatureValueChanged(countersigned);
  const auto counterJob = [&](const std::string& whole) {
    AnalizeSign reader;
    EXPECT_EQ(reader.SetSign(1, WideFromNarrow(whole)), 0);
    auto job = std::make_shared<VerifyJob>();
    job->countersignatureId = reader.GetCountersignedIdChild(0, 0, u"");
    EXPECT_FALSE(job->countersignatureId.empty());
    EXPECT_EQ(reader.GetCountersignedFile(job->countersignatureId, 0, job->documentText), 0);
    job->countersignedText = WideFromNarrow(whole);
    return job;
  };

  // Policies: implied; explicit over a document of the loopback server, and the same after the
  // server's document changed.
  const kz4test::ServedFile policy("polityka.txt", "Polityka podpisu 1.0\n");
  const std::string policyAddress =
      "http://127.0.0.1:" + std::to_string(m_httpPort) + policy.path();
  const std::string explicitPolicy = ExplicitPolicy(policyAddress);
  const kz4test::ServedFile changedPolicy("polityka-zmieniona.txt", "Polityka podpisu 1.0\n");
  const std::string changedAddress =
      "http://127.0.0.1:" + std::to_string(m_httpPort) + changedPolicy.path();
  const std::string policyChanged = ExplicitPolicy(changedAddress);
  frametest::WriteBytes(kz4test::HttpServedDir() / changedPolicy.path().substr(7),
                        "Polityka podpisu 2.0\n");

  const std::string bes = EngineSigned({});
  const std::string implied = EngineSigned({}, 4);
  const std::string stamped = StampedSignature();
  const std::string stampedAndArchived = Archived(StampedSignature());
  const std::string archivedOnly = Archived(EngineSigned({}));

  // The steps of a run: the signature (with the referenced files asked for and checked again),
  // the signer's certificate through the chain, and each time stamp's authority.
  const auto steps = [](std::vector<int32_t> signature, int stamps) {
    for (const int32_t step : {5, 6, 19, 20, 22, 32, 33, 34}) {
      signature.push_back(step);
    }
    if (stamps > 0) {
      signature.push_back(289);
    }
    for (int i = 0; i < stamps; ++i) {
      for (const int32_t step : {289, 292, 294}) {
        signature.push_back(step);
      }
    }
    return signature;
  };

  // Signed: from here on the stores hold the chain instead of the signer.
  const auto stores = TrustedChain();
  const std::u16string stampValid = VerdictLine(VerifyText(49));

  const struct Case {
    const char* name;
    std::shared_ptr<VerifyJob> job;
    PageScript script;
    int32_t state;
    uint32_t flags;
    std::vector<int32_t> questions;
    std::vector<int32_t> steps;  // as the worker wrote them
    std::u16string form;
    Texts resultLines;  // {u"*"}: one line, the engine's description of the failure
    Texts certificateStatus;
    Texts qualified;
    int32_t timeStampFlag;
    size_t stamps;
  } cases[] = {
      {"not a signature", JobFor("<Faktura><Kwota>1</Kwota></Faktura>"), NoQuestion(),
       kVerifyNotReadable, 0x1, {}, {}, VerifyText(32), {}, {}, {}, 0, 0},
      {"BES", JobFor(bes), NoQuestion(), kVerifyFinished, 0, {}, steps({1}, 0), u"XAdES-BES",
       {t31}, {t23}, {t25}, 0, 0},
      {"referenced file moved, located", JobFor(withFile, signatureFile), locate,
       kVerifyFinished, 0, {2}, steps({1, 2, 4}, 0), u"XAdES-BES", {t31}, {t23}, {t25}, 0, 0},
      // A file that is not found leaves the signature unsettled (0x20), not invalid.
      {"referenced file moved, cancelled", JobFor(withFile, signatureFile), cancel,
       kVerifyFinished, 0x20, {2}, steps({1, 2}, 0), u"XAdES-BES", {u"*"}, {t23}, {t25}, 0, 0},
      {"stop while the question waits", JobFor(withFile, signatureFile), stopThenLocate,
       kVerifyStopped, 0, {2}, {1, 2, 4}, u"XAdES-BES", {}, {}, {}, 0, 0},
      {"countersignature", counterJob(countersigned), NoQuestion(), kVerifyFinished, 0, {}, steps({1}, 0),
       u"XAdES-BES", {t31}, {t23}, {t25}, 0, 0},
      {"countersignature whose value does not verify", counterJob(brokenCounter), NoQuestion(),
       kVerifyFinished, 0x4, {}, steps({1}, 0), u"XAdES-BES", {u"*"}, {t23}, {t25}, 0, 0},
      {"implied policy", JobFor(implied), NoQuestion(), kVerifyFinished, 0x1000, {}, steps({1}, 0),
       u"XAdES-BES", {t31, EpesOutcome(1).lines[1]}, {t23}, {t25}, 0, 0},
      {"explicit policy", JobFor(explicitPolicy), NoQuestion(), kVerifyFinished, 0x2000, {}, steps({1}, 0),
       u"XAdES-BES", {t31, EpesOutcome(2).lines[1]}, {t23}, {t25}, 0, 0},
      // Not valid, and the policy's line says why and names where the document was read.
      {"explicit policy whose document changed", JobFor(policyChanged), NoQuestion(),
       kVerifyFinished, 0x40004, {}, steps({1}, 0), u"XAdES-BES",
       {EpesOutcome(7, WideFromNarrow(changedAddress)).lines.at(0)}, {t23}, {t25}, 0, 0},
      {"T", JobFor(stamped), NoQuestion(), kVerifyFinished, 0, {}, steps({1}, 1), u"XAdES-T", {t31}, {t23},
       {t25}, 1, 1},
      {"T and A", JobFor(stampedAndArchived), NoQuestion(), kVerifyFinished, 0, {}, steps({1}, 2),
       VerifyText(38), {t31}, {t23}, {t25}, 1, 2},
      {"A alone", JobFor(archivedOnly), NoQuestion(), kVerifyFinished, 0, {}, steps({1}, 1), VerifyText(37),
       {t31}, {t23}, {t25}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t asked = m_dialogs.AskedCount();
    const PageRecord record = verifytest::RunAsPage(c.job, c.script);
    for (size_t i = asked; i < m_dialogs.AskedCount(); ++i) {
      ADD_FAILURE() << "message: " << NarrowFromWide(m_dialogs.AskedSoFar()[i].message.text);
    }
    const VerifyJob& job = *c.job;
    const VerifyResult& result = job.result;
    EXPECT_EQ(record.endState, c.state);
    EXPECT_EQ(job.flags.load(), c.flags);
    EXPECT_EQ(record.questions, c.questions);
    EXPECT_EQ(job.stepTrace, c.steps);
    EXPECT_EQ(NarrowFromWide(result.signatureForm), NarrowFromWide(c.form));
    if (c.resultLines == Texts{u"*"}) {
      ASSERT_EQ(result.resultLines.size(), 1u);
      EXPECT_FALSE(result.resultLines[0].empty());
      EXPECT_FALSE(job.signatureErrorText.empty());
    } else {
      EXPECT_EQ(result.resultLines, c.resultLines);
    }
    EXPECT_EQ(result.certificateStatus, c.certificateStatus);
    EXPECT_EQ(result.qualified, c.qualified);
    EXPECT_EQ(result.timeStampFlag, c.timeStampFlag);
    ASSERT_EQ(result.stampTime.size(), c.stamps);
    for (const Texts* list :
         {&result.authorityStatus, &result.authoritySubject, &result.authorityIssuer,
          &result.authorityValidTo, &result.authorityValidFrom, &result.authorityQualified,
          &result.stampVerdict, &result.stampNote}) {
      EXPECT_EQ(list->size(), c.stamps);
    }
    for (size_t i = 0; i < c.stamps; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(result.stampTime[i].size(), 19u) << NarrowFromWide(result.stampTime[i]);
      EXPECT_EQ(result.stampVerdict[i], stampValid);
      EXPECT_TRUE(result.stampNote[i].empty());
      EXPECT_EQ(result.authorityStatus[i], t23);
      EXPECT_EQ(result.authorityQualified[i], t25);
      EXPECT_NE(result.authoritySubject[i].find(u"TSA"), std::u16string::npos)
          << NarrowFromWide(result.authoritySubject[i]);
    }
    if (c.state == kVerifyFinished) {
      EXPECT_EQ(result.schemaLine, VerifyText(29));
      ASSERT_EQ(result.signerSubject.size(), 1u);
      EXPECT_NE(result.signerSubject[0].find(u"CN="), std::u16string::npos);
      EXPECT_EQ(result.signingTime.size(), 1u);
    }
  }
}

// Each stamp's authority is judged on its own: an authority no longer valid at the verification
// date marks its own stamp and sets 0x80, the other stamp's authority stays valid and qualified
// as not qualified. The test's own authority answers the very queries the loopback authority got.
TEST_F(WorkerRunsTest, TwoStampsByTwoAuthoritiesJudgedEachOnItsOwn) {
  const std::string expiredName = "KZ4 Test TSA Expired";
  const fs::path expired = OwnAuthority(expiredName, -60, -30);
  const auto stampedAndArchived = [&](int restamped) {
    const std::string signatureTag = verifytest::RandomTag("worker-two-t");
    const std::string archiveTag = verifytest::RandomTag("worker-two-a");
    std::string document = Stamped(EngineSigned({}), m_tsaPort, signatureTag);
    if (restamped == 0) {
      // Before the archive stamp, which covers the signature time stamp.
      document = RestampedBy(document, 0, expired, signatureTag);
    }
    document = Archived(document, archiveTag);
    if (restamped == 1) {
      document = RestampedBy(document, 1, expired, archiveTag);
    }
    return document;
  };
  const std::u16string t23 = VerifyText(23);
  const std::u16string t25 = VerifyText(25);
  const std::u16string stampValid = VerdictLine(VerifyText(49));
  const std::vector<int32_t> steps = {1, 5, 6, 19, 20, 22, 32, 33, 34, 289,
                                      289, 292, 294, 289, 292, 294};

  const struct Case {
    const char* name;
    int restamped;  // the stamp whose authority is the expired one; -1: none
    uint32_t flags;
  } cases[] = {
      {"both by the loopback authority", -1, 0},
      {"the first by an authority expired at the verification date", 0, 0x80},
      {"the second by an authority expired at the verification date", 1, 0x80},
  };
  std::vector<std::string> documents;
  for (const Case& c : cases) {
    documents.push_back(stampedAndArchived(c.restamped));
  }
  // Signed: from here on the stores hold the chain instead of the signer.
  const auto stores = TrustedChain();
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    const auto job = JobFor(documents[k]);
    const PageRecord record = verifytest::RunAsPage(job, NoQuestion());
    const VerifyResult& result = job->result;
    EXPECT_EQ(record.endState, kVerifyFinished);
    EXPECT_TRUE(record.questions.empty());
    EXPECT_EQ(job->stepTrace, steps);
    EXPECT_EQ(job->flags.load(), c.flags);
    EXPECT_EQ(result.certificateStatus, Texts{t23});
    EXPECT_EQ(result.timeStampFlag, 1);
    ASSERT_EQ(result.authorityStatus.size(), 2u);
    ASSERT_EQ(result.authoritySubject.size(), 2u);
    ASSERT_EQ(result.authorityQualified.size(), 2u);
    ASSERT_EQ(result.stampVerdict.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const bool byExpired = static_cast<int>(i) == c.restamped;
      EXPECT_EQ(result.authoritySubject[i].find(WideFromNarrow(expiredName)) != std::u16string::npos,
                byExpired)
          << NarrowFromWide(result.authoritySubject[i]);
      if (byExpired) {
        // The engine's description of the failed check.
        EXPECT_FALSE(result.authorityStatus[i].empty());
        EXPECT_NE(result.authorityStatus[i], t23);
        EXPECT_TRUE(result.authorityQualified[i].empty());
      } else {
        EXPECT_EQ(result.stampVerdict[i], stampValid);
        EXPECT_EQ(result.authorityStatus[i], t23);
        EXPECT_EQ(result.authorityQualified[i], t25);
      }
    }
  }
}

}  // namespace
