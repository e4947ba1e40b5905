// An outsider without a key edits genuine xmlsec1 signatures, aiming at the steps verification
// and the getters run one after another: elements in other letter case that one step finds and
// another counts, signed text split by markup that Canonical XML joins again, Ids in other
// attribute forms, and decoys at other depths. Every edit is refused, or verifies and the getters
// report exactly what the signature covers.
#include "ForgeryFixture.h"
#include "document/KZ4XMLSignature.h"

namespace {

using namespace forgery;

constexpr char kForgedTime[] = "1999-01-01T00:00:00Z";
constexpr int32_t kApprovalCode = 5;

// The text with every occurrence of from replaced by to (the names of an element's both tags).
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One hand edit of a genuine signature and the refusal it must meet.
struct Refused {
  const char* name;
  std::string text;
  uint32_t code;
};

// One hand edit that leaves what was signed canonically as it was.
struct Kept {
  const char* name;
  std::string text;
};

class StepAttack : public ForgeryFixture {
 protected:
  std::string Names() { return checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer")); }

  // A genuine enveloping XAdES signature with signed time and approval commitment.
  std::string Genuine() { return Body(Sign(EnvelopingTemplate(Qualifying(Names())))); }

  // The genuine verifies; every edit is refused with its code and a text.
  static void ExpectRefused(const std::string& genuine, const std::vector<Refused>& rows) {
    const Reading asMade = Read(genuine);
    ASSERT_TRUE(asMade.verified) << asMade.error;
    for (const Refused& row : rows) {
      SCOPED_TRACE(row.name);
      ASSERT_NE(row.text, genuine);
      const Reading r = Read(row.text);
      EXPECT_FALSE(r.verified);
      EXPECT_EQ(r.code, row.code) << std::hex << r.code << " " << r.error;
      EXPECT_FALSE(r.error.empty());
    }
  }

  // Every edit verifies and every getter reports the genuine signer, time, form, commitment and
  // first reference.
  void ExpectGenuineReadings(const std::string& genuine, const std::vector<Kept>& rows) {
    for (const Kept& row : rows) {
      SCOPED_TRACE(row.name);
      ASSERT_NE(row.text, genuine);
      const Reading r = Read(row.text);
      EXPECT_TRUE(r.verified) << r.error;
      ExpectSignerEverywhere(r);
      EXPECT_EQ(r.time, kSigningTime);
      EXPECT_EQ(r.timeLength, static_cast<int32_t>(std::string(kSigningTime).size()));
      EXPECT_EQ(r.commitment, kApprovalCode);
      EXPECT_EQ(r.form, 1);
      EXPECT_EQ(r.firstFile, "#obj");
    }
  }
};

// Signed text that Canonical XML joins again (comments, CDATA) verifies; the getters read the
// whole joined text, never one piece of it as the signed time or commitment.
TEST_F(StepAttack, SignedTextSplitByMarkupIsReadWhole) {
  const std::string text = Genuine();
  const std::string timeOpen = "<xades:SigningTime>";
  const std::string identifierOpen = "<xades:Identifier>";
  const std::string approvalHead = "http://uri.etsi.org/01903/v1.2.2#ProofOf";
  const std::vector<Kept> rows = {
      {"time cut by a comment",
       Replace(text, kSigningTime, "2026-02-03<!--T23:59:59Z-->T04:05:06Z")},
      {"year hidden in CDATA", Replace(text, timeOpen + "2", timeOpen + "<![CDATA[2]]>")},
      {"zone in CDATA", Replace(text, "04:05:06Z", "04:05:06<![CDATA[Z]]>")},
      {"time after a comment and CDATA",
       Replace(text, kSigningTime, "<!--x--><![CDATA[2026-02-0]]>3T04:05:06Z")},
      {"commitment cut by a comment",
       Replace(text, approvalHead, approvalHead + "<!--Origin-->")},
      {"year from an entity",
       "<!DOCTYPE Signature [<!ENTITY year \"2026\">]>" +
           Replace(text, timeOpen + "2026", timeOpen + "&year;")},
      {"commitment head in CDATA",
       Replace(text, identifierOpen + approvalHead,
               identifierOpen + "<![CDATA[" + approvalHead + "]]>")},
  };
  ExpectGenuineReadings(text, rows);
}

// A xadesjs signature (prefixed elements, an enveloped document) with its signing time cut by a
// comment still reports the whole time.
TEST_F(StepAttack, XadesjsSigningTimeCutByCommentIsReadWhole) {
  const checkfix::Made made = checkfix::SignWithXadesjs(m_pki, m_dir, "{}");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  const std::string time = checkfix::ElementText(made.text, "xades:SigningTime");
  ASSERT_GT(time.size(), 10u);
  const Reading r =
      Read(Replace(made.text, time, time.substr(0, 10) + "<!--T23:59:59Z-->" + time.substr(10)));
  EXPECT_TRUE(r.verified) << r.error;
  EXPECT_EQ(r.time, time);
  EXPECT_EQ(r.certificate, m_signer);
}

// Markup the text-level marking scan passes over before parsing (a document type declaration
// whose comment holds a quote or a ">", comments holding what looks like CDATA or a mark) keeps
// the signature valid, and the signed content reads as it was signed.
TEST_F(StepAttack, MarkupTheMarkingScanPassesOver) {
  const std::string text = Genuine();
  std::string signedContent;
  {
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
    signedContent = x.ReadReference(0, "#obj");
    ASSERT_FALSE(signedContent.empty()) << ErrorText(x);
  }
  const std::vector<Kept> rows = {
      {"quote in a comment of the declaration", "<!DOCTYPE Signature [<!-- it's -->]>" + text},
      {"greater-than in a comment of the declaration",
       "<!DOCTYPE Signature [<!-- > -->]>" + text},
      {"CDATA start in a comment", Replace(text, "umowa nr 7", "umowa <!-- <![CDATA[ -->nr 7")},
      {"mark-like text in a comment",
       Replace(text, "umowa nr 7", "umowa <!--<?pi-100?>S100E-->nr 7")},
  };
  ExpectGenuineReadings(text, rows);
  for (const Kept& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
    EXPECT_EQ(std::string(x.ReadReference(0, "#obj")), signedContent);
  }
}

// An empty default-namespace declaration takes an element out of its parent's namespace. The
// load keeps it in every tag form (after a value in apostrophes, before one, itself in
// apostrophes, with blanks, tabs or line breaks around it): added to signed content it is refused.
TEST_F(StepAttack, EmptyDefaultNamespaceDeclarationsInEveryTagForm) {
  const std::string text = Body(Sign(SignatureTemplate(
      "<Reference URI=\"#obj\">" + std::string(kDigest) + "</Reference>",
      "<Object Id=\"obj\"><data xmlns=\"urn:x\"><a title=\"t\">v</a></data></Object>")));
  const std::string tag = "<a title=\"t\">";
  const std::vector<Refused> rows = {
      {"after a value in apostrophes", Replace(text, tag, "<a title='t' xmlns=\"\">"),
       kDigestDiffers},
      {"before a value in apostrophes", Replace(text, tag, "<a xmlns=\"\" title='t'>"),
       kDigestDiffers},
      {"itself in apostrophes", Replace(text, tag, "<a title=\"t\" xmlns=''>"), kDigestDiffers},
      {"blanks around the equals sign", Replace(text, tag, "<a title=\"t\" xmlns = \"\">"),
       kDigestDiffers},
      {"tabs between attributes", Replace(text, tag, "<a\ttitle=\"t\"\txmlns=\"\">"),
       kDigestDiffers},
      {"line break before it", Replace(text, tag, "<a title=\"t\"\nxmlns=\"\">"), kDigestDiffers},
  };
  ExpectRefused(text, rows);
}

// The policy a signature names is read at the whole address its SPURI signs and compared with the
// whole SigPolicyHash value: a comment cannot cut either short, so a copy of the old policy kept
// at a shorter address never confirms a policy that has changed since.
TEST_F(StepAttack, PolicyAddressAndHashAreReadWhole) {
  constexpr char kSignedPolicy[] = "Polityka podpisu 2026: zatwierdzenie\n";
  constexpr char kChangedPolicy[] = "Polityka podpisu 2026: zmieniona\n";
  const std::string folder = "file://" + m_dir.path().string() + "/policy";
  m_dir.WriteFile("policy-2026.txt", kChangedPolicy);  // the named policy changed since
  m_dir.WriteFile("policy", kSignedPolicy);            // an old copy at a shorter address
  const std::string hash = checkfix::Base64Digest("-sha1", kSignedPolicy);
  const std::string policy =
      "<xades:SignaturePolicyIdentifier><xades:SignaturePolicyId><xades:SigPolicyId>"
      "<xades:Identifier>1.2.3.4.5</xades:Identifier></xades:SigPolicyId><xades:SigPolicyHash>"
      "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue>" +
      hash +
      "</ds:DigestValue></xades:SigPolicyHash><xades:SigPolicyQualifiers>"
      "<xades:SigPolicyQualifier><xades:SPURI>" +
      folder +
      "-2026.txt</xades:SPURI></xades:SigPolicyQualifier></xades:SigPolicyQualifiers>"
      "</xades:SignaturePolicyId></xades:SignaturePolicyIdentifier>";
  const std::string text = Body(Sign(EnvelopingTemplate(Qualifying(Names() + policy))));
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"as signed", text},
      {"address cut by a comment", Replace(text, folder, folder + "<!--x-->")},
      {"hash cut by a comment", Replace(text, hash, hash.substr(0, 8) + "<!--x-->" + hash.substr(8))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.text.c_str()));
    EXPECT_TRUE(x.VerifySignature(0, nullptr)) << ErrorText(x);
    EXPECT_EQ(x.GetEpesVerify(), kPolicyDigestDiffers);
  }
}

// Elements of the signature in other letter case: the step that finds them and the step that
// counts them must agree, so a decoy never becomes what is checked or what is read.
TEST_F(StepAttack, ElementsInOtherLetterCase) {
  const std::string text = Genuine();
  const size_t infoStart = text.find("<SignedInfo>");
  const size_t infoEnd = text.find("</SignedInfo>") + std::string("</SignedInfo>").size();
  const std::string signedInfo = text.substr(infoStart, infoEnd - infoStart);
  const std::string forgedInfo =
      ReplaceAll(Replace(signedInfo, "URI=\"#obj\"", "URI=\"#forged\""), "SignedInfo", "SIGNEDINFO");
  const std::string lowerInfo = ReplaceAll(forgedInfo, "SIGNEDINFO", "signedinfo");
  const std::string forgedObject =
      "<Object Id=\"forged\"><data>umowa nr 9</data></Object>";
  const std::string onHold = Base64Of(m_pki / "signer-onhold.der");
  const std::vector<Refused> refused = {
      {"forged SIGNEDINFO before the signed one",
       Replace(text, signedInfo, forgedInfo + signedInfo), kBadValue},
      {"forged signedinfo before the signed one", Replace(text, signedInfo, lowerInfo + signedInfo),
       kBadValue},
      {"signaturevalue before the value",
       Replace(text, "<SignatureValue>", "<signaturevalue>AAAA</signaturevalue><SignatureValue>"),
       kBadValue},
      {"keyinfo with another signer before KeyInfo",
       Replace(text, "<KeyInfo>",
               "<keyinfo><X509Data><X509Certificate>" + onHold +
                   "</X509Certificate></X509Data></keyinfo><KeyInfo>"),
       kOtherSigner},
      {"KEYINFO with another signer after the Objects",
       Replace(text, "</Signature>",
               "<KEYINFO><X509Data><X509Certificate>" + onHold +
                   "</X509Certificate></X509Data></KEYINFO></Signature>"),
       kOtherSigner},
      {"forged properties in an object of other case",
       Replace(text, "</Signature>",
               "<object>" + Qualifying("", kForgedTime, "F") +
                   "</object></Signature>"),
       kBadReference},
      {"forged properties in QUALIFYINGPROPERTIES",
       Replace(text, "</Signature>",
               "<Object>" +
                   ReplaceAll(Qualifying("", kForgedTime, "F"), "QualifyingProperties",
                              "QUALIFYINGPROPERTIES") +
                   "</Object></Signature>"),
       kBadReference},
  };
  ExpectRefused(text, refused);

  // Unsigned elements after the value that no step takes for the signed ones.
  // A second candidate in x509data counts as X509Data does for the value check and the getters
  // alike: the certificate SigningCertificate names is the signer.
  const std::vector<Kept> kept = {
      {"x509data with another signer before X509Data",
       Replace(text, "<X509Data>",
               "<x509data><X509Certificate>" + onHold + "</X509Certificate></x509data><X509Data>")},
      {"forged SIGNEDINFO after the value",
       Replace(text, "</SignatureValue>", "</SignatureValue>" + forgedInfo + forgedObject)},
      {"forged signedinfo after the objects",
       Replace(text, "</Signature>", lowerInfo + forgedObject + "</Signature>")},
  };
  ExpectGenuineReadings(text, kept);
}

// A certificate over the signer's own key under another name verifies the value as well as the
// signer's does: the SigningCertificate the signature covers decides. Alone in KeyInfo it is
// refused; beside the signer's certificate the named one is the signer everywhere.
TEST_F(StepAttack, CertificateOverTheSignersKeyUnderAnotherName) {
  const fs::path pem = m_dir.path() / "same-key.crt";
  const fs::path der = m_dir.path() / "same-key.der";
  signtest::RunOk({"openssl", "req", "-x509", "-new", "-key", (m_pki / "signer.key").string(),
                   "-subj", "/CN=Someone Else", "-days", "30", "-out", pem.string()});
  signtest::RunOk(
      {"openssl", "x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
  const std::string sameKey =
      "<X509Certificate>" + Base64Of(der) + "</X509Certificate>";
  const std::string text = Genuine();
  const size_t open = text.find("<X509Data>") + std::string("<X509Data>").size();
  const size_t close = text.find("</X509Data>");
  std::string alone = text;
  alone.replace(open, close - open, sameKey);
  ExpectRefused(text, {{"alone in X509Data", alone, kOtherSigner}});
  ExpectGenuineReadings(text, {{"before the signer's in X509Data",
                                Replace(text, "<X509Data>", "<X509Data>" + sameKey)}});
}

// The signature element renamed (another name, or "signature" in small letters), with content of
// the attacker's inside it: its parts still verify, and the enveloped transform would leave the
// renamed element and everything in it out of the digest. Only a Signature element of XML-DSig
// is a signature.
TEST_F(StepAttack, RenamedSignatureElementIsRefused) {
  const auto renamed = [](std::string text, const std::string& name) {
    text = Replace(text, "<Signature ", "<" + name + " ");
    return Replace(text, "</Signature>", "<Kwota>1000000</Kwota></" + name + ">");
  };
  const std::string enveloped = Body(Sign(EnvelopedDocument(EnvelopedReference())));
  const std::string enveloping = Genuine();
  constexpr uint32_t kNotASignature = KZ4ER_XADES_NO_REFERENCE;
  ExpectRefused(enveloped, {{"enveloped, another name", renamed(enveloped, "Zaplata"),
                             kNotASignature},
                            {"enveloped, small letters", renamed(enveloped, "signature"),
                             kNotASignature}});
  ExpectRefused(enveloping, {{"enveloping, another name", renamed(enveloping, "Zaplata"),
                              kNotASignature}});
}

// Ids in other attribute forms, with blanks or in other letter case, on decoys at other depths:
// the signed element and the decoy together make the reference ambiguous.
TEST_F(StepAttack, IdsInOtherFormsMakeReferencesAmbiguous) {
  const std::string text = Genuine();
  const std::string forged = Replace(Qualifying("", kForgedTime, "F"), "Id=\"F\"", "%s");
  const auto decoyObject = [](const std::string& attribute) {
    return "<Object><data " + attribute + ">umowa nr 9</data></Object>";
  };
  const auto decoyProperties = [&](const std::string& attribute) {
    return "<Object>" + Replace(forged, "%s", attribute) + "</Object>";
  };
  const auto atEnd = [&](const std::string& decoy) {
    return Replace(text, "</Signature>", decoy + "</Signature>");
  };
  const std::vector<Refused> rows = {
      {"object Id in ID form", atEnd(decoyObject("ID=\"obj\"")), kBadReference},
      {"object Id in xml:id form", atEnd(decoyObject("xml:id=\"obj\"")), kBadReference},
      {"object Id with a namespace",
       atEnd(decoyObject("xmlns:w=\"urn:w\" w:Id=\"obj\"")), kBadReference},
      {"object Id with blanks", atEnd(decoyObject("Id=\" obj\t\"")), kBadReference},
      {"object Id nested deep",
       atEnd("<Object><a><b><c><d Id=\"obj\">umowa nr 9</d></c></b></a></Object>"),
       kBadReference},
      {"object Id in the KeyInfo",
       Replace(text, "<KeyInfo>", "<KeyInfo><KeyName Id=\"obj\">umowa nr 9</KeyName>"),
       kBadReference},
      {"properties Id in id form", atEnd(decoyProperties("id=\"SP\"")), kBadReference},
      {"properties Id in xml:id form", atEnd(decoyProperties("xml:id=\"SP\"")), kBadReference},
      {"properties Id in Id form with a blank", atEnd(decoyProperties("Id=\"SP \"")),
       kBadReference},
  };
  ExpectRefused(text, rows);
}

}  // namespace
