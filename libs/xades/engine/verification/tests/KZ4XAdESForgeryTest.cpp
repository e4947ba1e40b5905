// Verification reports only what it checked: signatures made by xmlsec1, xadesjs and the engine,
// edited by hand as an attacker would, and what VerifySignature and the getters make of them.
// Every refusal names its reason; every getter reports what the checked signature covers.
#include <optional>

#include "ForgeryFixture.h"
#include "tests/CurrentRouteForced.h"

namespace {

using namespace forgery;

class Forgery : public ForgeryFixture {};

// One signature, one signer: KeyInfo's candidates resolved by one rule for the value check and
// every getter, whatever their order or what stands beside X509Data.
TEST_F(Forgery, OneSignerRuleForTheValueAndEveryGetter) {
  const std::string plain = Sign(EnvelopingTemplate(""));
  const std::string decoyOutside = Replace(
      plain, "<KeyInfo>",
      "<KeyInfo><X509Certificate>" + Base64Of(m_pki / "signer-onhold.der") + "</X509Certificate>");
  // Signed by the on-hold key, which stands outside X509Data first, while X509Data names the
  // victim: the value check and the getters both take the victim's certificate.
  const std::string byOnHold = Sign(EnvelopingTemplate(""), "signer-onhold");
  const std::string victimNamed = Replace(
      WithX509Data(byOnHold, {"signer"}), "<KeyInfo>",
      "<KeyInfo><X509Certificate>" + Base64Of(m_pki / "signer-onhold.der") + "</X509Certificate>");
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
      {"a second KeyInfo", Replace(plain, "</KeyInfo>",
                                   "</KeyInfo><KeyInfo><X509Data><X509Certificate>" +
                                       Base64Of(m_pki / "signer-onhold.der") +
                                       "</X509Certificate></X509Data></KeyInfo>")},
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
  const std::string named =
      Sign(EnvelopingTemplate(Qualifying(checkfix::SigningCertificate(signer))));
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
       Replace(enveloping, "<Object Id=\"obj\">", forged + "<Object Id=\"obj\">"), 1, kSigningTime},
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
  const Reading r =
      Read(Replace(enveloped, "</xades:QualifyingProperties>",
                   "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" + TimeStamp() +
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
    const std::string references = filteredLast
                                       ? EnvelopedReference() + EnvelopedReference("secret")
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

// "#obj" beside an element whose attribute the document's own DTD declares an ID with that value:
// xmllint's XPath id() takes that element, as libxml2 and xmlsec1 do, so the reference is refused
// as ambiguous on both routes; declared of another type, the element names nothing.
TEST_F(Forgery, IdsTheDocumentTypeDeclaresAreAmbiguous) {
  const std::string text = Sign(EnvelopingTemplate(""));
  const struct {
    const char* type;
    bool ambiguous;
  } rows[] = {{"ID", true}, {"CDATA", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    const std::string declared = Replace(text, "<Signature ",
                                         std::string("<!DOCTYPE Signature [<!ATTLIST extra ref ") +
                                             row.type + " #IMPLIED>]>\n<Signature ");
    const std::string changed =
        Replace(declared, "</Signature>",
                "<Object><extra ref=\"obj\">pay 900 PLN to Eve</extra></Object></Signature>");
    ASSERT_NE(changed, text);
    const std::filesystem::path file = m_dir.WriteFile("declared.xml", changed);
    EXPECT_EQ(kz4test::RunProcess({"xmllint", "--xpath", "name(id('obj'))", file.string()}).out,
              row.ambiguous ? "extra\n" : "\n");
    for (const bool treeRoute : {false, true}) {
      std::optional<CurrentRouteForced> forced;
      if (treeRoute) {
        forced.emplace();
      }
      const Reading r = Read(changed);
      EXPECT_EQ(r.verified, !row.ambiguous) << r.error;
      if (row.ambiguous) {
        EXPECT_EQ(r.code, kBadReference);
        EXPECT_NE(r.error.find("more than once"), std::string::npos) << r.error;
      }
    }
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
    const std::string changed = Replace(
        text, "</Signature>", "<Object>" + std::string(row.element) + "</Object></Signature>");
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
  const std::string movedOut = "<Object xmlns=\"" + std::string(kDsig) + "\" xmlns:ds=\"" + kDsig +
                               "\" Id=\"obj\"><data>umowa nr 7</data></Object>";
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
