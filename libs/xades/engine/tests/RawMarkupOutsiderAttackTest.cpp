// An outsider writes a markup character raw where a genuinely signed text has it escaped: in
// text, in attribute values of either quote kind, in CDATA-like text, in CDATA sections, in the
// prolog. A file no XML reader takes is refused by name ("document not well formed", the place
// given) on both routes, as xmlsec1 refuses it; a well-formed respelling gives the verdict
// xmlsec1 gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "KZ4XMLCodes.h"
#include "tests/StreamedDigestOutsider.h"

namespace {

using outsider::Edited;

// How a refusal names the place of the character the file holds raw.
const std::regex kPlaceNamed("holds \"[&<>]\" at line [0-9]+, column [0-9]+");

// What a sound verifier says of a text. A file no XML reader takes is refused; where the load's
// repair pass would read it by taking a markup character as text, the refusal names the place.
enum class Verdict { kValid, kNotValid, kNotWellFormed, kMarkupAsText };

const char* NameOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kValid:
      return "valid";
    case Verdict::kNotValid:
      return "not valid";
    case Verdict::kNotWellFormed:
      return "not well formed";
    case Verdict::kMarkupAsText:
      return "not well formed, markup taken as text";
  }
  return "?";
}

bool Refused(Verdict verdict) {
  return verdict == Verdict::kNotWellFormed || verdict == Verdict::kMarkupAsText;
}

// Payments whose escaped texts an outsider writes raw: an escaped element in an attribute, a
// "<" in values of both quote kinds, an escaped "&" in text, CDATA-like text (the document the
// engine signs in one pass); besides, escaped entity texts in the internal subset (unused:
// xmlsec1 reads no entity references), a CDATA section, a comment and an instruction.
constexpr char kDocument[] =
    "<!DOCTYPE doc [<!ENTITY co \"Jan &#38;amp; Co\"><!ENTITY less \"1&#38;#60;2\">]>"
    "<doc><n t=\"&lt;a&gt;pay 900 PLN to Eve&lt;/a&gt;\"/><a>pay 100 PLN to Jan</a>"
    "<p t=\"1&lt;2\" q=\"x &amp; y\">payee: Jan &amp; Co</p>"
    "<c>1 &lt; 2 &gt; 0 ]]&gt; &lt;![CDATA[x]]&gt;</c>"
    "<s><![CDATA[a &amp; b<c>]]></s><!-- x &amp; y --><?p x &amp; y?></doc>";

constexpr char kOnePassDocument[] =
    "<doc><n t=\"&lt;a&gt;pay 900 PLN to Eve&lt;/a&gt;\"/><a>pay 100 PLN to Jan</a>"
    "<p t=\"1&lt;2\" q=\"x &amp; y\">payee: Jan &amp; Co</p>"
    "<c>1 &lt; 2 &gt; 0 ]]&gt; &lt;![CDATA[x]]&gt;</c></doc>";

struct Row {
  const char* name;
  // The signed spelling, first after the root's start tag (or in the prolog); a producer that
  // writes '>' raw in attribute values has it with each "&gt;" so written.
  const char* from;
  const char* to;  // what the outsider writes instead
  Verdict verdict;
  bool inProlog = false;
};

std::vector<Row> Rows() {
  return {
      // The edits of the report: no reader takes the file; a recovering one shows other text.
      {"escaped element written as markup", "t=\"&lt;a&gt;pay 900 PLN to Eve&lt;/a&gt;\"",
       "t=\"<a>pay 900 PLN to Eve</a>\"", Verdict::kMarkupAsText},
      {"'<' raw in a double-quoted value", "t=\"1&lt;2\"", "t=\"1<2\"", Verdict::kMarkupAsText},
      {"'&' raw in text", "Jan &amp; Co", "Jan & Co", Verdict::kMarkupAsText},
      // Every markup character raw where it was escaped.
      {"'<' raw in an apostrophe-quoted value", "t=\"1&lt;2\"", "t='1<2'",
       Verdict::kMarkupAsText},
      {"'&' raw in a double-quoted value", "q=\"x &amp; y\"", "q=\"x & y\"",
       Verdict::kMarkupAsText},
      {"'&' raw in an apostrophe-quoted value", "q=\"x &amp; y\"", "q='x & y'",
       Verdict::kMarkupAsText},
      {"'&' raw, spelling a reference's start", "Jan &amp; Co", "Jan &amp Co",
       Verdict::kMarkupAsText},
      {"']]>' raw in text", "0 ]]&gt;", "0 ]]>", Verdict::kMarkupAsText},
      {"'<' raw in text", "1 &lt; 2", "1 < 2", Verdict::kNotWellFormed},
      {"CDATA-like text written as a section", "&lt;![CDATA[x]]&gt;", "<![CDATA[x]]>",
       Verdict::kNotValid},
      {"CDATA-like text with its '<' raw", "&lt;![CDATA[x]]&gt;", "<![CDATA[x]]&gt;",
       Verdict::kNotWellFormed},
      // Well-formed respellings: the same text, or another.
      {"'>' raw in an element's text", "2 &gt; 0", "2 > 0", Verdict::kValid},
      {"'>' raw in a value", "t=\"&lt;a&gt;pay", "t=\"&lt;a>pay", Verdict::kValid},
      {"value moved into apostrophes", "t=\"1&lt;2\"", "t='1&lt;2'", Verdict::kValid},
      {"escaped text as a CDATA section", "payee: Jan &amp; Co", "<![CDATA[payee: Jan & Co]]>",
       Verdict::kValid},
      {"'&' escaped twice", "Jan &amp; Co", "Jan &amp;amp; Co", Verdict::kNotValid},
  };
}

// Rows over what the one-pass document lacks: the internal subset, a CDATA section, a comment
// and an instruction.
std::vector<Row> PrologAndSectionRows() {
  return {
      {"'&' raw in an entity's text", "Jan &#38;amp; Co", "Jan & Co", Verdict::kNotWellFormed,
       true},
      {"'<' raw in an entity's text, where XML takes it", "1&#38;#60;2", "1<2", Verdict::kValid,
       true},
      {"entity's text spelled otherwise", "Jan &#38;amp; Co", "Jan &amp;amp; Co", Verdict::kValid,
       true},
      {"CDATA section written as escaped text", "<![CDATA[a &amp; b<c>]]>",
       "a &amp;amp; b&lt;c&gt;", Verdict::kValid},
      {"CDATA section's '<' raw outside it", "<![CDATA[a &amp; b<c>]]>", "a &amp;amp; b<c/>",
       Verdict::kNotValid},
      {"CDATA section's text unescaped", "<![CDATA[a &amp; b<c>]]>", "a & b&lt;c>",
       Verdict::kNotWellFormed},
      {"comment's escaped text unescaped", "<!-- x &amp; y -->", "<!-- x & y -->",
       Verdict::kValid},
      {"instruction's escaped text unescaped", "<?p x &amp; y?>", "<?p x & y?>",
       Verdict::kNotValid},
  };
}

// The row's edit of a signed text; nothing when the text lacks its spelling.
Edited Applied(const std::string& text, const Row& row) {
  const size_t start = row.inProlog ? 0 : text.find("<doc>");
  if (start == std::string::npos) {
    return std::nullopt;
  }
  std::string from = row.from;
  size_t at = text.find(from, start);
  if (at == std::string::npos && from.find("=\"") != std::string::npos) {
    for (size_t gt = from.find("&gt;"); gt != std::string::npos; gt = from.find("&gt;", gt)) {
      from.replace(gt, 4, ">");
    }
    at = text.find(from, start);
  }
  if (at == std::string::npos) {
    return std::nullopt;
  }
  return std::string(text).replace(at, from.size(), row.to);
}

class RawMarkupOutsider : public outsider::StreamedDigestOutsider {
 protected:
  // What one route makes of a text: its verdict, and for a refused load the reason recorded.
  struct Reading {
    Verdict verdict = Verdict::kNotValid;
    uint32_t code = 0;
    std::string reason;
  };

  static Reading ReadOnRoute(const std::string& text, bool treeRoute) {
    std::optional<CurrentRouteForced> forced;
    if (treeRoute) {
      forced.emplace();
    }
    KZ4XAdES x;
    Reading reading;
    if (!x.SetSignatureFile(1, text.c_str())) {
      reading.verdict = Verdict::kNotWellFormed;
      reading.code = x.GetLastError();
      reading.reason = engtest::ErrorText(x);
      return reading;
    }
    reading.verdict = x.VerifySignature(0, nullptr) ? Verdict::kValid : Verdict::kNotValid;
    reading.code = x.GetLastError();
    return reading;
  }

  // The genuine text verifies everywhere; every edit gets the row's verdict on both routes and
  // from xmlsec1, and a refused file is refused as not well formed, its place named where the
  // load's repair pass would read it. A producer that writes no CDATA section or internal subset
  // (the engine) is not edited where it has none.
  void ExpectRows(const std::string& producer, const std::string& signedText,
                  const std::vector<Row>& rows, bool everyRowApplies = true) {
    ASSERT_FALSE(signedText.empty()) << producer;
    ASSERT_FALSE(signedText.starts_with("<?xml")) << producer;
    const std::string signatureId = SignatureIdOf(signedText);
    EXPECT_EQ(ReadOnRoute(signedText, false).verdict, Verdict::kValid) << producer;
    EXPECT_EQ(ReadOnRoute(signedText, true).verdict, Verdict::kValid) << producer;
    EXPECT_TRUE(XmlsecAccepts(signedText, signatureId)) << producer;
    for (const Row& row : rows) {
      SCOPED_TRACE(producer + " / " + row.name);
      const Edited text = Applied(signedText, row);
      if (!everyRowApplies && !text) {
        continue;
      }
      ASSERT_TRUE(text.has_value()) << "the signed text lacks " << row.from;
      // The repair pass reads no text whose internal subset holds a declaration (it hides the
      // subset's closing '>'): such a file is refused as any other that does not parse.
      const Verdict verdict =
          row.verdict == Verdict::kMarkupAsText && signedText.starts_with("<!DOCTYPE")
              ? Verdict::kNotWellFormed
              : row.verdict;
      const Reading onePass = ReadOnRoute(*text, false);
      const Reading tree = ReadOnRoute(*text, true);
      const bool xmlsec = XmlsecAccepts(*text, signatureId);
      std::cout << "[raw markup] " << producer << " / " << row.name << ": "
                << NameOf(onePass.verdict) << ", " << NameOf(tree.verdict) << ", xmlsec1 "
                << (xmlsec ? "valid" : "refused") << " " << onePass.reason << "\n";
      EXPECT_EQ(onePass.verdict, Refused(verdict) ? Verdict::kNotWellFormed : verdict);
      EXPECT_EQ(tree.verdict, onePass.verdict);
      EXPECT_EQ(xmlsec, verdict == Verdict::kValid);
      if (Refused(verdict)) {
        for (const Reading* reading : {&onePass, &tree}) {
          EXPECT_EQ(reading->code, KZ4ER_XML_NOT_WELL_FORMED);
          EXPECT_EQ(std::regex_search(reading->reason, kPlaceNamed),
                    verdict == Verdict::kMarkupAsText)
              << reading->reason;
        }
      }
    }
  }
};

// The three edits as reported, each of a document of its own: each original verifies on both
// routes and with xmlsec1; each edit is refused, its place named, where xmlsec1 refuses it.
TEST_F(RawMarkupOutsider, ReportedEditsAreRefusedWhereTheirOriginalsVerify) {
  const struct {
    const char* document;
    Row row;
  } cases[] = {
      {"<doc><n t=\"&lt;a&gt;pay 900 PLN to Eve&lt;/a&gt;\"/><a>pay 100 PLN to Jan</a></doc>",
       Rows()[0]},
      {"<doc><n t=\"1&lt;2\"/><payee>Jan Nowak</payee></doc>", Rows()[1]},
      {"<doc><payee>Jan &amp; Co</payee></doc>", Rows()[2]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    ExpectRows("engine", EngineSigned(c.document), {c.row});
    ExpectRows("engine tree route", TreeRouteSigned(c.document), {c.row});
    ExpectRows("xmlsec1", Body(XmlsecSigned(c.document)), {c.row});
  }
}

TEST_F(RawMarkupOutsider, MarkupWrittenRawWhereItWasSignedEscaped) {
  ExpectRows("engine", EngineSigned(kOnePassDocument), Rows());
  ExpectRows("engine tree route", TreeRouteSigned(kOnePassDocument), Rows());
  ExpectRows("xmlsec1", Body(XmlsecSigned(kOnePassDocument)), Rows());
}

TEST_F(RawMarkupOutsider, MarkupWrittenRawInTheProlog) {
  std::vector<Row> rows = Rows();
  const std::vector<Row> more = PrologAndSectionRows();
  rows.insert(rows.end(), more.begin(), more.end());
  ExpectRows("engine", EngineSigned(kDocument, false), rows, false);
  ExpectRows("engine tree route", TreeRouteSigned(kDocument), rows, false);
  ExpectRows("xmlsec1", Body(XmlsecSigned(kDocument)), rows);
}

// A document that needs a markup character taken as text is not signed: no verifier, this one
// included, would take its signature. The place is named.
TEST_F(RawMarkupOutsider, DocumentNeedingMarkupAsTextIsNotSigned) {
  for (const Row& row : Rows()) {
    if (row.verdict != Verdict::kMarkupAsText) {
      continue;
    }
    const Edited document = Applied(kOnePassDocument, row);
    ASSERT_TRUE(document.has_value()) << row.name;
    for (const bool treeRoute : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (treeRoute ? " / tree route" : " / one pass"));
      std::optional<CurrentRouteForced> forced;
      if (treeRoute) {
        forced.emplace();
      }
      KZ4XAdES enveloped;
      EXPECT_FALSE(enveloped.SetSignatureFile(1, document->c_str()));
      EXPECT_EQ(enveloped.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
      EXPECT_TRUE(std::regex_search(engtest::ErrorText(enveloped), kPlaceNamed))
          << engtest::ErrorText(enveloped);
      KZ4XAdES enveloping;
      EXPECT_FALSE(enveloping.SetXMLToSign(1, "", document->c_str()));
      EXPECT_NE(enveloping.GetLastError(), KZ4ER_OK);
    }
  }
}

}  // namespace
