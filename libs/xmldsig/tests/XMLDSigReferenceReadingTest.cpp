// A reference whose octets a transform reads as a document (a detached file under C14N, the text
// a Base64 transform decoded) is read by the suite's safe reader before xml-security-c's own
// parser sees it: xmlsec1's genuine detached signatures verify, an edit that only a lenient
// reading passes (an entity declared nowhere read, an external entity) is refused as not well
// formed, and nothing the edit names is fetched. Octets digested as octets are never read as XML,
// when verifying or signing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Base64.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Verdict;

constexpr char kC14n[] =
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>";
constexpr char kBase64[] = "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#base64\"/>";

// The signed document declares an external subset, which no reader here loads.
constexpr char kAmount[] = "<!DOCTYPE p SYSTEM \"p.dtd\"><p>100 PLN</p>";
// The same under an entity only that subset could declare: a lenient reader drops it.
constexpr char kNegatedAmount[] = "<!DOCTYPE p SYSTEM \"p.dtd\"><p>&minus;100 PLN</p>";

std::string Base64Of(const std::string& bytes) {
  return kz4::base64::Encode(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The amount with an external entity whose empty answer leaves the canonical text unchanged.
std::string WithExternalEntity(const std::string& systemId) {
  return "<!DOCTYPE p [<!ENTITY e SYSTEM \"" + systemId + "\">]><p>&e;100 PLN</p>";
}
std::string WithExternalParameterEntity(const std::string& systemId) {
  return "<!DOCTYPE p [<!ENTITY % e SYSTEM \"" + systemId + "\"> %e;]><p>100 PLN</p>";
}

// How the verifier reaches the referenced file.
enum class Route { kBaseFolder, kContent };

class XMLDSigReferenceReading : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts();
    if (!ports) {
      GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
    }
    m_httpPort = ports->http;
    fs::create_directories(Base());
  }

  fs::path Base() const { return m_dir.path() / "base"; }

  // xmlsec1's signature over the document and the reference `uri` with the transforms, the
  // referenced file holding `bytes` (or, for "#x", the item holding them).
  std::string XmlsecSigned(const std::string& uri, const std::string& transforms,
                           const std::string& bytes) const {
    kz4test::XmlsecTemplate parts;
    parts.references = {uri};
    parts.transforms = transforms;
    if (uri == "#x") {
      parts.enveloped = false;
      parts.document = "<doc xmlns:p=\"urn:p\"><p:item Id=\"x\">" + bytes + "</p:item></doc>";
    } else {
      m_dir.WriteFile("base/" + uri, bytes);
    }
    return kz4test::XmlsecSigned(m_pki, "signer", parts, Base());
  }

  // The library's verdict with the referenced file holding `bytes` on the route.
  Verdict Verified(const std::string& text, const std::string& uri, const std::string& bytes,
                   Route route) const {
    KZ4XMLDSig verifier;
    EXPECT_TRUE(verifier.SetBaseURI((Base().string() + "/").c_str()));
    if (route == Route::kContent) {
      fs::remove(Base() / uri);
      EXPECT_TRUE(verifier.SetFileContent(1, uri.c_str(), bytes.data(),
                                          static_cast<uint32_t>(bytes.size())));
    } else {
      m_dir.WriteFile("base/" + uri, bytes);
    }
    return kz4test::VerifyText(verifier, text);
  }

  // xmlsec1's verdict with the referenced file holding `bytes`.
  bool XmlsecAccepts(const std::string& text, const std::string& uri,
                     const std::string& bytes) const {
    kz4test::TempDir beside;
    beside.WriteFile(uri, bytes);
    return kz4test::XmlsecVerify(beside.WriteFile("signed.xml", text), m_pki,
                                 KZ4XMLDSIG_KEYINFO_X509)
        .empty();
  }

  // xmlsec1's verdict on a signature over "#x", the item's Id declared to it.
  bool XmlsecAcceptsById(const std::string& text) const {
    const fs::path file = m_dir.WriteFile("by-id.xml", text);
    return kz4test::RunProcess({"xmlsec1", "--verify", "--id-attr:Id", "urn:p:item",
                                "--trusted-pem", (m_pki / "root.crt").string(), "--untrusted-pem",
                                (m_pki / "intermediate.crt").string(), file.string()})
               .exitCode == 0;
  }

  std::string Address(const kz4test::ServedFile& served) const {
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + served.path();
  }

  fs::path m_pki;
  int m_httpPort = 0;
  kz4test::TempDir m_dir;
};

void ExpectValid(const Verdict& verdict) {
  EXPECT_TRUE(verdict.ran && verdict.valid)
      << std::hex << verdict.code << " " << verdict.description;
  EXPECT_EQ(verdict.code, KZ4ER_OK);
}

// Refused before any digest: never a verdict, and the reason names the reference.
void ExpectRefused(const Verdict& verdict, const std::string& uri) {
  EXPECT_FALSE(verdict.valid);
  EXPECT_FALSE(verdict.ran);
  EXPECT_EQ(verdict.code, KZ4ER_XML_NOT_WELL_FORMED)
      << std::hex << verdict.code << " " << verdict.description;
  EXPECT_NE(verdict.description.find("URI=\"" + uri + "\""), std::string::npos)
      << verdict.description;
}

// One detached reference: what was signed, what the verifier then reads, and the verdict.
struct DetachedCase {
  const char* name;
  std::string uri;
  std::string transforms;
  std::string signedBytes;
  std::string verifiedBytes;
  bool valid;         // else refused as not well formed
  bool xmlsecJudges;  // xmlsec1 is asked too (never where it would fetch)
};

TEST_F(XMLDSigReferenceReading, DetachedOctetsReadAsADocumentAreReadSafelyFirst) {
  const fs::path outside = m_dir.WriteFile("outside.txt", "");
  const kz4test::ServedFile entity("dsig-reference-entity", "");
  const kz4test::ServedFile parameterEntity("dsig-reference-parameter-entity", "");
  constexpr char kBinary[] = "\x00\x01\xFF\xFE<p>&minus;</p>\x80";
  const std::string binary(kBinary, sizeof(kBinary) - 1);
  const std::vector<DetachedCase> cases = {
      {"C14N of a document with an external subset", "doc.xml", kC14n, kAmount, kAmount, true,
       true},
      {"the same under an entity only the external subset declares", "doc.xml", kC14n, kAmount,
       kNegatedAmount, false, true},
      {"the same under an external entity on the loopback server", "doc.xml", kC14n, kAmount,
       WithExternalEntity(Address(entity)), false, false},
      {"the same under an external entity in a file outside the base folder", "doc.xml", kC14n,
       kAmount, WithExternalEntity("file://" + outside.string()), false, false},
      {"the same under an external parameter entity", "doc.xml", kC14n, kAmount,
       WithExternalParameterEntity(Address(parameterEntity)), false, false},
      {"a binary file without transforms, digested as octets", "file.bin", "", binary, binary, true,
       true},
      {"base64 text under a Base64 transform alone", "doc.b64", kBase64, Base64Of(kNegatedAmount),
       Base64Of(kNegatedAmount), true, true},
      {"base64 text under Base64 then C14N", "doc.b64", std::string(kBase64) + kC14n,
       Base64Of(kAmount), Base64Of(kAmount), true, true},
      {"the same decoding to an entity only the external subset declares", "doc.b64",
       std::string(kBase64) + kC14n, Base64Of(kAmount), Base64Of(kNegatedAmount), false, true},
  };
  for (const DetachedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = XmlsecSigned(c.uri, c.transforms, c.signedBytes);
    ASSERT_FALSE(text.empty());
    if (c.xmlsecJudges) {
      EXPECT_EQ(XmlsecAccepts(text, c.uri, c.verifiedBytes), c.valid);
    }
    for (const Route route : {Route::kBaseFolder, Route::kContent}) {
      SCOPED_TRACE(route == Route::kBaseFolder ? "file under the base folder" : "given content");
      const Verdict verdict = Verified(text, c.uri, c.verifiedBytes, route);
      if (c.valid) {
        ExpectValid(verdict);
      } else {
        ExpectRefused(verdict, c.uri);
      }
    }
  }
  // Nothing an edited file named was asked for.
  EXPECT_FALSE(kz4test::HttpServerLogMentions(entity.path()));
  EXPECT_FALSE(kz4test::HttpServerLogMentions(parameterEntity.path()));
}

// A reference given by address to SetXMLToSign is read once: the safe reader's check and
// xml-security-c's digest take the same octets, though the server answers the digest's request
// with an external entity, and nothing that entity names is asked for.
TEST_F(XMLDSigReferenceReading, ReferenceByAddressIsReadOnceForCheckAndDigest) {
  const kz4test::ServedFile entity("dsig-once-entity", "");
  const kz4test::ServedFile document("doc.xml", kAmount, WithExternalEntity(Address(entity)));
  const std::string text = XmlsecSigned("doc.xml", kC14n, kAmount);
  ASSERT_FALSE(text.empty());
  KZ4XMLDSig verifier;
  ASSERT_TRUE(verifier.SetXMLToSign(0, "doc.xml", Address(document).c_str()));
  ExpectValid(kz4test::VerifyText(verifier, text));
  EXPECT_FALSE(kz4test::HttpServerLogMentions(entity.path()));
}

// A same-document reference whose Base64 transform decodes the item's text and whose C14N then
// reads it: the genuine one xmlsec1 accepts; its edit to an entity declared nowhere read is never
// valid here, as xmlsec1 refuses it too. (xml-security-c built without XPath takes no Base64 text
// from nodes, so it stops such a reference before any octets are decoded.)
TEST_F(XMLDSigReferenceReading, SameDocumentBase64ThenC14nEditedIsNeverValid) {
  const std::string transforms = std::string(kBase64) + kC14n;
  const std::string genuine = XmlsecSigned("#x", transforms, Base64Of(kAmount));
  ASSERT_FALSE(genuine.empty());
  const std::string edited =
      kz4test::Replaced(genuine, Base64Of(kAmount), Base64Of(kNegatedAmount));
  EXPECT_TRUE(XmlsecAcceptsById(genuine));
  EXPECT_FALSE(XmlsecAcceptsById(edited));
  KZ4XMLDSig verifier;
  const Verdict verdict = kz4test::VerifyText(verifier, edited);
  EXPECT_FALSE(verdict.valid);
  EXPECT_NE(verdict.code, KZ4ER_OK) << verdict.description;
}

// A KeyInfo's RetrievalMethod with transforms is followed while the signature is loaded, before
// any reference: its octets are read safely first, for verification and analysis alike, and
// nothing they name is fetched. Analysis reaches, like verification, only the base folder.
TEST_F(XMLDSigReferenceReading, RetrievalMethodOctetsAreReadSafelyBeforeLoading) {
  const kz4test::ServedFile entity("dsig-retrieval-entity", "");
  const kz4test::ServedFile retrieved("dsig-retrieval-address", "<p>100 PLN</p>");
  const std::string genuine = kz4test::XmlsecSigned(m_pki, "signer", kz4test::XmlsecTemplate{});
  ASSERT_FALSE(genuine.empty());
  const auto withRetrieval = [&](const std::string& uri, const std::string& transforms) {
    const std::string method =
        "<RetrievalMethod URI=\"" + uri + "\">" +
        (transforms.empty() ? "" : "<Transforms>" + transforms + "</Transforms>") +
        "</RetrievalMethod>";
    return kz4test::Replaced(genuine, "<KeyInfo>", "<KeyInfo>" + method);
  };
  const struct {
    const char* name;
    std::string text;
    std::string file;  // k.xml in the base folder
  } refused[] = {
      {"C14N over an external entity", withRetrieval("k.xml", kC14n),
       WithExternalEntity(Address(entity))},
      {"Base64 then C14N over an external entity",
       withRetrieval("k.xml", std::string(kBase64) + kC14n),
       Base64Of(WithExternalEntity(Address(entity)))},
      {"C14N over an entity only the external subset declares", withRetrieval("k.xml", kC14n),
       kNegatedAmount},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.name);
    m_dir.WriteFile("base/k.xml", row.file);
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetBaseURI((Base().string() + "/").c_str()));
    const Verdict verdict = kz4test::VerifyText(verifier, row.text);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.code, KZ4ER_XML_NOT_WELL_FORMED)
        << std::hex << verdict.code << " " << verdict.description;
    EXPECT_NE(verdict.description.find("RetrievalMethod URI=\"k.xml\""), std::string::npos)
        << verdict.description;
    EXPECT_FALSE(verifier.AnalyzeSignedDocument());
  }
  {
    SCOPED_TRACE("a web address, analysed");
    KZ4XMLDSig analyser;
    ASSERT_TRUE(analyser.SetSignatureFile(1, withRetrieval(Address(retrieved), "").c_str()));
    analyser.AnalyzeSignedDocument();
  }
  EXPECT_FALSE(kz4test::HttpServerLogMentions(entity.path()));
  EXPECT_FALSE(kz4test::HttpServerLogMentions(retrieved.path()));
  // The genuine signature verifies and is analysed as before.
  KZ4XMLDSig verifier;
  ExpectValid(kz4test::VerifyText(verifier, genuine));
  EXPECT_TRUE(verifier.AnalyzeSignedDocument()) << std::hex << verifier.GetLastError();
}

// The library signs a detached reference as octets (no transforms): a file under an entity
// declared nowhere read is signed as it is, never read as XML, and both verifiers agree.
TEST_F(XMLDSigReferenceReading, DetachedOctetsAreSignedAsOctets) {
  const kz4test::SignerStore store(m_pki);
  for (const char* bytes : {kAmount, kNegatedAmount}) {
    SCOPED_TRACE(bytes);
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    ASSERT_TRUE(signer.SetFileContent(1, "doc.xml", bytes, std::strlen(bytes)));
    ASSERT_TRUE(signer.SetSignatureFile(1, kz4test::kVerifiedDocument));
    ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509))
        << std::hex << signer.GetLastError();
    const std::string text = kz4test::SignedText(signer);
    EXPECT_TRUE(XmlsecAccepts(text, "doc.xml", bytes));
    ExpectValid(Verified(text, "doc.xml", bytes, Route::kBaseFolder));
  }
}

}  // namespace
