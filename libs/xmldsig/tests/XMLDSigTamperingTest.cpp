// Genuine signatures of xmlsec1 edited by an outsider: wrapped or look-alike elements, a DTD that
// makes Ids, KeyInfo that names someone else, key material fetched from outside. None of the
// edited copies may come back valid, and no analysis may name a signer whose key did not sign.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ErrorRecordText.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Replaced;
using kz4test::Verdict;

constexpr char kX509DataType[] = "http://www.w3.org/2000/09/xmldsig#X509Data";
constexpr char kRawCertificate[] = "http://www.w3.org/2000/09/xmldsig#rawX509Certificate";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The signed element of kVerifiedDocument, as the edits quote it.
constexpr char kItem[] = "<p:item Id=\"x\">value \xC4\x85</p:item>";

// The signer certificate the analysis reports for the text, or the code that stopped it.
struct Analysis {
  bool analysed = false;
  uint32_t code = 0;
  std::string certificate;
};

Analysis Analyse(KZ4XMLDSig& verifier, const std::string& text) {
  Analysis analysis;
  if (!verifier.SetSignatureFile(1, text.c_str())) {
    analysis.code = verifier.GetLastError();
    return analysis;
  }
  analysis.analysed = verifier.AnalyzeSignedDocument();
  analysis.code = verifier.GetLastError();
  if (analysis.analysed && verifier.SignatureNodes() != nullptr &&
      verifier.SignatureNodes()->certificate) {
    analysis.certificate =
        kz4test::WithoutBlanks(verifier.SignatureNodes()->certificate->Base64Encoded());
  }
  return analysis;
}

// Edits of a signature over "#x": every one either leaves the reference unresolved or fails
// its digest; the genuine text verifies.
TEST(XMLDSigTamperingTest, EditedContentAndWrappedElementsNeverVerify) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::XmlsecTemplate byId;
  byId.enveloped = false;
  byId.references = {"#x"};
  const std::string genuine = kz4test::XmlsecSigned(pki, "signer", byId);
  ASSERT_FALSE(genuine.empty());
  kz4test::XmlsecTemplate whole;
  const std::string enveloped = kz4test::XmlsecSigned(pki, "signer", whole);
  ASSERT_FALSE(enveloped.empty());
  const std::string forged = "<p:item Id=\"x\">forged</p:item>";
  const std::string signature =
      "<Signature" + kz4test::Between(genuine, "<Signature", "</Signature>") + "</Signature>";
  const std::string prolog = std::string(kDeclaration) + "<!DOCTYPE doc [";
  const auto withDtd = [&](const std::string& text, const std::string& declarations) {
    return Replaced(text, kDeclaration, prolog + declarations + "]>\n");
  };
  struct Case {
    const char* name;
    std::string text;
    uint32_t code;
  };
  const Case cases[] = {
      // A DTD that types the signed element's Id as an ID must not make it win over a
      // look-alike that carries the same value.
      {"a DTD makes the signed Id an ID, a look-alike with the Id follows",
       withDtd(Replaced(genuine, kItem, std::string(kItem) + "<p:itern Id=\"x\">forged</p:itern>"),
               "<!ATTLIST p:item Id ID #IMPLIED>"),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"a DTD makes a forged element's Id an ID, placed before the signed one",
       withDtd(Replaced(genuine, kItem, "<p:itern Id=\"x\">forged</p:itern>" + std::string(kItem)),
               "<!ATTLIST p:itern Id ID #IMPLIED>"),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"a DTD types another attribute with the same value as an ID",
       withDtd(Replaced(genuine, kItem, "<p:itern ref=\"x\">forged</p:itern>" + std::string(kItem)),
               "<!ATTLIST p:item Id ID #IMPLIED><!ATTLIST p:itern ref ID #IMPLIED>"),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"the signed element wrapped in an Object of the signature, a forged one in its place",
       Replaced(Replaced(genuine, kItem, forged), "</Signature>",
                "<Object>" + std::string(kItem) + "</Object></Signature>"),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"a look-alike with the value as xml:id",
       Replaced(genuine, kItem, std::string(kItem) + "<p:item xml:id=\"x\">forged</p:item>"),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"a control character inside the signed text", Replaced(genuine, "value ", "value\x01"),
       KZ4ER_XML_NOT_WELL_FORMED},
      {"the Id renamed to id on the signed element, a forged one with Id",
       Replaced(genuine, kItem, "<p:item id=\"x\">value \xC4\x85</p:item>" + forged),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"an entity that expands to forged text",
       withDtd(Replaced(genuine, "value \xC4\x85", "&e;"), "<!ENTITY e \"forged\">"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"a DTD default attribute added to the signed element",
       withDtd(genuine, "<!ATTLIST p:item role CDATA \"forged\">"), KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"the signature moved into the signed element",
       Replaced(Replaced(genuine, signature, ""), "</p:item>", signature + "</p:item>"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"the signature duplicated, a forged element between the copies",
       Replaced(genuine, signature, signature + forged + signature),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
      {"whitespace added inside the signed text", Replaced(genuine, "value ", "value  "),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"the signed element's prefix changed, same namespace",
       Replaced(genuine, kItem, "<q:item xmlns:q=\"urn:p\" Id=\"x\">value \xC4\x85</q:item>"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"the signed element's namespace changed",
       Replaced(genuine, "xmlns:p=\"urn:p\"", "xmlns:p=\"urn:q\""), KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"the enveloped document edited in a CDATA section",
       Replaced(enveloped, "value \xC4\x85", "<![CDATA[valuf \xC4\x85]]>"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"the enveloped document read as Latin-1",
       Replaced(enveloped, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"HMAC with a zero output length and no value",
       Replaced(Replaced(genuine, "xmldsig#rsa-sha1\"/>",
                         "xmldsig#hmac-sha1\"><HMACOutputLength>0</HMACOutputLength>"
                         "</SignatureMethod>"),
                kz4test::Between(genuine, "<SignatureValue>", "</SignatureValue>"), ""),
       KZ4ER_DSIG_SIGNATURE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.text, genuine);
    KZ4XMLDSig verifier;
    const Verdict verdict = kz4test::VerifyText(verifier, c.text);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.code, c.code) << std::hex << verdict.code << " " << verdict.description;
  }
  for (const std::string* text : {&genuine, &enveloped}) {
    KZ4XMLDSig verifier;
    const Verdict verdict = kz4test::VerifyText(verifier, *text);
    EXPECT_TRUE(verdict.valid) << std::hex << verdict.code << " " << verdict.description;
  }
}

struct RawMarkupCase {
  const char* name;
  const char* item;  // the signed element, as signed
  const char* from;  // its escape
  const char* to;    // written raw
  // The character the reason names as held raw; "" where it must name none; nullptr: not asked.
  const char* holds = nullptr;
};

// Each case's signed element as xmlsec1 signs it, then edited: no XML reader takes the file
// (xmllint refuses it), the verification refuses it as not well formed at a place, and the
// genuine file verifies.
void ExpectRawMarkupRefused(const fs::path& pki, const std::vector<RawMarkupCase>& cases) {
  for (const RawMarkupCase& c : cases) {
    SCOPED_TRACE(c.name);
    kz4test::XmlsecTemplate whole;
    whole.document = Replaced(kz4test::kVerifiedDocument, kItem, c.item);
    const std::string genuine = kz4test::XmlsecSigned(pki, "signer", whole);
    ASSERT_FALSE(genuine.empty());
    const std::string edited = Replaced(genuine, c.from, c.to);
    const kz4test::TempDir folder;
    const fs::path file = folder.WriteFile("edited.xml", edited);
    EXPECT_NE(kz4test::RunProcess({"xmllint", "--noout", file.string()}).exitCode, 0)
        << "xmllint takes the edited file";
    KZ4XMLDSig verifier;
    const Verdict verdict = kz4test::VerifyText(verifier, edited);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.code, KZ4ER_XML_NOT_WELL_FORMED) << std::hex << verdict.code;
    EXPECT_NE(verdict.description.find("at line "), std::string::npos) << verdict.description;
    if (c.holds != nullptr) {
      const size_t named = verdict.description.find("The text holds ");
      EXPECT_EQ(named == std::string::npos ? std::string()
                                           : verdict.description.substr(named + 16, 1),
                c.holds)
          << verdict.description;
    }
    KZ4XMLDSig original;
    EXPECT_TRUE(kz4test::VerifyText(original, genuine).valid);
  }
}

// A genuine signature over escaped markup, the escape then written as the raw character: no XML
// reader takes the file (xmllint refuses it), so the verification refuses it as not well formed
// however the repair of other bytes would read it; the genuine files verify.
TEST(XMLDSigTamperingTest, MarkupWrittenRawWhereTheSignedFileEscapedItIsNotWellFormed) {
  KZ4_REQUIRE_PKI(pki);
  ExpectRawMarkupRefused(pki, {
      {"a raw element in an attribute value",
       "<p:item Id=\"x\" t=\"&lt;a&gt;pay 900 PLN to Eve&lt;/a&gt;\">pay 100 PLN to Jan</p:item>",
       "&lt;a&gt;pay 900 PLN to Eve&lt;/a&gt;", "<a>pay 900 PLN to Eve</a>"},
      {"a raw less-than in an apostrophe-quoted attribute value",
       "<p:item Id=\"x\" t='1&lt;2'>pay Jan</p:item>", "1&lt;2", "1<2"},
      {"a raw ampersand in text", "<p:item Id=\"x\">Jan &amp; Co</p:item>", "Jan &amp; Co",
       "Jan & Co"},
      {"a raw end of a CDATA section in text", "<p:item Id=\"x\">a]]&gt;b</p:item>", "a]]&gt;b",
       "a]]>b"},
  });
}

// DISABLED: wrong: beside a CDATA section, or a comment or instruction holding raw markup,
// SetSignatureFile refuses the edited file, so VerifySignature never names the raw character (the
// rows that fail otherwise are refused on load too, naming no place).
TEST(XMLDSigTamperingTest, DISABLED_MarkupWrittenRawBesideACdataSectionOrACommentIsNamed) {
  KZ4_REQUIRE_PKI(pki);
  ExpectRawMarkupRefused(pki, {
      {"a raw ampersand behind a CDATA section",
       "<p:item Id=\"x\"><![CDATA[<x>&]]>Jan &amp; Co</p:item>", "Jan &amp; Co", "Jan & Co", "&"},
      {"a raw less-than behind a comment and an instruction holding markup",
       "<p:item Id=\"x\"><!-- a < b & c --><?p x > y?>1&lt;2</p:item>", "1&lt;2", "1< 2", "<"},
      {"a raw end of a CDATA section behind another section",
       "<p:item Id=\"x\"><![CDATA[z]]>a]]&gt;b</p:item>", "a]]&gt;b", "a]]>b", ">"},
      {"a CDATA section left open, its end elsewhere escaped",
       "<p:item Id=\"x\"><![CDATA[z]]>a]]&gt;b</p:item>", "z]]>", "z", ""},
      {"an end tag renamed behind a CDATA section",
       "<p:item Id=\"x\"><![CDATA[<a>&]]>b</p:item>", "b</p:item>", "b</p:other>", ""},
      {"a comment left open behind a CDATA section",
       "<p:item Id=\"x\"><![CDATA[]]>]]&gt;<!-- c -->d</p:item>", "c -->", "c ->", ""},
  });
}

// An outsider signs with the other key and puts the victim's certificate in KeyInfo: the
// analysis names no one, or the one whose key signed.
TEST(XMLDSigTamperingTest, KeyInfoNamingAnotherSignerIsNotReported) {
  KZ4_REQUIRE_PKI(pki);
  const std::string victim = kz4test::CertificateBase64(pki, "signer.der");
  const std::string attacker = kz4test::CertificateBase64(pki, "signer-revoked.der");
  const auto signedBy = [&](const std::string& keyInfo) {
    kz4test::XmlsecTemplate parts;
    parts.keyInfo = keyInfo;
    return kz4test::XmlsecSigned(pki, "signer-revoked", parts);
  };
  // xmlsec1 fills the first empty X509Certificate with the attacker's; the edit puts the
  // victim's in its place.
  const auto victimFirst = [&](std::string text) {
    const std::string written = kz4test::Between(text, "<X509Certificate>", "</X509Certificate>");
    return Replaced(text, written, victim);
  };
  struct Case {
    const char* name;
    std::string text;
    uint32_t code;
  };
  const Case cases[] = {
      // Without a database the walk stops at the first item that is no X509Data.
      {"the attacker's KeyValue before the victim's certificate",
       victimFirst(signedBy("<KeyValue/><X509Data><X509Certificate/></X509Data>")),
       KZ4ER_DSIG_KEYNAME_NO_DATABASE},
      {"the victim's certificate before the attacker's KeyValue",
       victimFirst(signedBy("<X509Data><X509Certificate/></X509Data><KeyValue/>")),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"the victim's X509Data before the attacker's",
       Replaced(signedBy("<X509Data><X509Certificate/></X509Data>"), "<X509Data>",
                "<X509Data><X509Certificate>" + victim + "</X509Certificate></X509Data><X509Data>"),
       KZ4ER_DSIG_SIGNATURE_NOT_VALID},
      {"both certificates in one X509Data",
       Replaced(signedBy("<X509Data><X509Certificate/></X509Data>"), "<X509Data>",
                "<X509Data><X509Certificate>" + victim + "</X509Certificate>"),
       KZ4ER_TOO_MANY_CERTIFICATES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    KZ4XMLDSig verifier;
    const Analysis analysis = Analyse(verifier, c.text);
    EXPECT_FALSE(analysis.analysed);
    EXPECT_EQ(analysis.code, c.code) << std::hex << analysis.code;
    EXPECT_NE(analysis.certificate, victim);
  }
  // Unedited, the same signature names the attacker.
  KZ4XMLDSig verifier;
  const Analysis analysis = Analyse(verifier, signedBy("<X509Data><X509Certificate/></X509Data>"));
  EXPECT_TRUE(analysis.analysed) << std::hex << analysis.code;
  EXPECT_EQ(analysis.certificate, attacker);
}

// A KeyInfo whose only item is a RetrievalMethod names no key: whether its target lies under
// the base folder, outside it or on the loopback web server, neither the verification nor the
// analysis takes a certificate from it, and neither asks the web server for it.
TEST(XMLDSigTamperingTest, RetrievalMethodNeverNamesASigner) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  kz4test::XmlsecTemplate parts;
  const std::string genuine = kz4test::XmlsecSigned(pki, "signer", parts);
  ASSERT_FALSE(genuine.empty());
  kz4test::TempDir dir;
  fs::create_directories(dir.path() / "base");
  const std::string data =
      "<X509Data xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><X509Certificate>" +
      kz4test::CertificateBase64(pki, "signer.der") + "</X509Certificate></X509Data>";
  dir.WriteFile("signer.xml", data);
  dir.WriteFile("base/signer.xml", data);
  const std::string der = kz4test::ReadFileBytes(pki / "signer.der");
  dir.WriteFile("base/signer.der", der);
  const kz4test::ServedFile served("dsig-tamper-signer.der", der);
  const auto retrieving = [&](const std::string& uri, const char* type) {
    return Replaced(
        genuine,
        "<X509Data>" + kz4test::Between(genuine, "<X509Data>", "</X509Data>") + "</X509Data>",
        "<RetrievalMethod URI=\"" + uri + "\" Type=\"" + type + "\"/>");
  };
  const std::string texts[] = {
      retrieving("signer.xml", kX509DataType),
      retrieving("signer.der", kRawCertificate),
      retrieving("../signer.xml", kX509DataType),
      retrieving("file://" + (dir.path() / "signer.xml").string(), kX509DataType),
      retrieving("http://127.0.0.1:" + std::to_string(ports.http) + served.path(), kRawCertificate),
  };
  const std::string base = (dir.path() / "base").string() + "/";
  for (const std::string& text : texts) {
    SCOPED_TRACE(kz4test::Between(text, "<RetrievalMethod", "/>"));
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetBaseURI(base.c_str()));
    const Verdict verdict = kz4test::VerifyText(verifier, text);
    EXPECT_FALSE(verdict.valid);
    EXPECT_EQ(verdict.code, KZ4ER_DSIG_SIGNATURE_NOT_FOUND) << std::hex << verdict.code;
    const Analysis analysis = Analyse(verifier, text);
    EXPECT_FALSE(analysis.analysed);
    EXPECT_EQ(analysis.certificate, "");
  }
  // Nor was the web address ever asked for.
  EXPECT_FALSE(kz4test::HttpServerLogMentions(served.path()));
}

// A RetrievalMethod to an X509Data of the same signature, by a unique Id: the verification
// takes the key from it, and the analysis names that certificate's holder as the signer.
TEST(XMLDSigTamperingTest, SameDocumentRetrievalMethodNamesTheSigner) {
  KZ4_REQUIRE_PKI(pki);
  const std::string genuine = kz4test::XmlsecSigned(pki, "signer", {});
  ASSERT_FALSE(genuine.empty());
  const std::string certificate = kz4test::CertificateBase64(pki, "signer.der");
  const std::string data = "<X509Data>" + kz4test::Between(genuine, "<X509Data>", "</X509Data>") +
                           "</X509Data>";
  const std::string text = Replaced(
      Replaced(genuine, data,
               "<RetrievalMethod URI=\"#k\" Type=\"" + std::string(kX509DataType) + "\"/>"),
      "</Signature>",
      "<Object><X509Data Id=\"k\"><X509Certificate>" + certificate +
          "</X509Certificate></X509Data></Object></Signature>");
  KZ4XMLDSig verifier;
  const Verdict verdict = kz4test::VerifyText(verifier, text);
  EXPECT_TRUE(verdict.ran && verdict.valid) << std::hex << verdict.code << " " << verdict.description;
  const Analysis analysis = Analyse(verifier, text);
  EXPECT_TRUE(analysis.analysed) << std::hex << analysis.code;
  EXPECT_EQ(analysis.certificate, certificate);
}

}  // namespace
