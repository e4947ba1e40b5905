// What is given is what is signed: content given as no bytes is signed as no bytes, never read
// by its URI; one URI given with two different contents is refused, since its references would
// digest only one of them; content under an empty URI or a fragment, which names the signature
// document or a part of it, is refused when it is given. xmlsec1 checks what was signed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ErrorRecordText.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;

// "doc.txt" stands in the base folder with bytes of its own, which no row gives.
constexpr char kFileBytes[] = "bytes of the file";

struct GivenCase {
  const char* name;
  std::function<bool(KZ4XMLDSig&)> give;
  const char* signedBytes;  // what xmlsec1 must find signed for doc.txt
};

TEST(XMLDSigGivenContent, NoBytesGivenAreSignedAsNoBytes) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::SignerStore store(pki);
  kz4test::TempDir dir;
  fs::create_directories(dir.path() / "base");
  dir.WriteFile("base/doc.txt", kFileBytes);
  const GivenCase cases[] = {
      {"SetFileToSign(4) with \"\"", [](KZ4XMLDSig& s) { return s.SetFileToSign(4, "doc.txt", ""); },
       ""},
      {"SetFileContent(1) with length 0",
       [](KZ4XMLDSig& s) { return s.SetFileContent(1, "doc.txt", "ignored", 0); }, ""},
      {"SetFileContent(2) with \"\"",
       [](KZ4XMLDSig& s) { return s.SetFileContent(2, "doc.txt", "", 0); }, ""},
      {"SetFileContent(4) with \"\"",
       [](KZ4XMLDSig& s) { return s.SetFileContent(4, "doc.txt", "", 0); }, ""},
      // Unchanged: no content named, the file is read by its URI under the base folder.
      {"SetFileToSign(4) with no data", [](KZ4XMLDSig& s) { return s.SetFileToSign(4, "doc.txt", nullptr); },
       kFileBytes},
      {"the same URI given twice, read by it both times",
       [](KZ4XMLDSig& s) {
         return s.SetFileToSign(4, "doc.txt", nullptr) && s.SetFileToSign(4, "doc.txt", nullptr);
       },
       kFileBytes},
      {"the same URI given twice with the same content",
       [](KZ4XMLDSig& s) {
         return s.SetFileContent(1, "doc.txt", "same", 4) && s.SetFileToSign(4, "doc.txt", "c2FtZQ==");
       },
       "same"},
  };
  for (const GivenCase& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    ASSERT_TRUE(signer.SetBaseURI(((dir.path() / "base").string() + "/").c_str()));
    ASSERT_TRUE(c.give(signer)) << kz4test::ErrorRecordText(signer);
    ASSERT_TRUE(signer.SetSignatureFile(1, kz4test::kVerifiedDocument));
    ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509))
        << std::hex << signer.GetLastError() << " " << kz4test::ErrorRecordText(signer);
    const std::string text = kz4test::SignedText(signer);
    kz4test::TempDir beside;
    beside.WriteFile("doc.txt", c.signedBytes);
    EXPECT_EQ(kz4test::XmlsecVerify(beside.WriteFile("signed.xml", text), pki,
                                    KZ4XMLDSIG_KEYINFO_X509),
              "");
  }
}

// Content a signature could not take as given is refused: where it is given, when its URI names
// the signature document or a part of it; when signing, when one URI has two contents.
TEST(XMLDSigGivenContent, ContentTheSignatureWouldNotTakeIsRefused) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::SignerStore store(pki);
  struct Case {
    const char* name;
    std::function<bool(KZ4XMLDSig&)> give;
    bool given;  // the setters succeed, and Sign refuses
    const char* reason;
  };
  const char* fragment = "is empty or a fragment: it names the signature document";
  const char* twice = "is given twice with different contents";
  const Case cases[] = {
      {"SetFileContent under a fragment",
       [](KZ4XMLDSig& s) { return s.SetFileContent(1, "#x", "forged", 6); }, false, fragment},
      {"SetFileContent under an empty URI",
       [](KZ4XMLDSig& s) { return s.SetFileContent(1, "", "forged", 6); }, false, fragment},
      {"UTF-16 SetXMLToSign under an empty URI",
       [](KZ4XMLDSig& s) { return s.SetXMLToSign(1, u"", u"<forged/>"); }, false, fragment},
      {"UTF-16 SetXMLToSign under a fragment",
       [](KZ4XMLDSig& s) { return s.SetXMLToSign(1, u"#x", u"<forged/>"); }, false, fragment},
      {"narrow SetXMLToSign under a fragment",
       [](KZ4XMLDSig& s) { return s.SetXMLToSign(1, "#x", "<forged/>"); }, false, fragment},
      {"SetFileToSign under a fragment",
       [](KZ4XMLDSig& s) { return s.SetFileToSign(4, "#x", "AAEC"); }, false, fragment},
      {"SetFileToSign under a fragment, no bytes",
       [](KZ4XMLDSig& s) { return s.SetFileToSign(4, "#x", ""); }, false, fragment},
      {"SetFileContent twice under one URI",
       [](KZ4XMLDSig& s) {
         return s.SetFileContent(1, "a.txt", "first", 5) && s.SetFileContent(1, "a.txt", "second", 6);
       },
       true, twice},
      // The resolver serves the first entry to both references: the file, or the content.
      {"SetFileToSign by its URI, then SetFileContent under that URI",
       [](KZ4XMLDSig& s) {
         return s.SetFileToSign(4, "a.txt", nullptr) && s.SetFileContent(1, "a.txt", "given", 5);
       },
       true, twice},
      {"SetFileContent, then SetFileToSign by its URI",
       [](KZ4XMLDSig& s) {
         return s.SetFileContent(1, "a.txt", "given", 5) && s.SetFileToSign(4, "a.txt", nullptr);
       },
       true, twice},
      {"UTF-16 SetXMLToSign and SetFileContent under one URI",
       [](KZ4XMLDSig& s) {
         return s.SetXMLToSign(1, u"a.xml", u"<a/>") && s.SetFileContent(1, "a.xml", "<b/>", 4);
       },
       true, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    EXPECT_EQ(c.give(signer), c.given);
    if (c.given) {
      ASSERT_TRUE(signer.SetSignatureFile(1, kz4test::kVerifiedDocument));
      EXPECT_FALSE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509));
    }
    EXPECT_EQ(signer.GetLastError(), KZ4ER_INVALID_ARGUMENT);
    EXPECT_NE(kz4test::ErrorRecordText(signer).find(c.reason), std::string::npos)
        << kz4test::ErrorRecordText(signer);
  }
  // A fragment named without content is still taken: it names the document's own element.
  KZ4XMLDSig signer;
  EXPECT_TRUE(signer.SetFileToSign(4, "#x", nullptr));
  EXPECT_TRUE(signer.SetFileToSign(5, "#x", ""));
  EXPECT_TRUE(signer.SetXMLToSign(0, "#x", nullptr));
  EXPECT_EQ(signer.GetLastError(), KZ4ER_OK);
}

}  // namespace
