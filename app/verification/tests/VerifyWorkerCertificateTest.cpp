// Worker runs whose signer's certificate is settled by OCSP, by a CRL the user names, by the CRL
// or responder its own certificate names, or left unsettled: the loopback OCSP responder's log
// shows the requests, and the application object's server lists show what a Yes to the OCSP
// question locked and what a run learned.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CertificateStatusSupport.h"
#include "CrlContext.h"
#include "CurrentScreenTexts.h"
#include "LanguageTextLists.h"
#include "MomentTexts.h"
#include "ProgramValues.h"
#include "ScopedHttpSettings.h"
#include "ServedFile.h"
#include "TestEnv.h"
#include "VerificationTestSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"

namespace {

namespace fs = std::filesystem;
using verifytest::PageScript;
using verifytest::ServerEntry;
using Texts = std::vector<std::u16string>;

class WorkerCertificateTest : public verifytest::CertificateStatusFixture {
 protected:
  void SetUp() override {
    CertificateStatusFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto ocsp = verifytest::ServerPort("ocsp");
    if (!ocsp || !kz4test::HttpPorts()) {
      GTEST_SKIP() << "loopback OCSP responder or HTTP server not running";
    }
    m_ocspPort = *ocsp;
    m_httpPort = kz4test::HttpPorts()->http;
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
    AddCrl("crl-root.crl.der");
    // The program's carried list: the engine judges the chain in one call (the national list
    // does not hold the test PKI, and its first answer would stand).
    m_app.m_nTslMode = 2;
  }

  void AddCrl(const std::string& file) const {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    ca->AddCrl(kz4::certstore::CrlContext::FromDer(Pki(file)));
  }

  // Signed by the test PKI's certificate of that name (its key joins "MY").
  std::string SignedBy(const std::string& name) {
    if (name != "signer") {
      m_store->Add(m_pki, name, "kz4-worker-" + name);
    }
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>"));
    EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(m_pki / (name + ".der")).c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  std::shared_ptr<VerifyJob> JobFor(const std::string& document, int32_t useOcsp,
                                    std::time_t date = std::time(nullptr)) {
    auto job = std::make_shared<VerifyJob>();
    job->documentText = WideFromNarrow(document);
    job->result.verificationDate = DateText(date);
    job->useOcsp = useOcsp;
    job->app = &m_app;
    return job;
  }

  // A verification date as the page writes it.
  static std::u16string DateText(std::time_t moment) {
    std::tm calendar{};
    char text[32] = {};
    gmtime_r(&moment, &calendar);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
    return WideFromNarrow(text);
  }

  // When the CA's database says the test PKI's certificate of that name was revoked.
  std::time_t RevokedAt(const std::string& name) const {
    const std::string serials = PkiText("serials.txt");
    const size_t at = serials.find(name + "=");
    const std::string serial =
        serials.substr(at + name.size() + 1, serials.find('\n', at) - at - name.size() - 1);
    const std::string index = PkiText("ca/index.txt");
    const size_t line = index.rfind('\n', index.find("\t" + serial + "\t")) + 1;
    std::tm calendar{};
    strptime(index.substr(index.find('\t', index.find('\t', line) + 1) + 1, 12).c_str(),
             "%y%m%d%H%M%S", &calendar);
    return timegm(&calendar);
  }

  // What the run tells of a certificate the responder at `url` says was revoked at `revoked`,
  // judged at `date`.
  static std::u16string RevokedText(std::time_t revoked, std::time_t date, const std::string& url) {
    return FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByFetchedAnswer),
                       {MomentText(revoked), MomentText(date), WideFromNarrow(url)});
  }

  std::string OcspUrl(const std::string& route) const {
    return "http://127.0.0.1:" + std::to_string(m_ocspPort) + route;
  }

  int m_ocspPort = 0;
  int m_httpPort = 0;
};

TEST_F(WorkerCertificateTest, SignerSettledByOcspOrByTheUsersCrl) {
  const std::string good = SignedBy("signer");
  const std::string revoked = SignedBy("signer-revoked");
  const std::string silent = "http://127.0.0.1:1/ocsp";
  const std::string goodRoute = "/ocsp/keep/" + verifytest::RandomTag("worker-good");
  const std::string revokedRoute = "/ocsp/keep/" + verifytest::RandomTag("worker-revoked");
  const std::time_t runDate = std::time(nullptr);
  const std::time_t revokedAt = RevokedAt("signer-revoked");
  // Every text a row expects, as it reads in one language.
  const auto textsIn = [&](int language) {
    const ScopedTextLanguage in(language);
    // A status left open says which responder did not answer, then that no CRL could be had.
    const auto silentText = [](const std::u16string& responder) {
      return FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent), {responder}) +
             u"; " + VerifyText(verifytext::kNoRevocationList);
    };
    return Texts{VerifyText(22),
                 VerifyText(23),
                 VerifyText(25),
                 VerifyText(31),
                 silentText(u"http://127.0.0.1/ocsp"),
                 silentText(WideFromNarrow(silent)),
                 RevokedText(revokedAt, runDate, OcspUrl(revokedRoute))};
  };
  std::vector<Texts> languages;
  for (int language = 0; language < g_pLanguageTexts.LanguageCount(); ++language) {
    languages.push_back(textsIn(language));
  }
  const Texts expected = textsIn(g_nLanguage);
  const std::u16string& t23 = expected[1];
  const std::u16string& t25 = expected[2];
  const std::u16string& t31 = expected[3];
  const std::u16string& silentOwnResponder = expected[4];
  const std::u16string& silentResponder = expected[5];
  const std::u16string& revokedBeforeTheRun = expected[6];
  // An expected text as it reads in another language.
  const auto inLanguage = [&](const Texts& texts, int language) {
    Texts translated;
    for (const std::u16string& text : texts) {
      const auto at = std::find(expected.begin(), expected.end(), text);
      translated.push_back(at == expected.end()
                               ? text
                               : languages[static_cast<size_t>(language)]
                                          [static_cast<size_t>(at - expected.begin())]);
    }
    return translated;
  };
  const kz4test::ServedFile crl("intermediate.crl", PkiText("crl-intermediate.crl.der"));
  const std::u16string crlAddress =
      WideFromNarrow("http://127.0.0.1:" + std::to_string(m_httpPort) + crl.path());

  const PageScript none = [](VerifyJob&, int32_t question) {
    ADD_FAILURE() << "unexpected question " << question;
  };
  const PageScript nameCrl = [&](VerifyJob& job, int32_t question) {
    EXPECT_EQ(question, verifystep::kAskSignerCrlAddress);
    job.analysis.m_strCrlAddress = crlAddress;
  };
  const PageScript cancelCrl = [](VerifyJob& job, int32_t question) {
    EXPECT_EQ(question, verifystep::kAskSignerCrlAddress);
    job.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
  };
  // Yes to the OCSP question: the page locks every entry of the responder that was asked.
  const PageScript lockResponder = [&](VerifyJob& job, int32_t question) {
    EXPECT_EQ(question, verifystep::kAfterOcsp);
    {
      std::lock_guard<std::mutex> lock(m_app.m_serverListsLock);
      for (size_t i = 0; i < m_app.m_ocspUrls.size(); ++i) {
        if (!job.result.ocspAddress.empty() && m_app.m_ocspUrls[i] == job.result.ocspAddress) {
          m_app.m_ocspLocks[i] = 1;
        }
      }
    }
    m_app.SaveCrl();  // takes the lock itself
  };
  const PageScript sayNo = [](VerifyJob&, int32_t question) {
    EXPECT_EQ(question, verifystep::kAfterOcsp);
  };

  const std::vector<int32_t> chainSteps = {1, 5, 6, 19, 20, 22, 32, 33, 34};
  // A revoked answer goes to the engine's judgement at the verification time too (step 20).
  const std::vector<int32_t> ocspSteps = {1, 5, 6, 17, 18, 19, 20, 22, 32, 33, 34};
  // A good answer tells the revocation status only: the chain is judged after it.
  const std::vector<int32_t> goodSteps = {1, 5, 6, 17, 18, 19, 20, 22, 32, 33, 34};

  const struct Case {
    const char* name;
    bool intermediateCrl;  // added to "CA" before the run
    std::string document;
    int32_t useOcsp;
    std::string ocspUrl;  // configured for the intermediate; empty: no entry
    PageScript script;
    std::vector<int32_t> questions;
    std::vector<int32_t> steps;
    uint32_t flags;
    Texts resultLines;
    Texts certificateStatus;  // {u"*"}: the engine's description of the failure
    Texts qualified;
    bool ocspLocked;
  } cases[] = {
      // With no CRL the responder the certificate names is asked (nothing listens at its
      // port-less loopback address) before the user is asked for a list. A list the user names
      // stays in the store for the rows after.
      {"no CRL, the user cancels",
       false,
       good,
       0,
       "",
       cancelCrl,
       {23},
       {1, 5, 6, 19, 20, 21, 17, 22, 23, 32, 33, 34},
       0x10,
       {t31},
       {silentOwnResponder},
       {},
       false},
      {"no CRL, OCSP on, the responder silent, No, the user cancels",
       false,
       good,
       1,
       silent,
       [](VerifyJob& job, int32_t question) {
         if (question == verifystep::kAskSignerCrlAddress) {
           job.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
         }
       },
       {18, 23},
       {1, 5, 6, 17, 18, 18, 19, 20, 21, 22, 23, 32, 33, 34},
       0x10,
       {t31},
       {silentResponder},
       {},
       false},
      {"no CRL, the user names one",
       false,
       good,
       0,
       "",
       nameCrl,
       {23},
       {1, 5, 6, 19, 20, 21, 17, 22, 23, 32, 33, 34},
       0,
       {t31},
       {t23},
       {t25},
       false},
      {"OCSP off: the chain and the CRL",
       true,
       good,
       0,
       OcspUrl(goodRoute),
       none,
       {},
       chainSteps,
       0,
       {t31},
       {t23},
       {t25},
       false},
      {"OCSP good: the chain still judged",
       true,
       good,
       1,
       OcspUrl(goodRoute),
       none,
       {},
       goodSteps,
       0,
       {t31},
       {t23},
       {t25},
       false},
      {"OCSP revoked",
       true,
       revoked,
       1,
       OcspUrl(revokedRoute),
       none,
       {},
       ocspSteps,
       0x8,
       {t31, revokedBeforeTheRun},
       {revokedBeforeTheRun},
       {},
       false},
      {"OCSP answer signed without the OCSP purpose: the CRL decides",
       true,
       revoked,
       1,
       OcspUrl("/ocsp/foreign"),
       sayNo,
       {18},
       {1, 5, 6, 17, 18, 18, 19, 20, 22, 32, 33, 34},
       0x8,
       {t31},
       {u"*"},
       {},
       false},
      {"no OCSP answer, Yes locks the responder",
       true,
       good,
       1,
       silent,
       lockResponder,
       {18},
       {1, 5, 6, 17, 18, 18, 19, 20, 22, 32, 33, 34},
       0,
       {t31},
       {t23},
       {t25},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.intermediateCrl) {
      AddCrl("crl-intermediate.crl.der");
    }
    std::vector<ServerEntry> ocsp;
    if (!c.ocspUrl.empty()) {
      ocsp.push_back({kIntermediateName, WideFromNarrow(c.ocspUrl), m_intermediateSha1, 0});
    }
    SetServers({}, ocsp);
    const auto job = JobFor(c.document, c.useOcsp, runDate);
    const verifytest::PageRecord record = verifytest::RunAsPage(job, c.script);
    EXPECT_EQ(record.endState, kVerifyFinished);
    EXPECT_EQ(record.questions, c.questions);
    EXPECT_EQ(job->stepTrace, c.steps);
    EXPECT_EQ(job->flags.load(), c.flags);
    EXPECT_EQ(job->result.resultLines, c.resultLines);
    if (c.certificateStatus == Texts{u"*"}) {
      ASSERT_EQ(job->result.certificateStatus.size(), 1u);
      EXPECT_FALSE(job->result.certificateStatus[0].empty());
      EXPECT_EQ(job->result.certificateStatus[0], job->certificateErrorText);
    } else {
      EXPECT_EQ(job->result.certificateStatus, c.certificateStatus);
    }
    EXPECT_EQ(job->result.qualified, c.qualified);
    if (c.useOcsp != 0) {
      // The responder asked is the one the result names.
      EXPECT_EQ(NarrowFromWide(job->result.ocspAddress), c.ocspUrl);
    }
    if (c.ocspUrl.rfind(OcspUrl("/ocsp/keep/"), 0) == 0) {
      EXPECT_EQ(kz4test::OcspServerLogMentions(c.ocspUrl.substr(c.ocspUrl.find("/ocsp"))),
                c.useOcsp != 0);
    }
    if (c.ocspLocked) {
      const std::optional<std::string> saved = VerifyXml();
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(*saved,
                verifytest::ExpectedVerifyXml(
                    m_app.m_nTslMode, m_app.m_bUseOcsp, {},
                    {{kIntermediateName, WideFromNarrow(c.ocspUrl), m_intermediateSha1, 1}}));
    }
    // The findings read in every language as that language tells them, after the run.
    const Texts failure = job->result.certificateStatus;
    for (int language = 0; language < g_pLanguageTexts.LanguageCount(); ++language) {
      SCOPED_TRACE(language);
      for (Texts* texts :
           {&job->result.resultLines, &job->result.certificateStatus, &job->result.qualified}) {
        job->texts.PutInLanguage(*texts, language);
      }
      job->texts.PutInLanguage(job->certificateErrorText, language);
      EXPECT_EQ(job->result.resultLines, inLanguage(c.resultLines, language));
      EXPECT_EQ(job->result.qualified, inLanguage(c.qualified, language));
      if (c.certificateStatus == Texts{u"*"}) {
        EXPECT_EQ(job->result.certificateStatus[0], job->certificateErrorText);
        EXPECT_EQ(failure[0] == job->certificateErrorText, language == g_nLanguage);
      } else {
        EXPECT_EQ(job->result.certificateStatus, inLanguage(c.certificateStatus, language));
      }
    }
  }
}

// A responder's "revoked" is judged by the engine at the verification time, whichever time that
// is (a time stamp's, a date the user chose, the present): at a time before the revocation the
// certificate was valid, and the run names the revocation and that it came later; at a time
// after it the certificate is not valid, and the run says when it was revoked, before which
// time, and which responder said so, in every language.
TEST_F(WorkerCertificateTest, ResponderRevocationIsJudgedAtTheVerificationTime) {
  const std::string revoked = SignedBy("signer-revoked");
  const std::time_t revokedAt = RevokedAt("signer-revoked");
  const std::string url = OcspUrl("/ocsp/keep/" + verifytest::RandomTag("worker-revoked-at"));
  const PageScript none = [](VerifyJob&, int32_t question) {
    ADD_FAILURE() << "unexpected question " << question;
  };
  enum class Said { kValidRevokedLater, kRevokedWithTimes };
  const struct Row {
    const char* name;
    std::time_t date;
    uint32_t flags;
    Said said;
  } rows[] = {
      {"an hour before the revocation", revokedAt - 3600, 0, Said::kValidRevokedLater},
      {"a second before the revocation", revokedAt - 1, 0, Said::kValidRevokedLater},
      {"at the revocation", revokedAt, 0x8, Said::kRevokedWithTimes},
      {"a second after the revocation", revokedAt + 1, 0x8, Said::kRevokedWithTimes},
      {"an hour after the revocation", revokedAt + 3600, 0x8, Said::kRevokedWithTimes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetServers({}, {{kIntermediateName, WideFromNarrow(url), m_intermediateSha1, 0}});
    const auto job = JobFor(revoked, 1, row.date);
    const verifytest::PageRecord record = verifytest::RunAsPage(job, none);
    EXPECT_EQ(record.endState, kVerifyFinished);
    EXPECT_EQ(job->flags.load(), row.flags);
    for (int language = 0; language < g_pLanguageTexts.LanguageCount(); ++language) {
      SCOPED_TRACE(language);
      job->texts.PutInLanguage(job->result.resultLines, language);
      job->texts.PutInLanguage(job->result.certificateStatus, language);
      const ScopedTextLanguage in(language);
      if (row.said == Said::kValidRevokedLater) {
        const std::u16string later =
            FormatTexts(RevocationDataText(RevocationDataLine::kRevokedAfterTime),
                        {MomentText(revokedAt), MomentText(row.date)});
        // Named under the verdict, which it leaves valid.
        job->texts.PutInLanguage(job->result.laterRevocationNotes, language);
        EXPECT_EQ(job->result.resultLines, Texts{VerifyText(31)});
        EXPECT_EQ(job->result.laterRevocationNotes, Texts{later});
        EXPECT_EQ(job->result.certificateStatus, Texts{VerifyText(23)});
      } else {
        const std::u16string said = RevokedText(revokedAt, row.date, url);
        EXPECT_EQ(job->result.resultLines, (Texts{VerifyText(31), said}));
        EXPECT_EQ(job->result.certificateStatus, Texts{said});
      }
    }
  }
}

// The addresses the signer's certificate names (port-less loopback ones, mapped onto the OCSP
// responder's port, which serves the CRLs too) settle its status when no server is configured,
// and the run learns them: a CRL address is appended, an issuer's OCSP entry without an address
// is filled, and a second run appends nothing.
TEST_F(WorkerCertificateTest, AddressesOfTheCertificateAreUsedAndLearned) {
  const kz4test::ScopedHttpSettings mapping([this](kz4::http::HttpSettings& s) {
    s.connectTo = {"127.0.0.1:80:127.0.0.1:" + std::to_string(m_ocspPort)};
  });
  const std::string good = SignedBy("signer");
  const std::u16string t23 = VerifyText(23);
  const std::u16string t25 = VerifyText(25);
  const PageScript none = [](VerifyJob&, int32_t question) {
    ADD_FAILURE() << "unexpected question " << question;
  };
  const std::u16string crlOfCertificate = u"http://127.0.0.1/crl/intermediate.crl";
  const std::u16string ocspOfCertificate = u"http://127.0.0.1/ocsp";

  const struct Case {
    const char* name;
    int32_t useOcsp;
    std::vector<ServerEntry> ocspBefore;
    int runs;
    std::vector<int32_t> steps;  // of every run
    size_t crlsInCaAfter;        // the root's CRL is there from the start
    std::vector<ServerEntry> crlSaved;
    std::vector<ServerEntry> ocspSaved;
  } cases[] = {
      // The chain check finds no CRL of the intermediate: the one at the certificate's address
      // is installed and the status judged again.
      {"OCSP off, CRL only at the certificate's address",
       0,
       {},
       1,
       {1, 5, 6, 19, 20, 21, 20, 22, 32, 33, 34},
       2,
       {{kIntermediateName, crlOfCertificate, m_intermediateSha1, 0}},
       {}},
      {"OCSP on, the issuer's OCSP entry has an empty address; two runs",
       1,
       {{kIntermediateName, u"", m_intermediateSha1, 0}},
       2,
       {1, 5, 6, 17, 18, 19, 20, 22, 32, 33, 34},
       1,
       {},
       {{kIntermediateName, ocspOfCertificate, m_intermediateSha1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetServers({}, c.ocspBefore);
    ASSERT_EQ(CrlsInCa(), 1u);
    for (int run = 1; run <= c.runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const auto job = JobFor(good, c.useOcsp);
      const verifytest::PageRecord record = verifytest::RunAsPage(job, none);
      EXPECT_EQ(record.endState, kVerifyFinished);
      EXPECT_TRUE(record.questions.empty());
      EXPECT_EQ(job->stepTrace, c.steps);
      EXPECT_EQ(job->flags.load(), 0u);
      EXPECT_EQ(job->result.certificateStatus, Texts{t23});
      EXPECT_EQ(job->result.qualified, Texts{t25});
      EXPECT_EQ(job->result.ocspAddress, c.useOcsp != 0 ? ocspOfCertificate : u"");
      EXPECT_EQ(CrlsInCa(), c.crlsInCaAfter);
      EXPECT_EQ(VerifyXml(), verifytest::ExpectedVerifyXml(m_app.m_nTslMode, m_app.m_bUseOcsp,
                                                           c.crlSaved, c.ocspSaved));
    }
    // Back to the start for the next case: only the root's CRL installed.
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    for (const auto& crl : ca->Snapshot().Crls()) {
      if (crl->Der() != Pki("crl-root.crl.der")) {
        ca->DeleteCrl(*crl);
      }
    }
  }
}

}  // namespace
