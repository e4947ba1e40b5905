// The worker's certificate step when the signer's responder answers "good": the answer tells the
// signer's revocation status and nothing more. Each row is a path that the engine's check (every
// level judged), `openssl verify -crl_check_all` and the page with the OCSP switch off refuse (an
// issuer that may not issue, a path-length limit, a name outside the permitted subtree, a
// required policy missing, an untrusted self-made root, an expired signer, a CA its issuer
// revoked, a signer its CA's CRL revokes); a responder of the row's own answers "good" for the signer, and the page with the
// switch on must give the same verdict, in the same words, as with it off.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CertificateStatus.h"
#include "CertificateStatusSupport.h"
#include "ChainVerdictFiles.h"
#include "CrlContext.h"
#include "DelegatedResponders.h"
#include "RevocationValueMaker.h"
#include "RunProcess.h"
#include "TestEnv.h"
#include "VerificationTestSupport.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"

namespace {

namespace fs = std::filesystem;
using verifytest::PageScript;
using Texts = std::vector<std::u16string>;

// The leaf's issuer, as a CA of the row with its key (PEM files).
struct Ca {
  fs::path crt;
  fs::path key;
};

// What a row made: the signature file's text, the certificates `openssl verify` is offered
// beside the test root, the CRLs it is given, and the issuer whose responder answers for the
// leaf.
struct Made {
  std::string document;
  std::vector<fs::path> untrusted;
  std::vector<fs::path> crls;
  Ca leafIssuer;
  fs::path leafPem;
  bool ok = false;
  std::vector<fs::path> keyInfo;  // carried in the signature after the leaf
};

bool Openssl(const std::vector<std::string>& arguments) { return verifypagetest::Openssl(arguments); }

std::string OpensslOut(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "openssl");
  return kz4test::RunProcess(arguments).out;
}

// The certificate's serial number in hexadecimal, as openssl's CA databases write it.
std::string SerialOf(const fs::path& pem) {
  std::string serial = OpensslOut({"x509", "-in", pem.string(), "-noout", "-serial"});
  serial = serial.substr(serial.find('=') + 1);
  while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) {
    serial.pop_back();
  }
  return serial;
}

// A two-digit-year time of openssl's CA databases, at the moment.
std::string DatabaseTime(std::time_t moment) {
  std::tm calendar{};
  char text[16] = {};
  gmtime_r(&moment, &calendar);
  std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &calendar);
  return text;
}

// A key of its own (P-256) in the folder.
fs::path NewKey(const fs::path& folder, const std::string& name) {
  const fs::path key = folder / (name + ".key");
  Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key.string()});
  return key;
}

// A self-signed CA certificate for the key.
bool SelfSigned(const fs::path& key, const std::string& subject, const fs::path& out) {
  return Openssl({"req", "-new", "-x509", "-utf8", "-key", key.string(), "-subj", subject, "-days", "30", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                  "-out", out.string()});
}

constexpr char kCaExtensions[] = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign";
constexpr char kLeafExtensions[] =
    "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation";

class WorkerAnsweredPathTest : public verifytest::CertificateStatusFixture {
 protected:
  void SetUp() override {
    CertificateStatusFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto ocsp = verifytest::ServerPort("ocsp");
    const std::optional<fs::path> env = kz4test::TestEnvDir();
    if (!ocsp || !env) {
      GTEST_SKIP() << "loopback OCSP responder not running";
    }
    m_ocspPort = *ocsp;
    m_authorities = *env / "authorities";
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
    m_app.m_nTslMode = 2;
    AddCrl(m_pki / "crl-root.crl.der");
    AddCrl(m_pki / "crl-intermediate.crl.der");
  }

  static void AddCrl(const fs::path& der) {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    ca->AddCrl(kz4::certstore::CrlContext::FromDer(signtest::ReadBytes(der)));
  }

  // Every list of the user's "CA" store taken out (a copy of the snapshot's list is walked: each
  // deletion renews the snapshot).
  static void RemoveCrls() {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    const std::vector<kz4::certstore::CrlContextPtr> crls = ca->Snapshot().Crls();
    for (const kz4::certstore::CrlContextPtr& crl : crls) {
      ca->DeleteCrl(*crl);
    }
  }

  // A PEM certificate added to the user's "CA" store.
  static void AddCa(const fs::path& pem) {
    const fs::path der = pem.string() + ".der";
    ASSERT_TRUE(Openssl({"x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()}));
    AddToStore("CA", signtest::ReadBytes(der));
  }

  fs::path Folder(const std::string& name) {
    const fs::path folder = m_dir.path() / verifytest::RandomTag(name);
    fs::create_directories(folder);
    return folder;
  }

  Ca Intermediate() const { return {m_pki / "intermediate.crt", m_pki / "intermediate.key"}; }

  // A CA issued by `issuer`, with its extensions, into the user's "CA" store.
  Ca IssueCa(const fs::path& folder, const Ca& issuer, const std::string& name, const std::string& extensions) {
    Ca ca{folder / (name + ".pem"), NewKey(folder, name)};
    EXPECT_TRUE(verifypagetest::IssueCertificate(issuer.crt, issuer.key, ca.key, "/C=PL/O=KZ4 Test/CN=" + name,
                                                 extensions, ca.crt));
    AddCa(ca.crt);
    return ca;
  }

  // The leaf for the test signer's key under `issuer`, and xmlsec1's signature carrying it.
  Made SignedUnder(const fs::path& folder, const Ca& issuer, const std::vector<fs::path>& untrusted,
                   const std::vector<fs::path>& keyInfo = {}) {
    Made made{{}, untrusted, {m_pki / "crl-root.crl", m_pki / "crl-intermediate.crl"}, issuer, folder / "leaf.pem"};
    made.keyInfo = keyInfo;
    made.untrusted.insert(made.untrusted.begin(), m_pki / "intermediate.crt");
    made.ok = verifypagetest::IssueCertificate(issuer.crt, issuer.key, m_pki / "signer.key",
                                               "/C=PL/O=KZ4 Test/CN=Podpisujący", kLeafExtensions, made.leafPem);
    return Sign(folder, m_pki / "signer.key", made);
  }

  // A certificate of the test PKI (with its key), signed with as the row's leaf.
  Made SignedAs(const fs::path& folder, const std::string& name) {
    Made made{{}, {m_pki / "intermediate.crt"}, {m_pki / "crl-root.crl", m_pki / "crl-intermediate.crl"},
              Intermediate(), m_pki / (name + ".crt")};
    made.ok = true;
    return Sign(folder, m_pki / (name + ".key"), made);
  }

  static Made Sign(const fs::path& folder, const fs::path& key, Made made) {
    const fs::path signature = folder / "umowa.xml";
    std::vector<fs::path> carried = {made.leafPem};
    carried.insert(carried.end(), made.keyInfo.begin(), made.keyInfo.end());
    made.ok = made.ok && verifypagetest::XmlsecSignature(key, carried, signature);
    made.document = made.ok ? kz4test::ReadFileBytes(signature) : std::string();
    return made;
  }

  // A CRL of `issuer` naming the certificate revoked, into the user's "CA" store; its PEM file.
  fs::path RevokedBy(const fs::path& folder, const Ca& issuer, const fs::path& revoked) {
    const fs::path database = folder / "crl-db";
    fs::create_directories(database);
    const std::time_t now = std::time(nullptr);
    std::ofstream(database / "index.txt") << "R\t" << DatabaseTime(now + 30 * 86400) << "\t"
                                          << DatabaseTime(now - 3600) << ",keyCompromise\t" << SerialOf(revoked)
                                          << "\tunknown\t/CN=revoked\n";
    std::ofstream(database / "crlnumber") << "1000\n";
    std::ofstream(database / "ca.cnf") << "[ca]\ndefault_ca=c\n[c]\ndatabase=" << (database / "index.txt").string()
                                       << "\ncrlnumber=" << (database / "crlnumber").string()
                                       << "\ncertificate=" << issuer.crt.string()
                                       << "\nprivate_key=" << issuer.key.string()
                                       << "\ndefault_md=sha256\ndefault_crl_days=7\n";
    const fs::path pem = folder / "revoking.crl";
    const fs::path der = folder / "revoking.crl.der";
    EXPECT_TRUE(Openssl({"ca", "-batch", "-config", (database / "ca.cnf").string(), "-gencrl", "-out", pem.string()}));
    EXPECT_TRUE(Openssl({"crl", "-in", pem.string(), "-outform", "DER", "-out", der.string()}));
    AddCrl(der);
    return pem;
  }

  // A responder of the row's own for the leaf's issuer, signed by that issuer, which knows the
  // leaf as good: its address.
  std::string GoodResponder(const Made& made) {
    const std::string name = verifytest::RandomTag("answered");
    const fs::path folder = m_authorities / name / "issuer";
    fs::create_directories(folder);
    fs::copy_file(made.leafIssuer.crt, folder / "ca.crt");
    fs::copy_file(made.leafIssuer.key, folder / "ca.key");
    std::ofstream(folder / "index.txt")
        << "V\t" << DatabaseTime(std::time(nullptr) + 365 * 86400) << "\t\t" << SerialOf(made.leafPem)
        << "\tunknown\t/CN=leaf\n";
    return "http://127.0.0.1:" + std::to_string(m_ocspPort) + "/authority/" + name + "/issuer/ocsp";
  }

  // The leaf issuer's SHA-1 thumbprint, as the server lists keep it.
  static std::u16string Sha1Of(const fs::path& pem) {
    const fs::path der = pem.string() + ".thumb.der";
    Openssl({"x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
    return WideFromNarrow(signtest::Sha1Thumbprint(der));
  }

  // The engine's answer for the signature's signer, every level judged (flags 0), mapped as the
  // page maps it.
  static int EngineAnswer(const std::string& document) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    int32_t levels = 0;
    x.VerifyCertificate(0, "", 0, 0, 0, &levels);
    return CertificateStatusAnswer(x.GetLastError());
  }

  // Whether `openssl verify -crl_check_all` accepts the leaf beside the test root.
  bool OpensslAccepts(const Made& made) const {
    std::vector<std::string> args = {"openssl", "verify", "-no-CApath", "-no-CAstore", "-crl_check_all",
                                     "-policy_check", "-x509_strict", "-CAfile", (m_pki / "root.crt").string()};
    for (const fs::path& untrusted : made.untrusted) {
      args.insert(args.end(), {"-untrusted", untrusted.string()});
    }
    for (const fs::path& crl : made.crls) {
      args.insert(args.end(), {"-CRLfile", crl.string()});
    }
    args.push_back(made.leafPem.string());
    return kz4test::RunProcess(args).exitCode == 0;
  }

  // The worker's run over the document, OCSP on (the issuer's responder configured) or off.
  std::shared_ptr<VerifyJob> Run(const std::string& document, int32_t useOcsp, const std::u16string& issuerSha1,
                                 const std::string& responder) {
    SetServers({}, {{u"Wystawca", WideFromNarrow(responder), issuerSha1, 0}});
    auto job = std::make_shared<VerifyJob>();
    job->documentText = WideFromNarrow(document);
    const std::time_t now = std::time(nullptr);
    std::tm calendar{};
    char date[32] = {};
    gmtime_r(&now, &calendar);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &calendar);
    job->result.verificationDate = WideFromNarrow(date);
    job->useOcsp = useOcsp;
    job->app = &m_app;
    // A question for a CRL's address is cancelled: the status then stays open.
    const PageScript cancel = [](VerifyJob& asked, int32_t question) {
      if (question == verifystep::kAskSignerCrlAddress) {
        asked.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
      }
    };
    const verifytest::PageRecord record = verifytest::RunAsPage(job, cancel);
    EXPECT_EQ(record.endState, kVerifyFinished);
    return job;
  }

  int m_ocspPort = 0;
  fs::path m_authorities;
};

TEST_F(WorkerAnsweredPathTest, GoodAnswerSettlesRevocationOnly) {
  const std::u16string valid = VerifyText(verifytext::kCertificateValid);
  // The status line of a path X.509 refuses: an issuer that may not issue, by its common name;
  // any other refusal, the certificate objected to and OpenSSL's reason.
  const auto mayNotIssue = [](const std::u16string& issuer) {
    return FormatTexts(RevocationDataText(RevocationDataLine::kIssuerMayNotIssue), {issuer});
  };
  const auto refusedAt = [](const std::u16string& at, const std::u16string& reason) {
    return FormatTexts(RevocationDataText(RevocationDataLine::kPathRefused), {at, reason});
  };
  enum Page { kValid = 0, kNotValid = 0x8, kUnsettled = 0x10 };
  const struct Row {
    const char* name;
    std::function<Made(const fs::path&)> make;
    int engine;     // the engine's answer, every level judged
    Page page;      // the page's verdict, with OCSP on and off alike
    bool accepted;  // by openssl verify -crl_check_all
    std::u16string named = {};  // a name the certificate's status line holds
    bool asked = true;          // the responder is asked with OCSP on (its issuer is at hand)
  } rows[] = {
      {"a proper signer: the answer and the CRLs agree",
       [&](const fs::path& f) { return SignedAs(f, "signer"); }, 0, kValid, true},
      {"signer issued by an end entity",
       [&](const fs::path& f) {
         const Ca endEntity = IssueCa(f, Intermediate(), "Koniec",
                                      "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature");
         return SignedUnder(f, endEntity, {endEntity.crt});
       },
       -1, kNotValid, false, mayNotIssue(u"Koniec")},
      {"a CA without keyCertSign one level up",
       [&](const fs::path& f) {
         const Ca upper = IssueCa(f, Intermediate(), "Bez Podpisu",
                                  "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign");
         const Ca lower = IssueCa(f, upper, "Pod Spodem", kCaExtensions);
         return SignedUnder(f, lower, {upper.crt, lower.crt});
       },
       -1, kNotValid, false, mayNotIssue(u"Bez Podpisu")},
      {"a path past a pathLenConstraint",
       [&](const fs::path& f) {
         const Ca limited = IssueCa(f, Intermediate(), "Ograniczony",
                                    "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign");
         const Ca below = IssueCa(f, limited, "Za Daleko", kCaExtensions);
         return SignedUnder(f, below, {limited.crt, below.crt});
       },
       -1, kNotValid, false, refusedAt(u"Ograniczony", u"path length constraint exceeded")},
      {"a signer outside its CA's permitted subtree",
       [&](const fs::path& f) {
         // Under the root: the intermediate's own path-length limit would refuse the path first.
         const Ca constrained = IssueCa(
             f, Ca{m_pki / "root.crt", m_pki / "root.key"}, "Tylko Inni",
             std::string(kCaExtensions) + "\nnameConstraints=critical,permitted;dirName:inni\n[inni]\nC=PL\nO=Inni");
         return SignedUnder(f, constrained, {constrained.crt});
       },
       // The name is refused, the signer's issuer found.
       -1, kNotValid, false, refusedAt(u"Podpisujący", u"permitted subtree violation")},
      {"a CA requiring an explicit policy, a signer without policies",
       [&](const fs::path& f) {
         const Ca strict = IssueCa(f, Intermediate(), "Polityka",
                                   std::string(kCaExtensions) +
                                       "\npolicyConstraints=critical,requireExplicitPolicy:0\ncertificatePolicies=2.5.29.32.0");
         return SignedUnder(f, strict, {strict.crt});
       },
       -1, kNotValid, false},
      {"an untrusted self-made root in the CA store",
       [&](const fs::path& f) {
         const fs::path rootKey = NewKey(f, "wlasny");
         const Ca root{f / "wlasny.pem", rootKey};
         EXPECT_TRUE(SelfSigned(rootKey, "/C=PL/O=KZ4 Test/CN=Własny Korzeń", root.crt));
         AddCa(root.crt);
         const Ca issuing = IssueCa(f, root, "Pod Wlasnym", kCaExtensions);
         return SignedUnder(f, issuing, {root.crt, issuing.crt});
       },
       // Alone the engine stops at the signer's missing CRL; with the responder's answer the
       // page reaches the root and names it as not trusted.
       -2, kUnsettled, false, u"Własny Korzeń"},
      {"an untrusted self-made root the signature carries, none in the stores",
       [&](const fs::path& f) {
         const fs::path rootKey = NewKey(f, "niesiony");
         const Ca root{f / "niesiony.pem", rootKey};
         EXPECT_TRUE(SelfSigned(rootKey, "/C=PL/O=KZ4 Test/CN=Niesiony Korzeń", root.crt));
         const Ca issuing{f / "pod-niesionym.pem", NewKey(f, "pod-niesionym")};
         EXPECT_TRUE(verifypagetest::IssueCertificate(root.crt, root.key, issuing.key,
                                                      "/C=PL/O=KZ4 Test/CN=Pod Niesionym", kCaExtensions,
                                                      issuing.crt));
         return SignedUnder(f, issuing, {root.crt, issuing.crt}, {issuing.crt, root.crt});
       },
       // The signer's issuer is carried only: no responder is configured for it in the stores.
       -2, kUnsettled, false, u"Niesiony Korzeń", false},
      {"an expired signer", [&](const fs::path& f) { return SignedAs(f, "signer-expired"); }, -1, kNotValid, false},
      {"a CA its issuer revoked (that CRL in the store)",
       [&](const fs::path& f) {
         const Ca revokedCa = IssueCa(f, Intermediate(), "Odwolany", kCaExtensions);
         Made made = SignedUnder(f, revokedCa, {revokedCa.crt});
         made.crls = {m_pki / "crl-root.crl", RevokedBy(f, Intermediate(), revokedCa.crt)};
         return made;
       },
       -1, kNotValid, false},
      {"a signer its CA's CRL in the store revokes",
       [&](const fs::path& f) { return SignedAs(f, "signer-revoked"); }, -1, kNotValid, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Made made = row.make(Folder("odpowiedz"));
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(OpensslAccepts(made), row.accepted);
    EXPECT_EQ(EngineAnswer(made.document), row.engine);
    const std::string responder = GoodResponder(made);
    const std::u16string issuerSha1 = Sha1Of(made.leafIssuer.crt);
    const auto off = Run(made.document, 0, issuerSha1, responder);
    const auto on = Run(made.document, 1, issuerSha1, responder);
    // The responder was asked with the switch on, and said "good" (no revocation line).
    EXPECT_EQ(NarrowFromWide(on->result.ocspAddress), row.asked ? responder : "");
    EXPECT_EQ(on->result.resultLines, off->result.resultLines);
    for (const auto& job : {off, on}) {
      SCOPED_TRACE(job == on ? "OCSP on" : "OCSP off");
      EXPECT_EQ(job->flags.load() & (kNotValid | kUnsettled), static_cast<uint32_t>(row.page));
      ASSERT_EQ(job->result.certificateStatus.size(), 1u);
      EXPECT_EQ(job->result.certificateStatus[0] == valid, row.page == kValid)
          << NarrowFromWide(job->result.certificateStatus[0]);
      if (!row.named.empty()) {
        EXPECT_NE(job->result.certificateStatus[0].find(row.named), std::u16string::npos)
            << NarrowFromWide(job->result.certificateStatus[0]);
      }
    }
    // One judge: the same words whether the responder was asked or not.
    EXPECT_EQ(on->result.certificateStatus, off->result.certificateStatus);
    EXPECT_EQ(on->result.qualified, off->result.qualified);
  }
}

// The revoked signer with no CRL of its CA at hand and the OCSP check on: the configured server
// answers "good" about it (a file the loopback server serves), signed by a responder of the
// row's own. Only a responder the issuer authorised, in date at the answer, needing no status of
// its own (id-pkix-ocsp-nocheck) or not revoked by a list at hand, may settle it; otherwise the
// status stays open, as for the same answer carried. `openssl ocsp -verify` beside each row (it
// does not ask for the responder's own status).
TEST_F(WorkerAnsweredPathTest, OnlineRespondersAreJudgedAsCarriedOnes) {
  RemoveCrls();
  AddCrl(m_pki / "crl-root.crl.der");
  const auto intermediate = revocationtest::ReadCertificate(m_pki / "intermediate.crt");
  const auto intermediateKey = revocationtest::ReadKey(m_pki / "intermediate.key");
  const auto root = revocationtest::ReadCertificate(m_pki / "root.crt");
  const auto rootKey = revocationtest::ReadKey(m_pki / "root.key");
  const auto revoked = revocationtest::ReadCertificate(m_pki / "signer-revoked.crt");
  ASSERT_TRUE(intermediate && intermediateKey && root && rootKey && revoked);
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kDay = 86400;
  const auto responder = [&](X509* issuer, EVP_PKEY* key, std::time_t to, bool nocheck, long serial) {
    return delegated::Responder(issuer, key, now - 30 * kDay, to, nocheck, serial);
  };
  const carriedocsp::Made fresh = responder(intermediate.get(), intermediateKey.get(), now + 365 * kDay, true, 7201);
  const carriedocsp::Made expired = responder(intermediate.get(), intermediateKey.get(), now - 2 * kDay, true, 7202);
  const carriedocsp::Made withoutNocheck =
      responder(intermediate.get(), intermediateKey.get(), now + 365 * kDay, false, 7203);
  const carriedocsp::Made ofRoot = responder(root.get(), rootKey.get(), now + 365 * kDay, true, 7204);
  const carriedocsp::Made stored = responder(intermediate.get(), intermediateKey.get(), now + 365 * kDay, true, 7205);
  ASSERT_FALSE(fresh.der.empty() || expired.der.empty() || withoutNocheck.der.empty() || ofRoot.der.empty() ||
               stored.der.empty());
  AddToStore("CA", stored.der);
  const revocationtest::OcspStatus good{V_OCSP_CERTSTATUS_GOOD, now - 3600, now + kDay, 0};
  const auto answerBy = [&](const carriedocsp::Made& by, unsigned long flags = 0) {
    return revocationtest::MakeOcspAnswer(revoked.get(), intermediate.get(), by.certificate.get(), by.key.get(), good,
                                          flags);
  };
  enum Page { kValid = 0, kUnsettled = 0x10 };
  const struct Row {
    const char* name;
    std::vector<uint8_t> answer;
    std::vector<X509*> opensslOthers;  // beside the intermediate: the user's CA certificates
    const char* opensslSays;
    Page page;
  } rows[] = {
      {"control: a fresh delegated responder with nocheck", answerBy(fresh), {}, "OK", kValid},
      {"a delegated responder expired two days before its answer", answerBy(expired), {}, "refused", kUnsettled},
      {"a delegated responder without nocheck, no status of it at hand", answerBy(withoutNocheck), {}, "OK",
       kUnsettled},
      {"a responder of another CA (the root)", answerBy(ofRoot), {}, "refused", kUnsettled},
      {"the responder not embedded, in the user's CA store", answerBy(stored, OCSP_NOCERTS),
       {stored.certificate.get()}, "OK", kValid},
      {"the responder not embedded and nowhere", answerBy(fresh, OCSP_NOCERTS), {}, "refused", kUnsettled},
  };
  const Made made = SignedAs(Folder("online"), "signer-revoked");
  ASSERT_TRUE(made.ok);
  const fs::path checks = Folder("openssl");
  const std::u16string issuerSha1 = Sha1Of(m_pki / "intermediate.crt");
  const std::u16string valid = VerifyText(verifytext::kCertificateValid);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.answer.empty());
    std::vector<X509*> others = {intermediate.get()};
    others.insert(others.end(), row.opensslOthers.begin(), row.opensslOthers.end());
    EXPECT_EQ(delegated::OpensslOcspSays(checks, row.answer, m_pki / "root.crt", others), row.opensslSays);
    const std::string tag = verifytest::RandomTag("responder-answer") + ".der";
    const fs::path www = m_authorities.parent_path() / "www";
    fs::create_directories(www);
    delegated::WriteDer(www / tag, row.answer);
    const std::string url = "http://127.0.0.1:" + std::to_string(m_ocspPort) + "/files/" + tag;
    const auto on = Run(made.document, 1, issuerSha1, url);
    EXPECT_EQ(NarrowFromWide(on->result.ocspAddress), url);
    EXPECT_EQ(on->flags.load() & 0x18u, static_cast<uint32_t>(row.page));
    ASSERT_EQ(on->result.certificateStatus.size(), 1u);
    EXPECT_EQ(on->result.certificateStatus[0] == valid, row.page == kValid)
        << NarrowFromWide(on->result.certificateStatus[0]);
  }
}

// The same server's "good" about the revoked signer, signed by a delegated responder without
// nocheck: the CA's list of its responders (its own distribution point, so it does not speak for
// the signer) is in the user's CA store. Where it names the responder revoked (`openssl verify
// -crl_check` agrees) the answer settles nothing; where it names another responder only, the
// responder's status is known and its answer is taken.
TEST_F(WorkerAnsweredPathTest, RevokedResponderWithoutNocheckSettlesNothing) {
  const auto intermediate = revocationtest::ReadCertificate(m_pki / "intermediate.crt");
  const auto intermediateKey = revocationtest::ReadKey(m_pki / "intermediate.key");
  const auto revoked = revocationtest::ReadCertificate(m_pki / "signer-revoked.crt");
  ASSERT_TRUE(intermediate && intermediateKey && revoked);
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kDay = 86400;
  const std::string point = std::string("URI:") + delegated::kRespondersListUri;
  const carriedocsp::Made responder = delegated::Responder(intermediate.get(), intermediateKey.get(), now - 30 * kDay,
                                                           now + 365 * kDay, false, 0x7301, point.c_str());
  ASSERT_FALSE(responder.der.empty());
  const fs::path responderPem = Folder("responder") / "responder.pem";
  delegated::WritePem(responderPem, {responder.certificate.get()});
  const fs::path root = m_pki / "root.crt";
  const fs::path issuing = m_pki / "intermediate.crt";
  const revocationtest::OcspStatus good{V_OCSP_CERTSTATUS_GOOD, now - 3600, now + kDay, 0};
  const std::vector<uint8_t> answer = revocationtest::MakeOcspAnswer(
      revoked.get(), intermediate.get(), responder.certificate.get(), responder.key.get(), good);
  ASSERT_FALSE(answer.empty());
  const std::string tag = verifytest::RandomTag("revoked-responder") + ".der";
  const fs::path www = m_authorities.parent_path() / "www";
  fs::create_directories(www);
  delegated::WriteDer(www / tag, answer);
  const std::string url = "http://127.0.0.1:" + std::to_string(m_ocspPort) + "/files/" + tag;
  const Made made = SignedAs(Folder("revoked-responder"), "signer-revoked");
  ASSERT_TRUE(made.ok);
  const struct Row {
    const char* name;
    const char* listedSerial;  // the responder the list names revoked
    const char* opensslSays;   // of the responder
    uint32_t flags;
  } rows[] = {
      {"the list of responders names it revoked", "7301", "revoked", 0x10},
      {"the list of responders names another one", "7399", "OK", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const delegated::RespondersList list = delegated::RevokingList(
        Folder("responders"), issuing, m_pki / "intermediate.key", row.listedSerial, now);
    ASSERT_FALSE(list.der.empty());
    EXPECT_EQ(delegated::OpensslVerifySays(root, issuing, list.pem, responderPem), row.opensslSays);
    EXPECT_EQ(delegated::OpensslVerifySays(root, issuing, list.pem, m_pki / "signer-revoked.crt"), "other");
    RemoveCrls();
    AddCrl(m_pki / "crl-root.crl.der");
    AddCrl(list.der);
    const auto on = Run(made.document, 1, Sha1Of(issuing), url);
    EXPECT_EQ(NarrowFromWide(on->result.ocspAddress), url);
    ASSERT_EQ(on->result.certificateStatus.size(), 1u);
    EXPECT_EQ(on->result.certificateStatus[0] == VerifyText(verifytext::kCertificateValid), row.flags == 0)
        << NarrowFromWide(on->result.certificateStatus[0]);
    EXPECT_EQ(on->flags.load() & 0x18u, row.flags);
  }
}

}  // namespace
