// Signing end to end: objects, certificate choice and placement in, a signed document out that
// xmlsec1 verifies and the XAdES schema accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "TableShard.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "tests/CurrentRouteForced.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "tests/NamedIssuerPki.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;

using signtest::Sha1Thumbprint;
using signtest::SignerStoreTest;
using signtest::XmlsecVerify;

constexpr uint32_t kSha1 = KZ4XADES_HASH_SHA1;
constexpr uint32_t kSha256 = KZ4XADES_HASH_SHA256;
constexpr uint32_t kSha512 = KZ4XADES_HASH_SHA512;

constexpr int kNoRegistry = 77;  // run-xadesjs.sh: npm cannot reach its registry

// xadesjs's verdict on each signature of the file: 0 all valid, 1 one is not, 77 not installed.
kz4test::ProcessResult XadesjsVerify(const std::filesystem::path& file) {
  return kz4test::RunProcess(
      {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
}

// The test PKI, a store holding the signer with its key, a folder with the files to sign.
class Signing : public SignerStoreTest {
 protected:
  void SetUp() override {
    SignerStoreTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_contract = m_dir.WriteFile("contract.txt", "Umowa nr 1/2026\r\nKwota: 1000 PLN\r\n").string();
  }

  // Adds a referenced file, an embedded XML document and an embedded base64 object whose
  // description needs escaping.
  void AddObjects(KZ4XAdES& x) {
    ASSERT_TRUE(x.SetFileToSign(5, ("file://" + m_contract).c_str(), "")) << ErrorText(x);
    ASSERT_TRUE(x.SetXMLToSign(1, "",
                               "<?xml version=\"1.0\"?><invoice xmlns=\"urn:kz4:invoice\" "
                               "no=\"7\"><total currency='PLN'>10 &amp; 20</total><!-- n -->"
                               "</invoice>"))
        << ErrorText(x);
    const std::string pdf = "%PDF-1.4 R&D <1> \x01\x02\xff";
    ASSERT_TRUE(x.SetFileContent(17, "R&D <1>.pdf",
                                 reinterpret_cast<const unsigned char*>(pdf.data()),
                                 static_cast<uint32_t>(pdf.size())))
        << ErrorText(x);
  }

  // x's objects signed by the store's signer into a wrapped signature file, handed out as wrapped.
  void SignWrapped(KZ4XAdES& x, std::string& wrapped) {
    AddObjects(x);
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SignEx(4, "", "", 1, 0, 2)) << ErrorText(x);
    wrapped = Signed(x);
  }

  std::filesystem::path Write(const std::string& name, const std::string& text) {
    return m_dir.WriteFile(name, text);
  }

  void ExpectVerifies(const std::filesystem::path& file, const std::string& signatureId) {
    const kz4test::ProcessResult check = XmlsecVerify(m_pki, file, signatureId);
    EXPECT_EQ(check.exitCode, 0) << signatureId << ": " << check.err;
  }

  std::string m_contract;
  kz4test::TempDir m_dir;
};

struct FormCase {
  const char* name;
  const char* ds;
  const char* xades;
  uint32_t options;
  uint32_t form;
  int32_t commitment;
  uint32_t referenceHash;
  uint32_t signatureHash;
  const char* dsElement;     // the Signature's qualified name in the output
  const char* xadesElement;  // the QualifyingProperties' qualified name, or "" for none
};

const FormCase kForms[] = {
    {"BES, default prefixes, SHA-1", "", "", 1, 0, 0, kSha1, kSha1, "ds:Signature",
     "xades:QualifyingProperties"},
    {"BES, SHA-256", "", "", 1, 0, 1, kSha256, kSha256, "ds:Signature",
     "xades:QualifyingProperties"},
    {"BES, SHA-512", "", "", 1, 0, 2, kSha512, kSha512, "ds:Signature",
     "xades:QualifyingProperties"},
    {"EPES implied, own prefixes", "dsig:", "xa", 1, 4, 3, kSha256, kSha1, "dsig:Signature",
     "xa:QualifyingProperties"},
    {"BES unprefixed", "", "", 2, 0, 4, kSha1, kSha256, "Signature", "QualifyingProperties"},
    {"plain XML-DSig", "", "", 1, 1, 5, kSha1, kSha512, "ds:Signature", ""},
    {"BES, SHA-512 references, SHA-256 value", "", "", 1, 0, 6, kSha512, kSha256, "ds:Signature",
     "xades:QualifyingProperties"},
};

TEST_F(Signing, EnvelopingFormsPrefixesAndHashesVerify) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, c.referenceHash));
    ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_SIGNATURE, c.signatureHash));
    AddObjects(x);
    ASSERT_EQ(x.SetCommitmentType(c.commitment), 0);
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SignEx(0, c.ds, c.xades, c.options, c.form, 2)) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(x.GetEpesVerify(), c.form == 4 ? 1 : 0);

    const std::string out = Signed(x);
    ASSERT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><", 0), 0u) << out;
    EXPECT_NE(out.find(std::string("<") + c.dsElement + " "), std::string::npos) << out;
    if (c.xadesElement[0] != '\0') {
      EXPECT_NE(out.find(std::string("<") + c.xadesElement), std::string::npos) << out;
      // The description, given with markup characters, is kept as text.
      EXPECT_NE(out.find("R&amp;D &lt;1&gt;.pdf</"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("QualifyingProperties"), std::string::npos) << out;
    }
    const auto file = Write("enveloping.xml", out);
    ExpectVerifies(file, "ZOLM-Signature-Id-1");
    if (c.xadesElement[0] != '\0' && c.options != 2) {
      EXPECT_EQ(signtest::XmllintSchema(out, signtest::kXadesSchema), 0);
    }
    // The objects stay set for another signature.
    EXPECT_EQ(KZ4XAdESTestAccess::ObjectTypes(x).size(), 2u);
  }
}

TEST_F(Signing, ExplicitPolicyIsConfirmed) {
  const std::string policy = Write("policy.pdf", "Polityka podpisu 1.0").string();
  for (const uint32_t hash : {kSha1, kSha256}) {
    SCOPED_TRACE(hash);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES, hash));
    AddObjects(x);
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_EQ(x.SignXadesEPES(0, "", "", 1, 1, "1.2.616.1.1", ("file://" + policy).c_str(),
                              "Zgodnie z polityką"),
              0)
        << ErrorText(x);
    EXPECT_EQ(x.GetEpesVerify(), 2);
    const std::string out = Signed(x);
    EXPECT_NE(out.find("oid:/1.2.616.1.1"), std::string::npos);
    ExpectVerifies(Write("epes.xml", out), "ZOLM-Signature-Id-1");
    EXPECT_EQ(signtest::XmllintSchema(out, signtest::kXadesSchema), 0);
    // The address the policy document is read from, as the loaded signature names it.
    KZ4XAdES loaded;
    ASSERT_TRUE(loaded.SetSignatureFile(1, out.c_str())) << ErrorText(loaded);
    const char* address = loaded.GetPolicyAddress();
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(std::string(address), "file://" + policy);
  }
  // A signature without a policy names no address.
  KZ4XAdES plain;
  AddObjects(plain);
  ASSERT_TRUE(plain.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(plain.SignEx(0, "", "", 1, 0, 2)) << ErrorText(plain);
  KZ4XAdES loaded;
  ASSERT_TRUE(loaded.SetSignatureFile(1, Signed(plain).c_str())) << ErrorText(loaded);
  EXPECT_EQ(loaded.GetPolicyAddress(), nullptr);
}

TEST_F(Signing, WrappedThenASecondSignatureBesideIt) {
  KZ4XAdES x;
  std::string wrapped;
  ASSERT_NO_FATAL_FAILURE(SignWrapped(x, wrapped));
  EXPECT_NE(wrapped.find("<ZOLMSignedFile><ds:Signature"), std::string::npos) << wrapped;
  ExpectVerifies(Write("wrapped.xml", wrapped), "ZOLM-Signature-Id-1");
  int32_t count = 0;
  ASSERT_TRUE(x.GetNumberOfSignatures(&count));
  EXPECT_EQ(count, 1);

  // A second signer adds a signature to the loaded file.
  KZ4XAdES second;
  ASSERT_TRUE(second.SetSignatureFile(1, wrapped.c_str()));
  AddObjects(second);
  ASSERT_TRUE(second.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(second.SignEx(4, "", "", 5, 0, 2)) << ErrorText(second);
  const std::string both = Signed(second);
  ASSERT_TRUE(second.GetNumberOfSignatures(&count));
  EXPECT_EQ(count, 2);
  const auto file = Write("two.xml", both);
  ExpectVerifies(file, "ZOLM-Signature-Id-1");
  ExpectVerifies(file, "ZOLM-Signature-Id-2");
  EXPECT_TRUE(second.VerifySignature(0, nullptr)) << ErrorText(second);
  EXPECT_TRUE(second.VerifySignature(1, nullptr)) << ErrorText(second);
}

TEST_F(Signing, ASecondSignatureWrapsABareOne) {
  KZ4XAdES x;
  AddObjects(x);
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  // The short form: default prefixes, BES.
  ASSERT_TRUE(x.Sign(0, 7)) << ErrorText(x);
  const std::string bare = Signed(x);
  ASSERT_NE(bare.find("<xades:QualifyingProperties"), std::string::npos);

  // Whether or not the file begins with an XML declaration, a bare signature is wrapped.
  const std::string withoutDeclaration = bare.substr(bare.find("<ds:Signature"));
  for (const std::string& earlier : {bare, withoutDeclaration}) {
    SCOPED_TRACE(earlier.substr(0, 20));
    KZ4XAdES second;
    ASSERT_TRUE(second.SetSignatureFile(1, earlier.c_str()));
    AddObjects(second);
    ASSERT_TRUE(second.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(second.SignEx(0, "", "", 5, 0, 2)) << ErrorText(second);
    const std::string both = Signed(second);
    EXPECT_NE(both.find("<ZOLM-Signatures><ds:Signature"), std::string::npos) << both;
    const auto file = Write("wrapped-bare.xml", both);
    ExpectVerifies(file, "ZOLM-Signature-Id-1");
    ExpectVerifies(file, "ZOLM-Signature-Id-2");
  }
}

// The check after signing hands out only a signature that verifies: the signed text of a real
// signing passes it, and the same text with one changed character of the signature value, of
// the document or of the certificate does not; the document before signing is kept then.
TEST_F(Signing, CheckAfterSigningRefusesWhatDoesNotVerify) {
  const char* document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<Faktura xmlns=\"urn:kz4:f\"><Kwota>1000 PLN</Kwota></Faktura>";
  KZ4XAdES signer;
  ASSERT_TRUE(signer.SetSignatureFile(1, document));
  ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(signer.SignEx(1, "ds", "xades", 0, 0, 2)) << ErrorText(signer);
  const std::string signedText = Signed(signer);
  ASSERT_NE(signedText.find("<ds:SignatureValue"), std::string::npos) << signedText;

  // The text with the fifth character after the first occurrence of the marker changed.
  const auto changedAfter = [&signedText](const std::string& marker) {
    std::string changed = signedText;
    const size_t at = changed.find(marker);
    if (at == std::string::npos) {
      return std::string();
    }
    char& c = changed[at + marker.size() + 5];
    c = c == 'A' ? 'B' : 'A';
    return changed;
  };
  const struct {
    const char* what;
    std::string text;
    bool kept;
  } rows[] = {
      {"as signed", signedText, true},
      {"signature value", changedAfter("-SignatureValue-Id-1\">"), false},
      {"document", changedAfter("<Kwota>"), false},
      {"certificate", changedAfter("<ds:X509Certificate>"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.text.empty());
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, document));
    const std::string before = KZ4XAdESTestAccess::SignatureDocument(x);
    EXPECT_EQ(KZ4XAdESTestAccess::StoreAndCheckEnveloped(x, row.text, before), row.kept);
    if (!row.kept) {
      EXPECT_EQ(KZ4XAdESTestAccess::SignatureDocument(x), before);
    }
  }
}

TEST_F(Signing, EnvelopedIntoACallersDocument) {
  const struct {
    const char* name;
    const char* document;
    bool declaration;
  } rows[] = {
      {"with declaration, processing instructions, comments, namespaces",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xml-stylesheet href=\"f.xsl\" "
       "type=\"text/xsl\"?><!-- top --><Faktura xmlns=\"urn:kz4:f\" xml:lang=\"pl\"><?p d?>"
       "<Pozycja xmlns:q=\"urn:q\" q:nr=\"1\" a=\"x &amp; y\">Usługa<!-- c --></Pozycja>"
       "<Puste xmlns=\"\"/></Faktura>",
       true},
      {"without declaration", "<decision><text>Decyzja &lt;1&gt;</text></decision>", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.document));
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << ErrorText(x);
    const std::string out = Signed(x);
    EXPECT_EQ(out.rfind("<?xml ", 0) == 0, row.declaration) << out;
    EXPECT_NE(out.find("URI=\"\""), std::string::npos);
    ExpectVerifies(Write("enveloped.xml", out), "ZOLM-Signature-Id-1");

    // The check has teeth: one changed character of the document breaks it.
    std::string tampered = out;
    const size_t at = tampered.find("Usługa") != std::string::npos ? tampered.find("Usługa")
                                                                   : tampered.find("Decyzja");
    ASSERT_NE(at, std::string::npos);
    tampered[at] = 'X';
    EXPECT_NE(XmlsecVerify(m_pki, Write("tampered.xml", tampered), "ZOLM-Signature-Id-1").exitCode,
              0);

    // A document that already carries a signature is not signed enveloped again.
    KZ4XAdES again;
    ASSERT_TRUE(again.SetSignatureFile(1, out.c_str()));
    ASSERT_TRUE(again.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_FALSE(again.SignEx(1, "", "", 1, 0, 2));
    EXPECT_EQ(ErrorText(again), "KZ4XAdES::SignEx - ENVELOPED file incorrect(3)");
  }
}

// A second, independent verifier for signatures over embedded objects (it reads no files). Each
// placement and hash runs xadesjs (a Node.js program) twice: they are shared out among several
// entries.
constexpr size_t kXadesjsShards = 3;
class SigningForXadesjs : public Signing, public ::testing::WithParamInterface<size_t> {};

TEST_P(SigningForXadesjs, XadesjsAcceptsEnvelopingAndWrappedSignatures) {
  const std::string pdf = "%PDF-1.4 R&D <1>";
  size_t row = 0;
  for (const int32_t placement : {0, 4}) {
    for (const uint32_t hash : {kSha1, kSha256, kSha512}) {
      if (!kz4test::RowFallsToShard(row++, GetParam(), kXadesjsShards)) {
        continue;
      }
      SCOPED_TRACE(std::to_string(placement) + " hash " + std::to_string(hash));
      KZ4XAdES x;
      ASSERT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, hash));
      ASSERT_TRUE(x.SetXMLToSign(1, "", "<a xmlns=\"urn:a\" b=\"1\">x &amp; y<!-- c --></a>"));
      ASSERT_TRUE(x.SetFileContent(17, "R&D <1>.pdf",
                                   reinterpret_cast<const unsigned char*>(pdf.data()),
                                   static_cast<uint32_t>(pdf.size())));
      ASSERT_EQ(x.SetCommitmentType(1), 0);
      ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
      ASSERT_TRUE(x.SignEx(placement, "", "", 1, 4, 2)) << ErrorText(x);
      const std::string out = Signed(x);
      const auto file = Write("for-xadesjs.xml", out);
      ExpectVerifies(file, "ZOLM-Signature-Id-1");
      const kz4test::ProcessResult check = XadesjsVerify(file);
      if (check.exitCode == kNoRegistry) {
        GTEST_SKIP() << "xadesjs not installed: " << check.err;
      }
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      EXPECT_EQ(check.out, "ZOLM-Signature-Id-1 valid\n");

      // The verdict has teeth: a changed embedded object is refused.
      std::string tampered = out;
      tampered.replace(tampered.find("x &amp; y"), 9, "x &amp; z");
      const kz4test::ProcessResult bad = XadesjsVerify(Write("tampered-xadesjs.xml", tampered));
      EXPECT_EQ(bad.exitCode, 1) << bad.out << bad.err;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(PlacementsAndHashes, SigningForXadesjs,
                         ::testing::Range<size_t>(0, kXadesjsShards));

TEST_F(Signing, ChangedReferencedFileFailsEverywhere) {
  KZ4XAdES x;
  AddObjects(x);
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << ErrorText(x);
  const std::string signedText = Signed(x);
  const auto file = Write("signed.xml", signedText);
  ExpectVerifies(file, "ZOLM-Signature-Id-1");
  const std::string address = "file://" + m_contract;
  {
    // A verifier that registers the file it located, and one that reads the reference itself.
    KZ4XAdES registered;
    ASSERT_TRUE(registered.SetSignatureFile(1, signedText.c_str()));
    ASSERT_TRUE(registered.SetFileContent(0, address.c_str(), nullptr, 0));
    EXPECT_TRUE(registered.VerifySignature(0, nullptr)) << ErrorText(registered);
    KZ4XAdES unregistered;
    ASSERT_TRUE(unregistered.SetSignatureFile(1, signedText.c_str()));
    EXPECT_TRUE(unregistered.VerifySignature(0, nullptr)) << ErrorText(unregistered);
  }

  Write("contract.txt", "Umowa nr 1/2026\r\nKwota: 9000 PLN\r\n");
  EXPECT_NE(XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1").exitCode, 0);
  KZ4XAdES registered;
  ASSERT_TRUE(registered.SetSignatureFile(1, signedText.c_str()));
  ASSERT_TRUE(registered.SetFileContent(0, address.c_str(), nullptr, 0));
  EXPECT_FALSE(registered.VerifySignature(0, nullptr));
  EXPECT_EQ(registered.GetLastError(), KZ4ER_XADES_DIGEST_DIFFERS);
  EXPECT_EQ(ErrorText(registered), address + " wartość skrótu SHA-1 jest niepoprawna (6)");
  // Read by the verifier itself, a changed file and one it cannot read fail alike.
  const auto expectUnreadable = [&signedText, &address] {
    KZ4XAdES unregistered;
    ASSERT_TRUE(unregistered.SetSignatureFile(1, signedText.c_str()));
    EXPECT_FALSE(unregistered.VerifySignature(0, nullptr));
    EXPECT_EQ(unregistered.GetLastError(), KZ4ER_XADES_BAD_REFERENCE);
    EXPECT_EQ(ErrorText(unregistered), address + " błąd odczytu dokumentu (7)");
  };
  expectUnreadable();

  // A referenced file that is gone cannot be read.
  std::filesystem::remove(m_contract);
  expectUnreadable();

  // Nor is one that has become a FIFO without a writer, a device or a /proc or /sys file: none
  // is read at all, so verification fails at once.
  const struct {
    const char* label;
    std::function<void()> replace;  // puts something else at the referenced path
  } rows[] = {
      {"FIFO", [this] { ASSERT_EQ(::mkfifo(m_contract.c_str(), 0600), 0); }},
      {"link to /dev/zero", [this] { std::filesystem::create_symlink("/dev/zero", m_contract); }},
      {"link to /dev/urandom",
       [this] { std::filesystem::create_symlink("/dev/urandom", m_contract); }},
      {"link to /proc", [this] { std::filesystem::create_symlink("/proc/self/environ", m_contract); }},
      {"link to /sys",
       [this] { std::filesystem::create_symlink("/sys/kernel/uevent_seqnum", m_contract); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove(m_contract);
    row.replace();
    expectUnreadable();
    // Registered by its address, the file is digested at once: nothing comes of it either.
    KZ4XAdES registeredThere;
    ASSERT_TRUE(registeredThere.SetSignatureFile(1, signedText.c_str()));
    registeredThere.SetFileContent(0, address.c_str(), nullptr, 0);
    EXPECT_FALSE(registeredThere.VerifySignature(0, nullptr));
  }
}

TEST_F(Signing, PfxChoices) {
  const std::string passwords[] = {"test1234", "zażółć gęślą", "test1234"};
  const char* files[] = {"signer.pfx", "signer-pl.pfx", "signer-legacy.pfx"};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(files[k]);
    KZ4XAdES x;
    AddObjects(x);
    const std::string address = "file://" + (m_pki / files[k]).string();
    ASSERT_EQ(x.SetCertStorePFX(5, address.c_str(), passwords[k].c_str(), ""), 0);
    ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << ErrorText(x);
    ExpectVerifies(Write("pfx.xml", Signed(x)), "ZOLM-Signature-Id-1");
  }

  // A wrong password is told at once and the signature then fails with the builder's text.
  KZ4XAdES x;
  AddObjects(x);
  const std::string address = "file://" + (m_pki / "signer.pfx").string();
  EXPECT_EQ(x.SetCertStorePFX(5, address.c_str(), "wrong", ""), -4);
  EXPECT_FALSE(x.SignEx(0, "", "", 1, 0, 2));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_SIGN_FAILED);
  EXPECT_TRUE(Signed(x).empty());
}

// A certificate with a negative serial number, issued by an authority whose name has a
// serialNumber attribute and escaped characters: the signing certificate names it with the
// serial number's sign, so the check after signing, xmlsec1 and a new reader all accept it.
TEST_F(Signing, NegativeSerialNumberWrittenWithItsSign) {
  const std::filesystem::path named = namedissuer::MakeNamedIssuerPki(m_pki, m_dir);
  const std::string pfx = (m_dir.path() / "negative.pfx").string();
  const kz4test::ProcessResult exported = kz4test::RunProcess(
      {"openssl", "pkcs12", "-export", "-in", (named / "negative.crt").string(), "-inkey",
       (named / "negative.key").string(), "-certfile", (named / "intermediate.crt").string(),
       "-passout", "pass:test1234", "-out", pfx});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  KZ4XAdES x;
  AddObjects(x);
  ASSERT_EQ(x.SetCertStorePFX(5, ("file://" + pfx).c_str(), "test1234", ""), 0);
  ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << ErrorText(x);
  const std::string text = Signed(x);
  EXPECT_NE(text.find(std::string("X509SerialNumber>") + namedissuer::kNegativeSerialDecimal +
                      "</"),
            std::string::npos)
      << text;
  // xmlsec1 with the test root trusted and the named authority as the intermediate.
  const kz4test::ProcessResult check =
      XmlsecVerify(named, Write("negative.xml", text), "ZOLM-Signature-Id-1");
  EXPECT_EQ(check.exitCode, 0) << check.err;
  KZ4XAdES reader;
  ASSERT_TRUE(reader.SetSignatureFile(1, text.c_str()));
  bool valid = false;
  EXPECT_TRUE(reader.VerifySignature(0, &valid)) << ErrorText(reader);
  EXPECT_TRUE(valid);
}

TEST_F(Signing, RefusalsBeforeAnythingIsBuilt) {
  const struct {
    const char* name;
    int32_t placement;
    uint32_t options;
    uint32_t form;
    bool objects;
    uint32_t code;
    const char* text;
  } rows[] = {
      {"enveloped without a document", 1, 1, 0, true, KZ4ER_XADES_NO_SIGNATURE_FILE,
       "KZ4XAdES::SignEx - no SignatureFile(0)"},
      {"adding without a document", 4, 5, 0, true, KZ4ER_XADES_NO_SIGNATURE_FILE,
       "KZ4XAdES::SignEx - no SignatureFile(0)"},
      {"nothing to sign", 0, 1, 0, false, KZ4ER_XADES_NO_OBJECT_TO_SIGN,
       "KZ4XAdES::SignEx - no ObjectToSign(1)"},
      {"form 3", 0, 1, 3, true, KZ4ER_INVALID_ARGUMENT,
       "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(2)"},
      {"form 5", 0, 1, 5, true, KZ4ER_INVALID_ARGUMENT,
       "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(2)"},
      {"option 32", 0, 33, 0, true, KZ4ER_INVALID_ARGUMENT,
       "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(2)"},
      {"explicit policy not set", 0, 1, 2, true, KZ4ER_INVALID_ARGUMENT,
       "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(3)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    if (row.objects) {
      AddObjects(x);
    }
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_FALSE(x.SignEx(row.placement, "", "", row.options, row.form, 2));
    EXPECT_EQ(x.GetLastError(), row.code);
    EXPECT_EQ(ErrorText(x), row.text);
    EXPECT_EQ(KZ4XAdESTestAccess::CertificateSha1(x), "") << "the choice served this call";
  }
  // SignXadesEPES refuses an unknown policy form at once.
  KZ4XAdES x;
  AddObjects(x);
  EXPECT_EQ(x.SignXadesEPES(0, "", "", 1, 2, "1.2", "file:///etc/hostname", ""), -2);
}

TEST_F(Signing, UnknownThumbprintFailsWithTheBuildersText) {
  KZ4XAdES x;
  AddObjects(x);
  ASSERT_TRUE(x.SetCertificateSHA1_2("0000000000000000000000000000000000000000"));
  EXPECT_FALSE(x.SignEx(0, "", "", 1, 0, 2));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_SIGN_FAILED);
  EXPECT_FALSE(ErrorText(x).empty());
  EXPECT_TRUE(Signed(x).empty()) << "nothing is handed out";
}

// The document from its root element on without the Signature element put last in it.
std::string WithoutLastSignature(const std::string& text) {
  const size_t start = text.rfind("<ds:Signature ");
  const std::string end = "</ds:Signature>";
  const size_t stop = text.rfind(end);
  if (start == std::string::npos || stop == std::string::npos || stop < start) {
    return "no signature in: " + text;
  }
  return text.substr(0, start) + text.substr(stop + end.size());
}

// A signing call that fails leaves the signature document as it was before the call, marks and
// all put back, and no mark records beside it that no stored text holds: GetSigned hands out the
// loaded text, and a retry with the store's signer signs that text, not its marked form.
TEST_F(Signing, FailedSigningLeavesTheLoadedDocumentForTheRetry) {
  const char* unknown = "0000000000000000000000000000000000000000";
  const struct {
    const char* name;
    uint32_t options;
    const char* thumbprint;  // nullptr: the store's signer
  } failures[] = {
      {"refused before the container (adding to a document without a signature)", 1 | 4,
       nullptr},
      {"certificate not in the store, after the container", 1, unknown},
  };
  const std::string documents[] = {
      "<a t='&#9;x&#9;' u=\"&quot;\"><b>QUJD&#13;\nREVG&#13;\n</b><!-- c -->&amp; &#243;</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<f xmlns=\"urn:f\"><?p d?><k a=\"x &amp; y\">"
      "1 &lt; 2<!-- n --></k><e xmlns=\"\"/></f>",
  };
  for (const bool forced : {true, false}) {
    for (const std::string& document : documents) {
      // What the document signs to in an engine that never failed.
      std::string fresh;
      {
        std::optional<CurrentRouteForced> route;
        if (forced) {
          route.emplace();
        }
        KZ4XAdES x;
        ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
        ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
        ASSERT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << ErrorText(x);
        fresh = WithoutLastSignature(Signed(x));
      }
      for (const auto& failure : failures) {
        SCOPED_TRACE(std::string(forced ? "current route, " : "route decided, ") + failure.name +
                     ": " + document);
        std::optional<CurrentRouteForced> route;
        if (forced) {
          route.emplace();
        }
        KZ4XAdES x;
        ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
        const std::string loaded = Signed(x);
        const size_t recordsLoaded = KZ4XAdESTestAccess::MarksLeft(x);
        ASSERT_TRUE(x.SetCertificateSHA1_2(failure.thumbprint != nullptr ? failure.thumbprint
                                                                         : m_thumbprint.c_str()));
        EXPECT_FALSE(x.SignEx(1, "", "", failure.options, 0, 2));
        EXPECT_EQ(Signed(x), loaded);
        EXPECT_EQ(KZ4XAdESTestAccess::MarksLeft(x), recordsLoaded);

        ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
        ASSERT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << ErrorText(x);
        const std::string retried = Signed(x);
        EXPECT_EQ(WithoutLastSignature(retried), fresh);
        ExpectVerifies(Write("retried.xml", retried), "ZOLM-Signature-Id-1");
      }
    }
  }
}

// Adding to a loaded signature file: a failed call leaves the file as loaded, and the retry
// keeps the earlier signature valid beside the new one.
TEST_F(Signing, FailedAddingLeavesTheLoadedSignatureFile) {
  KZ4XAdES first;
  std::string wrapped;
  ASSERT_NO_FATAL_FAILURE(SignWrapped(first, wrapped));

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, wrapped.c_str()));
  const std::string loaded = Signed(x);
  AddObjects(x);
  ASSERT_TRUE(x.SetCertificateSHA1_2("0000000000000000000000000000000000000000"));
  EXPECT_FALSE(x.SignEx(4, "", "", 5, 0, 2));
  EXPECT_EQ(Signed(x), loaded);
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(x.SignEx(4, "", "", 5, 0, 2)) << ErrorText(x);
  const auto file = Write("two.xml", Signed(x));
  ExpectVerifies(file, "ZOLM-Signature-Id-1");
  ExpectVerifies(file, "ZOLM-Signature-Id-2");
}

}  // namespace
