// Forms that independent signers write and the verifier carries out exactly: the document element
// referenced by its Id with the enveloped transform, signed properties under exclusive
// canonicalisation below an element with xml: attributes, and an XPath filter naming elements
// at any depth. Each is made by xmlsec1 or xadesjs; every hand edit of it is judged by the
// engine's whole verification and, where the outcome follows from the transforms, by xmlsec1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/EngineTestText.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using checkfix::AsSigned;
using checkfix::Edit;
using checkfix::EngineVerdict;
using checkfix::ExpectVerdicts;
using checkfix::XmlsecAccepts;
using checkfix::Reference;
using checkfix::Replace;
using checkfix::SignatureTemplate;
using checkfix::Transform;
using checkfix::VerifyWithEngine;

// These URIs go into the templates as Algorithm values, so they must match the standard
// identifiers character for character. The two Canonical XML forms take in xml: attributes and
// namespace declarations from ancestors when a subtree is digested, while the exclusive form does
// not; the verdicts expected below rest on that difference.
constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr char kC14nComments[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
constexpr char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr char kXPath[] = "http://www.w3.org/TR/1999/REC-xpath-19991116";

// The expression is evaluated once per node. For the text inside an x:secret, ancestor-or-self
// finds that element, so not() is false and the text is dropped with its parent. The prefix in
// name is resolved by the declarations in scope at the XPath element, so the surrounding document
// has to declare it above the signature.
std::string FilterTransform(const std::string& name) {
  return Transform(kXPath, "<ds:XPath>not(ancestor-or-self::" + name + ")</ds:XPath>");
}


// The document element, named by its Id, signed with the enveloped transform and the
// canonicalisations and filter independent signers add after it.
TEST(IndependentSignerForms, DocumentElementReferencedByItsId) {
  KZ4_REQUIRE_PKI(pki);
  // The marker @SIG@ is where the signature template goes, as the last child of doc. The comment
  // inside a, the namespaced b and the xml:lang on the root give the canonicalisations something
  // to treat differently.
  const std::string document =
      "<doc Id=\"root\" xmlns:x=\"urn:x\" xml:lang=\"pl\"><a><x:b at=\"1\">jeden</x:b><!-- uwaga -->"
      "</a><c><x:secret>tajne</x:secret></c><item>dwa</item>@SIG@</doc>";
  // The flag filtered doubles as the expected verdict of the edit that changes the text of
  // x:secret: with the filter that text is outside the digest and the edit passes, without it the
  // edit is refused.
  const struct {
    const char* name;
    std::string transforms;
    bool filtered;  // x:secret is out of the digest
  } forms[] = {
      {"enveloped alone", Transform(kEnveloped), false},
      {"enveloped, Canonical XML", Transform(kEnveloped) + Transform(kC14n), false},
      {"enveloped, Canonical XML with comments (none by Id)",
       Transform(kEnveloped) + Transform(kC14nComments), false},
      {"enveloped, exclusive", Transform(kEnveloped) + Transform(kExcC14n), false},
      {"enveloped, filter, exclusive",
       Transform(kEnveloped) + FilterTransform("x:secret") + Transform(kExcC14n), true},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const kz4test::TempDir dir;
    // A reference such as #root needs to know which attribute is an ID, as there is no DTD to say
    // so. The closing list therefore names doc, the element that carries Id when signing.
    const std::string genuine = checkfix::SignWithXmlsec(
        pki, dir, "byid",
        Replace(document, "@SIG@", SignatureTemplate(Reference("#root", form.transforms))),
        {"doc"});
    // ASSERT returns from the test body, so a failed signing ends the remaining forms too, not
    // just this one.
    ASSERT_FALSE(genuine.empty());
    // Each edit leaves SignedInfo and the signature value alone, so a refusal comes from the
    // digest of what #root now selects. An added comment is accepted in all five forms, even with
    // the WithComments algorithm, because a same-document reference by bare Id drops comments
    // before the transforms run.
    const std::vector<Edit> edits = {
        {"as signed", AsSigned, true},
        {"content below the document element changed",
         [](const std::string& t) { return Replace(t, "jeden", "jedem"); }, false},
        {"attribute below the document element changed",
         [](const std::string& t) { return Replace(t, "at=\"1\"", "at=\"2\""); }, false},
        {"xml:lang of the document element changed",
         [](const std::string& t) { return Replace(t, "xml:lang=\"pl\"", "xml:lang=\"en\""); },
         false},
        {"Id moved to a child of the document element",
         [](const std::string& t) {
           // The Id leaves doc and lands on a, so #root now selects a subtree without the
           // signature and the digest covers different content.
           return Replace(Replace(t, " Id=\"root\"", ""), "<a>", "<a Id=\"root\">");
         },
         false},
        {"Id moved to a later child of the document element",
         [](const std::string& t) {
           // Here the root keeps an Id but under another value, and the element now answering to
           // #root is a new one placed after the signature. The verifier has to follow the Id
           // rather than assume the document element.
           return Replace(Replace(t, " Id=\"root\"", " Id=\"inner\""), "</doc>",
                          "<item Id=\"root\">trzy</item></doc>");
         },
         false},
        {"comment added below the document element",
         [](const std::string& t) { return Replace(t, "<item>", "<!-- dopisek --><item>"); },
         true},
        {"signature moved to the front of the document element",
         [](const std::string& t) {
           // The first match is the Signature start tag itself, since SignatureMethod and
           // SignatureValue come later inside it. The 15 is the length of the end tag, so close
           // points just past it. The piece is copied from the untouched t, then cut from moved
           // and put before a. The enveloped transform removes the signature wherever it stands,
           // which leaves the same digest input.
           const size_t open = t.find("<ds:Signature");
           const size_t close = t.find("</ds:Signature>") + 15;
           std::string moved = t;
           const std::string signature = t.substr(open, close - open);
           moved.erase(open, close - open);
           return Replace(moved, "<a>", signature + "<a>");
         },
         true},
        {"filtered element's content changed",
         [](const std::string& t) { return Replace(t, "tajne", "jawne"); }, form.filtered},
        {"filtered element renamed",
         [](const std::string& t) {
           // Both tags change together to keep the text well formed. Without the filter the new
           // name alters the digested octets; with it the element no longer matches, so its
           // content enters the digest. Either way the edit is refused.
           return Replace(Replace(t, "<x:secret>", "<x:public>"), "</x:secret>", "</x:public>");
         },
         false},
    };
    // Besides doc, the list names item and a, which receive the Id in the edits that move it, so
    // the reference can still be resolved there.
    ExpectVerdicts(pki, dir, genuine, {"doc", "item", "a"}, edits);
  }
}

// An XPath filter naming elements below the document element's children: every element of that
// name goes, with what lies below it, wherever it stands.
TEST(IndependentSignerForms, FilterNamesElementsAtAnyDepth) {
  KZ4_REQUIRE_PKI(pki);
  // After both transforms the digest input is the doc start tag with its xmlns:x, then a, b and
  // kept with cztery, then c with keep. All four x:secret elements and the signature are gone.
  const std::string document =
      "<doc xmlns:x=\"urn:x\"><a><x:secret>jeden</x:secret><b><x:secret n=\"2\">dwa"
      "<x:secret>trzy</x:secret></x:secret><kept>cztery</kept></b></a><x:secret>top</x:secret>"
      "<c>keep</c>@SIG@</doc>";
  const kz4test::TempDir dir;
  const std::string genuine = checkfix::SignWithXmlsec(
      pki, dir, "filter",
      Replace(document, "@SIG@",
              SignatureTemplate(Reference("", Transform(kEnveloped) + FilterTransform("x:secret")))));
  ASSERT_FALSE(genuine.empty());
  const std::vector<Edit> edits = {
      {"as signed", AsSigned, true},
      {"nested filtered content changed",
       [](const std::string& t) { return Replace(t, "trzy", "TRZY"); }, true},
      {"nested filtered attribute changed",
       [](const std::string& t) { return Replace(t, "n=\"2\"", "n=\"3\""); }, true},
      {"filtered element moved deeper",
       [](const std::string& t) {
         // Taken from directly under a and put before kept inside b, the element is dropped in
         // either place, so the octets that remain are identical.
         return Replace(Replace(t, "<x:secret>jeden</x:secret>", ""), "<kept>",
                        "<x:secret>jeden</x:secret><kept>");
       },
       true},
      {"kept content beside a nested filtered element changed",
       [](const std::string& t) { return Replace(t, "cztery", "piec"); }, false},
      {"filter-named element inside another renamed",
       [](const std::string& t) {
         // The renamed element still lies inside the outer x:secret, so ancestor-or-self finds
         // that one and the node stays out of the digest.
         return Replace(t, "<x:secret>trzy</x:secret>", "<x:public>trzy</x:public>");
       },
       true},
      {"nested filtered element renamed",
       [](const std::string& t) {
         // This x:secret has no filtered ancestor. Once renamed it is kept, and jeden appears in
         // the digest input.
         return Replace(t, "<x:secret>jeden</x:secret>", "<x:public>jeden</x:public>");
       },
       false},
      {"nested filtered element put in another namespace",
       [](const std::string& t) {
         // The name test compares namespace URIs, not prefixes. The x of the expression means
         // urn:x while the element is now in urn:other, so it is not filtered despite looking the
         // same.
         return Replace(t, "<x:secret>jeden</x:secret>",
                        "<x:secret xmlns:x=\"urn:other\">jeden</x:secret>");
       },
       false},
      {"kept element moved into a filtered one",
       [](const std::string& t) {
         // The text trzy followed by its end tag marks the innermost x:secret, and kept lands
         // inside it. It then has a filtered ancestor and disappears from the digest input.
         return Replace(Replace(t, "<kept>cztery</kept>", ""), "trzy</x:secret>",
                        "trzy<kept>cztery</kept></x:secret>");
       },
       false},
      {"kept element renamed to the filtered name",
       [](const std::string& t) {
         return Replace(t, "<kept>cztery</kept>", "<x:secret>cztery</x:secret>");
       },
       false},
      {"document element renamed to the filtered name",
       [](const std::string& t) {
         // With the root matching the filter, every node has an x:secret ancestor or is one, so
         // nothing remains to digest.
         return Replace(Replace(t, "<doc xmlns:x=\"urn:x\">", "<x:secret xmlns:x=\"urn:x\">"),
                        "</doc>", "</x:secret>");
       },
       false},
  };
  // The reference has an empty URI and selects the whole document, so no Id-bearing elements need
  // naming.
  ExpectVerdicts(pki, dir, genuine, {}, edits);

  // The reader of the enveloped reference gives what the digest covers.
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, genuine.c_str()));
  const char* read = engine.ReadReference(0, "");
  ASSERT_NE(read, nullptr);
  // Building a std::string from a null pointer is undefined, hence the assertion before it.
  const std::string content = read;
  EXPECT_NE(content.find("<kept>cztery</kept>"), std::string::npos) << content;
  EXPECT_NE(content.find("<c>keep</c>"), std::string::npos) << content;
  // One text from each filtered element, including the one nested in another, so a filter that
  // stopped at the first match or at a certain depth would show here.
  for (const char* filtered : {"jeden", "dwa", "trzy", "top"}) {
    EXPECT_EQ(content.find(filtered), std::string::npos) << filtered << " in " << content;
  }
}

// Signed properties under exclusive canonicalisation, in a signature below elements with xml:
// attributes and namespace declarations they do not use: exclusive canonicalisation takes none
// of them.
TEST(IndependentSignerForms, ExclusivePropertiesBelowXmlAttributes) {
  KZ4_REQUIRE_PKI(pki);
  const checkfix::CertificateNames signer = checkfix::NamesOf(pki, "signer");
  const std::string properties =
      "<xades:SignedProperties Id=\"S1-SP\"><xades:SignedSignatureProperties>"
      "<xades:SigningTime>2026-01-01T00:00:00Z</xades:SigningTime>" +
      checkfix::SigningCertificate(signer) +
      "</xades:SignedSignatureProperties></xades:SignedProperties>";
  // The last argument makes SignedInfo itself use exclusive canonicalisation. With the inclusive
  // kind it would inherit xml:lang from the envelope, and changing that attribute would break the
  // signature value even though both references still matched.
  const std::string signature = SignatureTemplate(
      Reference("#obj", Transform(kExcC14n)) +
          Reference("#S1-SP", Transform(kExcC14n), "http://uri.etsi.org/01903#SignedProperties"),
      "<ds:Object Id=\"obj\"><data xmlns=\"urn:d\">dane</data></ds:Object><ds:Object>"
      "<xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
      "Target=\"#S1\">" +
          properties + "</xades:QualifyingProperties></ds:Object>",
      kExcC14n);
  const kz4test::TempDir dir;
  const std::vector<std::string> ids = {"Object", "SignedProperties"};
  const std::string genuine = checkfix::SignWithXmlsec(
      pki, dir, "exclusive",
      "<envelope xml:lang=\"en\" xml:space=\"preserve\" xmlns:u=\"urn:unused\">" + signature +
          "</envelope>",
      ids);
  ASSERT_FALSE(genuine.empty());
  const std::vector<Edit> edits = {
      {"as signed", AsSigned, true},
      {"xml:lang above the signature changed",
       [](const std::string& t) { return Replace(t, "xml:lang=\"en\"", "xml:lang=\"de\""); },
       true},
      {"xml:lang above the signature taken away",
       [](const std::string& t) { return Replace(t, " xml:lang=\"en\"", ""); }, true},
      {"xml:lang put on the signed properties",
       [](const std::string& t) {
         // Exclusive canonicalisation leaves out xml: attributes of ancestors outside the selected
         // subtree, but here the attribute sits on the selected element itself and is digested.
         return Replace(t, "<xades:SignedProperties ", "<xades:SignedProperties xml:lang=\"pl\" ");
       },
       false},
      {"xml:lang put on a signed property",
       [](const std::string& t) {
         return Replace(t, "<xades:SigningTime>", "<xades:SigningTime xml:lang=\"pl\">");
       },
       false},
      {"signing time changed",
       [](const std::string& t) { return Replace(t, "2026-01-01T00", "2026-01-02T00"); }, false},
      {"namespace of the signed properties bound again above them",
       [](const std::string& t) {
         // QualifyingProperties declares xades again nearer to the signed properties, so the outer
         // binding never reaches them and their names keep their namespace.
         return Replace(t, "xmlns:u=\"urn:unused\"",
                        "xmlns:u=\"urn:unused\" xmlns:xades=\"urn:other\"");
       },
       true},
  };
  ExpectVerdicts(pki, dir, genuine, ids, edits);
}

// xadesjs's verdict on every signature of the text: true when all are valid.
bool XadesjsAccepts(const kz4test::TempDir& dir, const std::string& text) {
  // The verdict is the exit code alone, so a script that could not run also reads as a refusal.
  // The unedited text, expected to be accepted, is what tells the two apart.
  const std::filesystem::path file = dir.WriteFile("xadesjs-judged.xml", text);
  return kz4test::RunProcess({"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs",
                              file.string()})
             .exitCode == 0;
}

// By xadesjs: the element it references by Id, under exclusive canonicalisation, below an element
// carrying xml:lang and xml:space, which exclusive canonicalisation leaves out.
TEST(IndependentSignerForms, XadesjsReferencesBelowXmlAttributes) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  // The raw string literals join into one JSON request. The backslashes before the inner quotes
  // are JSON escapes that stay in the text, not C++ ones.
  const checkfix::Made made = checkfix::SignWithXadesjs(
      pki, dir,
      R"({"hash":"SHA-256","policy":true,"transforms":["exc-c14n"],)"
      R"("document":"<Document xmlns:a=\"urn:a\"><Wrap xml:lang=\"pl\" xml:space=\"preserve\">)"
      R"(<a:Data Id=\"data1\">Zażółć</a:Data></Wrap><Note>two</Note></Document>"})");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  ASSERT_FALSE(made.text.empty());
  // Guards the point of the test: if the output did not name the exclusive algorithm, the verdicts
  // below would say nothing about it.
  ASSERT_NE(made.text.find("xml-exc-c14n#"), std::string::npos);
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> change;
    bool valid;
  } edits[] = {
      {"as signed", AsSigned, true},
      // The whole document is signed too: a change of it anywhere is refused.
      {"xml:lang above the referenced element changed",
       [](const std::string& t) { return Replace(t, "xml:lang=\"pl\"", "xml:lang=\"de\""); },
       false},
      {"xml:lang put on the element referenced by its Id",
       [](const std::string& t) {
         return Replace(t, "Id=\"data1\"", "Id=\"data1\" xml:lang=\"en\"");
       },
       false},
      {"signed element changed",
       [](const std::string& t) { return Replace(t, "Zażółć", "Zazolc"); }, false},
  };
  // One expected value is held against three verifiers, so a disagreement names the one that
  // differs.
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::string text = edit.change(made.text);
    EXPECT_EQ(XadesjsAccepts(dir, text), edit.valid) << "xadesjs differs";
    EXPECT_EQ(XmlsecAccepts(pki, dir, text, {"Data", "SignedProperties"}), edit.valid)
        << "xmlsec1 differs";
    const EngineVerdict verdict = VerifyWithEngine(text);
    EXPECT_EQ(verdict.valid, edit.valid) << verdict.text;
  }
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, made.text.c_str()));
  ASSERT_TRUE(engine.VerifySignature(0, nullptr)) << engtest::ErrorText(engine);
  EXPECT_EQ(engine.GetEpesVerify(), 1);
}

}  // namespace
