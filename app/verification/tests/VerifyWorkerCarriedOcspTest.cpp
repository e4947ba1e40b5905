// Worker runs over X-L signatures the engine made with OCSP answers only, on a PKI shaped as most
// users' is (root -> issuing CA -> signers, the same root -> the time-stamp authority, openssl
// ocsp responders for both CAs, no CRL in the stores): the carried answers settle the signer at
// the stamp's time with no server asked; hand-edited copies of such signatures, judged with the
// responders out of reach, never come back valid, and the unbroken signatures of a file keep
// their own verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CarriedOcspEdits.h"
#include "ClosedPort.h"
#include "DelegatedResponders.h"
#include "FrameFolders.h"
#include "KorvandelApp.h"
#include "MomentTexts.h"
#include "status/RevocationTimes.h"
#include "RevocationValueMaker.h"
#include "RunProcess.h"
#include "ScopedHttpSettings.h"
#include "ScriptedDialogServices.h"
#include "SharedRootPki.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"

namespace {

namespace fs = std::filesystem;
using carriedocsp::Bytes;
using Texts = std::vector<std::u16string>;

constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 24 * kHour;
constexpr char kContent[] = "<Faktura><Kwota>12.50</Kwota></Faktura>";

// The suite's PKI and its signers, made once.
std::optional<sharedroot::SharedRootPki> g_pki;
bool g_signersMade = false;
constexpr char kGood[] = "good";
constexpr char kRevoked[] = "revoked";  // revoked a day before the suite's signatures
constexpr char kUnknown[] = "unknown";  // its issuer's responder does not know it
constexpr char kLater[] = "later";      // revoked after its signature's stamp, by the test

// The issuing CA's database without the signer: its responder answers "unknown" for it.
bool Forget(const sharedroot::SharedRootPki& pki, const std::string& name) {
  const auto certificate = revocationtest::ReadCertificate(pki.Dir() / (name + ".crt"));
  if (!certificate) {
    return false;
  }
  const std::string serial = "\t" + carriedocsp::CertificateSerial(certificate.get()) + "\t";
  const fs::path index = pki.Dir() / "issuing" / "index.txt";
  std::ifstream in(index);
  std::string line;
  std::string kept;
  while (std::getline(in, line)) {
    if (line.find(serial) == std::string::npos) {
      kept += line + "\n";
    }
  }
  in.close();
  std::ofstream(index, std::ios::trunc) << kept << std::flush;
  return true;
}

// What a run of the worker ended with.
struct WorkerRun {
  std::shared_ptr<VerifyJob> job;
  verifytest::PageRecord record;
};

class WorkerCarriedOcspTest : public verifytest::SignedFixtures {
 protected:
  static void SetUpTestSuite() {
    g_pki = sharedroot::SharedRootPki::Make(verifytest::RandomTag("carried-ocsp"));
    g_signersMade = g_pki && g_pki->MakeSigner(kGood, "Anna Nowak") &&
                    g_pki->MakeSigner(kRevoked, "Piotr Wiśniewski") &&
                    g_pki->MakeSigner(kUnknown, "Jan Zieliński") &&
                    g_pki->MakeSigner(kLater, "Ewa Lis") &&
                    g_pki->Revoke(kRevoked, std::time(nullptr) - kDay) && Forget(*g_pki, kUnknown);
  }
  static void TearDownTestSuite() { g_pki.reset(); }

  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (!g_pki) {
      GTEST_SKIP() << "test environment or loopback OCSP responder missing";
    }
    ASSERT_TRUE(g_signersMade);
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
    m_app.m_nTslMode = 2;
  }

  // A BES by the PKI's signer (installed with the root and the issuing CA, no CRL).
  static std::string Signed(const std::string& name) {
    EXPECT_FALSE(g_pki->Install(name, {}).empty());
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", kContent));
    EXPECT_TRUE(
        x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(g_pki->Dir() / (name + ".der")).c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // The document with signature n stamped by the PKI's authority.
  static std::string Stamped(const std::string& document, int n = 0) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_TRUE(x.XadesTSign(n, "", g_pki->TsaUrl(verifytest::RandomTag("carried")).c_str(),
                             nullptr, nullptr))
        << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // The document with the validation data of signature n, from the stores and the responders.
  static std::string WithValidationData(const std::string& document, int n = 0) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_TRUE(x.AddXadesXL(n, "", 0, "")) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  static std::string Archived(const std::string& document) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SignXadesA(1, document.c_str(),
                             g_pki->TsaUrl(verifytest::RandomTag("archive")).c_str(), nullptr,
                             nullptr))
        << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // The display text of signature 0's stamp time, as the page hands it to the run.
  static std::u16string StampDate(const std::string& document) {
    return AnalizeSign(1, WideFromNarrow(document)).GetXadesTTimeStamp(-1);
  }

  // The worker's run over signature `index` at the date (empty: now); every question is
  // cancelled, and the OCSP question answered No.
  WorkerRun Verified(const std::string& document, int32_t useOcsp, const std::u16string& date,
                     int32_t index = 0) {
    WorkerRun run{std::make_shared<VerifyJob>(), {}};
    run.job->documentText = WideFromNarrow(document);
    run.job->useOcsp = useOcsp;
    run.job->app = &m_app;
    run.job->signatureIndex = index;
    run.job->result.verificationDate = date;
    run.record = verifytest::RunAsPage(run.job, [](VerifyJob& job, int32_t question) {
      if (question == verifystep::kAskSignerCrlAddress) {
        job.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
      } else if (question == verifystep::kAskAuthorityCrlAddress) {
        job.step.store(verifystep::kAuthorityCrlAddressCancelled, std::memory_order_release);
      }
    });
    EXPECT_EQ(run.record.endState, kVerifyFinished);
    return run;
  }

  // The loopback responders (and the authority, on the same server) out of reach while it lives.
  std::unique_ptr<kz4test::ScopedHttpSettings> RespondersDown() const {
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    const int closed = kz4test::ClosedPort();
    EXPECT_TRUE(port && closed != 0);
    return std::make_unique<kz4test::ScopedHttpSettings>([&](kz4::http::HttpSettings& s) {
      s.connectTo = {"127.0.0.1:" + std::to_string(port.value_or(0)) +
                     ":127.0.0.1:" + std::to_string(closed)};
    });
  }

  frametest::FrameFolders m_folders;
  CKorvandelApp m_app;
  ScriptedDialogServices m_dialogs;
  ScopedDialogServices m_dialogsInstalled{m_dialogs};
};

bool Fetched(const VerifyJob& job) {
  for (const int32_t step : job.stepTrace) {
    if (step == verifystep::kSignerOcsp || step == verifystep::kSignerCrlFetch ||
        step == verifystep::kAuthorityOcsp || step == verifystep::kAuthorityCrlFetch) {
      return true;
    }
  }
  return false;
}

// The answers the signer's X-L carries: good, revoked before or after the stamp, unknown. An
// answer that settles the signer judges it with no server asked and nothing asked of the user,
// with the settings' OCSP check off or on; "unknown" leaves it open and says so.
TEST_F(WorkerCarriedOcspTest, CarriedAnswersJudgeTheSignerAtTheStampTime) {
  const std::string good = WithValidationData(Stamped(Signed(kGood)));
  const std::string revoked = WithValidationData(Stamped(Signed(kRevoked)));
  const std::string unknown = WithValidationData(Stamped(Signed(kUnknown)));
  const std::string laterStamped = Stamped(Signed(kLater));
  const std::optional<std::time_t> laterTime =
      MomentOfDateText(NarrowFromWide(StampDate(laterStamped)));
  ASSERT_TRUE(laterTime && g_pki->Revoke(kLater, *laterTime + 1));
  const std::string later = WithValidationData(laterStamped);
  const auto revokedCertificate =
      revocationtest::ReadCertificate(g_pki->Dir() / (std::string(kRevoked) + ".crt"));
  const auto unknownCertificate =
      revocationtest::ReadCertificate(g_pki->Dir() / (std::string(kUnknown) + ".crt"));
  ASSERT_TRUE(revokedCertificate && unknownCertificate);
  // What the signature carries about its signer: the revocation's time, and "unknown".
  const std::vector<Bytes> revokedAnswers =
      carriedocsp::SortedAnswers(carriedocsp::Answers(revoked), revokedCertificate.get()).about;
  ASSERT_EQ(revokedAnswers.size(), 1u);
  const std::optional<OcspEntry> revokedEntry = ReadOcspEntry(revokedAnswers[0]);
  ASSERT_TRUE(revokedEntry && revokedEntry->revokedAt);
  const std::optional<std::time_t> revokedProduced = carriedocsp::AnswerProducedAt(revokedAnswers[0]);
  ASSERT_TRUE(revokedProduced);
  for (const Bytes& answer :
       carriedocsp::SortedAnswers(carriedocsp::Answers(unknown), unknownCertificate.get()).about) {
    const std::optional<OcspEntry> entry = ReadOcspEntry(answer);
    EXPECT_TRUE(entry && entry->status == V_OCSP_CERTSTATUS_UNKNOWN);
  }

  enum class Verdict { kValid, kRevoked, kUnknown };
  const struct Case {
    const char* name;
    const std::string& document;
    Verdict verdict;
  } cases[] = {
      {"good", good, Verdict::kValid},
      {"revoked before the stamp", revoked, Verdict::kRevoked},
      {"revoked after the stamp", later, Verdict::kValid},
      {"unknown", unknown, Verdict::kUnknown},
  };
  for (const Case& c : cases) {
    for (const int32_t useOcsp : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (useOcsp != 0 ? ", OCSP check on" : ", OCSP check off"));
      const std::u16string date = StampDate(c.document);
      const std::optional<std::time_t> moment = MomentOfDateText(NarrowFromWide(date));
      ASSERT_TRUE(moment);
      const WorkerRun run = Verified(c.document, useOcsp, date);
      const VerifyResult& result = run.job->result;
      const uint32_t flags = run.job->flags.load();
      switch (c.verdict) {
        case Verdict::kValid:
          EXPECT_EQ(flags, 0u);
          EXPECT_EQ(result.certificateStatus, Texts{VerifyText(verifytext::kCertificateValid)});
          break;
        case Verdict::kRevoked:
          EXPECT_EQ(flags, verifyflag::kSignerInvalid);
          EXPECT_EQ(
              result.certificateStatus,
              Texts{FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByCarriedAnswerIssued),
                                {MomentText(*revokedEntry->revokedAt), MomentText(*moment),
                                 MomentText(*revokedProduced)})});
          break;
        case Verdict::kUnknown:
          EXPECT_EQ(flags, verifyflag::kSignerUnsettled);
          EXPECT_TRUE(
              NarrowFromWide(result.ocspAddress).ends_with(g_pki->ResponderPath("issuing")));
          EXPECT_EQ(result.certificateStatus,
                    Texts{FormatTexts(RevocationDataText(RevocationDataLine::kResponderUnknown),
                                      {result.ocspAddress}) +
                          u"; " + VerifyText(verifytext::kNoRevocationList)});
          continue;
      }
      // Settled by the carried answers: nothing fetched, nothing asked.
      EXPECT_EQ(run.record.questions, std::vector<int32_t>{});
      EXPECT_FALSE(Fetched(*run.job));
      ASSERT_EQ(result.signerRevocationData.size(), 1u);
      EXPECT_EQ(result.signerRevocationData[0].kind, RevocationSource::Kind::CarriedOcsp);
    }
  }
}

// The answer with one digit of its producedAt changed: it still reads, but its signature no
// longer holds.
Bytes WithBrokenSignature(Bytes answer) {
  static constexpr uint8_t kGeneralizedTime[] = {0x18, 0x0F};
  const auto at = std::search(answer.begin(), answer.end(), std::begin(kGeneralizedTime),
                              std::end(kGeneralizedTime));
  EXPECT_NE(at, answer.end());
  if (at != answer.end()) {
    uint8_t& second = *(at + 2 + 13);  // "YYYYMMDDHHMMSSZ": the seconds' last digit
    second = second == '0' ? '1' : '0';
  }
  return answer;
}

std::vector<Bytes> Joined(std::vector<Bytes> first, const std::vector<Bytes>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Copies of genuine X-L signatures with their carried answers edited, judged with the responders
// out of reach so that only what the signature carries can settle the signer: none comes back
// valid, and each says why. The unedited signatures, and one whose good answer stands twice, are
// still valid offline.
TEST_F(WorkerCarriedOcspTest, HandEditedCarriedAnswersNeverComeBackValid) {
  const fs::path dir = g_pki->Dir();
  const auto certificate = [&](const std::string& name) {
    return revocationtest::ReadCertificate(dir / name);
  };
  const auto key = [&](const std::string& name) { return revocationtest::ReadKey(dir / name); };
  const auto issuing = certificate("issuing/ca.crt");
  const auto issuingKey = key("issuing/ca.key");
  const auto root = certificate("root/ca.crt");
  const auto rootKey = key("root/ca.key");
  const auto goodSigner = certificate(std::string(kGood) + ".crt");
  const auto goodSignerKey = key(std::string(kGood) + ".key");
  const auto revokedSigner = certificate(std::string(kRevoked) + ".crt");
  const auto laterSigner = certificate(std::string(kLater) + ".crt");
  ASSERT_TRUE(issuing && issuingKey && root && rootKey && goodSigner && goodSignerKey &&
              revokedSigner && laterSigner);

  const std::string good = WithValidationData(Stamped(Signed(kGood)));
  const std::string revoked = WithValidationData(Stamped(Signed(kRevoked)));
  const std::string later = WithValidationData(Stamped(Signed(kLater)));
  const carriedocsp::Sorted goodAnswers =
      carriedocsp::SortedAnswers(carriedocsp::Answers(good), goodSigner.get());
  const carriedocsp::Sorted revokedAnswers =
      carriedocsp::SortedAnswers(carriedocsp::Answers(revoked), revokedSigner.get());
  const carriedocsp::Sorted laterAnswers =
      carriedocsp::SortedAnswers(carriedocsp::Answers(later), laterSigner.get());
  ASSERT_EQ(goodAnswers.about.size(), 1u);
  ASSERT_EQ(revokedAnswers.about.size(), 1u);
  ASSERT_EQ(laterAnswers.about.size(), 1u);
  const std::optional<std::time_t> stamp = MomentOfDateText(NarrowFromWide(StampDate(revoked)));
  ASSERT_TRUE(stamp);

  // The revoked signer's own answer replaced by a "good" one about it from elsewhere.
  const auto revokedSaysGood = [&](const Bytes& answer) {
    EXPECT_FALSE(answer.empty());
    return carriedocsp::WithAnswers(revoked, Joined({answer}, revokedAnswers.others));
  };
  const revocationtest::OcspStatus goodAtStamp{V_OCSP_CERTSTATUS_GOOD, *stamp - kHour,
                                               *stamp + kDay, 0};
  const auto goodAbout = [&](X509* about, X509* issuer, X509* responder, EVP_PKEY* responderKey,
                             const revocationtest::OcspStatus& said) {
    return revocationtest::MakeOcspAnswer(about, issuer, responder, responderKey, said);
  };
  // A responder of another CA (the root) with the OCSP purpose, and a CA of the issuing CA's name.
  const carriedocsp::Made foreignDelegate = carriedocsp::MakeCertificate(
      X509_get_subject_name(goodSigner.get()), root.get(), rootKey.get(), false);
  const carriedocsp::Made namesake =
      carriedocsp::MakeCertificate(X509_get_subject_name(issuing.get()), nullptr, nullptr, true);
  ASSERT_FALSE(foreignDelegate.der.empty() || namesake.der.empty());
  // The signature's answer cut short.
  Bytes truncated = goodAnswers.about[0];
  truncated.resize(truncated.size() / 2);

  const std::string archivedRevoked = Archived(revoked);
  constexpr uint32_t kRevokedSigner = verifyflag::kSignerInvalid;
  constexpr uint32_t kOpenSigner = verifyflag::kSignerUnsettled;
  const struct Case {
    const char* name;
    std::string document;
    uint32_t flags;  // 0: valid
    // What an open status names first, when the case shows it.
    std::optional<RevocationDataLine> why = std::nullopt;
  } cases[] = {
      {"genuine, good", good, 0},
      {"genuine, revoked before the stamp", revoked, kRevokedSigner},
      {"the good answer twice",
       carriedocsp::WithAnswers(good, Joined({goodAnswers.about[0]}, goodAnswers.Carried())), 0},
      {"the revoked answer twice",
       carriedocsp::WithAnswers(revoked,
                                Joined({revokedAnswers.about[0]}, revokedAnswers.Carried())),
       kRevokedSigner},
      {"another signature's answer, about another serial", revokedSaysGood(laterAnswers.about[0]),
       kOpenSigner},
      {"a good answer of another issuer (the root) about the serial",
       revokedSaysGood(
           goodAbout(revokedSigner.get(), root.get(), root.get(), rootKey.get(), goodAtStamp)),
       kOpenSigner},
      {"a good answer signed by a certificate of the issuer without the OCSP purpose",
       revokedSaysGood(goodAbout(revokedSigner.get(), issuing.get(), goodSigner.get(),
                                 goodSignerKey.get(), goodAtStamp)),
       kOpenSigner, RevocationDataLine::kCarriedAnswerNotAllowed},
      {"a good answer signed by an OCSP responder of another CA",
       revokedSaysGood(goodAbout(revokedSigner.get(), issuing.get(),
                                 foreignDelegate.certificate.get(), foreignDelegate.key.get(),
                                 goodAtStamp)),
       kOpenSigner},
      {"a good answer of a CA of the issuer's name, carried beside the issuer",
       carriedocsp::WithCarriedCertificate(
           revokedSaysGood(goodAbout(revokedSigner.get(), namesake.certificate.get(),
                                     namesake.certificate.get(), namesake.key.get(), goodAtStamp)),
           namesake.der),
       kOpenSigner},
      {"a good answer of the issuer whose time ended a day before the stamp",
       revokedSaysGood(goodAbout(revokedSigner.get(), issuing.get(), issuing.get(),
                                 issuingKey.get(),
                                 {V_OCSP_CERTSTATUS_GOOD, *stamp - 2 * kDay, *stamp - kDay, 0})),
       kOpenSigner},
      {"a good answer of the issuer whose nextUpdate comes before its thisUpdate",
       revokedSaysGood(goodAbout(revokedSigner.get(), issuing.get(), issuing.get(),
                                 issuingKey.get(),
                                 {V_OCSP_CERTSTATUS_GOOD, *stamp + 2 * kHour, *stamp + kHour, 0})),
       kOpenSigner},
      {"a good answer of the issuer before the revoked one",
       carriedocsp::WithAnswers(revoked,
                                Joined({goodAbout(revokedSigner.get(), issuing.get(), issuing.get(),
                                                  issuingKey.get(), goodAtStamp),
                                        revokedAnswers.about[0]},
                                       revokedAnswers.others)),
       kRevokedSigner},
      {"a good answer of the issuer after the revoked one",
       carriedocsp::WithAnswers(revoked,
                                Joined({revokedAnswers.about[0],
                                        goodAbout(revokedSigner.get(), issuing.get(), issuing.get(),
                                                  issuingKey.get(), goodAtStamp)},
                                       revokedAnswers.others)),
       kRevokedSigner},
      {"the good answer's signature broken",
       carriedocsp::WithAnswers(
           good, Joined({WithBrokenSignature(goodAnswers.about[0])}, goodAnswers.others)),
       kOpenSigner},
      {"the good answer's DER cut short",
       carriedocsp::WithAnswers(good, Joined({truncated}, goodAnswers.others)),
       kOpenSigner | verifyflag::kAuthorityUnsettled},
      // The archive stamp no longer holds: the signature is not valid, whatever the answer says.
      {"archived, then its revoked answer replaced by a good one of the issuer",
       carriedocsp::WithAnswers(archivedRevoked,
                                Joined({goodAbout(revokedSigner.get(), issuing.get(), issuing.get(),
                                                  issuingKey.get(), goodAtStamp)},
                                       revokedAnswers.others)),
       verifyflag::kSignatureInvalid},
  };
  const auto down = RespondersDown();
  const std::u16string valid = VerifyText(verifytext::kCertificateValid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.document.empty());
    const WorkerRun run = Verified(c.document, 0, StampDate(c.document));
    const VerifyResult& result = run.job->result;
    EXPECT_EQ(run.job->flags.load(), c.flags);
    ASSERT_EQ(result.certificateStatus.size(), 1u);
    if (c.flags == 0) {
      EXPECT_EQ(result.certificateStatus[0], valid);
      // With the settings' OCSP check on, answers that settle the signer leave nothing to ask
      // of the silent responder or the user.
      const WorkerRun checked = Verified(c.document, 1, StampDate(c.document));
      EXPECT_EQ(checked.job->flags.load(), 0u);
      EXPECT_EQ(checked.record.questions, std::vector<int32_t>{});
      EXPECT_FALSE(Fetched(*checked.job));
    } else if ((c.flags & (kRevokedSigner | kOpenSigner)) != 0) {
      // Told why, never as valid.
      EXPECT_NE(result.certificateStatus[0], valid);
      EXPECT_FALSE(result.certificateStatus[0].empty());
    }
    if (c.why) {
      EXPECT_TRUE(result.certificateStatus[0].starts_with(RevocationDataText(*c.why)))
          << NarrowFromWide(result.certificateStatus[0]);
    }
  }
}

// The Id of the signature whose validation data hold the `block`-th OCSPValues element.
std::u16string OwnerOfOcspValues(const std::string& document, size_t block) {
  const size_t at =
      document.rfind("<ds:Signature ", carriedocsp::OcspValuesContent(document, block).begin);
  const size_t id = document.find("Id=\"", at);
  if (at == std::string::npos || id == std::string::npos) {
    return {};
  }
  return WideFromNarrow(document.substr(id + 4, document.find('"', id + 4) - id - 4));
}

// A file of three X-L signatures by the good signer, each with its own answers, judged with the
// responders out of reach: with the answers of one of them broken, in each place, that one is
// left open and the others stay valid.
TEST_F(WorkerCarriedOcspTest, SeveralSignaturesEachKeepTheirOwnVerdict) {
  constexpr size_t kSignatures = 3;
  std::string document = Signed(kGood);
  for (size_t n = 1; n < kSignatures; ++n) {
    KZ4XAdES x;
    const std::string object = "<Zalacznik nr=\"" + std::to_string(n) + "\">zażółć</Zalacznik>";
    ASSERT_TRUE(x.SetXMLToSign(1, "", object.c_str()));
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    ASSERT_TRUE(x.SetCertificateSHA1_2(
        signtest::Sha1Thumbprint(g_pki->Dir() / (std::string(kGood) + ".der")).c_str()));
    ASSERT_TRUE(x.SignEx(0, "", "", 1 | 4, 0, 2)) << engtest::ErrorText(x);
    document = engtest::Signed(x);
  }
  for (size_t n = 0; n < kSignatures; ++n) {
    document = Stamped(document, static_cast<int>(n));
  }
  for (size_t n = 0; n < kSignatures; ++n) {
    document = WithValidationData(document, static_cast<int>(n));
  }
  const std::u16string date = StampDate(document);
  const auto down = RespondersDown();
  for (size_t broken = 0; broken < kSignatures; ++broken) {
    SCOPED_TRACE("answers broken in the signature whose data stand " + std::to_string(broken + 1) +
                 ". in the file");
    std::vector<Bytes> answers = carriedocsp::Answers(document, broken);
    ASSERT_FALSE(answers.empty());
    for (Bytes& answer : answers) {
      answer = WithBrokenSignature(answer);
    }
    const std::string edited = carriedocsp::WithAnswers(document, answers, broken);
    const std::u16string owner = OwnerOfOcspValues(edited, broken);
    ASSERT_FALSE(owner.empty());
    std::set<std::u16string> verified;
    for (size_t n = 0; n < kSignatures; ++n) {
      SCOPED_TRACE("signature " + std::to_string(n));
      const WorkerRun run = Verified(edited, 0, date, static_cast<int32_t>(n));
      verified.insert(run.job->result.signatureId);
      const bool isBroken = run.job->result.signatureId == owner;
      EXPECT_EQ(run.job->flags.load(),
                isBroken ? verifyflag::kSignerUnsettled | verifyflag::kAuthorityUnsettled : 0u);
      EXPECT_EQ(run.job->result.certificateStatus.size(), 1u);
      EXPECT_EQ(
          run.job->result.certificateStatus == Texts{VerifyText(verifytext::kCertificateValid)},
          !isBroken);
    }
    EXPECT_EQ(verified.size(), kSignatures);
    EXPECT_EQ(verified.count(owner), 1u);
  }
}

// xadesjs's enveloped XAdES-BES by the PKI's signer; empty when xadesjs cannot be installed.
std::string XadesjsSignedBy(const std::string& name, const fs::path& output) {
  const kz4test::ProcessResult made =
      kz4test::RunProcess({"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs.mjs",
                           (g_pki->Dir() / (name + ".p8.der")).string(),
                           (g_pki->Dir() / (name + ".der")).string(), output.string()});
  if (made.exitCode == verifytest::kXadesjsMissing) {
    return {};
  }
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return made.exitCode == 0 ? kz4test::ReadFileBytes(output) : std::string();
}

// Another producer's signature, stamped and given its validation data by the engine: its carried
// answers judge it as they judge the engine's own, and an answer of a CA that only bears the
// issuer's name, put in place of the revocation, settles nothing.
TEST_F(WorkerCarriedOcspTest, XadesjsSignaturesAreJudgedByTheirCarriedAnswers) {
  EXPECT_FALSE(g_pki->Install(kGood, {}).empty());
  EXPECT_FALSE(g_pki->Install(kRevoked, {}).empty());
  const std::string good = XadesjsSignedBy(kGood, m_dir.path() / "xadesjs-good.xml");
  const std::string revoked = XadesjsSignedBy(kRevoked, m_dir.path() / "xadesjs-revoked.xml");
  if (good.empty() || revoked.empty()) {
    GTEST_SKIP() << "xadesjs cannot be installed (no npm registry)";
  }
  const std::string goodXL = WithValidationData(Stamped(good));
  const std::string revokedXL = WithValidationData(Stamped(revoked));
  const auto issuing = revocationtest::ReadCertificate(g_pki->Dir() / "issuing" / "ca.crt");
  const auto revokedSigner =
      revocationtest::ReadCertificate(g_pki->Dir() / (std::string(kRevoked) + ".crt"));
  ASSERT_TRUE(issuing && revokedSigner);
  const carriedocsp::Sorted answers =
      carriedocsp::SortedAnswers(carriedocsp::Answers(revokedXL), revokedSigner.get());
  ASSERT_EQ(answers.about.size(), 1u);
  const std::optional<std::time_t> stamp = MomentOfDateText(NarrowFromWide(StampDate(revokedXL)));
  ASSERT_TRUE(stamp);
  const carriedocsp::Made namesake =
      carriedocsp::MakeCertificate(X509_get_subject_name(issuing.get()), nullptr, nullptr, true);
  const Bytes namesakeSaysGood = revocationtest::MakeOcspAnswer(
      revokedSigner.get(), namesake.certificate.get(), namesake.certificate.get(),
      namesake.key.get(), {V_OCSP_CERTSTATUS_GOOD, *stamp - kHour, *stamp + kDay, 0});
  const std::string edited = carriedocsp::WithCarriedCertificate(
      carriedocsp::WithAnswers(revokedXL, Joined({namesakeSaysGood}, answers.others)),
      namesake.der);
  const struct Case {
    const char* name;
    const std::string& document;
    uint32_t flags;
  } cases[] = {
      {"good", goodXL, 0},
      {"revoked before the stamp", revokedXL, verifyflag::kSignerInvalid},
      {"the revocation replaced by a namesake CA's good answer", edited,
       verifyflag::kSignerUnsettled},
  };
  const auto down = RespondersDown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.document.empty());
    const WorkerRun run = Verified(c.document, 0, StampDate(c.document));
    EXPECT_EQ(run.job->flags.load(), c.flags);
    EXPECT_EQ(run.job->result.certificateStatus == Texts{VerifyText(verifytext::kCertificateValid)},
              c.flags == 0);
  }
}

// A "good" about the good signer replaced by one from a delegated responder of the issuing CA
// that is expired at the answer's time, lacks id-pkix-ocsp-nocheck (no status for it anywhere),
// or is not embedded in the answer: judged with every server out of reach, as the same answers
// fetched online are judged, beside `openssl ocsp -verify` (which asks no status of the
// responder).
TEST_F(WorkerCarriedOcspTest, CarriedRespondersAreJudgedAsOnlineOnes) {
  const fs::path dir = g_pki->Dir();
  const auto issuing = revocationtest::ReadCertificate(dir / "issuing/ca.crt");
  const auto issuingKey = revocationtest::ReadKey(dir / "issuing/ca.key");
  const auto goodSigner = revocationtest::ReadCertificate(dir / (std::string(kGood) + ".crt"));
  ASSERT_TRUE(issuing && issuingKey && goodSigner);
  const std::string good = WithValidationData(Stamped(Signed(kGood)));
  const carriedocsp::Sorted goodAnswers = carriedocsp::SortedAnswers(carriedocsp::Answers(good), goodSigner.get());
  ASSERT_EQ(goodAnswers.about.size(), 1u);
  const std::time_t now = std::time(nullptr);
  const revocationtest::OcspStatus goodNow{V_OCSP_CERTSTATUS_GOOD, now - kHour, now + kDay, 0};
  const auto responder = [&](std::time_t to, bool nocheck, long serial) {
    return delegated::Responder(issuing.get(), issuingKey.get(), now - 30 * kDay, to, nocheck, serial);
  };
  const carriedocsp::Made fresh = responder(now + 365 * kDay, true, 7101);
  const carriedocsp::Made expired = responder(now - 2 * kDay, true, 7102);
  const carriedocsp::Made withoutNocheck = responder(now + 365 * kDay, false, 7103);
  ASSERT_FALSE(fresh.der.empty() || expired.der.empty() || withoutNocheck.der.empty());
  const auto answerBy = [&](const carriedocsp::Made& by, unsigned long flags = 0) {
    return revocationtest::MakeOcspAnswer(goodSigner.get(), issuing.get(), by.certificate.get(), by.key.get(),
                                          goodNow, flags);
  };
  const auto carrying = [&](const Bytes& answer) {
    return carriedocsp::WithAnswers(good, Joined({answer}, goodAnswers.others));
  };
  constexpr uint32_t kOpen = verifyflag::kSignerUnsettled;
  const struct Case {
    const char* name;
    std::string document;
    Bytes answer;
    std::vector<X509*> openssl;  // offered to openssl ocsp -verify beside the answer
    const char* opensslSays;
    uint32_t flags;
  } cases[] = {
      {"control: a fresh delegated responder with nocheck", carrying(answerBy(fresh)), answerBy(fresh),
       {issuing.get()}, "OK", 0},
      {"a delegated responder expired two days before its answer", carrying(answerBy(expired)), answerBy(expired),
       {issuing.get()}, "refused", kOpen},
      {"a delegated responder without nocheck, no status of it anywhere", carrying(answerBy(withoutNocheck)),
       answerBy(withoutNocheck), {issuing.get()}, "OK", kOpen},
      {"the responder's certificate only among the carried certificates",
       carriedocsp::WithCarriedCertificate(carrying(answerBy(fresh, OCSP_NOCERTS)), fresh.der),
       answerBy(fresh, OCSP_NOCERTS), {issuing.get(), fresh.certificate.get()}, "OK", 0},
      {"the responder's certificate nowhere", carrying(answerBy(fresh, OCSP_NOCERTS)), answerBy(fresh, OCSP_NOCERTS),
       {issuing.get()}, "refused", kOpen},
  };
  const fs::path checks = dir / verifytest::RandomTag("openssl-ocsp");
  fs::create_directories(checks);
  const auto down = RespondersDown();
  const std::u16string valid = VerifyText(verifytext::kCertificateValid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.document.empty());
    EXPECT_EQ(delegated::OpensslOcspSays(checks, c.answer, dir / "root/ca.crt", c.openssl), c.opensslSays);
    for (const int32_t useOcsp : {0, 1}) {
      SCOPED_TRACE(useOcsp == 0 ? "OCSP off" : "OCSP on");
      const WorkerRun run = Verified(c.document, useOcsp, StampDate(c.document));
      const VerifyResult& result = run.job->result;
      EXPECT_EQ(run.job->flags.load() & (verifyflag::kSignerInvalid | kOpen), c.flags);
      ASSERT_EQ(result.certificateStatus.size(), 1u);
      EXPECT_EQ(result.certificateStatus[0] == valid, c.flags == 0) << NarrowFromWide(result.certificateStatus[0]);
    }
  }
}

// The carried data settle the signer only when they settle every level of its path: the good
// signer's X-L as made (answers about the signer and, from the root, about the issuing CA) and
// the same X-L with the root's answer about the issuing CA taken out, every server out of reach
// and no CRL at hand, OCSP off and on. The engine's VerifyCertificate with flags 0 (every level)
// and `openssl verify -crl_check_all` leave the cut path open; so does the page.
TEST_F(WorkerCarriedOcspTest, CarriedDataWithoutAnUpperLevelsStatusLeaveThePathOpen) {
  const fs::path dir = g_pki->Dir();
  const auto goodSigner = revocationtest::ReadCertificate(dir / (std::string(kGood) + ".crt"));
  const auto issuing = revocationtest::ReadCertificate(dir / "issuing/ca.crt");
  ASSERT_TRUE(goodSigner && issuing);
  const std::string good = WithValidationData(Stamped(Signed(kGood)));
  const std::vector<Bytes> answers = carriedocsp::Answers(good);
  ASSERT_EQ(carriedocsp::SortedAnswers(answers, goodSigner.get()).about.size(), 1u);
  const carriedocsp::Sorted caAnswers = carriedocsp::SortedAnswers(answers, issuing.get());
  ASSERT_EQ(caAnswers.about.size(), 1u) << "the X-L carries the root's answer about the issuing CA";
  std::vector<Bytes> withoutCa;
  std::copy_if(answers.begin(), answers.end(), std::back_inserter(withoutCa),
               [&](const Bytes& answer) { return answer != caAnswers.about[0]; });
  ASSERT_EQ(withoutCa.size() + 1, answers.size());
  const std::string cut = carriedocsp::WithAnswers(good, withoutCa);
  const auto down = RespondersDown();
  struct Row {
    const char* name;
    const std::string* document;
    int32_t useOcsp;
    uint32_t flags;  // kSignerInvalid | kSignerUnsettled
    bool valid;      // the page's "Certificate valid"
  };
  const Row rows[] = {
      {"every level carried, OCSP off", &good, 0, 0u, true},
      {"every level carried, OCSP on", &good, 1, 0u, true},
      {"the issuing CA's status left out, OCSP off", &cut, 0, verifyflag::kSignerUnsettled, false},
      {"the issuing CA's status left out, OCSP on", &cut, 1, verifyflag::kSignerUnsettled, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WorkerRun run = Verified(*row.document, row.useOcsp, StampDate(*row.document));
    EXPECT_EQ(run.job->flags.load() & (verifyflag::kSignerInvalid | verifyflag::kSignerUnsettled), row.flags);
    ASSERT_EQ(run.job->result.certificateStatus.size(), 1u);
    EXPECT_EQ(run.job->result.certificateStatus[0] == VerifyText(verifytext::kCertificateValid), row.valid)
        << NarrowFromWide(run.job->result.certificateStatus[0]);
  }
  // The engine's check of every level (flags 0) and openssl leave the cut path open.
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, cut.c_str()));
  int32_t levels = 0;
  EXPECT_FALSE(engine.VerifyCertificate(0, "", 0, 0, 0, &levels)) << std::hex << engine.GetLastError();
  const kz4test::ProcessResult openssl = kz4test::RunProcess(
      {"openssl", "verify", "-no-CApath", "-no-CAstore", "-crl_check_all", "-CAfile", (dir / "root/ca.crt").string(),
       "-untrusted", (dir / "issuing/ca.crt").string(), (dir / (std::string(kGood) + ".crt")).string()});
  EXPECT_NE((openssl.out + openssl.err).find("unable to get certificate CRL"), std::string::npos)
      << openssl.out << openssl.err;
}

}  // namespace
