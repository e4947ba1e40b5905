// The verification time the user chose decides: a signer revoked two hours after its signature's
// stamp is valid at a time between the two, with a line naming the revocation and its time, and
// not valid at a time after it, with both times named. The engine judges the revocation (a
// responder's answer asked by the page or by the engine's walk, a CRL of the stores, the answer
// the signature carries) and the page takes that judgement, with the OCSP switch on and off. On
// a PKI shaped as most users' is (root -> issuing CA -> signers, the same root -> the time-stamp
// authority, openssl ocsp responders for both CAs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "ClosedPort.h"
#include "FrameFolders.h"
#include "KZ4ErrorCodes.h"
#include "KorvandelApp.h"
#include "MomentTexts.h"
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
using Texts = std::vector<std::u16string>;

constexpr std::time_t kHour = 3600;
constexpr char kSigner[] = "chosen";

std::optional<sharedroot::SharedRootPki> g_pki;
bool g_made = false;

std::u16string DateText(std::time_t moment) {
  std::tm calendar{};
  char text[32] = {};
  gmtime_r(&moment, &calendar);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
  return WideFromNarrow(text);
}

class WorkerChosenTimeTest : public verifytest::SignedFixtures {
 protected:
  static void SetUpTestSuite() {
    g_pki = sharedroot::SharedRootPki::Make(verifytest::RandomTag("chosen-time"));
    g_made = g_pki && g_pki->MakeSigner(kSigner, "Zofia Chosen");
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
    ASSERT_TRUE(g_made);
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
    m_app.m_nTslMode = 2;
  }

  // The signer's stamped signature, its stamp's time, and the signer revoked two hours after
  // that time (the responder says so from then on); with the validation data made after the
  // revocation was registered when asked.
  struct Made {
    std::string stamped;
    std::string carried;
    std::time_t stampTime = 0;
    std::time_t revokedAt = 0;
  };
  static Made MakeRevokedAfterStamp(const std::vector<std::string>& crls) {
    Made made;
    EXPECT_FALSE(g_pki->Install(kSigner, {}).empty());
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>7.00</Kwota></Faktura>"));
    EXPECT_TRUE(x.SetCertificateSHA1_2(
        signtest::Sha1Thumbprint(g_pki->Dir() / (std::string(kSigner) + ".der")).c_str()));
    EXPECT_TRUE(x.SignXadesT(0x10, nullptr,
                             g_pki->TsaUrl(verifytest::RandomTag("chosen")).c_str(), nullptr,
                             nullptr))
        << engtest::ErrorText(x);
    made.stamped = engtest::Signed(x);
    const std::optional<std::time_t> stamp = MomentOfDateText(
        NarrowFromWide(AnalizeSign(1, WideFromNarrow(made.stamped)).GetXadesTTimeStamp(-1)));
    EXPECT_TRUE(stamp);
    made.stampTime = stamp.value_or(0);
    made.revokedAt = made.stampTime + 2 * kHour;
    EXPECT_TRUE(g_pki->Revoke(kSigner, made.revokedAt));
    if (!crls.empty()) {
      EXPECT_TRUE(g_pki->IssueCrls());
      EXPECT_FALSE(g_pki->Install(kSigner, crls).empty());
    }
    KZ4XAdES extender;
    EXPECT_TRUE(extender.SetSignatureFile(1, made.stamped.c_str()));
    EXPECT_TRUE(extender.AddXadesXL(0, "", 0, "")) << engtest::ErrorText(extender);
    made.carried = engtest::Signed(extender);
    return made;
  }

  // The worker's run at the date; every CRL question cancelled, the OCSP question answered No.
  std::shared_ptr<VerifyJob> Verified(const std::string& document, int32_t useOcsp,
                                      std::time_t date) {
    auto job = std::make_shared<VerifyJob>();
    job->documentText = WideFromNarrow(document);
    job->useOcsp = useOcsp;
    job->app = &m_app;
    job->result.verificationDate = DateText(date);
    const verifytest::PageRecord record = verifytest::RunAsPage(job, [](VerifyJob& j, int32_t q) {
      if (q == verifystep::kAskSignerCrlAddress) {
        j.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
      } else if (q == verifystep::kAskAuthorityCrlAddress) {
        j.step.store(verifystep::kAuthorityCrlAddressCancelled, std::memory_order_release);
      }
    });
    EXPECT_EQ(record.endState, kVerifyFinished);
    return job;
  }

  // The loopback responders (and the authority, on the same server) out of reach while it lives.
  static std::unique_ptr<kz4test::ScopedHttpSettings> RespondersDown() {
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    const int closed = kz4test::ClosedPort();
    EXPECT_TRUE(port && closed != 0);
    return std::make_unique<kz4test::ScopedHttpSettings>([&](kz4::http::HttpSettings& s) {
      s.connectTo = {"127.0.0.1:" + std::to_string(port.value_or(0)) +
                     ":127.0.0.1:" + std::to_string(closed)};
    });
  }

  // The engine's verdict with flags 0 (every level, a CRL or an answer for each), its walk
  // asking every responder: 1 valid, -1 not valid, with the record's code.
  static std::pair<bool, uint32_t> EngineVerdict(const std::string& document, std::time_t date) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    int32_t levels = 0;
    const bool valid =
        x.VerifyCertificate(0, NarrowFromWide(DateText(date)).c_str(), 0, 1, 0, &levels);
    return {valid, x.GetLastError()};
  }

  // `openssl verify -attime -crl_check_all` over the signer with the PKI's CRLs named.
  static std::string OpensslVerdict(std::time_t date,
                                    const std::vector<std::string>& files = {"root.crl.der",
                                                                             "issuing.crl.der"},
                                    const std::string& signer = kSigner) {
    const fs::path dir = g_pki->Dir();
    const fs::path crls = dir / "crls.pem";
    std::string pem;
    for (const std::string& crl : files) {
      pem += kz4test::RunProcess({"openssl", "crl", "-inform", "DER", "-in", (dir / crl).string()})
                 .out;
    }
    std::ofstream(crls, std::ios::trunc) << pem;
    const kz4test::ProcessResult run = kz4test::RunProcess(
        {"openssl", "verify", "-attime", std::to_string(date), "-crl_check_all", "-CAfile",
         (dir / "root" / "ca.crt").string(), "-untrusted", (dir / "issuing" / "ca.crt").string(),
         "-CRLfile", crls.string(), (dir / (signer + ".crt")).string()});
    return run.out + run.err;
  }

  // The certificate's serial number in hexadecimal, as openssl's CA databases write it.
  static std::string OpensslSerial(const fs::path& pem) {
    std::string serial =
        kz4test::RunProcess({"openssl", "x509", "-in", pem.string(), "-noout", "-serial"}).out;
    serial = serial.substr(serial.find('=') + 1);
    while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) {
      serial.pop_back();
    }
    return serial;
  }

  frametest::FrameFolders m_folders;
  CKorvandelApp m_app;
  ScriptedDialogServices m_dialogs;
  ScopedDialogServices m_dialogsInstalled{m_dialogs};
};

std::u16string LaterLine(std::time_t revokedAt, std::time_t date) {
  return FormatTexts(RevocationDataText(RevocationDataLine::kRevokedAfterTime),
                     {MomentText(revokedAt), MomentText(date)});
}

// Online: the responder answers "revoked" with the time two hours after the stamp. Between the
// stamp and the revocation the signer is valid and the revocation is named; after it, not valid
// with both times and the responder named; with the switch on (asked first) and off (asked when
// no CRL is at hand). The signature's own answers (X-L, every server stopped) judge the same.
TEST_F(WorkerChosenTimeTest, ARevocationAfterTheChosenTimeLeavesTheSignerValidThen) {
  const Made made = MakeRevokedAfterStamp({});
  const std::time_t between = made.stampTime + kHour;
  const std::time_t after = made.revokedAt + kHour;
  const struct Row {
    const char* name;
    bool carried;
    int32_t useOcsp;
    std::time_t date;
    bool valid;
  } rows[] = {
      {"online, OCSP on, between", false, 1, between, true},
      {"online, OCSP off, between", false, 0, between, true},
      {"online, OCSP on, at the revocation", false, 1, made.revokedAt, false},
      {"online, OCSP on, after", false, 1, after, false},
      {"online, OCSP off, after", false, 0, after, false},
      {"carried, OCSP off, between", true, 0, between, true},
      {"carried, OCSP on, between", true, 1, between, true},
      {"carried, OCSP on, after", true, 1, after, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<kz4test::ScopedHttpSettings> down;
    if (row.carried) {
      down = RespondersDown();
    }
    const auto job = Verified(row.carried ? made.carried : made.stamped, row.useOcsp, row.date);
    const VerifyResult& result = job->result;
    EXPECT_EQ(result.laterRevocationNotes.empty(), !row.valid);
    if (row.valid) {
      EXPECT_EQ(job->flags.load(), 0u);
      EXPECT_EQ(result.certificateStatus, Texts{VerifyText(verifytext::kCertificateValid)});
      EXPECT_EQ(result.laterRevocationNotes, Texts{LaterLine(made.revokedAt, row.date)});
    } else {
      // At a time after the revocation the authority's carried data need not settle it either
      // (the responders are out of reach): the signer's own verdict is what the row judges.
      EXPECT_EQ(job->flags.load() & (verifyflag::kSignerInvalid | verifyflag::kSignerUnsettled),
                verifyflag::kSignerInvalid);
      ASSERT_EQ(result.certificateStatus.size(), 1u);
      const std::u16string said =
          row.carried
              ? FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByCarriedAnswerIssued),
                            {MomentText(made.revokedAt), MomentText(row.date)})
              : FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByFetchedAnswer),
                            {MomentText(made.revokedAt), MomentText(row.date), result.ocspAddress});
      // The carried answer is named by its producedAt too, which the row does not know.
      EXPECT_EQ(result.certificateStatus[0].substr(0, row.carried ? said.find(u"%s") : said.size()),
                said.substr(0, row.carried ? said.find(u"%s") : said.size()));
    }
    if (!row.carried) {
      // The engine's own walk (every level, its responders asked) judges the same.
      const auto [valid, code] = EngineVerdict(made.stamped, row.date);
      EXPECT_EQ(valid, row.valid);
      EXPECT_EQ(code == KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, !row.valid) << std::hex << code;
    }
  }
}

// The CRLs of both CAs at hand, issued after the revocation was registered, and no responder
// asked: the list names the revocation with its date, and the engine judges that date against
// the time chosen. `openssl verify -attime -crl_check_all` says "certificate revoked" at both
// times: it takes any entry of a list in force for a revocation, whatever its date.
TEST_F(WorkerChosenTimeTest, AListIssuedLaterJudgesTheChosenTimeByTheRevocationDate) {
  const Made made = MakeRevokedAfterStamp({"root.crl.der", "issuing.crl.der"});
  const std::time_t between = made.stampTime + kHour;
  const std::time_t after = made.revokedAt + kHour;
  for (const auto& [date, valid] : {std::pair{between, true}, std::pair{after, false}}) {
    SCOPED_TRACE(valid ? "between" : "after");
    const auto job = Verified(made.stamped, 0, date);
    EXPECT_EQ(job->flags.load(), valid ? 0u : verifyflag::kSignerInvalid);
    // Judged by the lists of the stores: no responder was asked.
    for (const int32_t step : job->stepTrace) {
      EXPECT_NE(step, verifystep::kSignerOcsp);
    }
    if (valid) {
      EXPECT_EQ(job->result.laterRevocationNotes, Texts{LaterLine(made.revokedAt, date)});
    }
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, made.stamped.c_str()));
    int32_t levels = 0;
    EXPECT_EQ(x.VerifyCertificate(0, NarrowFromWide(DateText(date)).c_str(), 0, 0, 0, &levels),
              valid);
    EXPECT_EQ(x.GetLastError() == KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, !valid);
    EXPECT_EQ(x.LaterRevocation().has_value(), valid);
    EXPECT_NE(OpensslVerdict(date).find("certificate revoked"), std::string::npos);
  }
}

// Every level is judged as the engine's check with flags 0 and `openssl verify -crl_check_all`
// judge it: with the root's responder not knowing the issuing CA and no list of the root at hand,
// the signer's "good" leaves the status open (the page, the engine and openssl agree); with the
// root's list issued and at hand, all three say valid.
TEST_F(WorkerChosenTimeTest, ALevelAboveWithoutAListOrAnAnswerLeavesTheStatusOpen) {
  // A signer of its own: the other rows revoke theirs.
  const std::string signer = verifytest::RandomTag("upper");
  ASSERT_TRUE(g_pki->MakeSigner(signer, "Adam Upper"));
  ASSERT_FALSE(g_pki->Install(signer, {}).empty());
  KZ4XAdES x;
  ASSERT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>9.00</Kwota></Faktura>"));
  ASSERT_TRUE(x.SetCertificateSHA1_2(
      signtest::Sha1Thumbprint(g_pki->Dir() / (signer + ".der")).c_str()));
  ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
  const std::string signed_ = engtest::Signed(x);
  // The root's database without the issuing CA, for this test only: its responder says
  // "unknown" for it.
  const fs::path rootIndex = g_pki->Dir() / "root" / "index.txt";
  const std::string kept = kz4test::RunProcess({"cat", rootIndex.string()}).out;
  std::string withoutIssuing;
  const std::string issuingSerial = OpensslSerial(g_pki->Dir() / "issuing" / "ca.crt");
  size_t from = 0;
  while (from < kept.size()) {
    const size_t end = kept.find('\n', from);
    const std::string line = kept.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
    if (line.find("\t" + issuingSerial + "\t") == std::string::npos) {
      withoutIssuing += line;
    }
    from = end == std::string::npos ? kept.size() : end + 1;
  }
  ASSERT_NE(withoutIssuing, kept);
  std::ofstream(rootIndex, std::ios::trunc) << withoutIssuing << std::flush;
  const std::time_t now = std::time(nullptr);
  {
    const auto job = Verified(signed_, 1, now);
    EXPECT_EQ(job->flags.load() & (verifyflag::kSignerInvalid | verifyflag::kSignerUnsettled),
              verifyflag::kSignerUnsettled);
    const auto [valid, code] = EngineVerdict(signed_, now);
    EXPECT_FALSE(valid);
    EXPECT_EQ(code, KZ4ER_NO_VALID_CRL) << std::hex << code;
    EXPECT_NE(OpensslVerdict(now, {"issuing.crl.der"}, signer).find("unable to get certificate CRL"),
              std::string::npos);
  }
  std::ofstream(rootIndex, std::ios::trunc) << kept << std::flush;
  ASSERT_TRUE(g_pki->IssueCrls());
  ASSERT_FALSE(g_pki->Install(signer, {"root.crl.der"}).empty());
  const auto job = Verified(signed_, 1, now);
  EXPECT_EQ(job->flags.load(), 0u);
  EXPECT_TRUE(EngineVerdict(signed_, now).first);
  EXPECT_NE(OpensslVerdict(now, {"root.crl.der", "issuing.crl.der"}, signer).find(": OK"),
            std::string::npos);
}

// An X-L whose stamp was made three hours ago and whose carried CRLs (the root's and the issuing
// CA's) were issued a minute ago, after it: revocation data fetched after signing, the normal
// case. Judged at the stamp's time from the stores (the lists in "CA") the signer is valid, as
// the engine's VerifyCertificate with flags 0 says; from the data the signature carries (lists
// removed from the stores, every server out of reach) the page gives the same verdict, at the
// stamp's time and now.
TEST_F(WorkerChosenTimeTest, CarriedListsIssuedAfterTheStampSettleIt) {
  const std::string signer = verifytest::RandomTag("late-lists");
  ASSERT_TRUE(g_pki->MakeSigner(signer, "Ola Later", false));
  ASSERT_FALSE(g_pki->Install(signer, {}).empty());
  KZ4XAdES x;
  ASSERT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>3.00</Kwota></Faktura>"));
  ASSERT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(g_pki->Dir() / (signer + ".der")).c_str()));
  ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
  const std::string plain = engtest::Signed(x);
  const std::time_t back = std::time(nullptr) - 3 * kHour;
  const std::string datedTag = verifytest::RandomTag("dated");
  {
    KZ4XAdES refused;
    ASSERT_TRUE(refused.SetSignatureFile(1, plain.c_str()));
    EXPECT_FALSE(refused.XadesTSign(0, "", g_pki->TsaUrl("at/" + std::to_string(back) + "/" + datedTag).c_str(),
                                    nullptr, nullptr));
  }
  KZ4XAdES stamper;
  ASSERT_TRUE(stamper.SetSignatureFile(1, plain.c_str()));
  ASSERT_TRUE(stamper.XadesTSign(0, "", g_pki->TsaUrl(verifytest::RandomTag("sound")).c_str(), nullptr, nullptr))
      << engtest::ErrorText(stamper);
  std::string stamped = engtest::Signed(stamper);
  const std::optional<int> port = kz4test::ResponderPort("ocsp");
  ASSERT_TRUE(port);
  const fs::path reply = g_pki->Dir() / (datedTag + ".tsr");
  const fs::path token = g_pki->Dir() / (datedTag + ".der");
  ASSERT_EQ(kz4test::RunProcess({"curl", "-s", "--noproxy", "127.0.0.1", "-o", reply.string(),
                                 "http://127.0.0.1:" + std::to_string(*port) + "/tsa-reply/" + datedTag})
                .exitCode,
            0);
  ASSERT_EQ(kz4test::RunProcess({"openssl", "ts", "-reply", "-in", reply.string(), "-token_out", "-out", token.string()})
                .exitCode,
            0);
  const size_t at = stamped.find("EncapsulatedTimeStamp Id=");
  ASSERT_NE(at, std::string::npos);
  const size_t open = stamped.find('>', at) + 1;
  const std::string tokenBytes = kz4test::ReadFileBytes(token);
  stamped.replace(open, stamped.find("</", open) - open,
                  BytesToBase64Text(std::vector<unsigned char>(tokenBytes.begin(), tokenBytes.end())));
  const std::optional<std::time_t> stampTime =
      MomentOfDateText(NarrowFromWide(AnalizeSign(1, WideFromNarrow(stamped)).GetXadesTTimeStamp(-1)));
  ASSERT_TRUE(stampTime);
  EXPECT_LE(std::abs(*stampTime - back), 5);
  ASSERT_TRUE(g_pki->IssueCrls());
  ASSERT_FALSE(g_pki->Install(signer, {"root.crl.der", "issuing.crl.der"}).empty());
  // From the stores, at the stamp's time: valid.
  {
    const auto job = Verified(stamped, 0, *stampTime);
    EXPECT_EQ(job->flags.load(), 0u) << "from the stores";
    const auto [valid, code] = EngineVerdict(stamped, *stampTime);
    EXPECT_TRUE(valid) << std::hex << code;
  }
  KZ4XAdES extender;
  ASSERT_TRUE(extender.SetSignatureFile(1, stamped.c_str()));
  ASSERT_TRUE(extender.AddXadesXL(0, "", 0, "")) << engtest::ErrorText(extender);
  const std::string carried = engtest::Signed(extender);
  ASSERT_NE(carried.find("EncapsulatedCRLValue"), std::string::npos);
  {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    // A copy: each deletion replaces the store's snapshot.
    const std::vector<kz4::certstore::CrlContextPtr> lists = ca->Snapshot().Crls();
    ASSERT_FALSE(lists.empty());
    for (const kz4::certstore::CrlContextPtr& crl : lists) {
      ca->DeleteCrl(*crl);
    }
  }
  const auto down = RespondersDown();
  for (const auto& [date, name] : {std::pair{*stampTime, "at the stamp's time"},
                                   std::pair{std::time(nullptr), "now"}}) {
    SCOPED_TRACE(name);
    const auto job = Verified(carried, 0, date);
    EXPECT_EQ(job->flags.load(), 0u);
    ASSERT_EQ(job->result.certificateStatus.size(), 1u);
    EXPECT_EQ(job->result.certificateStatus[0], VerifyText(verifytext::kCertificateValid))
        << NarrowFromWide(job->result.certificateStatus[0]);
  }
}

}  // namespace
