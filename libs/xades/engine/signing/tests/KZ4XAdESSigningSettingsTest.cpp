// The settings of the next signature: policy, commitment type and certificate choice.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "ScopedHttpLimits.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using engtest::ErrorText;

using Access = KZ4XAdESTestAccess;

// The base64 SHA-1 of a file as openssl computes it.
std::string OpensslSha1Base64(const std::string& path) {
  // The digest goes to the second openssl as raw bytes on its standard input, and -A keeps the
  // base64 on one line, so the result compares directly with the engine's text. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  const auto digest = kz4test::RunProcess({"openssl", "dgst", "-sha1", "-binary", path});
  EXPECT_EQ(digest.exitCode, 0) << digest.err;
  const auto encoded = kz4test::RunProcess({"openssl", "base64", "-A"}, digest.out);
  EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
  return encoded.out;
}

// One engine serves the whole test. The loop runs upwards, so the type in force when the refusals
// start is 6, which the second loop relies on.
TEST(KZ4XAdESSigningSettings, CommitmentTypeZeroToSix) {
  KZ4XAdES x;
  for (int32_t type = 0; type <= 6; ++type) {
    EXPECT_EQ(x.SetCommitmentType(type), 0);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(Access::CommitmentType(x), type);
  }
  // 7 and -1 sit just outside the accepted range on either side, and 100 lies far beyond it.
  for (const int32_t refused : {7, -1, 100}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(x.SetCommitmentType(refused), -1);
    EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
    EXPECT_EQ(Access::CommitmentType(x), 6) << "the earlier type stays";
  }
}

TEST(KZ4XAdESSigningSettings, PolicyFromAFileOrALoopbackAddress) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string policy = "Signature policy of the test suite, version 1.\n";
  kz4test::TempDir dir;
  const std::string file = dir.WriteFile("policy.txt", policy).string();
  const kz4test::ServedFile served("policy.txt", policy);
  const std::string expected = OpensslSha1Base64(file);
  // SHA-1 gives 20 bytes, which base64 writes as 28 characters with padding. An empty or failed
  // openssl output stops the test here instead of becoming the expected value.
  ASSERT_EQ(expected.size(), 28u);

  const std::string web = "127.0.0.1:" + std::to_string(ports.http) + served.path();
  // "file:///" is a file address in any case of letters; "http://" only in small letters.
  for (const std::string& address : {"file://" + file, "FILE://" + file, "http://" + web}) {
    // The policy digest is SHA-1 whatever the reference digest setting is.
    for (const uint32_t hash : {KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA512}) {
      // Three addresses times three hash settings make nine runs, each with a new engine. The
      // expected digest was computed once, outside the loops, so all nine must agree on it.
      SCOPED_TRACE(address + " hash " + std::to_string(hash));
      KZ4XAdES x;
      ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, hash));
      EXPECT_EQ(x.SetXadesEPESValue("1.2.616.1.113527.2.4.1.1", address.c_str(), "Zażółć"), 0);
      // The identifier is given as bare numbers and comes back with "oid:/" in front.
      EXPECT_EQ(Access::PolicyId(x), "oid:/1.2.616.1.113527.2.4.1.1");
      EXPECT_EQ(Access::PolicyDigest(x), expected);
      EXPECT_EQ(Access::PolicySource(x), address);
      EXPECT_EQ(Access::PolicyQualifier(x), "Zażółć");
    }
  }
  // A new engine, without a policy from the loops above, so the empty source shows that the
  // refused address was not kept.
  KZ4XAdES x;
  EXPECT_EQ(x.SetXadesEPESValue("1.2.616.1.113527.2.4.1.1", ("HTTP://" + web).c_str(), "q"), -2);
  EXPECT_EQ(Access::PolicySource(x), "");
}

// The verifier reads a local policy whole, within the HTTP body cap, so the policy set for
// signing stays within it too, though the files signed by reference do not.
TEST(KZ4XAdESSigningSettings, LocalPolicyStaysWithinTheBodyCap) {
  // The object has to stay alive to the end of the test, since the last check also depends on the
  // cap of 1000 bytes being in force. Files of 1000 and 1001 bytes then show that the limit itself
  // is still accepted.
  const kz4test::ScopedHttpLimits cap(0, 1000);
  kz4test::TempDir dir;
  const std::string atCap = dir.WriteFile("at.txt", std::string(1000, 'p')).string();
  const std::string overCap = dir.WriteFile("over.txt", std::string(1001, 'p')).string();
  KZ4XAdES x;
  EXPECT_EQ(x.SetXadesEPESValue("1.2.3", ("file://" + atCap).c_str(), "q"), 0);
  EXPECT_EQ(Access::PolicyDigest(x), OpensslSha1Base64(atCap));
  // The same engine still holds the policy accepted just before, so the empty digest below shows
  // that a refusal also drops an earlier policy.
  EXPECT_EQ(x.SetXadesEPESValue("1.2.3", ("file://" + overCap).c_str(), "q"), -2);
  EXPECT_EQ(Access::PolicyDigest(x), "");
  // The file refused as a policy is taken here as an object to sign, under the same cap.
  EXPECT_TRUE(x.SetFileToSign(5, "ref", ("file://" + overCap).c_str())) << ErrorText(x);
}

// A refused policy leaves none; SetXadesEPESValue leaves the record alone, and SignXadesEPES,
// which then cannot sign, records why.
TEST(KZ4XAdESSigningSettings, PolicyRefusalsLeaveNoPolicy) {
  const std::string unread = "KZ4XAdES::SignXadesEPES - the policy document ";
  const std::string notRead = "KZ4XAdES::SignXadesEPES - the policy address ";
  const struct {
    const char* name;
    const char* identifier;
    const char* address;
    int32_t result;
    uint32_t signCode;
    std::string signText;  // SignXadesEPES's error text, or its start up to the reader's reason
  } rows[] = {
      {"no identifier", "", "file:///etc/hostname", -1, KZ4ER_INVALID_ARGUMENT,
       "KZ4XAdES::SignXadesEPES - no policy identifier or address given"},
      {"no address", "1.2.3", nullptr, -1, KZ4ER_INVALID_ARGUMENT,
       "KZ4XAdES::SignXadesEPES - no policy identifier or address given"},
      {"missing file", "1.2.3", "file:///nonexistent/kz4/policy.pdf", -2, KZ4ER_XADES_READ_FAILED,
       unread + "file:///nonexistent/kz4/policy.pdf cannot be read: "},
      {"address of exactly eight characters", "1.2.3", "http://x", -2, KZ4ER_XADES_READ_FAILED,
       notRead + "http://x is not read for a policy"},
      {"https is not read for a policy", "1.2.3", "https://127.0.0.1/policy", -2,
       KZ4ER_XADES_READ_FAILED, notRead + "https://127.0.0.1/policy is not read for a policy"},
      {"bare path", "1.2.3", "/etc/hostname", -2, KZ4ER_XADES_READ_FAILED,
       notRead + "/etc/hostname is not read for a policy"},
      {"nothing listens", "1.2.3", "http://127.0.0.1:1/policy", -2, KZ4ER_XADES_READ_FAILED,
       unread + "http://127.0.0.1:1/policy cannot be read: "},
  };
  // Every row uses two engines: x for the setter alone, signer for the signing call that is given
  // the same policy values.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    // A valid policy goes in first, otherwise the empty fields checked below would prove nothing
    // about clearing.
    ASSERT_EQ(x.SetXadesEPESValue("9.9", "file:///etc/hostname", "q"), 0);
    // A refused commitment type puts a known error in the record. A setter that reset the record,
    // or wrote its own read failure there, would be noticed below.
    ASSERT_EQ(x.SetCommitmentType(9), -1);
    EXPECT_EQ(x.SetXadesEPESValue(row.identifier, row.address, "q"), row.result);
    EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT) << "the record stays as it was";
    EXPECT_EQ(Access::PolicyId(x), "");
    EXPECT_EQ(Access::PolicyDigest(x), "");
    EXPECT_EQ(Access::PolicySource(x), "");
    EXPECT_EQ(Access::PolicyQualifier(x), "");

    KZ4XAdES signer;
    // An object is set, so the refusal cannot come from having nothing to sign.
    ASSERT_TRUE(signer.SetXMLToSign(1, "", "<umowa/>")) << ErrorText(signer);
    // Signing answers -2 for every row, also where the setter answers -1. The cases are told apart
    // only by the error code and text.
    EXPECT_EQ(signer.SignXadesEPES(0, "", "", 1, 1, row.identifier, row.address, "q"), -2);
    EXPECT_EQ(signer.GetLastError(), row.signCode) << ErrorText(signer);
    const std::string text = ErrorText(signer);
    // Expected text ending in ": " is matched as a beginning only, because the reader's reason
    // after it is not fixed here. The other rows must match whole.
    if (row.signText.ends_with(": ")) {
      EXPECT_EQ(text.rfind(row.signText, 0), 0u) << text;
      EXPECT_GT(text.size(), row.signText.size()) << "the reader's own reason follows";
    } else {
      EXPECT_EQ(text, row.signText);
    }
  }
  // Identifier and address are good here, so only the form, 2, can be the cause.
  KZ4XAdES signer;
  ASSERT_TRUE(signer.SetXMLToSign(1, "", "<umowa/>")) << ErrorText(signer);
  EXPECT_EQ(signer.SignXadesEPES(0, "", "", 1, 2, "1.2", "file:///etc/hostname", ""), -2);
  EXPECT_EQ(signer.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_EQ(ErrorText(signer), "KZ4XAdES::SignXadesEPES - the policy form is neither 0 nor 1");
}

// Tries each way of handing over a PFX, then checks both what the call reports and what the engine
// keeps from it.
TEST(KZ4XAdESSigningSettings, PfxChoiceModesAndPasswords) {
  KZ4_REQUIRE_PKI(pki);
  const std::string pfxPath = (pki / "signer.pfx").string();
  const std::string pfx = kz4test::ReadFileBytes(pki / "signer.pfx");
  // This pointer, like those in the rows to the base64 text and the address, points into a local
  // string, which must stay unchanged while the rows are used.
  const auto* pfxBytes = reinterpret_cast<const unsigned char*>(pfx.data());
  const std::string pfxBase64 = BytesToBase64Text({pfx.begin(), pfx.end()});
  const std::string address = "file://" + pfxPath;

  // Only mode 3 depends on the length. Modes 4 and 5 pass 0 and succeed, as their data is text
  // ending in a null character.
  const struct {
    const char* name;
    int32_t mode;
    const unsigned char* bytes;
    uint32_t length;
    const char* password;
    int32_t result;
    uint32_t code;
    const char* text;
  } rows[] = {
      {"bytes, right password", 3, pfxBytes, static_cast<uint32_t>(pfx.size()), "test1234", 0,
       KZ4ER_OK, ""},
      {"bytes, wrong password", 3, pfxBytes, static_cast<uint32_t>(pfx.size()), "wrong", -4,
       KZ4ER_XADES_PASSWORD_INCORRECT, "Password is incorrect"},
      {"base64 text", 4, reinterpret_cast<const unsigned char*>(pfxBase64.c_str()), 0, "test1234",
       0, KZ4ER_OK, ""},
      {"address", 5, reinterpret_cast<const unsigned char*>(address.c_str()), 0, "test1234", 0,
       KZ4ER_OK, ""},
      {"missing file", 5, reinterpret_cast<const unsigned char*>("file:///nonexistent/a.pfx"), 0,
       "test1234", -1, KZ4ER_XADES_NOT_FOUND, "File not found"},
      {"bytes without a length", 3, pfxBytes, 0, "test1234", -3, KZ4ER_XADES_INCORRECT,
       "File is incorrect"},
      {"unknown mode", 7, pfxBytes, static_cast<uint32_t>(pfx.size()), "test1234", -3,
       KZ4ER_XADES_INCORRECT, "File is incorrect"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    // Gives the PFX call a thumbprint to forget, in the refused rows too.
    ASSERT_TRUE(x.SetCertificateSHA1_2("A1B2C3"));
    EXPECT_EQ(x.SetCertStorePFX(row.mode, row.bytes, row.length, row.password, "ABCD"), row.result);
    EXPECT_EQ(x.GetLastError(), row.code);
    EXPECT_EQ(ErrorText(x), row.text);
    EXPECT_EQ(Access::CertificateSha1(x), "") << "a PFX call always forgets the thumbprint";
    // A wrong password (-4) still leaves the PFX and its text stored, while -1 and -3 do not. For
    // example, "bytes, wrong password" keeps "ABCD" and "missing file" keeps "".
    const bool stored = row.result == 0 || row.result == -4;
    // Compared with the file's own bytes in all modes, so base64 must have been decoded and the
    // address read. For refused rows this asks only that the data differ from the file.
    EXPECT_EQ(Access::PfxData(x) == std::vector<unsigned char>(pfx.begin(), pfx.end()), stored);
    EXPECT_EQ(Access::PfxText(x), stored ? "ABCD" : "");
  }

  // Text that is not base64 reads as what it decodes to, which opens as no PFX.
  for (const char* text : {"!!! ---", "not a base64 PFX", ""}) {
    // Even empty text counts as a wrong password here (-4), unlike mode 3 with a length of 0,
    // which is an incorrect file (-3).
    SCOPED_TRACE(text);
    KZ4XAdES x;
    EXPECT_EQ(x.SetCertStorePFX(4, text, "test1234", "ABCD"), -4);
    EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_PASSWORD_INCORRECT);
    EXPECT_EQ(ErrorText(x), "Password is incorrect");
  }

  // The text form serves the address and base64 modes.
  KZ4XAdES x;
  EXPECT_EQ(x.SetCertStorePFX(5, address.c_str(), "test1234", ""), 0);
  // This form takes no length, so the byte mode is refused.
  EXPECT_EQ(x.SetCertStorePFX(3, address.c_str(), "test1234", ""), -3);

  // Old-style files and non-ASCII passwords open too.
  EXPECT_EQ(x.SetCertStorePFX(5, ("file://" + (pki / "signer-legacy.pfx").string()).c_str(),
                              "test1234", ""),
            0);
  EXPECT_EQ(x.SetCertStorePFX(5, ("file://" + (pki / "signer-pl.pfx").string()).c_str(),
                              "zażółć gęślą", ""),
            0);
}

// A PFX whose iteration counts pass the setting is refused as an incorrect file, whatever the
// password (the test PKI's files use OpenSSL's 2048).
TEST(KZ4XAdESSigningSettings, PfxBeyondTheIterationLimitIsRefused) {
  KZ4_REQUIRE_PKI(pki);
  const std::string address = "file://" + (pki / "signer.pfx").string();
  KZ4XAdES x;
  {
    // The setting lasts until the closing brace, so the next one does not overlap it. At 2048 the
    // file's count equals the limit and is accepted.
    const kz4test::ScopedEnv limit("KZ4_PFX_MAX_ITERATIONS", "2048");
    EXPECT_EQ(x.SetCertStorePFX(5, address.c_str(), "test1234", ""), 0);
  }
  // One below the file's count. The same engine now refuses the file it has just opened, so the
  // setting is not fixed when the engine is made.
  const kz4test::ScopedEnv limit("KZ4_PFX_MAX_ITERATIONS", "2047");
  // The wrong password gives -3 here, not the -4 it gives within the limit.
  for (const char* password : {"test1234", "wrong"}) {
    EXPECT_EQ(x.SetCertStorePFX(5, address.c_str(), password, ""), -3) << password;
    EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_INCORRECT);
  }
}

// The steps build on each other in one engine: a PFX, a thumbprint that replaces it, a second
// thumbprint, then a PFX call that fails.
TEST(KZ4XAdESSigningSettings, ThumbprintAndPfxExcludeEachOther) {
  KZ4_REQUIRE_PKI(pki);
  const std::string address = "file://" + (pki / "signer.pfx").string();
  KZ4XAdES x;
  ASSERT_EQ(x.SetCertStorePFX(5, address.c_str(), "test1234", "ABCD"), 0);
  EXPECT_TRUE(x.SetCertificateSHA1_2("0123456789ABCDEF0123456789ABCDEF01234567"));
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(Access::CertificateSha1(x), "0123456789ABCDEF0123456789ABCDEF01234567");
  // Data, password and text must all go. A password left behind would outlive the PFX it belongs
  // to.
  EXPECT_TRUE(Access::PfxData(x).empty());
  EXPECT_TRUE(Access::PfxPassword(x).empty());
  EXPECT_TRUE(Access::PfxText(x).empty());

  // The UTF-16 form replaces the earlier thumbprint and is stored as the same narrow text.
  EXPECT_TRUE(x.SetCertificateSHA1(u"00FF"));
  EXPECT_EQ(Access::CertificateSha1(x), "00FF");
  // A failed PFX call forgets the thumbprint and keeps no PFX.
  EXPECT_EQ(x.SetCertStorePFX(5, "file:///nonexistent/a.pfx", "x", ""), -1);
  EXPECT_EQ(Access::CertificateSha1(x), "");
  EXPECT_TRUE(Access::PfxData(x).empty());
}

}  // namespace
