// The signature builder's certificate selections and signing failures: each outcome with its
// code and text, and each successful selection verified by xmlsec1.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "signing/KZ4XMLSign.h"
#include "tests/KZ4XMLSignTestSupport.h"

namespace {

using namespace signtest;

// The three ways a row can hand a certificate to the builder: a thumbprint looked up in the store,
// the bytes of a PFX file, or the selection plug-in.
enum class Selection { Sha1, Pfx, Chooser };

// One selection attempt with its expected return code and error text. Rows with result 0 must also
// end in a signature made with signer.der; the other rows must leave no certificate and no
// signature value behind.
struct SelectionRow {
  const char* name;
  Selection selection;
  std::string input;     // thumbprint, or the PFX file's path
  std::string password;  // PFX only
  std::string thumbprint;
  int32_t result;
  const char* text;
};

// A PFX whose first certificate is the intermediate and whose second, the signer, has the key.
std::filesystem::path MakeKeyOnSecondPfx(const kz4test::TempDir& dir,
                                         const std::filesystem::path& pki) {
  // The intermediate is written ahead of the signer. The key passed to the export below belongs to
  // the signer, so a selection that simply takes the first certificate would pair it with the
  // wrong key.
  const auto bundle = dir.WriteFile("bundle.pem", kz4test::ReadFileBytes(pki / "intermediate.crt") +
                                                      kz4test::ReadFileBytes(pki / "signer.crt"));
  const auto out = dir.path() / "second.pfx";
  RunOk({"openssl", "pkcs12", "-export", "-in", bundle.string(), "-inkey",
         (pki / "signer.key").string(), "-passout", "pass:druga", "-out", out.string()});
  // Make sure the key's certificate really is not the first bag of the file.
  const std::string listing = RunOk({"openssl", "pkcs12", "-in", out.string(), "-passin",
                                     "pass:druga", "-nokeys", "-info", "-noenc"});
  EXPECT_LT(listing.find("KZ4 Test Intermediate CA"), listing.find("CN=Jan Kowalski")) << listing;
  return out;
}

TEST(KZ4XMLSignCertificate, SelectionsAndTheirOutcomes) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  SignerStore store(pki);
  const std::string signer = Sha1Thumbprint(pki / "signer.der");
  const std::string intermediate = Sha1Thumbprint(pki / "intermediate.der");
  const std::string plain = PfxPassword(pki, "signer.pfx");
  const auto second = MakeKeyOnSecondPfx(dir, pki);
  // Two kinds of bad input with different codes: bytes that do not parse as a PFX give -2, while a
  // file without bytes gives -1.
  const auto garbage = dir.WriteFile("garbage.pfx", "not a PFX at all");
  const auto empty = dir.WriteFile("empty.pfx", "");
  // The selection plug-in stub is loaded from the library folder, beside this test program.
  const bool chooser = std::filesystem::exists(
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libKZ4selectcertificate.so");
  // The same thumbprint in another notation: "AB12CD" would become "ab:12cd". The row that uses it
  // expects success, so the lookup must ignore letter case and the separator.
  std::string lower = signer;
  for (char& c : lower) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and plain char may be signed.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  lower.insert(2, ":");

  // Code and text are both needed to tell outcomes apart: -1 stands for a certificate missing from
  // the store, for missing PFX data and for nothing chosen. Texts are compared literally, spelling
  // included, so a change of wording in the builder has to be repeated here.
  std::vector<SelectionRow> rows = {
      {"thumbprint", Selection::Sha1, signer, "", "", 0, ""},
      {"thumbprint in lower case with a colon", Selection::Sha1, lower, "", "", 0, ""},
      {"thumbprint not in the store", Selection::Sha1, intermediate, "", "", -1,
       "KZ4XMLSign::Sign - certificate not exist(1)"},
      {"signer.pfx", Selection::Pfx, (pki / "signer.pfx").string(), plain, "", 0, ""},
      {"signer-pl.pfx", Selection::Pfx, (pki / "signer-pl.pfx").string(),
       PfxPassword(pki, "signer-pl.pfx"), "", 0, ""},
      {"signer-legacy.pfx", Selection::Pfx, (pki / "signer-legacy.pfx").string(),
       PfxPassword(pki, "signer-legacy.pfx"), "", 0, ""},
      {"wrong password", Selection::Pfx, (pki / "signer.pfx").string(), plain + "x", "", -2,
       "KZ4XMLSign::Sign - PFX file is incorect(2)"},
      {"not a PFX", Selection::Pfx, garbage.string(), plain, "", -2,
       "KZ4XMLSign::Sign - PFX file is incorect(2)"},
      {"no PFX data", Selection::Pfx, empty.string(), plain, "", -1,
       "KZ4XMLSign::Sign - PFX file is incorect(1)"},
      {"PFX with the signer's thumbprint", Selection::Pfx, (pki / "signer.pfx").string(), plain,
       signer, 0, ""},
      {"PFX with a thumbprint of a certificate without key", Selection::Pfx,
       (pki / "signer.pfx").string(), plain, intermediate, -3,
       "KZ4XMLSign::Sign - certificate with private key doasn't exist"},
      {"key on the second certificate", Selection::Pfx, second.string(), "druga", "", 0, ""},
      {"key on the second certificate, its thumbprint", Selection::Pfx, second.string(), "druga",
       signer, 0, ""},
      {"key on the second certificate, the first one's thumbprint", Selection::Pfx, second.string(),
       "druga", intermediate, -3, "KZ4XMLSign::Sign - certificate with private key doasn't exist"},
      {"chooser, nothing chosen", Selection::Chooser, "", "", "", -1,
       "KZ4XMLSign::Sign - certificate not selected(0)"},
  };
  // A successful choice needs the plug-in stub, so this row is added only when the library is
  // present. The "nothing chosen" row runs either way and expects the same result with or without
  // it.
  if (chooser) {
    rows.push_back({"chooser", Selection::Chooser, (pki / "signer.der").string(), "", "", 0, ""});
  }
  HashChoice hash(KZ4XADES_HASH_SHA256, KZ4XADES_HASH_SHA256);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new document and builder for each row, so that a certificate, signature value or error
    // text from one row cannot satisfy the checks of the next.
    Built b({{"<a>tekst</a>", false, ""}});
    // The signature skeleton, the XAdES properties and the embedded object are built before the
    // certificate is selected. These are assertions because the later steps work on the elements
    // made here.
    ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    ASSERT_EQ(b.sign.MakeXades(nullptr, 0), 0);
    ASSERT_EQ(b.sign.MakeObject(1), 0);
    // No call to Sign follows the selection. The selection calls do the signing themselves, which
    // is why their error texts begin with "KZ4XMLSign::Sign" and why SignatureValue can be
    // verified straight afterwards.
    int32_t result = 0;
    if (row.selection == Selection::Sha1) {
      result = b.sign.SelectCertificateBySha1(row.input);
    } else if (row.selection == Selection::Pfx) {
      const std::vector<unsigned char> bytes = ReadBytes(row.input);
      // data() of an empty vector may or may not be null, so the case without data is passed as an
      // explicit null pointer with size 0. An empty thumbprint leaves the choice to the builder,
      // which must then find the certificate that has the key.
      result = b.sign.SelectCertificatePfx(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                           row.password, row.thumbprint);
    } else {
      // The environment variable carries the path of the certificate to the stub. It is removed
      // for an empty input so that a value inherited from the calling shell cannot choose one, and
      // removed again after the call so that it does not reach a later row.
      if (row.input.empty()) {
        ::unsetenv("KZ4_TEST_SELECTED_CERT");
      } else {
        ::setenv("KZ4_TEST_SELECTED_CERT", row.input.c_str(), 1);
      }
      result = b.sign.SelectCertificate();
      ::unsetenv("KZ4_TEST_SELECTED_CERT");
    }
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(b.sign.m_errorText, row.text);
    const std::string certificate = Text(b.sign.element(KZ4XMLSign::kX509Certificate));
    // A failed selection must not leave a half-finished signature: both elements stay empty, and
    // there is nothing to verify.
    if (row.result != 0) {
      EXPECT_EQ(certificate, "");
      EXPECT_EQ(Text(b.sign.element(KZ4XMLSign::kSignatureValue)), "");
      continue;
    }
    // Successful rows all expect the signer's certificate, whichever way it was selected. For the
    // PFX with two certificates this proves that the one matching the key was embedded, not the
    // intermediate.
    const std::vector<unsigned char> der = ReadBytes(pki / "signer.der");
    EXPECT_EQ(certificate, BytesToBase64Text(der));
    const auto path = WriteSignature(dir, b);
    const auto verified = XmlsecVerify(pki, path, b.sign.m_signatureId);
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
  }
}

// A key of one of our own with a certificate of its own.
struct OwnKey {
  std::filesystem::path key;
  std::filesystem::path cert;
};

// The name serves both as file stem and as common name: "ec" gives ec.key, ec.crt and the subject
// CN=ec. The key options go to genpkey unchanged, so the caller decides on the algorithm and its
// parameters.
OwnKey MakeSelfSigned(const kz4test::TempDir& dir, const std::string& name,
                      const std::vector<std::string>& keyOptions) {
  OwnKey made{dir.path() / (name + ".key"), dir.path() / (name + ".crt")};
  std::vector<std::string> genkey = {"openssl", "genpkey"};
  genkey.insert(genkey.end(), keyOptions.begin(), keyOptions.end());
  genkey.insert(genkey.end(), {"-out", made.key.string()});
  RunOk(genkey);
  // The fixed serial number 195 is what SerialNumberInDecimal looks for later. Other callers get
  // it too, without depending on it.
  RunOk({"openssl", "req", "-new", "-x509", "-key", made.key.string(), "-subj", "/CN=" + name,
         "-days", "2", "-set_serial", "195", "-out", made.cert.string()});
  return made;
}

// Lets openssl turn the PEM file into DER on its standard output and decodes that.
// d2i_AutoPrivateKey detects the key type, so RSA and EC keys take the same path. It also advances
// the pointer it is given, hence the separate variable p.
kz4::certstore::KeyHandle LoadKey(const std::filesystem::path& pem) {
  const std::string der = RunOk({"openssl", "pkey", "-in", pem.string(), "-outform", "DER"});
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return kz4::certstore::MakeKeyHandle(
      kz4::openssl::EvpPkeyPtr(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()))));
}

TEST(KZ4XMLSignCertificate, SignFailures) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  HashChoice hash(KZ4XADES_HASH_SHA1, KZ4XADES_HASH_SHA1);
  const OwnKey ec =
      MakeSelfSigned(dir, "ec", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
  const kz4::certstore::KeyHandle rsa = LoadKey(pki / "signer.key");
  // These rows call Sign directly with a key handle, without any certificate selection. The null
  // handle stands for a missing key, and the last row shows that the same set-up succeeds with a
  // proper RSA key.
  const struct {
    const char* name;
    bool skeleton;
    kz4::certstore::KeyHandle key;
    int32_t result;
    const char* text;
  } rows[] = {
      {"no skeleton", false, rsa, -2, "KZ4XMLSign::Sign - DOM error(0)"},
      {"no key", true, nullptr, -6, "KZ4XMLSign::Sign - error CreateHash(6)"},
      {"not an RSA key", true, LoadKey(ec.key), -11, "KZ4XMLSign::Sign - NTE_BAD_ALGID(11)"},
      {"RSA key", true, rsa, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Built b({});
    if (row.skeleton) {
      ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
    }
    // Set in every row, so that no failure can come from a missing certificate. In the EC row it
    // does not belong to the key, yet the expected error is the one about the algorithm.
    b.sign.SetCertificateDer(ReadBytes(pki / "signer.der"));
    EXPECT_EQ(b.sign.Sign(row.key), row.result);
    EXPECT_EQ(b.sign.m_errorText, row.text);
    // Without a skeleton there is no SignatureValue element to read.
    if (row.skeleton) {
      // A 2048-bit key: 256 bytes in four lines of 76 characters and one of 40.
      const std::string value = Text(b.sign.element(KZ4XMLSign::kSignatureValue));
      EXPECT_EQ(value.empty(), row.result != 0);
      if (row.result == 0) {
        // 256 bytes become 344 base64 characters, which is 4 * 76 + 40. Each of the four full
        // lines is followed by CR LF and so takes 78 characters, giving 352 in total.
        EXPECT_EQ(value.size(), 4 * 78u + 40u);
        EXPECT_EQ(value.find("\r\n"), 76u);
        // The last line break closes the fourth line, at 4 * 78 - 2 = 310, so none follows the
        // final 40 characters.
        EXPECT_EQ(value.rfind("\r\n"), 4 * 78u - 2);
        EXPECT_EQ(Base64TextToBytes(value).size(), 256u);
      }
    }
  }
}

// Serial 0x00C3 (a leading zero byte, as DER writes 195) is written as the decimal "195"; the
// signer data come from the certificate that signed, here one that no store knows.
TEST(KZ4XMLSignCertificate, SerialNumberInDecimal) {
  const kz4test::TempDir dir;
  HashChoice hash(KZ4XADES_HASH_SHA512, KZ4XADES_HASH_SHA512);
  // The key has to be RSA, because Sign refuses an EC key with -11.
  const OwnKey own =
      MakeSelfSigned(dir, "Serial 195", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  const std::string text = RunOk({"openssl", "x509", "-in", own.cert.string(), "-noout", "-text"});
  // Checks the premise first: if openssl had not stored the serial number as 195, the comparison
  // below would say nothing about the conversion to decimal.
  ASSERT_NE(text.find("Serial Number: 195 (0xc3)"), std::string::npos) << text;
  const auto pfx = dir.path() / "own.pfx";
  RunOk({"openssl", "pkcs12", "-export", "-in", own.cert.string(), "-inkey", own.key.string(),
         "-passout", "pass:haslo", "-out", pfx.string()});

  Built b({{"<a/>", false, ""}});
  ASSERT_EQ(b.sign.CreateSignature(nullptr, 0), 0);
  ASSERT_EQ(b.sign.MakeXades(nullptr, 0), 0);
  ASSERT_EQ(b.sign.MakeObject(1), 0);
  const std::vector<unsigned char> bytes = ReadBytes(pfx);
  ASSERT_EQ(b.sign.SelectCertificatePfx(bytes.data(), bytes.size(), "haslo", ""), 0)
      << b.sign.m_errorText;
  EXPECT_EQ(Text(b.sign.element(KZ4XMLSign::kX509SerialNumber)), "195");
  // In a self-signed certificate the issuer equals the subject, so the name given to
  // MakeSelfSigned comes back here.
  EXPECT_EQ(Text(b.sign.element(KZ4XMLSign::kX509IssuerName)), "CN=Serial 195");

  const auto path = dir.WriteFile("signature.xml", Serialise(b.Signature()));
  // The certificate is its own root, so it is passed as the trusted one. xmlsec1 does not know by
  // itself that Id is an ID attribute without a DTD, so the two --id-attr options are needed to
  // resolve References to SignedProperties and Object.
  const auto verified =
      kz4test::RunProcess({"xmlsec1", "--verify", "--trusted-pem", own.cert.string(),
                           "--id-attr:Id", std::string(kXadesNs) + ":SignedProperties",
                           "--id-attr:Id", std::string(kDsigNs) + ":Object", path.string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
}

}  // namespace
