// The streaming route against the current one: every document loads (and signs enveloped) to the
// same bytes and codes whichever route it takes, the same object code run twice with the current
// route forced the second time; the route decision names why a document keeps the current route.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "StreamingRoute.h"
#include "TrickyDocuments.h"

namespace {

using kz4::xades::CurrentRouteReason;
using kz4::xades::DecideRoute;
using kz4::xades::Route;
using kz4::xades::RoutePurpose;

// Forces the current route for the life of the object.
class CurrentRouteForced {
 public:
  // The switch is one setting for the whole process, not one per engine object, so each load made
  // while the guard lives is affected. The destructor writes false rather than the earlier value,
  // so guards must not be nested: the inner one would end the force for the outer one.
  CurrentRouteForced() { kz4::xades::ForceCurrentRoute(true); }
  ~CurrentRouteForced() { kz4::xades::ForceCurrentRoute(false); }
  // A copy would have its own destructor, which would lift the force while the first guard is
  // still in scope.
  CurrentRouteForced(const CurrentRouteForced&) = delete;
  CurrentRouteForced& operator=(const CurrentRouteForced&) = delete;
};

// Documents the parsers and re-serialisations treat in uncommon ways, and plain ones.
std::vector<std::string> TableDocuments() {
  // Malformed texts stand among the well-formed ones on purpose: the comparison covers the answer
  // and the code as well as the stored text, so a refusal must be the same refusal on both routes.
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
      "<a>" + std::string(3000, 'x') + "</a>",
  };
  // The shared tricky documents join the table with an empty text in place of a signature, since
  // here they are only loaded, not verified.
  for (const tricky::TrickyDocument& doc : tricky::Documents()) {
    documents.push_back(tricky::WithSignature(doc.text, ""));
  }
  return documents;
}

// Small random documents: names and prefixes, attributes, text with the characters that need
// escaping, written literally where XML allows it and as references where it does not, text
// outside ASCII, nesting.
class DocumentGenerator {
 public:
  // The seed fixes the sequence of mt19937, but the standard leaves the algorithm of
  // uniform_int_distribution open, so another standard library may build other documents from the
  // same seed.
  explicit DocumentGenerator(uint32_t seed) : m_random(seed) {}

  // Half of the documents get an XML declaration and, drawn separately, half get a line end behind
  // the root.
  std::string Next() {
    std::string text = Pick(2) == 0 ? "" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    m_prefixes.clear();
    Element(text, 0);
    return text + (Pick(2) == 0 ? "" : "\n");
  }

 private:
  // Gives 0 to n - 1, both included, so Pick(4) == 0 holds one time in four. n must be at least 1:
  // with 0 the upper bound would wrap round to the largest size_t.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

  std::string Name() {
    static const char* const kNames[] = {"a", "Bb", "c-d", "e.f", "g_h", "żółw", "Id2", "data"};
    return kNames[Pick(std::size(kNames))];
  }

  // Text of the kind: 0 element content, 1 a value between double quotes, 2 between single ones.
  std::string Text(int kind) {
    // The ampersand and the less-than sign occur only inside references, so no piece can open a
    // tag or leave a reference unfinished.
    static const char* const kPieces[] = {"x",   " ",    "\t", "\n",   "ą€",  "𝄞",   ">",
                                          "]]>", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;",
                                          "\"",  "'",    "S100E", "pi-100", "&#65;", "&#x263A;"};
    std::string out;
    // Zero to five pieces are drawn. A piece skipped below is not drawn again, so the text may
    // come out shorter, or empty.
    const size_t length = Pick(6);
    for (size_t k = 0; k < length; ++k) {
      const std::string piece = kPieces[Pick(std::size(kPieces))];
      // A value must not hold the quote that delimits it, or it would end early: with kind 1 the
      // double quote is dropped and the single one stays, with kind 2 the other way round. The
      // CDATA end mark is kept for element content alone.
      if ((kind == 1 && piece == "\"") || (kind == 2 && piece == "'") ||
          (kind != 0 && piece == "]]>")) {
        continue;
      }
      out += piece;
    }
    return out;
  }

  // Appends one complete element to the text and calls itself for child elements, with depth 0 for
  // the root. The end tag is written from the same name as the start tag, so the tags match at
  // each level.
  void Element(std::string& text, int depth) {
    std::string prefix;
    std::string declarations;
    if (Pick(4) == 0) {
      // The prefix is p, q or r and is declared on the very element that uses it, so it is never
      // unbound. With only urn:0 and urn:1 to choose from, a nested element can bind p anew to
      // another namespace, and two prefixes can share one.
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
      // The index in front of the drawn name keeps the attributes of one element apart even when
      // Name() repeats itself: two draws of data give t0data and t1data. A duplicate would make
      // the document ill-formed.
      const std::string attributeName = "t" + std::to_string(k) + Name();
      // XML allows blanks around the equals sign, and one attribute in four has them, so a scan of
      // the raw text cannot count on the name and the sign being adjacent.
      text += " " + attributeName + (Pick(4) == 0 ? " = " : "=") + (single ? "'" : "\"") + value +
              (single ? "'" : "\"");
    }
    // This ends the recursion: an element at depth 4 never gets children, so nesting stops at five
    // levels. Higher up, one element in four is closed empty too, in either of the two forms XML
    // treats as equal.
    if (depth > 3 || Pick(4) == 0) {
      text += Pick(2) == 0 ? "/>" : "></" + name + ">";
      return;
    }
    text += ">";
    // Up to three children, each either text or an element. Text draws may follow one another and
    // then form a single run.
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

  // Each draw advances this state, so adding, removing or reordering a Pick call changes the
  // documents that come after it, and with them the number that take the streaming route.
  std::mt19937 m_random;
  std::vector<std::string> m_prefixes;
};

std::vector<std::string> GeneratedDocuments() {
  DocumentGenerator generator(20261214);
  std::vector<std::string> documents;
  for (int k = 0; k < 300; ++k) {
    documents.push_back(generator.Next());
  }
  return documents;
}

// What a load leaves: its answer, the code and the stored text (both forms of the load).
struct Loaded {
  bool loaded = false;
  uint32_t code = 0;
  std::string stored;
  // The fields ending in 2 belong to SetSignatureFile2, the ones above to SetSignatureFile.
  bool loaded2 = false;
  uint32_t code2 = 0;
  std::string stored2;

  bool operator==(const Loaded&) const = default;
};

// Each form of the load gets a fresh engine object, so neither the code nor the stored text of the
// first can show up in the second. The text is passed as a C string and would end at a zero byte.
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

// Loads the document twice, first on the route the engine picks and then with the current one
// forced, and adds to streamed when the first load was eligible for streaming. Fields are compared
// one by one so that a failure names the one that differs.
void ExpectSameLoad(const std::string& document, int& streamed) {
  SCOPED_TRACE(document);
  const Loaded now = Load(document);
  Loaded before;
  {
    // The guard must be gone before DecideRoute is asked below: while it lives the decision is
    // kForced, and streamed would stay at zero.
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
  // At least one document must keep the current route, so the table also exercises the decision
  // against streaming.
  EXPECT_LT(streamed, static_cast<int>(documents.size()));
}

TEST(StreamingRoute, GeneratedDocumentsLoadAlikeThroughBothRoutes) {
  int streamed = 0;
  const std::vector<std::string> documents = GeneratedDocuments();
  for (const std::string& document : documents) {
    ExpectSameLoad(document, streamed);
  }
  // More than 30 of the 300 documents must stream. A change to the generator that makes references
  // or other excluded constructs more frequent can break this bound without any fault in the
  // engine.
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
  // Some rows differ only in purpose: a named reference rules out streaming for a load but not for
  // enveloped signing, where a numeric one still does, and the signature namespace is accepted for
  // verification. That namespace counts even as plain character data, as the row with the XAdES
  // address in its content shows.
  const Case cases[] = {
      {"<a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNone},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kNone},
      {"", RoutePurpose::kLoad, 0, CurrentRouteReason::kEmpty},
      {"<a>t</a>", RoutePurpose::kLoad, 2, CurrentRouteReason::kPendingMarks},
      {"\xEF\xBB\xBF<a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kByteOrderMark},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kDeclarationForm},
      {"<?xml version=\"1.1\"?><a>t</a>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kDeclarationForm},
      {"<a>\xC0\xAF</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<a>\xED\xA0\x80</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<a>\xE2\x82</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kNotUtf8},
      {"<!DOCTYPE a><a>t</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a><!--c--></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a><![CDATA[x]]></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kMarkupDeclaration},
      {"<a>&amp;</a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kReference},
      {"<a>&amp;</a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kNone},
      {"<a>&#38;</a>", RoutePurpose::kEnvelopedSign, 0, CurrentRouteReason::kReference},
      {"<a><?p x?></a>", RoutePurpose::kLoad, 0, CurrentRouteReason::kProcessingInstruction},
      {"<a xmlns = ''/>", RoutePurpose::kLoad, 0, CurrentRouteReason::kEmptyDefaultNamespace},
      {"<a xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>", RoutePurpose::kLoad, 0,
       CurrentRouteReason::kSignatureNamespace},
      {"<a>http://uri.etsi.org/01903/v1.3.2#</a>", RoutePurpose::kEnvelopedSign, 0,
       CurrentRouteReason::kSignatureNamespace},
      {"<a xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>", RoutePurpose::kVerify, 0,
       CurrentRouteReason::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const kz4::xades::RouteDecision decision = DecideRoute(c.text, c.purpose, c.marks);
    EXPECT_EQ(decision.reason, c.reason) << kz4::xades::ReasonName(decision.reason);
    // Reason and route must agree in both directions: kNone goes with streaming, and any other
    // reason with the current route.
    EXPECT_EQ(decision.route == Route::kStreaming, c.reason == CurrentRouteReason::kNone);
  }
  // The length of 10 is needed because construction from the literal alone would stop at the zero
  // byte and leave four characters. For the same reason this case cannot sit in the table, whose
  // texts are plain char pointers.
  const std::string withZero("<a>t\0u</a>", 10);
  EXPECT_EQ(DecideRoute(withZero, RoutePurpose::kLoad, 0).reason, CurrentRouteReason::kZeroByte);
  {
    const CurrentRouteForced forced;
    EXPECT_EQ(DecideRoute("<a>t</a>", RoutePurpose::kLoad, 0).reason, CurrentRouteReason::kForced);
  }
  // Asked again after the guard's scope, the same text streams, which shows that the force was
  // lifted.
  EXPECT_EQ(DecideRoute("<a>t</a>", RoutePurpose::kLoad, 0).reason, CurrentRouteReason::kNone);
}

// One pass loads a document on the streaming route; the current route makes more.
TEST(StreamingRoute, LoadMakesOnePassOverTheDocument) {
  // The long run of text makes the document 20031 bytes, so the threshold set below is 10015 and
  // short texts handled along the way stay well under it.
  const std::string document = "<ledger>" + std::string(20000, 'x') + "<b c=\"1\">y</b></ledger>";
  // Without this the first count might come from the current route and the comparison would say
  // nothing about streaming.
  ASSERT_EQ(DecideRoute(document, RoutePurpose::kLoad, 0).route, Route::kStreaming);
  kz4::xades::CountPassesFrom(document.size() / 2);
  uint64_t streamed = 0;
  uint64_t current = 0;
  {
    KZ4XAdES x;
    // The counter is shared by the process, so only the difference across the load is used. It is
    // read after the engine object is built, which keeps the constructor out of the count.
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
  // The threshold outlives the test, so it is put back to 0 for whatever runs next in the process.
  kz4::xades::CountPassesFrom(0);
  EXPECT_EQ(streamed, 1u);
  EXPECT_GT(current, 1u);
}

}  // namespace
