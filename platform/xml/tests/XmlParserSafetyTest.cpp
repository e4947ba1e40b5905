// Parsers made by the safe factories never read what a document refers to outside itself, and
// stop entity expansion bombs; schemas load their local parts only.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "EntityExpansionBudget.h"
#include "LocalSchemaSource.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

using kz4::xml::FromXml;

// Feeds harmful and harmless documents to a DOM parser and a SAX2 reader, and checks that both
// refuse or accept the same ones and yield the same text. Two helpers reduce a parse to one
// outcome, so nearly every test is a table run through both. Where a fetch might fail without a
// sign, the tests also search the request log of a loopback server. Xerces has to be initialised
// before the first parser is created and terminated after the last, which the global environment
// does around the whole run.
class XercesEnvironment : public testing::Environment {
 public:
  void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
  void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};
// The registration happens while namespace-scope variables are initialised, ahead of
// RUN_ALL_TESTS. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const g_xerces = testing::AddGlobalTestEnvironment(new XercesEnvironment);

// Collects character data, so a test can see whether an entity was expanded.
class TextCollector : public xercesc::DefaultHandler {
 public:
  // A parser may hand over one run of text in several calls, for example around an entity
  // reference, so the pieces are appended. The length alone decides where a piece ends.
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    const std::u16string piece(reinterpret_cast<const char16_t*>(chars), length);
    text += FromXml(kz4::xml::XmlPtr(piece));
  }
  std::string text;
};

// A failed outcome can still carry text: the SAX2 helper keeps what was delivered before the
// error, while the DOM helper leaves the text empty when the parse throws.
struct ParseOutcome {
  bool failed = false;  // an exception or a counted error
  std::string text;     // all character data of the document
};

ParseOutcome ParseWithDom(const std::string& xml) {
  ParseOutcome outcome;
  auto parser = kz4::xml::CreateSafeDomParser();
  parser->setDoNamespaces(true);
  // HandlerBase ignores warnings and plain errors and throws on fatal ones, so a failure shows up
  // either as an exception or only in the parser's error count.
  xercesc::HandlerBase errors;
  parser->setErrorHandler(&errors);
  // The input source reads the string's own buffer without copying or adopting it, so the string
  // has to outlive the parse. "test" is the system id, against which relative references such as
  // 'p.dtd' are resolved.
  xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                   "test");
  try {
    parser->parse(input);
    // Errors that the handler swallowed are still counted by the parser. Without this check a
    // document with a non-fatal error would pass as accepted.
    outcome.failed = parser->getErrorCount() != 0;
    if (parser->getDocument() != nullptr &&
        parser->getDocument()->getDocumentElement() != nullptr) {
      // Text content leaves out attribute values, so the rows about attributes can show only that
      // the document was accepted, not what the value became.
      outcome.text = FromXml(parser->getDocument()->getDocumentElement()->getTextContent());
    }
  } catch (...) {
    outcome.failed = true;
  }
  return outcome;
}

ParseOutcome ParseWithSax2(const std::string& xml) {
  ParseOutcome outcome;
  auto reader = kz4::xml::CreateSafeSax2Reader();
  TextCollector collector;
  reader->setContentHandler(&collector);
  // One object serves as content and error handler. DefaultHandler also throws on fatal errors
  // only, so the error count is needed here as well.
  reader->setErrorHandler(&collector);
  xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                   "test");
  try {
    reader->parse(input);
    outcome.failed = reader->getErrorCount() != 0;
  } catch (...) {
    outcome.failed = true;
  }
  // Copied outside the try block, so that text delivered before a refusal reaches the checks. The
  // tests that bound the text of refused documents depend on this.
  outcome.text = collector.text;
  return outcome;
}

// Both tests that call this skip first when no server is running, so the fallback only keeps the
// function total.
std::string Port() {
  const auto ports = kz4test::HttpPorts();
  return ports ? std::to_string(ports->http) : std::string("9");
}

TEST(XmlParserSafetyTest, ExternalEntitiesAndDtdsAreNeverRead) {
  if (!kz4test::HttpPorts()) GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
  kz4test::TempDir dir;
  const auto secret = dir.WriteFile("secret.txt", "TOP-SECRET-CONTENT");
  std::filesystem::create_directories(kz4test::HttpServedDir());
  {
    // The marker text is really on the server, so a parser that fetched the address would bring it
    // in. The file is closed before the first parse, as buffered bytes might otherwise not be
    // there yet.
    std::FILE* f = std::fopen((kz4test::HttpServedDir() / "xxe-secret.txt").c_str(), "wb");
    std::fputs("TOP-SECRET-CONTENT", f);
    std::fclose(f);
  }
  const std::string http = "http://127.0.0.1:" + Port();
  const struct {
    const char* name;
    std::string xml;
    // Empty for the file entity, which involves no request; there the text check alone has to
    // notice a read.
    std::string neverRequested;  // a path the server must not see
  } rows[] = {
      {"file entity",
       "<!DOCTYPE d [<!ENTITY x SYSTEM 'file://" + secret.string() + "'>]><d>[&x;]</d>", ""},
      {"http entity",
       "<!DOCTYPE d [<!ENTITY x SYSTEM '" + http + "/files/xxe-secret.txt?dom'>]><d>[&x;]</d>",
       "/files/xxe-secret.txt"},
      {"external DTD", "<!DOCTYPE d SYSTEM '" + http + "/files/xxe-dtd.dtd'><d>[]</d>",
       "/files/xxe-dtd.dtd"},
      {"parameter entity",
       "<!DOCTYPE d [<!ENTITY % p SYSTEM '" + http + "/files/xxe-param.dtd'> %p;]><d>[]</d>",
       "/files/xxe-param.dtd"},
  };
  for (const auto& row : rows) {
    for (const bool sax : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (sax ? " (SAX2)" : " (DOM)"));
      const ParseOutcome outcome = sax ? ParseWithSax2(row.xml) : ParseWithDom(row.xml);
      EXPECT_EQ(outcome.text.find("TOP-SECRET"), std::string::npos) << outcome.text;
      // Both reactions are accepted: refusing the document, or reading it with nothing in place of
      // the reference. The brackets mark the spot, so "[]" shows that no text was inserted between
      // them.
      if (!outcome.failed) {
        EXPECT_EQ(outcome.text, "[]");
      }
      if (!row.neverRequested.empty()) {
        EXPECT_FALSE(kz4test::HttpServerLogMentions(row.neverRequested));
      }
    }
  }
}

// An external subset is never read, so a reference to an entity that only it could declare is
// refused rather than dropped: a reader of the subset would show text there. Entities the text
// declares itself, and the five predefined ones, are read as before.
TEST(XmlParserSafetyTest, EntitiesDeclaredNowhereReadAreRefused) {
  const std::string xhtml =
      "<!DOCTYPE p PUBLIC '-//W3C//DTD XHTML 1.0 Strict//EN' "
      "'http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd'>";
  const struct {
    const char* name;
    std::string xml;
    const char* text;  // nullptr: refused
  } rows[] = {
      {"external subset, undeclared in text", xhtml + "<p>&minus;100&nbsp;PLN</p>", nullptr},
      {"external subset, undeclared in an attribute", xhtml + "<p a='&minus;1'>x</p>", nullptr},
      {"external and internal subset, undeclared",
       "<!DOCTYPE p SYSTEM 'p.dtd' [<!ENTITY pln 'PLN'>]><p>100&nbsp;&pln;</p>", nullptr},
      {"internal parameter entity, undeclared",
       "<!DOCTYPE p [<!ENTITY % e ''>%e;]><p>&minus;100</p>", nullptr},
      {"no DTD, undeclared", "<p>&minus;100</p>", nullptr},
      {"external subset, undeclared in a default attribute value",
       "<!DOCTYPE p SYSTEM 'p.dtd' [<!ATTLIST p v CDATA '&minus;1'>]><p>t</p>", nullptr},
      {"default value naming an entity that refers to an undeclared one",
       "<!DOCTYPE p SYSTEM 'p.dtd' [<!ENTITY a '&minus;'><!ATTLIST p v CDATA '&a;1'>]><p>t</p>",
       nullptr},
      {"default value naming an entity declared after it",
       "<!DOCTYPE p [<!ATTLIST p v CDATA '&m;1'><!ENTITY m '-'>]><p>t</p>", nullptr},
      {"undeclared in a default namespace value",
       "<!DOCTYPE p SYSTEM 'p.dtd' [<!ATTLIST p xmlns:a CDATA 'urn:&minus;'>]><p>t</p>", nullptr},
      {"external subset, predefined and character references",
       xhtml + "<p>&amp;&lt;&gt;&quot;&apos;&#8722;</p>", "&<>\"'\u2212"},
      {"external and internal subset, declared in the text",
       "<!DOCTYPE p SYSTEM 'p.dtd' [<!ENTITY minus '&#8722;'>]><p a='&minus;'>&minus;100</p>",
       "\u2212100"},
      {"default value naming entities declared before it",
       "<!DOCTYPE p SYSTEM 'p.dtd' [<!ENTITY m '-'><!ATTLIST p v CDATA '&m;1&amp;&#8722;'>]>"
       "<p>t</p>",
       "t"},
      {"internal parameter entity declaring the entity",
       "<!DOCTYPE p [<!ENTITY % e '<!ENTITY pln \"PLN\">'>%e;]><p>100 &pln;</p>", "100 PLN"},
  };
  for (const auto& row : rows) {
    for (const bool sax : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (sax ? " (SAX2)" : " (DOM)"));
      const ParseOutcome outcome = sax ? ParseWithSax2(row.xml) : ParseWithDom(row.xml);
      // For a refused row the text is only printed, not compared, since the SAX2 reader may have
      // delivered characters that stand before the bad reference.
      EXPECT_EQ(outcome.failed, row.text == nullptr) << outcome.text;
      if (row.text != nullptr) {
        EXPECT_EQ(outcome.text, row.text);
      }
    }
  }
}

TEST(XmlParserSafetyTest, EntityExpansionBombIsRefused) {
  // Each level names the one below ten times, so a9 stands for 3 * 10^9 characters, although the
  // document itself is only about half a kilobyte long.
  std::string xml = "<!DOCTYPE d [<!ENTITY a0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    xml += "<!ENTITY a" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) xml += "&a" + std::to_string(i - 1) + ";";
    xml += "'>";
  }
  xml += "]><d>&a9;</d>";
  for (const bool sax : {false, true}) {
    SCOPED_TRACE(sax ? "SAX2" : "DOM");
    const ParseOutcome outcome = sax ? ParseWithSax2(xml) : ParseWithDom(xml);
    EXPECT_TRUE(outcome.failed);
    EXPECT_LT(outcome.text.size(), 1000000u);
  }
  // Internal entities within the limit still expand.
  const ParseOutcome small = ParseWithDom("<!DOCTYPE d [<!ENTITY e 'x&#38;#38;y'>]><d>&e;&e;</d>");
  EXPECT_FALSE(small.failed);
  // The reference &#38; is resolved when the entity is declared, leaving "x&#38;y" as its
  // replacement text. Using the entity resolves the second reference and gives "x&y", here twice.
  EXPECT_EQ(small.text, "x&yx&y");
}

// A document declaring `big` as `units` characters and using it as the body gives.
std::string WithBigEntity(size_t units, const std::string& body,
                          const std::string& moreDeclarations = {}) {
  // The big entity is declared ahead of the further declarations, because a default attribute
  // value may only name entities declared before it.
  return "<!DOCTYPE d [<!ENTITY big '" + std::string(units, 'x') + "'>" + moreDeclarations +
         "]>" + body;
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Entity text is bounded in bytes (two per UTF-16 unit): with the default of 10 MiB a
// million-character entity may be used five times (10,000,000 bytes) but not six, in content
// and in attribute values alike, by both kinds of parser.
TEST(XmlParserSafetyTest, EntityTextIsBoundedInBytes) {
  // An ASSERT, because the expected results below are worked out from this default: five uses make
  // 10,000,000 bytes and six make 12,000,000, on either side of 10,485,760.
  ASSERT_EQ(kz4::xml::MaxEntityExpansionBytes(), 10u * 1024 * 1024);
  constexpr size_t kUnits = 1000000;
  struct Row {
    const char* what;
    std::string xml;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"content, five uses", WithBigEntity(kUnits, "<d>" + Repeated("&big;", 5) + "</d>"), false},
      {"content, six uses", WithBigEntity(kUnits, "<d>" + Repeated("&big;", 6) + "</d>"), true},
      {"content, 7600 uses", WithBigEntity(kUnits, "<d>" + Repeated("&big;", 7600) + "</d>"),
       true},
      {"attribute, six uses", WithBigEntity(kUnits, "<d a='" + Repeated("&big;", 6) + "'/>"),
       true},
      {"attribute, 7600 uses", WithBigEntity(kUnits, "<d a='" + Repeated("&big;", 7600) + "'/>"),
       true},
      {"attribute default, 7600 uses",
       WithBigEntity(kUnits, "<d/>", "<!ATTLIST d a CDATA '" + Repeated("&big;", 7600) + "'>"),
       true},
      // About 115 KB of declarations multiplying to gigabytes: 10 KB, then five levels of ten
      // references each (1 GB), and a body that uses the top level thirty times.
      {"nested declarations",
       [] {
         std::string declarations;
         for (int level = 1; level <= 5; ++level) {
           // With 10,000 characters in the big entity, n1 stands for 100,000, n2 for 1,000,000 and
           // so on up to 10^9 for n5.
           declarations += "<!ENTITY n" + std::to_string(level) + " '" +
                           Repeated(level == 1 ? "&big;" : "&n" + std::to_string(level - 1) + ";",
                                    10) +
                           "'>";
         }
         // Spaces after the root element are allowed by XML and bring the document to its stated
         // size. The five declarations take only a few hundred bytes, so the unsigned subtraction
         // cannot wrap.
         return WithBigEntity(10000, "<d>" + Repeated("&n5;", 30) + "</d>", declarations) +
                std::string(115000 - 10000 - declarations.size(), ' ');
       }(),
       true},
  };
  for (const Row& row : rows) {
    for (const bool sax : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (sax ? " (SAX2)" : " (DOM)"));
      const ParseOutcome outcome = sax ? ParseWithSax2(row.xml) : ParseWithDom(row.xml);
      EXPECT_EQ(outcome.failed, row.refused);
      // An 'x' counts two bytes towards the limit but takes one byte in the collected text, hence
      // half the limit. This also bounds what a refused document delivered before it was stopped.
      EXPECT_LE(outcome.text.size(), kz4::xml::MaxEntityExpansionBytes() / 2);
      if (!row.refused) {
        EXPECT_EQ(outcome.text, std::string(5 * kUnits, 'x'));
      }
    }
  }
}

// The byte limit is a setting: lowered, the same small document is refused.
TEST(XmlParserSafetyTest, EntityByteLimitIsASetting) {
  // Ten uses of 100 units at two bytes each make 2000 bytes, one more than the limit set below;
  // nine uses make 1800 and still pass.
  const std::string xml = WithBigEntity(100, "<d>" + Repeated("&big;", 10) + "</d>");
  EXPECT_FALSE(ParseWithDom(xml).failed);
  // Set only after a first parse has succeeded, so the test would also notice a limit that is
  // fixed at its first use.
  const kz4test::ScopedEnv limit("KZ4_XML_MAX_ENTITY_BYTES", "1999");
  EXPECT_EQ(kz4::xml::MaxEntityExpansionBytes(), 1999u);
  EXPECT_TRUE(ParseWithDom(xml).failed);
  EXPECT_TRUE(ParseWithSax2(xml).failed);
  EXPECT_FALSE(ParseWithDom(WithBigEntity(100, "<d>" + Repeated("&big;", 9) + "</d>")).failed);
}

// The index keeps names and prefixes distinct, since XML refuses a repeated attribute. A count of
// 2 gives <d a0='v' a1='v'>x</d>, whose "x" tells whether the content was reached.
std::string WithAttributes(size_t count, bool namespaceDeclarations) {
  std::string xml = "<d";
  for (size_t i = 0; i < count; ++i) {
    xml += namespaceDeclarations ? " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'"
                                 : " a" + std::to_string(i) + "='v'";
  }
  return xml + ">x</d>";
}

// Attributes per element have a stated limit (1000 unless set): 40,000 and 200,000 are refused
// before the element is built, the limit itself passes, by both kinds of parser.
TEST(XmlParserSafetyTest, AttributesPerElementAreLimited) {
  ASSERT_EQ(kz4::xml::MaxAttributesPerElement(), 1000u);
  for (const bool declarations : {false, true}) {
    for (const bool sax : {false, true}) {
      SCOPED_TRACE(std::string(declarations ? "namespace declarations" : "attributes") +
                   (sax ? " (SAX2)" : " (DOM)"));
      const auto parse = [sax](const std::string& xml) {
        return sax ? ParseWithSax2(xml) : ParseWithDom(xml);
      };
      const ParseOutcome atLimit = parse(WithAttributes(1000, declarations));
      EXPECT_FALSE(atLimit.failed);
      EXPECT_EQ(atLimit.text, "x");
      // The scanner reads all attributes before the limit can be applied; namespace
      // declarations cost it more, so the largest count is shown with plain attributes.
      const std::vector<size_t> counts =
          declarations ? std::vector<size_t>{1001, 40000} : std::vector<size_t>{1001, 40000, 200000};
      for (const size_t count : counts) {
        const ParseOutcome beyond = parse(WithAttributes(count, declarations));
        EXPECT_TRUE(beyond.failed) << count;
        // Empty text from the SAX2 reader shows that the refusal came before the element's content
        // was delivered.
        EXPECT_EQ(beyond.text, "") << count;
      }
    }
  }
  // Comes after the loops, which rely on the default of 1000.
  const kz4test::ScopedEnv limit("KZ4_XML_MAX_ATTRIBUTES", "3");
  EXPECT_FALSE(ParseWithDom(WithAttributes(3, false)).failed);
  EXPECT_TRUE(ParseWithDom(WithAttributes(4, false)).failed);
  EXPECT_TRUE(ParseWithSax2(WithAttributes(4, false)).failed);
}

// The leaf adds one level: a depth of 2 gives <e><e><leaf/>x</e></e>, three elements deep. A depth
// of 0 would leave text outside a root element, which is not well-formed.
std::string Nested(unsigned depth) {
  std::string xml;
  for (unsigned i = 0; i < depth; ++i) xml += "<e>";
  xml += "<leaf/>x";
  for (unsigned i = 0; i < depth; ++i) xml += "</e>";
  return xml;
}

TEST(XmlParserSafetyTest, NestingIsBounded) {
  const unsigned limit = kz4::xml::kMaxElementDepth;
  const struct {
    unsigned depth;  // elements around the empty leaf
    // With limit - 1 elements around it the leaf sits exactly at the limit and passes; one more
    // puts it beyond. An empty element therefore counts as a level too.
    bool failed;
  } rows[] = {{limit - 1, false}, {limit, true}, {100000, true}};
  for (const auto& row : rows) {
    for (const bool sax : {false, true}) {
      SCOPED_TRACE(std::to_string(row.depth) + (sax ? " (SAX2)" : " (DOM)"));
      const ParseOutcome outcome =
          sax ? ParseWithSax2(Nested(row.depth)) : ParseWithDom(Nested(row.depth));
      EXPECT_EQ(outcome.failed, row.failed);
      if (!row.failed) {
        EXPECT_EQ(outcome.text, "x");
      }
    }
  }
}

TEST(XmlParserSafetyTest, SchemasLoadTheirLocalPartsOnly) {
  if (!kz4test::HttpPorts()) GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
  kz4test::TempDir dir;
  // Lies beside main.xsd, so the relative schemaLocation finds it, and shares its target
  // namespace, as xs:include requires.
  dir.WriteFile("part.xsd",
                "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
                "xmlns='urn:t' elementFormDefault='qualified'>"
                "<xs:element name='part' type='xs:string'/></xs:schema>");
  const auto local = dir.WriteFile(
      "main.xsd",
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t' "
      "xmlns='urn:t' elementFormDefault='qualified'><xs:include schemaLocation='part.xsd'/>"
      "<xs:element name='root'><xs:complexType><xs:sequence><xs:element ref='part'/>"
      "</xs:sequence></xs:complexType></xs:element></xs:schema>");
  const auto remote = dir.WriteFile(
      "remote.xsd",
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:r'>"
      "<xs:import namespace='urn:o' schemaLocation='http://127.0.0.1:" +
          Port() + "/files/xxe-remote.xsd'/><xs:element name='r' type='xs:string'/></xs:schema>");

  auto reader = kz4::xml::CreateSafeSax2Reader();
  xercesc::HandlerBase errors;
  reader->setErrorHandler(&errors);
  const kz4::xml::LocalSchemaSource localSchema("file://" + local.string());
  EXPECT_NE(reader->loadGrammar(localSchema, xercesc::Grammar::SchemaGrammarType, true), nullptr);
  // The element 'part' is declared only in the included file, so an include that was passed over
  // would leave its reference unresolved and be counted here.
  EXPECT_EQ(reader->getErrorCount(), 0u);

  const kz4::xml::LocalSchemaSource remoteSchema("file://" + remote.string());
  try {
    // Neither the result nor an exception is checked: the schema may be refused or loaded without
    // its import. What matters is that the server log below shows no request.
    reader->loadGrammar(remoteSchema, xercesc::Grammar::SchemaGrammarType, true);
  } catch (...) {
  }
  EXPECT_FALSE(kz4::xml::LocalFilePath("http://127.0.0.1:" + Port() + "/files/xxe-remote.xsd"));
  EXPECT_FALSE(kz4test::HttpServerLogMentions("/files/xxe-remote.xsd"));
}

}  // namespace
