// A CRL installed from an "http://" address is the list one download brought: a server that
// answers a second request with another list (here one without the revocations) changes nothing,
// and the revoked signer stays revoked, as openssl verify judges it with the first list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChainTestSupport.h"
#include "ErrorRecordText.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;

// A CRL of the test intermediate that revokes nothing, DER.
fs::path EmptyIntermediateCrl(const fs::path& pki, const kz4test::TempDir& dir) {
  dir.WriteFile("index.txt", "");
  dir.WriteFile("crlnumber", "1000\n");
  const fs::path config = dir.WriteFile(
      "ca.cnf", "[ca]\ndefault_ca = empty\n[empty]\ndatabase = " + (dir.path() / "index.txt").string() +
                    "\ncrlnumber = " + (dir.path() / "crlnumber").string() +
                    "\ndefault_md = sha256\ndefault_crl_days = 30\n");
  kz4test::OpenSsl({"ca", "-gencrl", "-config", config.string(), "-keyfile",
                    (pki / "intermediate.key").string(), "-cert", (pki / "intermediate.crt").string(),
                    "-out", (dir.path() / "empty.crl").string()});
  kz4test::OpenSsl({"crl", "-in", (dir.path() / "empty.crl").string(), "-outform", "DER", "-out",
                    (dir.path() / "empty.crl.der").string()});
  return dir.path() / "empty.crl.der";
}

// openssl verify of the PKI's certificate with the CRL (PEM) given, CRLs checked on every level.
std::string OpenSslVerdict(const fs::path& pki, const fs::path& crlPem, const char* certificate) {
  const kz4test::ProcessResult result = kz4test::RunProcess(
      {"openssl", "verify", "-crl_check_all", "-CAfile", (pki / "root.crt").string(), "-untrusted",
       (pki / "intermediate.crt").string(), "-CRLfile", (pki / "crl-root.crl").string(),
       "-CRLfile", crlPem.string(), (pki / certificate).string()});
  return result.out + result.err;
}

TEST(XMLDSigCrlInstall, AnHttpListIsDownloadedOnce) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  kz4test::TempDir dir;
  const fs::path empty = EmptyIntermediateCrl(pki, dir);
  kz4test::OpenSsl({"crl", "-inform", "DER", "-in", empty.string(), "-out",
                    (dir.path() / "empty.pem").string()});
  // The two lists as openssl judges the revoked signer with them.
  EXPECT_NE(OpenSslVerdict(pki, pki / "crl-intermediate.crl", "signer-revoked.crt")
                .find("certificate revoked"),
            std::string::npos);
  EXPECT_NE(OpenSslVerdict(pki, dir.path() / "empty.pem", "signer-revoked.crt").find(": OK"),
            std::string::npos);

  const kz4test::ServedFile served("crl-once.der",
                                   kz4test::ReadFileBytes(pki / "crl-intermediate.crl.der"),
                                   kz4test::ReadFileBytes(empty));
  const std::string text = kz4test::XmlsecSigned(pki, "signer-revoked", {});
  ASSERT_FALSE(text.empty());
  kz4test::ChainStores stores;
  stores.AddCertificate("ROOT", pki / "root.der");
  stores.AddCertificate("CA", pki / "intermediate.der");
  stores.AddCrl(pki / "crl-root.crl.der");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  const std::string address = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
  ASSERT_TRUE(verifier.InstallCRL(0, address.c_str())) << kz4test::ErrorRecordText(verifier);
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_OK);
  EXPECT_FALSE(verifier.VerifyCertificate(0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_CERTIFICATE_NOT_VALID_REVOKED);
  EXPECT_EQ(kz4test::ErrorRecordText(verifier), "Certificate revoked");
}

}  // namespace
