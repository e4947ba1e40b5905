// The description SetObjectToSign takes becomes the Id of the signature's Object: only an XML ID
// is taken, and the signature made with one passes xmlsec1 and the XAdES schema.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

// Covers the description from both sides. The first test expects each malformed text to be refused
// as soon as the object is added, with a code and a message; the second adds three well-formed
// ones to a single signature, looks for each as an Id in the signed output and then hands that
// output to the outside checkers.
constexpr uint32_t kInvalidArgument = KZ4ER_INVALID_ARGUMENT;

TEST(KZ4XAdESObjectId, DescriptionThatIsNoXmlIdIsRefused) {
  // An XML ID is a name without a colon. Each entry breaks that in its own way: a blank inside, a
  // digit or hyphen in front, a colon, a slash, quotes, an ampersand, and a leading blank, which
  // must not be trimmed away.
  const char* refused[] = {"about it", "1st", "a:b", "-x", "umowa/7", "\"q\"", "a&b", " x"};
  for (const char* description : refused) {
    SCOPED_TRACE(description);
    KZ4XAdES x;
    EXPECT_FALSE(x.SetObjectToSign(1, 0, "<a>1</a>", description));
    EXPECT_EQ(x.GetLastError(), kInvalidArgument);
    const std::string text = engtest::ErrorText(x);
    EXPECT_NE(text.find("must be an XML ID"), std::string::npos) << text;
  }
}

TEST(KZ4XAdESObjectId, SignatureWithXmlIdDescriptionsPassesOutsideChecks) {
  const auto pki = kz4test::PkiDir();
  if (!pki) {
    GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
  }
  const signtest::SignerStore store(*pki);
  const kz4test::TempDir dir;
  KZ4XAdES x;
  for (const char* description : {"Document-0", "_umowa.7", "Umowa-zażółć"}) {
    ASSERT_TRUE(x.SetObjectToSign(1, 0, "<a>1</a>", description)) << engtest::ErrorText(x);
  }
  ASSERT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(*pki / "signer.der").c_str()));
  ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
  const std::string out = engtest::Signed(x);
  for (const char* id : {"Id=\"Document-0\"", "Id=\"_umowa.7\"", "Id=\"Umowa-zażółć\""}) {
    EXPECT_NE(out.find(id), std::string::npos) << out;
  }
  const kz4test::ProcessResult check =
      signtest::XmlsecVerify(*pki, dir.WriteFile("objects.xml", out), "ZOLM-Signature-Id-1");
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(signtest::XmllintSchema(out, signtest::kXadesSchema), 0);
}

}  // namespace
