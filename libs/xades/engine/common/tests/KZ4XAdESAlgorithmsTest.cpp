// Verification of signatures made by xmlsec1 and xadesjs with the canonicalisation methods,
// signature methods and digests they offer: each one the verifier implements verifies, and one it
// does not implement is refused as an unsupported algorithm, never read as another.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "document/KZ4XMLSignature.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using checkfix::ElementText;
using checkfix::Replace;

constexpr uint32_t kBadValue = KZ4ER_XADES_BAD_SIGNATURE_VALUE;
constexpr uint32_t kUnsupported = KZ4ER_XADES_UNSUPPORTED_ALGORITHM;

constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr char kC14nComments[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
constexpr char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kExcC14nComments[] = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
constexpr char kRsaSha1[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr char kRsaSha384[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384";
constexpr char kRsaSha512[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
constexpr char kSha1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr char kSha384[] = "http://www.w3.org/2001/04/xmldsig-more#sha384";
constexpr char kSha512[] = "http://www.w3.org/2001/04/xmlenc#sha512";
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

// An enveloped template over a document in a default namespace, its signature elements with the
// ds: prefix; inSignedInfo goes in front of the Reference, transforms after the enveloped one.
std::string DefaultNamespaceTemplate(const char* canonicalization, const char* method,
                                     const char* digest, const std::string& inSignedInfo = {},
                                     const std::string& transforms = {}) {
  return std::string("<doc xmlns=\"urn:doc\" xmlns:u=\"urn:unused\"><item>jeden &amp; dwa</item>") +
         "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>" +
         "<ds:CanonicalizationMethod Algorithm=\"" + canonicalization + "\"/>" +
         "<ds:SignatureMethod Algorithm=\"" + method + "\"/>" + inSignedInfo +
         "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"" + kEnveloped +
         "\"/>" + transforms + "</ds:Transforms><ds:DigestMethod Algorithm=\"" + digest +
         "\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo>"
         "<ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo></ds:Signature></doc>";
}

class Algorithms : public ::testing::Test {
 protected:
  void SetUp() override {
    KZ4_REQUIRE_PKI(pki);
    m_pki = pki;
  }

  // Loads the text and verifies signature 0: 0 when it verifies, else the error code (its text
  // in *text).
  uint32_t Verify(const std::string& signedText, std::string* text = nullptr) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, signedText.c_str()));
    const bool ok = x.VerifySignature(0, nullptr);
    if (text != nullptr) {
      *text = engtest::ErrorText(x);
    }
    return ok ? 0 : x.GetLastError();
  }

  std::filesystem::path m_pki;
  kz4test::TempDir m_dir;
};

// SignedInfo goes through the canonicalisation its CanonicalizationMethod names: exclusive forms
// leave out the document's default namespace, inclusive ones carry it; comments stay only in the
// forms with comments.
TEST_F(Algorithms, SignedInfoByItsCanonicalizationMethodFromXmlsec) {
  const char* methods[] = {kC14n, kC14nComments, kExcC14n, kExcC14nComments};
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    const std::string made = checkfix::SignWithXmlsec(
        m_pki, m_dir, "c14n",
        DefaultNamespaceTemplate(method, kRsaSha256, kSha256, "<!-- a note in SignedInfo -->"));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(Verify(made), 0u);
    // Named as another method, the same SignedInfo is another text: the value no longer fits.
    const char* other = method == kExcC14n ? kC14n : kExcC14n;
    EXPECT_EQ(Verify(Replace(made, std::string("Algorithm=\"") + method + "\"",
                             std::string("Algorithm=\"") + other + "\"")),
              kBadValue);
  }
}

TEST_F(Algorithms, ExclusiveSignedInfoFromXadesjsInDefaultNamespaceDocument) {
  const char* transforms[] = {"\"exc-c14n\"", "\"c14n\""};
  for (const char* transform : transforms) {
    SCOPED_TRACE(transform);
    const checkfix::Made made = checkfix::SignWithXadesjs(
        m_pki, m_dir,
        std::string(R"({"hash":"SHA-256","canonicalization":")") + kExcC14n +
            R"(","document":"<Document xmlns=\"urn:doc\"><Data Id=\"data1\">Zażółć</Data>)"
            R"(<Note>two</Note></Document>","transforms":[)" +
            transform + "]}");
    if (made.skipped) {
      GTEST_SKIP() << made.skipReason;
    }
    ASSERT_NE(made.text.find(std::string("<ds:CanonicalizationMethod Algorithm=\"") + kExcC14n),
              std::string::npos);
    std::string text;
    EXPECT_EQ(Verify(made.text, &text), 0u) << text;
    EXPECT_EQ(Verify(checkfix::ChangeElementText(made.text, "ds:SignatureValue")), kBadValue);
  }
}

// RSA with each hash of the table, and each digest of the table, recognised by their URIs.
TEST_F(Algorithms, SignatureMethodsAndDigestsByUri) {
  const struct {
    const char* method;
    const char* digest;
  } rows[] = {{kRsaSha1, kSha1},     {kRsaSha256, kSha256}, {kRsaSha384, kSha384},
              {kRsaSha512, kSha512}, {kRsaSha384, kSha1},   {kRsaSha1, kSha384}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.digest);
    const std::string made = checkfix::SignWithXmlsec(
        m_pki, m_dir, "methods", DefaultNamespaceTemplate(kC14n, row.method, row.digest));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(Verify(made), 0u);
  }
  const checkfix::Made xadesjs = checkfix::SignWithXadesjs(m_pki, m_dir, R"({"hash":"SHA-384"})");
  if (xadesjs.skipped) {
    GTEST_SKIP() << xadesjs.skipReason;
  }
  EXPECT_EQ(Verify(xadesjs.text), 0u);
}

// Algorithms outside the table and transforms the verifier does not carry out are refused with
// the unsupported-algorithm code and a text that names them; xmlsec1 signs each such signature
// itself, so its value is sound and only the algorithm is what is refused.
TEST_F(Algorithms, UnsupportedAlgorithmsAndTransformsAreRefused) {
  const std::string rsaMd5 = "http://www.w3.org/2001/04/xmldsig-more#rsa-md5";
  const std::string md5 = "http://www.w3.org/2001/04/xmldsig-more#md5";
  const struct {
    const char* name;
    std::string templateText;
    const char* named;  // what the error text must name
  } rows[] = {
      {"RSA-MD5 signature method", DefaultNamespaceTemplate(kC14n, rsaMd5.c_str(), kSha256),
       "(20)"},
      {"MD5 digest", DefaultNamespaceTemplate(kC14n, kRsaSha256, md5.c_str()), "#md5"},
      {"XSLT transform",
       DefaultNamespaceTemplate(
           kC14n, kRsaSha256, kSha256, {},
           "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\">"
           "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\">"
           "<xsl:template match=\"/\"><out/></xsl:template></xsl:stylesheet></ds:Transform>"),
       "REC-xslt-19991116"},
      {"XPath other than the enveloped filter",
       DefaultNamespaceTemplate(kC14n, kRsaSha256, kSha256, {},
                                "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/"
                                "REC-xpath-19991116\"><ds:XPath>count(ancestor::*) &gt; 0"
                                "</ds:XPath></ds:Transform>"),
       "REC-xpath-19991116"},
      {"XPath Filter 2",
       DefaultNamespaceTemplate(
           kC14n, kRsaSha256, kSha256, {},
           "<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\">"
           "<f:XPath xmlns:f=\"http://www.w3.org/2002/06/xmldsig-filter2\" Filter=\"subtract\">"
           "//*[local-name()='item']</f:XPath></ds:Transform>"),
       "xmldsig-filter2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string made = checkfix::SignWithXmlsec(m_pki, m_dir, "refused", row.templateText);
    ASSERT_FALSE(made.empty());
    std::string text;
    EXPECT_EQ(Verify(made, &text), kUnsupported);
    EXPECT_NE(text.find("unsupported algorithm"), std::string::npos) << text;
    EXPECT_NE(text.find(row.named), std::string::npos) << text;
  }

  // HMAC: a value made with a shared key, which says nothing of a signer.
  const std::filesystem::path key = m_dir.WriteFile("hmac.key", "shared secret");
  const std::filesystem::path input = m_dir.WriteFile(
      "hmac.tmpl",
      DefaultNamespaceTemplate(kC14n, "http://www.w3.org/2000/09/xmldsig#hmac-sha1", kSha256));
  const std::filesystem::path output = m_dir.path() / "hmac.xml";
  const kz4test::ProcessResult hmac = kz4test::RunProcess(
      {"xmlsec1", "--sign", "--hmackey", key.string(), "--output", output.string(),
       input.string()});
  ASSERT_EQ(hmac.exitCode, 0) << hmac.err;
  std::string text;
  EXPECT_EQ(Verify(kz4test::ReadFileBytes(output), &text), kUnsupported);
  EXPECT_NE(text.find("(20)"), std::string::npos) << text;
}

// What no tool signs, the reader refuses by itself: an unknown transform, a digest whose length
// is not its method's, an unknown canonicalisation of SignedInfo.
TEST_F(Algorithms, ReaderRefusesWhatItDoesNotImplement) {
  const std::string made = checkfix::SignWithXmlsec(
      m_pki, m_dir, "base", DefaultNamespaceTemplate(kC14n, kRsaSha256, kSha256));
  ASSERT_FALSE(made.empty());
  const std::string enveloped = std::string("<ds:Transform Algorithm=\"") + kEnveloped + "\"/>";
  const struct {
    const char* name;
    std::string text;
    int32_t expected;
    const char* transform;  // the transform output
  } rows[] = {
      {"as signed", made, kReferenceOther, kEnveloped},
      {"unknown transform",
       Replace(made, enveloped, enveloped + "<ds:Transform Algorithm=\"urn:unknown\"/>"),
       kReferenceUnsupportedAlgorithm, "urn:unknown"},
      {"digest value of another length than its method's",
       Replace(made, ElementText(made, "ds:DigestValue"), "AAAAAAAAAAAAAAAAAAAAAAAAAAA="),
       kReferenceDigestLength, kEnveloped},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLSignature reader(row.text.c_str(), 0);
    std::string uri;
    std::vector<unsigned char> digest;
    std::string xpath;
    std::string transform;
    EXPECT_EQ(reader.GetReferenceData(0, uri, digest, xpath, transform), row.expected);
    EXPECT_EQ(transform, row.transform);
  }
  KZ4XMLSignature unknownMethod(Replace(made, kC14n, "urn:unknown-c14n").c_str(), 0);
  EXPECT_EQ(unknownMethod.VerifySignatureValue(), kValueUnsupportedAlgorithm);
  KZ4XMLSignature asSigned(made.c_str(), 0);
  EXPECT_EQ(asSigned.VerifySignatureValue(), kValueVerified);
}

// A file the caller hands over for a reference (SetFileContent mode 0 as an address, mode 1 as
// bytes) is digested with the algorithm of the reference checked, whatever hash is in force.
TEST_F(Algorithms, HandedOverFilesDigestedByTheReferenceAlgorithm) {
  const std::string content = "umowa nr 7\r\n\x01\x02 bytes\n";
  const std::filesystem::path file = m_dir.WriteFile("signed.bin", content);
  const std::filesystem::path copy = m_dir.WriteFile("copy.bin", content);
  const std::filesystem::path other = m_dir.WriteFile("other.bin", content + "!");
  const std::string uri = "file://" + file.string();
  for (const char* digest : {kSha256, kSha512, kSha384, kSha1}) {
    SCOPED_TRACE(digest);
    const std::string made = checkfix::SignWithXmlsec(
        m_pki, m_dir, "detached",
        std::string("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                    "<ds:CanonicalizationMethod Algorithm=\"") +
            kC14n + "\"/><ds:SignatureMethod Algorithm=\"" + kRsaSha256 +
            "\"/><ds:Reference URI=\"" + uri + "\"><ds:DigestMethod Algorithm=\"" + digest +
            "\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
            "<ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>"
            "</ds:Signature>");
    ASSERT_FALSE(made.empty());
    const struct {
      const char* name;
      int32_t mode;
      std::string given;
      uint32_t expected;
    } rows[] = {
        {"bytes", 1, content, 0},
        {"other bytes", 1, content + "!", KZ4ER_XADES_DIGEST_DIFFERS},
        {"address", 0, "file://" + copy.string(), 0},
        {"address of other bytes", 0, "file://" + other.string(), KZ4ER_XADES_DIGEST_DIFFERS},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      KZ4XAdES x;  // SHA-1 is the hash in force
      ASSERT_TRUE(x.SetSignatureFile(1, made.c_str()));
      ASSERT_TRUE(x.SetFileContent(row.mode, uri.c_str(),
                                   reinterpret_cast<const unsigned char*>(row.given.data()),
                                   static_cast<uint32_t>(row.given.size())));
      const bool ok = x.VerifySignature(0, nullptr);
      EXPECT_EQ(ok ? 0u : x.GetLastError(), row.expected) << engtest::ErrorText(x);
    }
  }
}

// An EPES signature whose SigPolicyHash is SHA-256: the policy document is digested with SHA-256
// and the policy is confirmed.
TEST_F(Algorithms, PolicyDigestByItsDigestMethod) {
  const std::string policyText = "Polityka podpisu 1.2.3.4.5\n";
  const std::filesystem::path policy = m_dir.WriteFile("policy.txt", policyText);
  const checkfix::Made made = checkfix::SignWithXadesjs(
      m_pki, m_dir,
      R"({"hash":"SHA-256","policy":{"hash":"SHA-256","digestValue":")" +
          checkfix::Base64Digest("-sha256", policyText) + R"(","spuri":"file://)" +
          policy.string() + R"("}})");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  ASSERT_NE(made.text.find(std::string("SigPolicyHash><ds:DigestMethod Algorithm=\"") + kSha256),
            std::string::npos);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, made.text.c_str()));
  EXPECT_TRUE(x.VerifySignature(0, nullptr)) << engtest::ErrorText(x);
  EXPECT_EQ(x.GetEpesVerify(), 2);
  m_dir.WriteFile("policy.txt", policyText + " ");
  EXPECT_TRUE(x.VerifySignature(0, nullptr)) << engtest::ErrorText(x);
  EXPECT_EQ(x.GetEpesVerify(), 7);
}

// The enveloped digest in its second text form, over the document with the namespace
// declarations of its descendants on the root element, as older signers wrote it. The signature
// is put together with openssl: its SignedInfo checked canonical by xmllint, its value made by
// openssl over it. xml: attributes are not lifted in that form: a text with xml:lang on one
// element does not say what the signed text with xml:lang on the root says of every other.
TEST_F(Algorithms, EnvelopedDigestOverDeclarationsOnTheRoot) {
  // The document whose second form hoisted is signed, its signature put before the root's end.
  const auto signedDocument = [this](const std::string& hoisted, const std::string& document) {
    const std::string signedInfo =
        std::string("<ds:SignedInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
                    "<ds:CanonicalizationMethod Algorithm=\"") +
        kC14n + "\"></ds:CanonicalizationMethod><ds:SignatureMethod Algorithm=\"" + kRsaSha256 +
        "\"></ds:SignatureMethod><ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
        "Algorithm=\"" +
        kEnveloped + "\"></ds:Transform></ds:Transforms><ds:DigestMethod Algorithm=\"" +
        kSha256 + "\"></ds:DigestMethod><ds:DigestValue>" +
        checkfix::Base64Digest("-sha256", hoisted) +
        "</ds:DigestValue></ds:Reference></ds:SignedInfo>";
    const kz4test::ProcessResult canonical =
        kz4test::RunProcess({"xmllint", "--c14n", "-"}, signedInfo);
    EXPECT_EQ(canonical.exitCode, 0) << canonical.err;
    EXPECT_EQ(canonical.out, signedInfo);
    const kz4test::ProcessResult value = kz4test::RunProcess(
        {"openssl", "dgst", "-sha256", "-sign", (m_pki / "signer.key").string(), "-binary"},
        signedInfo);
    EXPECT_EQ(value.exitCode, 0) << value.err;
    const kz4test::ProcessResult valueText =
        kz4test::RunProcess({"openssl", "base64", "-A"}, value.out);
    const std::string signature =
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" +
        Replace(signedInfo, " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"", "") +
        "<ds:SignatureValue>" + valueText.out + "</ds:SignatureValue><ds:KeyInfo><ds:X509Data>" +
        "<ds:X509Certificate>" + checkfix::Base64OfFile(m_pki / "signer.der") +
        "</ds:X509Certificate></ds:X509Data></ds:KeyInfo></ds:Signature>";
    return Replace(document, "</doc>", signature + "</doc>");
  };
  const std::string document = signedDocument(
      "<doc xmlns:x=\"urn:x\"><a><x:b>t</x:b></a><c>2</c></doc>",
      "<doc><a xmlns:x=\"urn:x\"><x:b>t</x:b></a><c>2</c></doc>");
  std::string text;
  EXPECT_EQ(Verify(document, &text), 0u) << text;
  EXPECT_EQ(Verify(Replace(document, "<c>2</c>", "<c>3</c>")), KZ4ER_XADES_DIGEST_DIFFERS);
  EXPECT_EQ(Verify(signedDocument(
                "<doc xmlns:x=\"urn:x\" xml:lang=\"pl\"><a><x:b>t</x:b></a><c>2</c></doc>",
                "<doc><a xmlns:x=\"urn:x\" xml:lang=\"pl\"><x:b>t</x:b></a><c>2</c></doc>")),
            KZ4ER_XADES_DIGEST_DIFFERS);
}

// The enveloped XPath filter removes exactly the elements it names, by
// namespace URI and local name with XPath's letter case; xmlsec1 evaluates the same filter when
// it signs, so each document verifies only when both remove the same elements.
TEST_F(Algorithms, EnvelopedFilterMatchesNamespaceAndLocalName) {
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  const struct {
    const char* name;
    std::string rootStart;  // the document element's start tag
    std::string sibling;    // a child of the document element after the signature
    std::string filter;     // the XPath element's attributes and text
  } rows[] = {
      {"another namespace's SIGNATURE in capitals", "<doc>",
       "<DS:SIGNATURE xmlns:DS=\"urn:x\">kept</DS:SIGNATURE>",
       ">not(ancestor-or-self::ds:Signature)"},
      {"ds:signature in lower case", "<doc>",
       "<ds:signature xmlns:ds=\"" + dsig + "\">kept</ds:signature>",
       ">not(ancestor-or-self::ds:Signature)"},
      {"Signature in another namespace", "<doc>",
       "<Signature xmlns=\"urn:other\">kept</Signature>", ">not(ancestor-or-self::ds:Signature)"},
      {"another ds:Signature, removed", "<doc>",
       "<ds:Signature xmlns:ds=\"" + dsig + "\"><ds:Object>removed</ds:Object></ds:Signature>",
       ">not(ancestor-or-self::ds:Signature)"},
      {"default-namespace element named by a prefix of its own, removed",
       "<doc xmlns=\"urn:doc\">", "<Stamp>removed</Stamp>",
       " xmlns:d=\"urn:doc\">not(ancestor-or-self::d:Stamp)"},
      {"unprefixed name: no namespace, so a default-namespace element stays",
       "<doc xmlns=\"urn:doc\">", "<Stamp>kept</Stamp>", ">not(ancestor-or-self::Stamp)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string templateText =
        row.rootStart + "<item>jeden</item>" + "<ds:Signature xmlns:ds=\"" + dsig + "\"><ds:SignedInfo><ds:CanonicalizationMethod " +
        "Algorithm=\"" + kC14n + "\"/><ds:SignatureMethod Algorithm=\"" + kRsaSha256 +
        "\"/><ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"" + kEnveloped +
        "\"/><ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><ds:XPath" +
        row.filter + "</ds:XPath></ds:Transform></ds:Transforms><ds:DigestMethod Algorithm=\"" +
        kSha256 + "\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/>" +
        "<ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>" +
        "</ds:Signature>" + row.sibling + "</doc>";
    const std::string made = checkfix::SignWithXmlsec(m_pki, m_dir, "filter", templateText);
    ASSERT_FALSE(made.empty());
    std::string text;
    EXPECT_EQ(Verify(made, &text), 0u) << text;
    // The sibling's content counts exactly when xmlsec1 kept it.
    if (row.sibling.find(">kept<") != std::string::npos) {
      EXPECT_EQ(Verify(Replace(made, ">kept<", ">changed<")), KZ4ER_XADES_DIGEST_DIFFERS);
    } else {
      EXPECT_EQ(Verify(Replace(made, ">removed<", ">changed<")), 0u);
    }
  }
}

// Base64 objects: the digest covers the bytes the text decodes to; content the base64 transform
// does not define (markup among the text, characters outside the alphabet) is refused, and the
// reference reader gives nothing of it.
TEST_F(Algorithms, Base64ObjectsDigestTheirDecodedBytes) {
  const std::string plain = "Umowa nr 7";
  const auto sign = [&](const std::string& content) {
    return checkfix::SignWithXmlsec(
        m_pki, m_dir, "base64",
        std::string("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                    "<ds:CanonicalizationMethod Algorithm=\"") +
            kC14n + "\"/><ds:SignatureMethod Algorithm=\"" + kRsaSha256 +
            "\"/><ds:Reference URI=\"#o\"><ds:Transforms><ds:Transform Algorithm=\"" +
            "http://www.w3.org/2000/09/xmldsig#base64\"/></ds:Transforms><ds:DigestMethod " +
            "Algorithm=\"" + kSha256 + "\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo>" +
            "<ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data>" +
            "</ds:KeyInfo><ds:Object Id=\"o\" Encoding=\"http://www.w3.org/2000/09/xmldsig#base64\">" +
            content + "</ds:Object></ds:Signature>",
        {"Object"});
  };
  const std::string clean = sign("VW1vd2EgbnIgNw==");
  ASSERT_FALSE(clean.empty());
  ASSERT_NE(clean.find(checkfix::Base64Digest("-sha256", plain)), std::string::npos);
  const struct {
    const char* name;
    std::string signedText;
    bool verifies;
  } rows[] = {
      {"base64 text", clean, true},
      {"base64 text with line breaks and blanks", sign("VW1v\r\n d2Eg\nbnIgNw=="), true},
      // xmlsec1 digests the text around the markup; the verifier refuses such content.
      {"an element inside", sign("VW1v<x/>d2EgbnIgNw=="), false},
      {"a processing instruction inside", sign("VW1v<?pi x?>d2EgbnIgNw=="), false},
      // xmlsec1 refuses to sign these; the signed text changed in its Object only.
      {"a character outside the alphabet", Replace(clean, "VW1vd2Eg", "VW1v!d2Eg"), false},
      {"padding inside", Replace(clean, "VW1vd2EgbnIgNw==", "VW1vd2E=gbnIgNw=="), false},
  };
  // A CDATA section is text once the document is loaded in canonical form; xmlsec1 digested
  // other bytes for it, so the signature does not verify.
  EXPECT_EQ(Verify(sign("VW1v<![CDATA[d2Eg]]>bnIgNw==")), KZ4ER_XADES_DIGEST_DIFFERS);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.signedText.empty());
    std::string text;
    EXPECT_EQ(Verify(row.signedText, &text), row.verifies ? 0u : KZ4ER_XADES_DIGEST_DIFFERS)
        << text;
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.signedText.c_str()));
    const std::string read = x.ReadReference(0, "#o");
    if (row.verifies) {
      // The base64 text as it stands, which decodes to exactly the digested bytes.
      EXPECT_EQ(Base64TextToBytes(read), std::vector<unsigned char>(plain.begin(), plain.end()));
    } else {
      EXPECT_EQ(read, "");
      EXPECT_EQ(engtest::ErrorText(x), "Object not exist(2)");
    }
  }
}

}  // namespace
