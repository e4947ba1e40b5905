// The streaming route against the current one: every document loads (and signs enveloped) to the
// same bytes and codes whichever route it takes, the same object code run twice with the current
// route forced the second time; the route decision names why a document keeps the current route.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <malloc.h>
#endif

#include <cstdint>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FailingAllocation.h"
#include "KZ4XAdES.h"
#include "TableShard.h"
#include "TestEnv.h"
#include "XmlDocumentDecoder.h"
#include "document/StreamingRoute.h"
#include "tests/CurrentRouteForced.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "tests/SigningClockHeld.h"
#include "verification/tests/TrickyDocuments.h"

namespace {

using kz4::xades::CurrentRouteReason;
using kz4::xades::DecideRoute;
using kz4::xades::Route;
using kz4::xades::RoutePurpose;

// A document taking more of the engine's own Ids than a signature asks about before the Ids
// read from the text are sorted: the questions after the sort must answer as the ones before.
// prefixedId stands on a prefixed Id attribute (the signature's Ids do not avoid it; a reference
// of the signature to it is ambiguous).
std::string ManyTakenIds(const std::string& prefixedId) {
  std::string text = "<a xmlns:p=\"urn:p\">";
  for (int n = 1; n <= 24; ++n) {
    text += "<b Id=\"ZOLM-Signature-Id-" + std::to_string(n) + "\"/>";
  }
  text += "<c id=\"ZOLM-SignedProperties-Id-1\"/><d p:Id=\"" + prefixedId + "\"/>";
  return text + "<e ID=\" ZOLM-KeyInfo-Id-1 \"/>t</a>";
}

// A document whose one text node is the piece repeated.
std::string LongText(int repeats, const std::string& piece) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a xmlns=\"urn:a\"><b>n</b><c>";
  for (int n = 0; n < repeats; ++n) {
    text += piece;
  }
  return text + "</c></a>";
}

// A ledger whose records make many canonical marks: tabs and quotes as references in
// single-quoted attributes, carriage returns and an ampersand as references in text, a comment,
// beside texts and processing instructions that spell marks ("S<n>E", "<?pi-<n>?>") within the
// numbers the marks take, so that numbering skips them.
std::string ManyMarks(int records) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ledger>\n";
  for (int n = 0; n < records; ++n) {
    const std::string no = std::to_string(n);
    text += "<Record\tid='r" + no + "'\tnote='kol1&#9;kol2&#x9;&quot;" + no + "\"'>S" +
            std::to_string(100 + 3 * n) + "E Kowalski &#38; Syn&#243;w&#13;\n<!--c" + no +
            "--><?pi-" + std::to_string(104 + 5 * n) + "?></Record>\n";
  }
  return text + "</Ledger>";
}

// Documents the parsers and re-serialisations treat in uncommon ways, and plain ones.
std::vector<std::string> TableDocuments() {
  std::vector<std::string> documents = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ledger><entry id=\"1\">a</entry>\n  "
      "<entry id=\"2\">b</entry>\n</ledger>\n",
      "<a><b x=\"1\">t</b></a>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>t</a>",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e \"ent &#38; more\">\n<!ATTLIST a d CDATA "
      "\"dflt\">\n]>\n<a x=\"&e;\">&e; and &amp;</a>",
      "<a t=\"&lt;&quot;&amp;&gt;\">x &amp; y &lt; z &gt; &quot; &apos;</a>",
      "<a t=\"&#13;&#10;&#9;&#x0D;&#xa;\">&#13;&#xD;&#10;&#65;&#x263A;</a>",
      "<a><![CDATA[<b>&amp; & < S100E <?pi-100?>]]><c><![CDATA[]]></c></a>",
      "<?xml version=\"1.0\"?>\n<!--before--><?p before?>\n<a><!-- in &amp; --><?q in?><b/><!----></a>"
      "\n<!--after--><?r after?>",
      "<a xmlns=\"urn:a\" xmlns:p=\"urn:p\"><p:b p:c=\"1\"><d xmlns=\"\"><e/></d></p:b><f "
      "xmlns=\"urn:a\"/></a>",
      "<a xmlns=\"\"><b xmlns=\"urn:b\"><c xmlns=\"\"/><d xmlns=\"\" z=\"1\"></d></b><e "
      "xmlns=\"\"/></a>",
      "<a one='1' two=\"a\tb\" three='x\ny' four='\"q\"' five=\"'s'\"><b c='&amp;&#13;'/></a>",
      "<a one='1' two=\"a\tb\" three='x\ny' four='\"q\"' five=\"'s'\"><b c='x\r\ny'/></a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"Zażółć\">gęślą jaźń ✓ 𝄞</a>",
      "<a>\r\n  <b>\r\n\t<c/>  </b>\r\n\r\n</a>\r\n",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n<a  z='2' b=\"1\">\xB1\xEA</a>",
      "<a S100E=\"1\" b=\"S101E\" xmlns:z=\"urn:z\" z:a=\"2\" a=\"3\">S100E<?pi-100?></a>",
      "<a S100E=\"1\" b=\"S101E\" xmlns:z=\"urn:z\" z:a=\"2\" a=\"3\">S100E pi-100</a>",
      "<a><b>1</b><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature>"
      "<c/></a>",
      "<a>x\x01y<b c=\"\x0B\"/></a>",
      "<a>x&#1;y</a>",
      "<a><b></a>",
      "<a><b></b></a><c/>",
      "<a>t</a>junk",
      "<p:a>t</p:a>",
      "<a xmlns:p=\"urn:p\"><p:b p:c=\"1\" xmlns:q=\"urn:p\" q:c=\"2\"/></a>",
      "<a xmlns:p=\"urn:p\"><b x:y=\"1\"/></a>",
      "<a:b:c xmlns:a=\"urn:a\"/>",
      "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xml:lang=\"pl\"/>",
      "<a xmlns:p=\"\"/>",
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a/>",
      "<?xml version=\"1.1\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>t</a>",
      "<?xml version='1.0' encoding='UTF-8' ?>\n\n<a>t</a>",
      " <a>t</a>",
      "\n<?xml version=\"1.0\"?><a>t</a>",
      "<a><b><c><d/></c></b><e></e></a>",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ELEMENT a ANY>\n]>\n<a>t</a>",
      "<!DOCTYPE a SYSTEM \"a.dtd\"><a xmlns=\"\">t</a>",
      // Subsets of plain entities, which the streaming route reads.
      "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e \"plain text\">\n<!ENTITY f 'say "
      "\"so\"'>\n]>\n<a x=\"&e;\">&e; and &f; &amp;<b y='&f;'/></a>",
      "<!DOCTYPE p:a [<!ENTITY e \"\xC5\xBC\tx\ny\">]>\r\n<p:a xmlns:p=\"urn:p\" p:z=\"&e;\">"
      "<b>&e;</b>\r\n</p:a>",
      "<!DOCTYPE a []><a>t</a>",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;&g;</a>",
      "<a>]]&gt; and ]]> and > and ' and \"</a>",
      "<a b=\"x > y\" c='\"' d=\"'\">&gt;</a>",
      "<a>\xC3\x28</a>",
      "<a>\xED\xA0\x80</a>",
      "<a>\xF4\x90\x80\x80</a>",
      "<a>\xC0\xAF</a>",
      "<a>\xEF\xBF\xBE</a>",
      "<a xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><b/></a>",
      "<a xmlns:x=\"http://uri.etsi.org/01903/v1.3.2#\"><x:b/></a>",
      "<a xmlns:w=\"http://www.w3.org/2001/XMLSchema\" w:t=\"1\"><w:b/></a>",
      "<a xmlns=\"urn:a\"><b xmlns=\"urn:b\"><c xmlns=\"urn:a\"/></b></a>",
      "<a xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p\"><p:c xmlns:p=\"urn:q\"/></b></a>",
      "<a Id=\"x1\"><b ID=\"x2\"/><c id=\"Signature1\"/></a>",
      // Ids the engine makes, taken by the document: unprefixed (the signature's Ids avoid them),
      // prefixed, padded with blanks or repeated (a reference to them is ambiguous), escaped.
      "<a><b Id=\"ZOLM-Signature-Id-1\"/><c id=\"ZOLM-SignedProperties-Id-1\">t</c>"
      "<d ID=\"ZOLM-SignedProperties-Id-2\"/><e iD=\"ZOLM-Reference-Id-1\"/></a>",
      "<a ID=\"ZOLM-KeyInfo-Id-1\" id=\"ZOLM-SignatureValue-Id-1\">"
      "<b Id = 'ZOLM-Object-Id-1'/></a>",
      "<a xmlns:p=\"urn:p\"><b p:Id=\"ZOLM-SignedProperties-Id-1\"/></a>",
      "<a xmlns:p=\"urn:p\"><b p:id=\"ZOLM-KeyInfo-Id-1\"/></a>",
      "<a><b xml:id=\"ZOLM-Signature-Id-1\"/></a>",
      "<a><b Id=\" ZOLM-SignedProperties-Id-1 \"/></a>",
      "<a><b Id=\"ZOLM-SignedInfo-Id-1\"/><b Id=\"ZOLM-SignedInfo-Id-1\"/><c id=\"\"/></a>",
      "<a><b Id=\"ZOLM-Signature-Id-1&amp;\"/><c id=\"&lt;ZOLM&gt;\" d=\"&quot;\"/></a>",
      "<a><b Id=\"ZOLM-Signature-Id-1\" x=\"id=&quot;ZOLM-Signature-Id-2&quot;\">id=\"q\"</b>"
      "<c pid=\"ZOLM-Signature-Id-2\" idx=\"ZOLM-Signature-Id-3\" "
      "Id2=\"ZOLM-Signature-Id-4\"/></a>",
      "<a xmlns:id=\"urn:id\"><id:b id:c=\"1\" xmlns:ID=\"ZOLM-Signature-Id-1\"/></a>",
      ManyTakenIds("ZOLM-Reference-Id-3"),
      ManyTakenIds("ZOLM-SignedProperties-Id-2"),
      "<ledger>\n<entry id=\"r1\" no=\"1\">a</entry>\n"
      "<entry id=\"r2\" no=\"2\">b</entry>\n</ledger>",
      "<a><b>1</b><Signature><SignedInfo/></Signature><c/></a>",
      "<a xmlns:ds=\"urn:not-dsig\"><ds:Signature>x</ds:Signature><b/></a>",
      "<a><b><Signature/></b></a>",
      "<Signature><b/></Signature>",
      "<a><SignatureX/>Signature</a>",
      "<ds:doc xmlns:ds=\"urn:x\"><ds:a ds:b=\"1\"/></ds:doc>",
      "<xades:doc xmlns:xades=\"urn:y\" xmlns=\"urn:z\"><a/></xades:doc>",
      "<doc xmlns=\"urn:z\" xmlns:ds=\"urn:x\"><a>t</a></doc>",
      "<doc xml:lang=\"pl\" xml:space=\"preserve\">  <a xml:lang=\"en\"> x </a>  </doc>",
      "<doc xmlns:w=\"http://www.w3.org/2001/XMLSchema-instance\" w:type=\"t\"><a/></doc>",
      "<doc xmlns:p=\"urn:p\" p:a=\"1\" b=\"2\" xmlns=\"urn:d\" a=\"3\"><p:x p:y=\"&amp;\"/></doc>",
      "<doc a=\"&lt;&gt;&amp;&quot;\">&lt;x&gt; &amp; y</doc>",
      "<a>" + std::string(3000, 'x') + "</a>",
      // Long text nodes, longer than the parser's blocks of character data: base64 lines ending
      // in line feeds or in carriage return references, text outside ASCII with characters
      // beyond the BMP, escapes among them.
      LongText(4000, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkwYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4\n"),
      LongText(4000, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkwYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4&#xD;\n"),
      LongText(4000, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkwYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4&#13;\n"),
      LongText(5000, "g\xC4\x99\xC5\x9Bl\xC4\x85 \xF0\x9D\x84\x9E\xE2\x9C\x93 "),
      LongText(5000, "\xF0\x9D\x84\x9E"),
      LongText(3000, "a &amp; b &lt; c &gt; d \"q\" 'r'\t\n"),
      LongText(3000, "x\r\ny\r\n"),
      ManyMarks(1500),
      // Longer than the re-serialiser's blocks of character data, each piece an odd number of
      // UTF-16 units: pairs and references stand across the blocks' ends.
      LongText(12000, "\xF0\x9D\x84\x9Ex"),
      LongText(9000, "ab]]&gt;&amp;&#13;\xC5\x82"),
      LongText(9000, "ab]]>cd"),
      LongText(9000, "abcdefgh\xC3"),
  };
  for (const auto& shapes :
       {tricky::Documents(), tricky::SignedShapes(), tricky::SignedShapesWithIds()}) {
    for (const tricky::TrickyDocument& doc : shapes) {
      documents.push_back(tricky::WithSignature(doc.text, ""));
    }
  }
  return documents;
}

// Small random documents: names and prefixes, attributes, text with the characters that need
// escaping, written literally where XML allows it and as references where it does not, text
// outside ASCII, nesting.
class DocumentGenerator {
 public:
  explicit DocumentGenerator(uint32_t seed) : m_random(seed) {}

  std::string Next() {
    std::string text = Pick(2) == 0 ? "" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    m_prefixes.clear();
    Element(text, 0);
    return text + (Pick(2) == 0 ? "" : "\n");
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

  std::string Name() {
    static const char* const kNames[] = {"a", "Bb", "c-d", "e.f", "g_h", "żółw", "Id2", "data"};
    return kNames[Pick(std::size(kNames))];
  }

  // Text of the kind: 0 element content, 1 a value between double quotes, 2 between single ones.
  std::string Text(int kind) {
    static const char* const kPieces[] = {
        "x",        " ",     "\t",      "\n",       "ą€",           "𝄞", ">",     "]]>",    "&amp;",
        "&lt;",     "&gt;",  "&quot;",  "&apos;",   "\"",           "'", "S100E", "pi-100", "&#65;",
        "&#x263A;", "&#13;", "&#x142;", "<!--c-->", "<![CDATA[<]]>"};
    std::string out;
    const size_t length = Pick(6);
    for (size_t k = 0; k < length; ++k) {
      const std::string piece = kPieces[Pick(std::size(kPieces))];
      if ((kind == 1 && piece == "\"") || (kind == 2 && piece == "'") ||
          (kind != 0 && (piece == "]]>" || piece.starts_with("<!")))) {
        continue;
      }
      out += piece;
    }
    return out;
  }

  void Element(std::string& text, int depth) {
    std::string prefix;
    std::string declarations;
    if (Pick(4) == 0) {
      prefix = std::string(1, static_cast<char>('p' + Pick(3)));
      declarations += " xmlns:" + prefix + "=\"urn:" + std::to_string(Pick(2)) + "\"";
      prefix += ":";
    } else if (Pick(5) == 0) {
      declarations += " xmlns=\"urn:d" + std::to_string(Pick(2)) + "\"";
    }
    const std::string name = prefix + Name();
    text += "<" + name + declarations;
    const size_t attributes = Pick(4);
    for (size_t k = 0; k < attributes; ++k) {
      const bool single = Pick(2) == 0;
      const std::string value = Text(single ? 2 : 1);
      const std::string attributeName = "t" + std::to_string(k) + Name();
      text += " " + attributeName + (Pick(4) == 0 ? " = " : "=") + (single ? "'" : "\"") + value +
              (single ? "'" : "\"");
    }
    if (depth > 3 || Pick(4) == 0) {
      text += Pick(2) == 0 ? "/>" : "></" + name + ">";
      return;
    }
    text += ">";
    const size_t children = Pick(4);
    for (size_t k = 0; k < children; ++k) {
      if (Pick(2) == 0) {
        text += Text(0);
      } else {
        Element(text, depth + 1);
      }
    }
    text += "</" + name + ">";
  }

  std::mt19937 m_random;
  std::vector<std::string> m_prefixes;
};

std::vector<std::string> GeneratedDocuments(int count = 300) {
  DocumentGenerator generator(20261214);
  std::vector<std::string> documents;
  for (int k = 0; k < count; ++k) {
    documents.push_back(generator.Next());
  }
  return documents;
}

// What a load leaves: its answer, the code and the stored text (both forms of the load).
struct Loaded {
  bool loaded = false;
  uint32_t code = 0;
  std::string stored;
  bool loaded2 = false;
  uint32_t code2 = 0;
  std::string stored2;

  bool operator==(const Loaded&) const = default;
};

Loaded Load(const std::string& document) {
  Loaded out;
  KZ4XAdES first;
  out.loaded = first.SetSignatureFile(1, document.c_str());
  out.code = first.GetLastError();
  out.stored = engtest::Signed(first);
  KZ4XAdES second;
  out.loaded2 = second.SetSignatureFile2(1, document.c_str());
  out.code2 = second.GetLastError();
  out.stored2 = engtest::Signed(second);
  return out;
}

void ExpectSameLoad(const std::string& document, int& streamed) {
  SCOPED_TRACE(document);
  const Loaded now = Load(document);
  Loaded before;
  {
    const CurrentRouteForced forced;
    before = Load(document);
  }
  EXPECT_EQ(now.loaded, before.loaded);
  EXPECT_EQ(now.code, before.code);
  EXPECT_EQ(now.stored, before.stored);
  EXPECT_EQ(now.loaded2, before.loaded2);
  EXPECT_EQ(now.code2, before.code2);
  EXPECT_EQ(now.stored2, before.stored2);
  if (DecideRoute(document, RoutePurpose::kLoad, 0).route == Route::kStreaming) {
    ++streamed;
  }
}

TEST(StreamingRoute, TableDocumentsLoadAlikeThroughBothRoutes) {
  int streamed = 0;
  const std::vector<std::string> documents = TableDocuments();
  for (const std::string& document : documents) {
    ExpectSameLoad(document, streamed);
  }
  // Both routes are compared, not the current one twice.
  EXPECT_GT(streamed, 15);
  EXPECT_LT(streamed, static_cast<int>(documents.size()));
}

TEST(StreamingRoute, GeneratedDocumentsLoadAlikeThroughBothRoutes) {
  int streamed = 0;
  const std::vector<std::string> documents = GeneratedDocuments();
  for (const std::string& document : documents) {
    ExpectSameLoad(document, streamed);
  }
  EXPECT_GT(streamed, 30);
  EXPECT_LT(streamed, static_cast<int>(documents.size()));
}

TEST(StreamingRoute, DecisionNamesTheReason) {
  struct Case {
    const char* text;
    RoutePurpose purpose;
    size_t marks;
    CurrentRouteReason reason;
  };
  const Case cases[] = {
      {"<a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNone},
      {"", RoutePurpose::kLoad, 0, CurrentRouteReason::kEmpty},
      {"<a>t</a>", RoutePurpose::kLoad, 2, CurrentRouteReason::kPendingMarks},
      // A loaded text is read past its byte order mark; a stored one never begins with one.
      {"\xEF\xBB\xBF<a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNone},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kDeclarationForm},
      {"\xEF\xBB\xBF<a>t</a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kByteOrderMark},
      {"\xEF\xBB\xBF<a>t</a>", RoutePurpose::kVerify, 0, CurrentRouteReason::kByteOrderMark},
      {"\xEF\xBB\xBF<a>t</a>", RoutePurpose::kReload, 0, CurrentRouteReason::kByteOrderMark},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kDeclarationForm},
      {"<?xml version=\"1.1\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kDeclarationForm},
      {"<a>\xC0\xAF</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<a>\xED\xA0\x80</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<a>\xE2\x82</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<!DOCTYPE a><a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      // A load's subset of plain entities, and the references to them; no other subset.
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><a b=\"&e;\">&e;</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNone},
      {"<?xml version=\"1.0\"?>\r\n<!DOCTYPE a [ <!ENTITY e 'v'> ]>\n<a>&e;</a>",
       RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", RoutePurpose::kReload, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", RoutePurpose::kVerify, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&f;</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kReference},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kReference},
      {"<!DOCTYPE a [<!ENTITY e \"&#38;\">]><a>&e;</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"a\rb\">]><a>&e;</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY % p \"v\">]><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"e.txt\">]><a>&e;</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"v\"><!ATTLIST a d CDATA \"v\">]><a>t</a>", RoutePurpose::kLoad,
       0, CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY amp \"v\">]><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"v\">]><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!--c--><!DOCTYPE a [<!ENTITY e \"v\">]><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"v\">]><!--c--><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<!DOCTYPE a [<!ENTITY e \"\xC0\xAF\">]><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNotUtf8},
      // Comments and processing instructions inside the root element, not beside it.
      {"<a><!--c--></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a><!-- <b x='1' a=\"2\"> &e; & --><?p <c> &#0; ?><!----></a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNone},
      {"<a><!--c--></a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      {"<a><!--c--></a>", RoutePurpose::kVerify, 0, CurrentRouteReason::kNone},
      {"<a><!--c--></a>", RoutePurpose::kReload, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a><?p x?></a>", RoutePurpose::kReload, 0, CurrentRouteReason::kProcessingInstruction},
      {"<a><!--c\r\nd--></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a><?p c\rd?></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kProcessingInstruction},
      {"<a><!--c</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a><?p c</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kProcessingInstruction},
      {"<!--c--><a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<?xml version=\"1.0\"?><?p x?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kProcessingInstruction},
      {"<!-- <b> --><a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a>t</a><!--c-->", RoutePurpose::kLoad, 0, CurrentRouteReason::kContentOutsideRoot},
      {"<a>t</a><?p </b> ?>", RoutePurpose::kLoad, 0, CurrentRouteReason::kContentOutsideRoot},
      {"<a/><!--c-->", RoutePurpose::kLoad, 0, CurrentRouteReason::kContentOutsideRoot},
      {"<a><!--c--></a>\n<!--d-->", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kContentOutsideRoot},
      {"<a><!--\xC0\xAF--></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<a><![CDATA[x]]></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a>&amp;&lt;&gt;&quot;&#xD;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      // Every character reference and predefined entity; no other entity.
      {"<a>&#38;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a>&apos;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a b=\"&#13;&#x0d;&#xA;&#9;\">&#13;&#243;&#322;&#xF3;&#x142;&#x1D11E;</a>",
       RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a>&#xD;</a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      {"<a b=\"&#x9;&#xA;&#xD;\">&#xD;</a>", RoutePurpose::kVerify, 0, CurrentRouteReason::kNone},
      {"<a>&e;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      {"<a>&#;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      {"<a>&#x;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      {"<a>&#X41;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      {"<a>&#12a;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      {"<a>&#000000000065;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      {"<a>&#38</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      // The engine's own signed text loaded again keeps the route it had.
      {"<a>&amp;</a>", RoutePurpose::kReload, 0, CurrentRouteReason::kReference},
      {"<a>&#xD;</a>", RoutePurpose::kReload, 0, CurrentRouteReason::kReference},
      {"<a xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>", RoutePurpose::kReload, 0,
       CurrentRouteReason::kSignatureNamespace},
      {"<a>t</a>", RoutePurpose::kReload, 0, CurrentRouteReason::kNone},
      {"<a>&amp;</a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      {"<a>&#38;</a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      {"<a>&#38;</a>", RoutePurpose::kReload, 0, CurrentRouteReason::kReference},
      {"<a><?p x?></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a xmlns = ''/>", RoutePurpose::kLoad, 0, CurrentRouteReason::kEmptyDefaultNamespace},
      {"<a xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNone},
      // The signature namespaces declared or named in a document to be signed; only the
      // engine's own signed text loaded again keeps the current route for them.
      {"<a xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kNone},
      {"<a xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
       "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\"><b/></a>",
       RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      {"<a>http://uri.etsi.org/01903/v1.3.2#</a>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kNone},
      {"<a>http://uri.etsi.org/01903/v1.3.2#</a>", RoutePurpose::kReload, 0,
       CurrentRouteReason::kSignatureNamespace},
      {"<a xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>", RoutePurpose::kVerify, 0,
       CurrentRouteReason::kNone},
      {"<a><Signature/></a>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kSignatureElement},
      {"<a><Signature/></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a><b x=\"1\" Id=\"s\"/></a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      {"<a><b x=\"1\" p:iD=\"s\" xmlns:p=\"urn:p\"/></a>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kNone},
      {"<a xml:id=\"s\"/>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      // The first finding of the scan, unless bytes that are not UTF-8 stand anywhere.
      {"<a>&e;<![CDATA[c]]></a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kReference},
      {"<a><![CDATA[c]]>&e;</a>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kMarkupDeclaration},
      {"<a><![CDATA[c]]>\xC0\xAF</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<a><!--c-->\xC0\xAF</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<a>\xC5\xBC<?p?></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a>\xC5\xBC<?p?></a>", RoutePurpose::kReload, 0,
       CurrentRouteReason::kProcessingInstruction},
      {"<?xml version=\"1.0\" x=\"\xC0\"?><a/>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNotUtf8},
      {"<a>x:Signature</a>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kSignatureElement},
      {"<a>\xF0\x9D\x84\x9E</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<a><b x=\"1\" Id=\"s\"/></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const kz4::xades::RouteDecision decision = DecideRoute(c.text, c.purpose, c.marks);
    EXPECT_EQ(decision.reason, c.reason) << kz4::xades::ReasonName(decision.reason);
    EXPECT_EQ(decision.route == Route::kStreaming, c.reason == CurrentRouteReason::kNone);
  }
  // Each finding wherever it stands in the blocks the scan reads at once.
  const struct {
    const char* inside;
    CurrentRouteReason reason;
  } placed[] = {
      {"&#38;", CurrentRouteReason::kNone},
      {"&e;", CurrentRouteReason::kReference},
      {"<!--c-->", CurrentRouteReason::kNone},
      {"<![CDATA[c]]>", CurrentRouteReason::kMarkupDeclaration},
      {"<?p?>", CurrentRouteReason::kNone},
      {"<!--c&e;-->&e;", CurrentRouteReason::kReference},
      {"\xC0\xAF", CurrentRouteReason::kNotUtf8},
      {"<b xmlns=''/>", CurrentRouteReason::kEmptyDefaultNamespace},
      {"<b\txmlns = \"\"/>", CurrentRouteReason::kEmptyDefaultNamespace},
      {"<b xm=''/>x<c/>xmlns", CurrentRouteReason::kNone},
      {"<", CurrentRouteReason::kNone},
      {"\xC5\xBCx<b/>", CurrentRouteReason::kNone},
  };
  for (size_t pad = 0; pad < 40; ++pad) {
    for (const auto& p : placed) {
      const std::string text = "<a>" + std::string(pad, 't') + p.inside + "</a>";
      SCOPED_TRACE(text);
      EXPECT_EQ(DecideRoute(text, RoutePurpose::kLoad, 0).reason, p.reason);
    }
  }
  const std::string withZero("<a>t\0u</a>", 10);
  EXPECT_EQ(DecideRoute(withZero, RoutePurpose::kLoad, 0).reason, CurrentRouteReason::kZeroByte);
  {
    const CurrentRouteForced forced;
    EXPECT_EQ(DecideRoute("<a>t</a>", RoutePurpose::kLoad, 0).reason, CurrentRouteReason::kForced);
  }
  EXPECT_EQ(DecideRoute("<a>t</a>", RoutePurpose::kLoad, 0).reason, CurrentRouteReason::kNone);
}

// The span of a load's subset of plain entities, which the load keeps as the current route does.
TEST(StreamingRoute, DecisionGivesThePlainSubsetsSpan) {
  const std::string typed =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n <!DOCTYPE a [<!ENTITY e \"v\">]>\n<a>&e;</a>";
  const kz4::xades::RouteDecision decision = DecideRoute(typed, RoutePurpose::kLoad, 0);
  ASSERT_EQ(decision.route, Route::kStreaming);
  EXPECT_EQ(typed.substr(decision.documentTypeBegin,
                         decision.documentTypeEnd - decision.documentTypeBegin),
            "<!DOCTYPE a [<!ENTITY e \"v\">]>");
  const kz4::xades::RouteDecision plain = DecideRoute("<a>t</a>", RoutePurpose::kLoad, 0);
  EXPECT_EQ(plain.documentTypeBegin, 0u);
  EXPECT_EQ(plain.documentTypeEnd, 0u);
}

// One pass loads the document on the streaming route; the current route makes more.
void ExpectOnePassLoad(const std::string& document) {
  ASSERT_EQ(DecideRoute(document, RoutePurpose::kLoad, 0).route, Route::kStreaming);
  kz4::xades::CountPassesFrom(document.size() / 2);
  uint64_t streamed = 0;
  uint64_t current = 0;
  {
    KZ4XAdES x;
    const uint64_t before = kz4::xades::WholeDocumentPasses();
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
    streamed = kz4::xades::WholeDocumentPasses() - before;
  }
  {
    const CurrentRouteForced forced;
    KZ4XAdES x;
    const uint64_t before = kz4::xades::WholeDocumentPasses();
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
    current = kz4::xades::WholeDocumentPasses() - before;
  }
  kz4::xades::CountPassesFrom(0);
  EXPECT_EQ(streamed, 1u);
  EXPECT_GT(current, 1u);
}

// One pass loads a document on the streaming route (also behind a subset of plain entities the
// document names); the current route makes more.
TEST(StreamingRoute, LoadMakesOnePassOverTheDocument) {
  for (const std::string& document :
       {"<ledger>" + std::string(20000, 'x') + "<b c=\"1\">y</b></ledger>",
        "<!DOCTYPE ledger [<!ENTITY e \"ent\">]><ledger>" + std::string(20000, 'x') +
            "<b c=\"&e;\">&e;</b></ledger>"}) {
    ExpectOnePassLoad(document);
  }
}

// The most heap a one-pass load of the document from memory holds at once; stored is the length
// of the text it stores (0 when the document takes the other route or is refused).
size_t StreamedLoadPeak(const std::string& document, size_t& stored) {
  stored = 0;
  if (DecideRoute(document, RoutePurpose::kLoad, 0).route != Route::kStreaming) {
    ADD_FAILURE() << "not on the streaming route";
    return 0;
  }
  KZ4XAdES x;
  size_t peak = 0;
  {
    const kz4::test::HeapHighWater meter;
    if (!x.SetSignatureFile(1, document.c_str())) {
      ADD_FAILURE() << "not loaded";
      return 0;
    }
    peak = meter.Peak();
  }
  stored = engtest::Signed(x).size();
  return peak;
}

// A document whose empty-element tags make its stored text longer than itself ("<flag/>" is
// stored as "<flag></flag>") loads holding the document and one stored text sized in advance: an
// output grown by doubling would hold a block twice the document, and beside it, for the time of
// the copy, the block it outgrew.
TEST(StreamingRoute, LoadOfEmptyElementTagsHoldsTheStoredTextOnce) {
  std::string document = "<ledger xmlns=\"urn:l\">";
  for (int n = 0; n < 40000; ++n) {
    document += "<e><flag/><flag/><flag/><flag/>" + std::to_string(n) + "</e>\n";
  }
  document += "</ledger>";
  size_t stored = 0;
  const size_t peak = StreamedLoadPeak(document, stored);
  ASSERT_GT(stored, document.size() + document.size() / 2);
  // The copy of the document taken in and the stored text, with room for the escapes the
  // measure allows for and the parser's own blocks; a doubled output would pass it by more
  // than the document.
  EXPECT_LT(peak, document.size() + stored + stored / 8)
      << "document " << document.size() << ", stored " << stored;
}

// A document handed over in memory whose text node is longer than the parser's default block
// of character data (a megabyte of UTF-16 units): the one-pass load reads it where it stands and
// passes its text through small blocks, so that what it holds at once is the stored text.
TEST(StreamingRoute, LoadOfALongTextNodeHoldsTheStoredTextAlone) {
  const std::string document =
      LongText(30000, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkwYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4\n");
  size_t stored = 0;
  const size_t peak = StreamedLoadPeak(document, stored);
  // The stored text with the room its measure adds and the parser's own working memory (about a
  // quarter of a megabyte); a copy of the document or the parser's megabyte block (2 MB of UTF-16
  // grown by doubling) beside it would pass this by more than half the document.
  EXPECT_LT(peak, stored + stored / 4) << "document " << document.size() << ", stored " << stored;
}

// An enveloped signing request: the prefixes, options and form of SignEx.
struct SignForm {
  const char* name;
  const char* ds;
  const char* xades;
  uint32_t options;
  uint32_t form;
};

const SignForm kSignForms[] = {
    {"BES, default prefixes", "", "", 1, 0},
    {"BES, own prefixes", "ds", "xades", 0, 0},
    {"BES unprefixed", "", "", 2, 0},
    {"plain XML-DSig", "", "", 1, 1},
};

// What an enveloped signing leaves: its answer, code and texts, the stored document, and the
// verification of the stored document afterwards.
struct SignedDocument {
  bool loaded = false;
  bool signedOk = false;
  uint32_t code = 0;
  std::string errorText;
  std::string stored;
  // What the object holds after signing besides the document.
  int32_t policyResult = 0;
  std::string envelopedDigest;
  std::string envelopedText;
  bool verified = false;
  uint32_t verifyCode = 0;
  std::string afterVerify;
  bool streamed = false;  // the stored text is the streaming route's after signing
};

class StreamingSigning : public signtest::SignerStoreTest {
 protected:
  SignedDocument Sign(const std::string& document, const SignForm& form, bool secondLoadForm) {
    SignedDocument out;
    KZ4XAdES x;
    out.loaded = secondLoadForm ? x.SetSignatureFile2(1, document.c_str())
                                : x.SetSignatureFile(1, document.c_str());
    if (!out.loaded) {
      return out;
    }
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    out.signedOk = x.SignEx(1, form.ds, form.xades, form.options, form.form, 2);
    out.code = x.GetLastError();
    out.errorText = engtest::ErrorText(x);
    out.stored = engtest::Signed(x);
    out.streamed = KZ4XAdESTestAccess::StoredByStreamingRoute(x);
    out.policyResult = KZ4XAdESTestAccess::EpesResult(x);
    out.envelopedDigest = KZ4XAdESTestAccess::EnvelopedDigestText(x);
    out.envelopedText = KZ4XAdESTestAccess::EnvelopedTextOf(x);
    out.verified = x.VerifySignature(0, nullptr);
    out.verifyCode = x.GetLastError();
    out.afterVerify = engtest::Signed(x);
    return out;
  }

  // Signs through both routes, the signing clock held still, and expects the same everything.
  // True when the document went the streaming way.
  bool ExpectSameSigning(const std::string& document, const SignForm& form, bool secondLoadForm,
                         std::string* streamedText = nullptr) {
    SCOPED_TRACE(std::string(form.name) + (secondLoadForm ? " / second load form" : "") + ": " +
                 document);
    const SigningClockHeld clock;
    const SignedDocument now = Sign(document, form, secondLoadForm);
    SignedDocument before;
    {
      const CurrentRouteForced forced;
      before = Sign(document, form, secondLoadForm);
    }
    EXPECT_EQ(now.loaded, before.loaded);
    EXPECT_EQ(now.signedOk, before.signedOk);
    EXPECT_EQ(now.code, before.code);
    EXPECT_EQ(now.errorText, before.errorText);
    EXPECT_EQ(now.stored, before.stored);
    EXPECT_EQ(now.policyResult, before.policyResult);
    EXPECT_EQ(now.envelopedDigest, before.envelopedDigest);
    EXPECT_EQ(now.envelopedText, before.envelopedText);
    EXPECT_FALSE(before.streamed);
    EXPECT_EQ(now.verified, before.verified);
    EXPECT_EQ(now.verifyCode, before.verifyCode);
    EXPECT_EQ(now.afterVerify, before.afterVerify);
    if (streamedText != nullptr) {
      *streamedText = now.stored;
    }
    // A document the route decision lets through is signed and checked on the streaming route
    // to the end, never handed to the current route's check.
    if (now.signedOk) {
      EXPECT_EQ(now.streamed, TakesStreamingSigning(document));
    }
    return now.signedOk && now.streamed;
  }

  // Whether the document loads and signs through the streaming route.
  static bool TakesStreamingSigning(const std::string& document) {
    // The route is decided over the text the one decoder read (UTF-8, whatever the encoding
    // declared), as the load decides it.
    const kz4::xml::DecodedDocument decoded = kz4::xml::DecodeDocument(document);
    if (DecideRoute(decoded.utf8 ? *decoded.utf8 : document, RoutePurpose::kLoad, 0).route !=
        Route::kStreaming) {
      return false;
    }
    // Loaded by the streaming pass (a text that pass refuses goes the current route), and then
    // let through for signing.
    KZ4XAdES x;
    return x.SetSignatureFile(1, document.c_str()) &&
           KZ4XAdESTestAccess::StoredByStreamingRoute(x) &&
           DecideRoute(engtest::Signed(x), RoutePurpose::kEnvelopedSign, 0).route ==
               Route::kStreaming;
  }
};

// The streaming route puts the signature into the stored text where it stands: the signed text
// is not built beside it, which would hold two texts of about the document's size at once (here,
// with empty-element tags written out, each longer than the document).
TEST_F(StreamingSigning, SignatureGoesIntoTheStoredTextWithoutASecondText) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ledger xmlns=\"urn:l\">";
  for (int n = 0; n < 40000; ++n) {
    document += "<e><flag/><flag/><flag/><flag/>" + std::to_string(n) + "</e>\n";
  }
  document += "</ledger>";
  ASSERT_TRUE(TakesStreamingSigning(document));
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  size_t peak = 0;
  {
    const kz4::test::HeapHighWater meter;
    ASSERT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << engtest::ErrorText(x);
    peak = meter.Peak();
  }
  EXPECT_TRUE(KZ4XAdESTestAccess::StoredByStreamingRoute(x));
  const size_t signedLength = engtest::Signed(x).size();
  ASSERT_GT(signedLength, document.size() + document.size() / 2);
  // The signature's own small texts and trees; a second whole text would pass it by far.
  EXPECT_LT(peak, signedLength / 4) << "signed " << signedLength;
  EXPECT_TRUE(x.VerifySignature(0, nullptr)) << engtest::ErrorText(x);
}

// A large document's signing gives the pages its passing blocks (the Ids read, among them)
// freed back to the system: the allocator would keep them on its heap's top, resident beside
// the buffer the caller takes the signed text into.
TEST_F(StreamingSigning, LargeSignatureLeavesNoFreedPagesOnTheHeap) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the allocator's figures are glibc's";
#else
  std::string document = "<ledger xmlns=\"urn:l\">";
  for (int n = 0; document.size() < (size_t{6} << 20); ++n) {
    const std::string no = std::to_string(n);
    document += "<e id=\"r" + no + "\">entry " + no + "</e>\n";
  }
  document += "</ledger>";
  ASSERT_TRUE(TakesStreamingSigning(document));
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << engtest::ErrorText(x);
  EXPECT_TRUE(KZ4XAdESTestAccess::StoredByStreamingRoute(x));
  // What the allocator could give back from its heap's top and keeps.
  EXPECT_LT(mallinfo2().keepcost, size_t{1} << 20);
#endif
}

// One test per signature form, so that the table's signings (minutes in a sanitizer build) run
// side by side.
class StreamingSigningEachForm : public StreamingSigning, public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamingSigningEachForm, TableDocumentsSignAlikeThroughBothRoutes) {
  const SignForm& form = kSignForms[GetParam()];
  int streamed = 0;
  for (const std::string& document : TableDocuments()) {
    for (const bool secondLoadForm : {false, true}) {
      streamed += ExpectSameSigning(document, form, secondLoadForm) ? 1 : 0;
    }
  }
  EXPECT_GT(streamed, 10);
}

INSTANTIATE_TEST_SUITE_P(Forms, StreamingSigningEachForm, ::testing::Range<size_t>(0, std::size(kSignForms)));

TEST_F(StreamingSigning, GeneratedDocumentsSignAlikeThroughBothRoutes) {
  int streamed = 0;
  for (const std::string& document : GeneratedDocuments(120)) {
    streamed += ExpectSameSigning(document, kSignForms[0], false) ? 1 : 0;
    streamed += ExpectSameSigning(document, kSignForms[1], true) ? 1 : 0;
  }
  EXPECT_GT(streamed, 30);
}

// The independent verifiers accept what the streaming route signs, and refuse it changed. Each
// document and form runs xadesjs (a Node.js program) twice: they are shared out among several
// entries.
constexpr size_t kIndependentVerifierShards = 2;
class StreamingSigningVerifiedElsewhere : public StreamingSigning,
                                          public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamingSigningVerifiedElsewhere, IndependentVerifiersAcceptStreamedSignatures) {
  const std::string documents[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ledger xmlns=\"urn:l\" p=\"a > b\">\n"
      "<entry no=\"1\">za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \"q\" 'a'</entry>\n</ledger>\n",
      "<p:doc xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><q:a p:at=\"1\">x</q:a></p:doc>",
  };
  const kz4test::TempDir dir;
  size_t row = 0;
  for (const std::string& document : documents) {
    for (const SignForm& form : {kSignForms[0], kSignForms[2]}) {
      if (!kz4test::RowFallsToShard(row++, GetParam(), kIndependentVerifierShards)) {
        continue;
      }
      SCOPED_TRACE(std::string(form.name) + ": " + document);
      std::string signedText;
      ASSERT_TRUE(ExpectSameSigning(document, form, false, &signedText));
      const auto file = dir.WriteFile("streamed.xml", signedText);
      const kz4test::ProcessResult xmlsec =
          signtest::XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1");
      EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
      const kz4test::ProcessResult xadesjs = kz4test::RunProcess(
          {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
      if (xadesjs.exitCode == 77) {
        GTEST_SKIP() << "xadesjs not installed: " << xadesjs.err;
      }
      EXPECT_EQ(xadesjs.exitCode, 0) << xadesjs.out << xadesjs.err;
      EXPECT_EQ(xadesjs.out, "ZOLM-Signature-Id-1 valid\n");

      // The verdicts have teeth: the signed content changed is refused by both.
      std::string tampered = signedText;
      const size_t text = tampered.find(">x<") != std::string::npos ? tampered.find(">x<") + 1
                                                                     : tampered.find("za");
      ASSERT_NE(text, std::string::npos);
      tampered[text] = 'y';
      const auto bad = dir.WriteFile("tampered.xml", tampered);
      EXPECT_NE(signtest::XmlsecVerify(m_pki, bad, "ZOLM-Signature-Id-1").exitCode, 0);
      EXPECT_EQ(kz4test::RunProcess({"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR,
                                     "verify-xadesjs.mjs", bad.string()})
                    .exitCode,
                1);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(DocumentsAndForms, StreamingSigningVerifiedElsewhere,
                         ::testing::Range<size_t>(0, kIndependentVerifierShards));

// The shapes of the ledger below: what stands in front of it, on its root, around and in its
// entries.
struct LedgerShape {
  const char* name;
  const char* front;
  const char* rootDeclarations;
  const char* beforeEntry;
  const char* inEntry;
};

const LedgerShape kLedgerShapes[] = {
    {"plain", "", "", "", ""},
    {"XML-DSig and XAdES namespaces on the root", "",
     " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
     "xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\"",
     "", ""},
    {"byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", "", "", ""},
    {"character references", "", "", "", " zap&#322;ata &#243;&#xF3; &apos;x&apos;&#13;\n"},
    {"comments", "", "", "<!-- entry -->", "<!--note-->"},
    {"processing instructions", "", "", "<?app entry?>", "<?app x?>"},
};

// Whole-document passes of a load and an enveloped signing: one on the streaming route (the
// load's; the signing digests the stored text and parses only the signature's own small
// texts), more on the current route; with Ids on the entries (one of them an Id the engine
// makes) as without, for each shape of the ledger.
TEST_F(StreamingSigning, LoadAndSignMakeOnePassOverTheDocument) {
  for (const auto& [withIds, shape] : [] {
         std::vector<std::pair<bool, LedgerShape>> cases;
         for (const LedgerShape& shape : kLedgerShapes) {
           cases.emplace_back(false, shape);
           cases.emplace_back(true, shape);
         }
         return cases;
       }()) {
    SCOPED_TRACE(std::string(shape.name) + (withIds ? ", with Ids" : ", without Ids"));
    std::string document =
        std::string(shape.front) + "<ledger xmlns=\"urn:l\"" + shape.rootDeclarations + ">\n";
    for (int n = 0; n < 400; ++n) {
      const std::string id = n == 7 ? "ZOLM-Signature-Id-1" : "r" + std::to_string(n);
      document += shape.beforeEntry;
      document += "<entry" + (withIds ? " id=\"" + id + "\"" : std::string()) + " no=\"" +
                  std::to_string(n) + "\">zaplata " + std::to_string(n) + shape.inEntry +
                  "</entry>\n";
    }
    document += "</ledger>";
    ASSERT_TRUE(TakesStreamingSigning(document));
    kz4::xades::CountPassesFrom(document.size() / 2);
    auto passes = [&](bool forced, std::string& signedText) {
      kz4::xades::ForceCurrentRoute(forced);
      KZ4XAdES x;
      const uint64_t before = kz4::xades::WholeDocumentPasses();
      EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
      EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
      EXPECT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << engtest::ErrorText(x);
      const uint64_t made = kz4::xades::WholeDocumentPasses() - before;
      kz4::xades::ForceCurrentRoute(false);
      signedText = engtest::Signed(x);
      return made;
    };
    const SigningClockHeld clock;
    std::string streamedText;
    std::string currentText;
    const kz4::xades::RouteCounts start = kz4::xades::RoutesTaken();
    const uint64_t streamed = passes(false, streamedText);
    const kz4::xades::RouteCounts between = kz4::xades::RoutesTaken();
    const uint64_t current = passes(true, currentText);
    const kz4::xades::RouteCounts end = kz4::xades::RoutesTaken();
    kz4::xades::CountPassesFrom(0);
    EXPECT_EQ(streamed, 1u);
    EXPECT_GT(current, 4u);
    // The counts the benchmark reports name the route each step took.
    EXPECT_EQ(between.loadsStreamed - start.loadsStreamed, 1u);
    EXPECT_EQ(between.loadsCurrent, start.loadsCurrent);
    EXPECT_EQ(between.signsStreamed - start.signsStreamed, 1u);
    EXPECT_EQ(between.signsCurrent, start.signsCurrent);
    EXPECT_EQ(end.loadsStreamed, between.loadsStreamed);
    EXPECT_GE(end.loadsCurrent - between.loadsCurrent, 1u);
    EXPECT_EQ(end.signsStreamed, between.signsStreamed);
    EXPECT_EQ(end.signsCurrent - between.signsCurrent, 1u);
    EXPECT_GE(end.verifiesCurrent - between.verifiesCurrent, 1u);
    EXPECT_EQ(streamedText, currentText);
    // The Id the document took is not the signature's.
    EXPECT_EQ(streamedText.find("Id=\"ZOLM-Signature-Id-1\"") == std::string::npos, withIds);
  }
}

// A signature that verifies neither on its own tree nor in the whole document is not kept: the
// document comes back as it was loaded, which the streaming route rebuilds instead of copying.
TEST_F(StreamingSigning, RefusedSignaturePutsTheLoadedDocumentBack) {
  for (const char* document : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<ledger xmlns=\"urn:l\"><entry id=\"r1\">1 > 2</entry></ledger>",
                               "<ledger><entry>3</entry></ledger>"}) {
    SCOPED_TRACE(document);
    ASSERT_TRUE(TakesStreamingSigning(document));
    KZ4XAdES signer;
    ASSERT_TRUE(signer.SetSignatureFile(1, document));
    ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(signer.SignEx(1, "ds", "xades", 0, 0, 2)) << engtest::ErrorText(signer);
    const std::string signedText = engtest::Signed(signer);
    // The root element around the signature alone, one character of the value changed.
    const size_t root = signedText.find("<ledger");
    const size_t rootTagEnd = signedText.find('>', root) + 1;
    const size_t signature = signedText.find("<ds:Signature ");
    const size_t value = signedText.find("-SignatureValue-Id-1\">");
    ASSERT_TRUE(root != std::string::npos && signature != std::string::npos &&
                value != std::string::npos);
    std::string changed = signedText.substr(0, rootTagEnd) + signedText.substr(signature);
    char& c = changed[value - signature + rootTagEnd + 25];
    c = c == 'A' ? 'B' : 'A';
    const std::string unchanged = signedText.substr(0, rootTagEnd) + signedText.substr(signature);

    for (const bool kept : {true, false}) {
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, document));
      const std::string before = KZ4XAdESTestAccess::SignatureDocument(x);
      ASSERT_TRUE(KZ4XAdESTestAccess::StoredByStreamingRoute(x));
      EXPECT_EQ(KZ4XAdESTestAccess::SignStreamedWith(x, kept ? unchanged : changed), kept);
      EXPECT_EQ(KZ4XAdESTestAccess::SignatureDocument(x) == signedText, kept);
      if (!kept) {
        EXPECT_EQ(KZ4XAdESTestAccess::SignatureDocument(x), before);
      }
    }
  }
}

// What a signing call that fails leaves in the object, and the route the next one takes.
struct FailedSigning {
  uint32_t code = 0;
  std::string errorText;
  std::vector<CanonicalMark> marks;
  size_t marksHeldBefore = 0;
  bool nextSignStreamed = false;
};

// A signing call that fails after the enveloped digest leaves the mark records the current route
// leaves: those held before the call, whether it ends before the signature is built (adding to a
// document that holds no signature) or later (a certificate the store does not hold); none of the
// digest's, whose marks the document put back does not hold. The next signing call of the object
// takes the route those records decide.
TEST_F(StreamingSigning, FailedSigningLeavesTheCurrentRoutesMarkRecords) {
  struct Failure {
    const char* name;
    uint32_t options;
    const char* thumbprint;  // nullptr: the store's signer
  };
  const Failure failures[] = {
      {"added to a document without a signature", 1 | 4, nullptr},
      {"certificate not in the store", 1, "0000000000000000000000000000000000000000"},
  };
  const std::string documents[] = {
      ManyMarks(40),
      "<a t='&#9;x&#9;' u=\"&quot;\"><b>QUJD&#13;\nREVG&#13;\n</b><!-- c -->&amp; &#243;</a>",
  };
  for (const std::string& document : documents) {
    ASSERT_TRUE(TakesStreamingSigning(document)) << document;
    for (const Failure& failure : failures) {
      SCOPED_TRACE(std::string(failure.name) + ": " + document.substr(0, 80));
      auto failThenSign = [&](bool forced) {
        kz4::xades::ForceCurrentRoute(forced);
        FailedSigning out;
        KZ4XAdES x;
        EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
        EXPECT_EQ(KZ4XAdESTestAccess::StoredByStreamingRoute(x), !forced);
        out.marksHeldBefore = KZ4XAdESTestAccess::MarksLeft(x);
        EXPECT_TRUE(x.SetCertificateSHA1_2(
            failure.thumbprint != nullptr ? failure.thumbprint : m_thumbprint.c_str()));
        EXPECT_FALSE(x.SignEx(1, "", "", failure.options, 0, 2));
        out.code = x.GetLastError();
        out.errorText = engtest::ErrorText(x);
        out.marks = KZ4XAdESTestAccess::CanonicalMarks(x);
        EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
        const uint64_t streamedBefore = kz4::xades::RoutesTaken().signsStreamed;
        EXPECT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << engtest::ErrorText(x);
        out.nextSignStreamed = kz4::xades::RoutesTaken().signsStreamed != streamedBefore;
        kz4::xades::ForceCurrentRoute(false);
        return out;
      };
      const FailedSigning now = failThenSign(false);
      const FailedSigning before = failThenSign(true);
      EXPECT_EQ(now.code, before.code);
      EXPECT_EQ(now.errorText, before.errorText);
      ASSERT_EQ(now.marks.size(), before.marks.size());
      for (size_t k = 0; k < now.marks.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(now.marks[k].number, before.marks[k].number);
        EXPECT_EQ(now.marks[k].replaced, before.marks[k].replaced);
        EXPECT_EQ(now.marks[k].mark, before.marks[k].mark);
        EXPECT_EQ(now.marks[k].canonical, before.marks[k].canonical);
        EXPECT_EQ(now.marks[k].unused, before.marks[k].unused);
        EXPECT_EQ(now.marks[k].kind, before.marks[k].kind);
      }
      EXPECT_EQ(before.marks.size(), before.marksHeldBefore);
      // Pending records send the next signing the current way.
      EXPECT_EQ(now.nextSignStreamed, now.marks.empty());
    }
  }
}

// The operation log of a load and an enveloped signing, without the time stamps of its lines.
std::string LoggedOperations(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  static const std::regex kStamp("(^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{12} \t");
  return std::regex_replace(text.str(), kStamp, "$1");
}

TEST_F(StreamingSigning, LogsWhatTheCurrentRouteLogs) {
  const kz4test::TempDir dir;
  const std::string documents[] = {
      "<?xml version=\"1.0\"?><ledger><entry>1</entry></ledger>",
      "<ledger xmlns=\"urn:l\"><entry>1</entry></ledger>",
  };
  for (const std::string& document : documents) {
    for (const bool secondLoadForm : {false, true}) {
      SCOPED_TRACE(document);
      ASSERT_TRUE(TakesStreamingSigning(document));
      auto logged = [&](bool forced, const char* name) {
        kz4::xades::ForceCurrentRoute(forced);
        const std::filesystem::path file = dir.path() / name;
        std::filesystem::remove(file);
        {
          KZ4XAdES x;
          EXPECT_TRUE(x.LogAllOperation(file.string().c_str()));
          EXPECT_TRUE(secondLoadForm ? x.SetSignatureFile2(1, document.c_str())
                                     : x.SetSignatureFile(1, document.c_str()));
          EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
          EXPECT_TRUE(x.SignEx(1, "", "", 1, 0, 2)) << engtest::ErrorText(x);
        }
        kz4::xades::ForceCurrentRoute(false);
        return LoggedOperations(file);
      };
      const SigningClockHeld clock;
      const std::string now = logged(false, "streamed.log");
      const std::string before = logged(true, "current.log");
      // The signed text is among the lines: the logs are not of the loading alone.
      EXPECT_NE(now.find("SignEx -  OK"), std::string::npos);
      EXPECT_EQ(now, before);
    }
  }
}

}  // namespace
