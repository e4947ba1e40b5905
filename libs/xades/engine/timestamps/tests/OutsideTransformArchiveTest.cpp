// A detached signature that xmlsec1 makes over a file kept as base64 text: its Reference names
// the file and decodes it through the base64 transform, so the digest is over the decoded octets.
// The engine verifies it with the file it names (registered, or read at its address) as xmlsec1
// does, archives it over the same octets as lxml's reading of the archive input takes, and a
// changed file holds neither the signature nor the stamp.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "OutsideReferenceFixture.h"
#include "common/KZ4XAdESCodes.h"
#include "ScopedTestTrust.h"
#include "XmlUris.h"
#include "TrustedTestPki.h"

namespace {

namespace fs = std::filesystem;
using engtest::ErrorText;
using engtest::Signed;

using kz4::uri::kBase64Transform;
using outsidefix::Given;
using outsidefix::LoadedWith;

// Long enough for openssl to write its base64 in several lines.
constexpr char kContract[] =
    "Umowa nr 5/2026\nStrony: Zaufanie Sp. z o.o. oraz KZ4 Test\n"
    "Przedmiot: dostawa 40 licencji\nKwota: 1000 PLN\n";

class OutsideTransformArchive : public outsidefix::OutsideReferenceFixture {
 protected:
  void SetUp() override {
    OutsideReferenceFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_plain = m_dir.WriteFile("umowa.txt", kContract);
    m_encoded = m_dir.path() / "umowa.b64";
    Encode(kContract);
  }

  // umowa.b64 holding the octets as openssl writes base64 (lines of 64 characters).
  void Encode(const std::string& octets) const {
    const fs::path plain = m_dir.WriteFile("plain.bin", octets);
    signtest::RunOk({"openssl", "base64", "-in", plain.string(), "-out", m_encoded.string()});
  }

  fs::path m_plain;
  fs::path m_encoded;
};

TEST_F(OutsideTransformArchive, ABase64FileIsVerifiedAsItsTransformDecodesIt) {
  const kz4test::ScopedTestTrust trust(m_pki);
  const std::string absolute = "file://" + m_encoded.string();
  const std::string relative =
      SignedByXmlsec("relative", "umowa.b64", checkfix::Transform(kBase64Transform), m_encoded);
  const std::string addressed =
      SignedByXmlsec("addressed", absolute, checkfix::Transform(kBase64Transform), m_encoded);
  ASSERT_FALSE(relative.empty());
  ASSERT_FALSE(addressed.empty());
  // xmlsec1 digested the decoded octets, not the base64 text.
  EXPECT_NE(relative.find(checkfix::Base64Digest("-sha256", kContract)), std::string::npos);

  std::string changed = kContract;
  changed.replace(changed.find("1000"), 4, "9000");
  const struct {
    const char* name;
    const std::string* signature;
    std::string uri;
    std::string fileHolds;  // what umowa.b64 encodes; empty: text that is no base64
    Given given;
    bool valid;
    uint32_t code;
    std::string text;     // a part of the error description
    bool decoded = false;  // the decoded file is given in its place
  } rows[] = {
      {"registered by its address", &relative, "umowa.b64", kContract, Given::kByAddress, true,
       KZ4ER_OK, ""},
      {"read at the address the URI gives", &addressed, absolute, kContract, Given::kNothing, true,
       KZ4ER_OK, ""},
      {"registered, one word changed", &relative, "umowa.b64", changed, Given::kByAddress, false,
       KZ4ER_XADES_DIGEST_DIFFERS, "umowa.b64 wartość skrótu SHA-256 jest niepoprawna (6)"},
      {"registered, no base64 in it", &relative, "umowa.b64", "", Given::kByAddress, false,
       KZ4ER_XADES_DIGEST_DIFFERS, "umowa.b64 wartość skrótu SHA-256 jest niepoprawna (6)"},
      {"the decoded file registered under its name", &relative, "umowa.b64", kContract,
       Given::kByAddress, false, KZ4ER_XADES_DIGEST_DIFFERS,
       "umowa.b64 wartość skrótu SHA-256 jest niepoprawna (6)", true},
      {"read at its address, one word changed", &addressed, absolute, changed, Given::kNothing,
       false, KZ4ER_XADES_BAD_REFERENCE, absolute + KZ4_OUTSIDE_UNREADABLE_TEXT},
      {"not located", &relative, "umowa.b64", kContract, Given::kNothing, false,
       KZ4ER_XADES_BAD_REFERENCE, std::string("umowa.b64") + KZ4_OUTSIDE_UNREADABLE_TEXT},
      // Bytes given without an address are kept as their digests: no transform can be taken.
      {"registered by its bytes", &relative, "umowa.b64", kContract, Given::kBytes, false,
       KZ4ER_XADES_BAD_REFERENCE, std::string("umowa.b64") + KZ4_OUTSIDE_UNREADABLE_TEXT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.fileHolds.empty()) {
      m_dir.WriteFile("umowa.b64", "*** nie base64 ***\n");
    } else {
      Encode(row.fileHolds);
    }
    const auto x = LoadedWith(*row.signature, row.uri, row.given, row.decoded ? m_plain : m_encoded);
    bool outcome = !row.valid;
    EXPECT_EQ(x->VerifySignature(0, &outcome), row.valid) << ErrorText(*x);
    EXPECT_EQ(outcome, row.valid);
    EXPECT_EQ(x->GetLastError(), row.code) << ErrorText(*x);
    EXPECT_NE(ErrorText(*x).find(row.text), std::string::npos) << ErrorText(*x);
    if (!row.decoded && row.given != Given::kBytes) {
      EXPECT_EQ(XmlsecAccepts(*row.signature, row.uri, m_encoded), row.fileHolds == kContract);
    }
  }
}

TEST_F(OutsideTransformArchive, ABase64FileIsArchivedOverItsDecodedOctets) {
  kz4test::TrustTestPki(m_pki);  // the stamps' authority, judged before a stamp is written
  const kz4test::ScopedTestTrust trust(m_pki);
  const std::string signedText =
      SignedByXmlsec("archived", "umowa.b64", checkfix::Transform(kBase64Transform), m_encoded);
  ASSERT_FALSE(signedText.empty());
  // An archive time stamp goes onto a signature with validation values (xmlsec1 wrote the
  // empty unsigned properties as an empty-element tag).
  const std::string base = WithValidationValues(archivetest::ReplaceFirst(
      signedText, "<xades:UnsignedSignatureProperties/>",
      std::string("<xades:UnsignedSignatureProperties>") + archivetest::kUnsignedEnd));
  const std::string expected = ExpectedImprint(base, -1);

  const auto archiving = LoadedWith(base, "umowa.b64", Given::kByAddress, m_encoded);
  ASSERT_TRUE(archiving->XadesASign(0, "", Url("b64-a").c_str(), nullptr, nullptr))
      << ErrorText(*archiving);
  const std::string out = Signed(*archiving);
  EXPECT_EQ(tstest::KeptQueryImprint(m_port, "b64-a", m_dir).hex, expected);
  EXPECT_EQ(ExpectedImprint(out, 0), expected);
  EXPECT_TRUE(XmlsecAccepts(out, "umowa.b64", m_encoded));

  const auto verifier = LoadedWith(out, "umowa.b64", Given::kByAddress, m_encoded);
  bool valid = false;
  EXPECT_TRUE(verifier->VerifySignature(0, &valid)) << ErrorText(*verifier);
  EXPECT_TRUE(valid);
  EXPECT_EQ(verifier->VerifyXadesT(0), 0) << ErrorText(*verifier);

  // The file changed: neither the signature nor its stamp holds.
  std::string changed = kContract;
  changed.replace(changed.find("1000"), 4, "9000");
  Encode(changed);
  const auto afterChange = LoadedWith(out, "umowa.b64", Given::kByAddress, m_encoded);
  EXPECT_NE(afterChange->VerifyXadesT(0), 0);
  valid = true;
  EXPECT_FALSE(afterChange->VerifySignature(0, &valid));
  EXPECT_FALSE(valid);
  EXPECT_EQ(afterChange->GetLastError(), KZ4ER_XADES_DIGEST_DIFFERS) << ErrorText(*afterChange);
}

}  // namespace
