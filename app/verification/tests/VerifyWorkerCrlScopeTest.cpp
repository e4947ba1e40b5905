// A revocation list counts for a certificate only where it speaks for it: lists of the
// intermediate made at test time by `openssl ca -gencrl` with an issuing distribution point (CA
// certificates only, some reasons only, another distribution point, the signer's own one for
// end-entity certificates) or a delta CRL indicator, judged beside `openssl verify -crl_check`
// (-crl_check_all, with OpenSSL's extended CRL support and delta lists), the engine's
// VerifyCertificate with flags 0 and the page's check, and through the page's question for a CRL
// address.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CertificateStatus.h"
#include "CertificateStatusSupport.h"
#include "CrlContext.h"
#include "RevocationValueMaker.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "TestEnv.h"
#include "VerificationTestSupport.h"
#include "VerifyJob.h"
#include "VerifyWorkerSupport.h"
#include "status/CarriedStatus.h"

namespace {

namespace fs = std::filesystem;
using verifytest::Bytes;
using verifytest::PageScript;

constexpr uint32_t kValid = 0x20000000;
constexpr uint32_t kRevoked = 0xA000000C;
constexpr uint32_t kNoValidCrl = 0xA000000F;

// The intermediate's CRL sections: the extensions `openssl ca -gencrl -crlexts` puts in a list.
constexpr char kCrlSections[] = R"(
[ complete ]
authorityKeyIdentifier = keyid:always
[ complete_with_delta ]
authorityKeyIdentifier = keyid:always
freshestCRL = URI:http://127.0.0.1/crl/delta.crl
[ only_ca ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp_only_ca
[ idp_only_ca ]
onlyCA = TRUE
[ some_reasons ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp_some_reasons
[ idp_some_reasons ]
onlysomereasons = CACompromise
[ other_point ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp_other_point
[ idp_other_point ]
fullname = URI:http://127.0.0.1/crl/other.crl
[ own_point ]
authorityKeyIdentifier = keyid:always
issuingDistributionPoint = critical, @idp_own_point
[ idp_own_point ]
fullname = URI:http://127.0.0.1/crl/intermediate.crl
onlyuser = TRUE
[ delta ]
authorityKeyIdentifier = keyid:always
deltaCRL = critical, ASN1:INTEGER:1
)";

// One list of the intermediate: its section, whether it lists the PKI's revoked certificates
// (else it lists none) and its CRL number (a delta list's base is number 1).
struct MadeCrl {
  const char* section;
  bool listsRevoked;
  int number;
  std::time_t lastUpdate = 0;  // 0: now, as openssl ca sets it
  std::time_t nextUpdate = 0;  // 0: a week after
};

std::string CrlTime(std::time_t moment) {
  std::tm calendar{};
  gmtime_r(&moment, &calendar);
  char text[20] = {};
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &calendar);
  return text;
}

class WorkerCrlScopeTest : public verifytest::CertificateStatusFixture {
 protected:
  void SetUp() override {
    CertificateStatusFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (!kz4test::HttpPorts()) {
      GTEST_SKIP() << "loopback HTTP server not running";
    }
    m_httpPort = kz4test::HttpPorts()->http;
    verifytest::PrepareWorkerProgramFolder(m_folders.program());
    AddCrl(Pki("crl-root.crl.der"));
    m_app.m_nTslMode = 2;
  }

  static void AddCrl(const Bytes& der) {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    ca->AddCrl(kz4::certstore::CrlContext::FromDer(der));
  }

  static void RemoveCrls() {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    ASSERT_NE(ca, nullptr);
    const std::vector<kz4::certstore::CrlContextPtr> stored = ca->Snapshot().Crls();
    for (const kz4::certstore::CrlContextPtr& crl : stored) {
      ca->DeleteCrl(*crl);
    }
  }

  // A list of the intermediate made by `openssl ca` from a database of the test's own: the PKI's
  // (its revoked and on-hold entries) or an empty one. The PEM file's path.
  fs::path MakeCrl(const MadeCrl& made) {
    const fs::path folder = m_dir.path() / ("crl-" + std::to_string(m_made++));
    fs::create_directories(folder);
    if (made.listsRevoked) {
      fs::copy_file(m_pki / "ca" / "index.txt", folder / "index.txt");
    } else {
      std::ofstream(folder / "index.txt");
    }
    std::ofstream(folder / "crlnumber") << (made.number < 16 ? "0" : "") << std::hex << made.number << "\n";
    std::ofstream(folder / "ca.cnf") << "[ ca ]\ndefault_ca = scoped\n[ scoped ]\ndatabase = "
                                     << (folder / "index.txt").string()
                                     << "\ncrlnumber = " << (folder / "crlnumber").string()
                                     << "\ncertificate = " << (m_pki / "intermediate.crt").string()
                                     << "\nprivate_key = " << (m_pki / "intermediate.key").string()
                                     << "\ndefault_md = sha256\ndefault_crl_days = 7\n"
                                     << kCrlSections;
    const fs::path pem = folder / "list.crl";
    std::vector<std::string> args = {"openssl", "ca", "-batch", "-config", (folder / "ca.cnf").string(),
                                     "-gencrl", "-crlexts", made.section, "-out", pem.string()};
    if (made.lastUpdate != 0) {
      args.insert(args.end(), {"-crl_lastupdate", CrlTime(made.lastUpdate)});
    }
    if (made.nextUpdate != 0) {
      args.insert(args.end(), {"-crl_nextupdate", CrlTime(made.nextUpdate)});
    }
    signtest::RunOk(args);
    return pem;
  }

  static Bytes DerOf(const fs::path& pem) {
    const fs::path der = pem.string() + ".der";
    signtest::RunOk({"openssl", "crl", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
    return signtest::ReadBytes(der);
  }

  // Signed by the test PKI's certificate of that name (its key joins "MY"), once per name.
  std::string SignedBy(const std::string& name) {
    if (const auto made = m_signed.find(name); made != m_signed.end()) {
      return made->second;
    }
    if (name != "signer") {
      m_store->Add(m_pki, name, "kz4-scope-" + name);
    }
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>"));
    EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(m_pki / (name + ".der")).c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
    return m_signed[name] = engtest::Signed(x);
  }

  // What `openssl verify` says of the certificate with the lists: its first objection's words,
  // or "OK".
  std::string OpensslSays(const std::string& name, const std::vector<fs::path>& crls,
                          const std::string& check) const {
    std::vector<std::string> args = {"openssl", "verify", "-no-CApath", "-no-CAstore", check,
                                     "-extended_crl", "-use_deltas", "-CAfile",
                                     (m_pki / "root.crt").string(), "-untrusted",
                                     (m_pki / "intermediate.crt").string(), "-CRLfile",
                                     (m_pki / "crl-root.crl").string()};
    for (const fs::path& crl : crls) {
      args.insert(args.end(), {"-CRLfile", crl.string()});
    }
    args.push_back((m_pki / (name + ".crt")).string());
    const kz4test::ProcessResult result = kz4test::RunProcess(args);
    if (result.exitCode == 0) {
      return "OK";
    }
    const std::string text = result.out + result.err;
    const size_t lookup = text.find("lookup: ");
    return lookup == std::string::npos ? text : text.substr(lookup + 8, text.find('\n', lookup) - lookup - 8);
  }

  // The engine's code for the document's signer, every level judged (flags 0).
  static uint32_t EngineCode(const std::string& document) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    int32_t levels = 0;
    x.VerifyCertificate(0, "", 0, 0, 0, &levels);
    return x.GetLastError();
  }

  std::shared_ptr<VerifyJob> JobFor(const std::string& document) {
    auto job = std::make_shared<VerifyJob>();
    job->documentText = WideFromNarrow(document);
    const std::time_t now = std::time(nullptr);
    std::tm calendar{};
    char text[32] = {};
    gmtime_r(&now, &calendar);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
    job->result.verificationDate = WideFromNarrow(text);
    job->app = &m_app;
    return job;
  }

  int m_httpPort = 0;
  int m_made = 0;
  std::map<std::string, std::string> m_signed;
};

// Each row's lists in "CA" beside the root's: what openssl says with -crl_check and with
// -crl_check_all, the engine's code and the page's answer, which is the engine's.
TEST_F(WorkerCrlScopeTest, AListCountsOnlyForWhatItCovers) {
  const struct Row {
    const char* name;
    const char* signer;
    std::vector<MadeCrl> crls;
    const char* openssl;
    uint32_t engine;
    int page;
  } rows[] = {
      {"a complete list that lists it", "signer-revoked", {{"complete", true, 1}},
       "certificate revoked", kRevoked, -1},
      {"a complete list that does not", "signer", {{"complete", true, 1}}, "OK", kValid, 0},
      {"a list of CA certificates only", "signer-revoked", {{"only_ca", false, 1}},
       "different CRL scope", kNoValidCrl, -2},
      {"a list for one reason only", "signer-revoked", {{"some_reasons", false, 1}},
       "unable to get certificate CRL", kNoValidCrl, -2},
      {"a list of another distribution point", "signer-revoked", {{"other_point", false, 1}},
       "different CRL scope", kNoValidCrl, -2},
      {"a list of its own distribution point that lists it", "signer-revoked",
       {{"own_point", true, 1}}, "certificate revoked", kRevoked, -1},
      {"a list of its own distribution point that does not", "signer", {{"own_point", true, 1}},
       "OK", kValid, 0},
      {"a delta list alone", "signer", {{"delta", false, 2}}, "unable to get certificate CRL",
       kNoValidCrl, -2},
      {"a list of CA certificates only and a complete one", "signer-revoked",
       {{"only_ca", false, 1}, {"complete", true, 2}}, "certificate revoked", kRevoked, -1},
      {"a complete list that does not list it and its delta that does", "signer-revoked",
       {{"complete_with_delta", false, 1}, {"delta", true, 2}}, "certificate revoked", kRevoked, -1},
      // RFC 5280 6.3.3 looks for delta lists only where the certificate or the complete list
      // names where the freshest list is.
      {"a complete list without a pointer to its delta", "signer-revoked",
       {{"complete", false, 1}, {"delta", true, 2}}, "OK", kValid, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RemoveCrls();
    AddCrl(Pki("crl-root.crl.der"));
    std::vector<fs::path> made;
    for (const MadeCrl& crl : row.crls) {
      made.push_back(MakeCrl(crl));
      AddCrl(DerOf(made.back()));
    }
    EXPECT_EQ(OpensslSays(row.signer, made, "-crl_check"), row.openssl);
    EXPECT_EQ(OpensslSays(row.signer, made, "-crl_check_all"), row.openssl);
    const std::string document = SignedBy(row.signer);
    EXPECT_EQ(EngineCode(document), row.engine);
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
    EXPECT_EQ(analysis.VerifyCertificate(u""), row.page);
    EXPECT_EQ(CertificateStatusAnswer(row.engine), row.page);
  }
}

// The page's question for a CRL address: an address that answers a list of CA certificates
// only installs it, and the signer's status stays open as the engine leaves it, as when the user
// cancels; an address that answers the complete list makes the revoked signer not valid.
TEST_F(WorkerCrlScopeTest, AnAddressAnsweringAListOfAnotherScopeLeavesTheStatusOpen) {
  const std::string revoked = SignedBy("signer-revoked");
  const Bytes onlyCaList = DerOf(MakeCrl({"only_ca", false, 1}));
  const kz4test::ServedFile onlyCa("only-ca.crl", std::string(onlyCaList.begin(), onlyCaList.end()));
  const kz4test::ServedFile complete("complete.crl", PkiText("crl-intermediate.crl.der"));
  const auto answer = [&](const kz4test::ServedFile& served) -> PageScript {
    const std::u16string address = WideFromNarrow("http://127.0.0.1:" + std::to_string(m_httpPort) + served.path());
    return [address](VerifyJob& job, int32_t question) {
      EXPECT_EQ(question, verifystep::kAskSignerCrlAddress);
      job.analysis.m_strCrlAddress = address;
    };
  };
  const PageScript cancel = [](VerifyJob& job, int32_t question) {
    EXPECT_EQ(question, verifystep::kAskSignerCrlAddress);
    job.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
  };
  const struct Row {
    const char* name;
    PageScript script;
    size_t crlsAfter;  // in "CA", the root's included
    uint32_t flags;
  } rows[] = {
      {"the user cancels", cancel, 1, verifyflag::kSignerUnsettled},
      {"an address of a list of CA certificates only", answer(onlyCa), 2,
       verifyflag::kSignerUnsettled},
      {"an address of the complete list", answer(complete), 3, verifyflag::kSignerInvalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto job = JobFor(revoked);
    const verifytest::PageRecord record = verifytest::RunAsPage(job, row.script);
    EXPECT_EQ(record.endState, kVerifyFinished);
    EXPECT_EQ(record.questions, std::vector<int32_t>{verifystep::kAskSignerCrlAddress});
    EXPECT_EQ(job->flags.load() & (verifyflag::kSignerUnsettled | verifyflag::kSignerInvalid), row.flags);
    EXPECT_EQ(CrlsInCa(), row.crlsAfter);
  }
}

// The lists a signature carries are read the same way: the first that speaks for the certificate
// says what it is (1 not listed, 3 revoked); a list that does not is passed by (0: none counts).
TEST_F(WorkerCrlScopeTest, CarriedListsCountOnlyForWhatTheyCover) {
  const auto fileBytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<unsigned char> issuer = fileBytes(m_pki / "intermediate.der");
  const std::vector<unsigned char> signer = fileBytes(m_pki / "signer-revoked.der");
  ASSERT_FALSE(issuer.empty() || signer.empty());
  const struct Row {
    const char* name;
    std::vector<MadeCrl> crls;
    int verdict;
    size_t deciding;  // the position of the list that decided, when one did
  } rows[] = {
      {"a complete list that lists it", {{"complete", true, 1}}, 3, 0},
      {"a list of CA certificates only", {{"only_ca", false, 1}}, 0, 0},
      {"a list for one reason only", {{"some_reasons", false, 1}}, 0, 0},
      {"a list of another distribution point", {{"other_point", false, 1}}, 0, 0},
      {"a delta list alone that lists it", {{"delta", true, 2}}, 0, 0},
      {"a list of CA certificates only, then a complete one", {{"only_ca", false, 1}, {"complete", true, 2}}, 3, 1},
      {"a complete list that does not list it and its delta that does",
       {{"complete_with_delta", false, 1}, {"delta", true, 2}}, 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::vector<unsigned char>> carried;
    for (const MadeCrl& crl : row.crls) {
      const auto der = DerOf(MakeCrl(crl));
      carried.emplace_back(der.begin(), der.end());
    }
    size_t deciding = 0;
    EXPECT_EQ(kz4::xades::status::CarriedCrlVerdict(signer, issuer, carried, std::time(nullptr), &deciding),
              row.verdict);
    EXPECT_EQ(deciding, row.deciding);
  }
}

// The intermediate's complete list with dates of the row's own, judged now beside openssl.
TEST_F(WorkerCrlScopeTest, AListCountsOnlyInItsTime) {
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kDay = 86400;
  const struct Row {
    const char* name;
    const char* signer;
    MadeCrl crl;
    const char* openssl;
    uint32_t engine;
    int page;
  } rows[] = {
      {"an expired list that lists it (next update an hour ago)", "signer-revoked",
       {"complete", true, 1, now - 8 * kDay, now - 3600}, "CRL has expired", kNoValidCrl, -2},
      {"an expired list that does not", "signer", {"complete", true, 1, now - 8 * kDay, now - 3600},
       "CRL has expired", kNoValidCrl, -2},
      {"a list issued before the certificate, in date now", "signer",
       {"complete", false, 1, now - 40 * kDay, now + kDay}, "OK", kValid, 0},
      {"a list dated tomorrow that does not list the revoked signer", "signer-revoked",
       {"complete", false, 1, now + kDay, now + 8 * kDay}, "CRL is not yet valid", kNoValidCrl, -2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RemoveCrls();
    AddCrl(Pki("crl-root.crl.der"));
    const fs::path made = MakeCrl(row.crl);
    AddCrl(DerOf(made));
    EXPECT_EQ(OpensslSays(row.signer, {made}, "-crl_check"), row.openssl);
    const std::string document = SignedBy(row.signer);
    EXPECT_EQ(EngineCode(document), row.engine);
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
    EXPECT_EQ(analysis.VerifyCertificate(u""), row.page);
  }
}

}  // namespace
