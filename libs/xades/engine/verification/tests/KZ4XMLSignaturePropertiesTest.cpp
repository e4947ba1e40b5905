// The signed properties check of the signature reader: the digest of each same-document
// reference, the SigningCertificate the signed properties name and the signature policy, over
// XAdES signatures made by xmlsec1 (from templates) and by xadesjs, with local and served policy
// documents.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "ServedFile.h"
#include "TableShard.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "document/KZ4XMLSignature.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "tests/SignatureFixtures.h"

namespace {

using checkfix::Base64Digest;
using checkfix::CertificateNames;
using checkfix::DigestTypeKept;
using checkfix::NamesOf;
using checkfix::Replace;
using checkfix::SigningCertificate;

constexpr char kPolicyText[] = "Polityka podpisu: zażółć gęślą jaźń\n";
constexpr char kOtherText[] = "Inna polityka\n";

// The XML-DSig algorithm URIs of one hash.
struct Hash {
  const char* name;  // for openssl dgst and xadesjs
  const char* opensslOption;
  const char* digestMethod;
  const char* signatureMethod;
};
const Hash kSha1 = {"SHA-1", "-sha1", "http://www.w3.org/2000/09/xmldsig#sha1",
                    "http://www.w3.org/2000/09/xmldsig#rsa-sha1"};
const Hash kSha256 = {"SHA-256", "-sha256", "http://www.w3.org/2001/04/xmlenc#sha256",
                      "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"};
const Hash kSha512 = {"SHA-512", "-sha512", "http://www.w3.org/2001/04/xmlenc#sha512",
                      "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"};

std::string ImpliedPolicy() {
  return "<xades:SignaturePolicyIdentifier><xades:SignaturePolicyImplied/>"
         "</xades:SignaturePolicyIdentifier>";
}

// An explicit policy; an empty address leaves SigPolicyQualifiers out.
std::string ExplicitPolicy(const std::string& hash, const std::string& address) {
  std::string qualifiers;
  if (!address.empty()) {
    qualifiers = "<xades:SigPolicyQualifiers><xades:SigPolicyQualifier><xades:SPURI>" + address +
                 "</xades:SPURI></xades:SigPolicyQualifier></xades:SigPolicyQualifiers>";
  }
  return "<xades:SignaturePolicyIdentifier><xades:SignaturePolicyId><xades:SigPolicyId>"
         "<xades:Identifier>1.2.3.4.5</xades:Identifier></xades:SigPolicyId><xades:SigPolicyHash>"
         "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue>" +
         hash + "</ds:DigestValue></xades:SigPolicyHash>" + qualifiers +
         "</xades:SignaturePolicyId></xades:SignaturePolicyIdentifier>";
}

// An enveloping XAdES template: a reference to an Object and one to the signed properties, which
// hold the signing time, the given SigningCertificate and policy. With wrapped false the
// SignedProperties stand in an Object of their own, outside any QualifyingProperties.
std::string XadesTemplate(const Hash& hash, const std::string& signingCertificate,
                          const std::string& policy, bool wrapped = true,
                          const std::string& propertiesTransform = {}) {
  const std::string digest =
      std::string("<ds:DigestMethod Algorithm=\"") + hash.digestMethod + "\"/><ds:DigestValue/>";
  const std::string properties =
      "<xades:SignedProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" Id=\"S1-SP\">"
      "<xades:SignedSignatureProperties><xades:SigningTime>2026-01-01T00:00:00Z</"
      "xades:SigningTime>" +
      signingCertificate + policy + "</xades:SignedSignatureProperties></xades:SignedProperties>";
  const std::string transforms = propertiesTransform.empty()
                                     ? std::string()
                                     : "<ds:Transforms><ds:Transform Algorithm=\"" +
                                           propertiesTransform + "\"/></ds:Transforms>";
  return std::string("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\">") +
         "<ds:SignedInfo><ds:CanonicalizationMethod "
         "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><ds:SignatureMethod "
         "Algorithm=\"" +
         hash.signatureMethod + "\"/><ds:Reference URI=\"#obj\">" + digest +
         "</ds:Reference><ds:Reference URI=\"#S1-SP\" "
         "Type=\"http://uri.etsi.org/01903#SignedProperties\">" +
         transforms + digest +
         "</ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/>"
         "</ds:KeyInfo><ds:Object Id=\"obj\"><data xmlns=\"urn:d\">dane</data></ds:Object>" +
         (wrapped ? "<ds:Object><xades:QualifyingProperties "
                    "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" Target=\"#S1\">" +
                        properties + "</xades:QualifyingProperties></ds:Object>"
                  : "<ds:Object>" + properties + "</ds:Object>") +
         "</ds:Signature>";
}

// Runs VerifyIdReference on every "#" reference of the selected signature as the engine's
// verification does: the result for the signed properties, and every other one must be 0.
int32_t CheckIdReferences(KZ4XMLSignature& reader) {
  int32_t signedProperties = -100;
  for (int32_t k = 0;; ++k) {
    const sigfix::ReferenceRead read = sigfix::ReadAt(reader, k);
    if (read.result == kReferenceNotFound) {
      break;
    }
    if (read.result < 0) {
      return read.result;
    }
    if (read.uri.empty() || read.uri[0] != '#') {
      continue;
    }
    const int32_t checked = reader.VerifyIdReference(read.uri, read.digest, read.transform);
    if (read.result == kReferenceSignedProperties) {
      signedProperties = checked;
    } else {
      EXPECT_EQ(checked, 0) << read.uri;
    }
  }
  return signedProperties;
}

struct PropertiesCase {
  const char* name;
  std::function<std::string(const std::filesystem::path& policyDir)> make;
  std::function<std::string(const std::string&)> change;  // null: as signed
  int32_t expected;                                       // the SignedProperties reference's result
};

std::string Unchanged(const std::string& text) { return text; }

TEST(KZ4XMLSignatureProperties, XmlsecTemplates) {
  KZ4_REQUIRE_PKI(pki);
  const CertificateNames signer = NamesOf(pki, "signer");
  CertificateNames wrongSerial = signer;
  wrongSerial.serial.back() = wrongSerial.serial.back() == '1' ? '2' : '1';
  CertificateNames wrongDigest = signer;
  wrongDigest.sha1 = NamesOf(pki, "signer-revoked").sha1;
  CertificateNames wrongIssuer = signer;
  wrongIssuer.issuer = Replace(signer.issuer, "Intermediate", "Root");
  CertificateNames encodingOrder = signer;
  encodingOrder.issuer = "C=PL, O=KZ4 Test, CN=KZ4 Test Intermediate CA";
  const std::string named = SigningCertificate(signer);
  const std::string policyHash = Base64Digest("-sha1", kPolicyText);
  auto file = [](const std::filesystem::path& dir) {
    return "file://" + (dir / "policy.txt").string();
  };

  const std::vector<PropertiesCase> cases = {
      {"SHA-1, no policy", [&](auto) { return XadesTemplate(kSha1, named, ""); }, Unchanged, 0},
      {"SHA-256, no policy", [&](auto) { return XadesTemplate(kSha256, named, ""); }, Unchanged, 0},
      {"SHA-512, no policy", [&](auto) { return XadesTemplate(kSha512, named, ""); }, Unchanged, 0},
      {"1 implied", [&](auto) { return XadesTemplate(kSha256, named, ImpliedPolicy()); }, Unchanged,
       1},
      {"2 explicit, local file",
       [&](const auto& dir) {
         return XadesTemplate(kSha256, named, ExplicitPolicy(policyHash, file(dir)));
       },
       Unchanged, 2},
      // "file:///" names a file in any case of letters.
      {"2 explicit, local file in capitals",
       [&](const auto& dir) {
         return XadesTemplate(kSha256, named,
                              ExplicitPolicy(policyHash, "FILE://" + (dir / "policy.txt").string()));
       },
       Unchanged, 2},
      {"3 explicit, no hash value",
       [&](const auto& dir) { return XadesTemplate(kSha1, named, ExplicitPolicy("", file(dir))); },
       Unchanged, 3},
      {"4 explicit, SHA-256 hash value",
       [&](const auto& dir) {
         return XadesTemplate(kSha1, named,
                              ExplicitPolicy(Base64Digest("-sha256", kPolicyText), file(dir)));
       },
       Unchanged, 4},
      {"5 explicit, no SPURI",
       [&](auto) { return XadesTemplate(kSha1, named, ExplicitPolicy(policyHash, "")); }, Unchanged,
       5},
      {"6 explicit, missing file",
       [&](const auto& dir) {
         return XadesTemplate(kSha1, named,
                              ExplicitPolicy(policyHash, "file://" + (dir / "none.txt").string()));
       },
       Unchanged, 6},
      {"6 explicit, address of another scheme",
       [&](auto) {
         return XadesTemplate(kSha1, named, ExplicitPolicy(policyHash, "ftp://127.0.0.1/p.txt"));
       },
       Unchanged, 6},
      {"7 explicit, other document",
       [&](const auto& dir) {
         return XadesTemplate(kSha1, named,
                              ExplicitPolicy(Base64Digest("-sha1", kOtherText), file(dir)));
       },
       Unchanged, 7},
      {"changed SignedProperties",
       [&](const auto& dir) {
         return XadesTemplate(kSha256, named, ExplicitPolicy(policyHash, file(dir)));
       },
       [](const std::string& t) { return Replace(t, "2026-01-01T00", "2026-01-02T00"); }, -15},
      {"issuer name in encoding order",
       [&](auto) {
         return XadesTemplate(kSha256, SigningCertificate(encodingOrder), ImpliedPolicy());
       },
       Unchanged, 1},
      {"SigningCertificate with another serial",
       [&](auto) { return XadesTemplate(kSha256, SigningCertificate(wrongSerial), ""); }, Unchanged,
       kIdReferenceSerialMismatch},
      {"SigningCertificate with another certificate's digest",
       [&](auto) { return XadesTemplate(kSha256, SigningCertificate(wrongDigest), ""); }, Unchanged,
       kIdReferenceCertificateMismatch},
      {"SigningCertificate with another issuer",
       [&](auto) { return XadesTemplate(kSha256, SigningCertificate(wrongIssuer), ""); }, Unchanged,
       kIdReferenceIssuerMismatch},
      // Without the property there is no binding to check: the signed properties verify.
      {"no SigningCertificate", [&](auto) { return XadesTemplate(kSha256, "", ""); }, Unchanged,
       kPolicyNone},
      {"signed properties outside QualifyingProperties",
       [&](auto) { return XadesTemplate(kSha256, named, "", false); }, Unchanged,
       kIdReferenceForeignProperties},
      {"exclusive canonicalisation of the signed properties",
       [&](auto) {
         return XadesTemplate(kSha256, named, ImpliedPolicy(), true,
                              "http://www.w3.org/2001/10/xml-exc-c14n#");
       },
       Unchanged, 1},
  };

  for (const PropertiesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    dir.WriteFile("policy.txt", kPolicyText);
    const std::string text = c.change(checkfix::SignWithXmlsec(
        pki, dir, "xades", c.make(dir.path()), {"Object", "SignedProperties"}));
    ASSERT_FALSE(text.empty());
    const DigestTypeKept kept;
    KZ4XMLSignature reader(text.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 2);
    EXPECT_EQ(CheckIdReferences(reader), c.expected);
  }
}

// A second element with the signed properties' Id, in front of the real one: the reference
// names no single element, whichever a search would meet first.
TEST(KZ4XMLSignatureProperties, RepeatedIdIsRefused) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string signedText = checkfix::SignWithXmlsec(
      pki, dir, "xades", XadesTemplate(kSha256, SigningCertificate(NamesOf(pki, "signer")), ""),
      {"Object", "SignedProperties"});
  ASSERT_FALSE(signedText.empty());
  const std::string properties =
      signedText.substr(signedText.find("<xades:SignedProperties"),
                        signedText.find("</xades:SignedProperties>") + 25 -
                            signedText.find("<xades:SignedProperties"));
  const std::string decoy = Replace(properties, "2026-01-01", "2030-01-01");
  const std::string copies[] = {
      // Before the real one, in an Object of its own.
      Replace(signedText, "<ds:Object Id=\"obj\">",
              "<ds:Object>" + decoy + "</ds:Object><ds:Object Id=\"obj\">"),
      // Before the real one, in a QualifyingProperties of its own.
      Replace(signedText, "<ds:Object Id=\"obj\">",
              "<ds:Object><xades:QualifyingProperties "
              "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\">" +
                  decoy + "</xades:QualifyingProperties></ds:Object><ds:Object Id=\"obj\">"),
      // Outside the signature altogether.
      "<doc xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" +
          signedText.substr(signedText.find("<ds:Signature")) + decoy + "</doc>",
  };
  KZ4XMLSignature original(signedText.c_str(), 0);
  const std::vector<unsigned char> digest = sigfix::ReadAt(original, 1).digest;
  const DigestTypeKept kept;
  for (const std::string& text : copies) {
    SCOPED_TRACE(text.substr(0, 300));
    KZ4XMLSignature reader(text.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 2);
    // The engine reads the references first and stops there; the check refuses on its own too.
    const sigfix::ReferenceRead read = sigfix::ReadAt(reader, 1);
    EXPECT_EQ(read.result, kReferenceIdRepeated);
    EXPECT_EQ(reader.VerifyIdReference("#S1-SP", digest, ""), kIdReferenceRepeated);
  }
}

// An Object whose start tag says its content is base64: the reference digests the decoded
// bytes, as xmlsec1's base64 transform does.
TEST(KZ4XMLSignatureProperties, Base64ObjectContent) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string content = checkfix::Base64OfFile(pki / "signer.der");
  const std::string signedText = checkfix::SignWithXmlsec(
      pki, dir, "base64",
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
      "<Reference URI=\"#obj\"><Transforms><Transform "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#base64\"/></Transforms><DigestMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
      "</SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo><Object Id=\"obj\" "
      "Encoding=\"http://www.w3.org/2000/09/xmldsig#base64\">" +
          content + "</Object></Signature>",
      {"Object"});
  ASSERT_FALSE(signedText.empty());
  struct Row {
    const char* name;
    std::string text;
    int32_t expected;
  } rows[] = {
      {"as signed", signedText, 0},
      {"changed content", checkfix::ChangeElementText(signedText, "Object"), -15},
      {"content of no base64", Replace(signedText, content, "!!!!"), -15},
  };
  const DigestTypeKept kept;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLSignature reader(row.text.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 1);
    const sigfix::ReferenceRead read = sigfix::ReadAt(reader, 0);
    ASSERT_EQ(read.result, 0);
    EXPECT_EQ(reader.VerifyIdReference(read.uri, read.digest, read.transform), row.expected);
  }
}

TEST(KZ4XMLSignatureProperties, NoSelectionOrNoElement) {
  KZ4XMLSignature none("<doc/>", 0);
  EXPECT_EQ(none.VerifyIdReference("#a", std::vector<unsigned char>(20, 0), ""), -1);
  const std::string text = sigfix::XadesSignature("ds:", "xades:", "S1");
  KZ4XMLSignature reader(text.c_str(), 0);
  ASSERT_EQ(reader.signatureKind, 2);
  const DigestTypeKept kept;
  EXPECT_EQ(reader.VerifyIdReference("#missing", std::vector<unsigned char>(32, 0), ""), -11);
  EXPECT_EQ(reader.VerifyIdReference("#", std::vector<unsigned char>(32, 0), ""), -11);
  // The right element with a wrong digest of each length.
  for (const size_t length : {20, 32, 64, 28}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(reader.VerifyIdReference("#S1-SP", std::vector<unsigned char>(length, 0x5A), ""),
              -15);
  }
}

struct XadesjsCase {
  const char* name;
  std::string options;  // "@POLICY@" stands for the address of the policy document
  int32_t expected;
};

// Signatures xadesjs makes with the options of each case: hashes, policies and a signing
// certificate naming another one.
std::vector<XadesjsCase> XadesjsCases(const std::filesystem::path& pki) {
  const std::string hash = Base64Digest("-sha1", kPolicyText);
  const std::string explicitPolicy = R"({"hash":"SHA-1","digestValue":")" + hash + R"(")";
  return {
      {"SHA-1, no policy", R"({"hash":"SHA-1"})", 0},
      {"SHA-256, no policy", R"({"hash":"SHA-256"})", 0},
      {"SHA-512, no policy", R"({"hash":"SHA-512"})", 0},
      {"1 implied", R"({"hash":"SHA-256","policy":true})", 1},
      {"2 explicit", R"({"hash":"SHA-256","policy":)" + explicitPolicy + R"(,"spuri":"@POLICY@"}})",
       2},
      // The policy is digested with the algorithm SigPolicyHash's DigestMethod names.
      {"2 SHA-256 policy hash",
       R"({"hash":"SHA-1","policy":{"hash":"SHA-256","digestValue":")" +
           Base64Digest("-sha256", kPolicyText) + R"(","spuri":"@POLICY@"}})",
       2},
      {"2 SHA-512 policy hash",
       R"({"hash":"SHA-256","policy":{"hash":"SHA-512","digestValue":")" +
           Base64Digest("-sha512", kPolicyText) + R"(","spuri":"@POLICY@"}})",
       2},
      {"4 SHA-256 policy hash holding a SHA-1 value",
       R"({"hash":"SHA-1","policy":{"hash":"SHA-256","digestValue":")" + hash +
           R"(","spuri":"@POLICY@"}})",
       4},
      {"7 SHA-256 policy hash of another document",
       R"({"hash":"SHA-1","policy":{"hash":"SHA-256","digestValue":")" +
           Base64Digest("-sha256", kOtherText) + R"(","spuri":"@POLICY@"}})",
       7},
      {"5 no SPURI", R"({"hash":"SHA-512","policy":)" + explicitPolicy + "}}", 5},
      {"6 missing policy document",
       R"({"hash":"SHA-1","policy":)" + explicitPolicy +
           R"(,"spuri":"file:///nonexistent/p.txt"}})",
       6},
      {"7 other policy document",
       R"({"hash":"SHA-1","policy":{"digestValue":")" + Base64Digest("-sha1", kOtherText) +
           R"(","spuri":"@POLICY@"}})",
       7},
      {"SigningCertificate naming another certificate",
       R"({"hash":"SHA-256","signingCertificate":")" + (pki / "signer-revoked.der").string() +
           R"("})",
       kIdReferenceCertificateMismatch},
  };
}

// Each case runs xadesjs (a Node.js program) to sign: the cases are shared out among several
// entries.
constexpr size_t kXadesjsShards = 3;
class KZ4XMLSignaturePropertiesXadesjs : public ::testing::TestWithParam<size_t> {};

TEST_P(KZ4XMLSignaturePropertiesXadesjs, XadesjsSignatures) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<XadesjsCase> cases = XadesjsCases(pki);
  for (size_t at = 0; at < cases.size(); ++at) {
    if (!kz4test::RowFallsToShard(at, GetParam(), kXadesjsShards)) {
      continue;
    }
    const XadesjsCase& c = cases[at];
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    const std::filesystem::path policy = dir.WriteFile("policy.txt", kPolicyText);
    std::string options = c.options;
    if (options.find("@POLICY@") != std::string::npos) {
      options = Replace(options, "@POLICY@", "file://" + policy.string());
    }
    const checkfix::Made made = checkfix::SignWithXadesjs(pki, dir, options);
    if (made.skipped) {
      GTEST_SKIP() << made.skipReason;
    }
    ASSERT_FALSE(made.text.empty());
    const DigestTypeKept kept;
    KZ4XMLSignature reader(made.text.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 2);
    EXPECT_EQ(reader.VerifySignatureValue(), 1);
    EXPECT_EQ(CheckIdReferences(reader), c.expected);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, KZ4XMLSignaturePropertiesXadesjs,
                         ::testing::Range<size_t>(0, kXadesjsShards));

// The policy document served by the loopback server, found and changed, and an address where
// no server answers.
TEST(KZ4XMLSignatureProperties, ServedPolicy) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  const kz4test::ServedFile served("policy.txt", kPolicyText);
  const std::string base = "http://127.0.0.1:" + std::to_string(ports.http);
  const std::string named = SigningCertificate(NamesOf(pki, "signer"));
  struct Row {
    const char* name;
    std::string hash;
    std::string address;
    int32_t expected;
  } rows[] = {
      {"matching", Base64Digest("-sha1", kPolicyText), base + served.path(), 2},
      {"other document", Base64Digest("-sha1", kOtherText), base + served.path(), 7},
      // Nothing listens there: the document is not read.
      {"no server", Base64Digest("-sha1", kPolicyText), "http://127.0.0.1:1/policy.txt", 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4test::TempDir dir;
    const std::string text = checkfix::SignWithXmlsec(
        pki, dir, "xades", XadesTemplate(kSha256, named, ExplicitPolicy(row.hash, row.address)),
        {"Object", "SignedProperties"});
    ASSERT_FALSE(text.empty());
    const DigestTypeKept kept;
    KZ4XMLSignature reader(text.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 2);
    EXPECT_EQ(CheckIdReferences(reader), row.expected);
  }
}

// Policy addresses that are never read to the end: devices, a FIFO without a writer, /proc and
// /sys files, a file beyond the size cap, and a server that drips two bytes a second past the
// overall deadline. Each gives "policy document not read" within those limits.
TEST(KZ4XMLSignatureProperties, PolicyAddressesReadWithinLimits) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  const kz4test::TempDir files;
  const std::filesystem::path fifo = files.path() / "policy-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path large = files.WriteFile("large-policy.txt", std::string(1001, 'p'));
  const kz4test::ScopedHttpLimits limits(2, 1000);

  const std::string hash = Base64Digest("-sha1", kPolicyText);
  const std::string named = SigningCertificate(NamesOf(pki, "signer"));
  const std::string addresses[] = {
      "file:///dev/zero",
      "file:///dev/urandom",
      "file://" + fifo.string(),
      "file:///proc/self/environ",
      "file:///sys/kernel/uevent_seqnum",
      "file://" + large.string(),
      "http://127.0.0.1:" + std::to_string(ports.http) + "/drip/100000",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const kz4test::TempDir dir;
    const std::string text = checkfix::SignWithXmlsec(
        pki, dir, "xades", XadesTemplate(kSha256, named, ExplicitPolicy(hash, address)),
        {"Object", "SignedProperties"});
    ASSERT_FALSE(text.empty());
    const DigestTypeKept kept;
    KZ4XMLSignature reader(text.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 2);
    EXPECT_EQ(CheckIdReferences(reader), 6);
  }
}

}  // namespace
