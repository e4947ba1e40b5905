// Documents with a document type declaration, loaded, signed and verified on the route the
// engine picks and on the forced tree route: a subset of plain internal entities (text values,
// used in content and attributes) takes the one-pass route with the very bytes of the tree
// route; every other subset (nested or markup entities, character references in values,
// attribute defaults, ID types, parameter entities, comments) stays on the tree route; an
// external entity, an undeclared one and an expansion that breaks the content stay refused alike.
// xmlsec1 checks each signature the engine makes; documents it signed, given a declaration
// afterwards, are judged by both routes as xmllint's canonical form says.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "tests/SigningClockHeld.h"
#include "tests/StreamedDigestOutsider.h"

namespace {

struct Shape {
  const char* name;
  std::string document;
  bool onePass;     // loaded and signed on the one-pass route
  bool entityUsed;  // the first entity's value stands in what is signed
  // Signed on the tree route though loaded in one pass: the stored text holds what keeps a
  // signature there (an empty default namespace declaration).
  bool signedOnTree = false;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"text in content and attributes",
       "<!DOCTYPE doc [<!ENTITY e \"hello\">]><doc><a>1 &e; 2</a><b x=\"&e;\"/></doc>", true, true},
      {"declaration, two entities, quotes in values",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE doc [\n  <!ENTITY e \"it's\">\n"
       "  <!ENTITY f 'say \"so\"'>\n]>\n<doc><a>&e;&f;</a><b x=\"&f;\" y=\"&e;&e;\"/></doc>",
       true, true},
      {"CRLF line ends, tab and line feed in a value",
       "<?xml version=\"1.0\"?>\r\n<!DOCTYPE doc [<!ENTITY e \"a\tb\nc\">]>\r\n"
       "<doc>\r\n<a x=\"&e;\">&e;</a>\r\n</doc>",
       true, true},
      {"entity declared, never used", "<!DOCTYPE doc [<!ENTITY e \"hello\">]><doc><a>1 2</a></doc>",
       true, false},
      {"empty subset", "<!DOCTYPE doc []><doc><a>1</a></doc>", true, false},
      {"entity declared twice: the first counts",
       "<!DOCTYPE doc [<!ENTITY e \"first\"><!ENTITY e \"second\">]><doc><a>&e;</a></doc>", true,
       true},
      {"byte order mark", "\xEF\xBB\xBF<!DOCTYPE doc [<!ENTITY e \"x\">]><doc><a>&e;</a></doc>",
       true, true},
      {"prefixed type name, namespaces, blanks around declarations",
       "<!DOCTYPE p:doc\n[\t<!ENTITY\te\t'v'\t>\n]\n>\n<p:doc xmlns:p=\"urn:p\" xmlns=\"urn:d\">"
       "<a p:z=\"&e;\">&e;&amp;&lt;&#65;</a></p:doc>",
       true, true},
      {"empty value", "<!DOCTYPE doc [<!ENTITY e \"\">]><doc><a>[&e;]</a><b x=\"&e;\"/></doc>",
       true, false},
      {"non-ASCII value",
       "<!DOCTYPE doc [<!ENTITY e \"\xC5\xBA\xC3\xB3\xC5\x82\xC4\x87\">]><doc><a>&e;</a></doc>",
       true, true},
      {"namespace names from entities, an empty one undeclaring the default",
       "<!DOCTYPE p:a [<!ENTITY u \"urn:u\"><!ENTITY e \"\">]><p:a xmlns:p=\"&u;\" "
       "xmlns=\"urn:x\"><b xmlns=\"&e;\">t</b><p:c/></p:a>",
       true, true, true},
      {"the signature namespace and its element's name from entities",
       "<!DOCTYPE a [<!ENTITY u \"http://www.w3.org/2000/09/xmldsig#\"><!ENTITY s "
       "\"Signature\">]><a xmlns:ds=\"&u;\"><b>&s;</b></a>",
       true, true},
      {"nested entities",
       "<!DOCTYPE doc [<!ENTITY e \"hello\"><!ENTITY f \"&e; &e;\">]><doc><a>&f;</a></doc>", false,
       true},
      {"entity with markup", "<!DOCTYPE doc [<!ENTITY e \"<i>x</i>\">]><doc><a>&e;</a></doc>",
       false, true},
      {"character references in a value",
       "<!DOCTYPE doc [<!ENTITY e \"a&#13;b&#38;#38;c\">]><doc><a>&e;</a></doc>", false, true},
      {"attribute default",
       "<!DOCTYPE doc [<!ENTITY e \"x\"><!ATTLIST a d CDATA \"dflt\">]><doc><a>&e;</a></doc>",
       false, true},
      {"ID attribute declared",
       "<!DOCTYPE doc [<!ENTITY e \"x\"><!ATTLIST a myid ID #IMPLIED>]>"
       "<doc><a myid=\"r1\">&e;</a></doc>",
       false, true},
      {"parameter entity",
       "<!DOCTYPE doc [<!ENTITY % p \"<!ENTITY e &#34;v&#34;>\">%p;]><doc><a>&e;</a></doc>", false,
       true},
      {"comment in the subset", "<!DOCTYPE doc [<!-- c --><!ENTITY e \"x\">]><doc><a>&e;</a></doc>",
       false, true},
      {"no subset", "<!DOCTYPE doc><doc><a>1</a></doc>", false, false},
      {"non-ASCII entity name",
       "<!DOCTYPE doc [<!ENTITY z\xC5\x82 \"v\">]><doc><a>&z\xC5\x82;</a></doc>", false, true},
  };
  return shapes;
}

// Texts that neither route loads: each refused with the same code and text on both.
const std::vector<Shape>& Refused() {
  static const std::vector<Shape> shapes = {
      {"external entity",
       "<!DOCTYPE doc [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><doc><a>&e;</a></doc>", false,
       true},
      {"entity declared nowhere", "<!DOCTYPE doc [<!ENTITY e \"x\">]><doc><a>&g;</a></doc>", false,
       true},
      {"value making ']]>' in content",
       "<!DOCTYPE doc [<!ENTITY e \"x ]]> y\">]><doc><a>&e;</a></doc>", false, true},
  };
  return shapes;
}

struct Loaded {
  bool loaded = false;
  int32_t code = 0;
  std::string error;
  std::string stored;
};

Loaded LoadOnRoute(const std::string& text, bool treeRoute) {
  std::optional<CurrentRouteForced> forced;
  if (treeRoute) {
    forced.emplace();
  }
  Loaded result;
  KZ4XAdES x;
  result.loaded = x.SetSignatureFile(1, text.c_str());
  result.code = x.GetLastError();
  result.error = engtest::ErrorText(x);
  if (result.loaded) {
    result.stored = engtest::Signed(x);
  }
  return result;
}

class PlainEntitySubsetRoute : public outsider::StreamedDigestOutsider {};

TEST_F(PlainEntitySubsetRoute, LoadedAndSignedAsOnTheTreeRoute) {
  const SigningClockHeld clock;
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const kz4::xades::RouteCounts before = kz4::xades::RoutesTaken();
    const Loaded picked = LoadOnRoute(shape.document, false);
    const kz4::xades::RouteCounts after = kz4::xades::RoutesTaken();
    const Loaded tree = LoadOnRoute(shape.document, true);
    ASSERT_TRUE(picked.loaded) << picked.error;
    ASSERT_TRUE(tree.loaded) << tree.error;
    EXPECT_EQ(after.loadsStreamed - before.loadsStreamed, shape.onePass ? 1u : 0u);
    EXPECT_EQ(picked.stored, tree.stored);

    const uint64_t signsBefore = kz4::xades::RoutesTaken().signsStreamed;
    const std::string signedText = EngineSigned(shape.document, false);
    EXPECT_EQ(kz4::xades::RoutesTaken().signsStreamed - signsBefore,
              shape.onePass && !shape.signedOnTree ? 1u : 0u);
    EXPECT_EQ(signedText, TreeRouteSigned(shape.document));
    EXPECT_TRUE(XmlsecAccepts(signedText, SignatureIdOf(signedText))) << signedText;
  }
}

TEST_F(PlainEntitySubsetRoute, RefusedAsOnTheTreeRoute) {
  for (const Shape& shape : Refused()) {
    SCOPED_TRACE(shape.name);
    const Loaded picked = LoadOnRoute(shape.document, false);
    const Loaded tree = LoadOnRoute(shape.document, true);
    EXPECT_FALSE(picked.loaded);
    EXPECT_EQ(picked.code, tree.code);
    EXPECT_EQ(picked.error, tree.error);
    EXPECT_NE(picked.error.find("File not valid (1)"), std::string::npos) << picked.error;
  }
}

// A signed document given a declaration after signing: xmlsec1 canonicalises no entity
// reference, so it signs the document with its values written out; the declaration is put in
// front and references put in place of values. xmllint's Canonical XML, which expands entities
// and applies defaults, tells whether that changed what is signed; both routes must give that
// verdict, the plain subsets loaded on the one-pass route.
struct Declared {
  const char* name;
  std::string doctype;
  std::vector<std::pair<std::string, std::string>> references;  // written value -> reference
  bool onePass;
};

const std::vector<Declared>& DeclaredAfterSigning() {
  static const std::vector<Declared> rows = {
      {"references in content and attribute",
       "<!DOCTYPE doc [<!ENTITY e \"hello\">]>",
       {{"1 hello 2", "1 &e; 2"}, {"x=\"hello\"", "x=\"&e;\""}},
       true},
      {"entity declared, never used", "<!DOCTYPE doc [<!ENTITY e \"hello\">]>", {}, true},
      {"value other than the signed text",
       "<!DOCTYPE doc [<!ENTITY e \"hellp\">]>",
       {{"1 hello 2", "1 &e; 2"}},
       true},
      {"value with line feed in an attribute (read as a space)",
       "<!DOCTYPE doc [<!ENTITY e \"hel\nlo\">]>",
       {{"x=\"hello\"", "x=\"&e;\""}},
       true},
      {"character reference in a value",
       "<!DOCTYPE doc [<!ENTITY e \"h&#101;llo\">]>",
       {{"1 hello 2", "1 &e; 2"}},
       false},
      {"attribute default adding an attribute",
       "<!DOCTYPE doc [<!ATTLIST a d CDATA \"dflt\">]>",
       {},
       false},
      {"ID type declared", "<!DOCTYPE doc [<!ATTLIST b x ID #IMPLIED>]>", {}, false},
  };
  return rows;
}

std::string CanonicalByXmllint(const std::string& text) {
  const kz4test::ProcessResult result = kz4test::RunProcess({"xmllint", "--c14n", "-"}, text);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

TEST_F(PlainEntitySubsetRoute, DeclarationsAfterSigningJudgedAlike) {
  const std::string signedText = XmlsecSigned("<doc><a>1 hello 2</a><b x=\"hello\"/></doc>");
  ASSERT_TRUE(XmlsecAccepts(signedText, SignatureIdOf(signedText))) << signedText;
  const std::string signedCanonical = CanonicalByXmllint(signedText);
  for (const Declared& row : DeclaredAfterSigning()) {
    SCOPED_TRACE(row.name);
    // Behind xmlsec1's XML declaration, in front of the root element.
    std::string text = signedText;
    text.insert(text.find("<doc"), row.doctype);
    for (const auto& [value, reference] : row.references) {
      const size_t at = text.find(value);
      ASSERT_NE(at, std::string::npos) << value;
      text.replace(at, value.size(), reference);
    }
    const bool unchanged = CanonicalByXmllint(text) == signedCanonical;
    const uint64_t before = kz4::xades::RoutesTaken().loadsStreamed;
    const forgery::Reading picked = forgery::Read(text);
    EXPECT_EQ(kz4::xades::RoutesTaken().loadsStreamed - before, row.onePass ? 1u : 0u);
    bool treeVerified = false;
    {
      const CurrentRouteForced forced;
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, text.c_str())) << engtest::ErrorText(x);
      treeVerified = x.VerifySignature(0, nullptr);
    }
    EXPECT_EQ(picked.verified, unchanged) << picked.error;
    EXPECT_EQ(treeVerified, unchanged);
  }
}

}  // namespace
