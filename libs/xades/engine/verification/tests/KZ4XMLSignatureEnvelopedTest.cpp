// The enveloped reference check of the signature reader, over documents signed enveloped by
// xmlsec1 (the independent judge of what the enveloped digest covers), and the whole
// verification of the engine over such signatures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "document/KZ4XMLSignature.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "tests/SignatureFixtures.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using checkfix::DigestTypeKept;
using checkfix::Replace;

constexpr char kFilter[] = "not(ancestor-or-self::ds:Signature)";

// An enveloped Signature element, its reference digested with the method and, when filter is
// set, filtered by the XPath that drops every ds:Signature.
std::string SignatureTemplate(const char* digestMethod, bool filter = false) {
  const std::string xpath =
      filter ? std::string(
                   "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
                   "<ds:XPath>") +
                   kFilter + "</ds:XPath></ds:Transform>"
             : std::string();
  return std::string("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">") +
         "<ds:SignedInfo><ds:CanonicalizationMethod "
         "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><ds:SignatureMethod "
         "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><ds:Reference URI=\"\">"
         "<ds:Transforms><ds:Transform "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>" +
         xpath + "</ds:Transforms><ds:DigestMethod Algorithm=\"" + digestMethod +
         "\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo>"
         "<ds:X509Data/></ds:KeyInfo></ds:Signature>";
}

constexpr char kSha1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr char kSha512[] = "http://www.w3.org/2001/04/xmlenc#sha512";

struct EnvelopedCase {
  const char* name;
  std::string document;  // "@SIG@" marks where the signature goes
  const char* digestMethod;
  bool filter;
  // Applied to the signed text; the expected result then holds.
  std::string from;
  std::string to;
  int32_t expected;
};

const std::string kPlain =
    "<doc xmlns=\"urn:d\" xmlns:a=\"urn:a\"><a:item>jeden</a:item><item>dwa</item>@SIG@</doc>";

std::vector<EnvelopedCase> Cases() {
  return {
      {"plain, SHA-1", kPlain, kSha1, false, {}, {}, 0},
      {"plain, SHA-256", kPlain, kSha256, false, {}, {}, 0},
      {"plain, SHA-512", kPlain, kSha512, false, {}, {}, 0},
      {"changed character", kPlain, kSha256, false, "jeden", "jedem", kEnvelopedDigestMismatch},
      {"comments inside and outside the root",
       "<!-- przed -->\n<doc><!-- w środku --><a>jeden<!--x--></a>@SIG@</doc>\n<!-- po -->",
       kSha256,
       false,
       {},
       {},
       0},
      {"processing instructions before and after the root",
       "<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>\n<?app a=\"1\"?><doc><?inner x?>"
       "<a>jeden</a>@SIG@</doc><?after y?>\n<!-- koniec -->",
       kSha1,
       false,
       {},
       {},
       0},
      {"processing instruction changed", "<?app a=\"1\"?><doc><a>jeden</a>@SIG@</doc>", kSha1,
       false, "a=\"1\"", "a=\"2\"", kEnvelopedDigestMismatch},
      {"namespace declarations on descendants",
       "<doc xmlns:a=\"urn:a\"><a:x xmlns:b=\"urn:b\"><b:y xmlns:a=\"urn:a\" b:at=\"1\">t</b:y>"
       "</a:x><z xmlns=\"urn:z\"><w xmlns=\"\">u</w></z>@SIG@</doc>",
       kSha256,
       false,
       {},
       {},
       0},
      {"xml:lang on the root and a descendant",
       "<doc xml:lang=\"pl\"><a xml:lang=\"en\">yes</a><b>tak</b>@SIG@</doc>",
       kSha512,
       false,
       {},
       {},
       0},
      {"references and attribute order",
       "<doc z=\"1\" a=\"2\"><a t=\"x&amp;y\">1 &lt; 2 &amp; 3 &gt; 2 &#x41;&#65;</a>@SIG@</doc>",
       kSha256,
       false,
       {},
       {},
       0},
      {"empty elements and white space",
       "<doc>\n  <a/>\n  <b c='1'  d=\"2\"/>\n@SIG@\n</doc>",
       kSha1,
       false,
       {},
       {},
       0},
      {"another signature filtered out by XPath",
       // After the signed one, where xmlsec1, which signs the first, leaves it alone.
       "<doc><a>jeden</a>@SIG@<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
       "Id=\"other\"><ds:SignedInfo/></ds:Signature></doc>",
       kSha256,
       true,
       {},
       {},
       0},
  };
}

// Signs the case's document with xmlsec1; the signed text.
std::string SignCase(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                     const EnvelopedCase& c) {
  const std::string templateText =
      Replace(c.document, "@SIG@", SignatureTemplate(c.digestMethod, c.filter));
  const std::string signedText = checkfix::SignWithXmlsec(pki, dir, "enveloped", templateText);
  return c.from.empty() ? signedText : Replace(signedText, c.from, c.to);
}

TEST(KZ4XMLSignatureEnveloped, XmlsecDocuments) {
  KZ4_REQUIRE_PKI(pki);
  for (const EnvelopedCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    const std::string text = SignCase(pki, dir, c);
    ASSERT_FALSE(text.empty());

    // As the engine's verification hands it over: marked, with the marks lent.
    KZ4XAdES engine;
    std::string marked = text;
    KZ4XAdESTestAccess::MarkForVerification(engine, marked);
    const DigestTypeKept kept;
    KZ4XMLSignature reader(marked.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 1);
    reader.replacementList = KZ4XAdESTestAccess::Marks(engine);
    const sigfix::ReferenceRead read = sigfix::ReadAt(reader, 0);
    ASSERT_EQ(read.result, 0);
    ASSERT_EQ(read.uri, "");
    EXPECT_EQ(read.xpath, c.filter ? kFilter : "");
    EXPECT_EQ(reader.VerifyEnvelopedReference(read.digest, read.xpath), c.expected);
  }
}

TEST(KZ4XMLSignatureEnveloped, DigestLengthsAndFailures) {
  const std::string document = "<doc><a>jeden</a>" +
                               sigfix::Signature("ds:", "", sigfix::Reference("ds:", " URI=\"\"")) +
                               "</doc>";
  struct Row {
    const char* name;
    std::string text;
    std::vector<unsigned char> digest;
    int32_t expected;
  } rows[] = {
      // 28 bytes are the digest of no algorithm the verifier knows.
      {"digest of 28 bytes", document, std::vector<unsigned char>(28, 1),
       kEnvelopedDigestUnavailable},
      {"wrong digest of 20 bytes", document, std::vector<unsigned char>(20, 1),
       kEnvelopedDigestMismatch},
      {"signature as document element", sigfix::DsigSignature("ds:", "S1"),
       std::vector<unsigned char>(20, 1), kEnvelopedNoText},
      {"no signature", "<doc><a/></doc>", std::vector<unsigned char>(20, 1), kEnvelopedNoSignature},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DigestTypeKept kept(KZ4XADES_HASH_SHA512);
    KZ4XMLSignature reader(row.text.c_str(), 0);
    EXPECT_EQ(reader.VerifyEnvelopedReference(row.digest, ""), row.expected);
  }
}

// The engine's whole verification over signatures of the independent signers.
TEST(KZ4XMLSignatureEnveloped, EngineVerification) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<EnvelopedCase> cases = Cases();
  for (const EnvelopedCase& c : cases) {
    if (c.filter) {
      continue;  // a second signature the engine would verify by its own position
    }
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    const std::string text = SignCase(pki, dir, c);
    ASSERT_FALSE(text.empty());
    KZ4XAdES engine;
    ASSERT_TRUE(engine.SetSignatureFile(1, text.c_str()));
    ASSERT_TRUE(engine.SetHashType(KZ4XADES_HASH_REFERENCES, KZ4XADES_HASH_SHA256));
    bool outcome = true;
    const bool verified = engine.VerifySignature(0, &outcome);
    EXPECT_EQ(verified, c.expected == 0);
    EXPECT_EQ(outcome, c.expected == 0);
    EXPECT_EQ(engine.GetLastError(), c.expected == 0 ? KZ4ER_OK : KZ4ER_XADES_DIGEST_DIFFERS);
    EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), static_cast<int32_t>(KZ4XADES_HASH_SHA256));
  }
}

TEST(KZ4XMLSignatureEnveloped, EngineVerificationOfXadesjsPolicies) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::filesystem::path policy = dir.WriteFile("policy.txt", "Polityka\n");
  const std::string hash = checkfix::Base64Digest("-sha1", "Polityka\n");
  struct Row {
    const char* name;
    std::string options;
    int32_t epes;
  } rows[] = {
      {"BES", R"({"hash":"SHA-512"})", 0},
      {"implied", R"({"hash":"SHA-1","policy":true})", 1},
      {"explicit",
       R"({"hash":"SHA-256","policy":{"digestValue":")" + hash + R"(","spuri":"file://)" +
           policy.string() + R"("}})",
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const checkfix::Made made = checkfix::SignWithXadesjs(pki, dir, row.options);
    if (made.skipped) {
      GTEST_SKIP() << made.skipReason;
    }
    ASSERT_FALSE(made.text.empty());
    KZ4XAdES engine;
    ASSERT_TRUE(engine.SetSignatureFile(1, made.text.c_str()));
    // A reference digest type of SHA-512 in force: the policy digest is SHA-1 all the same.
    ASSERT_TRUE(engine.SetHashType(KZ4XADES_HASH_REFERENCES, KZ4XADES_HASH_SHA512));
    bool outcome = false;
    EXPECT_TRUE(engine.VerifySignature(0, &outcome));
    EXPECT_TRUE(outcome);
    EXPECT_EQ(engine.GetEpesVerify(), row.epes);
    EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), static_cast<int32_t>(KZ4XADES_HASH_SHA512));

    // One changed character of the document: the enveloped digest fails.
    KZ4XAdES changed;
    ASSERT_TRUE(changed.SetSignatureFile(1, Replace(made.text, "<Note>two", "<Note>twO").c_str()));
    EXPECT_FALSE(changed.VerifySignature(0, nullptr));
    EXPECT_EQ(changed.GetLastError(), KZ4ER_XADES_DIGEST_DIFFERS);
  }
}

}  // namespace
