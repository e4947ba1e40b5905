// The signature value check of the signature reader, over signatures made by xmlsec1 and xadesjs
// with the test PKI's signer, and over the same signatures changed in one place.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "document/KZ4XMLSignature.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using checkfix::ChangeElementText;
using checkfix::DigestTypeKept;
using checkfix::ElementText;
using checkfix::Remove;
using checkfix::Replace;

constexpr char kRsaSha1[] = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
// The method's hash is independent of the Reference's digest: the RSA-SHA384 row pairs this method
// with a SHA-256 digest.
constexpr char kRsaSha384[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384";
constexpr char kRsaSha512[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
constexpr char kSha1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr char kSha512[] = "http://www.w3.org/2001/04/xmlenc#sha512";

// An enveloped template, its elements with prefix p ("ds:" or ""), signed with the method;
// inSignedInfo goes in front of the Reference (a comment, for instance).
std::string EnvelopedTemplate(const std::string& p, const char* method, const char* digest,
                              const std::string& inSignedInfo = {}) {
  // The prefix comes with its colon, which is cut off for the declaration: "ds:" gives xmlns:ds,
  // and an empty prefix gives the default xmlns.
  const std::string declaration =
      p.empty() ? " xmlns=\"http://www.w3.org/2000/09/xmldsig#\""
                : " xmlns:" + p.substr(0, p.size() - 1) + "=\"http://www.w3.org/2000/09/xmldsig#\"";
  // The root's xmlns:a and xml:lang are there on purpose to matter: inclusive canonicalisation of
  // SignedInfo takes both over from its ancestors, so a check that canonicalised SignedInfo
  // without its surroundings would get other bytes than the signer. DigestValue, SignatureValue
  // and X509Certificate are left empty for xmlsec1 to fill in.
  return "<doc xmlns:a=\"urn:a\" xml:lang=\"pl\"><a:item>jeden &amp; dwa</a:item><" + p +
         "Signature" + declaration + "><" + p + "SignedInfo><" + p +
         "CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><" +
         p + "SignatureMethod Algorithm=\"" + method + "\"/>" + inSignedInfo + "<" + p +
         "Reference URI=\"\"><" + p + "Transforms><" + p +
         "Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></" + p +
         "Transforms><" + p + "DigestMethod Algorithm=\"" + digest + "\"/><" + p +
         "DigestValue/></" + p + "Reference></" + p + "SignedInfo><" + p + "SignatureValue/><" + p +
         "KeyInfo><" + p + "X509Data><" + p + "X509Certificate/></" + p + "X509Data></" + p +
         "KeyInfo></" + p + "Signature></doc>";
}

// Stands in the rows whose signed text is to be checked just as the tool wrote it.
std::string Unchanged(const std::string& text) { return text; }

struct ValueCase {
  const char* name;
  std::string templateText;  // signed by xmlsec1; empty: the xadesjs options below
  // Read only when templateText is empty; the xmlsec1 rows hold nullptr.
  const char* xadesjsOptions;
  // Applied after signing, so the signature no longer fits a text that was changed inside
  // SignedInfo. It is a std::function because one of the lambdas captures a certificate.
  std::function<std::string(const std::string&)> change;
  // 1 means the value matches and 0 that it does not. The negative codes are checks that could not
  // be made: -30 for the method, -2 for the certificate, -13 for an empty SignatureValue, -14 for
  // one that cannot be decoded.
  int32_t expected;  // VerifySignatureValue
};

// Built at run time because one row needs a certificate read from the test PKI. The xadesjs rows
// must stay last, since the test ends at the first one when that tool is not available.
std::vector<ValueCase> ValueCases(const std::filesystem::path& pki) {
  // Shared by the rows that change one place, so that they differ from the accepted RSA-SHA256 row
  // only in that change.
  const std::string sha256 = EnvelopedTemplate("ds:", kRsaSha256, kSha256);
  const std::string otherCertificate = checkfix::Base64OfFile(pki / "signer-revoked.der");
  return {
      {"RSA-SHA1, unprefixed", EnvelopedTemplate("", kRsaSha1, kSha1), nullptr, Unchanged, 1},
      {"RSA-SHA256, prefixed", sha256, nullptr, Unchanged, 1},
      {"RSA-SHA512, prefixed", EnvelopedTemplate("ds:", kRsaSha512, kSha512), nullptr, Unchanged,
       1},
      {"RSA-SHA384, prefixed", EnvelopedTemplate("ds:", kRsaSha384, kSha256), nullptr, Unchanged,
       1},
      // A method outside the table is refused, never read as RSA-SHA1.
      {"HMAC-SHA1 method", sha256, nullptr,
       [](const std::string& t) {
         // The change also breaks the signed bytes, so a reader that went on to the RSA check
         // would give 0; -30 shows that it stopped at the method.
         return Replace(t, kRsaSha256, "http://www.w3.org/2000/09/xmldsig#hmac-sha1");
       },
       -30},
      {"RSA-MD5 method", sha256, nullptr,
       [](const std::string& t) {
         return Replace(t, kRsaSha256, "http://www.w3.org/2001/04/xmldsig-more#rsa-md5");
       },
       -30},
      {"comment in SignedInfo", EnvelopedTemplate("ds:", kRsaSha256, kSha256, "<!-- note -->"),
       nullptr, Unchanged, 1},
      {"changed SignatureValue", sha256, nullptr,
       [](const std::string& t) { return ChangeElementText(t, "ds:SignatureValue"); }, 0},
      {"changed SignedInfo", sha256, nullptr,
       [](const std::string& t) { return ChangeElementText(t, "ds:DigestValue"); }, 0},
      {"certificate of another signer", sha256, nullptr,
       [otherCertificate](const std::string& t) {
         // KeyInfo is not covered by this signature, so the signed bytes stay intact and only the
         // public key is a different one.
         return Replace(t, ElementText(t, "ds:X509Certificate"), otherCertificate);
       },
       0},
      {"missing certificate", sha256, nullptr,
       [](const std::string& t) {
         // Without a certificate there is no key to check with, which is reported as -2 and not as
         // a mismatch. Text that cannot be decoded, in the next row, gives the same code.
         return Remove(t, "<ds:X509Certificate>", "</ds:X509Certificate>");
       },
       -2},
      {"certificate text of no base64", sha256, nullptr,
       [](const std::string& t) { return Replace(t, ElementText(t, "ds:X509Certificate"), "!!"); },
       -2},
      {"empty SignatureValue", sha256, nullptr,
       [](const std::string& t) { return Replace(t, ElementText(t, "ds:SignatureValue"), ""); },
       -13},
      {"SignatureValue of no base64", sha256, nullptr,
       [](const std::string& t) { return Replace(t, ElementText(t, "ds:SignatureValue"), "!!"); },
       -14},
      {"xadesjs, SHA-1", {}, R"({"hash":"SHA-1"})", Unchanged, 1},
      {"xadesjs, SHA-256", {}, R"({"hash":"SHA-256"})", Unchanged, 1},
      {"xadesjs, SHA-512", {}, R"({"hash":"SHA-512"})", Unchanged, 1},
      {"xadesjs, changed SignatureValue",
       {},
       R"({"hash":"SHA-256"})",
       [](const std::string& t) { return ChangeElementText(t, "ds:SignatureValue"); },
       0},
  };
}

// The signed text of one case; empty when its tool is not available (reason in skipReason).
std::string MakeSigned(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                       const ValueCase& c, std::string& skipReason) {
  // An empty template is what marks a row as made by xadesjs.
  if (!c.templateText.empty()) {
    return checkfix::SignWithXmlsec(pki, dir, "value", c.templateText);
  }
  const checkfix::Made made = checkfix::SignWithXadesjs(pki, dir, c.xadesjsOptions);
  // Stays empty when the tool ran, so an empty text without a reason is a failure and not a skip.
  skipReason = made.skipReason;
  return made.text;
}

TEST(KZ4XMLSignatureValue, ToolSignaturesAndChanges) {
  KZ4_REQUIRE_PKI(pki);
  for (const ValueCase& c : ValueCases(pki)) {
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    std::string skipReason;
    const std::string made = MakeSigned(pki, dir, c, skipReason);
    if (made.empty() && !skipReason.empty()) {
      // Leaves the whole test, not just this row.
      GTEST_SKIP() << skipReason;
    }
    ASSERT_FALSE(made.empty());
    const std::string text = c.change(made);

    // The same text also as the engine's verification hands it over: marked, the marks lent.
    KZ4XAdES engine;
    // A copy, so that the first reader still gets the text without marks.
    std::string marked = text;
    KZ4XAdESTestAccess::MarkForVerification(engine, marked);
    const DigestTypeKept kept;
    KZ4XMLSignature reader(text.c_str(), 0);
    // xmlsec1 signatures are kind 1 and xadesjs ones, which have QualifyingProperties, kind 2; -1
    // would mean that no signature was found.
    ASSERT_GE(reader.signatureKind, 1);
    EXPECT_EQ(reader.VerifySignatureValue(), c.expected);

    KZ4XMLSignature markedReader(marked.c_str(), 0);
    // Has to be set before the check. The engine is declared ahead of this reader and so outlives
    // it, as the lent marks require.
    markedReader.replacementList = KZ4XAdESTestAccess::Marks(engine);
    // The marks may not alter any outcome, neither an accepted value nor one of the error codes.
    EXPECT_EQ(markedReader.VerifySignatureValue(), c.expected) << "marked";
  }
}

TEST(KZ4XMLSignatureValue, SignerCertificateIsTheFirstBelowKeyInfo) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string text =
      checkfix::SignWithXmlsec(pki, dir, "cert", EnvelopedTemplate("ds:", kRsaSha256, kSha256));
  ASSERT_FALSE(text.empty());
  const std::string der = kz4test::ReadFileBytes(pki / "signer.der");
  // A real certificate from the same PKI, so the row with the chain cannot pass merely because the
  // second one is unreadable.
  const std::string intermediate = checkfix::Base64OfFile(pki / "intermediate.der");

  struct Row {
    const char* name;
    std::string text;
    int32_t expected;
    // Empty in the "!!" row: there GetSignerCertificate gives 0 with no bytes, while
    // VerifySignatureValue answers -2 for such a certificate.
    std::string der;  // expected bytes on 0
  } rows[] = {
      {"signer's certificate", text, 0, der},
      // The chain after it changes nothing; the first in document order is the signer's.
      {"chain behind it",
       Replace(text, "</ds:X509Data>",
               "<ds:X509Certificate>" + intermediate + "</ds:X509Certificate></ds:X509Data>"),
       0, der},
      {"no certificate", Remove(text, "<ds:X509Certificate>", "</ds:X509Certificate>"), -2, {}},
      {"text of no base64", Replace(text, ElementText(text, "ds:X509Certificate"), "!!"), 0, {}},
  };
  const DigestTypeKept kept;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLSignature reader(row.text.c_str(), 0);
    ASSERT_EQ(reader.signatureKind, 1);
    // Filled beforehand so that leftovers show: the "!!" row expects an empty result, which these
    // three bytes would spoil if they were kept.
    std::vector<unsigned char> certificate = {1, 2, 3};
    EXPECT_EQ(reader.GetSignerCertificate(certificate), row.expected);
    // On -2 only the code is checked, not what the vector then holds.
    if (row.expected == 0) {
      EXPECT_EQ(std::string(certificate.begin(), certificate.end()), row.der);
    }
  }
}

TEST(KZ4XMLSignatureValue, NothingSelected) {
  const DigestTypeKept kept;
  KZ4XMLSignature reader("<doc><item/></doc>", 0);
  ASSERT_EQ(reader.signatureKind, -1);
  std::vector<unsigned char> certificate;
  EXPECT_EQ(reader.GetSignerCertificate(certificate), -1);
  EXPECT_EQ(reader.VerifySignatureValue(), -1);
  // The bytes are no real signature, but that does not come into play: with nothing selected the
  // answer is -1, as from the two calls above.
  EXPECT_EQ(reader.VerifySignedInfo({1, 2, 3}, 0), -1);
}

// RSA over bytes signed by openssl itself, with the hash codes 0, 1 and 3.
TEST(KZ4XMLSignatureValue, RsaCheckOfOpensslSignatures) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  // The letters outside ASCII take more than one byte each in UTF-8, so the length passed on has
  // to count bytes and not characters.
  const std::string data = "Zażółć gęślą jaźń";
  const std::string der = kz4test::ReadFileBytes(pki / "signer.der");
  // A certificate with an EC key, which no RSA method may use.
  const std::filesystem::path ecKey = dir.path() / "ec.key";
  const std::filesystem::path ecCert = dir.path() / "ec.der";
  // Makes a self-signed P-256 certificate in DER form. It has to parse, or its row would give -21
  // instead of the -23 for a key of another type.
  ASSERT_EQ(
      kz4test::RunProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:P-256", "-nodes", "-keyout", ecKey.string(), "-subj",
                           "/CN=EC", "-days", "2", "-outform", "DER", "-out", ecCert.string()})
          .exitCode,
      0);
  const std::string ecDer = kz4test::ReadFileBytes(ecCert);

  auto sign = [&](const char* option) {
    const kz4test::ProcessResult run = kz4test::RunProcess(
        {"openssl", "dgst", option, "-sign", (pki / "signer.key").string()}, data);
    // EXPECT and not ASSERT, because the lambda returns a value and a fatal assertion can only be
    // used where nothing is returned.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  };
  const std::string sha1 = sign("-sha1");
  const std::string sha256 = sign("-sha256");
  const std::string sha512 = sign("-sha512");
  // The same bytes in the opposite order, so the length still fits the key and only the order can
  // make the check fail.
  std::string reversed(sha256.rbegin(), sha256.rend());

  struct Row {
    const char* name;
    const std::string& certificate;
    // Held by value because one row appends a space to the data; certificate and signature refer
    // to the strings above.
    std::string data;
    const std::string& signature;
    // 0 is SHA-1, 1 is SHA-256 and 3 is SHA-512. Code 7 is refused with -24 although the signature
    // itself is a valid SHA-1 one, so an unknown code does not fall back to SHA-1.
    int32_t hashType;
    // 1 is a match and 0 a mismatch; -21 is a certificate that cannot be parsed, -23 a key that is
    // not RSA, -24 an unknown hash code.
    int32_t expected;
  } rows[] = {
      {"SHA-1", der, data, sha1, 0, 1},
      {"SHA-256", der, data, sha256, 1, 1},
      {"SHA-512", der, data, sha512, 3, 1},
      {"unknown hash code refused", der, data, sha1, 7, -24},
      {"hash other than the one signed", der, data, sha256, 0, 0},
      {"changed data", der, data + " ", sha256, 1, 0},
      // The bytes stand as OpenSSL made them; reversed as CryptoAPI would want them, they fail.
      {"signature bytes reversed", der, data, reversed, 1, 0},
      {"certificate of no DER", data, data, sha256, 1, -21},
      {"EC key", ecDer, data, sha256, 1, -23},
  };
  const DigestTypeKept kept;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A static method, so the RSA check is tested here without a document or a selected signature.
    EXPECT_EQ(KZ4XMLSignature::VerifyRsaSignature(
                  reinterpret_cast<const unsigned char*>(row.certificate.data()),
                  static_cast<int32_t>(row.certificate.size()),
                  reinterpret_cast<const unsigned char*>(row.data.data()),
                  static_cast<int32_t>(row.data.size()),
                  reinterpret_cast<const unsigned char*>(row.signature.data()),
                  static_cast<int32_t>(row.signature.size()), row.hashType),
              row.expected);
  }
}

}  // namespace
