// Hand-edited copies of signatures made at test time, run through the verification worker with
// the test as the page: none may come back with flags 0, and none may show a good certificate
// status for a signer whose certificate is revoked. The certificates are judged against stores
// of the test's own holding the test PKI's chain and CRLs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AnalizeSign.h"
#include "common/Base64Text.h"
#include "ChainTestSupport.h"
#include "FrameFolders.h"
#include "ProgramValues.h"
#include "ScriptedDialogServices.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"

namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::u16string>;

constexpr char kUnsignedEnd[] = "</xades:UnsignedSignatureProperties>";

// The text between the first `open` tag's end and the next '<'.
std::string TextOf(const std::string& document, const std::string& open) {
  const size_t at = document.find(open);
  EXPECT_NE(at, std::string::npos) << open;
  const size_t begin = document.find('>', at) + 1;
  return document.substr(begin, document.find('<', begin) - begin);
}

std::string WithTextOf(std::string document, const std::string& open, const std::string& text) {
  const size_t at = document.find(open);
  EXPECT_NE(at, std::string::npos) << open;
  const size_t begin = document.find('>', at) + 1;
  return document.replace(begin, document.find('<', begin) - begin, text);
}

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << from;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string WithoutDeclaration(const std::string& document) {
  return document.rfind("<?xml", 0) == 0 ? document.substr(document.find("?>") + 2) : document;
}

// The test PKI's chain and CRLs in the stores the certificate checks read.
struct ChainStoresWithCrls {
  explicit ChainStoresWithCrls(const fs::path& pki) {
    stores.AddCertificate("ROOT", pki / "root.der");
    stores.AddCertificate("CA", pki / "intermediate.der");
    stores.AddCrl(pki / "crl-root.crl.der");
    stores.AddCrl(pki / "crl-intermediate.crl.der");
  }
  kz4test::ChainStores stores;
};

class WorkerTamperingTest : public verifytest::SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto tsa = verifytest::ServerPort("tsa");
    if (!tsa) {
      GTEST_SKIP() << "loopback time-stamp authority not running";
    }
    m_tsaPort = *tsa;
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
  }

  std::string Base64Of(const std::string& file) const {
    const std::string bytes = kz4test::ReadFileBytes(m_pki / file);
    return BytesToBase64Text(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }

  // Validation values holding the certificates and CRLs (files of the test PKI) in that order.
  std::string Values(const std::vector<std::string>& certificates,
                     const std::vector<std::string>& crls) const {
    std::string values = "<xades:CertificateValues>";
    for (const std::string& c : certificates) {
      values += "<xades:EncapsulatedX509Certificate>" + Base64Of(c) +
                "</xades:EncapsulatedX509Certificate>";
    }
    values += "</xades:CertificateValues><xades:RevocationValues><xades:CRLValues>";
    for (const std::string& c : crls) {
      values += "<xades:EncapsulatedCRLValue>" + Base64Of(c) + "</xades:EncapsulatedCRLValue>";
    }
    return values + "</xades:CRLValues></xades:RevocationValues>";
  }

  std::string SignedBy(const std::string& name, const std::string& content) {
    if (name != "signer") {
      m_store->Add(m_pki, name, "kz4-tamper-" + name);
    }
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", content.c_str()));
    EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(m_pki / (name + ".der")).c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  std::string StampedBy(const std::string& name, const std::string& content) {
    return Stamped(SignedBy(name, content), m_tsaPort, verifytest::RandomTag("worker-tamper-t"));
  }

  // The stamped document with the values as its last unsigned properties, archive-stamped by
  // the loopback authority: the attacker's own stamp over made-up data.
  std::string Archived(const std::string& document, const std::string& values) {
    return ArchiveStamped(engtest::ReplaceFirst(document, kUnsignedEnd, values + kUnsignedEnd),
                          m_tsaPort, verifytest::RandomTag("worker-tamper-a"));
  }

  int m_tsaPort = 0;
  frametest::FrameFolders m_folders;
  ScriptedDialogServices m_dialogs;
  ScopedDialogServices m_dialogsInstalled{m_dialogs};
};

std::shared_ptr<VerifyJob> JobFor(const std::string& document) {
  auto job = std::make_shared<VerifyJob>();
  job->documentText = WideFromNarrow(document);
  return job;
}

// Runs the job like the page; whatever the worker asks, the page cancels (or says No).
void RunCancellingEveryQuestion(const std::shared_ptr<VerifyJob>& job) {
  const verifytest::PageRecord record =
      verifytest::RunAsPage(job, [](VerifyJob& j, int32_t question) {
        if (question == verifystep::kAskReferencedFiles) {
          j.step.store(verifystep::kReferencedFilesCancelled, std::memory_order_release);
        } else if (question == verifystep::kAskSignerCrlAddress) {
          j.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
        } else if (question == verifystep::kAskAuthorityCrlAddress) {
          j.step.store(verifystep::kAuthorityCrlAddressCancelled, std::memory_order_release);
        }
      });
  EXPECT_EQ(record.endState, kVerifyFinished);
}

// The countersignature of the document as the page hands it to the worker.
std::shared_ptr<VerifyJob> CountersignatureJob(const std::string& whole) {
  AnalizeSign reader;
  EXPECT_EQ(reader.SetSign(1, WideFromNarrow(whole)), 0);
  auto job = std::make_shared<VerifyJob>();
  job->countersignatureId = reader.GetCountersignedIdChild(0, 0, u"");
  EXPECT_FALSE(job->countersignatureId.empty());
  EXPECT_EQ(reader.GetCountersignedFile(job->countersignatureId, 0, job->documentText), 0);
  job->countersignedText = WideFromNarrow(whole);
  return job;
}

TEST_F(WorkerTamperingTest, HandEditedSignaturesNeverComeBackValid) {
  const std::string content = "<Faktura><Kwota>12.50</Kwota></Faktura>";
  const std::string bes = SignedBy("signer", content);
  const std::string revokedStamped = StampedBy("signer-revoked", content);
  const std::string countersigned = Countersigned(SignedBy("signer", content));

  // The countersignature's SignatureValue with its last base64 character before the padding
  // changed.
  std::string counterEdited = countersigned;
  {
    const size_t counter = counterEdited.find("CounterSignature>");
    const size_t value = counterEdited.find("<ds:SignatureValue", counter);
    ASSERT_NE(value, std::string::npos);
    size_t end = counterEdited.find('<', counterEdited.find('>', value)) - 1;
    while (counterEdited[end] == '=' || counterEdited[end] == '\n' || counterEdited[end] == '\r') {
      --end;
    }
    counterEdited[end - 1] = counterEdited[end - 1] == 'A' ? 'B' : 'A';
  }

  // A forged copy (content changed, its Ids renamed so none repeats the genuine one's) of a
  // fresh signature put before a genuine one.
  const std::string forged = ReplacedAll(
      engtest::ReplaceFirst(SignedBy("signer", content), "12.50", "99.50"), "ZOLM-", "ZOLF-");
  const std::string forgedFirst =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Dokumenty>" + WithoutDeclaration(forged) +
      WithoutDeclaration(bes) + "</Dokumenty>";

  const struct Case {
    const char* name;
    std::shared_ptr<VerifyJob> job;
    bool revokedSigner;  // the certificate status must not be the good one
  } cases[] = {
      {"signed content changed", JobFor(engtest::ReplaceFirst(bes, "12.50", "99.50")), false},
      {"revoked signer, validation data with a CRL of another issuer",
       JobFor(Archived(revokedStamped,
                       Values({"signer-revoked.der", "intermediate.der", "root.der"},
                              {"crl-root.crl.der"}))),
       true},
      {"revoked signer, certificate values reordered, no CRL of the issuer",
       JobFor(Archived(revokedStamped,
                       Values({"root.der", "intermediate.der", "signer-revoked.der"},
                              {"crl-root.crl.der"}))),
       true},
      {"countersignature whose value was edited", CountersignatureJob(counterEdited), false},
      {"forged signature before the genuine one", JobFor(forgedFirst), false},
  };

  // Signed: from here on the stores hold the chain (and the intermediate's CRL, which lists the
  // revoked signer) instead of the signer.
  const ChainStoresWithCrls stores(m_pki);
  const std::u16string t23 = VerifyText(23);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCancellingEveryQuestion(c.job);
    EXPECT_NE(c.job->flags.load(), 0u);
    if (c.revokedSigner) {
      for (const std::u16string& status : c.job->result.certificateStatus) {
        EXPECT_NE(status, t23);
      }
    }
  }
}

// The signature time stamp of a signature over other content put in a genuine stamped signature:
// the stamp itself verifies, but its imprint is not this signature's value.
TEST_F(WorkerTamperingTest, TimeStampTokenMovedFromAnotherSignature) {
  const std::string stamped = StampedBy("signer", "<Faktura><Kwota>12.50</Kwota></Faktura>");
  const std::string other = StampedBy("signer", "<Faktura><Kwota>7.00</Kwota></Faktura>");
  const std::string token = "EncapsulatedTimeStamp";
  ASSERT_NE(TextOf(stamped, token), TextOf(other, token));
  const auto job = JobFor(WithTextOf(stamped, token, TextOf(other, token)));
  const ChainStoresWithCrls stores(m_pki);
  RunCancellingEveryQuestion(job);
  EXPECT_NE(job->flags.load() & verifyflag::kSignatureInvalid, 0u);
}

}  // namespace

namespace {

// Validation data appended after the archive stamp: the stamp and the signature still hold, and
// the result notes that the stamp does not protect the data added after it (the page's summary
// and the report show the note). The signature as archived says nothing of it.
TEST_F(WorkerTamperingTest, ValidationDataAfterTheArchiveStampIsTold) {
  const std::string archived =
      Archived(StampedBy("signer", "<Faktura><Kwota>12.50</Kwota></Faktura>"),
               Values({"signer.der", "intermediate.der"}, {"crl-intermediate.crl.der"}));
  // A self-signed certificate of nobody the signature knows, and another CRL, after the stamp.
  const fs::path foreign = m_dir.path() / "foreign.der";
  signtest::RunOk({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   (m_dir.path() / "foreign.key").string(), "-out", foreign.string(), "-outform",
                   "DER", "-days", "30", "-subj", "/CN=Foreign Self-Signed"});
  const std::string foreignDer = kz4test::ReadFileBytes(foreign);
  const std::string appended =
      "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
      BytesToBase64Text(std::vector<unsigned char>(foreignDer.begin(), foreignDer.end())) +
      "</xades:EncapsulatedX509Certificate></xades:CertificateValues>"
      "<xades:RevocationValues><xades:CRLValues><xades:EncapsulatedCRLValue>" +
      Base64Of("crl-root.crl.der") +
      "</xades:EncapsulatedCRLValue></xades:CRLValues></xades:RevocationValues>";
  const std::string edited = engtest::ReplaceFirst(archived, kUnsignedEnd, appended + kUnsignedEnd);
  const ChainStoresWithCrls stores(m_pki);
  const std::u16string note = ValuesAfterArchiveStampText();
  ASSERT_FALSE(note.empty());
  for (const auto& [name, document, told] :
       {std::tuple{"as archived", archived, false}, std::tuple{"values appended", edited, true}}) {
    SCOPED_TRACE(name);
    const auto job = JobFor(document);
    RunCancellingEveryQuestion(job);
    // Signature, signer and both stamps hold either way.
    EXPECT_EQ(job->flags.load(), 0u);
    ASSERT_EQ(job->result.stampVerdict.size(), 2u);
    EXPECT_EQ(job->result.validationDataNote, told ? note : u"");
  }
}

}  // namespace
