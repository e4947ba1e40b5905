// Documents whose internal subset holds what XML's grammar allows there: literals of either
// quote kind holding the other quote, ">", "]>" or "<!--", and comments and processing
// instructions holding quotes, "<" and "]>". The engine signs each on both routes and xmlsec1
// verifies its signature; xmlsec1 signs each and the engine verifies that on both routes. (The
// entities are declared, not used: xmlsec1 canonicalises no entity reference.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/StreamedDigestOutsider.h"

namespace {

struct Shape {
  const char* name;
  const char* document;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"'\"' in an apostrophe-quoted entity value",
       "<!DOCTYPE doc [<!ENTITY e 'a\"b'>]><doc><a>1</a></doc>"},
      {"apostrophe in a quoted entity value",
       "<!DOCTYPE doc [<!ENTITY e \"a'b\">]><doc><a>1</a></doc>"},
      {"']>' and '>' in entity values",
       "<!DOCTYPE doc [<!ENTITY e ']>'><!ENTITY f \"x>y\">]><doc><a>1</a></doc>"},
      {"'<!--' in an entity value never used",
       "<!DOCTYPE doc [<!ENTITY e \"x<!--y\">]><doc><a>1</a></doc>"},
      {"apostrophe in a comment", "<!DOCTYPE doc [<!-- don't -->]><doc><a>1</a></doc>"},
      {"quote in a comment", "<!DOCTYPE doc [<!-- say \"hi -->]><doc><a>1</a></doc>"},
      {"'<' in a comment", "<!DOCTYPE doc [<!-- a < b -->]><doc><a>1</a></doc>"},
      {"']>' in a comment", "<!DOCTYPE doc [<!-- ]> -->]><doc><a>1</a></doc>"},
      {"apostrophe in an instruction", "<!DOCTYPE doc [<?p don't?>]><doc><a>1</a></doc>"},
      {"'<' in an instruction", "<!DOCTYPE doc [<?p a < b?>]><doc><a>1</a></doc>"},
      {"']>' in an instruction", "<!DOCTYPE doc [<?p ]>?>]><doc><a>1</a></doc>"},
      {"all of them together",
       "<!DOCTYPE doc [<!-- ' \" < ]> --><?p ' \" < ]>?><!ENTITY e 'a\"]>'>"
       "<!-- \" --><!ELEMENT doc ANY>]><doc><a>1</a></doc>"},
  };
  return shapes;
}

class InternalSubsetForms : public outsider::StreamedDigestOutsider {
 protected:
  // The verdict of VerifySignature on one route, after a load that must succeed.
  static bool VerifiedOnRoute(const std::string& text, bool treeRoute) {
    std::optional<CurrentRouteForced> forced;
    if (treeRoute) {
      forced.emplace();
    }
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, text.c_str())) {
      ADD_FAILURE() << "not loaded: " << engtest::ErrorText(x);
      return false;
    }
    const bool verified = x.VerifySignature(0, nullptr);
    EXPECT_TRUE(verified) << engtest::ErrorText(x);
    return verified;
  }
};

TEST_F(InternalSubsetForms, EngineSignaturesVerifyWithXmlsec1) {
  for (const Shape& shape : Shapes()) {
    for (const bool treeRoute : {false, true}) {
      SCOPED_TRACE(std::string(shape.name) + (treeRoute ? " / tree route" : ""));
      const std::string signedText = treeRoute ? TreeRouteSigned(shape.document) : EngineSigned(shape.document, false);
      if (signedText.empty()) {
        continue;  // the failure is reported
      }
      EXPECT_TRUE(XmlsecAccepts(signedText, SignatureIdOf(signedText))) << signedText;
      EXPECT_TRUE(VerifiedOnRoute(signedText, false));
      EXPECT_TRUE(VerifiedOnRoute(signedText, true));
    }
  }
}

TEST_F(InternalSubsetForms, Xmlsec1SignaturesVerifyOnBothRoutes) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const std::string signedText = XmlsecSigned(shape.document);
    ASSERT_TRUE(XmlsecAccepts(signedText, SignatureIdOf(signedText))) << signedText;
    ASSERT_TRUE(signedText.find("<!DOCTYPE") != std::string::npos) << signedText;
    EXPECT_TRUE(VerifiedOnRoute(signedText, false));
    EXPECT_TRUE(VerifiedOnRoute(signedText, true));
    // Changed where the signature covers it, the text is refused on both routes.
    const size_t signedContent = signedText.find("<a>");
    ASSERT_NE(signedContent, std::string::npos);
    const std::string changed = std::string(signedText).replace(signedContent, 3, "<a>x");
    for (const bool treeRoute : {false, true}) {
      std::optional<CurrentRouteForced> forced;
      if (treeRoute) {
        forced.emplace();
      }
      KZ4XAdES x;
      EXPECT_FALSE(x.SetSignatureFile(1, changed.c_str()) && x.VerifySignature(0, nullptr));
    }
  }
}

}  // namespace
