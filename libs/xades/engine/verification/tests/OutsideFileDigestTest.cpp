// Signatures referencing local files larger than the HTTP body cap, up to 2 GiB and more: the file
// is digested in pieces when the signature is made and again when it is verified, whatever the
// cap (which bounds only what is read whole). Small caps stand in for the default one so that the
// test files stay small.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "RunProcess.h"
#include "ScopedHttpLimits.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

// The file's digest by openssl, in base64 on one line.
std::string OpensslDigestBase64(const std::filesystem::path& file, const char* algorithm) {
  const kz4test::ProcessResult digest =
      kz4test::RunProcess({"openssl", "dgst", algorithm, "-binary", file.string()});
  EXPECT_EQ(digest.exitCode, 0) << digest.err;
  const kz4test::ProcessResult base64 = kz4test::RunProcess({"base64", "-w0"}, digest.out);
  EXPECT_EQ(base64.exitCode, 0) << base64.err;
  return base64.out;
}

// Signs the file by reference (mode 5, the address as the name) with the reference digest given.
std::string SignByReference(const std::filesystem::path& pki, const std::string& address,
                            uint32_t referenceHash) {
  KZ4XAdES x;
  EXPECT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, referenceHash));
  EXPECT_TRUE(x.SetFileToSign(5, address.c_str(), "")) << engtest::ErrorText(x);
  EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(pki / "signer.der").c_str()));
  EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
  return engtest::Signed(x);
}

// The two ways a verifier meets the file: it reads the reference's address itself, or the caller
// registers the file it located (here under SHA-1, so that another reference digest is computed
// again from the file).
enum class Located { kByTheVerifier, kRegistered };

bool Verifies(const std::string& signedText, const std::string& address, Located located) {
  KZ4XAdES verifier;
  EXPECT_TRUE(verifier.SetSignatureFile(1, signedText.c_str()));
  if (located == Located::kRegistered) {
    verifier.SetFileContent(0, address.c_str(), nullptr, 0);
  }
  const bool verified = verifier.VerifySignature(0, nullptr);
  if (!verified && located == Located::kByTheVerifier) {
    EXPECT_EQ(verifier.GetLastError(), KZ4ER_XADES_BAD_REFERENCE);
    EXPECT_EQ(engtest::ErrorText(verifier), address + " błąd odczytu dokumentu (7)");
  }
  return verified;
}

TEST(OutsideFileDigest, FileOverTheBodyCapIsSignedByReferenceAndVerified) {
  KZ4_REQUIRE_PKI(pki);
  const signtest::SignerStore store(pki);
  constexpr size_t kCap = 64 << 10;
  const kz4test::ScopedHttpLimits cap(0, kCap);
  const kz4test::TempDir dir;
  std::string bytes(kCap + 1, '\0');
  for (size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<char>((k * 2654435761u) >> 24);
  }
  const std::filesystem::path file = dir.WriteFile("over-the-cap.bin", bytes);
  const std::string address = "file://" + file.string();

  const struct {
    uint32_t option;
    const char* openssl;
  } hashes[] = {{KZ4XADES_HASH_SHA1, "-sha1"}, {KZ4XADES_HASH_SHA256, "-sha256"}};
  for (const auto& hash : hashes) {
    SCOPED_TRACE(hash.openssl);
    dir.WriteFile("over-the-cap.bin", bytes);
    const std::string signedText = SignByReference(pki, address, hash.option);
    ASSERT_FALSE(signedText.empty());
    EXPECT_NE(signedText.find("DigestValue>" + OpensslDigestBase64(file, hash.openssl) + "<"),
              std::string::npos)
        << signedText;
    for (const Located located : {Located::kByTheVerifier, Located::kRegistered}) {
      EXPECT_TRUE(Verifies(signedText, address, located));
    }

    // The last byte changed: the whole file was digested, not the part within the cap.
    dir.WriteFile("over-the-cap.bin", bytes.substr(0, kCap) + static_cast<char>(~bytes[kCap]));
    for (const Located located : {Located::kByTheVerifier, Located::kRegistered}) {
      EXPECT_FALSE(Verifies(signedText, address, located));
    }

    // What is no regular file is not read at all, whatever its length would be.
    const struct {
      const char* label;
      std::function<void()> replace;  // puts something else at the referenced path
    } unread[] = {
        {"FIFO", [&file] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&file] { std::filesystem::create_symlink("/dev/zero", file); }},
        {"link to /proc", [&file] { std::filesystem::create_symlink("/proc/self/environ", file); }},
    };
    for (const auto& row : unread) {
      SCOPED_TRACE(row.label);
      std::filesystem::remove(file);
      row.replace();
      for (const Located located : {Located::kByTheVerifier, Located::kRegistered}) {
        EXPECT_FALSE(Verifies(signedText, address, located));
      }
    }
    std::filesystem::remove(file);
  }
}

// Lengths of 2 GiB and more do not fit the 32-bit lengths of whole-file reads; digested in pieces
// they are signed and verified like any other file, far beyond the cap.
TEST(OutsideFileDigest, SparseFileOverTwoGibibytesIsSignedAndVerified) {
  KZ4_REQUIRE_PKI(pki);
  const signtest::SignerStore store(pki);
  constexpr uint64_t kSize = (uint64_t{2} << 30) + 1000;
  const kz4test::ScopedHttpLimits cap(0, 1 << 20);
  const kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("large.bin", "head of the file");
  std::filesystem::resize_file(file, kSize);  // sparse: no disk space taken
  {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(kSize - 4));
    stream.write("tail", 4);
    ASSERT_TRUE(stream.good());
  }
  const std::string address = "file://" + file.string();
  const std::string signedText = SignByReference(pki, address, KZ4XADES_HASH_SHA1);
  EXPECT_NE(signedText.find("DigestValue>" + OpensslDigestBase64(file, "-sha1") + "<"),
            std::string::npos)
      << signedText;
  EXPECT_TRUE(Verifies(signedText, address, Located::kByTheVerifier));
}

}  // namespace
