// Which attributes count as an element's Id when a same-document reference must name exactly one
// element: a local name of "Id" in any ASCII letter case, whatever the prefix, never a namespace
// declaration, the value taken without surrounding blanks.
#include <gtest/gtest.h>

#include <string>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "KZ4XMLObject.h"
#include "document/KZ4XMLSignature.h"

namespace {

struct IdName {
  const char* name;
  const char* value;
  bool countsAsTheId;
};

TEST(RepeatedIdNames, SecondElementCountsOnlyThroughAnIdAttribute) {
  const IdName rows[] = {
      {"Id", "x", true},
      {"ID", "x", true},
      {"id", "x", true},
      {"iD", "x", true},
      {"xml:id", "x", true},
      {"wsu:Id", "x", true},
      {"p:ID", "x", true},
      {"Id", " \tx\n ", true},
      {"Id", "y", false},
      {"Idx", "x", false},
      {"xId", "x", false},
      {"I", "x", false},
      {"d", "x", false},
      {"IdId", "x", false},
      {"wsu:Idd", "x", false},
      {"xmlns:Id", "x", false},
      {"xmlns:id", "x", false},
      {"\xC4\xB0"
       "d",
       "x", false},  // capital I with a dot above
      {"\xC4\xB1"
       "d",
       "x", false},  // dotless i
      {"\xEF\xBC\xA9"
       "d",
       "x", false},  // fullwidth I
  };
  for (const IdName& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = std::string("<doc xmlns:wsu=\"urn:w\" xmlns:p=\"urn:p\">") +
                             "<first Id=\"x\"/><second " + row.name + "=\"" + row.value +
                             "\"/></doc>";
    KZ4XMLObject parsed;
    ASSERT_GE(parsed.setXml(text.c_str(), true), 0);
    const xercesc::DOMElement* root = parsed.getDocument()->getDocumentElement();
    bool ambiguous = true;
    const xercesc::DOMNode* found = KZ4XMLSignature::ReferencedElement(root, "x", &ambiguous);
    EXPECT_EQ(ambiguous, row.countsAsTheId);
    EXPECT_EQ(found == nullptr, row.countsAsTheId);
  }
}

// An attribute the document's own DTD declares of type ID names an element for every reader that
// follows the DTD (XPath id(), libxml2, xmlsec1): a second element carrying the value that way
// makes the reference ambiguous; the same attribute declared otherwise does not.
TEST(RepeatedIdNames, AnAttributeTheDtdDeclaresAnIdCounts) {
  const struct {
    const char* declaration;
    const char* value;
    bool countsAsTheId;
  } rows[] = {
      {"<!ATTLIST second ref ID #IMPLIED>", "x", true},
      {"<!ATTLIST second ref ID #IMPLIED>", " x", true},
      {"<!ATTLIST second ref CDATA #IMPLIED>", "x", false},
      {"<!ATTLIST second ref ID #IMPLIED>", "y", false},
      {"<!ATTLIST other ref ID #IMPLIED>", "x", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.declaration) + " ref=\"" + row.value + "\"");
    const std::string text = std::string("<!DOCTYPE doc [") + row.declaration +
                             "]><doc><first Id=\"x\"/><second ref=\"" + row.value + "\"/></doc>";
    KZ4XMLObject parsed;
    ASSERT_GE(parsed.setXml(text.c_str(), true), 0);
    const xercesc::DOMElement* root = parsed.getDocument()->getDocumentElement();
    bool ambiguous = !row.countsAsTheId;
    const xercesc::DOMNode* found = KZ4XMLSignature::ReferencedElement(root, "x", &ambiguous);
    EXPECT_EQ(ambiguous, row.countsAsTheId);
    EXPECT_EQ(found == nullptr, row.countsAsTheId);
  }
}

}  // namespace
