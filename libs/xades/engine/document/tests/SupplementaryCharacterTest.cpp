// Documents in a single-byte encoding holding characters beyond the basic plane (written as
// character references, since the encoding lacks them): loaded, signed and verified as xmlsec1
// does.
#include <gtest/gtest.h>

#include <string>

#include "KZ4XAdES.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;

// U+1D11E (musical symbol G clef) and U+1F600, in text and in an attribute, beside "ą" (0xB1).
constexpr char kIsoDocument[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n"
    "<nuty klucz=\"&#x1D11E;\">\xB1 &#x1D11E; &#128512;<ds:Signature "
    "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
    "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
    "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/>"
    "</ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo>"
    "</ds:Signature></nuty>\n";

// The characters as UTF-8, as the stored document holds them.
constexpr char kClef[] = "\xF0\x9D\x84\x9E";
constexpr char kSmile[] = "\xF0\x9F\x98\x80";

TEST(SupplementaryCharacters, LoadedFromASingleByteEncoding) {
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, kIsoDocument)) << ErrorText(x);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  const std::string stored = Signed(x);
  EXPECT_NE(
      stored.find(std::string("<nuty klucz=\"") + kClef + "\">\xC4\x85 " + kClef + " " + kSmile),
      std::string::npos)
      << stored;
  // A second load of what was stored gives the same text.
  KZ4XAdES again;
  ASSERT_TRUE(again.SetSignatureFile(1, stored.c_str())) << ErrorText(again);
  EXPECT_EQ(Signed(again), stored);
}

TEST(SupplementaryCharacters, SignedByXmlsecVerifiedHere) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string genuine = checkfix::SignWithXmlsec(pki, dir, "nuty", kIsoDocument);
  ASSERT_FALSE(genuine.empty());
  ASSERT_NE(genuine.find("encoding=\"ISO-8859-2\""), std::string::npos);
  const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(genuine);
  EXPECT_TRUE(verdict.valid) << verdict.text;
  EXPECT_EQ(verdict.code, KZ4ER_OK) << verdict.text;
  // The character changed after signing: both refuse it.
  std::string edited = genuine;
  const std::string clef = "&#119070;";  // as libxml2 writes U+1D11E in ISO-8859-2
  ASSERT_NE(edited.rfind(clef), std::string::npos) << edited;
  edited.replace(edited.rfind(clef), clef.size(), "&#119071;");
  EXPECT_FALSE(checkfix::XmlsecAccepts(pki, dir, edited, {}));
  EXPECT_FALSE(checkfix::VerifyWithEngine(edited).valid);
}

class SupplementaryCharactersSigned : public signtest::SignerStoreTest {};

TEST_F(SupplementaryCharactersSigned, SignedHereVerifiedByXmlsec) {
  const kz4test::TempDir dir;
  KZ4XAdES x;
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n<nuty klucz=\"&#x1D11E;\">\xB1 "
      "&#x1D11E; &#128512;</nuty>";
  ASSERT_TRUE(x.SetXMLToSign(1, "", document.c_str())) << ErrorText(x);
  ASSERT_TRUE(x.Sign(0, 0)) << ErrorText(x);
  const std::string text = Signed(x);
  EXPECT_NE(text.find(kClef), std::string::npos);
  const size_t at = text.find("Id=\"", text.find("Signature "));
  ASSERT_NE(at, std::string::npos);
  const std::string id = text.substr(at + 4, text.find('"', at + 4) - at - 4);
  const auto verified = signtest::XmlsecVerify(m_pki, dir.WriteFile("signed.xml", text), id);
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(text);
  EXPECT_TRUE(verdict.valid) << verdict.text;
}

}  // namespace
