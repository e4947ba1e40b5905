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
  std::string crlAddress;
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
  std::string crl(256, '\0');
  if (x.GetCrlAddress(crl.data(), 255) > 0) {
    r.crlAddress = crl.c_str();
  }
  return r;
}

constexpr char kDigest[] =
    "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/>";

// A Signature template (default namespace, Id "S") with the references and what follows KeyInfo.
std::string SignatureTemplate(const std::string& references, const std::string& rest) {
  return "<Signature xmlns=\"" + std::string(kDsig) + "\" xmlns:ds=\"" + kDsig +
         "\" Id=\"S\"><SignedInfo><CanonicalizationMethod "
         "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
         "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>" +
         references + "</SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo>" + rest +
         "</Signature>";
}

// The reference to the signed properties "SP", with or without the Type that says so.
std::string PropertiesReference(bool typed = true) {
  return "<Reference URI=\"#SP\"" +
         (typed ? " Type=\"" + std::string(kSignedPropertiesType) + "\"" : std::string()) + ">" +
         kDigest + "</Reference>";
}

// An enveloping signature template: a reference to the Object "obj" and, when properties is not
// empty, one to the signed properties "SP" held in an Object after it. extra follows the Objects.
std::string EnvelopingTemplate(const std::string& properties, bool typed = true,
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
std::string EnvelopedReference(const std::string& filtered = {}) {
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
std::string EnvelopedDocument(const std::string& references, const std::string& objects = {}) {
  return "<doc><a>treść</a><secret>tajne</secret>" + SignatureTemplate(references, objects) +
         "</doc>";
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
    // The signer's CRL address as openssl reads it; its CAs name others.
    const std::string points = signtest::RunOk(
        {"openssl", "x509", "-in", (m_pki / "signer.crt").string(), "-noout", "-ext",
         "crlDistributionPoints"});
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
      certificates += "<X509Certificate>" + Base64Of(m_pki / (name + ".der")) + "</X509Certificate>";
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
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"two leaves", WithX509Data(plain, {"signer-onhold", "signer"})},
      {"two leaves and their CA", WithX509Data(plain, {"signer", "intermediate", "signer-onhold"})},
      {"a second KeyInfo",
       Replace(plain, "</KeyInfo>",
               "</KeyInfo><KeyInfo><X509Data><X509Certificate>" +
                   Base64Of(m_pki / "signer-onhold.der") + "</X509Certificate></X509Data></KeyInfo>")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading r = Read(row.text);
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

// Qualifying properties that no reference covers fail verification in every placement, and the
// getters read only the covered ones.
TEST_F(Forgery, UncoveredPropertiesFailInEveryPlacement) {
  const std::string names = checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer"));
  const std::string forged =
      "<Object>" + Qualifying("", "1999-01-01T00:00:00Z", "F", TimeStamp()) + "</Object>";
  const std::string enveloping = Sign(EnvelopingTemplate(Qualifying(names)));
  const std::string enveloped = Sign(EnvelopedDocument(
      EnvelopedReference() + PropertiesReference(), "<Object>" + Qualifying(names) + "</Object>"));
  const std::string plainEnveloped = Sign(EnvelopedDocument(EnvelopedReference()));
  const struct {
    const char* name;
    std::string text;
    int32_t form;
    const char* time;  // "" when no covered properties are left to read one from
  } rows[] = {
      {"enveloping, properties signed without their reference",
       Sign(EnvelopingTemplate("", true, forged)), 0, ""},
      {"enveloped, properties signed without their reference",
       Sign(EnvelopedDocument(EnvelopedReference(), forged)), 0, ""},
      {"enveloped, properties added", Replace(plainEnveloped, "</KeyInfo>", "</KeyInfo>" + forged),
       0, ""},
      {"enveloping, second properties before the signed ones",
       Replace(enveloping, "<Object Id=\"obj\">", forged + "<Object Id=\"obj\">"), 1,
       kSigningTime},
      {"enveloped, second properties after the signed ones",
       Replace(enveloped, "</Signature>", forged + "</Signature>"), 1, kSigningTime},
      {"signed properties among the unsigned ones",
       Replace(enveloping, "</xades:QualifyingProperties>",
               "<xades:UnsignedProperties><xades:SignedProperties/></xades:UnsignedProperties>"
               "</xades:QualifyingProperties>"),
       1, kSigningTime},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading r = Read(row.text);
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.code, kBadReference);
    EXPECT_NE(r.error.find("(12)"), std::string::npos) << r.error;
    EXPECT_EQ(r.form, row.form);
    EXPECT_EQ(r.time, row.time);
    if (row.time[0] == '\0') {
      EXPECT_EQ(r.timeLength, -1);
      EXPECT_EQ(r.timeCode, kUnableToCreate);
      EXPECT_EQ(r.commitment, 0);
    } else {
      EXPECT_EQ(r.commitment, 5);
    }
    ExpectSignerEverywhere(r);
  }
}

// Time stamps in the signature's own unsigned properties count by their presence; their
// soundness is for the time-stamp check to judge.
TEST_F(Forgery, UnsignedTimeStampIsReportedByPresence) {
  const std::string names = checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer"));
  const std::string enveloped = Sign(EnvelopedDocument(
      EnvelopedReference() + PropertiesReference(), "<Object>" + Qualifying(names) + "</Object>"));
  const Reading r = Read(Replace(enveloped, "</xades:QualifyingProperties>",
                                 "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" +
                                     TimeStamp() +
                                     "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
                                     "</xades:QualifyingProperties>"));
  EXPECT_TRUE(r.verified) << r.error;
  EXPECT_EQ(r.form, 2);
  EXPECT_EQ(r.time, kSigningTime);
}

// A Signature element before the genuine one that is no signature (it lacks its value) is passed
// over by verification and by every getter alike; one that is a signature is signature 0 for all
// of them, and its failure lends the genuine one nothing.
TEST_F(Forgery, DecoySignatureBeforeTheGenuineLendsNothing) {
  const std::string names = checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer"));
  const std::string genuine = Body(Sign(EnvelopingTemplate(Qualifying(names))));
  std::string decoy = Replace(genuine, kSigningTime, "1999-01-01T00:00:00Z");
  decoy = Replace(decoy, kApproval, "http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin");
  for (const char* id : {"\"S\"", "\"#SP\"", "\"SP\"", "\"#obj\"", "\"obj\""}) {
    const std::string quoted = id;
    decoy = Replace(decoy, quoted, quoted.substr(0, quoted.size() - 1) + "-decoy\"");
  }
  decoy = WithX509Data(decoy, {"signer-onhold"});
  const std::string valueless = checkfix::Remove(decoy, "<SignatureValue", "</SignatureValue>");

  const Reading passedOver = Read("<Signatures>" + valueless + genuine + "</Signatures>");
  EXPECT_TRUE(passedOver.verified) << passedOver.error;
  ExpectSignerEverywhere(passedOver);
  EXPECT_EQ(passedOver.time, kSigningTime);
  EXPECT_EQ(passedOver.commitment, 5);
  EXPECT_EQ(passedOver.firstFile, "#obj");
  EXPECT_EQ(passedOver.form, 1);

  const std::string list = "<Signatures>" + decoy + genuine + "</Signatures>";
  const Reading first = Read(list, 0);
  EXPECT_FALSE(first.verified);
  EXPECT_EQ(first.code, kBadValue) << first.error;
  EXPECT_EQ(first.time, "1999-01-01T00:00:00Z") << "the getters read signature 0 too";
  EXPECT_EQ(first.numberedCertificate, signtest::ReadBytes(m_pki / "signer-onhold.der"));
  const Reading second = Read(list, 1);
  EXPECT_TRUE(second.verified) << second.error;
  EXPECT_EQ(second.numberedCertificate, m_signer);
}

// Two whole-document references with different transforms: each is checked.
TEST_F(Forgery, EveryEnvelopedReferenceIsChecked) {
  for (const bool filteredLast : {true, false}) {
    SCOPED_TRACE(filteredLast ? "filtered reference last" : "filtered reference first");
    const std::string references =
        filteredLast ? EnvelopedReference() + EnvelopedReference("secret")
                     : EnvelopedReference("secret") + EnvelopedReference();
    const std::string text = Sign(EnvelopedDocument(references));
    const Reading signedAsIs = Read(text);
    EXPECT_TRUE(signedAsIs.verified) << signedAsIs.error;
    // Only the filtered reference leaves the secret out; the other one covers it.
    const Reading changed = Read(Replace(text, "tajne", "jawne"));
    EXPECT_FALSE(changed.verified);
    EXPECT_EQ(changed.code, kDigestDiffers);
    EXPECT_NE(changed.error.find("(8)"), std::string::npos) << changed.error;
  }
}

// A referenced Id that another element also carries, in whatever form a reader might take for an
// Id, is ambiguous: refused by verification and by the reference readers.
TEST_F(Forgery, AmbiguousIdsAreRefused) {
  const std::string text = Sign(EnvelopingTemplate(""));
  const struct {
    const char* name;
    const char* element;
  } rows[] = {
      {"xml:id", "<extra xml:id=\"obj\"/>"},
      {"wsu:Id", "<extra xmlns:wsu=\"urn:wsu\" wsu:Id=\"obj\"/>"},
      {"x:ID", "<extra xmlns:x=\"urn:x\" x:ID=\"obj\"/>"},
      {"blanks around the value", "<extra Id=\" obj\t\"/>"},
      {"ID", "<extra ID=\"obj\"/>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string changed =
        Replace(text, "</Signature>", "<Object>" + std::string(row.element) + "</Object></Signature>");
    const Reading r = Read(changed);
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.code, kBadReference);
    EXPECT_NE(r.error.find("more than once"), std::string::npos) << r.error;
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, changed.c_str()));
    EXPECT_STREQ(x.ReadReference(0, "#obj"), "");
    EXPECT_NE(ErrorText(x).find("more than once"), std::string::npos) << ErrorText(x);
  }
}

// The element verification digests for a reference is the one the reference readers return.
TEST_F(Forgery, WhatIsVerifiedIsWhatIsRead) {
  const std::string text = Body(Sign(EnvelopingTemplate("")));
  const std::string object = "<Object Id=\"obj\"><data>umowa nr 7</data></Object>";
  ASSERT_NE(text.find(object), std::string::npos);
  // Outside the signature it keeps the declarations it had in scope inside, so it still digests
  // as signed.
  const std::string movedOut = "<Object xmlns=\"" + std::string(kDsig) + "\" xmlns:ds=\"" +
                               kDsig + "\" Id=\"obj\"><data>umowa nr 7</data></Object>";
  const struct {
    const char* name;
    std::string text;
    bool verified;
    const char* content;  // what ReadReference returns for "#obj"
  } rows[] = {
      {"in place", text, true, "<data>umowa nr 7</data>"},
      {"moved out of the signature",
       "<Signatures>" + Replace(text, object, "") + movedOut + "</Signatures>", true,
       "<data>umowa nr 7</data>"},
      {"moved out, a forged one left inside",
       "<Signatures>" + Replace(text, "umowa nr 7", "umowa nr 9") + movedOut + "</Signatures>",
       false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
    EXPECT_EQ(x.VerifySignature(0, nullptr), row.verified) << ErrorText(x);
    EXPECT_STREQ(x.ReadReference(0, "#obj"), row.content) << ErrorText(x);
  }
}

}  // namespace
