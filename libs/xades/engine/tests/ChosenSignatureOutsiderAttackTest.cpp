// Genuine signatures, made at test time, edited by an outsider who holds no key: decoys with the
// genuine signature's Ids, copies of other signatures' stamps, Objects and xml: attributes moved.
// Each edited copy is judged by the engine's verification, stamp checks and writing members;
// where the outcome follows from the transforms alone, xmlsec1 judges it too.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveStampFixture.h"
#include "common/Base64Text.h"
#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLSignatureChecksSupport.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

using archivetest::Block;
using archivetest::kUnsignedEnd;
using archivetest::ReplaceFirst;
using archivetest::WithoutDeclaration;
using engtest::ErrorText;
using engtest::Signed;

constexpr char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";

// Whether VerifySignature judges signature index of the text valid.
bool SignatureValid(const std::string& text, int32_t index = 0) {
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, text.c_str())) {
    return false;
  }
  bool outcome = false;
  return x.VerifySignature(index, &outcome) && outcome;
}

// The value of the first Id attribute at or after at.
std::string IdAfter(const std::string& text, size_t at) {
  const size_t start = text.find("Id=\"", at) + 4;
  return text.substr(start, text.find('"', start) - start);
}

// xmlsec1 (when judged) and the engine both come to the verdict valid.
void ExpectVerdict(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                   const std::string& document, const std::vector<std::string>& ids, bool valid,
                   bool judged = true) {
  if (judged) {
    const bool xmlsec =
        checkfix::VerifyWithXmlsec(pki, dir.WriteFile("judged.xml", document), ids).exitCode == 0;
    ASSERT_EQ(xmlsec, valid) << "xmlsec1 differs";
  }
  EXPECT_EQ(SignatureValid(document), valid);
}

// A plain signature for xmlsec1 to sign: one Reference, SignedInfo under exclusive
// canonicalisation.
std::string XmlsecTemplate(const std::string& reference) {
  return std::string("<ds:Signature xmlns:ds=\"") + kDsig +
         "\"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" + kExcC14n +
         "\"/><ds:SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/>" + reference +
         "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data>"
         "<ds:X509Certificate/></ds:X509Data></ds:KeyInfo></ds:Signature>";
}

class ChosenSignatureOutsiderAttack : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    ArchiveStampFixture::SetUp();
    if (!IsSkipped()) {
      kz4test::TrustTestPki(m_pki);  // a stamp is written only when its authority is trusted
    }
  }
};

// Decoys carrying the genuine signature's own Id: a member that writes into the signature an Id
// names must not write into whichever of two elements a search meets first.
TEST_F(ChosenSignatureOutsiderAttack, WritingByAnIdThatNamesTwoElementsIsRefused) {
  const std::string genuine =
      WithoutDeclaration(Unstamped("<faktura nr=\"1\"><kwota>10 PLN</kwota></faktura>"));
  const std::string signatureId = IdAfter(genuine, genuine.find("<ds:Signature"));
  ASSERT_FALSE(signatureId.empty());
  // An edited copy of the genuine signature (its document changed, so its value no longer
  // holds), with every Id it had.
  const std::string copy = ReplaceFirst(genuine, "10 PLN", "90 PLN");
  const struct {
    const char* name;
    std::string document;
  } cases[] = {
      {"edited copy in front", "<w>" + copy + genuine + "</w>"},
      {"edited copy after", "<w>" + genuine + copy + "</w>"},
  };
  using Write = std::function<bool(KZ4XAdES&)>;
  const std::string address = Url("chosen-by-id");
  const struct {
    const char* name;
    Write write;
  } members[] = {
      {"XadesTSign",
       [&](KZ4XAdES& x) {
         return x.XadesTSign(0, signatureId.c_str(), address.c_str(), nullptr, nullptr);
       }},
      {"AddXadesXL", [&](KZ4XAdES& x) { return x.AddXadesXL(0, signatureId.c_str(), 3, ""); }},
      {"AddXAdESC", [&](KZ4XAdES& x) { return x.AddXAdESC(0, signatureId.c_str(), false) == 0; }},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(SignatureValid(c.document, 0));
    for (const auto& member : members) {
      SCOPED_TRACE(std::string(c.name) + ", " + member.name);
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str())) << ErrorText(x);
      const std::string before = Signed(x);
      EXPECT_FALSE(member.write(x));
      EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_NOT_FOUND) << ErrorText(x);
      EXPECT_EQ(Signed(x), before);
    }
  }
  // The genuine signature alone is still extended by its Id.
  for (const auto& member : members) {
    SCOPED_TRACE(std::string("genuine alone, ") + member.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, genuine.c_str())) << ErrorText(x);
    EXPECT_TRUE(member.write(x)) << ErrorText(x);
    EXPECT_TRUE(SignatureValid(Signed(x)));
  }
}

// Stamps and Objects of other signatures, or put where the signature does not carry them.
TEST_F(ChosenSignatureOutsiderAttack, CopiedStampsAndMovedObjects) {
  const std::string plain = Unstamped("<faktura nr=\"2\"><kwota>20 PLN</kwota></faktura>");
  const std::string stamped = StampedSignature(false);
  const std::string otherStamped =
      StampedSignature(false, "<faktura nr=\"3\"><kwota>30 PLN</kwota></faktura>");
  const std::string archived = Archived(StampedSignature(), Url("chosen-archive"));
  ASSERT_FALSE(archived.empty());
  ASSERT_EQ(VerifyStamp(archived, 0), 0);
  const std::string otherStamp = Block(otherStamped, "xades:SignatureTimeStamp");
  const std::string unsignedOpen = "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>";
  const std::string qualifyingEnd = "</xades:QualifyingProperties>";
  ASSERT_NE(plain.find(qualifyingEnd), std::string::npos);
  ASSERT_EQ(plain.find("UnsignedProperties"), std::string::npos);
  const std::string withStampOf = ReplaceFirst(
      plain, qualifyingEnd,
      unsignedOpen + otherStamp + kUnsignedEnd + "</xades:UnsignedProperties>" + qualifyingEnd);
  // The other signature, stamped, as a countersignature of the plain one; its Ids renamed so
  // that they do not repeat the plain one's (its own value no longer holds then, its token does).
  std::string renamed = WithoutDeclaration(otherStamped);
  for (size_t at = renamed.find("ZOLM-"); at != std::string::npos; at = renamed.find("ZOLM-", at)) {
    renamed.replace(at, 5, "ZOLX-");
  }
  const std::string nestedOther = ReplaceFirst(plain, qualifyingEnd,
                                               unsignedOpen + "<xades:CounterSignature>" + renamed +
                                                   "</xades:CounterSignature>" + kUnsignedEnd +
                                                   "</xades:UnsignedProperties>" + qualifyingEnd);
  // The stamped signature under a new document element that declares its ds namespace.
  const std::string dsDeclaration = std::string(" xmlns:ds=\"") + kDsig + "\"";
  const std::string dsOnAncestor = "<w" + dsDeclaration + ">" +
                                   ReplaceFirst(WithoutDeclaration(stamped), dsDeclaration, "") +
                                   "</w>";
  struct Case {
    const char* name;
    std::string document;
    bool valid;      // VerifySignature
    int32_t index;   // VerifyXadesT's stamp number
    int32_t result;  // VerifyXadesT
    bool dateRead;   // GetDateTimeStamp answers
  };
  const Case cases[] = {
      {"genuine stamped", stamped, true, -1, 0, true},
      {"ds namespace declared on a new document element", dsOnAncestor, true, -1, 0, true},
      {"and another namespace declared there too",
       ReplaceFirst(dsOnAncestor, "<w", "<w xmlns:u=\"urn:u\""), false, -1, -5, true},
      {"another signature's time stamp copied in", withStampOf, true, -1, -5, true},
      {"another signature's stamp added beside the own one",
       ReplaceFirst(stamped, kUnsignedEnd, otherStamp + kUnsignedEnd), true, -1, -5, true},
      {"stamped signature as countersignature of an unstamped one", nestedOther, true, -1, -2,
       false},
      {"dsig Object with another prefix after the archive stamp",
       ReplaceFirst(archived, "</ds:Signature>",
                    std::string("<d:Object xmlns:d=\"") + kDsig + "\">x</d:Object></ds:Signature>"),
       true, 0, -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str())) << ErrorText(x);
    bool valid = false;
    const bool verified = x.VerifySignature(0, &valid) && valid;
    EXPECT_EQ(verified, c.valid) << ErrorText(x);
    EXPECT_EQ(x.VerifyXadesT(c.index), c.result) << ErrorText(x);
    EXPECT_EQ(x.GetDateTimeStamp(nullptr, 0, 1, c.index) > 0, c.dateRead);
  }
}

// A signature by xmlsec1 with one Reference to "#i" through the transforms, and every canonical
// step of its SignedInfo by exclusive canonicalisation, placed after the item in the envelope.
std::string SignedItem(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                       const std::string& name, const std::string& transforms,
                       const std::string& envelopeAttributes, const std::string& item) {
  const std::string reference =
      std::string("<ds:Reference URI=\"#i\">") +
      (transforms.empty() ? "" : "<ds:Transforms>" + transforms + "</ds:Transforms>") +
      "<ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue/></ds:Reference>";
  const std::string signature = XmlsecTemplate(reference);
  return checkfix::SignWithXmlsec(
      pki, dir, name, "<envelope" + envelopeAttributes + ">" + item + signature + "</envelope>",
      {"item"});
}

// References by Id, signed by xmlsec1: xml: attributes and namespace declarations moved between
// the referenced element and its ancestors are judged as the reference's canonicalisation sees
// them, exclusive or inclusive.
TEST(ChosenSignatureOutsiderAttackXmlsec, XmlAttributesMovedAroundAReferenceById) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string exclusive = std::string("<ds:Transform Algorithm=\"") + kExcC14n + "\"/>";
  const std::string item = "<item Id=\"i\" xml:lang=\"en\" xml:space=\"preserve\">tekst</item>";
  const std::string exclusiveSigned =
      SignedItem(pki, dir, "exclusive-lang", exclusive, " xmlns:u=\"urn:u\"", item);
  const std::string inclusiveSigned = SignedItem(
      pki, dir, "inclusive-lang", "", " xml:base=\"http://a.example/\" xmlns:u=\"urn:u\"",
      "<item Id=\"i\">tekst</item>");
  ASSERT_FALSE(exclusiveSigned.empty());
  ASSERT_FALSE(inclusiveSigned.empty());
  using checkfix::Replace;
  const struct {
    const char* name;
    std::string document;
    bool valid;
  } cases[] = {
      {"exclusive, as signed", exclusiveSigned, true},
      {"exclusive, xml:lang moved from the element to the document element",
       Replace(Replace(exclusiveSigned, " xml:lang=\"en\"", ""), "<envelope",
               "<envelope xml:lang=\"en\""),
       false},
      {"exclusive, xml:space moved from the element to the document element",
       Replace(Replace(exclusiveSigned, " xml:space=\"preserve\"", ""), "<envelope",
               "<envelope xml:space=\"preserve\""),
       false},
      {"exclusive, xml:lang added to the document element",
       Replace(exclusiveSigned, "<envelope", "<envelope xml:lang=\"de\""), true},
      {"exclusive, unused namespace above bound again",
       Replace(exclusiveSigned, "xmlns:u=\"urn:u\"", "xmlns:u=\"urn:v\""), true},
      {"inclusive, as signed", inclusiveSigned, true},
      {"inclusive, xml:base above changed",
       Replace(inclusiveSigned, "http://a.example/", "http://b.example/"), false},
      {"inclusive, xml:lang added above",
       Replace(inclusiveSigned, "<envelope", "<envelope xml:lang=\"de\""), false},
      {"inclusive, namespace above bound again",
       Replace(inclusiveSigned, "xmlns:u=\"urn:u\"", "xmlns:u=\"urn:v\""), false},
      {"inclusive, namespace declared above added",
       Replace(inclusiveSigned, "<envelope", "<envelope xmlns:w=\"urn:w\""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVerdict(pki, dir, c.document, {"item"}, c.valid);
  }
}

// An enveloped signature by xmlsec1 whose XPath filter names x:secret, the prefix bound on the
// document element; the document holds no such element when signed. An outsider adds an element
// of that local name in another namespace, and an XPath element with the filter's text binding
// the prefix to that namespace in an Object of the signature, which no digest covers: the filter
// is the one SignedInfo holds, so the added element stays in the digested document.
TEST(ChosenSignatureOutsiderAttackXmlsec, FilterIsReadFromTheSignedReferenceOnly) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string filter = "not(ancestor-or-self::x:secret)";
  const std::string evil = "<e:secret xmlns:e=\"urn:evil\">EVIL</e:secret>";
  const std::string decoy = std::string("<ds:Object><ds:XPath xmlns:x=\"urn:evil\">") + filter +
                            "</ds:XPath></ds:Object>";
  const struct {
    const char* name;
    std::string xpathContent;  // as the signer wrote the XPath element's content
    std::string uri;           // the whole document, or the document element by its Id
  } forms[] = {
      {"plain filter text", filter, ""},
      {"filter text followed by a comment and a blank", filter + "<!-- c --> ", ""},
      {"by Id, plain filter text", filter, "#root"},
      {"by Id, filter text followed by a comment and a blank", filter + "<!-- c --> ", "#root"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const std::vector<std::string> ids =
        form.uri.empty() ? std::vector<std::string>() : std::vector<std::string>{"doc"};
    const std::string signature = XmlsecTemplate(
        "<ds:Reference URI=\"" + form.uri + "\"><ds:Transforms><ds:Transform Algorithm=\"" + kDsig +
        "enveloped-signature\"/><ds:Transform "
        "Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><ds:XPath>" +
        form.xpathContent +
        "</ds:XPath></ds:Transform></ds:Transforms><ds:DigestMethod Algorithm=\"" + kSha256 +
        "\"/><ds:DigestValue/></ds:Reference>");
    const std::string genuine = checkfix::SignWithXmlsec(
        pki, dir, "filter-decoy",
        "<doc Id=\"root\" xmlns:x=\"urn:x\"><a>jeden</a>" + signature + "</doc>", ids);
    ASSERT_FALSE(genuine.empty());
    using checkfix::Replace;
    const struct {
      const char* name;
      std::string document;
      bool valid;
    } cases[] = {
        {"as signed", genuine, true},
        {"element the filter names added", Replace(genuine, "<a>", "<x:secret>dwa</x:secret><a>"),
         true},
        {"element of that local name in another namespace added",
         Replace(genuine, "<a>", evil + "<a>"), false},
        {"and an XPath element binding the prefix to that namespace in an Object",
         Replace(Replace(genuine, "<a>", evil + "<a>"), "</ds:Signature>",
                 decoy + "</ds:Signature>"),
         false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ExpectVerdict(pki, dir, c.document, ids, c.valid);
    }
  }
}

// The document element named by its Id, signed by xmlsec1 with the enveloped transform: copies of
// the referenced element and of the signature placed where an outsider can put them.
TEST(ChosenSignatureOutsiderAttackXmlsec, DocumentElementByIdWithDecoys) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string signature =
      XmlsecTemplate(std::string("<ds:Reference URI=\"#root\"><ds:Transforms><ds:Transform "
                                 "Algorithm=\"") +
                     kDsig + "enveloped-signature\"/><ds:Transform Algorithm=\"" + kExcC14n +
                     "\"/></ds:Transforms><ds:DigestMethod Algorithm=\"" + kSha256 +
                     "\"/><ds:DigestValue/></ds:Reference>");
  const std::vector<std::string> ids = {"doc"};
  const std::string genuine = checkfix::SignWithXmlsec(
      pki, dir, "root-decoys", "<doc Id=\"root\"><a>jeden</a>" + signature + "</doc>", ids);
  ASSERT_FALSE(genuine.empty());
  const size_t open = genuine.find("<ds:Signature");
  const size_t close = genuine.find("</ds:Signature>") + std::string("</ds:Signature>").size();
  const std::string signed_ = genuine.substr(open, close - open);
  const std::string withoutSignature =
      WithoutDeclaration(std::string(genuine).erase(open, close - open));
  using checkfix::Replace;
  const struct {
    const char* name;
    std::string document;
    bool valid;
    bool judged;  // xmlsec1 comes to the same verdict
  } cases[] = {
      {"as signed", genuine, true, true},
      {"copy of the signed element with other content in an Object of the signature",
       Replace(genuine, "</ds:KeyInfo>",
               "</ds:KeyInfo><ds:Object><doc Id=\"root\"><a>dwa</a></doc></ds:Object>"),
       false, false},
      {"copy of the signature inside the signed element", Replace(genuine, "<a>", signed_ + "<a>"),
       false, true},
      {"element added inside the signed element beside the signature",
       Replace(genuine, "</doc>", "<b>dwa</b></doc>"), false, true},
      // The reference still names the whole element, unchanged; what stands beside it is not
      // signed, as XML-DSig defines a reference by Id.
      {"signature moved out beside the signed element under a new document element",
       "<w>" + withoutSignature + signed_ + "</w>", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVerdict(pki, dir, c.document, ids, c.valid, c.judged);
  }
}

}  // namespace
