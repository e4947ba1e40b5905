// A page hands the host a document signed with a certificate whose CRL distribution point and
// OCSP responder name another origin, a server that records every request: while the page's
// calls run on either control, the host asks those addresses only when the certificate's chain
// reaches a root the user trusts, through certificates within their dates and issuers that are
// CAs. Each row is one chain, made with openssl at test time and signed with xmlsec1; `openssl
// verify` judges each chain with the user's stores as well.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <string>
#include <vector>

#include "CertContext.h"
#include "FolderStore.h"
#include "PageServer.h"
#include "TableShard.h"
#include "WaitDeadline.h"
#include "WebHostFixture.h"

namespace {

using namespace activextest;

constexpr char kTemplate[] =
    "<umowa><tresc>Dostawa papieru</tresc>"
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<Reference URI=\"\"><Transforms>"
    "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
    "</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>"
    "</umowa>";

// A key and its certificate, as PEM files.
struct Made {
  fs::path key;
  fs::path certificate;
};

enum class Chain {
  SelfSigned, RootOnlyInCa, BrokenOff, CrossLoop, RootsNameOtherKey, TrustedCaInDocument, Trusted, TrustedWithTail,
  TrustedRootExpired, TrustedRootNotYetValid, IssuedByAnEndEntity, RootInDocument
};

// A certificate's dates, in days from now.
struct Dates {
  long from = -1;
  long to = 30;
};

// The time `days` from now as `openssl ca` takes it.
std::string CaTime(long days) {
  const std::time_t when = std::time(nullptr) + days * 24 * 60 * 60;
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d%H%M%SZ", &utc);
  return text;
}

// Who signs a row's document: the certificate and key, a CA certificate the signature carries
// beside it, and a certificate whose bytes follow the signer's in the signature's KeyInfo.
struct Signer {
  Made leaf;
  fs::path carried;
  fs::path tail;
};

class CertificateAddresses : public WebHostFixture {
 protected:
  void Run(const std::vector<std::string>& argv) {
    const kz4test::ProcessResult result = kz4test::RunProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << argv.front() << " " << argv.at(1) << ": " << result.err;
  }

  // A certificate for `subject` with `key` (a new RSA key without one), signed by `issuer`
  // (self-signed without one), naming `crl` and `ocsp` when given, valid within `dates`; `openssl
  // ca` sets the dates, with a database of the test's own.
  Made Issue(const std::string& name, const std::string& subject, const Made* issuer, bool ca, const std::string& crl,
             const std::string& ocsp, const fs::path& key = {}, Dates dates = {}) {
    const fs::path base = m_dir.path() / "made" / name;
    fs::create_directories(base.parent_path());
    Made made{key.empty() ? fs::path(base.string() + ".key") : key, base.string() + ".crt"};
    if (key.empty()) {
      Run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", made.key.string()});
    }
    Run({"openssl", "req", "-new", "-key", made.key.string(), "-subj", subject, "-out", base.string() + ".csr"});
    std::ofstream extensions(base.string() + ".ext");
    extensions << (ca ? "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                      : "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n")
               << "subjectKeyIdentifier=hash\n";
    if (!crl.empty()) {
      extensions << "crlDistributionPoints=URI:" << crl << "\n";
    }
    if (!ocsp.empty()) {
      extensions << "authorityInfoAccess=OCSP;URI:" << ocsp << "\n";
    }
    extensions.close();
    const fs::path config = CaConfig();
    // The serial as `openssl ca` reads it: an even number of hexadecimal digits.
    std::ofstream(CaFolder() / "serial") << std::hex << std::setw(8) << std::setfill('0') << ++m_serial << "\n";
    std::vector<std::string> sign{"openssl", "ca", "-batch", "-notext", "-config", config.string(), "-preserveDN",
                                  "-startdate", CaTime(dates.from), "-enddate", CaTime(dates.to), "-extfile",
                                  base.string() + ".ext", "-in", base.string() + ".csr", "-out",
                                  made.certificate.string()};
    if (issuer != nullptr) {
      sign.insert(sign.end(), {"-cert", issuer->certificate.string(), "-keyfile", issuer->key.string()});
    } else {
      sign.insert(sign.end(), {"-selfsign", "-keyfile", made.key.string()});
    }
    Run(sign);
    return made;
  }

  fs::path CaFolder() const { return m_dir.path() / "made" / "ca"; }

  // The configuration and database `openssl ca` signs with: any subject, kept as it is asked for.
  fs::path CaConfig() {
    const fs::path config = CaFolder() / "ca.cnf";
    if (!fs::exists(config)) {
      fs::create_directories(CaFolder() / "new");
      std::ofstream(CaFolder() / "index.txt");
      std::ofstream(config) << "[ca]\ndefault_ca = made\n[made]\ndatabase = " << (CaFolder() / "index.txt").string()
                            << "\nnew_certs_dir = " << (CaFolder() / "new").string()
                            << "\nserial = " << (CaFolder() / "serial").string()
                            << "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n";
    }
    return config;
  }

  // The template signed by xmlsec1 with the certificate's key, the certificate (and `carried`
  // when given) in KeyInfo.
  std::string SignedBy(const Made& signer, const fs::path& carried) {
    const fs::path input = m_dir.WriteFile("template.xml", kTemplate);
    const fs::path output = m_dir.path() / "signed.xml";
    Run({"xmlsec1", "--sign", "--privkey-pem", signer.key.string() + "," + signer.certificate.string() + (carried.empty() ? "" : "," + carried.string()), "--output",
         output.string(), input.string()});
    return kz4test::ReadFileBytes(output);
  }

  static std::string Der(const fs::path& pem) {
    return kz4test::RunProcess({"openssl", "x509", "-in", pem.string(), "-outform", "DER"}).out;
  }

  // The signed document with its KeyInfo's certificate replaced by `bytes` (KeyInfo is not
  // signed: the enveloped signature's reference leaves the whole signature out).
  static std::string WithCertificateBytes(std::string document, const std::string& bytes) {
    const size_t start = document.find("<X509Certificate>") + std::strlen("<X509Certificate>");
    const size_t end = document.find("</X509Certificate>");
    EXPECT_NE(end, std::string::npos);
    return document.replace(start, end - start, QByteArray::fromStdString(bytes).toBase64().toStdString());
  }

  void Store(const char* store, const fs::path& pem) {
    m_stored[store].push_back(pem);
    const kz4test::ProcessResult der = kz4test::RunProcess({"openssl", "x509", "-in", pem.string(), "-outform", "DER"});
    const auto certificate = kz4::certstore::CertContext::FromDer(std::vector<uint8_t>(der.out.begin(), der.out.end()));
    ASSERT_NE(certificate, nullptr) << pem;
    const auto opened = kz4::certstore::FolderStore::Open(store);
    ASSERT_NE(opened, nullptr);
    const auto added = opened->AddCertificate(certificate, nullptr);
    EXPECT_TRUE(added == kz4::certstore::StoreResult::Ok || added == kz4::certstore::StoreResult::AlreadyPresent);
  }

  // The requests the recording server got up to now: it is asked for a mark of the test's own,
  // and every line it wrote before the mark is a request the host made.
  static std::vector<std::string> Requests(PageServer& server, const std::string& mark) {
    const kz4test::ProcessResult asked = kz4test::RunProcess({"curl", "-s", "-o", "/dev/null", server.Origin() + "/" + mark});
    EXPECT_EQ(asked.exitCode, 0) << asked.err;
    std::vector<std::string> lines;
    const QDeadlineTimer deadline(kz4test::kWaitDeadlineMs);
    for (;;) {
      const std::string line = AwaitLine(server.Process(), "note ", deadline);
      if (line.empty() || line == "note served /" + mark) {
        EXPECT_FALSE(line.empty()) << "the mark never came";
        return lines;
      }
      lines.push_back(line);
    }
  }

  // The signer of a row's document, its CA certificates stored as the chain has them; every
  // certificate made names `crl` and `ocsp`.
  Signer MakeChain(Chain chain, const std::string& tag, const std::string& crl, const std::string& ocsp) {
    const Made intermediate{m_pki / "intermediate.key", m_pki / "intermediate.crt"};
    Signer made;
    const auto leafUnder = [&](const Made& issuer) {
      return Issue(tag + "-leaf", "/C=PL/O=Wrogi/CN=Podpisujacy " + tag, &issuer, false, crl, ocsp);
    };
    switch (chain) {
      case Chain::SelfSigned:
        made.leaf = Issue(tag + "-leaf", "/C=PL/O=Wrogi/CN=Sam " + tag, nullptr, false, crl, ocsp);
        break;
      case Chain::RootOnlyInCa: {
        const Made root = Issue(tag + "-root", "/C=PL/O=Wrogi/CN=Korzen " + tag, nullptr, true, crl, ocsp);
        Store("CA", root.certificate);
        made.leaf = leafUnder(root);
        break;
      }
      case Chain::BrokenOff: {
        const Made root = Issue(tag + "-root", "/C=PL/O=Wrogi/CN=Korzen " + tag, nullptr, true, crl, ocsp);
        const Made ca = Issue(tag + "-ca", "/C=PL/O=Wrogi/CN=Posredni " + tag, &root, true, crl, ocsp);
        Store("CA", ca.certificate);
        made.leaf = leafUnder(ca);
        break;
      }
      case Chain::CrossLoop: {
        const Made seed = Issue(tag + "-seed", "/C=PL/O=Wrogi/CN=B " + tag, nullptr, true, crl, ocsp);
        const Made a = Issue(tag + "-a", "/C=PL/O=Wrogi/CN=A " + tag, &seed, true, crl, ocsp);
        // B's certificate holds the seed's name and key, issued by A: A's issuer is B and B's is A.
        const Made b = Issue(tag + "-b", "/C=PL/O=Wrogi/CN=B " + tag, &a, true, crl, ocsp, seed.key);
        Store("CA", a.certificate);
        Store("CA", b.certificate);
        made.leaf = leafUnder(a);
        break;
      }
      case Chain::RootsNameOtherKey: {
        const Made fake = Issue(tag + "-root", RootSubject(), nullptr, true, crl, ocsp);
        Store("CA", fake.certificate);
        made.leaf = leafUnder(fake);
        break;
      }
      case Chain::TrustedCaInDocument:
        made.leaf = leafUnder(intermediate);
        made.carried = intermediate.certificate;
        break;
      case Chain::Trusted:
        Store("CA", intermediate.certificate);
        made.leaf = leafUnder(intermediate);
        break;
      case Chain::RootInDocument: {
        const Made root = Issue(tag + "-root", "/C=PL/O=Wrogi/CN=Korzen " + tag, nullptr, true, crl, ocsp);
        const Made ca = Issue(tag + "-ca", "/C=PL/O=Wrogi/CN=Posredni " + tag, &root, true, crl, ocsp);
        Store("CA", ca.certificate);
        made.leaf = leafUnder(ca);
        made.carried = root.certificate;
        break;
      }
      case Chain::TrustedRootExpired:
      case Chain::TrustedRootNotYetValid: {
        const Dates dates = chain == Chain::TrustedRootExpired ? Dates{-400, -1} : Dates{1, 400};
        const Made root = Issue(tag + "-root", "/C=PL/O=Wrogi/CN=Korzen zaufany " + tag, nullptr, true, crl, ocsp, {}, dates);
        Store("ROOT", root.certificate);
        const Made ca = Issue(tag + "-ca", "/C=PL/O=Wrogi/CN=Posredni " + tag, &root, true, crl, ocsp);
        Store("CA", ca.certificate);
        made.leaf = leafUnder(ca);
        break;
      }
      case Chain::IssuedByAnEndEntity: {
        // An end entity of the trusted chain, with its key, signs a certificate of its own making.
        const Made endEntity = Issue(tag + "-ee", "/C=PL/O=KZ4 Test/CN=Koncowy " + tag, &intermediate, false, "", "");
        Store("CA", intermediate.certificate);
        Store("CA", endEntity.certificate);
        made.leaf = leafUnder(endEntity);
        break;
      }
      case Chain::TrustedWithTail:
        Store("CA", intermediate.certificate);
        made.leaf = Issue(tag + "-leaf", "/C=PL/O=KZ4 Test/CN=Bez adresow " + tag, &intermediate, false, "", "");
        made.tail = Issue(tag + "-tail", "/C=PL/O=Wrogi/CN=Ogon " + tag, nullptr, false, crl, ocsp).certificate;
        break;
    }
    return made;
  }

  // The trusted root's name as openssl's -subj takes it.
  std::string RootSubject() const {
    const kz4test::ProcessResult subject = kz4test::RunProcess(
        {"openssl", "x509", "-in", (m_pki / "root.crt").string(), "-noout", "-subject", "-nameopt", "compat"});
    const std::string line = subject.out.substr(subject.out.find('/'));
    return line.substr(0, line.find_last_not_of("\r\n") + 1);
  }

  // What `openssl verify` says of the certificate with the stores' certificates: "ROOT" as the
  // trust anchors, "CA" as the untrusted ones.
  bool OpensslVerifies(const Made& leaf) {
    std::map<std::string, fs::path> bundles;
    for (const char* store : {"ROOT", "CA"}) {
      bundles[store] = m_dir.path() / "made" / (std::string(store) + "-bundle.pem");
      std::ofstream bundle(bundles[store]);
      for (const fs::path& pem : m_stored[store]) {
        bundle << kz4test::ReadFileBytes(pem);
      }
    }
    return kz4test::RunProcess({"openssl", "verify", "-CAfile", bundles["ROOT"].string(), "-untrusted",
                                bundles["CA"].string(), leaf.certificate.string()})
               .exitCode == 0;
  }

  int m_serial = 1000;
  std::map<std::string, std::vector<fs::path>> m_stored;
};

// Every call of a page that could lead the engine to a certificate's addresses, on both controls:
// why the XAdES control found the certificate not valid with CRLs and OCSP.
uint32_t VerifyOnBothControls(HostClient& host, const std::string& document, const QString& origin) {
  const QString text = QString::fromStdString(document);
  const qint64 xades = Create(host, "KZ4ActiveX.KZ4XADES", origin)["handle"].toInteger();
  EXPECT_EQ(CallMember(host, xades, "SetXMLToVerify", {1, text}, origin)["result"].toInt(), 0);
  CallMember(host, xades, "VerifySignature", {0}, origin);
  CallMember(host, xades, "VerifyCertificate", {0, QJsonValue()}, origin);
  EXPECT_EQ(CallMember(host, xades, "VerifyCertificateEx", {0, QJsonValue(), 1, 1, 0}, origin)["result"].toInt(), 1);
  const uint32_t verdict = ErrorCode(host, xades);
  CallMember(host, xades, "SignXadesXL", {1, text}, origin);
  const qint64 dsig = Create(host, "KZ4ActiveX.KZ4XMLDSIG", origin)["handle"].toInteger();
  EXPECT_EQ(CallMember(host, dsig, "SetXMLToVerify", {1, text}, origin)["result"].toInt(), 0);
  CallMember(host, dsig, "VerifySignature", {0}, origin);
  CallMember(host, dsig, "VerifyCertificate", {0, QJsonValue()}, origin);
  return verdict;
}

// The chains are shared out among several entries: each one takes a host, a signing and
// openssl's verdict.
constexpr size_t kChainShards = 6;
class CertificateAddressesChains : public CertificateAddresses,
                                   public ::testing::WithParamInterface<size_t> {};

TEST_P(CertificateAddressesChains, OnlyATrustedChainSendsTheHostToTheAddressesItNames) {
  const fs::path site = m_dir.path() / "recorder";
  fs::create_directories(site);
  PageServer recorder(site, m_dir.path());
  ASSERT_FALSE(recorder.Origin().empty());
  const QString origin = kOrigin;
  Store("ROOT", m_pki / "root.crt");
  struct Row {
    const char* name;
    Chain chain;
    bool asked;  // the leaf's CRL is fetched and its responder asked
    uint32_t verdict;
    bool verifies;  // openssl verify takes the chain
  };
  constexpr uint32_t kNotFound = 0xA0000007;
  constexpr uint32_t kNoIssuer = 0xA000000E;
  // An issuer found that may not issue certificates makes the certificate not valid.
  constexpr uint32_t kNotValid = 0xA0000009;
  // The recording server has no CRL to give.
  constexpr uint32_t kNoValidCrl = 0xA000000F;
  const Row rows[] = {
      {"self-signed", Chain::SelfSigned, false, kNoIssuer, false},
      {"its root only in CA", Chain::RootOnlyInCa, false, kNoIssuer, false},
      {"broken off above its CA", Chain::BrokenOff, false, kNoValidCrl, false},
      {"two CAs that certify each other", Chain::CrossLoop, false, kNoValidCrl, false},
      {"a CA named as the trusted root, with another key", Chain::RootsNameOtherKey, false, kNoIssuer, false},
      // The document's own CA links the chain to the trusted root, as an intermediate: the leaf's
      // CRL and responder are asked (the recorder has no CRL to give).
      {"under the trusted root, its CA only in the document", Chain::TrustedCaInDocument, true, kNoValidCrl, false},
      {"under the trusted root", Chain::Trusted, true, kNoValidCrl, true},
      // A root the document carries is no anchor: nothing is asked.
      {"under a root only in the document", Chain::RootInDocument, false, kNotFound, false},
      // A genuine certificate that names no address, and after its bytes a self-signed one's: the
      // engine takes no certificate with bytes after it.
      {"a trusted certificate naming nothing, another's bytes after it", Chain::TrustedWithTail, false, kNotFound, true},
      // A root of "ROOT" anchors only within its dates, and only a CA issues.
      {"under a trusted root that expired", Chain::TrustedRootExpired, false, kNoValidCrl, false},
      {"under a trusted root not yet valid", Chain::TrustedRootNotYetValid, false, kNoValidCrl, false},
      {"issued by an end entity of the trusted chain", Chain::IssuedByAnEndEntity, false, kNotValid, false},
  };
  const auto host = StartHost();
  for (size_t at = 0; at < std::size(rows); ++at) {
    if (!kz4test::RowFallsToShard(at, GetParam(), kChainShards)) {
      continue;
    }
    const Row& row = rows[at];
    SCOPED_TRACE(row.name);
    const std::string tag = "row" + std::to_string(at + 1);
    const Signer signer = MakeChain(row.chain, tag, recorder.Origin() + "/crl/" + tag + ".crl",
                                    recorder.Origin() + "/ocsp/" + tag);
    if (HasFatalFailure()) {
      return;
    }
    std::string document = SignedBy(signer.leaf, signer.carried);
    if (!signer.tail.empty()) {
      document = WithCertificateBytes(document, Der(signer.leaf.certificate) + Der(signer.tail));
    }
    EXPECT_EQ(OpensslVerifies(signer.leaf), row.verifies);
    EXPECT_EQ(VerifyOnBothControls(*host, document, origin), row.verdict);
    const std::vector<std::string> requests = Requests(recorder, tag + "-end");
    std::string seen;
    for (const std::string& line : requests) {
      seen += line + "\n";
    }
    if (row.asked) {
      EXPECT_NE(seen.find("note served /crl/" + tag + ".crl\n"), std::string::npos) << seen;
      EXPECT_NE(seen.find("note posted /ocsp/" + tag + "\n"), std::string::npos) << seen;
    } else {
      EXPECT_EQ(seen, "");
    }
  }
  EXPECT_TRUE(host->Running());
}
INSTANTIATE_TEST_SUITE_P(Chains, CertificateAddressesChains,
                         ::testing::Range<size_t>(0, kChainShards));

}  // namespace
