// An outsider without a key edits genuine signatures made by xmlsec1 and xadesjs: wrapping,
// decoys, doubled elements, odd references and damaged values. Every edit that changes what was
// signed is refused, and the getters report only what the checked signature covers.
#include <openssl/x509.h>

#include <iostream>
#include <optional>

#include "ForgeryFixture.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "tests/CurrentRouteForced.h"

namespace {

using namespace forgery;

constexpr char kForgedTime[] = "1999-01-01T00:00:00Z";
constexpr uint32_t kUnsupported = KZ4ER_XADES_UNSUPPORTED_ALGORITHM;
constexpr char kOrigin[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin";

// One hand edit of a genuine signature and the refusal it must meet.
struct Edit {
  const char* name;
  std::string text;
  uint32_t code;
};

// The genuine text verifies; every edit of it is refused with its code and a text.
void ExpectEditsRefused(const std::string& genuine, const std::vector<Edit>& edits) {
  const Reading asMade = Read(genuine);
  ASSERT_TRUE(asMade.verified) << asMade.error;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const Reading r = Read(edit.text);
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.code, edit.code) << std::hex << r.code << " " << r.error;
    EXPECT_FALSE(r.error.empty());
  }
}

// A DER tag-length-value with a definite length.
std::string Der(unsigned char tag, const std::string& content) {
  std::string length;
  for (size_t rest = content.size(); rest != 0; rest >>= 8) {
    length.insert(length.begin(), static_cast<char>(rest & 0xFF));
  }
  if (content.size() >= 0x80) {
    length.insert(length.begin(), static_cast<char>(0x80 | length.size()));
  }
  return std::string(1, static_cast<char>(tag)) + length + content;
}

// The base64 of the DER IssuerSerial (RFC 5035) of a certificate file: GeneralNames holding its
// issuer as a directoryName ([4], explicit), then its serial number, each as openssl encodes it.
// An outsider's variants: the certificate's subject in place of its issuer, bytes added behind.
std::string IssuerSerialV2Of(const fs::path& der, bool subjectAsIssuer = false,
                             const std::string& trailing = "") {
  const std::string bytes = kz4test::ReadFileBytes(der);
  const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
  const kz4::openssl::X509Ptr certificate(
      d2i_X509(nullptr, &cursor, static_cast<long>(bytes.size())));
  EXPECT_TRUE(certificate) << der;
  if (!certificate) {
    return {};
  }
  const auto name = kz4::openssl::DerBytes(
      i2d_X509_NAME, subjectAsIssuer ? X509_get_subject_name(certificate.get())
                                     : X509_get_issuer_name(certificate.get()));
  const auto serial =
      kz4::openssl::DerBytes(i2d_ASN1_INTEGER, X509_get0_serialNumber(certificate.get()));
  const std::string issuerSerial =
      Der(0x30, Der(0x30, Der(0xA4, std::string(name->begin(), name->end()))) +
                    std::string(serial->begin(), serial->end())) +
      trailing;
  return signtest::RunOk({"openssl", "base64", "-A"}, issuerSerial);
}

// A SigningCertificateV2 with one Cert: a digest under the DigestMethod given and, when not
// empty, an IssuerSerialV2.
std::string SigningCertificateV2(const std::string& method, const std::string& digest,
                                 const std::string& issuerSerial) {
  return "<xades:SigningCertificateV2><xades:Cert><xades:CertDigest><ds:DigestMethod "
         "Algorithm=\"" +
         method + "\"/><ds:DigestValue>" + digest + "</ds:DigestValue></xades:CertDigest>" +
         (issuerSerial.empty()
              ? ""
              : "<xades:IssuerSerialV2>" + issuerSerial + "</xades:IssuerSerialV2>") +
         "</xades:Cert></xades:SigningCertificateV2>";
}

class OutsideAttack : public ForgeryFixture {
 protected:
  std::string Names() { return checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer")); }

  // A genuine enveloping XAdES signature with signed time and approval commitment.
  std::string Genuine() { return Body(Sign(EnvelopingTemplate(Qualifying(Names())))); }

  // Qualifying properties an attacker writes: another time, origin commitment, a time stamp.
  static std::string ForgedProperties(const std::string& id = "F") {
    return Replace(Qualifying("", kForgedTime, id, TimeStamp()), kApproval, kOrigin);
  }

  // The genuine signature turned into a decoy: forged time and commitment, other Ids, the
  // on-hold certificate in KeyInfo.
  std::string Decoy(const std::string& genuine) {
    std::string decoy = Replace(genuine, kSigningTime, kForgedTime);
    decoy = Replace(decoy, kApproval, kOrigin);
    for (const char* id : {"\"S\"", "\"#SP\"", "\"SP\"", "\"#obj\"", "\"obj\""}) {
      const std::string quoted = id;
      decoy = Replace(decoy, quoted, quoted.substr(0, quoted.size() - 1) + "-decoy\"");
    }
    return WithX509Data(decoy, {"signer-onhold"});
  }

  // What a reader of the genuine signature must see whatever else the text holds.
  void ExpectGenuineReadings(const Reading& r) {
    ExpectSignerEverywhere(r);
    EXPECT_EQ(r.time, kSigningTime);
    EXPECT_EQ(r.commitment, 5);
    EXPECT_EQ(r.form, 1);
  }
};

// Edits of the signed text, of the values and of the algorithm names are refused.
TEST_F(OutsideAttack, EditsOfWhatWasSignedAreRefused) {
  const std::string text = Genuine();
  const std::string value = checkfix::ElementText(text, "SignatureValue");
  const std::string signedInfo = text.substr(
      text.find("<SignedInfo>"), text.find("</SignedInfo>") + 13 - text.find("<SignedInfo>"));
  const std::string forgedInfo = Replace(signedInfo, "<DigestValue>", "<DigestValue>AAAA");
  const std::vector<Edit> rows = {
      {"content by character reference", Replace(text, "umowa nr 7", "umowa nr &#57;"),
       kDigestDiffers},
      {"content in CDATA", Replace(text, "umowa nr 7", "<![CDATA[umowa nr 9]]>"), kDigestDiffers},
      {"content split by a comment", Replace(text, "umowa nr 7", "umowa nr <!--7-->9"),
       kDigestDiffers},
      {"processing instruction in the content", Replace(text, "umowa nr 7", "umowa nr 7<?page 2?>"),
       kDigestDiffers},
      {"value with a block appended", Replace(text, value, value + "AAAA"), kBadValue},
      {"value cut short", Replace(text, value, value.substr(0, value.size() - 8)), kBadValue},
      {"signature method with a blank",
       Replace(text, "xmldsig-more#rsa-sha256\"", "xmldsig-more#rsa-sha256 \""), kUnsupported},
      {"signature method in capitals",
       Replace(text, "xmldsig-more#rsa-sha256\"", "xmldsig-more#RSA-SHA256\""), kUnsupported},
      {"digest method in capitals", Replace(text, "xmlenc#sha256\"", "xmlenc#SHA256\""), kBadValue},
      {"digest value with a blank inside", Replace(text, "<DigestValue>", "<DigestValue> "),
       kBadValue},
      {"forged SignedInfo before the signed one",
       Replace(text, signedInfo, forgedInfo + signedInfo), kBadValue},
      {"forged SignedInfo after the value",
       Replace(text, "</SignatureValue>", "</SignatureValue>" + forgedInfo), kBadValue},
      {"second value before the signed one",
       Replace(text, "<SignatureValue>", "<SignatureValue>AAAA</SignatureValue><SignatureValue>"),
       kBadValue},
      {"second value after the signed one",
       Replace(text, "</SignatureValue>", "</SignatureValue><SignatureValue>AAAA</SignatureValue>"),
       kBadValue},
      {"KeyInfo holding another signer's certificate", WithX509Data(text, {"signer-onhold"}),
       kBadValue},
      {"KeyInfo holding the CA's certificate", WithX509Data(text, {"intermediate"}), kBadValue},
  };
  ExpectEditsRefused(text, rows);
}

// Edits that leave the signed text as it canonically was keep the signature valid.
TEST_F(OutsideAttack, CanonicallyEqualEditsStayValid) {
  const std::string text = Genuine();
  const std::string value = checkfix::ElementText(text, "SignatureValue");
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"content by character reference", Replace(text, "umowa nr 7", "umowa nr &#55;")},
      {"content in CDATA", Replace(text, "umowa nr 7", "<![CDATA[umowa nr 7]]>")},
      {"comment in the content", Replace(text, "umowa nr 7", "umowa <!--x-->nr 7")},
      {"comment inside a digest value", Replace(text, "<DigestValue>", "<DigestValue><!--x-->")},
      {"value in lines", Replace(text, value, value.substr(0, 10) + "\n" + value.substr(10))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading r = Read(row.text);
    EXPECT_TRUE(r.verified) << r.error;
    ExpectGenuineReadings(r);
  }
}

// Properties that look like a signature's own but stand inside the signed content, or in
// another namespace, or in other letter case, are never read as the signature's.
TEST_F(OutsideAttack, DecoyPropertiesAreNotRead) {
  const std::string names = Names();
  const std::string inContent = Body(Sign(SignatureTemplate(
      "<Reference URI=\"#obj\">" + std::string(kDigest) + "</Reference>" + PropertiesReference(),
      "<Object Id=\"obj\"><data>umowa nr 7</data>" + ForgedProperties() + "</Object><Object>" +
          Qualifying(names) + "</Object>")));
  const std::string inDocument =
      Sign(Replace(EnvelopedDocument(EnvelopedReference() + PropertiesReference(),
                                     "<Object>" + Qualifying(names) + "</Object>"),
                   "<secret>tajne</secret>", "<secret>tajne</secret>" + ForgedProperties()));
  const std::string genuine = Genuine();
  const std::string otherNamespace = Replace(ForgedProperties(), "01903/v1.3.2#", "01903/v1.3.2#x");
  const std::string capitals = Replace(ForgedProperties(), "01903/v1.3.2#", "01903/V1.3.2#");
  const std::string lowerCase = Replace(
      Replace(ForgedProperties(), "xades:QualifyingProperties", "xades:qualifyingproperties"),
      "xades:QualifyingProperties", "xades:qualifyingproperties");
  // Inside the signature they are properties no reference covers: refused. In the signed
  // document outside the signature they are content.
  const struct {
    const char* name;
    std::string text;
    bool verified;
  } rows[] = {
      {"properties inside the signed object", inContent, false},
      {"properties in the signed document", inDocument, true},
      {"properties of another namespace before the signed ones",
       Replace(genuine, "<Object Id=\"obj\">",
               "<Object>" + otherNamespace + "</Object><Object Id=\"obj\">"),
       false},
      {"properties of a namespace in capitals before the signed ones",
       Replace(genuine, "<Object Id=\"obj\">",
               "<Object>" + capitals + "</Object><Object Id=\"obj\">"),
       false},
      {"properties in small letters before the signed ones",
       Replace(genuine, "<Object Id=\"obj\">",
               "<Object>" + lowerCase + "</Object><Object Id=\"obj\">"),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading r = Read(row.text);
    EXPECT_EQ(r.verified, row.verified) << r.error;
    EXPECT_EQ(r.code, row.verified ? kOk : kBadReference) << r.error;
    ExpectGenuineReadings(r);
  }
}

// Signature-shaped elements of another namespace or letter case before the genuine one: the
// selection is by structure, so such a decoy is signature 0 for verification and every getter
// alike; it fails, and lends the genuine signature 1 nothing.
TEST_F(OutsideAttack, DecoySignaturesOfOtherNamesLendNothing) {
  const std::string genuine = Genuine();
  const std::string decoy = Decoy(genuine);
  const std::string dsig = kDsig;
  const struct {
    const char* name;
    std::string decoy;
  } rows[] = {
      {"another namespace", Replace(Replace(decoy, dsig, "urn:x"), dsig, "urn:x")},
      {"namespace in capitals", Replace(Replace(decoy, dsig, "http://www.w3.org/2000/09/XMLDSIG#"),
                                        dsig, "http://www.w3.org/2000/09/XMLDSIG#")},
      {"signature in small letters",
       Replace(Replace(decoy, "<Signature ", "<signature "), "</Signature>", "</signature>")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string list = "<Signatures>" + row.decoy + genuine + "</Signatures>";
    const Reading first = Read(list, 0);
    EXPECT_FALSE(first.verified);
    EXPECT_EQ(first.code, kBadValue) << first.error;
    EXPECT_EQ(first.time, kForgedTime) << "the getters read signature 0 too";
    EXPECT_EQ(first.numberedCertificate, signtest::ReadBytes(m_pki / "signer-onhold.der"));
    const Reading second = Read(list, 1);
    EXPECT_TRUE(second.verified) << second.error;
    EXPECT_EQ(second.numberedCertificate, m_signer);
  }
}

// A whole signature or its parts added in an unsigned Object of the genuine one: the genuine
// signature stays what every getter reads (a nested signature answers for itself).
TEST_F(OutsideAttack, DecoysInsideAnUnsignedObject) {
  const std::string genuine = Genuine();
  const std::string decoy = Decoy(genuine);
  const struct {
    const char* name;
    std::string inside;
  } rows[] = {
      {"a whole signature", decoy},
      {"a valueless signature", checkfix::Remove(decoy, "<SignatureValue", "</SignatureValue>")},
      {"a KeyInfo", "<KeyInfo><X509Data><X509Certificate>" + Base64Of(m_pki / "signer-onhold.der") +
                        "</X509Certificate></X509Data></KeyInfo>"},
      {"a SignedInfo",
       genuine.substr(genuine.find("<SignedInfo>"),
                      genuine.find("</SignedInfo>") + 13 - genuine.find("<SignedInfo>"))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text =
        Replace(genuine, "</Signature>", "<Object>" + row.inside + "</Object></Signature>");
    const Reading r = Read(text);
    EXPECT_TRUE(r.verified) << r.error;
    ExpectGenuineReadings(r);
    EXPECT_EQ(r.firstFile, "#obj");
  }
}

// An enveloped signature whose filter leaves out the document's Signature elements: an element of
// that name added anywhere is outside the digest, and the reader of the document leaves it out as
// the digest does.
TEST_F(OutsideAttack, FilteredOutSignatureElementsAreNotReported) {
  const std::string text = Sign(EnvelopedDocument(
      "<Reference URI=\"\"><Transforms><Transform "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><Transform "
      "Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><XPath>"
      "not(ancestor-or-self::ds:Signature)</XPath></Transform></Transforms>" +
      std::string(kDigest) + "</Reference>"));
  const std::string added = "<ds:Signature xmlns:ds=\"" + std::string(kDsig) +
                            "\"><ds:Object>zmieniona kwota 1000000</ds:Object></ds:Signature>";
  const struct {
    const char* name;
    std::string text;
    uint32_t code;
    bool xmlsecJudges;  // false: xmlsec1 takes the added ds:Signature for the one to verify
  } rows[] = {
      {"as signed", text, kOk, true},
      {"Signature element added below the document element",
       Replace(text, "<secret>tajne</secret>", "<secret>tajne</secret>" + added), kOk, false},
      // The filter keeps no node below an element of its name, at any depth (xmlsec1 alike).
      {"Signature element added deeper", Replace(text, "tajne", "tajne" + added), kOk, false},
      // It names ds:Signature, as XPath reads the name: no element of another namespace.
      {"Signature element of no namespace added below the document element",
       Replace(text, "<secret>tajne</secret>",
               "<secret>tajne</secret><Signature xmlns=\"\">zmieniona kwota 1000000</Signature>"),
       kDigestDiffers, true},
      {"Signature element of another namespace added below the document element",
       Replace(text, "<secret>tajne</secret>",
               "<secret>tajne</secret><o:Signature xmlns:o=\"urn:o\">zmieniona kwota "
               "1000000</o:Signature>"),
       kDigestDiffers, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
    EXPECT_EQ(x.VerifySignature(0, nullptr), row.code == kOk) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    if (row.xmlsecJudges) {
      EXPECT_EQ(checkfix::XmlsecAccepts(m_pki, m_dir, row.text, {"Object"}), row.code == kOk);
    }
    if (row.code == kOk) {
      const std::string content = x.ReadReference(0, "");
      EXPECT_NE(content.find("<doc><a>"), std::string::npos) << content;
      EXPECT_NE(content.find("<secret>tajne</secret></doc>"), std::string::npos) << content;
      EXPECT_EQ(content.find("zmieniona"), std::string::npos) << content;
    }
  }
}

// Comments are outside what a digest covers: one added to the signed content keeps the
// signature valid, and the content readers never show it.
TEST_F(OutsideAttack, AddedCommentsAreNotShownAsSignedContent) {
  const std::string enveloped = Sign(EnvelopedDocument(
      "<Reference URI=\"\"><Transforms><Transform "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>" +
      std::string(kDigest) + "</Reference>"));
  const std::string enveloping = Genuine();
  const struct {
    const char* name;
    std::string text;
    const char* uri;
    const char* kept;  // signed text the reader still shows
  } rows[] = {
      {"enveloped document",
       Replace(enveloped, "<secret>tajne", "<secret><!-- zmieniona kwota 1000000 -->tajne"), "",
       "<secret>tajne</secret>"},
      {"comment before the document element",
       Replace(enveloped, "<doc>", "<!-- zmieniona kwota 1000000 --><doc>"), "",
       "<secret>tajne</secret>"},
      {"signed object",
       Replace(enveloping, "umowa nr 7", "umowa <!-- zmieniona kwota 1000000 -->nr 7"), "#obj",
       "umowa nr 7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
    EXPECT_TRUE(x.VerifySignature(0, nullptr)) << ErrorText(x);
    const std::string content = x.ReadReference(0, row.uri);
    EXPECT_NE(content.find(row.kept), std::string::npos) << content;
    EXPECT_EQ(content.find("zmieniona"), std::string::npos) << content;
  }
}

// Signed content edited by an outsider, its digest left stale or made to match: the content
// readers hand out nothing that the reference's digest and the signature value do not confirm,
// whether or not the signature was verified first.
TEST_F(OutsideAttack, EditedContentIsNotHandedOut) {
  const std::string enveloping = Genuine();
  const std::string enveloped = Sign(EnvelopedDocument(EnvelopedReference()));
  // The texts the references digest, edited: the Object in the signature's scope, the document
  // without the signature.
  const std::string editedObject = "<Object xmlns=\"" + std::string(kDsig) + "\" xmlns:ds=\"" +
                                   kDsig + "\" Id=\"obj\"><data>umowa nr 9</data></Object>";
  const std::string editedDocument = "<doc><a>treść</a><secret>jawne</secret></doc>";
  const auto withDigest = [](const std::string& text, const std::string& canonical) {
    return Replace(text, checkfix::ElementText(text, "DigestValue"),
                   checkfix::Base64Digest("-sha256", canonical));
  };
  const std::string editedEnveloping = Replace(enveloping, "umowa nr 7", "umowa nr 9");
  const std::string editedEnveloped = Replace(enveloped, "tajne", "jawne");
  constexpr char kDiffers[] = "Object changed after signing: its reference digest differs(2)";
  constexpr char kValueWrong[] =
      "Object not confirmed: the signature value over its reference does not verify(2)";
  const struct {
    const char* name;
    std::string text;
    const char* uri;
    uint32_t code;  // kOk: handed out
    const char* refusal;
  } rows[] = {
      {"signed object as signed", enveloping, "#obj", kOk, ""},
      {"signed object edited, digest stale", editedEnveloping, "#obj", kDigestDiffers, kDiffers},
      {"signed object edited, digest recomputed", withDigest(editedEnveloping, editedObject),
       "#obj", kBadValue, kValueWrong},
      {"enveloping document as signed", enveloped, "", kOk, ""},
      {"enveloping document edited, digest stale", editedEnveloped, "", kDigestDiffers, kDiffers},
      {"enveloping document edited, digest recomputed", withDigest(editedEnveloped, editedDocument),
       "", kBadValue, kValueWrong},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool verifiedFirst : {false, true}) {
      SCOPED_TRACE(verifiedFirst ? "verified first" : "not verified");
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
      if (verifiedFirst) {
        EXPECT_EQ(x.VerifySignature(0, nullptr), row.code == kOk) << ErrorText(x);
        EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
      }
      const std::string content = x.ReadReference(0, row.uri);
      if (row.code == kOk) {
        EXPECT_NE(content.find(*row.uri == '\0' ? "<secret>tajne</secret>" : "umowa nr 7"),
                  std::string::npos)
            << content;
        continue;
      }
      EXPECT_EQ(content, "");
      EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
      EXPECT_EQ(ErrorText(x), row.refusal);
    }
    // xmlsec1 judges the signature alike.
    EXPECT_EQ(checkfix::XmlsecAccepts(m_pki, m_dir, row.text, {"Object", "SignedProperties"}),
              row.code == kOk);
  }
}

// A xadesjs signature whose signed element was edited: its content is not handed out.
TEST_F(OutsideAttack, EditedXadesjsContentIsNotHandedOut) {
  const checkfix::Made made = checkfix::SignWithXadesjs(m_pki, m_dir, "{}");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  const std::string edited = Replace(made.text, "Zażółć gęślą jaźń", "PAY 1000000");
  ASSERT_NE(edited, made.text);
  KZ4XAdES genuine;
  ASSERT_TRUE(genuine.SetSignatureFile(1, made.text.c_str()));
  EXPECT_NE(std::string(genuine.ReadReference(0, "#data1")).find("Zażółć"), std::string::npos)
      << ErrorText(genuine);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, edited.c_str()));
  EXPECT_STREQ(x.ReadReference(0, "#data1"), "");
  EXPECT_EQ(x.GetLastError(), kDigestDiffers) << ErrorText(x);
  EXPECT_EQ(ErrorText(x), "Object changed after signing: its reference digest differs(2)");
}

// Content asked for by a name the signed reference does not use as written, or under an Id an
// outsider repeated on another element: the reader hands out the signed content or nothing,
// never the outsider's, whether or not the signature was verified first.
TEST_F(OutsideAttack, ContentAskedForByAnotherNameOrRepeatedId) {
  const std::string text = Genuine();
  const std::string signedObject = "<Object Id=\"obj\"><data>umowa nr 7</data></Object>";
  ASSERT_NE(text.find(signedObject), std::string::npos) << text;
  const std::string decoy = "<Object Id=\"obj\"><data>umowa nr 9</data></Object>";
  const struct {
    const char* name;
    std::string text;
    const char* uri;
  } rows[] = {
      {"the Id in other case", text, "#OBJ"},
      {"the Id without its hash", text, "obj"},
      {"a blank behind the Id", text, "#obj "},
      {"the Id as an XPointer", text, "#xpointer(id('obj'))"},
      {"a decoy Object with the same Id behind the signed one",
       Replace(text, signedObject, signedObject + decoy), "#obj"},
      {"a decoy Object with the same Id in front of the signed one",
       Replace(text, signedObject, decoy + signedObject), "#obj"},
      {"a decoy Object whose ID attribute is in upper case",
       Replace(text, signedObject, signedObject + Replace(decoy, "Id=", "ID=")), "#obj"},
      {"a decoy Object with the same Id in another namespace's attribute",
       Replace(text, signedObject, signedObject + Replace(decoy, "Id=", "xmlns:o=\"urn:o\" o:Id=")),
       "#obj"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool verifiedFirst : {false, true}) {
      SCOPED_TRACE(verifiedFirst ? "verified first" : "not verified");
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
      const bool valid = verifiedFirst && x.VerifySignature(0, nullptr);
      const std::string content = x.ReadReference(0, row.uri);
      std::cout << "[read] " << row.name << (verifiedFirst ? " (verified " : " (")
                << (valid ? "valid" : "not valid") << "): \"" << content << "\" " << ErrorText(x)
                << "\n";
      EXPECT_EQ(content.find("umowa nr 9"), std::string::npos) << content;
      EXPECT_TRUE(content.empty() || content.find("umowa nr 7") != std::string::npos) << content;
    }
  }
}

// References by XPointer are resolved as the plain forms they stand for: a change in what they
// cover fails the signature under its digest's own name, and the reader gives no content for it.
TEST_F(OutsideAttack, XPointerReferences) {
  const std::string enveloping = Sign(SignatureTemplate(
      "<Reference URI=\"#xpointer(id('obj'))\">" + std::string(kDigest) + "</Reference>",
      "<Object Id=\"obj\"><data>umowa nr 7</data></Object>"));
  const std::string whole = Sign(EnvelopedDocument(
      "<Reference URI=\"#xpointer(/)\"><Transforms><Transform "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>" +
      std::string(kDigest) + "</Reference>"));
  const struct {
    const char* name;
    std::string text;
    const char* uri;
    const char* error;
  } rows[] = {
      {"element by id, changed", Replace(enveloping, "umowa nr 7", "umowa nr 9"),
       "#xpointer(id('obj'))", "#obj - wartość skrótu SHA-256 jest niepoprawna (4)"},
      {"whole document, changed", Replace(whole, "tajne", "jawne"), "#xpointer(/)",
       "Wartość skrótu SHA-256 dokumentu do której został dołączony podpis "
       "(enveloped-signature) (8)"},
  };
  EXPECT_TRUE(Read(enveloping).verified) << Read(enveloping).error;
  EXPECT_TRUE(Read(whole).verified) << Read(whole).error;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Reading r = Read(row.text);
    EXPECT_FALSE(r.verified);
    EXPECT_EQ(r.code, KZ4ER_XADES_DIGEST_DIFFERS) << r.error;
    EXPECT_EQ(r.error, row.error);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
    EXPECT_STREQ(x.ReadReference(0, row.uri), "");
  }
}

// A document type's entities and default attributes are part of what is digested and read (and
// content they changed is not handed out); an ID attribute it declares on another element with
// the referenced value makes the reference ambiguous (readers that follow the DTD take that
// element), so it is refused and nothing is handed out.
TEST_F(OutsideAttack, DocumentTypeDeclarations) {
  const std::string text = Genuine();
  const struct {
    const char* name;
    std::string text;
    uint32_t code;
    const char* content;  // what ReadReference gives for "#obj"
    uint32_t readCode;    // and its code
  } rows[] = {
      {"entity changing the content",
       "<!DOCTYPE Signature [<!ENTITY n \"9\">]>" + Replace(text, "umowa nr 7", "umowa nr &n;"),
       kDigestDiffers, "", kDigestDiffers},
      {"entity giving the content as signed",
       "<!DOCTYPE Signature [<!ENTITY n \"7\">]>" + Replace(text, "umowa nr 7", "umowa nr &n;"),
       kOk, "<data>umowa nr 7</data>", kOk},
      {"default attribute", "<!DOCTYPE Signature [<!ATTLIST data kwota CDATA \"1000000\">]>" + text,
       kDigestDiffers, "", kDigestDiffers},
      {"ID attribute naming a decoy",
       "<!DOCTYPE Signature [<!ATTLIST fake nr ID #IMPLIED>]>" +
           Replace(text, "</Signature>",
                   "<Object><fake nr=\"obj\">umowa nr 9</fake></Object></Signature>"),
       kBadReference, "", KZ4ER_XADES_INCORRECT},
      {"ID attribute declared on the referenced element",
       "<!DOCTYPE Signature [<!ATTLIST Object Id ID #IMPLIED>]>" + text, kOk,
       "<data>umowa nr 7</data>", kOk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
    EXPECT_EQ(x.VerifySignature(0, nullptr), row.code == kOk) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    EXPECT_STREQ(x.ReadReference(0, "#obj"), row.content);
    EXPECT_EQ(x.GetLastError(), row.readCode) << ErrorText(x);
  }
}

// A second signature in the same document whose signed properties name another certificate.
TEST_F(OutsideAttack, SecondSignatureNamingAnotherCertificate) {
  const std::string first = Genuine();
  std::string secondTemplate = EnvelopingTemplate(
      Qualifying(checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer-onhold"))));
  for (const char* id : {"\"S\"", "\"#S\"", "\"#SP\"", "\"SP\"", "\"#obj\"", "\"obj\""}) {
    const std::string quoted = id;
    secondTemplate = Replace(secondTemplate, quoted, quoted.substr(0, quoted.size() - 1) + "2\"");
  }
  const std::string second = Body(Sign(secondTemplate));
  const std::string text = "<Signatures>" + first + second + "</Signatures>";
  const Reading firstReading = Read(text, 0);
  EXPECT_TRUE(firstReading.verified) << firstReading.error;
  ExpectGenuineReadings(firstReading);
  const Reading secondReading = Read(text, 1);
  EXPECT_FALSE(secondReading.verified);
  EXPECT_EQ(secondReading.code, kOtherSigner);
  EXPECT_NE(secondReading.error.find("#SP2"), std::string::npos) << secondReading.error;
  EXPECT_NE(secondReading.error.find("CertDigest"), std::string::npos) << secondReading.error;
  EXPECT_EQ(secondReading.numberedCertificate, m_signer);
}

// SigningCertificateV2 names the signer as SigningCertificate does: by the digest its
// DigestMethod names and by its IssuerSerialV2, compared as DER. A claim naming another
// certificate than the one whose key made the value is someone else's signature.
TEST_F(OutsideAttack, SigningCertificateV2NamesTheSigner) {
  constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
  constexpr char kSha512[] = "http://www.w3.org/2001/04/xmlenc#sha512";
  const auto digest = [this](const char* hash, const std::string& name) {
    return checkfix::Base64Digest(hash, kz4test::ReadFileBytes(m_pki / (name + ".der")));
  };
  const std::string signer = IssuerSerialV2Of(m_pki / "signer.der");
  const std::string other = IssuerSerialV2Of(m_pki / "signer-onhold.der");
  ASSERT_NE(signer, other);
  const struct {
    const char* name;
    std::string claim;
    uint32_t code;
    const char* named;  // what the refusal names
  } rows[] = {
      {"V2 naming the signer", SigningCertificateV2(kSha256, digest("-sha256", "signer"), signer),
       kOk, ""},
      {"V2 naming the signer by SHA-512",
       SigningCertificateV2(kSha512, digest("-sha512", "signer"), signer), kOk, ""},
      {"V2 naming the signer without IssuerSerialV2",
       SigningCertificateV2(kSha256, digest("-sha256", "signer"), ""), kOk, ""},
      {"V1 and V2 naming the signer",
       Names() + SigningCertificateV2(kSha256, digest("-sha256", "signer"), signer), kOk, ""},
      {"V2 naming another certificate",
       SigningCertificateV2(kSha256, digest("-sha256", "signer-onhold"), other), kOtherSigner,
       "CertDigest"},
      {"V2 with the signer's digest under another DigestMethod",
       SigningCertificateV2(kSha512, digest("-sha256", "signer"), signer), kOtherSigner,
       "CertDigest"},
      {"V2 with the signer's digest and another certificate's IssuerSerialV2",
       SigningCertificateV2(kSha256, digest("-sha256", "signer"), other), kOtherSigner,
       "IssuerSerialV2"},
      {"V2 with the signer's digest and an IssuerSerialV2 that is no DER",
       SigningCertificateV2(kSha256, digest("-sha256", "signer"), "MAA="), kOtherSigner,
       "IssuerSerialV2"},
      {"V1 naming the signer, V2 another certificate",
       Names() + SigningCertificateV2(kSha256, digest("-sha256", "signer-onhold"), other),
       kOtherSigner, "CertDigest"},
      {"V1 naming another certificate, V2 the signer",
       checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer-onhold")) +
           SigningCertificateV2(kSha256, digest("-sha256", "signer"), signer),
       kOtherSigner, "CertDigest"},
      {"V2 with the signer's digest and serial under its subject name",
       SigningCertificateV2(kSha256, digest("-sha256", "signer"),
                            IssuerSerialV2Of(m_pki / "signer.der", true)),
       kOtherSigner, "IssuerSerialV2"},
      {"V2 with the signer's IssuerSerialV2 and a byte behind it",
       SigningCertificateV2(kSha256, digest("-sha256", "signer"),
                            IssuerSerialV2Of(m_pki / "signer.der", false, std::string(1, '\0'))),
       kOtherSigner, "IssuerSerialV2"},
      {"V2 with a second Cert naming the signer behind one naming another",
       Replace(SigningCertificateV2(kSha256, digest("-sha256", "signer-onhold"), other),
               "</xades:SigningCertificateV2>",
               Replace(SigningCertificateV2(kSha256, digest("-sha256", "signer"), signer),
                       "<xades:SigningCertificateV2>", "")),
       kOk, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = Body(Sign(EnvelopingTemplate(Qualifying(row.claim))));
    const Reading r = Read(text);
    EXPECT_EQ(r.verified, row.code == kOk) << r.error;
    EXPECT_EQ(r.code, row.code) << r.error;
    EXPECT_NE(r.error.find(row.named), std::string::npos) << r.error;
    EXPECT_EQ(r.certificate, m_signer);
  }
}

// Every claim of the signed properties is compared, not only the first one met: a second
// SigningCertificate (or V2), one written under another prefix or in the XAdES 1.2.2 namespace,
// one in a second SignedSignatureProperties, and one wherever else it stands below
// SignedProperties (in a wrapper element, directly under SignedProperties, in
// SignedDataObjectProperties), where a reader that looks claims up by name meets it. A claim
// naming another certificate than the one whose key made the value is someone else's signature,
// on both routes of verification.
TEST_F(OutsideAttack, EveryClaimOfTheSignerIsCompared) {
  constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
  const std::string mine = Names();
  const std::string other = checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer-onhold"));
  const auto v2 = [this, kSha256](const std::string& name) {
    return SigningCertificateV2(
        kSha256, checkfix::Base64Digest("-sha256", kz4test::ReadFileBytes(m_pki / (name + ".der"))),
        IssuerSerialV2Of(m_pki / (name + ".der")));
  };
  // The claim written with the prefix given, bound to uri on its element.
  const auto inNamespace = [](std::string claim, const std::string& prefix,
                              const std::string& uri) {
    for (const char* from : {"<xades:", "</xades:"}) {
      const std::string to = std::string(from).substr(0, std::string(from).size() - 6) + prefix;
      for (size_t at = claim.find(from); at != std::string::npos; at = claim.find(from, at)) {
        claim.replace(at, std::string(from).size(), to);
      }
    }
    const size_t tagEnd = claim.find('>');
    return claim.insert(tagEnd,
                        " xmlns:" + prefix.substr(0, prefix.size() - 1) + "=\"" + uri + "\"");
  };
  // Qualifying properties naming the signer, with the claim given put in front of the element
  // that begins with place.
  const auto before = [&mine](const std::string& place, const std::string& claim) {
    return Replace(Qualifying(mine), place, claim + place);
  };
  // Qualifying properties with a second SignedSignatureProperties holding the claim given.
  const auto secondGroup = [](const std::string& first, const std::string& second) {
    const std::string end = "</xades:SignedSignatureProperties>";
    return Replace(Qualifying(first), end,
                   end + "<xades:SignedSignatureProperties>" + second + end);
  };
  const struct {
    const char* name;
    std::string properties;
    uint32_t code;
  } rows[] = {
      {"a second SigningCertificate naming another certificate behind the signer's",
       Qualifying(mine + other), kOtherSigner},
      {"a SigningCertificate of another namespace naming the signer in front of one naming "
       "another",
       Qualifying(inNamespace(mine, "o:", "urn:other") + other), kOtherSigner},
      {"a XAdES 1.2.2 SigningCertificate naming another certificate behind the signer's",
       Qualifying(mine + inNamespace(other, "x122:", "http://uri.etsi.org/01903/v1.2.2#")),
       kOtherSigner},
      {"a second SignedSignatureProperties naming another certificate", secondGroup("", other),
       kOtherSigner},
      {"a second SignedSignatureProperties naming another certificate behind the signer's",
       secondGroup(mine, other), kOtherSigner},
      {"a second SigningCertificateV2 naming another certificate behind the signer's",
       Qualifying(v2("signer") + v2("signer-onhold")), kOtherSigner},
      {"SigningCertificateV2 naming another certificate in a second SignedSignatureProperties",
       secondGroup(mine + v2("signer"), v2("signer-onhold")), kOtherSigner},
      {"the signer's claim twice", Qualifying(mine + mine), kOk},
      {"a claim naming another certificate in the unsigned properties only",
       Qualifying("", kSigningTime, "SP", other), kOk},
      {"a claim naming another certificate inside an element of another namespace",
       Qualifying("<o:Note xmlns:o=\"urn:other\">" + other + "</o:Note>"), kOtherSigner},
      {"a claim naming another certificate in a XAdES wrapper behind the signer's",
       Qualifying(mine + "<xades:Wrapper>" + other + "</xades:Wrapper>"), kOtherSigner},
      {"a claim naming another certificate directly under SignedProperties",
       before("<xades:SignedSignatureProperties>", other), kOtherSigner},
      {"a claim naming another certificate in SignedDataObjectProperties",
       before("</xades:SignedDataObjectProperties>", other), kOtherSigner},
      {"SigningCertificateV2 naming another certificate in SignedDataObjectProperties",
       before("</xades:SignedDataObjectProperties>", v2("signer-onhold")), kOtherSigner},
      {"a claim naming another certificate inside the signer's Cert",
       Qualifying(Replace(mine, "</xades:Cert>", other + "</xades:Cert>")), kOtherSigner},
      {"the signer's claim in a wrapper only",
       Qualifying("<o:Note xmlns:o=\"urn:other\">" + mine + "</o:Note>"), kOk},
      {"the signer's claim again directly under SignedProperties and in "
       "SignedDataObjectProperties",
       Replace(before("<xades:SignedSignatureProperties>", mine),
               "</xades:SignedDataObjectProperties>",
               v2("signer") + "</xades:SignedDataObjectProperties>"),
       kOk},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = Sign(EnvelopedDocument(EnvelopedReference() + PropertiesReference(),
                                                    "<Object>" + row.properties + "</Object>"));
    for (const bool currentRoute : {false, true}) {
      SCOPED_TRACE(currentRoute ? "current route" : "streaming route where it serves");
      std::optional<CurrentRouteForced> forced;
      if (currentRoute) {
        forced.emplace();
      }
      const Reading r = Read(text);
      EXPECT_EQ(r.verified, row.code == kOk) << r.error;
      EXPECT_EQ(r.code, row.code) << r.error;
      EXPECT_EQ(r.certificate, m_signer);
      if (row.code != kOk) {
        EXPECT_NE(r.error.find("CertDigest"), std::string::npos) << r.error;
      }
    }
  }
}

// A second SignedInfo after the value, whose reference to an added Object has the right digest:
// no signature value covers it, so neither the check nor the readers take its references.
TEST_F(OutsideAttack, SecondSignedInfoLendsNoReference) {
  const std::string text = Genuine();
  const std::string object = "<Object Id=\"evil\">zmieniona kwota 1000000</Object>";
  // The added Object as inclusive Canonical XML writes it in the signature's scope.
  const std::string canonical = "<Object xmlns=\"" + std::string(kDsig) + "\" xmlns:ds=\"" + kDsig +
                                "\" Id=\"evil\">zmieniona kwota 1000000</Object>";
  const std::string forgedInfo =
      "<SignedInfo><Reference URI=\"#evil\"><DigestMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>" +
      checkfix::Base64Digest("-sha256", canonical) + "</DigestValue></Reference></SignedInfo>";
  const std::string forged =
      Replace(Replace(text, "</SignatureValue>", "</SignatureValue>" + forgedInfo), "</Signature>",
              object + "</Signature>");
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, forged.c_str()));
  EXPECT_FALSE(x.VerifySignature(0, nullptr));
  EXPECT_EQ(x.GetLastError(), kBadValue) << ErrorText(x);
  char file[256] = {};
  EXPECT_EQ(x.GetSignFile(file, 255, nullptr, 1), 3);
  EXPECT_STREQ(file, "#SP");
  EXPECT_EQ(x.GetSignFile(file, 255, nullptr, 2), 0);
  EXPECT_STREQ(file, "");
  int32_t status = 0;
  EXPECT_STREQ(x.GetReferenceURI(0, 1, status), "#SP");
  EXPECT_STREQ(x.GetReferenceURI(0, 2, status), "");
}

// A xadesjs signature edited: the signed element moved and a forged one put in its place, its
// signing time changed, forged properties and a second SignedInfo added.
TEST_F(OutsideAttack, EditedXadesjsSignatureIsRefused) {
  const checkfix::Made made = checkfix::SignWithXadesjs(m_pki, m_dir, "{}");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  const std::string& text = made.text;
  const std::string data = "<a:Data Id=\"data1\">Zażółć gęślą jaźń</a:Data>";
  ASSERT_NE(text.find(data), std::string::npos) << text;
  const std::string time = checkfix::ElementText(text, "xades:SigningTime");
  const std::string signedInfo =
      text.substr(text.find("<ds:SignedInfo>"),
                  text.find("</ds:SignedInfo>") + 16 - text.find("<ds:SignedInfo>"));
  const std::vector<Edit> rows = {
      {"signed element moved into an Object, a forged one in its place",
       Replace(Replace(text, data, "<a:Data Id=\"data1\">zmieniona</a:Data>"), "</ds:Signature>",
               "<ds:Object>" + data + "</ds:Object></ds:Signature>"),
       kBadReference},
      {"signed element renamed away, a forged one in its place",
       Replace(text, data,
               "<a:Data Id=\"data1\">zmieniona</a:Data><a:Old xid=\"data1\">Zażółć gęślą "
               "jaźń</a:Old>"),
       kDigestDiffers},
      {"signing time changed", Replace(text, time, kForgedTime), kDigestDiffers},
      {"forged properties added",
       Replace(text, "</ds:Signature>",
               "<ds:Object>" + ForgedProperties() + "</ds:Object></ds:Signature>"),
       kBadReference},
      {"second SignedInfo added",
       Replace(text, "</ds:SignatureValue>", "</ds:SignatureValue>" + signedInfo), kBadValue},
  };
  ExpectEditsRefused(text, rows);
}

}  // namespace
