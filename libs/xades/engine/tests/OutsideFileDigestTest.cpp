// A signature referencing a local file of 2 GiB and more: the file is digested in pieces when the
// signature is made and again when it is verified, within the HTTP body cap like any file a
// document names.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignTestSupport.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

TEST(OutsideFileDigest, SparseFileOverTwoGibibytesIsSignedAndVerified) {
  KZ4_REQUIRE_PKI(pki);
  const signtest::SignerStore store(pki);
  constexpr uint64_t kSize = (uint64_t{2} << 30) + 1000;
  const kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("large.bin", "head of the file");
  std::filesystem::resize_file(file, kSize);  // sparse: no disk space taken
  {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(kSize - 4));
    stream.write("tail", 4);
    ASSERT_TRUE(stream.good());
  }
  const kz4test::ProcessResult openssl =
      kz4test::RunProcess({"openssl", "dgst", "-sha1", "-binary", file.string()});
  ASSERT_EQ(openssl.exitCode, 0) << openssl.err;
  const kz4test::ProcessResult base64 = kz4test::RunProcess({"base64", "-w0"}, openssl.out);
  ASSERT_EQ(base64.exitCode, 0) << base64.err;
  const std::string address = "file://" + file.string();

  std::string signedText;
  {
    const kz4test::ScopedHttpLimits cap(0, static_cast<size_t>(kSize));
    KZ4XAdES x;
    ASSERT_TRUE(x.SetFileToSign(5, address.c_str(), "")) << engtest::ErrorText(x);
    ASSERT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(pki / "signer.der").c_str()));
    ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
    signedText = engtest::Signed(x);
    EXPECT_NE(signedText.find("DigestValue>" + base64.out + "<"), std::string::npos)
        << signedText;

    KZ4XAdES verifier;
    ASSERT_TRUE(verifier.SetSignatureFile(1, signedText.c_str()));
    EXPECT_TRUE(verifier.VerifySignature(0, nullptr)) << engtest::ErrorText(verifier);
  }
  // Beyond the cap the file is not read, and the reference does not verify.
  const kz4test::ScopedHttpLimits cap(0, static_cast<size_t>(kSize - 1));
  KZ4XAdES verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, signedText.c_str()));
  EXPECT_FALSE(verifier.VerifySignature(0, nullptr));
}

}  // namespace
