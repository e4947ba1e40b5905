// PFX files of the forms the openssl command writes, made at test time from the test PKI: each
// reads with the certificate that belongs to the key, the key, and the chain in file order; a
// file without a key or without the key's certificate reads as having no key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PfxImport.h"
#include "RunProcess.h"
#include "StoreTestRoot.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::PfxContents;
using kz4::certstore::PfxImport;
using kz4::certstore::PfxResult;
using kz4test::ReadBytes;

struct FormRow {
  const char* name;
  std::vector<std::string> options;  // added to "openssl pkcs12 -export"
  std::string password;              // given to the reader
  PfxResult expected;
};

TEST(PfxForms, EachFormReadsTheKeyItsCertificateAndTheChain) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string key = (pki / "signer.key").string();
  const std::string cert = (pki / "signer.crt").string();
  const std::string chain = (pki / "chain.crt").string();
  const FormRow rows[] = {
      {"usual",
       {"-inkey", key, "-in", cert, "-certfile", chain, "-passout", "pass:pw"},
       "pw",
       PfxResult::Ok},
      {"no MAC",
       {"-inkey", key, "-in", cert, "-certfile", chain, "-passout", "pass:pw", "-nomac"},
       "pw",
       PfxResult::Ok},
      {"nothing encrypted",
       {"-inkey", key, "-in", cert, "-certfile", chain, "-passout", "pass:pw", "-keypbe", "NONE",
        "-certpbe", "NONE"},
       "pw",
       PfxResult::Ok},
      {"empty password",
       {"-inkey", key, "-in", cert, "-certfile", chain, "-passout", "pass:"},
       "",
       PfxResult::Ok},
      {"wrong password",
       {"-inkey", key, "-in", cert, "-certfile", chain, "-passout", "pass:pw"},
       "pv",
       PfxResult::WrongPassword},
      {"certificates only",
       {"-nokeys", "-in", cert, "-certfile", chain, "-passout", "pass:pw"},
       "pw",
       PfxResult::NoKey},
      {"key only", {"-inkey", key, "-nocerts", "-passout", "pass:pw"}, "pw", PfxResult::NoKey},
  };
  const std::vector<uint8_t> signer = ReadBytes(pki / "signer.der");
  const std::vector<uint8_t> intermediate = ReadBytes(pki / "intermediate.der");
  for (const FormRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path file = dir.path() / "form.pfx";
    std::vector<std::string> argv = {"openssl", "pkcs12", "-export", "-out", file.string()};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    const kz4test::ProcessResult made = kz4test::RunProcess(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    std::string password = row.password;
    PfxContents contents;
    ASSERT_EQ(PfxImport::Read(ReadBytes(file), password, &contents), row.expected);
    EXPECT_TRUE(password.empty());
    if (row.expected != PfxResult::Ok) {
      EXPECT_EQ(contents.certificate, nullptr);
      EXPECT_EQ(contents.key, nullptr);
      continue;
    }
    ASSERT_NE(contents.certificate, nullptr);
    EXPECT_EQ(contents.certificate->Der(), signer);
    ASSERT_NE(contents.key, nullptr);
    EXPECT_EQ(
        EVP_PKEY_eq(contents.key.get(), X509_get0_pubkey(contents.certificate->Certificate())), 1);
    // chain.crt holds the intermediate and then the root.
    ASSERT_EQ(contents.others.size(), 2u);
    EXPECT_EQ(contents.others[0]->Der(), intermediate);
    EXPECT_EQ(contents.others[1]->Der(), ReadBytes(pki / "root.der"));
  }
}

}  // namespace
