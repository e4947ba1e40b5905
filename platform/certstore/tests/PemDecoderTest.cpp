// Certificates, revocation lists and keys read from the bytes of PEM and DER files, and a key
// paired with the certificates it came with, over the test PKI and an encrypted key made here
// with the openssl command.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CrlContext.h"
#include "PemDecoder.h"
#include "PfxImport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::PemDecoder;

// Holds a letter outside ASCII as its two UTF-8 bytes. The same bytes go to the openssl command
// and to the password source, so a reader that converted them would fail to decrypt.
constexpr char kKeyPassword[] = "Has\xC5\x82o-123";

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  return Bytes(kz4test::ReadFileBytes(path));
}

// The bytes of the files one after the other.
std::vector<uint8_t> Joined(const std::filesystem::path& folder,
                            const std::vector<std::string>& names) {
  // The string serves as a byte buffer: DER files with zero bytes join as well as PEM text does.
  std::string text;
  for (const std::string& name : names) {
    text += kz4test::ReadFileBytes(folder / name);
  }
  return Bytes(text);
}

TEST(PemDecoderTest, CertificatesOfPemAndDerInTheirOrder) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<const char*> expected;  // the DER files of the certificates read, in order
  };
  // One extra byte makes the whole input unacceptable: DER has to fill the buffer exactly. The row
  // with two DER files follows the same rule and expects no certificate, not the first one.
  std::vector<uint8_t> trailing = FileBytes(pki / "signer.der");
  trailing.push_back(0x00);
  // PEM is searched block by block, so a key in front of a certificate is passed over, while a
  // list or a key alone gives an empty result and no error.
  const Row rows[] = {
      {"one PEM certificate", Joined(pki, {"signer.crt"}), {"signer.der"}},
      {"a PEM chain",
       Joined(pki, {"signer.crt", "intermediate.crt", "root.crt"}),
       {"signer.der", "intermediate.der", "root.der"}},
      {"a key's armour before the certificate",
       Joined(pki, {"signer.key", "signer.crt"}),
       {"signer.der"}},
      {"one DER certificate", FileBytes(pki / "signer.der"), {"signer.der"}},
      {"DER with a byte after it", trailing, {}},
      {"two DER certificates", Joined(pki, {"signer.der", "root.der"}), {}},
      {"a PEM list", Joined(pki, {"crl-intermediate.crl"}), {}},
      {"a PEM key alone", Joined(pki, {"signer.key"}), {}},
      {"text", Bytes("no certificate here"), {}},
      {"nothing", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<CertContextPtr> read = PemDecoder::Certificates(row.bytes);
    // Stops the test on a wrong count, because the loop below indexes `expected` by the position
    // in `read`.
    ASSERT_EQ(read.size(), row.expected.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i]->Der(), FileBytes(pki / row.expected[i])) << i;
    }
  }
}

TEST(PemDecoderTest, RevocationListOfPemOrDer) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* expected;  // the DER file of the list read; nullptr: none
  };
  // Crl returns a single list, so of two PEM blocks the first wins: crl-root before
  // crl-intermediate gives crl-root. Certificates in either encoding give null.
  const Row rows[] = {
      {"PEM", FileBytes(pki / "crl-intermediate.crl"), "crl-intermediate.crl.der"},
      {"DER", FileBytes(pki / "crl-root.crl.der"), "crl-root.crl.der"},
      {"two PEM lists: the first", Joined(pki, {"crl-root.crl", "crl-intermediate.crl"}),
       "crl-root.crl.der"},
      {"a PEM certificate", FileBytes(pki / "signer.crt"), nullptr},
      {"a DER certificate", FileBytes(pki / "signer.der"), nullptr},
      {"text", Bytes("no list here"), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto crl = PemDecoder::Crl(row.bytes);
    if (row.expected == nullptr) {
      EXPECT_EQ(crl, nullptr);
      // Nothing was read in this row, so the dereference below must not be reached.
      continue;
    }
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(crl->Der(), FileBytes(pki / row.expected));
  }
}

TEST(PemDecoderTest, KeyAsksForAPasswordOnlyWhenEncrypted) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  const std::string encrypted = (dir.path() / "signer-encrypted.key").string();
  // Writes the signer's own key again as encrypted PKCS#8. It remains the same key pair, which is
  // why the rows that read it can be paired with signer.der below.
  const auto made = kz4test::RunProcess({"openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in",
                                         (pki / "signer.key").string(), "-passout",
                                         std::string("pass:") + kKeyPassword, "-out", encrypted});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  struct Row {
    const char* what;
    std::vector<uint8_t> pem;
    bool answers;          // the password source gives one
    const char* password;  // what it gives
    // Whether a key must come back; null is expected otherwise.
    bool keyRead;
    bool asked;
    // Expected when no usable password was obtained: the source declined or its answer was too
    // long. A wrong password does not set it, and neither does input without a key.
    bool unreadable;
  };
  // Declared before the rows and kept alive with them, as a row stores only the pointer from
  // c_str().
  const std::string tooLong(5000, 'x');
  // The last three columns are keyRead, asked and unreadable. A wrong password gives false, true,
  // false; a declined one gives false, true, true; a plain key gives true, false, false because
  // its source is never called.
  const Row rows[] = {
      {"plain key", FileBytes(pki / "signer.key"), true, "unused", true, false, false},
      {"encrypted, right password", FileBytes(encrypted), true, kKeyPassword, true, true, false},
      {"encrypted, wrong password", FileBytes(encrypted), true, "Haslo-124", false, true, false},
      {"encrypted, no password given", FileBytes(encrypted), false, "", false, true, true},
      {"encrypted, longer than OpenSSL takes", FileBytes(encrypted), true, tooLong.c_str(), false,
       true, true},
      {"a certificate", FileBytes(pki / "signer.crt"), true, kKeyPassword, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int calls = 0;
    // The source fills `password` in either case; its return value says whether that counts as an
    // answer. Calls are counted to check the `asked` flag against what really happened.
    PemDecoder::KeyReading reading = PemDecoder::PrivateKey(row.pem, [&](std::string& password) {
      ++calls;
      password = row.password;
      return row.answers;
    });
    EXPECT_EQ(reading.key != nullptr, row.keyRead);
    EXPECT_EQ(reading.asked, row.asked);
    EXPECT_EQ(reading.unreadable, row.unreadable);
    // Compares only whether the source was called, leaving open how many times.
    EXPECT_EQ(calls > 0, row.asked);
    if (row.keyRead) {
      // The key read is the signer's: it pairs with the signer's certificate, not with its CA's.
      kz4::certstore::PfxContents contents;
      // Empties reading.key, so the checks on `reading` have to come before this.
      contents.key = std::move(reading.key);
      // The signer's certificate stands in the middle, so a pairing that simply took the first or
      // the last one would fail.
      std::vector<CertContextPtr> certificates =
          PemDecoder::Certificates(Joined(pki, {"intermediate.crt", "signer.crt", "root.crt"}));
      // PairWithKey moves the certificate matching contents.key into `certificate` and the rest
      // into `others` in their given order: intermediate, signer, root becomes signer plus
      // intermediate, root.
      ASSERT_TRUE(kz4::certstore::PfxImport::PairWithKey(std::move(certificates), contents));
      EXPECT_EQ(contents.certificate->Der(), FileBytes(pki / "signer.der"));
      ASSERT_EQ(contents.others.size(), 2u);
      EXPECT_EQ(contents.others[0]->Der(), FileBytes(pki / "intermediate.der"));
      EXPECT_EQ(contents.others[1]->Der(), FileBytes(pki / "root.der"));
    }
  }
}

TEST(PemDecoderTest, KeyOfNoCertificateGivenPairsWithNone) {
  KZ4_REQUIRE_PKI(pki);
  kz4::certstore::PfxContents contents;
  // The source refuses to answer, so a key that is not null also shows that root.key needs no
  // password.
  contents.key =
      PemDecoder::PrivateKey(FileBytes(pki / "root.key"), [](std::string&) { return false; }).key;
  ASSERT_NE(contents.key, nullptr);
  // Neither certificate given carries the root's key. The call reports false but still hands both
  // over in `others`, so the caller does not lose them.
  EXPECT_FALSE(kz4::certstore::PfxImport::PairWithKey(
      PemDecoder::Certificates(Joined(pki, {"signer.crt", "intermediate.crt"})), contents));
  EXPECT_EQ(contents.certificate, nullptr);
  EXPECT_EQ(contents.others.size(), 2u);
}

TEST(CrlContextTest, SignedByTheIssuerNamedAndItsKeyOnly) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* crl;
    const char* issuer;
    bool signedBy;
  };
  // Each list is tried with its own issuer and with the other CA. The last row takes a certificate
  // that the intermediate issued, which must not pass for the intermediate itself.
  const Row rows[] = {
      {"crl-intermediate.crl.der", "intermediate.der", true},
      {"crl-root.crl.der", "root.der", true},
      {"crl-intermediate.crl.der", "root.der", false},
      {"crl-root.crl.der", "intermediate.der", false},
      {"crl-intermediate.crl.der", "signer.der", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.crl) + " by " + row.issuer);
    const auto crl = kz4::certstore::CrlContext::FromDer(FileBytes(pki / row.crl));
    const auto issuer = CertContext::FromDer(FileBytes(pki / row.issuer));
    // Both must have parsed before SignedBy is called; otherwise a file that failed to load would
    // be dereferenced as null.
    ASSERT_NE(crl, nullptr);
    ASSERT_NE(issuer, nullptr);
    EXPECT_EQ(crl->SignedBy(*issuer), row.signedBy);
  }
}

}  // namespace
