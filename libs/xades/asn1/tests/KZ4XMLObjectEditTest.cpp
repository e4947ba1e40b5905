// Editing members of KZ4XMLObject: template values filled by path (checked against a request the
// openssl command makes), children replaced or extended from fragments, Id elements, a raw
// fragment spliced into the serialised document, and removal by path and by Id.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLObject.h"
#include "KZ4XMLObjectTestSupport.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlText.h"

namespace {

using namespace xmlobjecttest;

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

// getXml of a fresh object that loads the text: the serialisation an edit must arrive at.
std::string XmlOf(const std::string& text) {
  KZ4XMLObject expected;
  EXPECT_GE(expected.setXml(text.c_str(), true), 0) << text;
  return expected.getXml();
}

TEST(KZ4XMLObjectEditTest, SetValueOnTheSecondOctetStringChangesIssuerKeyHashOnly) {
  KZ4XMLObject request;
  ASSERT_EQ(request.setXml(kOcspTemplate, true), 1);
  EXPECT_TRUE(request.setValue(kCertIdOctets, "C957EF5F", 1));
  EXPECT_EQ(request.getValue(kCertIdOctets, 0), "0102");
  EXPECT_EQ(request.getValue(kCertIdOctets, 1), "C957EF5F");
  EXPECT_EQ(request.getXml(), XmlOf(Replaced(kOcspTemplate, "0304", "C957EF5F")));

  EXPECT_FALSE(request.setValue(kCertIdOctets, "00", 2));
  EXPECT_FALSE(request.setValue("", "00", 0));
  EXPECT_EQ(request.getXml(), XmlOf(Replaced(kOcspTemplate, "0304", "C957EF5F")));
  KZ4XMLObject empty;
  EXPECT_FALSE(empty.setValue(kCertIdOctets, "00", 0));
}

TEST(KZ4XMLObjectEditTest, SetValueOnOtherFirstChildren) {
  const struct {
    const char* document;
    const char* expected;
  } rows[] = {
      // An element first child has its children replaced by the text.
      {"<a><b>x<c/></b>y</a>", "<a><b>z</b>y</a>"},
      {"<a><!--c-->y</a>", "<a><!--z-->y</a>"},
      // A leaf without a value takes the text itself.
      {"<a></a>", "<a>z</a>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.document);
    KZ4XMLObject document;
    ASSERT_EQ(document.setXml(row.document, true), 1);
    EXPECT_TRUE(document.setValue("a", "z", 0));
    EXPECT_EQ(document.getElement("a", 0), row.expected);
  }
}

// Filled as the OCSP client fills it, the template encodes to exactly the request openssl made
// for the same certificate and nonce.
TEST(KZ4XMLObjectEditTest, FilledOcspTemplateEqualsOpensslRequest) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  const std::string requestFile = (dir.path() / "req.der").string();
  RunOpenssl({"ocsp", "-issuer", (pki / "intermediate.crt").string(), "-cert",
              (pki / "signer.crt").string(), "-reqout", requestFile});
  const std::string text = RunOpenssl({"ocsp", "-reqin", requestFile, "-req_text"});
  std::string serial = PrintedField(text, "Serial Number");
  if (serial[0] >= '8') {
    serial = "00" + serial;  // positive: DER needs the sign byte
  }
  const std::string nonce = PrintedNonceExtension(text);
  ASSERT_EQ(nonce.substr(0, 4), "0410");

  KZ4XMLObject request;
  ASSERT_EQ(request.setXml(kOcspTemplate, true), 1);
  const struct {
    const char* path;
    int index;
    std::string value;
  } fills[] = {
      {kNoncePath, 0, nonce.substr(4)},
      {kCertIdOctets, 0, PrintedField(text, "Issuer Name Hash")},
      {kCertIdOctets, 1, PrintedField(text, "Issuer Key Hash")},
      {kSerialPath, 0, serial},
  };
  for (const auto& fill : fills) {
    SCOPED_TRACE(std::string(fill.path) + " #" + std::to_string(fill.index));
    EXPECT_TRUE(request.setValue(fill.path, fill.value.c_str(), fill.index));
  }
  const std::string expected = kz4test::ReadFileBytes(requestFile);
  EXPECT_EQ(request.getBer(), std::vector<unsigned char>(expected.begin(), expected.end()));
}

constexpr const char* kTargetDocument = "<doc><t><x>1</x><y>2</y><z>3</z></t><u/></doc>";

TEST(KZ4XMLObjectEditTest, SetElementFlags) {
  const struct {
    int flags;
    const char* fragment;
    int result;
    const char* target;  // the element t afterwards
  } rows[] = {
      {0, "<a>A</a><b>B</b>", 0, "<t><a>A</a><b>B</b></t>"},
      {2, "<a>A</a><b>B</b>", 0, "<t><x>1</x><y>2</y><z>3</z><a>A</a><b>B</b></t>"},
      {1, "<r><a>A</a><b>B</b></r>", 0, "<t><a>A</a><b>B</b></t>"},  // the root is not copied
      {3, "<r><a>A</a></r>", 0, "<t><x>1</x><y>2</y><z>3</z><a>A</a></t>"},
      {4, "<a>A</a>", 0, "<t><a>A</a></t>"},  // other bits are ignored
      // Flattened: no attributes, no child elements, the text of all descendants joined.
      {0, "<a x=\"1\"><b>t</b>u</a>", 0, "<t><a>tu</a></t>"},
      {0, "<a><!--c--><![CDATA[c<d]]>e</a>", 0, "<t><a>c&lt;de</a></t>"},
      // A prefix is kept without its declaration.
      {0, "<ds:a xmlns:ds=\"urn:x\">v</ds:a>", 0, "<t><ds:a>v</ds:a></t>"},
      {0, "words<!--c-->", 0, "<t/>"},
      // A fragment that does not parse changes nothing.
      {0, "<a>", -1, "<t><x>1</x><y>2</y><z>3</z></t>"},
      {1, "<a>A</a><b>B</b>", -1, "<t><x>1</x><y>2</y><z>3</z></t>"},
      {0, "<p:a>v</p:a>", -1, "<t><x>1</x><y>2</y><z>3</z></t>"},  // undeclared prefix
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.flags) + " " + row.fragment);
    KZ4XMLObject document;
    ASSERT_EQ(document.setXml(kTargetDocument, true), 1);
    EXPECT_EQ(document.setElement("doc/t", row.fragment, 0, row.flags), row.result);
    EXPECT_EQ(document.getElement("doc/t", 0), row.target);
    EXPECT_EQ(document.getElement("doc/u", 0), "<u/>");
  }
}

TEST(KZ4XMLObjectEditTest, SetElementTargetsAndFailures) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kTargetDocument, true), 1);
  const std::string before = document.getXml();
  EXPECT_EQ(document.setElement("doc/none", "<a/>", 0, 0), -1);
  EXPECT_EQ(document.setElement("doc/t", "<a/>", 1, 0), -1);
  EXPECT_EQ(document.getXml(), before);
  // Attached to an element, the object can be queried but not edited.
  KZ4XMLObject attached;
  attached.setDoc(document.findNode("doc", 0));
  EXPECT_EQ(attached.setElement("t", "<a/>", 0, 0), -1);
  EXPECT_EQ(attached.setIdElement("t", "<a/>", 0, "i"), -1);
  EXPECT_EQ(document.getXml(), before);
  KZ4XMLObject empty;
  EXPECT_EQ(empty.setElement("", "<a/>", 0, 0), -1);

  // The empty path makes the document node the target: a new document element.
  EXPECT_EQ(document.setElement("", "<n a=\"1\">v<m/></n>", 0, 0), 0);
  EXPECT_EQ(document.getXml(), XmlOf("<n>v</n>"));
  // A document takes one element only.
  EXPECT_EQ(document.setElement("", "<n>v</n><o/>", 0, 0), -1);
  EXPECT_EQ(document.setElement("", "<o/>", 0, 2), -1);
}

TEST(KZ4XMLObjectEditTest, SetIdElement) {
  const struct {
    const char* path;
    const char* id;
    int result;
    const char* target;
  } rows[] = {
      {"doc/t", "", 0, "<t><x>1</x><y>2</y><z>3</z><a>A</a><b>B</b></t>"},
      {"doc/t", "I1", 0, "<t><x>1</x><y>2</y><z>3</z><a id=\"I1\">A</a><b id=\"I1\">B</b></t>"},
      {"doc/none", "I1", -1, "<t><x>1</x><y>2</y><z>3</z></t>"},
      {"", "I1", -1, "<t><x>1</x><y>2</y><z>3</z></t>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + row.id);
    KZ4XMLObject document;
    ASSERT_EQ(document.setXml(kTargetDocument, true), 1);
    EXPECT_EQ(document.setIdElement(row.path, "<a k=\"v\">A</a>text<b>B</b>", 0, row.id),
              row.result);
    EXPECT_EQ(document.getElement("doc/t", 0), row.target);
  }
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kTargetDocument, true), 1);
  EXPECT_EQ(document.setIdElement("doc/t", "<a>", 0, "I1"), -1);
  // The copies are found by their Id.
  EXPECT_EQ(document.setIdElement("doc/u", "<a>A</a>", 0, "I2"), 0);
  EXPECT_EQ(document.getValueById("I2"), "A");
}

TEST(KZ4XMLObjectEditTest, SetElement2FindsButDoesNotChange) {
  KZ4XMLObject document;
  ASSERT_EQ(document.setXml(kTargetDocument, true), 1);
  const std::string before = document.getXml();
  EXPECT_EQ(document.setElement2("doc/t/y", "<a/>", 0), 0);
  EXPECT_EQ(document.setElement2("doc/t/y", "<a/>", 1), -1);
  EXPECT_EQ(document.setElement2("", "<a/>", 0), -1);
  EXPECT_EQ(document.getXml(), before);
}

// The engine's way: the object runs on the signature element of the source object's document.
constexpr const char* kSignatureDocument =
    "<doc><sig><e1><X/><Y/></e1><e2><X/></e2><e3>t</e3></sig></doc>";

TEST(KZ4XMLObjectEditTest, InsertElementSplicesTheFragmentText) {
  // Not parsed and not escaped: it may not even be well-formed.
  const std::string fragment = "<F a='1'>&amp;&</F>";
  const struct {
    const char* path;
    const char* before;
    const char* after;
  } rows[] = {
      {"e1", "<e1><X/><Y/></e1>", "<e1><X/>FRAGMENT<Y/></e1>"},  // between X and Y
      {"E2", "<e2><X/></e2>", "<e2><X/>FRAGMENT</e2>"},          // after X
      {"e3", "<e3>t</e3>", "<e3>tFRAGMENT</e3>"},                // as the only element
  };
  std::set<std::string> placeholders;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    KZ4XMLObject source;
    ASSERT_EQ(source.setXml(kSignatureDocument, true), 1);
    KZ4XMLObject signature;
    signature.setDoc(source.findNode("doc/sig", 0));
    const std::string serialised = source.getXml();
    std::string output = "stale";
    ASSERT_EQ(signature.insertElement(row.path, fragment.c_str(), 0, source.getDocument(), &source,
                                      output),
              0);
    EXPECT_EQ(output, Replaced(serialised, row.before, Replaced(row.after, "FRAGMENT", fragment)));
    // The document keeps the placeholder: 64 random upper-case hex digits, second element.
    const xercesc::DOMNode* placeholder = source.findNode("doc/sig/./test", 0);
    ASSERT_NE(placeholder, nullptr);
    const std::string digits = source.getValue("doc/sig/./test", 0);
    EXPECT_EQ(digits.size(), 64u);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digits;
    EXPECT_EQ(SerializeNode(placeholder), "<test>" + digits + "</test>");
    placeholders.insert(digits);
  }
  EXPECT_EQ(placeholders.size(), 3u);
}

// The placeholder has no namespace, so the serialiser gives it xmlns="" under a default
// namespace; the fragment still takes its place.
TEST(KZ4XMLObjectEditTest, InsertElementUnderADefaultNamespace) {
  KZ4XMLObject source;
  ASSERT_EQ(source.setXml("<doc xmlns=\"urn:d\"><e><X/><Y/></e></doc>", true), 1);
  const std::string serialised = source.getXml();
  std::string output;
  ASSERT_EQ(source.insertElement("doc/e", "<F/>", 0, source.getDocument(), &source, output), 0);
  EXPECT_EQ(output, Replaced(serialised, "<X/><Y/>", "<X/><F/><Y/>"));
}

TEST(KZ4XMLObjectEditTest, InsertElementFailures) {
  KZ4XMLObject source;
  ASSERT_EQ(source.setXml(kSignatureDocument, true), 1);
  KZ4XMLObject other;
  ASSERT_EQ(other.setXml(kSignatureDocument, true), 1);
  const std::string before = source.getXml();
  const struct {
    const char* name;
    const char* path;
    xercesc::DOMDocument* target;
    KZ4XMLObject* sourceObject;
  } rows[] = {
      {"no target document", "doc/sig/e1", nullptr, &source},
      {"no element", "doc/sig/none", source.getDocument(), &source},
      {"empty path", "", source.getDocument(), &source},
      {"element of another document", "doc/sig/e1", other.getDocument(), &source},
      {"no source object", "doc/sig/e1", source.getDocument(), nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string output = "stale";
    EXPECT_EQ(source.insertElement(row.path, "<F/>", 0, row.target, row.sourceObject, output), -1);
    EXPECT_EQ(output, "");
    EXPECT_EQ(source.getXml(), before);
  }
}

TEST(KZ4XMLObjectEditTest, DelElement) {
  const struct {
    const char* path;
    int index;
    int result;
    const char* target;
  } rows[] = {
      {"doc/t/.", 1, 0, "<t><x>1</x><z>3</z></t>"},
      {"../Z", 0, 0, "<t><x>1</x><y>2</y></t>"},
      {"doc/t/.", 3, 1, "<t><x>1</x><y>2</y><z>3</z></t>"},  // no match: nothing to remove
      {"doc/none", 0, 1, "<t><x>1</x><y>2</y><z>3</z></t>"},
      {"", 0, 1, "<t><x>1</x><y>2</y><z>3</z></t>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path) + " #" + std::to_string(row.index));
    KZ4XMLObject document;
    ASSERT_EQ(document.setXml(kTargetDocument, true), 1);
    EXPECT_EQ(document.delElement(row.path, row.index), row.result);
    EXPECT_EQ(document.getElement("doc/t", 0), row.target);
  }
  KZ4XMLObject empty;
  EXPECT_EQ(empty.delElement("doc", 0), 1);
}

TEST(KZ4XMLObjectEditTest, DelElementById) {
  constexpr const char* kIds = "<r><a Id=\"one\"/><b><c ID=\"two\"/></b><d id=\"three\"/></r>";
  const struct {
    const char* ids;
    int result;
    const char* remaining;
  } rows[] = {
      {"three/two", 0, "<r><a Id=\"one\"/><b/><d id=\"three\"/></r>"},  // first in the document
      {"one", 0, "<r><b><c ID=\"two\"/></b><d id=\"three\"/></r>"},
      {"ONE", -1, kIds},  // exact comparison
      {"none", -1, kIds},
      {"", -1, kIds},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ids);
    KZ4XMLObject document;
    ASSERT_EQ(document.setXml(kIds, true), 1);
    EXPECT_EQ(document.delElementById(row.ids), row.result);
    EXPECT_EQ(document.getElement("r", 0), row.remaining);
  }
}

}  // namespace
