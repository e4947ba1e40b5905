// Hostile texts for the one-parse path of CanonicalizeXmlText, written by someone who did not
// build it: each must come out byte for byte as CanonicalizeXmlTextWithBothRounds (the DOM rounds
// forced) gives it, and a text the DOM load refuses must stay as it was given on both paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "KZ4XMLObject.h"
#include "XmlCanonicalisers.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"

namespace {

const std::string kDs = "http://www.w3.org/2000/09/xmldsig#";
const std::string kXades = "http://uri.etsi.org/01903/v1.3.2#";
const std::string kXmlNs = "http://www.w3.org/XML/1998/namespace";

struct Outcome {
  std::string text;
  bool oneParse;  // the shortcut took the text
};

// The plain canonicaliser's result, and whether it made a single parse.
Outcome Shortcut(std::string text) {
  kz4::xml::CountPassesFrom(0);
  const uint64_t before = kz4::xml::PassesCounted();
  CanonicalizeXmlText(text);
  return {text, kz4::xml::PassesCounted() - before == 1};
}

std::string WithBothRounds(std::string text) {
  CanonicalizeXmlTextWithBothRounds(text);
  return text;
}

bool Loads(const std::string& text) { return KZ4XMLObject().setXml(text.c_str(), true) >= 0; }

std::string Nested(int depth, const std::string& declaration) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text += "<p:e" + declaration + ">";
  }
  for (int i = 0; i < depth; ++i) {
    text += "</p:e>";
  }
  return text;
}

// An element whose start tag holds a declaration repeating the root's, then `count` attributes.
std::string RepeatAmongAttributes(int count) {
  std::string text = "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"";
  for (int i = 0; i < count; ++i) {
    text += " x" + std::to_string(i) + "=\"1\"";
  }
  return text + "/></a>";
}

struct Row {
  const char* what;
  std::string text;
};

// Rows the shortcut is meant to take: attribute values and character data that look like markup,
// declarations re-quoted, re-spaced, re-declared and undeclared, reserved names and URIs.
std::vector<Row> ShapesTheShortcutTakes() {
  return {
      {"values holding > / = quotes and a declaration",
       "<a xmlns:p=\"urn:p\" t=\"x>y\" u='a\"b' v=\"c'd\" w=\"/\" x=\"=\" "
       "y=\"xmlns:p='urn:p'\" z=' xmlns:p=\"urn:q\"'><p:b xmlns:p=\"urn:p\" t='/>'/></a>"},
      {"single-quoted repeat of a double-quoted declaration",
       "<a xmlns:p=\"urn:p\"><p:b xmlns:p='urn:p'/></a>"},
      {"double-quoted repeat of a single-quoted default",
       "<a xmlns='urn:d'><b xmlns=\"urn:d\"><c xmlns='urn:d'/></b></a>"},
      {"prefix re-bound deeper, then the first value again",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:q\"><p:c xmlns:p=\"urn:p\" p:x=\"1\"/>"
       "<p:d xmlns:p=\"urn:q\"/></b><p:e xmlns:p=\"urn:p\"/></a>"},
      {"sibling re-binds are not in scope for the next sibling",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:q\"/><p:c xmlns:p=\"urn:q\"/>"
       "<p:d xmlns:p=\"urn:p\"/></a>"},
      {"default undeclared and declared again",
       "<a xmlns=\"urn:d\"><b xmlns=\"\"><c xmlns=\"\"/><d xmlns=\"urn:d\"><e xmlns=\"urn:d\"/>"
       "</d></b><f xmlns=\"urn:d\"/></a>"},
      {"default undeclared where none is in scope", "<a xmlns=\"\"><b xmlns=\"\"/></a>"},
      {"xmlnsx is an attribute, not a declaration",
       "<a xmlnsx=\"1\" xmlns:x=\"urn:x\"><x:b xmlnsx=\"1\" xmlns:x=\"urn:x\" xmlns=\"urn:x\"/></a>"},
      {"blanks around the equals sign",
       "<a xmlns:p = \"urn:p\" xmlns  =  'urn:d'><p:b xmlns:p  ='urn:p'  xmlns= \"urn:d\" /></a>"},
      {"blank before the slash and in end tags",
       "<a xmlns:p=\"urn:p\" ><b xmlns:p=\"urn:p\" /><c ></c  ><p:d /></a >"},
      {"character data with > and declaration text",
       "<a xmlns:p=\"urn:p\">1 > 0 \"q\" 'r' xmlns:p=\"urn:p\" /> <b xmlns:p=\"urn:p\">]></b></a>"},
      {"non-ASCII names, prefixes and values",
       "<\xC3\xA4 xmlns:\xC3\xBC=\"urn:\xC3\xBC\" \xC3\x9F=\"\xE2\x82\xAC\"><\xC3\xBC:\xC3\xB6 "
       "xmlns:\xC3\xBC=\"urn:\xC3\xBC\" \xC3\xBC:\xC3\x9F=\"\xF0\x9F\x98\x80\"/></\xC3\xA4>"},
      {"xml prefix declared and repeated",
       "<a xmlns:xml=\"" + kXmlNs + "\" xml:lang=\"pl\"><b xmlns:xml=\"" + kXmlNs +
           "\" xml:lang=\"pl\" xml:space=\"preserve\"/></a>"},
      {"signature namespaces repeated at every level",
       "<ds:Signature xmlns:ds=\"" + kDs + "\"><ds:SignedInfo xmlns:ds=\"" + kDs +
           "\"><ds:Reference xmlns:ds='" + kDs + "' xmlns:xades=\"" + kXades +
           "\" URI=\"#P\"/></ds:SignedInfo><ds:Object xmlns:ds=\"" + kDs +
           "\"><xades:QualifyingProperties xmlns:xades=\"" + kXades + "\" Target=\"#S\">"
           "<xades:SignedProperties xmlns:xades='" + kXades + "' xmlns:ds='" + kDs +
           "' Id=\"P\"/></xades:QualifyingProperties></ds:Object></ds:Signature>"},
      {"attributes of an open W3C prefix and of another prefix bound to the same URI",
       "<a xmlns:w=\"http://www.w3.org/x\" xmlns:v=\"http://www.w3.org/x\" xmlns:z=\"urn:z\">"
       "<b xmlns:w=\"http://www.w3.org/x\" z:k=\"1\" w:k2=\"2\" xmlnsy=\"3\" a=\"4\"/></a>"},
      {"a prefix re-bound to the URI of another",
       "<a xmlns:p=\"urn:1\" xmlns:q=\"urn:2\"><b xmlns:p=\"urn:2\" p:x=\"1\" q:y=\"2\">"
       "<c xmlns:q=\"urn:2\" xmlns:p=\"urn:1\" p:x=\"3\" q:x=\"4\"/></b></a>"},
      {"declaration values holding > and the other quote",
       "<a xmlns:p='urn:\"p>' xmlns:q=\"urn:'q>\"><b xmlns:p=\"urn:'p>\"/>"
       "<c xmlns:p='urn:\"p>' xmlns:q=\"urn:'q>\"/></a>"},
      {"the same prefix bound to the empty-prefix form of the default",
       "<a xmlns=\"urn:d\" xmlns:d=\"urn:d\"><d:b xmlns=\"urn:d\" xmlns:d=\"urn:d\"/></a>"},
      {"deep nesting, each level repeating the declaration",
       Nested(200, " xmlns:p=\"urn:p\"")},
      {"the same declaration on sibling subtrees",
       "<a><b xmlns:p=\"urn:p\"><p:c xmlns:p=\"urn:p\"/></b><b xmlns:p=\"urn:p\"/></a>"},
  };
}

// Texts that are not namespace-well-formed XML. The DOM load refuses most of them, and then both
// paths leave the text as it was given; a few it takes through its repair pass.
std::vector<Row> MalformedTexts() {
  return {
      {"unbound element prefix", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"/><q:c/></a>"},
      {"unbound attribute prefix", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\" q:x=\"1\"/></a>"},
      {"attribute written twice", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\" a=\"1\" a=\"1\"/></a>"},
      {"one expanded name twice through two prefixes",
       "<a xmlns:p=\"urn:p\" xmlns:q=\"urn:p\"><b xmlns:p=\"urn:p\" p:x=\"1\" q:x=\"2\"/></a>"},
      {"mismatched end tag", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"></c></a>"},
      {"end tag too many", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"/></a></a>"},
      {"unclosed element", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\">"},
      {"two roots", "<a xmlns:p=\"urn:p\"/><b xmlns:p=\"urn:p\"/>"},
      {"two roots, the repeat inside the second",
       "<a xmlns:p=\"urn:p\"></a><a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"/></a>"},
      {"prefix undeclared (XML 1.0)", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"\"/></a>"},
      {"xmlns prefix declared", "<a xmlns:xmlns=\"urn:x\"><b/></a>"},
      {"xml prefix bound elsewhere", "<a xmlns:xml=\"urn:x\"><b xmlns:xml=\"urn:x\"/></a>"},
      {"empty prefix in a declaration", "<a xmlns:=\"urn:e\"><b xmlns:=\"urn:e\"/></a>"},
      {"no blank between attributes",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"x=\"1\"/></a>"},
      {"unquoted value", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\" x=1/></a>"},
      {"attribute without a value", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\" x/></a>"},
      {"slash then blank in an empty-element tag",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"/ ></a>"},
      {"blank in front of the element name", "<a xmlns:p=\"urn:p\">< b xmlns:p=\"urn:p\"/></a>"},
      {"quote in the element name", "<a xmlns:p=\"urn:p\"><b\"c xmlns:p=\"urn:p\"\"/></a>"},
      {"declaration inside an end tag", "<a xmlns:p=\"urn:p\"><b></b xmlns:p=\"urn:p\"></a>"},
      {"control character in character data",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\">\x01</b></a>"},
      {"control character in a value",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\" x=\"\x02\"/></a>"},
      {"U+FFFE in character data",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\">\xEF\xBF\xBE</b></a>"},
      {"encoded surrogate", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\">\xED\xA0\x80</b></a>"},
      {"invalid UTF-8", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\">\xC3</b></a>"},
      {"overlong UTF-8 for the value in scope",
       "<a xmlns:p=\"urn:a\"><b xmlns:p=\"urn:\xC1\xA1\"/></a>"},
      {"nesting beyond the parsers' limit", Nested(1001, " xmlns:p=\"urn:p\"")},
      {"text behind the root", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"/></a>x<c/>"},
  };
}

TEST(CanonicalShortcutOutsiderAttackTest, HostileShapesGiveTheBytesOfTheDomRounds) {
  int taken = 0;
  for (const Row& row : ShapesTheShortcutTakes()) {
    SCOPED_TRACE(row.what);
    SCOPED_TRACE(row.text.substr(0, 400));
    ASSERT_TRUE(Loads(row.text));
    const std::string reference = WithBothRounds(row.text);
    const Outcome outcome = Shortcut(row.text);
    EXPECT_EQ(outcome.text, reference);
    EXPECT_NE(reference, row.text);
    taken += outcome.oneParse ? 1 : 0;
  }
  // The rows are written for the shortcut: nearly all must go through it, or they compare the
  // old path with itself.
  EXPECT_GE(taken, static_cast<int>(ShapesTheShortcutTakes().size()) - 2);
}

// A "<" in an attribute value is refused by the parsers; the DOM load takes it only through its
// repair pass, which the shortcut does not make: it must leave such a text to the DOM rounds.
TEST(CanonicalShortcutOutsiderAttackTest, TextLoadedOnlyThroughTheRepairPassTakesTheRounds) {
  const std::string text = "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\" x=\"<\"/></a>";
  const Outcome outcome = Shortcut(text);
  EXPECT_FALSE(outcome.oneParse);
  EXPECT_EQ(outcome.text, WithBothRounds(text));
}

TEST(CanonicalShortcutOutsiderAttackTest, MalformedTextsGiveWhatTheDomRoundsGive) {
  int refused = 0;
  for (const Row& row : MalformedTexts()) {
    SCOPED_TRACE(row.what);
    SCOPED_TRACE(row.text.substr(0, 400));
    const std::string reference = WithBothRounds(row.text);
    EXPECT_EQ(Shortcut(row.text).text, reference);
    // What the DOM load refuses stays as it was given; the rest loads through the repair pass,
    // which hides refused bytes, and the shortcut must leave it to the rounds.
    if (!Loads(row.text)) {
      EXPECT_EQ(reference, row.text);
      ++refused;
    }
  }
  EXPECT_GT(refused, 20);
}

// The DOM load stops at the attribute limit before any declaration is dropped; the shortcut
// drops the repeated declaration first, so the element it parses has one attribute fewer. It
// must not take a text the DOM load refuses.
TEST(CanonicalShortcutOutsiderAttackTest, RepeatedDeclarationDoesNotBringAnElementUnderTheLimit) {
  const int limit = static_cast<int>(kz4::xml::MaxAttributesPerElement());
  // Limit minus one ordinary attributes and the repeat: the DOM load takes it.
  const std::string atLimit = RepeatAmongAttributes(limit - 1);
  ASSERT_TRUE(Loads(atLimit));
  // (Compared without printing: the texts run to some ten kilobytes.)
  EXPECT_TRUE(Shortcut(atLimit).text == WithBothRounds(atLimit));
  // One more: the DOM load refuses, and the text must stay as given on both paths.
  const std::string overLimit = RepeatAmongAttributes(limit);
  ASSERT_FALSE(Loads(overLimit));
  EXPECT_TRUE(WithBothRounds(overLimit) == overLimit);
  EXPECT_TRUE(Shortcut(overLimit).text == overLimit)
      << "the shortcut took a text with one attribute over the limit";
}

// The DOM serialiser writes the default declaration again on an unprefixed child of a prefixed
// element that declares it. On a child already at the attribute limit, that makes the second DOM
// round refuse the text, which then stays as given; the shortcut must not take it either.
TEST(CanonicalShortcutOutsiderAttackTest, ChildAtTheLimitUnderAPrefixedDefaultDeclarer) {
  const uint64_t limit = kz4::xml::MaxAttributesPerElement();
  std::string text = "<q:a xmlns:q=\"urn:q\" xmlns=\"urn:d\"><c";
  for (uint64_t i = 0; i < limit; ++i) {
    text += " a" + std::to_string(i) + "=\"v\"";
  }
  text += "/></q:a>";
  ASSERT_TRUE(Loads(text));
  // (Compared without printing: the texts run to some ten kilobytes.)
  EXPECT_TRUE(Shortcut(text).text == WithBothRounds(text));
}

// A declaration written twice on one element does not load. When the first of the two repeats
// the declaration in scope, the shortcut drops it without taking it into scope, so the second is
// not seen as written twice: dropped too when it repeats it as well, taken as a re-binding when
// its value differs. Either way a text the DOM load refuses comes out canonical.
TEST(CanonicalShortcutOutsiderAttackTest, DeclarationWrittenTwiceAfterARepeatIsRefused) {
  const Row rows[] = {
      {"declaration written twice, repeating the one in scope",
       "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\" xmlns:p='urn:p'/></a>"},
      {"declaration written twice, the repeat first, then another value",
       "<a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:p\" xmlns:p=\"urn:q\"/></a>"},
      {"default written twice, the repeat first, then another value",
       "<a xmlns=\"urn:d\"><b xmlns=\"urn:d\" xmlns=\"urn:e\"/></a>"},
      {"default written twice", "<a xmlns=\"urn:d\"><b xmlns=\"urn:d\" xmlns=\"urn:d\"/></a>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SCOPED_TRACE(row.text);
    ASSERT_FALSE(Loads(row.text));
    EXPECT_EQ(WithBothRounds(row.text), row.text);
    EXPECT_EQ(Shortcut(row.text).text, row.text);
  }
}

// A text cut by a zero byte is read up to it by both paths.
TEST(CanonicalShortcutOutsiderAttackTest, ZeroByteCutsBothPathsAlike) {
  const std::string head = "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"/></a>";
  for (const std::string& tail :
       {std::string("<c xmlns:p=\"urn:p\"/>"), std::string("<a xmlns:p=\"urn:q\">"),
        std::string(" t=\"\" xmlns:p=\"urn:p\">")}) {
    const std::string text = head + std::string(1, '\0') + tail;
    SCOPED_TRACE(tail);
    EXPECT_EQ(Shortcut(text).text, WithBothRounds(text));
  }
}

// Generated hostile tags: quotes of either kind, blanks around "=", empty-element tags with and
// without a blank, end tags with blanks, declarations repeating, re-binding and undeclaring
// (including the xml prefix and the signature namespaces), attributes in and out of namespaces
// whose values look like markup, and character data with ">" and quotes. A fixed seed gives the
// same texts on every run.
TEST(CanonicalShortcutOutsiderAttackTest, GeneratedHostileTagsGiveTheBytesOfTheDomRounds) {
  uint32_t state = 424242;
  const auto next = [&state](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  const std::vector<std::string> prefixes = {"", "p:", "q:", "ds:"};
  const std::vector<std::pair<std::string, std::string>> declarations = {
      {"xmlns", "urn:1"},      {"xmlns", "urn:2"},     {"xmlns", ""},
      {"xmlns:p", "urn:1"},    {"xmlns:p", "urn:2"},   {"xmlns:q", "urn:1"},
      {"xmlns:q", "urn:2"},    {"xmlns:ds", kDs},      {"xmlns:q", kXades},
      {"xmlns:xml", kXmlNs},   {"xmlns:p", "http://www.w3.org/y"},
      {"xmlns:q", "u>\"'/="},
  };
  const std::vector<std::pair<std::string, std::string>> attributes = {
      {"a", "1"},           {"p:b", "2"},           {"q:c", "3>"},
      {"xml:lang", "pl"},   {"d", " xmlns:p=\"u\""}, {"xmlnsx", "/>"},
      {"ds:e", "'"},        {"p:a", "\""},          {"Id", "x=y"},
  };
  const std::vector<std::string> texts = {"", "x", " > ", "\"'", "\n", " xmlns:p='urn:1' "};
  const std::vector<std::string> blanks = {"", " ", "  "};
  const auto quoted = [&](const std::string& value) {
    // The quote the value does not hold; "&" never appears, so the text needs no reference.
    const bool single = value.find('\'') == std::string::npos &&
                        (value.find('"') != std::string::npos || next(2) == 0);
    const char quote = single ? '\'' : '"';
    return quote + value + quote;
  };
  int loaded = 0;
  int oneParse = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    std::vector<std::string> open;
    const uint32_t depth = 1 + next(5);
    for (uint32_t level = 0; level < depth; ++level) {
      const std::string name = prefixes[next(4)] + "e" + std::to_string(level);
      std::string tag;
      std::vector<std::string> names;
      const auto add = [&](const std::string& attributeName, const std::string& value) {
        if (std::find(names.begin(), names.end(), attributeName) != names.end()) {
          return;
        }
        names.push_back(attributeName);
        tag += " " + attributeName + blanks[next(3)] + "=" + blanks[next(3)] + quoted(value);
      };
      if (level == 0) {
        add("xmlns:p", "urn:1");
        add("xmlns:q", "urn:2");
        add("xmlns:ds", kDs);
      }
      for (uint32_t k = next(5); k > 0; --k) {
        const auto& declaration = declarations[next(declarations.size())];
        add(declaration.first, declaration.second);
      }
      for (uint32_t k = next(3); k > 0; --k) {
        const auto& attribute = attributes[next(attributes.size())];
        add(attribute.first, attribute.second);
      }
      text += "<" + name + tag + blanks[next(2)] + ">" + texts[next(texts.size())];
      open.push_back(name);
      if (next(3) == 0) {
        const auto& declaration = declarations[next(declarations.size())];
        text += "<" + prefixes[next(4)] + "s " + declaration.first + "=" +
                quoted(declaration.second) + blanks[next(2)] + "/>";
      }
    }
    while (!open.empty()) {
      text += "</" + open.back() + blanks[next(3)] + ">" + texts[next(texts.size())];
      open.pop_back();
    }
    // The last end tag ends the text (the shortcut only takes a text ending in ">").
    text.erase(text.rfind('>') + 1);
    SCOPED_TRACE(text);
    const std::string reference = WithBothRounds(text);
    const Outcome outcome = Shortcut(text);
    EXPECT_EQ(outcome.text, reference);
    loaded += reference != text ? 1 : 0;
    oneParse += outcome.oneParse ? 1 : 0;
  }
  EXPECT_GT(loaded, 1000);
  EXPECT_GT(oneParse, 500);
}

}  // namespace
