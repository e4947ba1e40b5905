// The reference readers on signatures whose digest values are long enough to be written on more
// than one line (SHA-512, with "&#xD;" line breaks): every reference is found by its position.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

TEST(KZ4XAdESReferenceUri, SignaturesWithSha512Digests) {
  const auto pki = kz4test::PkiDir();
  if (!pki) {
    GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
  }
  const signtest::SignerStore store(*pki);
  const kz4test::TempDir dir;
  const std::string file = "file://" + dir.WriteFile("umowa.txt", "Umowa\r\n").string();
  // A SHA-512 digest has 64 bytes, which is 88 base64 characters and more than one 76-character
  // line. SHA-256 (44 characters) and SHA-1 (28) fit on one line and serve as the comparison.
  for (const uint32_t hash : {KZ4XADES_HASH_SHA512, KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA1}) {
    SCOPED_TRACE(hash);
    // Declared outside the block so that the signing object is gone before reading starts: the
    // reader has only the text to work from.
    std::string made;
    {
      const signtest::HashChoice choice(hash, hash);
      KZ4XAdES x;
      ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, hash));
      ASSERT_TRUE(x.SetFileToSign(5, file.c_str(), "")) << engtest::ErrorText(x);
      ASSERT_TRUE(x.SetXMLToSign(1, "", "<order no=\"1\"><sum>100</sum></order>"));
      ASSERT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(*pki / "signer.der").c_str()));
      ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
      made = engtest::Signed(x);
    }
    if (hash == KZ4XADES_HASH_SHA512) {
      ASSERT_NE(made.find("&#xD;"), std::string::npos) << "SHA-512 values span lines";
    }
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(1, made.c_str()));
    // A value that no expected outcome uses, so the check of 0 shows that the call wrote it.
    int32_t status = -9;
    EXPECT_EQ(std::string(reader.GetReferenceURI(0, 0, status)), file);
    EXPECT_EQ(status, 0);
    int32_t found = 0;
    // The bound lies above the three expected references, so a surplus one would be counted and
    // not overlooked. The loop normally ends at the first negative status, which is the index
    // after the last reference.
    for (int32_t r = 0; r < 8; ++r) {
      status = -9;
      const std::string uri = reader.GetReferenceURI(0, r, status);
      if (status < 0) {
        EXPECT_EQ(reader.GetLastError(), KZ4ER_XADES_INCORRECT);
        break;
      }
      ++found;
      EXPECT_EQ(uri.front(), r == 0 ? 'f' : '#') << uri;
      // Widening char by char equals UTF-16 only for ASCII, which is enough for the addresses and
      // Ids made here.
      EXPECT_EQ(std::u16string(reader.GetWReferenceURI(0, r, status)),
                std::u16string(uri.begin(), uri.end()));
    }
    // The file, the embedded document and the signed properties.
    EXPECT_EQ(found, 3);
    EXPECT_TRUE(reader.VerifySignature(0, nullptr)) << engtest::ErrorText(reader);
  }
}

}  // namespace
