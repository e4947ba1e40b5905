// The SAX check of namespace well-formedness against the strict DOM load it stands in for: a text
// the check accepts must load, so that a caller may take the check's yes for the load's. Texts it
// refuses may still load (the load hides refused bytes and parses again), so loadsStrictly asks
// the load for those and must always answer as the load does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KZ4XMLObject.h"
#include "XmlWellFormed.h"

namespace {

std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text += "<a>";
  }
  for (int i = 0; i < depth; ++i) {
    text += "</a>";
  }
  return text;
}

std::string WithAttributes(int count) {
  std::string text = "<a";
  for (int i = 0; i < count; ++i) {
    text += " x" + std::to_string(i) + "=\"1\"";
  }
  return text + "/>";
}

struct Case {
  const char* what;
  std::string text;
  bool wellFormed;  // what the check must answer
};

TEST(NamespaceWellFormedTest, AcceptsOnlyTextsTheStrictLoadAccepts) {
  const std::vector<Case> cases = {
      {"plain document", "<?xml version=\"1.0\"?><a><b c=\"1\">t &amp; u</b><!--n--></a>", true},
      {"declared prefixes", "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:b p:c=\"1\"/><d/></p:a>", true},
      {"internal entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", true},
      {"CDATA and instruction", "<a><![CDATA[<x>]]><?pi data?></a>", true},
      {"undeclared element prefix", "<p:a/>", false},
      {"undeclared attribute prefix", "<a q:b=\"1\"/>", false},
      {"xmlns as element prefix", "<xmlns:a xmlns:xmlns=\"urn:x\"/>", false},
      {"xml prefix bound elsewhere", "<a xmlns:xml=\"urn:other\"/>", false},
      {"prefix undeclared to empty", "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"\"/></p:a>", false},
      {"same attribute twice", "<a b=\"1\" b=\"2\"/>", false},
      {"same expanded attribute twice",
       "<a xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:b=\"1\" q:b=\"2\"/>", false},
      {"undefined entity", "<a>&e;</a>", false},
      {"text after the root", "<a/>tail", false},
      {"two roots", "<a/><b/>", false},
      {"unclosed element", "<a><b></a>", false},
      {"control character", std::string("<a>\x01</a>"), false},
      {"empty text", "", false},
      {"zero byte ends the text", std::string("<a/>\0<b>", 8), true},
      {"nesting beyond the limit", Nested(1001), false},
      {"nesting at the limit", Nested(1000), true},
      {"attributes beyond the limit", WithAttributes(1001), false},
      {"entity expansion bomb",
       "<!DOCTYPE a [<!ENTITY x \"xxxxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;&x;&x;&x;&x;&x;&x;\">"
       "<!ENTITY z \"&y;&y;&y;&y;&y;&y;&y;&y;&y;&y;\"><!ENTITY w \"&z;&z;&z;&z;&z;&z;&z;&z;&z;&z;\">"
       "<!ENTITY v \"&w;&w;&w;&w;&w;&w;&w;&w;&w;&w;\">]><a>&v;&v;&v;&v;&v;&v;&v;&v;&v;&v;</a>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool checked = kz4::xml::IsNamespaceWellFormed(c.text.c_str());  // as callers pass it
    EXPECT_EQ(checked, c.wellFormed);
    const bool loads = KZ4XMLObject().setXml(c.text.c_str(), true) >= 0;
    if (checked) {
      EXPECT_TRUE(loads);
    }
    EXPECT_EQ(KZ4XMLObject::loadsStrictly(c.text.c_str()), loads);
  }
}

}  // namespace
