// Verification reports only what it checked: signatures made by xmlsec1, xadesjs and the engine,
// edited by hand as an attacker would, and what VerifySignature and the getters make of them.
// Every refusal names its reason; every getter reports what the checked signature covers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignTestSupport.h"
#include "KZ4XMLSignatureChecksSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;
using checkfix::Replace;
using engtest::ErrorText;

constexpr uint32_t kOk = 0x20000000;
constexpr uint32_t kBadReference = 0x20000034;
constexpr uint32_t kBadValue = 0x20000035;
constexpr uint32_t kDigestDiffers = 0x20000036;
constexpr uint32_t kOtherSigner = 0x20000037;
constexpr uint32_t kUnableToCreate = 0xA0030002;

constexpr char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kSignedPropertiesType[] = "http://uri.etsi.org/01903#SignedProperties";
constexpr char kApproval[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfApproval";
constexpr char kSigningTime[] = "2026-02-03T04:05:06Z";

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Base64Of(const fs::path& der) { return checkfix::Base64OfFile(der); }

// What VerifySignature and the getters say of one loaded text.
struct Reading {
  bool verified = false;
  uint32_t code = 0;
  std::string error;
  int32_t certificateLength = 0;  // GetCertificate's result
  std::vector<unsigned char> certificate;
  bool numbered = false;  // GetCertificateNumber(index) succeeded
  std::vector<unsigned char> numberedCertificate;
  std::string numberedError;
  int32_t form = 0;
  int32_t timeLength = 0;
  std::string time;
  uint32_t timeCode = 0;
  int32_t commitment = 0;
  std::string firstFile;
};

Reading Read(const std::string& text, int32_t index = 0) {
  Reading r;
  KZ4XAdES x;
  EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
  r.verified = x.VerifySignature(index, nullptr);
  r.code = x.GetLastError();
  r.error = ErrorText(x);
  r.certificateLength = x.GetCertificate(nullptr, 0);
  if (r.certificateLength > 0) {
    r.certificate.resize(static_cast<size_t>(r.certificateLength));
    x.GetCertificate(r.certificate.data(), r.certificateLength);
  }
  uint32_t length = 0;
  r.numbered = x.GetCertificateNumber(index, nullptr, &length);
  if (r.numbered) {
    std::string base64(length + 1, '\0');
    x.GetCertificateNumber(index, base64.data(), &length);
    base64.resize(length);
    r.numberedCertificate = Bytes(signtest::RunOk({"openssl", "base64", "-d"}, base64 + "\n"));
  } else {
    r.numberedError = ErrorText(x);
  }
  r.form = x.GetXadesType(1, text.c_str(), 0);
  r.timeLength = x.GetSignTime(nullptr, 0);
  r.timeCode = x.GetLastError();
  if (r.timeLength > 0) {
    std::string time(static_cast<size_t>(r.timeLength) + 1, '\0');
    x.GetSignTime(time.data(), r.timeLength);
    r.time = time.c_str();
  }
  r.commitment = x.GetCommitmentType(nullptr);
  std::string file(256, '\0');
  if (x.GetSignFile(file.data(), 255, nullptr, 0) >= 0) {
    r.firstFile = file.c_str();
  }
  return r;
}

// An enveloping signature template (default namespace): a reference to the Object "obj" and, when
// properties is not empty, one to the signed properties "SP" (typed or not) held in a
// QualifyingProperties Object. extra goes after the Objects.
std::string EnvelopingTemplate(const std::string& properties, bool typed = true,
                               const std::string& extra = {}) {
  const std::string digest =
      "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/>";
  std::string references = "<Reference URI=\"#obj\">" + digest + "</Reference>";
  std::string objects = "<Object Id=\"obj\"><data>umowa nr 7</data></Object>";
  if (!properties.empty()) {
    references += "<Reference URI=\"#SP\"" +
                  (typed ? " Type=\"" + std::string(kSignedPropertiesType) + "\"" : "") + ">" +
                  digest + "</Reference>";
    objects += "<Object>" + properties + "</Object>";
  }
  return "<Signature xmlns=\"" + std::string(kDsig) + "\" xmlns:ds=\"" + kDsig +
         "\" Id=\"S\"><SignedInfo><CanonicalizationMethod "
         "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
         "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>" +
         references + "</SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo>" + objects +
         extra + "</Signature>";
}

// QualifyingProperties whose SignedProperties (Id id) hold a signing time, the given
// SigningCertificate and an approval commitment; unsignedPart goes into
// UnsignedSignatureProperties.
std::string Qualifying(const std::string& signingCertificate, const std::string& time = kSigningTime,
                       const std::string& id = "SP", const std::string& unsignedPart = {}) {
  std::string unsignedProperties;
  if (!unsignedPart.empty()) {
    unsignedProperties = "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" +
                         unsignedPart +
                         "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>";
  }
  return "<xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
         "Target=\"#S\"><xades:SignedProperties Id=\"" +
         id + "\"><xades:SignedSignatureProperties><xades:SigningTime>" + time +
         "</xades:SigningTime>" + signingCertificate +
         "</xades:SignedSignatureProperties><xades:SignedDataObjectProperties>"
         "<xades:CommitmentTypeIndication><xades:CommitmentTypeId><xades:Identifier>" +
         kApproval +
         "</xades:Identifier></xades:CommitmentTypeId><xades:AllSignedDataObjects/>"
         "</xades:CommitmentTypeIndication></xades:SignedDataObjectProperties>"
         "</xades:SignedProperties>" +
         unsignedProperties + "</xades:QualifyingProperties>";
}

std::string TimeStamp() {
  return "<xades:SignatureTimeStamp><xades:EncapsulatedTimeStamp>MIIBAgMEBQY="
         "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>";
}

class Forgery : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_signer = signtest::ReadBytes(m_pki / "signer.der");
  }

  // xmlsec1's signature of the template with the named PKI key (its certificate in X509Data).
  std::string Sign(const std::string& templateText, const std::string& signer = "signer") {
    return checkfix::SignWithXmlsec(m_pki, m_dir, "forgery", templateText,
                                    {"Object", "SignedProperties"}, signer);
  }

  // The X509Data of the text holding the certificates given (PKI names), in that order.
  std::string WithX509Data(const std::string& text, const std::vector<std::string>& names) {
    std::string certificates;
    for (const std::string& name : names) {
      certificates += "<X509Certificate>" + Base64Of(m_pki / (name + ".der")) + "</X509Certificate>";
    }
    const size_t open = text.find("<X509Data>");
    const size_t close = text.find("</X509Data>");
    EXPECT_NE(close, std::string::npos);
    std::string changed = text;
    changed.replace(open, close - open, "<X509Data>" + certificates);
    return changed;
  }

  void ExpectSignerEverywhere(const Reading& r) {
    EXPECT_EQ(r.certificate, m_signer);
    EXPECT_TRUE(r.numbered) << r.numberedError;
    EXPECT_EQ(r.numberedCertificate, m_signer);
  }

  fs::path m_pki;
  std::vector<unsigned char> m_signer;
  kz4test::TempDir m_dir;
};

// One signature, one signer: KeyInfo's candidates resolved by one rule for the value check and
// every getter, whatever their order or what stands beside X509Data.
TEST_F(Forgery, OneSignerRuleForTheValueAndEveryGetter) {
  const std::string plain = Sign(EnvelopingTemplate(""));
  const std::string decoyOutside =
      Replace(plain, "<KeyInfo>",
              "<KeyInfo><X509Certificate>" + Base64Of(m_pki / "signer-onhold.der") +
                  "</X509Certificate>");
  // Signed by the on-hold key, which stands outside X509Data first, while X509Data names the
  // victim: the value check and the getters both take the victim's certificate.
  const std::string byOnHold = Sign(EnvelopingTemplate(""), "signer-onhold");
  const std::string victimNamed =
      Replace(WithX509Data(byOnHold, {"signer"}), "<KeyInfo>",
              "<KeyInfo><X509Certificate>" + Base64Of(m_pki / "signer-onhold.der") +
                  "</X509Certificate>");
  const struct {
    const char* name;
    std::string text;
    bool verified;
    uint32_t code;
  } rows[] = {
      {"as signed", plain, true, kOk},
      {"certificate outside X509Data first", decoyOutside, true, kOk},
      {"CA first", WithX509Data(plain, {"intermediate", "signer"}), true, kOk},
      {"root, CA, signer", WithX509Data(plain, {"root", "intermediate", "signer"}), true, kOk},
      {"signer between its CAs", WithX509Data(plain, {"intermediate", "signer", "root"}), true,
       kOk},
      {"other key's certificate outside X509Data, victim inside", victimNamed, false, kBadValue},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading r = Read(row.text);
    EXPECT_EQ(r.verified, row.verified) << r.error;
    EXPECT_EQ(r.code, row.code) << r.error;
    ExpectSignerEverywhere(r);
    EXPECT_EQ(r.form, 0);
  }
}

// Several certificates that issued none of the others, with nothing to tell the signer's: no
// reader may pick one of its own.
TEST_F(Forgery, TwoCandidateSignersAreRefused) {
  const std::string plain = Sign(EnvelopingTemplate(""));
  for (const auto& order : {std::vector<std::string>{"signer-onhold", "signer"},
                            std::vector<std::string>{"signer", "intermediate", "signer-onhold"}}) {
    SCOPED_TRACE(order.front());
    const Reading r = Read(WithX509Data(plain, order));
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.code, kOtherSigner);
    EXPECT_NE(r.error.find("(13)"), std::string::npos) << r.error;
    EXPECT_EQ(r.certificateLength, -1);
    EXPECT_FALSE(r.numbered);
    EXPECT_NE(r.numberedError.find("several certificates"), std::string::npos) << r.numberedError;
    EXPECT_EQ(r.form, -4);
  }
}

// With signed properties, the certificate SigningCertificate names is the signer's among
// several; one that names none of them is refused and the text says what differs.
TEST_F(Forgery, SigningCertificateChoosesAndBindsTheSigner) {
  const checkfix::CertificateNames signer = checkfix::NamesOf(m_pki, "signer");
  const std::string named = Sign(EnvelopingTemplate(Qualifying(checkfix::SigningCertificate(signer))));
  const Reading chosen = Read(WithX509Data(named, {"signer-onhold", "signer"}));
  EXPECT_TRUE(chosen.verified) << chosen.error;
  ExpectSignerEverywhere(chosen);
  EXPECT_EQ(chosen.form, 1);

  checkfix::CertificateNames otherSerial = signer;
  otherSerial.serial = checkfix::NamesOf(m_pki, "signer-onhold").serial;
  checkfix::CertificateNames otherIssuer = signer;
  otherIssuer.issuer = "CN=KZ4 Test Root CA,O=KZ4 Test,C=PL";
  const struct {
    const char* name;
    checkfix::CertificateNames names;
    const char* reason;
  } rows[] = {
      {"another certificate", checkfix::NamesOf(m_pki, "signer-onhold"), "CertDigest"},
      {"another serial number", otherSerial, "X509SerialNumber"},
      {"another issuer", otherIssuer, "X509IssuerName"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading r =
        Read(Sign(EnvelopingTemplate(Qualifying(checkfix::SigningCertificate(row.names)))));
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.code, kOtherSigner);
    EXPECT_NE(r.error.find("#SP"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(row.reason), std::string::npos) << r.error;
  }
}

// A SignedProperties reference without Type covers the properties, and a XAdES signature without
// SigningCertificate verifies: the binding is checked where there is one.
TEST_F(Forgery, UntypedReferenceAndNoSigningCertificate) {
  const std::string names = checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer"));
  for (const bool typed : {true, false}) {
    for (const std::string& signingCertificate : {names, std::string()}) {
      SCOPED_TRACE(std::string(typed ? "typed" : "untyped") +
                   (signingCertificate.empty() ? ", no SigningCertificate" : ""));
      const Reading r = Read(Sign(EnvelopingTemplate(Qualifying(signingCertificate), typed)));
      EXPECT_TRUE(r.verified) << r.error;
      ExpectSignerEverywhere(r);
      EXPECT_EQ(r.form, 1);
      EXPECT_EQ(r.time, kSigningTime);
      EXPECT_EQ(r.commitment, 5);
    }
  }
}

}  // namespace
