// The certificates a signature carries link its signer to a trusted root: with only the root
// trusted, an intermediate carried in KeyInfo or in CertificateValues completes the path, as it
// does for xmlsec1; a carried root anchors nothing, and without the intermediate there is no
// issuer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CarriedCertificates.h"
#include "CertificateAddressRule.h"
#include "ChainTestSupport.h"
#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "StatusTestSupport.h"
#include "UntrustedRoot.h"
#include "WaitDeadline.h"

namespace {

using namespace statustest;
using kz4test::Base64Of;
using kz4test::ChainStores;

std::string X509Data(const std::vector<Bytes>& certificates) {
  std::string data = "<ds:KeyInfo><ds:X509Data>";
  for (const Bytes& der : certificates) {
    data += "<ds:X509Certificate>" + Base64Of(der) + "</ds:X509Certificate>";
  }
  return data + "</ds:X509Data></ds:KeyInfo>";
}

std::string CertificateValues(const std::vector<Bytes>& certificates) {
  std::string values =
      "<ds:Object><xades:QualifyingProperties "
      "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\"><xades:UnsignedProperties>"
      "<xades:UnsignedSignatureProperties><xades:CertificateValues>";
  for (const Bytes& der : certificates) {
    values += "<xades:EncapsulatedX509Certificate>" + Base64Of(der) +
              "</xades:EncapsulatedX509Certificate>";
  }
  return values +
         "</xades:CertificateValues></xades:UnsignedSignatureProperties>"
         "</xades:UnsignedProperties></xades:QualifyingProperties></ds:Object>";
}

struct CarriedRow {
  const char* label;
  const char* keyInfo;            // files of the test PKI in KeyInfo, the signer first
  const char* certificateValues;  // files in CertificateValues, or ""
  bool rootTrusted;
  bool valid;
  const char* text;
};

const CarriedRow kRows[] = {
    {"the intermediate in KeyInfo", "signer intermediate", "", true, true,
     "Valid non-qualified certificate"},
    {"the intermediate in CertificateValues", "signer", "intermediate root", true, true,
     "Valid non-qualified certificate"},
    {"nothing carried", "signer", "", true, false, "Issuer not found"},
    {"a carried root is no anchor", "signer intermediate root", "", false, false,
     "Issuer not found"},
};

std::vector<Bytes> Files(const fs::path& pki, const std::string& names) {
  std::vector<Bytes> files;
  std::istringstream words(names);
  for (std::string name; words >> name;) {
    files.push_back(ReadBytes(pki / (name + ".der")));
  }
  return files;
}

std::string CarryingSignature(const fs::path& pki, const CarriedRow& row) {
  const std::string values = *row.certificateValues == '\0'
                                 ? std::string()
                                 : CertificateValues(Files(pki, row.certificateValues));
  return sigfix::Signature("ds:", "", sigfix::Reference("ds:", " URI=\"file:///tmp/a.txt\""),
                           X509Data(Files(pki, row.keyInfo)) + values);
}

TEST(CarriedChainStatus, CarriedCertificatesLinkButNeverAnchor) {
  KZ4_REQUIRE_PKI(pki);
  for (const CarriedRow& row : kRows) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    if (row.rootTrusted) {
      stores.AddCertificate("ROOT", pki / "root.der");
    }
    stores.AddCrl(pki / "crl-root.crl.der");
    stores.AddCrl(pki / "crl-intermediate.crl.der");
    KZ4XAdES x;
    const std::string document = CarryingSignature(pki, row);
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
    int32_t status = 0;
    EXPECT_EQ(x.VerifyCertificate(0, nullptr, 0, 0, 0, &status), row.valid);
    EXPECT_EQ(Description(x), row.text);
  }
}

// The walk over a time-stamp authority's or a countersigner's chain, as the engine's checks call it.
class AuthorityWalk : public KZ4XAdES {
 public:
  using KZ4XAdES::VerifyCertificate;
};

// A certificate judged with the certificates its token carries (a time-stamp authority's): while
// its chain is walked, a rule of the process over the addresses certificates name (the web host's)
// is offered those certificates, as intermediates, as it is for a signature's signer, and none is
// left offered once the walk is done.
TEST(CarriedChainStatus, TheAddressRuleIsOfferedWhatAnAuthoritysTokenCarries) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* label;
    const char* carried;  // files of the test PKI
    bool reachesRoot;     // the rule's verdict on the judged certificate
  };
  const Row rows[] = {
      {"the intermediate carried", "intermediate", true},
      {"nothing carried", "", false},
  };
  const Bytes judged = ReadBytes(pki / "signer.der");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    stores.AddCertificate("ROOT", pki / "root.der");
    const std::vector<Bytes> carried = Files(pki, row.carried);
    std::vector<std::vector<Bytes>> offered;  // at each question about the judged certificate
    std::vector<bool> verdicts;
    {
      const kz4::http::CertificateAddressRule rule([&](std::span<const unsigned char> certificate) {
        const std::vector<Bytes> current = kz4::http::CarriedCertificates::Current();
        const bool reaches = kz4::certstore::ReachesTrustedRoot(certificate, current);
        if (std::ranges::equal(certificate, judged)) {
          offered.push_back(current);
          verdicts.push_back(reaches);
        }
        return reaches;
      });
      AuthorityWalk x;
      int32_t status = 0;
      x.VerifyCertificate(nullptr, true, true, 0, &status, judged, carried);
    }
    ASSERT_FALSE(offered.empty());
    for (size_t i = 0; i < offered.size(); ++i) {
      EXPECT_EQ(offered[i], carried);
      EXPECT_EQ(verdicts[i], row.reachesRoot);
    }
    EXPECT_TRUE(kz4::http::CarriedCertificates::Current().empty());
  }
}

// Two signatures checked at once on two threads, as two verifications in workers are, their
// scopes ending in the order they began: each thread is offered the certificates its own
// signature carries, never the other's, and none is left offered once both are done.
TEST(CarriedChainStatus, ChecksOnTwoThreadsAreEachOfferedTheirOwnCarriedCertificates) {
  const std::vector<Bytes> carriedByEach[] = {{Bytes{1, 2, 3}}, {Bytes{4, 5, 6}}};
  std::vector<Bytes> offered[2];
  std::vector<Bytes> offeredAfter[2];
  std::atomic<int> step{0};  // 1: the first scope made; 2: both; 3: the first looked and ended
  const auto waitFor = [&step](int wanted) { EXPECT_TRUE(kz4test::PollUntil([&] { return step >= wanted; })); };
  std::thread first([&] {
    {
      const kz4::http::CarriedCertificates scope(carriedByEach[0]);
      step = 1;
      waitFor(2);
      offered[0] = kz4::http::CarriedCertificates::Current();
    }
    offeredAfter[0] = kz4::http::CarriedCertificates::Current();
    step = 3;
  });
  std::thread second([&] {
    waitFor(1);
    {
      const kz4::http::CarriedCertificates scope(carriedByEach[1]);
      step = 2;
      waitFor(3);
      offered[1] = kz4::http::CarriedCertificates::Current();
    }
    offeredAfter[1] = kz4::http::CarriedCertificates::Current();
  });
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "the check begun first" : "the check begun second");
    EXPECT_EQ(offered[i], carriedByEach[i]);
    EXPECT_TRUE(offeredAfter[i].empty());
  }
  EXPECT_TRUE(kz4::http::CarriedCertificates::Current().empty());
}

const char kTemplate[] =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<Reference URI=\"#obj\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
    "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo>"
    "<Object Id=\"obj\"><faktura xmlns=\"urn:f\">12/2026</faktura></Object></Signature>";

// A signature xmlsec1 makes with its issuing CA in KeyInfo: xmlsec1 verifies it with the root
// alone, and so does the certificate status.
TEST(CarriedChainStatus, AnXmlsecSignatureCarryingItsCaVerifiesWithTheRootAlone) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path input = dir.WriteFile("template.xml", kTemplate);
  const fs::path output = dir.path() / "signed.xml";
  const kz4test::ProcessResult signing =
      kz4test::RunProcess({"xmlsec1", "--sign", "--privkey-pem",
                           (pki / "signer.key").string() + "," + (pki / "signer.crt").string() +
                               "," + (pki / "intermediate.crt").string(),
                           "--id-attr:Id", "Object", "--output", output.string(), input.string()});
  ASSERT_EQ(signing.exitCode, 0) << signing.err;
  const kz4test::ProcessResult checked =
      kz4test::RunProcess({"xmlsec1", "--verify", "--trusted-pem", (pki / "root.crt").string(),
                           "--id-attr:Id", "Object", output.string()});
  EXPECT_EQ(checked.exitCode, 0) << checked.err;

  for (const bool rootTrusted : {true, false}) {
    SCOPED_TRACE(rootTrusted ? "root trusted" : "nothing trusted");
    const ChainStores stores;
    if (rootTrusted) {
      stores.AddCertificate("ROOT", pki / "root.der");
    }
    stores.AddCrl(pki / "crl-root.crl.der");
    stores.AddCrl(pki / "crl-intermediate.crl.der");
    KZ4XAdES x;
    const std::string document = kz4test::ReadFileBytes(output);
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
    int32_t status = 0;
    EXPECT_EQ(x.VerifyCertificate(0, nullptr, 0, 0, 0, &status), rootTrusted);
    EXPECT_EQ(Description(x), rootTrusted ? "Valid non-qualified certificate" : "Issuer not found");
  }
}

// A signer whose issuer may not issue certificates, that issuer in the user's "CA" store under
// the test PKI's intermediate: the check makes the signer not valid (not one without an issuer)
// and names that issuer; `openssl verify` refuses the same path for the same reason. A valid
// chain checked next on the same object names none.
TEST(CarriedChainStatus, AnIssuerThatMayNotIssueIsNamed) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* label;
    const char* issuerExtensions;
    const char* opensslReason;
  };
  const Row rows[] = {
      {"an end entity", "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature",
       "invalid CA certificate"},
      {"a CA without keyCertSign",
       "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign",
       "key usage does not include certificate signing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const kz4test::TempDir dir;
    const fs::path issuerKey = dir.path() / "issuer.key";
    Tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
          issuerKey.string()});
    const fs::path issuerDer = dir.path() / "issuer.der";
    kz4test::IssueWith(pki / "intermediate.crt", pki / "intermediate.key", issuerKey,
                       "/C=PL/O=KZ4 Test/CN=May Not Issue", row.issuerExtensions, issuerDer);
    const fs::path issuerPem = dir.path() / "issuer.pem";
    Tool({"openssl", "x509", "-inform", "DER", "-in", issuerDer.string(), "-out", issuerPem.string()});
    const fs::path leafDer = dir.path() / "leaf.der";
    kz4test::IssueWith(issuerPem, issuerKey, pki / "signer.key", "/C=PL/O=KZ4 Test/CN=Leaf",
                       "basicConstraints=critical,CA:FALSE", leafDer);
    const fs::path leafPem = dir.path() / "leaf.pem";
    Tool({"openssl", "x509", "-inform", "DER", "-in", leafDer.string(), "-out", leafPem.string()});

    const ChainStores stores;
    stores.AddCertificate("ROOT", pki / "root.der");
    stores.AddCertificate("CA", pki / "intermediate.der");
    stores.AddCertificate("CA", issuerDer);
    stores.AddCrl(pki / "crl-root.crl.der");
    stores.AddCrl(pki / "crl-intermediate.crl.der");
    KZ4XAdES x;
    const std::string refused =
        sigfix::Signature("ds:", "", sigfix::Reference("ds:", " URI=\"file:///tmp/a.txt\""),
                          X509Data({ReadBytes(leafDer)}));
    ASSERT_TRUE(x.SetSignatureFile(1, refused.c_str()));
    int32_t status = 0;
    EXPECT_FALSE(x.VerifyCertificate(0, nullptr, 0, 0, 0, &status));
    EXPECT_EQ(Description(x), "Certificate not valid");
    EXPECT_EQ(x.RefusedIssuer(), "CN=May Not Issue, O=KZ4 Test, C=PL");

    const std::string valid =
        sigfix::Signature("ds:", "", sigfix::Reference("ds:", " URI=\"file:///tmp/a.txt\""),
                          X509Data({ReadBytes(pki / "signer.der")}));
    ASSERT_TRUE(x.SetSignatureFile(1, valid.c_str()));
    EXPECT_TRUE(x.VerifyCertificate(0, nullptr, 0, 0, 0, &status));
    EXPECT_EQ(Description(x), "Valid non-qualified certificate");
    EXPECT_EQ(x.RefusedIssuer(), "");

    const fs::path untrusted = dir.path() / "untrusted.pem";
    std::ofstream(untrusted) << kz4test::ReadFileBytes(pki / "intermediate.crt")
                             << kz4test::ReadFileBytes(issuerPem);
    const kz4test::ProcessResult openssl = kz4test::RunProcess(
        {"openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile", (pki / "root.crt").string(),
         "-untrusted", untrusted.string(), leafPem.string()});
    EXPECT_NE(openssl.exitCode, 0);
    EXPECT_NE((openssl.out + openssl.err).find(row.opensslReason), std::string::npos)
        << openssl.out << openssl.err;
  }
}

// A CA of the chain above the signer's issuer, each issued by the one before (the first by the
// test PKI's root), its key made at test time.
struct ChainLevel {
  const char* subject;
  const char* extensions;
};

struct HigherRow {
  const char* label;
  std::vector<ChainLevel> levels;  // from the root down; the last issues the signer
  const char* named;               // the issuer the check names, "" for none
  const char* opensslReason;
  // A proper CA of the root with the last level's name and another key, in "CA" first.
  bool namesakeCa = false;
};

// Refusals above the signer's issuer, and one that is no issuer's inability: the check, in the
// full walk and in the lighter check, makes the signer not valid (not one without an issuer or a
// CRL), naming the certificate X.509 refuses as an issuer (the CA without keyCertSign, wherever it
// sits) and none for a path-length limit, whose CA may still issue end entities;
// `openssl verify -show_chain` refuses each path for the same reason.
TEST(CarriedChainStatus, TheIssuerNamedIsTheOneThatMayNotIssue) {
  KZ4_REQUIRE_PKI(pki);
  const std::string ca = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign";
  const HigherRow rows[] = {
      {"a CA without keyCertSign one level higher",
       {{"/C=PL/O=KZ4 Test/CN=Bez Podpisu",
         "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign"},
        {"/C=PL/O=KZ4 Test/CN=Pod Spodem", ca.c_str()}},
       "CN=Bez Podpisu, O=KZ4 Test, C=PL", "key usage does not include certificate signing"},
      {"an end entity between two CAs",
       {{"/C=PL/O=KZ4 Test/CN=Gorny", ca.c_str()},
        {"/C=PL/O=KZ4 Test/CN=Koncowy", "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature"}},
       "CN=Koncowy, O=KZ4 Test, C=PL", "invalid CA certificate"},
      {"a CA whose path length forbids the CA below it",
       {{"/C=PL/O=KZ4 Test/CN=Dlugosc Zero",
         "basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign"},
        {"/C=PL/O=KZ4 Test/CN=Za Daleko", ca.c_str()}},
       "", "path length constraint exceeded"},
      {"an end entity whose namesake in the store is a proper CA",
       {{"/C=PL/O=KZ4 Test/CN=Blizniak", "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature"}},
       "CN=Blizniak, O=KZ4 Test, C=PL", "invalid CA certificate", true},
  };
  for (const HigherRow& row : rows) {
    SCOPED_TRACE(row.label);
    const kz4test::TempDir dir;
    const ChainStores stores;
    stores.AddCertificate("ROOT", pki / "root.der");
    stores.AddCrl(pki / "crl-root.crl.der");
    fs::path issuerPem = pki / "root.crt";
    fs::path issuerKey = pki / "root.key";
    std::ofstream untrusted(dir.path() / "untrusted.pem");
    if (row.namesakeCa) {
      const fs::path key = dir.path() / "namesake.key";
      const fs::path der = dir.path() / "namesake.der";
      const fs::path pem = dir.path() / "namesake.pem";
      Tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
            key.string()});
      kz4test::IssueWith(issuerPem, issuerKey, key, row.levels.back().subject, ca, der);
      Tool({"openssl", "x509", "-inform", "DER", "-in", der.string(), "-out", pem.string()});
      stores.AddCertificate("CA", der);
      untrusted << kz4test::ReadFileBytes(pem);
    }
    for (size_t i = 0; i < row.levels.size(); ++i) {
      const fs::path key = dir.path() / ("level" + std::to_string(i) + ".key");
      const fs::path der = dir.path() / ("level" + std::to_string(i) + ".der");
      const fs::path pem = dir.path() / ("level" + std::to_string(i) + ".pem");
      Tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
            key.string()});
      kz4test::IssueWith(issuerPem, issuerKey, key, row.levels[i].subject, row.levels[i].extensions, der);
      Tool({"openssl", "x509", "-inform", "DER", "-in", der.string(), "-out", pem.string()});
      stores.AddCertificate("CA", der);
      untrusted << kz4test::ReadFileBytes(pem);
      issuerPem = pem;
      issuerKey = key;
    }
    untrusted.close();
    const fs::path leafDer = dir.path() / "leaf.der";
    kz4test::IssueWith(issuerPem, issuerKey, pki / "signer.key", "/C=PL/O=KZ4 Test/CN=Leaf",
                       "basicConstraints=critical,CA:FALSE", leafDer);
    const fs::path leafPem = dir.path() / "leaf.pem";
    Tool({"openssl", "x509", "-inform", "DER", "-in", leafDer.string(), "-out", leafPem.string()});

    KZ4XAdES x;
    const std::string signature =
        sigfix::Signature("ds:", "", sigfix::Reference("ds:", " URI=\"file:///tmp/a.txt\""),
                          X509Data({ReadBytes(leafDer)}));
    ASSERT_TRUE(x.SetSignatureFile(1, signature.c_str()));
    // The full walk and the lighter check of the certificate's own level alike.
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(mode);
      int32_t status = 0;
      EXPECT_FALSE(x.VerifyCertificate(0, nullptr, 0, 0, mode, &status));
      EXPECT_EQ(Description(x), "Certificate not valid");
      EXPECT_EQ(x.RefusedIssuer(), row.named);
    }

    const kz4test::ProcessResult openssl = kz4test::RunProcess(
        {"openssl", "verify", "-show_chain", "-no-CApath", "-no-CAstore", "-CAfile", (pki / "root.crt").string(),
         "-untrusted", (dir.path() / "untrusted.pem").string(), leafPem.string()});
    EXPECT_NE(openssl.exitCode, 0);
    EXPECT_NE((openssl.out + openssl.err).find(row.opensslReason), std::string::npos)
        << openssl.out << openssl.err;
  }
}

}  // namespace
