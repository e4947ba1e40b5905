// DOM parse with the repair pass, Id search and sibling count, and the parse's safety.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "KZ4XML.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLTestAccess.h"
#include "ScopedHttpLimits.h"
#include "ScopedTestTrust.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

using Access = KZ4XMLTestAccess;
using xercesc::DOMNode;

// Drives the DOM side of KZ4XML through Parse on a stored text or address, ChangeErrrorChars with
// a parser the test keeps, and PrivateParse reached through Access. Tables of rows run on a new
// KZ4XML where leftover state could matter, comparing the answer and then the last-error code.
// Tree and ParsedContent wrap PrivateParse, so the Id, sibling and entity tests can look at the
// tree itself. That tree belongs to the parser, so a parser has to outlive each node taken from
// it. Refusals are backed by a control, such as a default parser that does expand the entity or
// the HTTP server's log.
constexpr uint32_t kOk = KZ4ER_OK;

// Building a std::string from a null pointer is undefined, so null becomes a marker. No sample
// text equals the marker, so a lost document fails the comparison even for the row whose text is
// empty.
std::string Stored(const KZ4XML& xml) {
  const char* text = Access::NarrowDocument(xml);
  return text != nullptr ? text : "<none>";
}

// The cast relies on XMLCh being a 16-bit UTF-16 unit. Null and an empty value both come back as
// an empty string, so a comparison through this helper cannot tell them apart.
std::u16string U16(const XMLCh* text) {
  return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"";
}

using kz4test::ServedFile;
using kz4test::UniqueName;

// Attribute values of every element in document order, joined by "|".
void CollectAttributes(const DOMNode* node, std::u16string& out) {
  // The loop covers siblings and the recursion covers children, so starting at the document
  // element visits its whole subtree, and also anything that follows it at the top level.
  for (; node != nullptr; node = node->getNextSibling()) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
      const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
      // The map's order need not be the order in the text. The samples give an element at most one
      // attribute, so the expected strings do not depend on it.
      for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        // The separator depends on whether anything has been collected, not on the index: "&"
        // followed by "<" gives "&|<", while an empty first value would leave no trace.
        out += (out.empty() ? u"" : u"|") + U16(attributes->item(i)->getNodeValue());
      }
    }
    // Descending only after the element's own values are added puts a parent before its children,
    // which is the order the expected strings are written in.
    CollectAttributes(node->getFirstChild(), out);
  }
}

// Looks at direct children only and answers null when none has the type, so callers must check
// before using the result.
const DOMNode* FirstOfType(const DOMNode* parent, DOMNode::NodeType type) {
  for (const DOMNode* n = parent->getFirstChild(); n != nullptr; n = n->getNextSibling()) {
    if (n->getNodeType() == type) {
      return n;
    }
  }
  return nullptr;
}

// Shows that Parse does not fall back on the repair pass. "<a>x & y</a>" is refused although
// ChangeErrrorChars can read a bare '&', and after each row the stored text is unchanged and both
// repair lists are empty. The part after the loop covers an object without a document and the
// wide-character overloads.
TEST(KZ4XMLDomParseTest, StoredTextsParseAsAConformingReaderReadsThem) {
  const struct {
    const char* name;
    std::string text;
    bool result;
    uint32_t code;
  } rows[] = {
      {"well formed", "<a>t</a>", true, kOk},
      // The repair pass would break these two, so true shows the first parse took them.
      {"internal DTD subset", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", true, kOk},
      {"'>' inside CDATA", "<a><![CDATA[x > y]]></a>", true, kOk},
      {"leading spaces before the declaration",
       "   <?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>", false,
       KZ4ER_XML_NOT_WELL_FORMED},
      {"a leading line feed is not skipped",
       "\n<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>", false,
       KZ4ER_XML_NOT_WELL_FORMED},
      // Read as a conforming reader reads them: never repaired.
      {"bare '&' in character data", "<a>x & y</a>", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"'<' in an attribute value", "<a v='1<2'/>", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"control byte", "<a>\x01</a>", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"byte that is not UTF-8", "<a>\xB1</a>", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"text around the element", "junk & <a>x</a> & tail", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"no '>' at all", "no markup & here", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"'<' only after the last '>'", "a > b <c", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"empty text", "", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"mismatched end tag", "<a>t</b>", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"undeclared prefix", "<p:a/>", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"placeholder left in a processing instruction", "<a>&<?p 'x&y'?></a>", false,
       KZ4ER_XML_NOT_WELL_FORMED},
      {"undeclared entity", "<!DOCTYPE d [<!ENTITY a 'x'>]><d>&b;</d>", false,
       KZ4ER_XML_NOT_WELL_FORMED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new object for each row, so neither the code nor the lists can be left over from the row
    // before.
    KZ4XML xml;
    // Type 1 means the string is the document itself; the tests for addresses pass 0.
    ASSERT_TRUE(xml.SetXMLDocument(1, row.text.c_str(), false, false));
    EXPECT_EQ(xml.Parse(), row.result);
    EXPECT_EQ(xml.GetLastError(), row.code);
    // Checked for refused rows as well: a failed parse must leave the text as it was given.
    EXPECT_EQ(Stored(xml), row.text);  // never changed by a parse
    EXPECT_TRUE(Access::Placeholders(xml).empty());
    EXPECT_TRUE(Access::ReplacedBytes(xml).empty());
  }

  // One object goes through three failures in turn, so each expected code also shows that the
  // previous one was replaced.
  KZ4XML xml;
  EXPECT_FALSE(xml.Parse());
  EXPECT_EQ(xml.GetLastError(), KZ4ER_XML_NO_DOCUMENT);
  // The setter accepts UTF-16 text and the refusal comes only from Parse. The same holds for a
  // UTF-16 address of type 0 below.
  ASSERT_TRUE(xml.SetXMLDocument(1, u"<a/>", false, false));
  EXPECT_FALSE(xml.Parse());
  EXPECT_EQ(xml.GetLastError(), KZ4ER_NOT_IMPLEMENTED);
  ASSERT_TRUE(xml.SetXMLDocument(0, u"file:///tmp/a.xml", false, false));
  EXPECT_FALSE(xml.Parse());
  EXPECT_EQ(xml.GetLastError(), KZ4ER_NOT_IMPLEMENTED);
}

// Runs the same kinds of text from disk. The bad file holds the bare '&' that is refused as a
// stored text, so reading by address gives it no second chance either.
TEST(KZ4XMLDomParseTest, LocalAddressesAreReadWithoutRepair) {
  kz4test::TempDir dir;
  const std::string good = dir.WriteFile("good.xml", "<a>t</a>").string();
  const std::string bad = dir.WriteFile("bad.xml", "<a>x & y</a>").string();
  const struct {
    const char* name;
    std::string address;
    bool result;
    uint32_t code;
  } rows[] = {
      {"file address", "file://" + good, true, kOk},
      {"file address in capitals", "FILE://" + good, true, kOk},
      {"a document that needs repair", "file://" + bad, false, KZ4ER_XML_NOT_WELL_FORMED},
      {"missing file", "file://" + dir.path().string() + "/missing.xml", false,
       KZ4ER_XML_NOT_WELL_FORMED},
      {"folder", "file://" + dir.path().string(), false, KZ4ER_XML_NOT_WELL_FORMED},
      {"bare path", good, false, KZ4ER_XML_NOT_WELL_FORMED},
      {"other scheme", "ftp://127.0.0.1/good.xml", false, KZ4ER_XML_NOT_WELL_FORMED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    // Setting an address succeeds even for a missing file or another scheme; the failure shows up
    // in Parse.
    ASSERT_TRUE(xml.SetXMLDocument(0, row.address.c_str(), false, false));
    EXPECT_EQ(xml.Parse(), row.result);
    EXPECT_EQ(xml.GetLastError(), row.code);
  }
}

// Covers download outcomes with one small document, so a row differs from the good ones only in
// scheme, certificate, status or speed. Each failure ends in the same not-well-formed code, and a
// caller cannot tell a 404 from bad XML by it.
TEST(KZ4XMLDomParseTest, WebAddressesAreDownloadedByTheLibrary) {
  KZ4_REQUIRE_HTTP(ports);
  KZ4_REQUIRE_PKI(pki);
  // Held for the whole test because the https row needs the test root during its Parse. The
  // untrusted row is refused with that root in place.
  const kz4test::ScopedTestTrust trust(pki);
  const ServedFile served("good.xml", "<a>t</a>");
  // The path is appended right after the port number, so it must begin with a slash.
  const std::string good = served.path();
  const std::string http = "http://127.0.0.1:" + std::to_string(ports.http);
  const struct {
    const char* name;
    std::string address;
    bool result;
    uint32_t code;
    // The default initialiser lets the other rows stop at the code.
    bool dripping = false;  // the one row that the short deadline must end
  } rows[] = {
      {"http", http + good, true, kOk},
      {"scheme in capitals", "HTTP://127.0.0.1:" + std::to_string(ports.http) + good, true, kOk},
      {"https under the test root", "https://localhost:" + std::to_string(ports.https) + good, true,
       kOk},
      {"https with an untrusted certificate",
       "https://localhost:" + std::to_string(ports.httpsUntrusted) + good, false,
       KZ4ER_XML_NOT_WELL_FORMED},
      {"not found", http + "/files/" + UniqueName("missing.xml"), false, KZ4ER_XML_NOT_WELL_FORMED},
      {"server error", http + "/status/500", false, KZ4ER_XML_NOT_WELL_FORMED},
      // Two bytes a second never stall, yet the overall deadline ends the download.
      {"a server that drips past the deadline", http + "/drip/100000", false,
       KZ4ER_XML_NOT_WELL_FORMED, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only there: a download that must arrive keeps the usual deadline, which no stall outlasts.
    std::optional<kz4test::ScopedHttpLimits> deadline;
    // The limit has to be in place before Parse starts the download. The optional is destroyed at
    // the end of the iteration, which confines the limit to its own row.
    if (row.dripping) {
      deadline.emplace(2);
    }
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(0, row.address.c_str(), false, false));
    EXPECT_EQ(xml.Parse(), row.result);
    EXPECT_EQ(xml.GetLastError(), row.code);
  }
}

// Checks the round trip of the repair: awkward bytes become placeholders, the text is parsed, and
// the bytes return to attribute values and text nodes. In the nested row "1&2" and "3>4" come back
// in separate elements and join to "1&23>4". In "&amp;" the '&' itself is swapped, so the parser
// sees no reference and the content keeps all five characters.
TEST(KZ4XMLDomRepairTest, BytesComeBackIntoAttributesAndText) {
  const struct {
    const char* name;
    std::string text;
    std::u16string attributes;  // every attribute value in document order, "|" between
    std::u16string content;     // text content of the document element
  } rows[] = {
      {"'&' and '<' in a value", "<a v=\"x&y<z\">t</a>", u"x&y<z", u"t"},
      {"'>' and '%' in an apostrophe value", "<a v='1>0%'>t</a>", u"1>0%", u"t"},
      {"bytes above 7F", "<a v=\"\xC5\xBC\">\xC3\xB3w</a>", u"\u017C", u"\u00F3w"},
      {"control bytes", "<a v=\"\x01\">x\x02y\x1F</a>", u"\x01", u"x\x02y\x1F"},
      // A tab is copied, so the value's normalisation turns it into a space.
      {"tab in a value", "<a v=\"1\t2\">&</a>", u"1 2", u"&"},
      {"reference written back as written", "<a>l1\nl2 &amp; 3</a>", u"", u"l1\nl2 &amp; 3"},
      {"byte that is not UTF-8", "<a v=\"\xB1\">t</a>", u"\uFFFD", u"t"},
      {"text before and after dropped", "x\x01 & <a v=\"1\">t</a> & y", u"1", u"t"},
      {"nested", "<a v=\"&\"><b w=\"<\">1&2</b>3>4</a>", u"&|<", u"1&23>4"},
      {"placeholder look-alike kept", "<a v=\"SR1ER\">SR2ER&</a>", u"SR1ER", u"SR2ER&"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    // The parser is made by the test, because the repaired tree is left in it and is read from
    // there.
    auto parser = kz4::xml::CreateSafeDomParser();
    // The checks below need a tree, so this is an assertion. It ends the whole test, and later
    // rows do not run after a failure here.
    ASSERT_EQ(xml.ChangeErrrorChars(row.text.c_str(), parser.get()), 1);
    EXPECT_EQ(xml.GetLastError(), kOk);
    // The lists serve one repair only. Entries left behind could be mistaken for placeholders of
    // the next text.
    EXPECT_TRUE(Access::Placeholders(xml).empty());
    EXPECT_TRUE(Access::ReplacedBytes(xml).empty());
    const xercesc::DOMDocument* document = parser->getDocument();
    ASSERT_NE(document, nullptr);
    std::u16string attributes;
    CollectAttributes(document->getDocumentElement(), attributes);
    EXPECT_EQ(attributes, row.attributes);
    // Text content joins the text of all descendants in document order, so a byte put back into
    // the wrong node can show up as a changed order.
    EXPECT_EQ(U16(document->getDocumentElement()->getTextContent()), row.content);
  }
}

// A placeholder inside a processing instruction is never put back, so the tree shows it.
TEST(KZ4XMLDomRepairTest, PlaceholderNumbersSkipThoseInTheText) {
  // Numbers count up from 1 and skip those the text already uses, otherwise putting bytes back
  // would also change the document's own words. With SR2ER in the text, the first '&' takes 1 and
  // the second takes 3, giving 'SR1ERSR3ER'. SR01ER does not reserve 1, because only the exact
  // spelling counts.
  const struct {
    const char* name;
    std::string text;
    std::u16string instruction;  // data of the processing instruction after the repair
  } rows[] = {
      {"none in the text", "<a><?p 'x&y'?></a>", u"'xSR1ERy'"},
      {"SR1ER in the text", "<a>SR1ER<?p 'x&y'?></a>", u"'xSR2ERy'"},
      {"SR1ER and SR2ER", "<a>SR2ER SR1ER<?p 'x&y'?></a>", u"'xSR3ERy'"},
      {"SR2ER: one, then three", "<a>SR2ER<?p '&&'?></a>", u"'SR1ERSR3ER'"},
      {"SR1ER in an attribute", "<a v='SR1ER'><?p '&'?></a>", u"'SR2ER'"},
      {"look-alikes that are not SR1ER", "<a>SR01ER SR1 ER SR1E<?p '&'?></a>", u"'SR1ER'"},
      {"bytes before the first '<' take no number", "\x01&<a><?p '&'?></a>", u"'SR1ER'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    auto parser = kz4::xml::CreateSafeDomParser();
    // The text with placeholders does parse, yet the answer is -1, because a placeholder remains
    // that cannot be put back.
    EXPECT_EQ(xml.ChangeErrrorChars(row.text.c_str(), parser.get()), -1);
    EXPECT_EQ(xml.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
    // The bookkeeping is cleared on the failing path too.
    EXPECT_TRUE(Access::Placeholders(xml).empty());
    // The tree stays in the parser after the -1, which is what makes the chosen numbers visible
    // here.
    ASSERT_NE(parser->getDocument(), nullptr);
    const DOMNode* root = parser->getDocument()->getDocumentElement();
    ASSERT_NE(root, nullptr);
    // Each row has its instruction directly under the root, so a search of the direct children is
    // enough.
    const DOMNode* instruction = FirstOfType(root, DOMNode::PROCESSING_INSTRUCTION_NODE);
    ASSERT_NE(instruction, nullptr);
    // The node value is the data without the target: for "<?p 'x&y'?>" it starts at the apostrophe
    // and includes both quotes.
    EXPECT_EQ(U16(instruction->getNodeValue()), row.instruction);
  }
}

// PrivateParse writes the last error only on failure. Callers that need KZ4ER_OK after a success
// must set it themselves.
TEST(KZ4XMLDomRepairTest, PrivateParseLeavesTheCodeOnSuccess) {
  const struct {
    const char* name;
    // A plain pointer rather than a std::string, so that one row can pass null.
    const char* text;
    bool ownParser;
    int result;
    uint32_t code;
  } rows[] = {
      {"parses, parser made inside", "<a>SR1ER</a>", false, 1, KZ4ER_FILE_NOT_FOUND},
      {"parses, caller's parser", "<a/>", true, 1, KZ4ER_FILE_NOT_FOUND},
      {"does not parse", "<a>", true, -1, KZ4ER_XML_NOT_WELL_FORMED},
      {"null text", nullptr, false, -1, KZ4ER_XML_NOT_WELL_FORMED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    // A code that no row produces by itself. If it is still there afterwards, the parse did not
    // touch it; if the parse reset it to KZ4ER_OK, the success rows would fail.
    xml.SetLastError(KZ4ER_FILE_NOT_FOUND);
    auto parser = kz4::xml::CreateSafeDomParser();
    // With null the method has to make its own parser, and the answer is the same 1.
    EXPECT_EQ(Access::PrivateParse(xml, row.text, row.ownParser ? parser.get() : nullptr),
              row.result);
    EXPECT_EQ(xml.GetLastError(), row.code);
  }
}

// Parses a fixed text into the parser through the library's own parse.
const xercesc::DOMDocument* Tree(KZ4XML& xml, xercesc::XercesDOMParser& parser, const char* text) {
  // An ASSERT cannot be used in a function that returns a value, so a failure is only recorded
  // here and the callers check the pointer for null.
  EXPECT_EQ(Access::PrivateParse(xml, text, &parser), 1);
  return parser.getDocument();
}

const DOMNode* ElementNamed(const xercesc::DOMDocument* document, const char16_t* name) {
  // The list is in document order and belongs to the document, so item 0 is the first such element
  // and nothing has to be released.
  const xercesc::DOMNodeList* list = document->getElementsByTagName(name);
  return list->getLength() != 0 ? list->item(0) : nullptr;
}

// Fixes the reach of the search: below the start node and through its following siblings with
// their subtrees, never backwards or up. From b, "three" is found in its child c and "dup" in g
// under the later sibling f, while "one" on the earlier a is not. Only the attribute name ignores
// case; the value must match exactly.
TEST(KZ4XMLDomIdTest, FindElementByIdMatchesIdInAnyCaseWithoutPrefix) {
  KZ4XML xml;
  auto parser = kz4::xml::CreateSafeDomParser();
  const xercesc::DOMDocument* document =
      Tree(xml, *parser,
           "<r xmlns:p='urn:p'><a id='one'/><b Id='two'><c ID='three'/></b>"
           "<d p:Id='four' xml:id='five'/><f><g id='dup' n='1'/></f><e ID='dup' n='2'/>"
           "<h name='x' iD='mixed'/><k id='za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87'/><m uid='six' "
           "idx='six'/></r>");
  ASSERT_NE(document, nullptr);
  // Tree returns a const document, while the start column needs a plain DOMNode pointer.
  auto* doc = const_cast<xercesc::DOMDocument*>(document);
  auto* b = const_cast<DOMNode*>(ElementNamed(document, u"b"));
  auto* c = const_cast<DOMNode*>(ElementNamed(document, u"c"));
  const struct {
    const char* name;
    DOMNode* start;
    const char* id;
    const char16_t* found;  // element name, or null when nothing is found
    const char16_t* n;      // its n attribute where the row needs to tell two apart
  } rows[] = {
      {"id", doc, "one", u"a", u""},
      {"Id", doc, "two", u"b", u""},
      {"ID below another element", doc, "three", u"c", u""},
      {"iD", doc, "mixed", u"h", u""},
      {"first in document order, deeper one first", doc, "dup", u"g", u"1"},
      {"non-ASCII value", doc, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", u"k", u""},
      {"prefixed name", doc, "four", nullptr, nullptr},
      {"xml:id", doc, "five", nullptr, nullptr},
      {"value in another case", doc, "ONE", nullptr, nullptr},
      {"part of a value", doc, "on", nullptr, nullptr},
      {"names that only contain id", doc, "six", nullptr, nullptr},
      {"empty id", doc, "", nullptr, nullptr},
      {"below the start", b, "three", u"c", u""},
      {"below a following sibling", b, "dup", u"g", u"1"},
      {"preceding sibling not searched", b, "one", nullptr, nullptr},
      {"parent not searched", c, "two", nullptr, nullptr},
      {"null node", nullptr, "one", nullptr, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const xercesc::DOMElement* found = KZ4XML::FindElementById(row.start, row.id);
    // Rows that expect nothing stop here, before the element is used.
    if (row.found == nullptr) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(U16(found->getTagName()), row.found);
    // A missing attribute reads as an empty string, so u"" also states that the element has no n.
    // For "dup" the value 1 picks g, which comes before e although it lies deeper.
    EXPECT_EQ(U16(found->getAttribute(u"n")), row.n);
  }
  // A null id finds nothing even from a valid start.
  EXPECT_EQ(KZ4XML::FindElementById(doc, nullptr), nullptr);
}

// The count begins at the given node and runs forward only. Among x y x text x, starting at the
// second x gives 2, and y, already passed, gives 0.
TEST(KZ4XMLDomIdTest, GenerateNodeNumberCountsTheNodeAndFollowingSiblings) {
  KZ4XML xml;
  auto parser = kz4::xml::CreateSafeDomParser();
  const xercesc::DOMDocument* document =
      Tree(xml, *parser, "<r><x/><y/><x/>t<x/><\xC5\xBC/><\xC5\xBC/></r>");
  ASSERT_NE(document, nullptr);
  std::vector<DOMNode*> children;  // x y x #text x ż ż
  // The sample has no white space between elements, so indexes 0 to 6 match the node list above
  // exactly.
  for (DOMNode* n = document->getDocumentElement()->getFirstChild(); n; n = n->getNextSibling()) {
    children.push_back(n);
  }
  // Rows index up to 5, so a different tree must stop the test before they are built.
  ASSERT_EQ(children.size(), 7u);
  const struct {
    const char* name;
    DOMNode* node;
    const char* nodeName;
    int count;
  } rows[] = {
      {"from the first x", children[0], "x", 3},
      {"from the second x", children[2], "x", 2},
      {"from the last x", children[4], "x", 1},
      {"y from the start", children[0], "y", 1},
      {"y lies before", children[2], "y", 0},
      {"text nodes", children[0], "#text", 1},
      {"UTF-8 name", children[5], "\xC5\xBC", 2},
      {"case matters", children[0], "X", 0},
      {"no such name", children[0], "z", 0},
      {"the document node", const_cast<xercesc::DOMDocument*>(document), "#document", 1},
      {"null name", children[0], nullptr, 0},
      {"null node", nullptr, "x", -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A null node answers -1, which keeps it apart from 0 for a name that is null or does not
    // occur. Names are given in UTF-8 and must match in case.
    EXPECT_EQ(xml.GenerateNodeNumber(row.node, row.nodeName), row.count);
  }
}

// The text content of the document element that the library's own parse builds in `parser`.
std::string ParsedContent(KZ4XML& xml, xercesc::XercesDOMParser& parser, const std::string& text) {
  // The marker keeps a refused parse apart from a parse with empty content.
  if (Access::PrivateParse(xml, text.c_str(), &parser) != 1) {
    return "<no tree>";
  }
  return kz4::xml::FromXml(parser.getDocument()->getDocumentElement()->getTextContent());
}

// The brackets tell three outcomes apart: "[secret]" means the entity was expanded, "[]" that it
// was read as empty, and "<no tree>" that the parse was refused. Both parser sources, the stored
// text and the file address must end in a refusal.
TEST(KZ4XMLDomSafetyTest, LocalExternalEntityIsNotExpanded) {
  kz4test::TempDir dir;
  // A unique value, so finding it in the content can only come from this run's file.
  const std::string secret = "TOP-SECRET-" + UniqueName("local");
  const std::string secretUrl = "file://" + dir.WriteFile("secret.txt", secret).string();
  const std::string text = "<!DOCTYPE d [<!ENTITY x SYSTEM '" + secretUrl + "'>]><d>[&x;]</d>";
  {
    // Control: a parser at Xerces' defaults does read the file, so the checks below can fail.
    xercesc::XercesDOMParser defaults;
    // The source reads the string's buffer in place, so text has to stay unchanged until the parse
    // is done.
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                     u"t");
    defaults.parse(input);
    ASSERT_NE(defaults.getDocument(), nullptr);
    ASSERT_EQ(kz4::xml::FromXml(defaults.getDocument()->getDocumentElement()->getTextContent()),
              "[" + secret + "]");
  }
  // Never read, and never read as empty either: the reference stops the parse.
  KZ4XML xml;
  auto safe = kz4::xml::CreateSafeDomParser();
  EXPECT_EQ(ParsedContent(xml, *safe, text), "<no tree>");
  xercesc::XercesDOMParser callersOwn;  // left at the defaults: the library makes it safe
  EXPECT_EQ(ParsedContent(xml, callersOwn, text), "<no tree>");

  // The same text again through the public path, where the library supplies the parser.
  ASSERT_TRUE(xml.SetXMLDocument(1, text.c_str(), false, false));
  EXPECT_FALSE(xml.Parse());
  EXPECT_EQ(xml.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
  // A document that is itself a local file gains no right to pull in another local file.
  const std::string address = "file://" + dir.WriteFile("doc.xml", text).string();
  ASSERT_TRUE(xml.SetXMLDocument(0, address.c_str(), false, false));
  EXPECT_FALSE(xml.Parse());
}

// An entity only the unread external subset could declare is refused by the library's parser and
// by a caller's own one alike, and through the document's Parse; a declared one still reads.
TEST(KZ4XMLDomSafetyTest, EntityDeclaredNowhereReadIsRefused) {
  const std::string doctype =
      "<!DOCTYPE d PUBLIC '-//W3C//DTD XHTML 1.0 Strict//EN' "
      "'http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd'>";
  // A parser that silently dropped unknown references would read this as "100PLN" and lose the
  // minus sign, which is why refusal is required.
  const std::string undeclared = doctype + "<d>&minus;100&nbsp;PLN</d>";
  // The internal subset declares nbsp as character 160, so the content is "100", U+00A0, "PLN".
  // The external d.dtd is named but not needed for it.
  const std::string declared =
      "<!DOCTYPE d SYSTEM 'd.dtd' [<!ENTITY nbsp '&#160;'>]><d>100&nbsp;PLN</d>";
  KZ4XML xml;
  auto safe = kz4::xml::CreateSafeDomParser();
  EXPECT_EQ(ParsedContent(xml, *safe, undeclared), "<no tree>");
  // The same parser has just refused a text, so this also shows that a refusal does not spoil it
  // for the next one.
  EXPECT_EQ(ParsedContent(xml, *safe, declared), "100\u00A0PLN");
  xercesc::XercesDOMParser callersOwn;
  EXPECT_EQ(ParsedContent(xml, callersOwn, undeclared), "<no tree>");
  EXPECT_EQ(ParsedContent(xml, callersOwn, declared), "100\u00A0PLN");

  ASSERT_TRUE(xml.SetXMLDocument(1, undeclared.c_str(), false, false));
  EXPECT_FALSE(xml.Parse());
  EXPECT_EQ(xml.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
  // The object's earlier failure does not stick: a new document on it parses normally.
  ASSERT_TRUE(xml.SetXMLDocument(1, declared.c_str(), false, false));
  EXPECT_TRUE(xml.Parse());
}

// Uses the server's log as the witness. An answer of false alone would not show whether a request
// went out before the refusal, so each referenced path is looked up after all parses are done.
TEST(KZ4XMLDomSafetyTest, LoopbackReferencesAreNeverRequested) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string http = "http://127.0.0.1:" + std::to_string(ports.http);
  const std::string secret = "TOP-SECRET-" + UniqueName("web");
  const ServedFile entityFile("secret.txt", secret);
  const ServedFile parameterFile("parameter.ent", "<!ENTITY y '" + secret + "'>");
  const ServedFile dtdFile("doc.dtd", "<!ENTITY y '" + secret + "'>");
  const ServedFile nestedFile("nested.txt", secret);
  // The paths are kept because they serve twice, inside the sample texts and as the search keys
  // for the log.
  const std::string entity = entityFile.path(), parameter = parameterFile.path();
  const std::string dtd = dtdFile.path(), nested = nestedFile.path();
  // Its text contains the path of nested.txt, so that file has to be created first. It covers a
  // document that arrives over HTTP and refers back to the same server.
  const ServedFile documentFile(
      "doc.xml", "<!DOCTYPE d [<!ENTITY x SYSTEM '" + http + nested + "'>]><d>[&x;]</d>");
  const std::string document = documentFile.path();
  // A referenced entity stops the parse; an external DTD is not read, as a reader need not.
  const struct {
    const char* name;
    std::string text;
    bool parsed;
  } rows[] = {
      {"general entity", "<!DOCTYPE d [<!ENTITY x SYSTEM '" + http + entity + "'>]><d>[&x;]</d>",
       false},
      {"parameter entity",
       "<!DOCTYPE d [<!ENTITY % p SYSTEM '" + http + parameter + "'> %p;]><d>[]</d>", false},
      {"external DTD", "<!DOCTYPE d SYSTEM '" + http + dtd + "'><d>[]</d>", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    auto parser = kz4::xml::CreateSafeDomParser();
    // A parsed row must give exactly "[]", so nothing from the external DTD reaches the content.
    EXPECT_EQ(ParsedContent(xml, *parser, row.text), row.parsed ? "[]" : "<no tree>");
    ASSERT_TRUE(xml.SetXMLDocument(1, row.text.c_str(), false, false));
    EXPECT_EQ(xml.Parse(), row.parsed);
  }
  KZ4XML xml;
  // This fetch is allowed, and the refusal comes from the entity inside the document.
  ASSERT_TRUE(xml.SetXMLDocument(0, (http + document).c_str(), false, false));
  EXPECT_FALSE(xml.Parse());

  // The document itself was fetched and logged; nothing it or the texts refer to was.
  EXPECT_TRUE(kz4test::HttpServerLogMentions(document));
  // These lookups mean something only because the document's own request was found in the log; an
  // empty log would pass them as well.
  for (const std::string& path : {entity, parameter, dtd, nested}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(kz4test::HttpServerLogMentions(path));
  }
}

// Each level refers ten times to the one below, so a9 stands for 10^9 copies of "lol", or
// 3,000,000,000 characters, from a text of well under a thousand. Expanding it in full would
// exhaust time or memory, so the parse has to stop early.
TEST(KZ4XMLDomSafetyTest, EntityBombIsRefusedQuickly) {
  std::string bomb = "<!DOCTYPE d [<!ENTITY a0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    bomb += "<!ENTITY a" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) {
      // For i = 1 this writes "&a0;" ten times. The references stay unexpanded in the declaration,
      // and growth starts only when the content uses a9.
      bomb += "&a" + std::to_string(i - 1) + ";";
    }
    bomb += "'>";
  }
  bomb += "]><d>&a9;</d>";
  kz4test::TempDir dir;
  const std::string address = "file://" + dir.WriteFile("bomb.xml", bomb).string();
  // The type travels with the row because one passes the text itself and the other an address, so
  // both ways into Parse must hold the limit.
  const struct {
    const char* name;
    int type;
    std::string text;
  } rows[] = {{"stored text", 1, bomb}, {"file address", 0, address}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(row.type, row.text.c_str(), false, false));
    EXPECT_FALSE(xml.Parse());
    // The refusal carries the same code as malformed text, so callers need no separate case for
    // it.
    EXPECT_EQ(xml.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
  }
}

}  // namespace
