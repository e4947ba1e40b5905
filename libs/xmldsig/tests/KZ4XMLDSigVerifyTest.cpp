// Verification: signatures made by the suite's signer and by xmlsec1 verify; counting and
// numbering of the signatures of a document; hand-edited copies of genuine signatures never
// come back valid; references reach only given contents, the document itself and files under
// the base folder; the members' log lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ErrorRecordText.h"
#include "KZ4LogFile.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "ServedFile.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Replaced;
using kz4test::Verdict;

constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr char kExclusiveC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";

// The files the folder-bound signatures refer to.
void WriteReferencedFiles(const kz4test::TempDir& dir) {
  dir.WriteFile("a.xml", "<a>text of a</a>\n");
  dir.WriteFile("c.txt", "content of c");
}

void ExpectValid(const Verdict& verdict) {
  EXPECT_TRUE(verdict.ran) << std::hex << verdict.code << " " << verdict.description;
  EXPECT_TRUE(verdict.valid);
  EXPECT_EQ(verdict.code, KZ4ER_OK);
}

// Not valid: either the check ran and said so, or it could not run (no key, a reference that
// cannot be read); never true with a valid verdict.
void ExpectNotValid(const Verdict& verdict, uint32_t code) {
  EXPECT_FALSE(verdict.ran && verdict.valid);
  EXPECT_FALSE(verdict.valid);
  EXPECT_EQ(verdict.code, code) << verdict.description;
  EXPECT_EQ(verdict.ran, code == KZ4ER_DSIG_SIGNATURE_NOT_VALID);
}

// A fresh verifier's verdict on the text: valid for KZ4ER_OK, else not valid with the code.
void ExpectVerdictOf(const std::string& text, uint32_t code) {
  KZ4XMLDSig verifier;
  const Verdict verdict = kz4test::VerifyText(verifier, text);
  if (code == KZ4ER_OK) {
    ExpectValid(verdict);
  } else {
    ExpectNotValid(verdict, code);
  }
}

// Signatures of the suite's signer with each KeyInfo type that carries its key, over the
// document, a file under the base folder and a content given to the object.
TEST(KZ4XMLDSigVerifyTest, SignerSignaturesVerify) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::SignerStore store(pki);
  for (const int type : {KZ4XMLDSIG_KEYINFO_KEYVALUE, KZ4XMLDSIG_KEYINFO_X509}) {
    SCOPED_TRACE(type);
    kz4test::TempDir dir;
    WriteReferencedFiles(dir);
    const std::string text = kz4test::SignerSigned(store, type, dir.path());
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetBaseURI((dir.path().string() + "/").c_str()));
    ASSERT_TRUE(verifier.SetFileContent(1, "c.txt", "content of c", 12));
    ExpectValid(kz4test::VerifyText(verifier, text));
    // The object that signed verifies its own result as it stands.
    EXPECT_EQ(kz4test::XmlsecVerify(dir.WriteFile("signed.xml", text), pki, type), "");
  }
}

TEST(KZ4XMLDSigVerifyTest, XmlsecSignaturesVerify) {
  KZ4_REQUIRE_PKI(pki);
  struct Case {
    const char* name;
    kz4test::XmlsecTemplate parts;
  };
  kz4test::XmlsecTemplate x509;
  x509.references = {"a.xml", "#x"};
  kz4test::XmlsecTemplate keyValue;
  keyValue.c14n = kExclusiveC14n;
  keyValue.signatureMethod = kRsaSha256;
  keyValue.digestMethod = kSha256;
  keyValue.keyInfo = "<KeyValue/>";
  kz4test::XmlsecTemplate withComments;
  withComments.c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
  withComments.signatureMethod = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
  withComments.digestMethod = "http://www.w3.org/2001/04/xmlenc#sha512";
  withComments.references = {"c.txt"};
  const Case cases[] = {
      {"RSA-SHA1, X509Data, a file and an Id", x509},
      {"RSA-SHA256, exclusive c14n, KeyValue", keyValue},
      {"RSA-SHA512, c14n with comments, a file", withComments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kz4test::TempDir dir;
    WriteReferencedFiles(dir);
    const std::string text = kz4test::XmlsecSigned(pki, "signer", c.parts, dir.path());
    ASSERT_FALSE(text.empty());
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetBaseURI((dir.path().string() + "/").c_str()));
    ExpectValid(kz4test::VerifyText(verifier, text));
  }
}

// Two signatures side by side (the second over the document with the first), and one nested
// inside an element after them that does not count.
TEST(KZ4XMLDSigVerifyTest, CountsAndNumbersSignatures) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::SignerStore store(pki);
  kz4test::XmlsecTemplate first;
  first.enveloped = false;
  first.references = {"#x"};
  const std::string one = kz4test::XmlsecSigned(pki, "signer-revoked", first);
  ASSERT_FALSE(one.empty());
  KZ4XMLDSig signer;
  kz4test::SetSignerThumbprint(signer, store);
  ASSERT_TRUE(signer.SetSignatureFile(1, one.c_str()));
  ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509));
  const std::string two = kz4test::SignedText(signer);

  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetSignatureFile(1, two.c_str()));
  int count = -1;
  EXPECT_TRUE(verifier.GetNumberOfSignatures(&count));
  EXPECT_EQ(count, 2);
  for (int number : {0, 1}) {
    SCOPED_TRACE(number);
    bool valid = false;
    EXPECT_TRUE(verifier.VerifySignature(number, &valid));
    EXPECT_TRUE(valid) << kz4test::ErrorRecordText(verifier);
  }
  bool valid = true;
  EXPECT_FALSE(verifier.VerifySignature(2, &valid));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
  EXPECT_FALSE(verifier.VerifySignature(-1, &valid));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_DSIG_SIGNATURE_NOT_FOUND);

  // The second signature's certificate is the signer's, the first's the other key's.
  uint32_t length = 0;
  ASSERT_TRUE(verifier.GetCertificateNumber(1, nullptr, &length));
  std::string certificate(length, '\0');
  ASSERT_TRUE(verifier.GetCertificateNumber(1, certificate.data(), &length));
  certificate.resize(length);
  EXPECT_EQ(certificate, kz4test::CertificateBase64(pki, "signer.der"));
  length = 0;
  ASSERT_TRUE(verifier.GetCertificateNumber(0, nullptr, &length));
  certificate.assign(length, '\0');
  ASSERT_TRUE(verifier.GetCertificateNumber(0, certificate.data(), &length));
  certificate.resize(length);
  EXPECT_EQ(kz4test::WithoutBlanks(certificate),
            kz4test::CertificateBase64(pki, "signer-revoked.der"));
  EXPECT_FALSE(verifier.GetCertificateNumber(2, nullptr, &length));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INTERNAL_ERROR);
  // Each entry of the list carries its signature's Id (the xmlsec1 one has none).
  ASSERT_NE(verifier.SignatureNodes(), nullptr);
  EXPECT_FALSE(verifier.SignatureNodes()->id.has_value());
  ASSERT_NE(verifier.SignatureNodes()->next, nullptr);
  EXPECT_EQ(verifier.SignatureNodes()->next->id, "ZOLM-Signature-Id-1");

  // A signature below another element is not one of the document's.
  const std::string nested =
      Replaced(two, "</doc>", "<wrap>" + kz4test::Between(two, "<p:item", "</p:item>") +
                                  "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/>"
                                  "</wrap></doc>");
  ASSERT_TRUE(verifier.SetSignatureFile(1, nested.c_str()));
  EXPECT_TRUE(verifier.GetNumberOfSignatures(&count));
  EXPECT_EQ(count, 2);
}

TEST(KZ4XMLDSigVerifyTest, NoSignature) {
  KZ4XMLDSig verifier;
  int count = -1;
  EXPECT_FALSE(verifier.GetNumberOfSignatures(&count));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_FILE_NOT_FOUND);
  EXPECT_EQ(count, 0);
  bool valid = true;
  EXPECT_FALSE(verifier.VerifySignature(0, &valid));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_FILE_NOT_FOUND);

  ASSERT_TRUE(verifier.SetSignatureFile(1, "<doc><a/></doc>"));
  count = -1;
  EXPECT_TRUE(verifier.GetNumberOfSignatures(&count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_OK);
  EXPECT_FALSE(verifier.VerifySignature(0, &valid));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
  EXPECT_FALSE(verifier.VerifySignature(0, nullptr));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_FALSE(verifier.GetNumberOfSignatures(nullptr));
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  EXPECT_FALSE(verifier.AnalyzeSignedDocument());
  EXPECT_EQ(verifier.GetLastError(), KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
}

// Copies of genuine signatures edited by hand: none comes back valid.
TEST(KZ4XMLDSigVerifyTest, EditedCopiesNeverVerify) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::SignerStore store(pki);
  kz4test::TempDir dir;
  WriteReferencedFiles(dir);
  const std::string genuine = kz4test::SignerSigned(store, KZ4XMLDSIG_KEYINFO_X509, dir.path());
  const std::string signerCertificate = kz4test::CertificateBase64(pki, "signer.der");
  const std::string otherCertificate = kz4test::CertificateBase64(pki, "signer-revoked.der");
  const std::string signature =
      "<ds:Signature" + kz4test::Between(genuine, "<ds:Signature", "</ds:Signature>") +
      "</ds:Signature>";
  const std::string signedInfoEnd = "</ds:SignedInfo>";
  const std::string signatureValue =
      kz4test::Between(genuine, "<ds:SignatureValue>", "</ds:SignatureValue>");
  std::string flippedValue = signatureValue;
  flippedValue[10] = flippedValue[10] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string text;
    uint32_t code;  // not valid (the check ran), or the failure that kept it from running
    const char* fileA = nullptr;  // a.xml changed to this before verifying
  };
  const Case cases[] = {
      {"edited content", Replaced(genuine, "value \xC4\x85", "valuf \xC4\x85"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"edited referenced file", genuine, KZ4ER_DSIG_SIGNATURE_NOT_VALID, "<a>text of b</a>\n"},
      {"edited SignedInfo: a reference's URI", Replaced(genuine, "URI=\"a.xml\"", "URI=\"c.txt\""),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"edited SignedInfo: a digest value taken from another reference",
       Replaced(genuine, kz4test::Between(genuine, "URI=\"a.xml\">", "</ds:Reference>"),
                kz4test::Between(genuine, "URI=\"c.txt\">", "</ds:Reference>")),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"edited SignedInfo: signature method HMAC",
       Replaced(genuine, "xmldsig#rsa-sha1", "xmldsig#hmac-sha1"), KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"extra reference",
       Replaced(genuine, signedInfoEnd,
                "<ds:Reference URI=\"#x\"><ds:DigestMethod "
                "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue>"
                "AAAAAAAAAAAAAAAAAAAAAAAAAAA=</ds:DigestValue></ds:Reference>" + signedInfoEnd),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"reference removed",
       Replaced(genuine, "<ds:Reference URI=\"c.txt\">" +
                             kz4test::Between(genuine, "<ds:Reference URI=\"c.txt\">",
                                              "</ds:Reference>") + "</ds:Reference>", ""),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"edited signature value", Replaced(genuine, signatureValue, flippedValue),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"swapped certificate", Replaced(genuine, signerCertificate, otherCertificate),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"moved into another document",
       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc xmlns:p=\"urn:p\">"
                   "<!-- note --><p:item Id=\"x\">other</p:item>") + signature + "</doc>",
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"certificate removed", Replaced(genuine, signerCertificate, ""),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fileA == nullptr) {
      ASSERT_NE(c.text, genuine);
    }
    dir.WriteFile("a.xml", c.fileA != nullptr ? c.fileA : "<a>text of a</a>\n");
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetBaseURI((dir.path().string() + "/").c_str()));
    ASSERT_TRUE(verifier.SetFileContent(1, "c.txt", "content of c", 12));
    ExpectNotValid(kz4test::VerifyText(verifier, c.text), c.code);
    // xmlsec1 agrees that none of them is a good signature.
    EXPECT_NE(kz4test::XmlsecVerify(dir.WriteFile("edited.xml", c.text), pki,
                                    KZ4XMLDSIG_KEYINFO_X509),
              "");
  }
  // The genuine signature still verifies with the files as they were.
  dir.WriteFile("a.xml", "<a>text of a</a>\n");
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetBaseURI((dir.path().string() + "/").c_str()));
  ASSERT_TRUE(verifier.SetFileContent(1, "c.txt", "content of c", 12));
  ExpectValid(kz4test::VerifyText(verifier, genuine));
}

// "#x" names the one element whose Id is x: a second element with that Id leaves the reference
// unresolved, whichever of the two comes first, so a reader can never be shown an element other
// than the one the signature covers.
TEST(KZ4XMLDSigVerifyTest, SameDocumentReferenceNeedsAUniqueId) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::XmlsecTemplate byId;
  byId.enveloped = false;
  byId.references = {"#x"};
  const std::string genuine = kz4test::XmlsecSigned(pki, "signer", byId);
  ASSERT_FALSE(genuine.empty());
  const std::string item = "<p:item Id=\"x\">value \xC4\x85</p:item>";
  const std::string forged = "<p:item Id=\"x\">forged</p:item>";
  struct Case {
    const char* name;
    std::string text;
    uint32_t code;
  };
  const Case cases[] = {
      {"genuine", genuine, KZ4ER_OK},
      {"a forged element with the Id before it", Replaced(genuine, item, forged + item),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"a forged element with the Id after it", Replaced(genuine, item, item + forged),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"a forged element with the Id in lower case", Replaced(genuine, item, item +
           "<p:item id=\"x\">forged</p:item>"), KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"the Id moved to a forged element",
       Replaced(genuine, item, "<p:item Id=\"y\">value \xC4\x85</p:item>" + forged),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVerdictOf(c.text, c.code);
  }
}

// xml:id is an ID by its own Recommendation: xmlsec1's signature over "#x" by xml:id verifies,
// and a look-alike with the same value makes it no ID, as for Id.
TEST(KZ4XMLDSigVerifyTest, XmlIdIsAnId) {
  KZ4_REQUIRE_PKI(pki);
  const std::string item = "<p:item xml:id=\"x\">value</p:item>";
  kz4test::XmlsecTemplate byXmlId;
  byXmlId.enveloped = false;
  byXmlId.references = {"#x"};
  byXmlId.document = "<doc xmlns:p=\"urn:p\">" + item + "</doc>";
  const std::string genuine = kz4test::XmlsecSigned(pki, "signer", byXmlId);
  ASSERT_FALSE(genuine.empty());
  kz4test::TempDir dir;
  ASSERT_EQ(kz4test::XmlsecVerify(dir.WriteFile("signed.xml", genuine), pki,
                                  KZ4XMLDSIG_KEYINFO_X509),
            "");
  const struct {
    const char* name;
    std::string text;
    uint32_t code;
  } cases[] = {
      {"genuine", genuine, KZ4ER_OK},
      {"a look-alike with the value as Id", Replaced(genuine, item, item +
           "<p:item Id=\"x\">forged</p:item>"), KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"the signed text edited", Replaced(genuine, ">value<", ">valuf<"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVerdictOf(c.text, c.code);
  }
}

// References by URI read only what the caller gave, the document and files under the base
// folder: a file elsewhere, one reached through a link out of the folder, or a web address is
// never read while verifying, so such a signature cannot be checked (0xA0040002).
TEST(KZ4XMLDSigVerifyTest, ReferencesReachOnlyGivenContentAndBaseFolder) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  const kz4test::SignerStore store(pki);
  kz4test::TempDir dir;
  fs::create_directories(dir.path() / "base" / "sub");
  const fs::path base = dir.path() / "base";
  dir.WriteFile("outside.xml", "<o>outside</o>");
  dir.WriteFile("base/sub/inside.xml", "<i>inside</i>");
  fs::create_symlink(dir.path() / "outside.xml", base / "link.xml");
  const kz4test::ServedFile served("dsig-verify-ref.xml", "<w>web</w>");
  const std::string web = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();

  // Signed with every reference read, as the signer reads them.
  const auto signedOver = [&](const std::string& uri) {
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    EXPECT_TRUE(signer.SetBaseURI((base.string() + "/").c_str()));
    EXPECT_TRUE(signer.SetXMLToSign(0, uri.c_str(), nullptr));
    EXPECT_TRUE(signer.SetSignatureFile(1, kz4test::kVerifiedDocument));
    EXPECT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509))
        << std::hex << signer.GetLastError();
    return kz4test::SignedText(signer);
  };
  struct Case {
    const char* name;
    std::string uri;
    bool baseSet;
    const char* content;  // given with SetFileContent for the URI, or null
    bool valid;
  };
  const Case cases[] = {
      {"a file under the base folder", "sub/inside.xml", true, nullptr, true},
      {"the same without a base folder", "sub/inside.xml", false, nullptr, false},
      {"a path that climbs out of the folder", "sub/../../outside.xml", true, nullptr, false},
      {"an absolute file address elsewhere", "file://" + (dir.path() / "outside.xml").string(),
       true, nullptr, false},
      {"a link inside the folder to a file outside", "link.xml", true, nullptr, false},
      {"a web address", web, true, nullptr, false},
      {"a web address whose content was given", web, true, "<w>web</w>", true},
      {"a file outside whose content was given", "sub/../../outside.xml", true,
       "<o>outside</o>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = signedOver(c.uri);
    ASSERT_FALSE(text.empty());
    KZ4XMLDSig verifier;
    if (c.baseSet) {
      ASSERT_TRUE(verifier.SetBaseURI((base.string() + "/").c_str()));
    }
    if (c.content != nullptr) {
      ASSERT_TRUE(verifier.SetFileContent(1, c.uri.c_str(), c.content,
                                          static_cast<uint32_t>(std::strlen(c.content))));
    }
    const Verdict verdict = kz4test::VerifyText(verifier, text);
    if (c.valid) {
      ExpectValid(verdict);
    } else {
      ExpectNotValid(verdict, KZ4ER_DSIG_SIGNATURE_NOT_FOUND);
    }
  }
}

// The lines of the members that log, with their spelling, in order.
TEST(KZ4XMLDSigVerifyTest, LogLines) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::SignerStore store(pki);
  const std::string text = kz4test::SignerSigned(store, KZ4XMLDSIG_KEYINFO_X509);
  kz4test::TempDir dir;
  const std::string path = (dir.path() / "verify.log").string();
  KZ4LogFile log(path.c_str());
  KZ4XMLDSig verifier;
  int count = 0;
  ASSERT_TRUE(verifier.SetLogFile(&log));
  EXPECT_FALSE(verifier.GetNumberOfSignatures(&count));
  EXPECT_FALSE(verifier.AnalyzeSignedDocument());
  ASSERT_TRUE(verifier.SetSignatureFile(1, text.c_str()));
  EXPECT_TRUE(verifier.GetNumberOfSignatures(&count));
  uint32_t length = 0;
  EXPECT_FALSE(verifier.GetCertificateNumber(-1, nullptr, &length));
  EXPECT_TRUE(verifier.GetCertificateNumber(0, nullptr, &length));
  EXPECT_FALSE(verifier.VerifyCertificate(0, "2009-1-1", nullptr, 0, nullptr));
  ASSERT_TRUE(verifier.SetSignatureFile(1, "<doc/>"));
  EXPECT_TRUE(verifier.GetNumberOfSignatures(&count));
  EXPECT_FALSE(verifier.VerifyCertificate(0, nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(verifier.SetSignatureFile(1, "<doc"));  // kept, but it does not parse
  EXPECT_FALSE(verifier.GetNumberOfSignatures(&count));
  const std::string written = kz4test::ReadFileBytes(path);
  const char* lines[] = {
      "GetNumberOfSignatures called",
      "GetNumberOfSignatures failed with KZ4ER_FILE_NOT_FOUND",
      "AnalyzeSignedDocument called",
      "AnalyzeSignedDocument failed with KZ4ER_FILE_NOT_FOUND",
      "GetNumberOfSignatures called",
      "GetNumberOfSignatures - membuf initialization",
      "GetNumberOfSignatures - mem buf initialized",
      "GetNumberOfSignatures - parsing document",
      "GetNumberOfSignatures - retrive document",
      "GetNumberOfSignatures - find signature node",
      "GetNumberOfSignatures - done (signature found)",
      "Number or cerificate <0.",
      "AnalyzeSignedDocument called",
      "AnalyzeSignedDocument almost done..",
      "AnalyzeSignedDocument finished",
      "VerifyCertificate called",
      "AnalyzeSignedDocument called",
      "AnalyzeSignedDocument finished",
      "VerifyCertificate - Document analyzed.",
      "GetNumberOfSignatures - done (signature not found)",
      "VerifyCertificate called",
      "AnalyzeSignedDocument almost done..",
      "VerifyCertificate - Document analyzed.",
      "VerifyCertificate failed with KZ4ER_CERTIFICATE_NOT_FOUND",
      "GetNumberOfSignatures - parsing document",
      "GetNumberOfSignatures failed with KZ4ER_UNABLE_TO_PARSE_DOCUMENT",
  };
  size_t at = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const size_t found = written.find(std::string(" \t") + line + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << written;
    at = found + 1;
  }
}

}  // namespace
