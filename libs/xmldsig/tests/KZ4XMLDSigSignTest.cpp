// Signing: every signature the signer makes, in a new document and enveloped, with each
// KeyInfo type, over references read by address, served from memory and given as bytes, is
// checked by xmlsec1 and by xml-security-c's verifier, keeps its layout, and fails both once a
// referenced file is changed. Then the failure codes of Sign and two signers on two threads.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Base64.h"
#include "Bstr.h"
#include "ErrorRecordText.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "SignatureCheckers.h"
#include "ServedFile.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "Utf16Bytes.h"

namespace {

constexpr char kEnvelopeDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<doc xmlns:p=\"urn:p\"><!-- kept --><p:item Id=\"x\">v\xC4\x85</p:item></doc>\n";

struct SignerFiles {
  std::filesystem::path folder;
  std::filesystem::path a;  // read by address through the base URI
  std::filesystem::path b;  // read into the entry by SetFileToSign
  std::filesystem::path c;  // given to SetFileContent; the file is what verifiers read
};

SignerFiles WriteFiles(const kz4test::TempDir& dir) {
  SignerFiles files;
  files.folder = dir.path();
  files.a = dir.WriteFile("a.xml", "<a>text of a</a>\n");
  files.b = dir.WriteFile("b.bin", std::string("\x00\x01\xFE\xFF binary", 12));
  files.c = dir.WriteFile("c.txt", "content of c");
  dir.WriteFile("envelope.xml", kEnvelopeDocument);
  return files;
}

void SetThumbprint(KZ4XMLDSig& signer, const std::string& hex) {
  const std::u16string wide(hex.begin(), hex.end());
  kz4::win::BSTR thumbprint = kz4::win::SysAllocString(wide);
  signer.SetCertificateSHA1(thumbprint);
  kz4::win::SysFreeString(thumbprint);
}

// The positions of the references' URI attributes in SignedInfo, in document order.
std::vector<std::string> ReferenceUris(const std::string& text) {
  std::vector<std::string> uris;
  const std::regex reference("<ds:Reference[^>]* URI=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), reference);
       it != std::sregex_iterator(); ++it) {
    uris.push_back((*it)[1]);
  }
  return uris;
}

struct SignCase {
  const char* name;
  int mode;              // Sign's mode
  int signatureFileMode; // SetSignatureFile's mode for enveloped signing, -1 none
  int keyInfoType;
  std::vector<std::string> references;  // expected URIs in SignedInfo
  const char* rootEnd;                   // the text ends with the signature and this end tag
};

void AddReferences(KZ4XMLDSig& signer, const SignerFiles& files) {
  ASSERT_TRUE(signer.SetXMLToSign(0, "a.xml", nullptr));
  ASSERT_TRUE(signer.SetFileToSign(5, "b.bin", ("file://" + files.b.string()).c_str()));
  ASSERT_TRUE(signer.SetFileContent(1, "c.txt", "content of c", 12));
}

class KZ4XMLDSigSignTest : public ::testing::Test {};

TEST_F(KZ4XMLDSigSignTest, SignaturesVerifyAndKeepTheirLayout) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  const SignCase cases[] = {
      {"new document, no KeyInfo", 0, -1, 0, {"c.txt", "a.xml", "b.bin"}, "</ZOLMSignedFile>"},
      {"new document, KeyValue", 0, -1, 1, {"c.txt", "a.xml", "b.bin"}, "</ZOLMSignedFile>"},
      {"new document, X509Data", 0, -1, 2, {"c.txt", "a.xml", "b.bin"}, "</ZOLMSignedFile>"},
      {"new document, KeyName", 0, -1, 3, {"c.txt", "a.xml", "b.bin"}, "</ZOLMSignedFile>"},
      {"enveloped, document by address", 1, 0, 2, {"c.txt", "a.xml", "b.bin", ""}, "</doc>"},
      {"enveloped, document text", 1, 1, 3, {"c.txt", "a.xml", "b.bin", ""}, "</doc>"},
      {"enveloped, document base64", 1, 2, 1, {"c.txt", "a.xml", "b.bin", ""}, "</doc>"},
      {"enveloped, no other reference", 1, 1, 2, {""}, "</doc>"},
  };
  for (const SignCase& c : cases) {
    SCOPED_TRACE(c.name);
    kz4test::TempDir dir;
    const SignerFiles files = WriteFiles(dir);
    KZ4XMLDSig signer;
    SetThumbprint(signer, store.Sha1("signer.der"));
    ASSERT_TRUE(signer.SetBaseURI((files.folder.string() + "/").c_str()));
    if (c.references.size() > 1) {
      AddReferences(signer, files);
    }
    if (c.signatureFileMode >= 0) {
      const std::string address = "file://" + (files.folder / "envelope.xml").string();
      const std::string base64 = kz4::base64::Encode(std::span<const uint8_t>(
          reinterpret_cast<const uint8_t*>(kEnvelopeDocument), sizeof(kEnvelopeDocument) - 1));
      const char* data = c.signatureFileMode == 0   ? address.c_str()
                         : c.signatureFileMode == 1 ? kEnvelopeDocument
                                                    : base64.c_str();
      ASSERT_TRUE(signer.SetSignatureFile(c.signatureFileMode, data));
    }
    ASSERT_TRUE(signer.Sign(c.mode, c.keyInfoType)) << std::hex << signer.GetLastError() << " "
                                                    << kz4test::ErrorRecordText(signer);
    EXPECT_EQ(signer.GetLastError(), KZ4ER_OK);
    const std::string text = kz4test::SignedText(signer);

    // Layout: ds prefix, the Id, canonical XML with comments, RSA-SHA1, references in order,
    // the signature as the root's last child.
    EXPECT_NE(text.find("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
                        "Id=\"ZOLM-Signature-Id-1\">"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments\""),
              std::string::npos);
    EXPECT_NE(text.find("Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\""),
              std::string::npos);
    EXPECT_EQ(ReferenceUris(text), c.references);
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.rootEnd) - 15),
              std::string("</ds:Signature>") + c.rootEnd);
    if (c.mode == 1) {
      EXPECT_NE(text.find("<!-- kept --><p:item Id=\"x\">v\xC4\x85</p:item>"), std::string::npos);
      EXPECT_NE(text.find("enveloped-signature"), std::string::npos);
    }

    const auto signedFile = dir.WriteFile("signed.xml", text);
    EXPECT_EQ(kz4test::XmlsecVerify(signedFile, pki, c.keyInfoType), "");
    EXPECT_EQ(kz4test::XmlSecurityVerify(text, pki, files.folder), "");

    // Tampered: a referenced file changes, or the enveloping document's text does.
    if (c.references.size() > 1) {
      dir.WriteFile("a.xml", "<a>text of b</a>\n");
    } else {
      std::string changed = text;
      changed.replace(changed.find("v\xC4\x85"), 3, "w\xC4\x85");
      dir.WriteFile("signed.xml", changed);
    }
    EXPECT_NE(kz4test::XmlsecVerify(signedFile, pki, c.keyInfoType), "");
    EXPECT_NE(kz4test::XmlSecurityVerify(kz4test::ReadFileBytes(signedFile), pki, files.folder),
              "");
  }
}

TEST_F(KZ4XMLDSigSignTest, KeyInfoContent) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  const std::string sha1 = store.Sha1("signer.der");
  std::string lower = sha1;
  for (char& ch : lower) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  const std::vector<uint8_t> der = store.Der("signer.der");
  const std::string certificate = kz4::base64::Encode(der, kz4::base64::kFlagNoCrLf);
  struct Case {
    int type;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {0, {}, {"<ds:KeyInfo"}},
      {1, {"<ds:KeyInfo><ds:KeyValue><ds:RSAKeyValue><ds:Modulus>", "<ds:Exponent>AQAB</ds:Exponent>"},
       {"X509Data", "KeyName"}},
      {2, {"<ds:X509Data><ds:X509Certificate>" + certificate + "</ds:X509Certificate>"},
       {"KeyValue", "KeyName"}},
      {3, {"<ds:KeyInfo><ds:KeyName>" + lower + "</ds:KeyName></ds:KeyInfo>"},
       {"X509Data", "KeyValue"}},
      {7, {}, {"<ds:KeyInfo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KZ4XMLDSig signer;
    SetThumbprint(signer, sha1);
    ASSERT_TRUE(signer.SetFileContent(1, "c.txt", "x", 1));
    ASSERT_TRUE(signer.Sign(0, c.type)) << std::hex << signer.GetLastError();
    // xml-security-c puts a line break between the elements it makes.
    std::string text = kz4test::SignedText(signer);
    std::erase(text, '\n');
    for (const std::string& part : c.present) {
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    for (const std::string& part : c.absent) {
      EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
  }
  EXPECT_EQ(lower.size(), 40u);
  EXPECT_TRUE(std::regex_match(lower, std::regex("[0-9a-f]{40}")));
}

TEST_F(KZ4XMLDSigSignTest, FailuresOfSign) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  const std::string sha1 = store.Sha1("signer.der");
  struct Case {
    const char* name;
    const char* thumbprint;  // null: none set; "signer": the signer's
    bool reference;
    bool signatureFile;
    int mode;
    uint32_t code;
    const char* description;
    // Sign fails before it drops the signature document, which GetSigned then still gives.
    bool documentStays = false;
  };
  const Case cases[] = {
      {"mode 0 without reference", "signer", false, false, 0, KZ4ER_DSIG_NO_REFERENCE, ""},
      {"mode 1 without signature file", "signer", true, false, 1, KZ4ER_XML_NO_SIGNATURE_DOCUMENT,
       "Call SetSignatureDocument first (kz4xmldsig-703)"},
      {"mode 2", "signer", true, true, 2, KZ4ER_INVALID_ARGUMENT, "", true},
      {"no thumbprint", nullptr, true, false, 0, KZ4ER_INTERNAL_ERROR,
       "CAPICOM:selectCertificate - unable to select certificate with provided SHA1"},
      {"thumbprint of no certificate", "0000000000000000000000000000000000000000", true, false, 0,
       KZ4ER_CERTIFICATE_NOT_FOUND, "CAPICOM.selectCertificate - no certificate with such SHA1"},
      {"thumbprint of a certificate without key", "root", true, false, 0,
       KZ4ER_CERTIFICATE_NOT_FOUND, "CAPICOM.selectCertificate - no certificate with such SHA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLDSig signer;
    if (c.thumbprint != nullptr) {
      const std::string name = c.thumbprint;
      SetThumbprint(signer, name == "signer" ? sha1 : name == "root" ? store.Sha1("root.der") : name);
    }
    if (c.reference) {
      ASSERT_TRUE(signer.SetFileContent(1, "c.txt", "x", 1));
    }
    if (c.signatureFile) {
      ASSERT_TRUE(signer.SetSignatureFile(1, "<doc/>"));
    }
    EXPECT_FALSE(signer.Sign(c.mode, 2));
    EXPECT_EQ(signer.GetLastError(), c.code);
    EXPECT_EQ(kz4test::ErrorRecordText(signer), c.description);
    uint32_t length = 0;
    EXPECT_EQ(signer.GetSigned(nullptr, &length, 1), c.documentStays);
    EXPECT_EQ(signer.GetLastError(), c.documentStays ? KZ4ER_OK : KZ4ER_FILE_NOT_FOUND);
  }
}

TEST_F(KZ4XMLDSigSignTest, TakenIdGivesTheNextNumber) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  KZ4XMLDSig signer;
  SetThumbprint(signer, store.Sha1("signer.der"));
  ASSERT_TRUE(signer.SetSignatureFile(1, "<doc><x Id=\"ZOLM-Signature-Id-1\">1</x></doc>"));
  ASSERT_TRUE(signer.Sign(1, 2));
  const std::string text = kz4test::SignedText(signer);
  EXPECT_NE(text.find("Id=\"ZOLM-Signature-Id-2\""), std::string::npos) << text;
  kz4test::TempDir dir;
  EXPECT_EQ(kz4test::XmlsecVerify(dir.WriteFile("signed.xml", text), pki, 2), "");

  // The result is the signature document now: signing it again adds a second signature.
  ASSERT_TRUE(signer.SetSignatureFile(1, text.c_str()));
  ASSERT_TRUE(signer.Sign(1, 2));
  EXPECT_NE(kz4test::SignedText(signer).find("Id=\"ZOLM-Signature-Id-3\""), std::string::npos);
}

// After a signature the next UTF-16 input starts a new list; the narrow one always does.
TEST_F(KZ4XMLDSigSignTest, SignedFlagStartsNewList) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  KZ4XMLDSig signer;
  SetThumbprint(signer, store.Sha1("signer.der"));
  ASSERT_TRUE(signer.SetXMLToSign(1, u"one.xml", u"<one/>"));
  ASSERT_TRUE(signer.Sign(0, 0));
  ASSERT_NE(signer.References(), nullptr);  // the list stays until the next input
  ASSERT_TRUE(signer.SetXMLToSign(1, u"two.xml", u"<two/>"));
  ASSERT_NE(signer.References(), nullptr);
  EXPECT_EQ(*signer.References()->wideUri, u"two.xml");
  EXPECT_EQ(signer.References()->next, nullptr);
}

// Two objects sign on two threads at once: the provider guard keeps them apart and every
// signature verifies.
TEST_F(KZ4XMLDSigSignTest, TwoThreadsSignAtOnce) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::SignerStore store(pki);
  const std::string sha1 = store.Sha1("signer.der");
  constexpr int kRounds = 8;
  std::vector<std::string> results[2];
  auto work = [&](int index) {
    for (int round = 0; round < kRounds; ++round) {
      KZ4XMLDSig signer;
      SetThumbprint(signer, sha1);
      const std::string content = "thread " + std::to_string(index) + " round " +
                                  std::to_string(round);
      signer.SetSignatureFile(1, ("<doc>" + content + "</doc>").c_str());
      if (signer.Sign(1, 2)) {
        results[index].push_back(kz4test::SignedText(signer));
      }
    }
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  for (const auto& list : results) {
    ASSERT_EQ(list.size(), static_cast<size_t>(kRounds));
    for (const std::string& text : list) {
      EXPECT_EQ(kz4test::XmlSecurityVerify(text, pki, pki), "");
    }
  }
}

// An XML text given without a URI is kept as an object that only a derived class wraps into the
// document: Sign refuses while one is held, on every route it came by, rather than answer success
// over a signature that leaves it out; once the objects are dropped it signs.
TEST_F(KZ4XMLDSigSignTest, ObjectsSignWouldLeaveOutAreRefused) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  kz4test::SignerStore store(pki);
  const std::string object = "<zalacznik>kwota 100</zalacznik>";
  kz4test::TempDir dir;
  const std::string file = "file://" + dir.WriteFile("object.xml", object).string();
  const kz4test::ServedFile served("object.xml", object);
  const std::string web = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
  const std::string base64 = kz4::base64::Encode(
      std::span(reinterpret_cast<const uint8_t*>(object.data()), object.size()));
  const struct {
    const char* route;
    int mode;
    std::string data;
  } rows[] = {{"text", 1, object}, {"base64", 2, base64}, {"file://", 0, file}, {"http://", 0, web}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.route);
    KZ4XMLDSig signer;
    SetThumbprint(signer, store.Sha1("signer.der"));
    ASSERT_TRUE(signer.SetXMLToSign(row.mode, nullptr, row.data.c_str()))
        << kz4test::ErrorRecordText(signer);
    ASSERT_TRUE(signer.SetSignatureFile(1, "<doc>envelope</doc>"));
    EXPECT_FALSE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509));
    EXPECT_EQ(signer.GetLastError(), KZ4ER_INVALID_ARGUMENT);
    EXPECT_EQ(kz4test::ErrorRecordText(signer),
              "Sign - 1 XML text(s) given with SetXMLToSign without a URI would not be in the "
              "signature: give each with a URI, or drop them with ClearVectorXmlObjects");
    signer.ClearVectorXmlObjects();
    ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509))
        << kz4test::ErrorRecordText(signer);
    EXPECT_EQ(kz4test::XmlSecurityVerify(kz4test::SignedText(signer), pki, pki), "");
  }
}

}  // namespace

namespace {

// A reference's XML document given with its URI is digested as the bytes given, on every route:
// a UTF-16 file given in base64 is not signed as its UTF-8 transcoding, which the file beside
// the signature (what xmlsec1 reads for the URI) never holds.
TEST_F(KZ4XMLDSigSignTest, ReferenceDocumentsAreDigestedAsGiven) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  kz4test::SignerStore store(pki);
  const std::string utf16 = kz4test::Utf16Bytes(
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><aneks>kwota \xC4\x85 100</aneks>", true);
  const std::string base64 =
      kz4::base64::Encode(std::span(reinterpret_cast<const uint8_t*>(utf16.data()), utf16.size()));
  kz4test::TempDir dir;
  const std::string file = "file://" + dir.WriteFile("aneks.xml", utf16).string();
  const kz4test::ServedFile served("aneks.xml", utf16);
  const std::string web = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
  const struct {
    const char* route;
    int mode;
    std::string data;
  } rows[] = {{"base64", 2, base64}, {"file://", 0, file}, {"http://", 0, web}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.route);
    KZ4XMLDSig signer;
    SetThumbprint(signer, store.Sha1("signer.der"));
    ASSERT_TRUE(signer.SetXMLToSign(row.mode, "aneks.xml", row.data.c_str()))
        << kz4test::ErrorRecordText(signer);
    ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_NEW_DOCUMENT, KZ4XMLDSIG_KEYINFO_X509))
        << kz4test::ErrorRecordText(signer);
    const auto signedFile = dir.WriteFile("signed.xml", kz4test::SignedText(signer));
    EXPECT_EQ(kz4test::XmlsecVerify(signedFile, pki, KZ4XMLDSIG_KEYINFO_X509), "");
  }
}

}  // namespace
