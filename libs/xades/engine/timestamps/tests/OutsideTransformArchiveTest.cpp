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

#include "tests/ArchiveStampFixture.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "tests/OtherProducerTemplates.h"
#include "ScopedTestTrust.h"
#include "XmlUris.h"

namespace {

namespace fs = std::filesystem;
using engtest::ErrorText;
using engtest::Signed;

using kz4::uri::kBase64Transform;
using kz4::uri::kC14n;
using producerfix::kSignedPropertiesType;
using producerfix::kXades;

// Long enough for openssl to write its base64 in several lines.
constexpr char kContract[] =
    "Umowa nr 5/2026\nStrony: Zaufanie Sp. z o.o. oraz KZ4 Test\n"
    "Przedmiot: dostawa 40 licencji\nKwota: 1000 PLN\n";

// A Signature over one outside reference and its signed properties (signing time and the
// signer's certificate), for xmlsec1 to sign; its unsigned signature properties are empty.
std::string DetachedTemplate(const fs::path& pki, const std::string& reference) {
  const std::string properties =
      "<ds:Object><xades:QualifyingProperties xmlns:xades=\"" + std::string(kXades) +
      "\" Target=\"#S1\"><xades:SignedProperties Id=\"S1-SP\"><xades:SignedSignatureProperties>"
      "<xades:SigningTime>2026-01-01T00:00:00Z</xades:SigningTime>" +
      checkfix::SigningCertificate(checkfix::NamesOf(pki, "signer")) +
      "</xades:SignedSignatureProperties></xades:SignedProperties><xades:UnsignedProperties>"
      "<xades:UnsignedSignatureProperties></xades:UnsignedSignatureProperties>"
      "</xades:UnsignedProperties></xades:QualifyingProperties></ds:Object>";
  return checkfix::SignatureTemplate(
      reference + checkfix::Reference("#S1-SP", {}, kSignedPropertiesType), properties);
}

class OutsideTransformArchive : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    ArchiveStampFixture::SetUp();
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

  // Signed by xmlsec1 with the signer's key, the file the URI names read where the URI map puts
  // it; empty when xmlsec1 fails or does not accept what it made.
  std::string SignedByXmlsec(const std::string& name, const std::string& uri,
                             const std::string& transforms, const fs::path& file) {
    const fs::path input =
        m_dir.WriteFile(name + ".tmpl", DetachedTemplate(m_pki, checkfix::Reference(uri, transforms)));
    const fs::path output = m_dir.path() / (name + ".xml");
    const std::vector<std::string> map = {"--url-map:" + uri, file.string()};
    const kz4test::ProcessResult signing = kz4test::RunProcess(
        {"xmlsec1", "--sign", "--privkey-pem",
         (m_pki / "signer.key").string() + "," + (m_pki / "signer.crt").string(), "--id-attr:Id",
         "SignedProperties", map[0], map[1], "--output", output.string(), input.string()});
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    const kz4test::ProcessResult checked = signtest::XmlsecVerify(m_pki, output, "S1", map);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    return signing.exitCode == 0 && checked.exitCode == 0 ? kz4test::ReadFileBytes(output)
                                                          : std::string();
  }

  bool XmlsecAccepts(const std::string& text, const std::string& uri) const {
    const fs::path file = m_dir.WriteFile("judged.xml", text);
    const kz4test::ProcessResult run = signtest::XmlsecVerify(
        m_pki, file, "S1", {"--url-map:" + uri, m_encoded.string()});
    return run.exitCode == 0;
  }

  fs::path m_plain;
  fs::path m_encoded;
};

// How the verifier is given the outside document.
enum class Given { kByAddress, kPlainFileByAddress, kBytes, kNothing };

std::unique_ptr<KZ4XAdES> LoadedWith(const std::string& text, const std::string& name,
                                     Given given, const fs::path& encoded, const fs::path& plain) {
  auto x = std::make_unique<KZ4XAdES>();
  EXPECT_TRUE(x->SetSignatureFile(1, text.c_str())) << ErrorText(*x);
  const std::string address =
      "file://" + (given == Given::kPlainFileByAddress ? plain : encoded).string();
  const std::string bytes = kz4test::ReadFileBytes(encoded);
  if (given == Given::kByAddress || given == Given::kPlainFileByAddress) {
    EXPECT_TRUE(x->SetFileContent(0, name.c_str(),
                                  reinterpret_cast<const unsigned char*>(address.data()),
                                  static_cast<uint32_t>(address.size())))
        << ErrorText(*x);
  } else if (given == Given::kBytes) {
    EXPECT_TRUE(x->SetFileContent(1, name.c_str(),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size())))
        << ErrorText(*x);
  }
  return x;
}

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
    std::string text;  // a part of the error description
  } rows[] = {
      {"registered by its address", &relative, "umowa.b64", kContract, Given::kByAddress, true,
       KZ4ER_OK, ""},
      {"read at the address the URI gives", &addressed, absolute, kContract, Given::kNothing, true,
       KZ4ER_OK, ""},
      {"registered, one word changed", &relative, "umowa.b64", changed, Given::kByAddress, false,
       KZ4ER_XADES_DIGEST_DIFFERS, "umowa.b64 wartość skrótu SHA-1 jest niepoprawna (6)"},
      {"registered, no base64 in it", &relative, "umowa.b64", "", Given::kByAddress, false,
       KZ4ER_XADES_DIGEST_DIFFERS, "umowa.b64 wartość skrótu SHA-1 jest niepoprawna (6)"},
      {"the decoded file registered under its name", &relative, "umowa.b64", kContract,
       Given::kPlainFileByAddress, false, KZ4ER_XADES_DIGEST_DIFFERS,
       "umowa.b64 wartość skrótu SHA-1 jest niepoprawna (6)"},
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
    const auto x = LoadedWith(*row.signature, row.uri, row.given, m_encoded, m_plain);
    bool outcome = !row.valid;
    EXPECT_EQ(x->VerifySignature(0, &outcome), row.valid) << ErrorText(*x);
    EXPECT_EQ(outcome, row.valid);
    EXPECT_EQ(x->GetLastError(), row.code) << ErrorText(*x);
    EXPECT_NE(ErrorText(*x).find(row.text), std::string::npos) << ErrorText(*x);
    if (row.given != Given::kPlainFileByAddress && row.given != Given::kBytes) {
      EXPECT_EQ(XmlsecAccepts(*row.signature, row.uri), row.fileHolds == kContract);
    }
  }
}

// A transform that takes a node set cannot be carried out on a file's octets: such a reference
// is refused by name, never digested over the octets as they stand.
TEST_F(OutsideTransformArchive, ANodeSetTransformOverAFileIsRefusedByName) {
  const fs::path document = m_dir.WriteFile("umowa.xml", "<umowa nr=\"5\">1000 PLN</umowa>");
  const std::string signature =
      SignedByXmlsec("canonical", "umowa.xml", checkfix::Transform(kC14n), document);
  ASSERT_FALSE(signature.empty());
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, signature.c_str())) << ErrorText(x);
  const std::string address = "file://" + document.string();
  ASSERT_TRUE(x.SetFileContent(0, "umowa.xml",
                               reinterpret_cast<const unsigned char*>(address.data()),
                               static_cast<uint32_t>(address.size())));
  EXPECT_FALSE(x.VerifySignature(0, nullptr));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_UNSUPPORTED_ALGORITHM) << ErrorText(x);
  EXPECT_NE(ErrorText(x).find(kC14n), std::string::npos) << ErrorText(x);
}

TEST_F(OutsideTransformArchive, ABase64FileIsArchivedOverItsDecodedOctets) {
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

  const auto archiving = LoadedWith(base, "umowa.b64", Given::kByAddress, m_encoded, m_plain);
  ASSERT_TRUE(archiving->XadesASign(0, "", Url("b64-a").c_str(), nullptr, nullptr))
      << ErrorText(*archiving);
  const std::string out = Signed(*archiving);
  EXPECT_EQ(tstest::KeptQueryImprint(m_port, "b64-a", m_dir).hex, expected);
  EXPECT_EQ(ExpectedImprint(out, 0), expected);
  EXPECT_TRUE(XmlsecAccepts(out, "umowa.b64"));

  const auto verifier = LoadedWith(out, "umowa.b64", Given::kByAddress, m_encoded, m_plain);
  bool valid = false;
  EXPECT_TRUE(verifier->VerifySignature(0, &valid)) << ErrorText(*verifier);
  EXPECT_TRUE(valid);
  EXPECT_EQ(verifier->VerifyXadesT(0), 0) << ErrorText(*verifier);

  // The file changed: neither the signature nor its stamp holds.
  std::string changed = kContract;
  changed.replace(changed.find("1000"), 4, "9000");
  Encode(changed);
  const auto afterChange = LoadedWith(out, "umowa.b64", Given::kByAddress, m_encoded, m_plain);
  EXPECT_NE(afterChange->VerifyXadesT(0), 0);
  valid = true;
  EXPECT_FALSE(afterChange->VerifySignature(0, &valid));
  EXPECT_FALSE(valid);
  EXPECT_EQ(afterChange->GetLastError(), KZ4ER_XADES_DIGEST_DIFFERS) << ErrorText(*afterChange);
}

}  // namespace
