// Verification of loaded signatures by the engine: signatures it made, and crafted files that a
// verifier must refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;

using signtest::RunOk;
using signtest::SignerStoreTest;
using signtest::XmlsecVerify;

// The text between the first open and the next close after it.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t start = text.find(open);
  const size_t end = start == std::string::npos ? start : text.find(close, start + open.size());
  EXPECT_NE(end, std::string::npos) << open;
  return end == std::string::npos ? std::string()
                                  : text.substr(start + open.size(), end - start - open.size());
}

class Verification : public SignerStoreTest {
 protected:
  // An enveloping XAdES-BES signature over one embedded XML document; the canonical SignedInfo
  // it signed comes back in signedInfo.
  std::string SignOne(std::string* signedInfo = nullptr) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<order no=\"1\"><sum>100</sum></order>"));
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << ErrorText(x);
    if (signedInfo != nullptr) {
      *signedInfo = KZ4XAdESTestAccess::EnvelopedText(x);
    }
    return Signed(x);
  }

  // Loads the text and verifies signature 0; the error text, or "" when it verifies.
  std::string Verify(const std::string& text, uint32_t* code = nullptr) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    bool outcome = true;
    const bool ok = x.VerifySignature(0, &outcome);
    EXPECT_EQ(ok, outcome);
    if (code != nullptr) {
      *code = x.GetLastError();
    }
    EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), 0) << "the digest setting is put back";
    return ok ? "" : ErrorText(x);
  }

  kz4test::TempDir m_dir;
};

TEST_F(Verification, OwnSignatureVerifiesAndChangesAreFound) {
  const std::string text = SignOne();
  EXPECT_EQ(Verify(text), "");
  const std::string value =
      Between(text, "<ds:SignatureValue Id=\"ZOLM-SignatureValue-Id-1\">", "</");
  ASSERT_GT(value.size(), 4u);
  const std::string otherValue =
      (value.compare(0, 4, "AAAA") == 0 ? "BBBB" : "AAAA") + value.substr(4);

  const struct {
    const char* name;
    std::string from;
    std::string to;
    uint32_t code;
  } rows[] = {
      {"changed embedded object", "<sum>100</sum>", "<sum>900</sum>", KZ4ER_XADES_DIGEST_DIFFERS},
      {"changed signing time", "<xades:SigningTime>2", "<xades:SigningTime>1",
       KZ4ER_XADES_DIGEST_DIFFERS},
      {"changed signature value", value, otherValue, KZ4ER_XADES_BAD_SIGNATURE_VALUE},
      {"unknown signature method", "xmldsig#rsa-sha1", "xmldsig-more#rsa-md5",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string changed = text;
    const size_t at = changed.find(row.from);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, row.from.size(), row.to);
    uint32_t code = 0;
    EXPECT_NE(Verify(changed, &code), "");
    EXPECT_EQ(code, row.code);
  }
}

// A copy of the signed properties with the same Id, placed before the real ones, must not be
// what gets checked, nor pass unnoticed.
TEST_F(Verification, SignaturePropertiesWrappingIsRefused) {
  const std::string text = SignOne();
  const size_t start = text.find("<xades:SignedProperties");
  const size_t end = text.find("</xades:SignedProperties>") + 25;
  ASSERT_NE(start, std::string::npos);
  std::string forged = text.substr(start, end - start);
  forged.replace(forged.find("<xades:SigningTime>") + 19, 4, "1999");
  std::string wrapped = text;
  const size_t firstObject = wrapped.find("<ds:Object");
  wrapped.insert(firstObject,
                 "<ds:Object><xades:QualifyingProperties "
                 "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\">" +
                     forged + "</xades:QualifyingProperties></ds:Object>");
  uint32_t code = 0;
  const std::string error = Verify(wrapped, &code);
  EXPECT_EQ(code, KZ4ER_XADES_BAD_REFERENCE);
  EXPECT_NE(error.find("more than once"), std::string::npos) << error;
}

// The signed SignedInfo signed again by another valid certificate: the value checks out with
// the certificate in KeyInfo, but the signed properties still name the first signer.
TEST_F(Verification, ResignedByAnotherCertificateIsRefused) {
  std::string signedInfo;
  const std::string text = SignOne(&signedInfo);
  ASSERT_FALSE(signedInfo.empty());
  const auto info = m_dir.WriteFile("signedinfo.xml", signedInfo);
  const std::string signature = RunOk(
      {"openssl", "dgst", "-sha1", "-sign", (m_pki / "signer-onhold.key").string(), info.string()});
  const std::string value = RunOk({"openssl", "base64", "-A"}, signature);
  const std::string certificate =
      RunOk({"openssl", "base64", "-A", "-in", (m_pki / "signer-onhold.der").string()});

  std::string resigned = text;
  const std::string valueOpen = "<ds:SignatureValue Id=\"ZOLM-SignatureValue-Id-1\">";
  const size_t valueAt = resigned.find(valueOpen) + valueOpen.size();
  resigned.replace(valueAt, resigned.find("</", valueAt) - valueAt, value);
  const std::string certificateOpen = "<ds:X509Certificate>";
  const size_t certificateAt = resigned.find(certificateOpen) + certificateOpen.size();
  resigned.replace(certificateAt, resigned.find("</", certificateAt) - certificateAt, certificate);

  // The forgery is a valid XML signature as such: xmlsec1 accepts its value.
  const auto file = m_dir.WriteFile("resigned.xml", resigned);
  EXPECT_EQ(XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1").exitCode, 0);
  uint32_t code = 0;
  const std::string error = Verify(resigned, &code);
  EXPECT_EQ(code, KZ4ER_XADES_OTHER_SIGNER) << error;
  EXPECT_NE(error.find("#ZOLM-SignedProperties-Id-1"), std::string::npos) << error;
}

// Qualifying properties that no reference covers: a valid XML signature (made here by xmlsec1)
// carrying unsigned XAdES properties.
TEST_F(Verification, UncoveredQualifyingPropertiesAreRefused) {
  const std::string qualifying =
      "<Object><xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
      "Target=\"#S\"><xades:SignedProperties Id=\"SP\"><xades:SignedSignatureProperties>"
      "<xades:SigningTime>2001-01-01T00:00:00Z</xades:SigningTime>"
      "</xades:SignedSignatureProperties></xades:SignedProperties>"
      "</xades:QualifyingProperties></Object>";
  for (const bool withProperties : {false, true}) {
    SCOPED_TRACE(withProperties);
    const std::string tmpl =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
        "<Reference URI=\"#data\"><DigestMethod "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/></Reference>"
        "</SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo>"
        "<Object Id=\"data\">payload</Object>" +
        std::string(withProperties ? qualifying : "") + "</Signature>";
    const auto input = m_dir.WriteFile("template.xml", tmpl);
    const auto output = m_dir.path() / "signed.xml";
    RunOk({"xmlsec1", "--sign", "--privkey-pem",
           (m_pki / "signer.key").string() + "," + (m_pki / "signer.crt").string(), "--output",
           output.string(), input.string()});
    uint32_t code = 0;
    const std::string error = Verify(kz4test::ReadFileBytes(output), &code);
    if (withProperties) {
      EXPECT_EQ(code, KZ4ER_XADES_BAD_REFERENCE);
      EXPECT_NE(error.find("(12)"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "") << "a plain XML signature verifies";
    }
  }
}

// A mark record that an earlier call left behind must not touch the text verified now, even
// when that text holds the mark's characters.
TEST_F(Verification, LeftoverMarkRecordsDoNotTouchTheDocument) {
  KZ4XAdES signer;
  ASSERT_TRUE(signer.SetXMLToSign(1, "", "<note>S100E and S101E</note>"));
  ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(signer.SignEx(0, "", "", 1, 0, 2)) << ErrorText(signer);
  const std::string text = Signed(signer);
  ASSERT_NE(text.find("S100E and S101E"), std::string::npos);

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
  KZ4XAdESTestAccess::Marks(x)->push_back({100, "&amp;", "S100E", "&amp;", "", 1});
  KZ4XAdESTestAccess::Marks(x)->push_back({101, "<!--c-->", "S101E", "<!--c-->", "", 3});
  EXPECT_TRUE(x.VerifySignature(0, nullptr)) << ErrorText(x);
  EXPECT_TRUE(KZ4XAdESTestAccess::CanonicalMarks(x).empty());
}

// A signed file that cannot be read does not hide a change behind it: the references after it are
// judged, and a changed one is what the failure names; with nothing else wrong the unread file
// is. Never valid either way. The files are registered by their paths, as the program hands
// over the files it located.
TEST_F(Verification, AnUnreadFileHidesNoChangeBehindIt) {
  enum class State { kIntact, kChanged, kMissing };
  const std::vector<std::string> names = {"aneks-weryfikacja.txt", "umowa-weryfikacja.txt"};
  const auto path = [&](size_t i) { return m_dir.path() / names[i]; };
  const auto write = [&](size_t i, const std::string& content) { m_dir.WriteFile(names[i], content); };
  const auto sign = [&](bool enveloped) {
    KZ4XAdES x;
    if (enveloped) {
      EXPECT_TRUE(x.SetSignatureFile(1, "<umowa><kwota>100</kwota></umowa>"));
    }
    for (size_t i = 0; i < (enveloped ? 1u : names.size()); ++i) {
      write(i, "Umowa nr " + std::to_string(i) + "\n");
      EXPECT_TRUE(x.SetFileToSign(5, names[i].c_str(), ("file://" + path(i).string()).c_str()));
    }
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(enveloped ? 1 : 0, "", "", 1, 0, 2)) << ErrorText(x);
    return Signed(x);
  };
  const struct {
    const char* name;
    bool enveloped;
    std::vector<State> files;
    bool documentChanged;
    uint32_t code;
    std::string named;  // the start of the error text
  } rows[] = {
      {"both as signed", false, {State::kIntact, State::kIntact}, false, KZ4ER_OK, ""},
      {"the first missing", false, {State::kMissing, State::kIntact}, false,
       KZ4ER_XADES_BAD_REFERENCE, names[0] + " błąd odczytu"},
      {"the first missing, the second changed", false, {State::kMissing, State::kChanged}, false,
       KZ4ER_XADES_DIGEST_DIFFERS, names[1] + " wartość skrótu"},
      {"the first changed, the second missing", false, {State::kChanged, State::kMissing}, false,
       KZ4ER_XADES_DIGEST_DIFFERS, names[0] + " wartość skrótu"},
      {"both missing", false, {State::kMissing, State::kMissing}, false, KZ4ER_XADES_BAD_REFERENCE,
       names[0] + " błąd odczytu"},
      {"enveloped, the file missing", true, {State::kMissing}, false, KZ4ER_XADES_BAD_REFERENCE,
       names[0] + " błąd odczytu"},
      {"enveloped, the file missing and the document changed", true, {State::kMissing}, true,
       KZ4ER_XADES_DIGEST_DIFFERS, "Wartość skrótu SHA-1 dokumentu"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = sign(row.enveloped);
    if (row.documentChanged) {
      text.replace(text.find("<kwota>100"), 10, "<kwota>900");
    }
    for (size_t i = 0; i < row.files.size(); ++i) {
      if (row.files[i] == State::kMissing) {
        std::filesystem::remove(path(i));
      } else if (row.files[i] == State::kChanged) {
        write(i, "Umowa nr 9\n");
      }
    }
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
    for (size_t i = 0; i < row.files.size(); ++i) {
      const std::string address = "file://" + path(i).string();
      x.SetFileContent(0, names[i].c_str(), reinterpret_cast<const unsigned char*>(address.data()),
                       static_cast<uint32_t>(address.size()));
    }
    bool outcome = true;
    EXPECT_EQ(x.VerifySignature(0, &outcome), row.code == KZ4ER_OK);
    EXPECT_EQ(outcome, row.code == KZ4ER_OK);
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    EXPECT_EQ(ErrorText(x).rfind(row.named, 0), 0u) << ErrorText(x);
  }
}

// A signed file changed after signing is refused with a code and a text that names it, however
// the verifier is told of it: registered by its address or its bytes, read from the address the
// signature names, under a SHA-256 reference.
TEST_F(Verification, AChangedOutsideFileIsRefusedWithItsReason) {
  const std::string name = "umowa-zmieniona.txt";
  const std::filesystem::path file = m_dir.path() / name;
  const std::string address = "file://" + file.string();
  enum class Register { kAddress, kBytes, kNone };
  const struct {
    const char* name;
    bool sha256;
    bool referenceByAddress;  // the signature names the file's address, not a name
    Register registered;
    std::string changed;  // the file's content at verification; empty: a folder stands there
    uint32_t code;
    std::string text;
  } rows[] = {
      {"registered by its address", false, false, Register::kAddress, "Umowa nr 9\n",
       KZ4ER_XADES_DIGEST_DIFFERS, name + " wartość skrótu SHA-1 jest niepoprawna (6)"},
      {"registered by its bytes", false, false, Register::kBytes, "Umowa nr 9\n",
       KZ4ER_XADES_DIGEST_DIFFERS, name + " wartość skrótu SHA-1 jest niepoprawna (6)"},
      // The folder cannot be registered, so the name the signature gives is read, and fails.
      {"replaced by a folder", false, false, Register::kAddress, "", KZ4ER_XADES_BAD_REFERENCE,
       name + " błąd odczytu dokumentu (7)"},
      {"SHA-256 reference, registered by its address", true, false, Register::kAddress,
       "Umowa nr 9\n", KZ4ER_XADES_DIGEST_DIFFERS,
       name + " wartość skrótu SHA-256 jest niepoprawna (6)"},
      {"read from the address the signature names", false, true, Register::kNone,
       "Umowa nr 9\n", KZ4ER_XADES_BAD_REFERENCE, address + " błąd odczytu dokumentu (7)"},
      {"SHA-256 reference read from its address", true, true, Register::kNone, "Umowa nr 9\n",
       KZ4ER_XADES_BAD_REFERENCE, address + " błąd odczytu dokumentu (7)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(file);
    m_dir.WriteFile(name, "Umowa nr 1\n");
    std::string text;
    {
      KZ4XAdES signer;
      ASSERT_TRUE(signer.SetHashType(KZ4XADES_HASH_REFERENCES,
                                     row.sha256 ? KZ4XADES_HASH_SHA256 : KZ4XADES_HASH_SHA1));
      ASSERT_TRUE(signer.SetFileToSign(5, (row.referenceByAddress ? address : name).c_str(),
                                       address.c_str()))
          << ErrorText(signer);
      ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
      ASSERT_TRUE(signer.SignEx(0, "", "", 1, 0, 2)) << ErrorText(signer);
      text = Signed(signer);
      ASSERT_TRUE(signer.SetHashType(KZ4XADES_HASH_REFERENCES, KZ4XADES_HASH_SHA1));
    }
    std::filesystem::remove(file);
    if (row.changed.empty()) {
      std::filesystem::create_directory(file);
    } else {
      m_dir.WriteFile(name, row.changed);
    }
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, text.c_str())) << ErrorText(x);
    if (row.registered == Register::kAddress) {
      x.SetFileContent(0, name.c_str(), reinterpret_cast<const unsigned char*>(address.data()),
                       static_cast<uint32_t>(address.size()));
    } else if (row.registered == Register::kBytes) {
      x.SetFileContent(1, name.c_str(), reinterpret_cast<const unsigned char*>(row.changed.data()),
                       static_cast<uint32_t>(row.changed.size()));
    }
    bool outcome = true;
    EXPECT_FALSE(x.VerifySignature(0, &outcome));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    EXPECT_EQ(ErrorText(x), row.text);
  }
}

TEST_F(Verification, ArgumentsAndCounts) {
  const std::string text = SignOne();
  KZ4XAdES x;
  bool outcome = true;
  EXPECT_FALSE(x.VerifySignature(0, &outcome));
  EXPECT_FALSE(outcome);
  EXPECT_EQ(ErrorText(x), "Podpis nie został wykryty(1)");
  ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
  EXPECT_FALSE(x.VerifySignature(-1, &outcome));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_NOT_FOUND);
  EXPECT_FALSE(x.VerifySignature(5, &outcome));
  EXPECT_EQ(ErrorText(x), "Błąd odczytu dokumentu z podpisem (2)");
  EXPECT_TRUE(x.VerifySignature(0, &outcome));
  EXPECT_TRUE(outcome);
  EXPECT_TRUE(KZ4XAdESTestAccess::CanonicalMarks(x).empty());
}

}  // namespace
