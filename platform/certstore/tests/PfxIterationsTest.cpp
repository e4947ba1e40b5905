// PFX files whose MAC or key derivation asks for more iterations than the setting allows are
// refused before the password is tried: the same answer with the right and a wrong password.
// The files are made by `openssl pkcs12 -export -iter` from the test PKI's signer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PfxImport.h"
#include "PfxIterations.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "StoreTestRoot.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::PfxContents;
using kz4::certstore::PfxImport;
using kz4::certstore::PfxResult;

constexpr char kPassword[] = "iter-test";

// A PFX of the signer's key and certificate made with the extra `openssl pkcs12` options.
std::vector<uint8_t> MakePfx(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                             const std::vector<std::string>& options) {
  const std::filesystem::path out = dir.path() / "made.pfx";
  std::vector<std::string> argv = {"openssl", "pkcs12", "-export", "-inkey",
                                   (pki / "signer.key").string(), "-in",
                                   (pki / "signer.crt").string(), "-passout",
                                   std::string("pass:") + kPassword, "-out", out.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const kz4test::ProcessResult made = kz4test::RunProcess(argv);
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return kz4test::ReadBytes(out);
}

TEST(PfxIterationsTest, DefaultLimitAndSetting) {
  {
    const kz4test::ScopedEnv unset("KZ4_PFX_MAX_ITERATIONS", std::nullopt);
    EXPECT_EQ(kz4::certstore::PfxMaxIterations(), 10'000'000u);
  }
  const kz4test::ScopedEnv set("KZ4_PFX_MAX_ITERATIONS", "4096");
  EXPECT_EQ(kz4::certstore::PfxMaxIterations(), 4096u);
}

TEST(PfxIterationsTest, CountsAboveTheLimitAreRefusedWhateverThePassword) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::StoreTestRoot root;
  const kz4test::TempDir dir;
  // The limit is lowered so that files just beyond it are quick to make.
  const kz4test::ScopedEnv limit("KZ4_PFX_MAX_ITERATIONS", "3000");
  struct Row {
    const char* what;
    std::vector<std::string> options;
    PfxResult expected;
  };
  // OpenSSL 3 gives the MAC and the encryption the one -iter count; -maciter is kept only for
  // compatibility. Each part is shown alone by leaving out the other (-nomac, PBE NONE).
  const std::vector<Row> rows = {
      {"MAC and encryption at the limit", {"-iter", "3000"}, PfxResult::Ok},
      {"MAC beyond, nothing encrypted",
       {"-iter", "3001", "-maciter", "-keypbe", "NONE", "-certpbe", "NONE"},
       PfxResult::TooManyIterations},
      {"PBKDF2 beyond, no MAC", {"-iter", "3001", "-nomac"}, PfxResult::TooManyIterations},
      {"PKCS#12 PBE beyond, no MAC",
       {"-iter", "3001", "-nomac", "-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES"},
       PfxResult::TooManyIterations},
      {"key only beyond (certificates unencrypted)",
       {"-iter", "3001", "-nomac", "-certpbe", "NONE"},
       PfxResult::TooManyIterations},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<uint8_t> pfx = MakePfx(pki, dir, row.options);
    ASSERT_FALSE(pfx.empty());
    std::string right = kPassword;
    PfxContents contents;
    EXPECT_EQ(PfxImport::Read(pfx, right, &contents), row.expected);
    EXPECT_EQ(contents.certificate != nullptr, row.expected == PfxResult::Ok);
    std::string wrong = "not-the-password";
    EXPECT_EQ(PfxImport::Read(pfx, wrong, nullptr),
              row.expected == PfxResult::Ok ? PfxResult::WrongPassword : row.expected);
    std::string importing = kPassword;
    EXPECT_EQ(PfxImport::ImportIntoMyStore(pfx, importing, nullptr), row.expected);
  }
}

}  // namespace
