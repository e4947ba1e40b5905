// What an attacker's edit of a genuine signature makes the verifier say: fresh signatures by
// xmlsec1 with the test PKI's keys, small templates to sign, and one reading of VerifySignature
// and the getters per edited text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace forgery {

namespace fs = std::filesystem;
using checkfix::Replace;
using engtest::ErrorText;

constexpr uint32_t kOk = KZ4ER_OK;
constexpr uint32_t kBadReference = KZ4ER_XADES_BAD_REFERENCE;
constexpr uint32_t kBadValue = KZ4ER_XADES_BAD_SIGNATURE_VALUE;
constexpr uint32_t kDigestDiffers = KZ4ER_XADES_DIGEST_DIFFERS;
constexpr uint32_t kOtherSigner = KZ4ER_XADES_OTHER_SIGNER;
constexpr uint32_t kUnableToCreate = KZ4ER_XML_NOT_CREATED;

constexpr char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kSignedPropertiesType[] = "http://uri.etsi.org/01903#SignedProperties";
constexpr char kApproval[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfApproval";
constexpr char kSigningTime[] = "2026-02-03T04:05:06Z";

inline std::vector<unsigned char> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

inline std::string Base64Of(const fs::path& der) { return checkfix::Base64OfFile(der); }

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
  std::string crlAddress;
};

inline Reading Read(const std::string& text, int32_t index = 0) {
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
  std::string crl(256, '\0');
  if (x.GetCrlAddress(crl.data(), 255) > 0) {
    r.crlAddress = crl.c_str();
  }
  return r;
}

constexpr char kDigest[] =
    "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/>";

// A Signature template (default namespace, Id "S") with the references and what follows KeyInfo.
inline std::string SignatureTemplate(const std::string& references, const std::string& rest) {
  return "<Signature xmlns=\"" + std::string(kDsig) + "\" xmlns:ds=\"" + kDsig +
         "\" Id=\"S\"><SignedInfo><CanonicalizationMethod "
         "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
         "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>" +
         references + "</SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo>" + rest +
         "</Signature>";
}

// The reference to the signed properties "SP", with or without the Type that says so.
inline std::string PropertiesReference(bool typed = true) {
  return "<Reference URI=\"#SP\"" +
         (typed ? " Type=\"" + std::string(kSignedPropertiesType) + "\"" : std::string()) + ">" +
         kDigest + "</Reference>";
}

// An enveloping signature template: a reference to the Object "obj" and, when properties is not
// empty, one to the signed properties "SP" held in an Object after it. extra follows the Objects.
inline std::string EnvelopingTemplate(const std::string& properties, bool typed = true,
                                      const std::string& extra = {}) {
  std::string references = "<Reference URI=\"#obj\">" + std::string(kDigest) + "</Reference>";
  std::string objects = "<Object Id=\"obj\"><data>umowa nr 7</data></Object>";
  if (!properties.empty()) {
    references += PropertiesReference(typed);
    objects += "<Object>" + properties + "</Object>";
  }
  return SignatureTemplate(references, objects + extra);
}

// An enveloped reference, filtered by "not(ancestor-or-self::NAME)" when filtered names one.
inline std::string EnvelopedReference(const std::string& filtered = {}) {
  const std::string xpath =
      filtered.empty()
          ? std::string()
          : "<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><XPath>"
            "not(ancestor-or-self::" +
                filtered + ")</XPath></Transform>";
  return "<Reference URI=\"\"><Transforms><Transform "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>" +
         xpath + "</Transforms>" + kDigest + "</Reference>";
}

// A document that holds an enveloped signature with the references and Objects given.
inline std::string EnvelopedDocument(const std::string& references,
                                     const std::string& objects = {}) {
  return "<doc><a>treść</a><secret>tajne</secret>" + SignatureTemplate(references, objects) +
         "</doc>";
}

// QualifyingProperties whose SignedProperties (Id id) hold a signing time, the given
// SigningCertificate and an approval commitment; unsignedPart goes into
// UnsignedSignatureProperties.
inline std::string Qualifying(const std::string& signingCertificate,
                              const std::string& time = kSigningTime, const std::string& id = "SP",
                              const std::string& unsignedPart = {}) {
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

inline std::string TimeStamp() {
  return "<xades:SignatureTimeStamp><xades:EncapsulatedTimeStamp>MIIBAgMEBQY="
         "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>";
}

class ForgeryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    KZ4_REQUIRE_PKI(pki);
    m_pki = pki;
    m_signer = signtest::ReadBytes(m_pki / "signer.der");
    // The signer's CRL address as openssl reads it; its CAs name others.
    const std::string points =
        signtest::RunOk({"openssl", "x509", "-in", (m_pki / "signer.crt").string(), "-noout",
                         "-ext", "crlDistributionPoints"});
    const size_t uri = points.find("URI:");
    ASSERT_NE(uri, std::string::npos) << points;
    m_signerCrl = points.substr(uri + 4, points.find_first_of("\r\n", uri) - uri - 4);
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
      certificates +=
          "<X509Certificate>" + Base64Of(m_pki / (name + ".der")) + "</X509Certificate>";
    }
    const size_t open = text.find("<X509Data>");
    const size_t close = text.find("</X509Data>");
    EXPECT_NE(close, std::string::npos);
    std::string changed = text;
    changed.replace(open, close - open, "<X509Data>" + certificates);
    return changed;
  }

  // The text without the XML declaration xmlsec1 writes, to be put inside another element.
  static std::string Body(const std::string& text) {
    return text.starts_with("<?xml") ? text.substr(text.find('<', 1)) : text;
  }

  void ExpectSignerEverywhere(const Reading& r) {
    EXPECT_EQ(r.certificate, m_signer);
    EXPECT_TRUE(r.numbered) << r.numberedError;
    EXPECT_EQ(r.numberedCertificate, m_signer);
    EXPECT_EQ(r.crlAddress, m_signerCrl);
  }

  fs::path m_pki;
  std::vector<unsigned char> m_signer;
  std::string m_signerCrl;
  kz4test::TempDir m_dir;
};

// The same with the test signer's certificate and key in a temporary store, chosen by
// thumbprint, for tests that sign with the engine before they edit its output.
class SignerForgeryFixture : public ForgeryFixture {
 protected:
  void SetUp() override {
    ForgeryFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_store = std::make_unique<signtest::SignerStore>(m_pki);
    m_thumbprint = signtest::Sha1Thumbprint(m_pki / "signer.der");
  }

  // The engine's enveloped XAdES-BES signature of `document` by the test signer, with the
  // prefixes and options given ("" and "" with options 2: no prefixes).
  std::string EngineEnveloped(const char* document, const char* dsPrefix,
                              const char* xadesPrefix, uint32_t options) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document)) << ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(1, dsPrefix, xadesPrefix, options, 0, 2)) << ErrorText(x);
    return engtest::Signed(x);
  }

  // The engine's enveloping XAdES-BES signature of `content` by the test signer, likewise.
  std::string EngineEnveloping(const char* content, const char* dsPrefix,
                               const char* xadesPrefix, uint32_t options) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", content)) << ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(0, dsPrefix, xadesPrefix, options, 0, 2)) << ErrorText(x);
    return engtest::Signed(x);
  }

  std::unique_ptr<signtest::SignerStore> m_store;
  std::string m_thumbprint;
};

}  // namespace forgery
