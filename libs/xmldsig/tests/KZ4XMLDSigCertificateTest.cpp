// The signers of a document: the certificate each signature names (and only when its key made
// the signature value), handed out as base64; its validity at a date (the date forms, the flags,
// the English outcome texts); CRL installation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base64.h"
#include "CertificateVerdictText.h"
#include "ChainTestSupport.h"
#include "ErrorRecordText.h"
#include "KZ4XMLDSig.h"
#include "RunProcess.h"
#include "KZ4XMLDSigCodes.h"
#include "TestCertificates.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Replaced;

constexpr char kDateFormText[] =
    "Zły format daty. Datę należy podawać w formacie 'yyyy-mm-dd' lub 'yyyy-mm-dd HH:mm:ss'";
constexpr char kNoSuchDayText[] = "Zły format daty.";

// A CA and a signer whose certificates start at fixed moments, made with "openssl ca" (the only
// openssl command of this release that takes a start date): the CA from 2008-01-01, the signer
// from 2009-01-15 12:30:00 UTC, both until 2049.
class DatedSigner {
 public:
  // caKeyUsage: the CA's keyUsage bits.
  explicit DatedSigner(const std::string& caKeyUsage = "keyCertSign,cRLSign") {
    const fs::path dir = m_dir.path();
    m_dir.WriteFile("index.txt", "");
    m_dir.WriteFile("serial", "1000\n");
    m_dir.WriteFile("ca.cnf",
                    "[ca]\ndefault_ca = dated\n[dated]\ndir = " + dir.string() +
                        "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir\nserial = $dir/serial\n"
                        "default_md = sha256\npolicy = any\nunique_subject = no\n"
                        "[any]\ncommonName = supplied\n[root]\nbasicConstraints = critical,CA:TRUE\n"
                        "keyUsage = critical," + caKeyUsage + "\n[leaf]\n"
                        "keyUsage = critical,digitalSignature,nonRepudiation\n"
                        "[req]\ndistinguished_name = dn\n[dn]\n");
    const std::string config = (dir / "ca.cnf").string();
    for (const char* name : {"ca", "dated"}) {
      kz4test::OpenSsl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                        (dir / (std::string(name) + ".key")).string()});
      kz4test::OpenSsl({"req", "-new", "-config", config, "-key",
                        (dir / (std::string(name) + ".key")).string(), "-subj",
                        std::string("/CN=KZ4 Dated ") + name, "-out",
                        (dir / (std::string(name) + ".csr")).string()});
    }
    kz4test::OpenSsl({"ca", "-batch", "-notext", "-config", config, "-selfsign", "-keyfile",
                      (dir / "ca.key").string(), "-in", (dir / "ca.csr").string(), "-out",
                      (dir / "ca.crt").string(), "-startdate", "20080101000000Z", "-enddate",
                      "20491231000000Z", "-extensions", "root"});
    kz4test::OpenSsl({"ca", "-batch", "-notext", "-config", config, "-cert",
                      (dir / "ca.crt").string(), "-keyfile", (dir / "ca.key").string(), "-in",
                      (dir / "dated.csr").string(), "-out", (dir / "dated.crt").string(),
                      "-startdate", "20090115123000Z", "-enddate", "20491231000000Z",
                      "-extensions", "leaf"});
    for (const char* name : {"ca", "dated"}) {
      kz4test::OpenSsl({"x509", "-in", (dir / (std::string(name) + ".crt")).string(), "-outform",
                        "DER", "-out", (dir / (std::string(name) + ".der")).string()});
    }
  }
  const fs::path& Dir() const { return m_dir.path(); }

  // Another certificate of the CA (same name and key) for the period, DER; as a renewal makes.
  fs::path CaCopy(const char* name, const char* start, const char* end) const {
    const fs::path dir = m_dir.path();
    const std::string pem = (dir / (std::string(name) + ".crt")).string();
    kz4test::OpenSsl({"ca", "-batch", "-notext", "-config", (dir / "ca.cnf").string(), "-selfsign",
                      "-keyfile", (dir / "ca.key").string(), "-in", (dir / "ca.csr").string(),
                      "-out", pem, "-startdate", start, "-enddate", end, "-extensions", "root"});
    const fs::path der = dir / (std::string(name) + ".der");
    kz4test::OpenSsl({"x509", "-in", pem, "-outform", "DER", "-out", der.string()});
    return der;
  }

 private:
  kz4test::TempDir m_dir;
};

struct Outcome {
  bool result;
  uint32_t code;
  std::string description;
};

Outcome Check(KZ4XMLDSig& verifier, const char* date, int flags,
              std::vector<std::vector<unsigned char>>* certificates = nullptr,
              int* steps = nullptr) {
  Outcome outcome;
  outcome.result = verifier.VerifyCertificate(0, date, certificates, flags, steps);
  outcome.code = verifier.GetLastError();
  outcome.description = kz4test::ErrorRecordText(verifier);
  return outcome;
}

// The date forms, read as UTC: the signer's certificate starts at 2009-01-15 12:30:00 UTC, and
// its CA is the only issuer in "ROOT" (flag 0x10: no CRL wanted).
TEST(KZ4XMLDSigCertificateTest, DateForms) {
  KZ4_REQUIRE_PKI(pki);
  const DatedSigner dated;
  const std::string text = kz4test::XmlsecSigned(dated.Dir(), "dated", {});
  ASSERT_FALSE(text.empty());
  kz4test::ChainStores stores;
  stores.AddCertificate("ROOT", dated.Dir() / "ca.der");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  const std::string valid = "Valid non-qualified certificate";
  const std::string notYet = "Certificate not valid yet";
  struct Case {
    const char* date;
    Outcome expected;
  };
  const Case cases[] = {
      {"2009-01-15 12:30:00", {true, KZ4ER_OK, valid}},
      {"2009-01-15 12:29:59", {false, KZ4ER_CERTIFICATE_NOT_VALID_YET, notYet}},
      {"2009-01-16", {true, KZ4ER_OK, valid}},
      {"2009-01-14", {false, KZ4ER_CERTIFICATE_NOT_VALID_YET, notYet}},
      {nullptr, {true, KZ4ER_OK, valid}},
      {"", {true, KZ4ER_OK, valid}},
      {"2009-02-30", {false, KZ4ER_INVALID_ARGUMENT, kNoSuchDayText}},
      {"2009-13-01", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"2009-00-10", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"2009-01-32", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"2009-01-01 24:00:00", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"2009-01-01 23:60:00", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"2009-1-1", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"2009-01-15 12:30", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      // Digits where the form has digits: a letter is no number.
      {"2009-0a-01", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"2009-01-15 1a:30:00", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
      {"0000-01-01", {false, KZ4ER_INVALID_ARGUMENT, kDateFormText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date != nullptr ? c.date : "(null)");
    const Outcome outcome = Check(verifier, c.date, kz4::legacy::kCheckNoCrlRequired);
    EXPECT_EQ(outcome.result, c.expected.result);
    EXPECT_EQ(outcome.code, c.expected.code);
    EXPECT_EQ(outcome.description, c.expected.description);
  }
}

// Only the bits 0x1, 0x10, 0x100 and 0x1000 may be set; they reach the check unchanged.
TEST(KZ4XMLDSigCertificateTest, Flags) {
  KZ4_REQUIRE_PKI(pki);
  const std::string text = kz4test::XmlsecSigned(pki, "signer", {});
  ASSERT_FALSE(text.empty());
  kz4test::ChainStores stores;
  stores.AddCertificate("ROOT", pki / "root.der");
  stores.AddCertificate("CA", pki / "intermediate.der");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  struct Case {
    int flags;
    bool result;
    uint32_t code;
    int steps;
  };
  const Case cases[] = {
      {0x2, false, KZ4ER_INVALID_ARGUMENT, -1},
      {0x10000, false, KZ4ER_INVALID_ARGUMENT, -1},
      {0x1111, true, KZ4ER_OK, 1},  // the first issuer only, no CRL
      {0x10, true, KZ4ER_OK, 2},    // up to the root, no CRL
      {0x0, false, KZ4ER_NO_VALID_CRL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    int steps = -1;
    const Outcome outcome = Check(verifier, nullptr, c.flags, nullptr, &steps);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(steps, c.steps);
  }
  // A negative number is refused before anything is read.
  EXPECT_FALSE(verifier.VerifyCertificate(-1, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  // Certificates the caller accepts need no CRL; with them the analysed list is used as it is.
  std::vector<std::vector<unsigned char>> accepted = {kz4test::ReadBytes(pki / "signer.der")};
  const Outcome outcome = Check(verifier, nullptr, kz4::legacy::kCheckIssuerLevelOnly, &accepted);
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(outcome.code, KZ4ER_OK);
  KZ4XMLDSig fresh;
  ASSERT_TRUE(fresh.SetSignatureFile(1, text.c_str()));
  const Outcome unanalysed = Check(fresh, nullptr, 0, &accepted);
  EXPECT_FALSE(unanalysed.result);
  EXPECT_EQ(unanalysed.code, KZ4ER_CERTIFICATE_NOT_FOUND);
  EXPECT_EQ(unanalysed.description, "Certificate not found");
}

// The outcome of signatures by each certificate of the test PKI, with its English text.
TEST(KZ4XMLDSigCertificateTest, OutcomeTexts) {
  KZ4_REQUIRE_PKI(pki);
  struct Case {
    const char* signer;
    bool fullChain;       // intermediate and both CRLs in the stores
    bool issuerCarried;   // the intermediate as carried qualified CA certificate 5001
    Outcome expected;
  };
  const Case cases[] = {
      {"signer", true, false, {true, KZ4ER_OK, "Valid non-qualified certificate"}},
      {"signer", true, true, {true, KZ4ER_CERTIFICATE_QUALIFIED, "Valid qualified certificate"}},
      {"signer-revoked", true, false,
       {false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "Certificate revoked"}},
      {"signer-onhold", true, false,
       {false, KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, "Certificate on hold"}},
      {"signer-expired", true, false,
       {false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "Certificate expired"}},
      {"signer-notyet", true, false,
       {false, KZ4ER_CERTIFICATE_NOT_VALID_YET, "Certificate not valid yet"}},
      {"signer", false, false, {false, KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + (c.fullChain ? "" : ", no intermediate") +
                 (c.issuerCarried ? ", issuer carried" : ""));
    const std::string text = kz4test::XmlsecSigned(pki, c.signer, {});
    ASSERT_FALSE(text.empty());
    kz4test::ChainStores stores;
    stores.AddCertificate("ROOT", pki / "root.der");
    stores.AddCrl(pki / "crl-root.crl.der");
    if (c.fullChain) {
      stores.AddCertificate("CA", pki / "intermediate.der");
      stores.AddCrl(pki / "crl-intermediate.crl.der");
    }
    if (c.issuerCarried) {
      fs::copy_file(pki / "intermediate.der", stores.CarriedDir() / "5001.der");
    }
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
    const Outcome outcome = Check(verifier, nullptr, 0);
    EXPECT_EQ(outcome.result, c.expected.result);
    EXPECT_EQ(outcome.code, c.expected.code);
    EXPECT_EQ(outcome.description, c.expected.description);
  }
}

// A CA renewed under the same name and key, its expired copy in the store first: the copy valid
// at the moment issues, as X.509's path builder and openssl verify take it.
TEST(KZ4XMLDSigCertificateTest, RenewedCaWithItsExpiredCopyFirst) {
  KZ4_REQUIRE_PKI(pki);
  const DatedSigner dated;
  const fs::path expired = dated.CaCopy("ca-old", "20050101000000Z", "20080101000000Z");
  const std::string text = kz4test::XmlsecSigned(dated.Dir(), "dated", {});
  ASSERT_FALSE(text.empty());
  kz4test::ChainStores stores;
  stores.AddCertificate("ROOT", expired);
  stores.AddCertificate("ROOT", dated.Dir() / "ca.der");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  const Outcome outcome = Check(verifier, nullptr, 0x10);
  EXPECT_TRUE(outcome.result) << outcome.description;
  EXPECT_EQ(outcome.code, KZ4ER_OK);
  // openssl verify with both copies trusted, the expired one first.
  const fs::path both = dated.Dir() / "both.crt";
  std::ofstream(both) << kz4test::ReadFileBytes(dated.Dir() / "ca-old.crt")
                      << kz4test::ReadFileBytes(dated.Dir() / "ca.crt");
  const kz4test::ProcessResult openssl = kz4test::RunProcess(
      {"openssl", "verify", "-CAfile", both.string(), (dated.Dir() / "dated.crt").string()});
  EXPECT_EQ(openssl.exitCode, 0) << openssl.out << openssl.err;
}

// Where X.509 refuses an issuer the climb found, the certificate is not valid and the text keeps
// the path builder's reason.
TEST(KZ4XMLDSigCertificateTest, RefusedIssuerTextKeepsTheReason) {
  KZ4_REQUIRE_PKI(pki);
  const DatedSigner dated("cRLSign");
  const std::string text = kz4test::XmlsecSigned(dated.Dir(), "dated", {});
  ASSERT_FALSE(text.empty());
  kz4test::ChainStores stores;
  stores.AddCertificate("ROOT", dated.Dir() / "ca.der");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  const Outcome outcome = Check(verifier, nullptr, 0x10);
  EXPECT_FALSE(outcome.result);
  // The issuer was found and refused: not valid, naming it (no "Issuer not found").
  EXPECT_EQ(outcome.code, KZ4ER_CERTIFICATE_NOT_VALID);
  const kz4test::ProcessResult openssl = kz4test::RunProcess(
      {"openssl", "verify", "-CAfile", (dated.Dir() / "ca.crt").string(),
       (dated.Dir() / "dated.crt").string()});
  // openssl verify refuses the chain for the same reason.
  ASSERT_NE(openssl.exitCode, 0) << "openssl verify accepts the chain";
  EXPECT_NE((openssl.out + openssl.err).find("invalid CA certificate"), std::string::npos)
      << openssl.out << openssl.err;
  EXPECT_EQ(outcome.description, "Certificate not valid: CN=KZ4 Dated ca: invalid CA certificate");
}

// The text of every row of the outcome table, including those no store set-up reaches.
TEST(KZ4XMLDSigCertificateTest, OutcomeTextTable) {
  struct Row {
    bool valid;
    uint32_t code;
    const char* text;
  };
  const Row rows[] = {
      {true, KZ4ER_CERTIFICATE_QUALIFIED, "Valid qualified certificate"},
      {true, KZ4ER_OK, "Valid non-qualified certificate"},
      {true, KZ4ER_NO_VALID_CRL, "Possible internal error..."},
      {false, KZ4ER_INTERNAL_ERROR, "Certificate verification - internal error"},
      {false, KZ4ER_CERTIFICATE_NOT_FOUND, "Certificate not found"},
      {false, KZ4ER_CERTIFICATE_NOT_VALID_YET, "Certificate not valid yet"},
      {false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "Certificate expired"},
      {false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "Certificate revoked"},
      {false, KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, "Certificate on hold"},
      {false, KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"},
      {false, KZ4ER_NO_VALID_CRL, "Valid crl not found"},
      {false, KZ4ER_OK, "Unknown certificate status-error"},
      {false, KZ4ER_CERTIFICATE_QUALIFIED, "Unknown certificate status-error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_STREQ(kz4::core::CertificateVerdictText(row.valid, row.code), row.text);
  }
}

// What the analysis takes from a signature's KeyInfo, and when it refuses.
TEST(KZ4XMLDSigCertificateTest, SignerCertificateOfEachKeyInfo) {
  KZ4_REQUIRE_PKI(pki);
  const std::string genuine = kz4test::XmlsecSigned(pki, "signer", {});
  ASSERT_FALSE(genuine.empty());
  const std::string signer = kz4test::CertificateBase64(pki, "signer.der");
  const std::string other = kz4test::CertificateBase64(pki, "signer-revoked.der");
  const std::string inDocument =
      kz4test::Between(genuine, "<X509Certificate>", "</X509Certificate>");
  const std::string x509 = "<X509Certificate>" + inDocument + "</X509Certificate>";
  std::vector<uint8_t> der = kz4test::ReadBytes(pki / "signer.der");
  der.insert(der.end(), {0, 0, 0});
  const std::string trailing = kz4::base64::Encode(der, kz4::base64::kFlagNoCrLf);
  kz4test::XmlsecTemplate keyValue;
  keyValue.keyInfo = "<KeyValue/>";
  kz4test::XmlsecTemplate keyName;
  keyName.keyInfo = "<KeyName/>";
  kz4test::XmlsecTemplate noKeyInfo;
  noKeyInfo.keyInfo = "";
  struct Case {
    const char* name;
    std::string text;
    uint32_t code;
  };
  const Case cases[] = {
      {"one certificate", genuine, KZ4ER_OK},
      {"two certificates", Replaced(genuine, x509, x509 + x509), KZ4ER_TOO_MANY_CERTIFICATES},
      // The XML security library reads the certificates when it loads the signature.
      {"base64 that is no certificate",
       Replaced(genuine, x509, "<X509Certificate>QUJDRA==</X509Certificate>"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"a certificate with bytes after it",
       Replaced(genuine, x509, "<X509Certificate>" + trailing + "</X509Certificate>"),
       KZ4ER_CERTIFICATE_NOT_FOUND},
      // The certificate must carry the key that made the signature value.
      {"someone else's certificate", Replaced(genuine, inDocument, other),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"a key name without database", kz4test::XmlsecSigned(pki, "signer", keyName, {}, "name"),
       KZ4ER_DSIG_KEYNAME_NO_DATABASE},
      {"a key value without database", kz4test::XmlsecSigned(pki, "signer", keyValue),
       KZ4ER_DSIG_KEYNAME_NO_DATABASE},
      {"an empty KeyInfo", kz4test::XmlsecSigned(pki, "signer", noKeyInfo),
       KZ4ER_CERTIFICATE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetSignatureFile(1, c.text.c_str()));
    EXPECT_EQ(verifier.AnalyzeSignedDocument(), c.code == KZ4ER_OK);
    EXPECT_EQ(verifier.GetLastError(), c.code);
    uint32_t length = 0;
    EXPECT_EQ(verifier.GetCertificateNumber(0, nullptr, &length), c.code == KZ4ER_OK);
    EXPECT_EQ(verifier.GetLastError(), c.code);
    if (c.code == KZ4ER_OK) {
      ASSERT_NE(verifier.SignatureNodes(), nullptr);
      ASSERT_NE(verifier.SignatureNodes()->certificate, nullptr);
      // The text as the document has it, line breaks included.
      EXPECT_EQ(verifier.SignatureNodes()->certificate->Base64Encoded(), inDocument);
      EXPECT_EQ(kz4test::WithoutBlanks(inDocument), signer);
    } else {
      EXPECT_EQ(verifier.SignatureNodes(), nullptr);
      const Outcome outcome = Check(verifier, nullptr, 0);
      EXPECT_FALSE(outcome.result);
      EXPECT_EQ(outcome.code, KZ4ER_CERTIFICATE_NOT_FOUND);
      EXPECT_EQ(outcome.description, "Certificate not found");
    }
  }
  KZ4XMLDSig verifier;
  KZ4XMLSignatureNode entry;
  EXPECT_EQ(verifier.AnalyzeSignatureNode(nullptr, nullptr, &entry), KZ4ER_INVALID_ARGUMENT);
}

// The certificate as base64 text: the length query, a buffer that holds it and one that does
// not, and the refused arguments.
TEST(KZ4XMLDSigCertificateTest, CertificateNumberBuffers) {
  KZ4_REQUIRE_PKI(pki);
  const std::string text = kz4test::XmlsecSigned(pki, "signer", {});
  const std::string expected = kz4test::Between(text, "<X509Certificate>", "</X509Certificate>");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  uint32_t length = 0;
  ASSERT_TRUE(verifier.GetCertificateNumber(0, nullptr, &length));
  EXPECT_EQ(length, expected.size() + 1);

  std::string buffer(expected.size() + 5, 'z');
  length = static_cast<uint32_t>(buffer.size());
  ASSERT_TRUE(verifier.GetCertificateNumber(0, buffer.data(), &length));
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(buffer, expected + std::string(5, '\0'));

  std::string exact(expected.size(), 'z');
  length = static_cast<uint32_t>(exact.size());
  ASSERT_TRUE(verifier.GetCertificateNumber(0, exact.data(), &length));
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(exact, expected);  // no room for the terminator: none written

  std::string small(10, 'z');
  length = 4;
  ASSERT_TRUE(verifier.GetCertificateNumber(0, small.data(), &length));
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(small, expected.substr(0, 4) + "zzzzzz");

  EXPECT_FALSE(verifier.GetCertificateNumber(0, nullptr, nullptr));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_FALSE(verifier.GetCertificateNumber(-1, nullptr, &length));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  KZ4XMLDSig empty;
  EXPECT_FALSE(empty.GetCertificateNumber(0, nullptr, &length));
  EXPECT_EQ(empty.GetLastError(), KZ4ER_FILE_NOT_FOUND);
}

// A CRL installed through the object decides the next check of a revoked signer.
TEST(KZ4XMLDSigCertificateTest, InstalledCrlDecides) {
  KZ4_REQUIRE_PKI(pki);
  const std::string text = kz4test::XmlsecSigned(pki, "signer-revoked", {});
  kz4test::ChainStores stores;
  stores.AddCertificate("ROOT", pki / "root.der");
  stores.AddCertificate("CA", pki / "intermediate.der");
  stores.AddCrl(pki / "crl-root.crl.der");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  Outcome outcome = Check(verifier, nullptr, 0);
  EXPECT_EQ(outcome.code, KZ4ER_NO_VALID_CRL);
  EXPECT_EQ(outcome.description, "Valid crl not found");

  EXPECT_FALSE(verifier.InstallCRL(1, "not a CRL"));
  EXPECT_NE(verifier.GetLastError(), KZ4ER_OK);
  EXPECT_FALSE(verifier.InstallCRL(7, "x"));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  const std::string pem = kz4test::ReadFileBytes(pki / "crl-intermediate.crl");
  EXPECT_TRUE(verifier.InstallCRL(1, pem.c_str())) << kz4test::ErrorRecordText(verifier);
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_OK);

  outcome = Check(verifier, nullptr, 0);
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.code, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED);
  EXPECT_EQ(outcome.description, "Certificate revoked");
}

}  // namespace
