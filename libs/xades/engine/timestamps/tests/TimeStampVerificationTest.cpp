// VerifyXadesT: tokens over the signature value in each form this engine and other tools stamp,
// and hand-edited genuine T signatures an attacker could make, none of which may verify.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "tests/TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using tstest::Bytes;
using tstest::TokenTextOf;
using tstest::WithTokenText;

constexpr char kDsigNs[] = "http://www.w3.org/2000/09/xmldsig#";

std::string Base64(const Bytes& bytes) { return BytesToBase64Text(bytes); }

// The unsigned signature properties' content of the first signature, and where it ends.
size_t UnsignedEnd(const std::string& document) {
  return document.find("</xades:UnsignedSignatureProperties>");
}

class TimeStampVerification : public tstest::TimeStampTest {
 protected:
  // A skip raised in the base SetUp does not stop this override by itself, so the early return
  // keeps the store and the authority from being built for a skipped test.
  void SetUp() override {
    tstest::TimeStampTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_store = std::make_unique<signtest::SignerStore>(m_pki);
    m_authority = std::make_unique<tstest::OfflineAuthority>(m_pki);
  }

  // Returns a signed document that has no time stamp yet. The steps use non-fatal expectations, so
  // a failed one is reported and the helper still returns what the engine holds.
  std::string SignedText(const char* object) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(m_pki / "signer.der").c_str()));
    EXPECT_TRUE(x.SetXMLToSign(1, "", object));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << ErrorText(x);
    return Signed(x);
  }

  // The trust object lives until this helper returns, so the later Verify calls run outside its
  // scope. The tag ends up in the path of the authority's URL, which keeps the requests of one
  // test apart.
  std::string Stamped(const std::string& document, const std::string& tag) {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);  // a stamp is written only so
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    EXPECT_TRUE(x.XadesTSign(0, "", tstest::Url(m_port, "/tsa/" + tag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    return Signed(x);
  }

  // Each call uses a fresh engine, so no case inherits state or an error from the one before. A
  // document that does not load gives 1, which no case expects, so the comparison fails as well.
  int32_t Verify(const std::string& document, int32_t index) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      ADD_FAILURE() << "not loaded: " << ErrorText(x);
      return 1;
    }
    const int32_t result = x.VerifyXadesT(index);
    // The last error is KZ4ER_INTERNAL_ERROR after success too: callers have to judge by the
    // returned number, and only -1 comes with an error code of its own.
    if (result != -1) {
      EXPECT_EQ(x.GetLastError(), KZ4ER_INTERNAL_ERROR);
    }
    return result;
  }

  std::unique_ptr<signtest::SignerStore> m_store;
  std::unique_ptr<tstest::OfflineAuthority> m_authority;
};

// One genuine stamped document is the base for nearly all cases: its token is replaced, damaged or
// joined by a second one, while the signature itself stays as it was. That way a result can only
// come from the token.
TEST_F(TimeStampVerification, TokensOverEachStampedTextAndTheirForgeries) {
  const std::string plain = SignedText("<a>1</a>");
  const std::string stamped = Stamped(plain, "verify-1");
  const std::string other = Stamped(SignedText("<b>2</b>"), "verify-2");
  const std::string t1 = CanonicalSignatureValue(stamped);
  // T3 below is built by hand with this same declaration, so the test first makes sure that the
  // canonical text carries it.
  ASSERT_NE(t1.find(std::string("xmlns:ds=\"") + kDsigNs + "\""), std::string::npos) << t1;
  const size_t id = t1.find(" Id=\"");
  ASSERT_NE(id, std::string::npos) << t1;
  // Cuts the Id attribute with its leading space. The five skipped characters are the space, Id,
  // the equals sign and the opening quote, so the search finds the closing quote: a start tag
  // ending in Id="v"> then ends right after the attribute before it.
  const std::string t2 = t1.substr(0, id) + t1.substr(t1.find('"', id + 5) + 1);
  const std::string value = tstest::ElementText(stamped, "SignatureValue");
  // Unlike T2, which keeps whatever else the canonical start tag holds, this form has the ds
  // declaration and nothing more.
  const std::string t3 = std::string("<ds:SignatureValue xmlns:ds=\"") + kDsigNs + "\">" + value +
                         "</ds:SignatureValue>";

  const Bytes ours = Base64TextToBytes(TokenTextOf(stamped));
  Bytes flipped = ours;
  flipped.back() ^= 0x01;  // the last byte of the authority's signature
  Bytes trailing = ours;
  // The token remains a complete structure followed by one spare byte, so a reader that stops at
  // the end of the first structure would miss it.
  trailing.push_back(0x00);
  const std::string otherToken = TokenTextOf(other);
  const size_t end = UnsignedEnd(stamped);
  ASSERT_NE(end, std::string::npos);
  // The genuine stamp stays first and the foreign one follows it, so the expected -5 shows that
  // one matching stamp does not make up for another that does not match.
  const std::string secondFromOther =
      stamped.substr(0, end) + "<xades:SignatureTimeStamp Id=\"SignatureTimeStamp-Id-7\">" +
      "<xades:EncapsulatedTimeStamp Id=\"EncapsulatedTimeStamp-Id-7\">" + otherToken +
      "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>" + stamped.substr(end);
  // A signed message over data that is no TSTInfo, by the authority's own key.
  const auto data = m_dir.WriteFile("content.txt", "not a TSTInfo");
  const auto cms = m_dir.path() / "cms.der";
  // The content is embedded with -nodetach, so the message is complete and signed by the
  // authority's key. Only the kind of content is wrong, which is why the case expects -4 and not
  // -3.
  signtest::RunOk({"openssl", "cms", "-sign", "-binary", "-nodetach", "-in", data.string(),
                   "-signer", (m_pki / "tsa.crt").string(), "-inkey", (m_pki / "tsa.key").string(),
                   "-outform", "DER", "-out", cms.string()});

  // A negative index asks for the signature time stamps, zero and above for an archive time stamp.
  // The cases fix 0 as verified, -2 as no such stamp, -3 as a token that is malformed or has a
  // broken signature, -4 as content of the wrong kind and -5 as an imprint of other data.
  struct Case {
    const char* name;
    std::string document;
    int32_t index;
    int32_t result;
  };
  const Case cases[] = {
      {"our token", stamped, -1, 0},
      {"any negative index", stamped, -7, 0},
      {"no time stamp", plain, -1, -2},
      {"no archive time stamp", stamped, 0, -2},
      {"index past the last archive time stamp", stamped, 4, -2},
      {"T2: without the Id attribute", WithTokenText(stamped, Base64(m_authority->TokenOver(t2))),
       -1, 0},
      {"T3: the bare element", WithTokenText(stamped, Base64(m_authority->TokenOver(t3))), -1, 0},
      {"SHA-256 imprint", WithTokenText(stamped, Base64(m_authority->TokenOver(t1, "-sha256"))),
       -1, 0},
      {"SHA-512 imprint", WithTokenText(stamped, Base64(m_authority->TokenOver(t1, "-sha512"))),
       -1, 0},
      {"token over other data", WithTokenText(stamped, Base64(m_authority->TokenOver("inne"))),
       -1, -5},
      {"SHA-256 token over other data",
       WithTokenText(stamped, Base64(m_authority->TokenOver("inne", "-sha256"))), -1, -5},
      {"token of another signature", WithTokenText(stamped, otherToken), -1, -5},
      {"second stamp from another document", secondFromOther, -1, -5},
      {"flipped byte in the token's signature", WithTokenText(stamped, Base64(flipped)), -1, -3},
      {"bytes after the token", WithTokenText(stamped, Base64(trailing)), -1, -3},
      {"comment in the token text",
       WithTokenText(stamped, TokenTextOf(stamped).insert(40, "<!-- x -->")), -1, -3},
      {"element after the token text",
       WithTokenText(stamped, TokenTextOf(stamped) + "<xades:Extra/>"), -1, -3},
      {"character outside base64", WithTokenText(stamped, "!" + TokenTextOf(stamped)), -1, -3},
      {"empty token", WithTokenText(stamped, ""), -1, -3},
      {"signed content that is not a TSTInfo",
       WithTokenText(stamped, Base64(tstest::Bytes(signtest::ReadBytes(cms)))), -1, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verify(c.document, c.index), c.result);
  }
}

TEST_F(TimeStampVerification, NoDocumentOrNoSignature) {
  KZ4XAdES empty;
  // Without a document the call fails with -1 and a code, but the error text stays empty.
  EXPECT_EQ(empty.VerifyXadesT(-1), -1);
  EXPECT_EQ(empty.GetLastError(), KZ4ER_BAD_DATA);
  EXPECT_EQ(ErrorText(empty), "");

  KZ4XAdES none;
  const auto log = m_dir.path() / "verify.log";
  none.LogAllOperation(log.string().c_str());
  ASSERT_TRUE(none.SetSignatureFile(1, "<dokument>bez podpisu</dokument>"));
  EXPECT_EQ(none.VerifyXadesT(-1), -1);
  EXPECT_EQ(none.GetLastError(), KZ4ER_XML_NOT_CREATED);
  // Logging is switched to a null path before the file is read back.
  none.LogAllOperation(nullptr);
  // The log line is matched word for word, with its name and number, so changing the logged text
  // breaks this test.
  EXPECT_NE(kz4test::ReadFileBytes(log).find(
                "SignXadesXL - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 6310"),
            std::string::npos);
}

// Signatures made by xadesjs, time-stamped in the test as XAdES defines it: a token over the
// inclusive canonical SignatureValue element, added with openssl.
TEST_F(TimeStampVerification, TokensAddedToOtherToolsSignatures) {
  struct Case {
    const char* name;
    const char* document;
  };
  // Inclusive canonicalization copies the namespace declarations in scope onto the element, so
  // declaring the same namespace with a prefix or as the default can change the text that is
  // stamped.
  const Case cases[] = {
      {"prefixed namespaces",
       "<f:Faktura xmlns:f=\"urn:kz4:faktura\"><f:Pozycja Id=\"data1\">1</f:Pozycja></f:Faktura>"},
      {"default namespace",
       "<Faktura xmlns=\"urn:kz4:faktura\"><Pozycja Id=\"data1\">1</Pozycja>"
       "</Faktura>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = m_dir.WriteFile(
        "options.json", std::string("{\"document\": \"") +
                            [&] {
                              std::string escaped;
                              for (const char ch : std::string(c.document)) {
                                // Only quotes are escaped for the JSON string, which is enough
                                // because the documents above hold no backslashes or control
                                // characters. Id="data1" becomes Id=\"data1\".
                                escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
                              }
                              return escaped;
                            }() +
                            "\"}");
    const auto out = m_dir.path() / "xadesjs.xml";
    const kz4test::ProcessResult signing = kz4test::RunProcess(
        {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs-options.mjs",
         (m_pki / "signer.p8.der").string(), (m_pki / "signer.der").string(), options.string(),
         out.string()});
    // This one exit code means the tool could not be had and skips the whole test, the remaining
    // case included. Every other non-zero code is a failure.
    if (signing.exitCode == tstest::kNoRegistry) {
      GTEST_SKIP() << "xadesjs not installed: " << signing.err;
    }
    ASSERT_EQ(signing.exitCode, 0) << signing.err;
    const std::string signedText = kz4test::ReadFileBytes(out);
    const std::string canonical = CanonicalSignatureValue(signedText);
    ASSERT_FALSE(canonical.empty());

    // The unsigned properties are appended as XAdES places them, inside QualifyingProperties.
    const auto withToken = [&](const Bytes& token) {
      std::string document = signedText;
      const size_t close = document.find("</xades:QualifyingProperties>");
      EXPECT_NE(close, std::string::npos) << document;
      document.insert(close,
                      "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>"
                      "<xades:SignatureTimeStamp Id=\"ts1\"><xades:EncapsulatedTimeStamp>" +
                          Base64(token) +
                          "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>"
                          "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>");
      return document;
    };
    for (const char* hash : {"-sha1", "-sha256"}) {
      SCOPED_TRACE(hash);
      EXPECT_EQ(Verify(withToken(m_authority->TokenOver(canonical, hash)), -1), 0);
      // One added space in the stamped text must turn 0 into -5, which proves that the result
      // above depends on the exact canonical bytes.
      EXPECT_EQ(Verify(withToken(m_authority->TokenOver(canonical + " ", hash)), -1), -5);
    }
  }
}

}  // namespace
