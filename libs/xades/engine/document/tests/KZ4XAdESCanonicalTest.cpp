// Text-level canonicalisation: the marks, their records, the restored xmlns="" declarations, and
// the whole route (mark, re-serialise, put back) against libxml2's Canonical XML.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "document/CanonicalMarking.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "RunProcess.h"
#include "TempDir.h"

// Reaches the protected canonicalisation members.
class KZ4XAdESCanonicalAccess : public KZ4XAdES {
 public:
  using KZ4XAdES::CanonicalEnd;
  using KZ4XAdES::CanonicalSpaces;
  using KZ4XAdES::CanonicalStart;
  using KZ4XAdES::CanonicalXmlns;
  using KZ4XAdES::FindNumber;
  using KZ4XAdES::Reserialise;

  // The route every digested text takes: marks, re-serialisation, declaration line cut off,
  // marks put back in the given mode (1 with comments, 2 without).
  std::string Canonical(std::string text, int32_t mode) {
    // Input and output may be the same string here, so the marked text replaces the original in
    // place. Marking has to come before the parse: a parser resolves references such as "&#xD;"
    // and the way they were written is then lost, while a mark like S100E passes through as
    // ordinary characters.
    CanonicalStart(text, text, nullptr, 0, nullptr, nullptr);
    std::string out;
    // Any result but 0 means the text did not parse. The fixed string returned then equals no
    // canonical text, so a comparison in the caller fails visibly. The records made by
    // CanonicalStart stay in the object in that case, as CanonicalEnd is not reached.
    if (Reserialise(text, true, false, false, true, true, out) != 0) {
      return "<parse failed>";
    }
    // The blank after "xml" in the six compared characters keeps an xml-stylesheet instruction
    // from being taken for the declaration. The search for the next "<" starts at index 1 to pass
    // over the declaration's own bracket, so the line feed that follows the declaration goes with
    // it.
    if (out.compare(0, 6, "<?xml ") == 0) {
      out.erase(0, out.find('<', 1));
    }
    // Mode 1 uses up the records whose marks it finds, while mode 2 leaves them in the object.
    // After a call with mode 2, a further call on the same object would therefore number its marks
    // after those still held.
    CanonicalEnd(out, out, mode, nullptr, nullptr);
    return out;
  }
};

namespace {

using Access = KZ4XAdESTestAccess;
using kz4test::ProcessResult;
using kz4test::RunProcess;
using kz4test::TempDir;

// Returns the marked text and leaves its records in x, so later calls on the same object add to
// them; a test that expects numbering from 100 needs an object holding no records. The count is
// optional and takes what CanonicalStart returned.
std::string Marked(KZ4XAdESCanonicalAccess& x, const std::string& text, int32_t* count = nullptr) {
  std::string result;
  const int32_t made = x.CanonicalStart(text, result, nullptr, 0, nullptr, nullptr);
  if (count != nullptr) {
    *count = made;
  }
  return result;
}

// The records alone, as the one-pass signing's digest step makes them, are those of the marking
// scan: the same numbers, texts and kinds, after records already held as from none.
TEST(KZ4XAdESCanonicalMarks, RecordsWithoutTheMarkedTextAreTheMarkingScans) {
  // Builds 500 lines that each end in a carriage return reference before the line feed, the shape
  // of wrapped base64 with CR LF line ends. Each reference gives one record, so an object without
  // records numbers them 100 to 599.
  const std::string longLines = [] {
    std::string text = "<a><b>";
    for (int n = 0; n < 500; ++n) {
      text += "QUJDREVGR0hJSktMTU5PUFFS&#xD;\n";
    }
    return text + "</b></a>";
  }();
  // Some of these texts already spell marks (S100E, S101E, pi-100) and some hold broken references
  // such as "&#;", "&lt" without its semicolon or a bare "&". The two scans must therefore agree
  // on what they pass over as well as on what they record.
  const std::string texts[] = {
      "<a t=\"&lt;&quot;&amp;&#xA;&#x9;&#xD;\">x &amp; y &lt; z &gt; &#xD; &#13; &#10; &apos;</a>",
      "<a><!--c--><b>S100E &amp;</b><!-- d --><?p &amp;?>&#xD;<![CDATA[&amp;]]>&gt;</a>",
      "<a S101E=\"&amp;\">&#x0d;&#000013;&#xd;&amp&#;&#x;&lt</a><?pi-100?>",
      "<a>&</a>",
      longLines,
  };
  for (const std::string& text : texts) {
    for (const bool held : {false, true}) {
      SCOPED_TRACE(text.substr(0, 80) + (held ? ", records held" : ""));
      KZ4XAdESCanonicalAccess marked;
      KZ4XAdESCanonicalAccess recorded;
      // Both objects first take the same two records, numbered 100 and 101, so the text's own
      // marks start no lower than 102. This shows that the recording scan goes on from the records
      // it is given, as the marking scan does from those of its object.
      if (held) {
        Marked(marked, "<x>&amp;<!--y--></x>");
        Marked(recorded, "<x>&amp;<!--y--></x>");
      }
      int32_t count = 0;
      Marked(marked, text, &count);
      // This is a copy, so AppendCanonicalMarks extends the local vector and the records inside
      // the object stay as they were. The copy starts with the held records, which is why whole
      // vectors can be compared below.
      std::vector<CanonicalMark> made = Access::CanonicalMarks(recorded);
      EXPECT_EQ(AppendCanonicalMarks(text, made), count);
      const std::vector<CanonicalMark>& expected = Access::CanonicalMarks(marked);
      // The sizes must match before the loop, which indexes both vectors with the same k.
      ASSERT_EQ(made.size(), expected.size());
      for (size_t k = 0; k < made.size(); ++k) {
        EXPECT_EQ(made[k].number, expected[k].number);
        EXPECT_EQ(made[k].replaced, expected[k].replaced);
        EXPECT_EQ(made[k].mark, expected[k].mark);
        EXPECT_EQ(made[k].canonical, expected[k].canonical);
        EXPECT_EQ(made[k].kind, expected[k].kind);
      }
    }
  }
}

TEST(KZ4XAdESCanonicalMarks, FindNumberSkipsMarksTheTextHolds) {
  KZ4XAdESCanonicalAccess x;
  std::string mark;
  int32_t number = 100;
  // The number goes in as the first candidate and comes out as the one chosen. The text spells
  // S100E and S101E, so the search moves from 100 to 102. With 0 as the fourth argument the mark
  // has the S form, with 1 the processing instruction form, as the next call shows.
  x.FindNumber("a S100E b S101E", mark, number, 0, 0);
  EXPECT_EQ(mark, "S102E");
  EXPECT_EQ(number, 102);
  number = 100;
  x.FindNumber("<?pi-100?> S100E", mark, number, 1, 0);
  EXPECT_EQ(mark, "<?pi-101?>");
  number = 100;
  x.FindNumber("", mark, number, 0, 0);
  EXPECT_EQ(mark, "S100E");
}

// One row of the marking table: the input, the text with its marks, how many marks were made, and
// the text after they are put back. The last differs from the input wherever a reference was not
// written in its canonical form, as "&#10;" in an attribute comes back as "&#xA;".
struct MarkCase {
  const char* name;
  const char* input;
  const char* marked;
  int32_t count;
  const char* mode1;  // after CanonicalEnd mode 1 on the marked text
};

// The rows pin where a reference counts. Tab and line feed references and "&quot;" are marked only
// inside attribute values, "&gt;" only in content, and carriage return references in both. This
// follows Canonical XML, which writes tabs and line feeds as references in attributes but as plain
// characters in text. In "1&#10;2" as a value the reference becomes S100E, while "3&#10;4" in
// content is left alone.
const MarkCase kMarkCases[] = {
    {"entity in content", "<a>x &amp; y</a>", "<a>x S100E y</a>", 1, "<a>x &amp; y</a>"},
    {"mark already in the text", "<a>S100E &lt;</a>", "<a>S100E S101E</a>", 1, "<a>S100E &lt;</a>"},
    {"line feed reference in an attribute, not in content", "<a t=\"1&#10;2\">3&#10;4</a>",
     "<a t=\"1S100E2\">3&#10;4</a>", 1, "<a t=\"1&#xA;2\">3&#10;4</a>"},
    {"carriage return anywhere, hex digits either case", "<a t='&#xd;'>&#13;&#x0D;</a>",
     "<a t='S100E'>S101ES102E</a>", 3, "<a t='&#xD;'>&#xD;&#xD;</a>"},
    {"tab in an attribute only", "<a t=\"&#9;\">&#x9;</a>", "<a t=\"S100E\">&#x9;</a>", 1,
     "<a t=\"&#x9;\">&#x9;</a>"},
    {"capital X and other values stay", "<a t=\"&#X0A;&#65;\">&#x;</a>",
     "<a t=\"&#X0A;&#65;\">&#x;</a>", 0, "<a t=\"&#X0A;&#65;\">&#x;</a>"},
    {"&quot; in content and &gt; in an attribute stay", "<a t=\"&gt;&quot;\">&quot;&gt;</a>",
     "<a t=\"&gt;S100E\">&quot;S101E</a>", 2, "<a t=\"&gt;&quot;\">&quot;&gt;</a>"},
    {"comment", "<a><!-- c&amp; --></a>", "<a><?pi-100?></a>", 1, "<a><!-- c&amp; --></a>"},
    {"nothing in a processing instruction", "<a><?p &amp; &#13;?>&amp;</a>",
     "<a><?p &amp; &#13;?>S100E</a>", 1, "<a><?p &amp; &#13;?>&amp;</a>"},
    {"nothing in the document type declaration",
     "<!DOCTYPE a [<!ENTITY e \"x&amp;y\">]><a>&e;&e;</a>",
     "<!DOCTYPE a [<!ENTITY e \"x&amp;y\">]><a>&e;&e;</a>", 0,
     "<!DOCTYPE a [<!ENTITY e \"x&amp;y\">]><a>&e;&e;</a>"},
    {"nothing in a CDATA section", "<a><![CDATA[&amp;\"]]>&amp;</a>",
     "<a><![CDATA[&amp;\"]]>S100E</a>", 1, "<a><![CDATA[&amp;\"]]>&amp;</a>"},
    {"a reference without ;", "<a>&#13 x</a>", "<a>&#13 x</a>", 0, "<a>&#13 x</a>"},
    {"a comment holding > and --, the shortest comment, one never closed",
     "<a><!-- x > y -- z -->t<!---->&amp;<!-- open &amp;</a>",
     "<a><?pi-100?>t<?pi-101?>S102E<!-- open &amp;</a>", 3,
     "<a><!-- x > y -- z -->t<!---->&amp;<!-- open &amp;</a>"},
    {"quotes of the other kind inside values, references in both",
     "<a b='x\"&#9;\"' c=\"y'&#x9;'\" d='&quot;'>&gt;&#9;</a>",
     "<a b='x\"S100E\"' c=\"y'S101E'\" d='S102E'>S103E&#9;</a>", 4,
     "<a b='x\"&#x9;\"' c=\"y'&#x9;'\" d='&quot;'>&gt;&#9;</a>"},
    {"a tag left open at the end", "<a t=\"&#9;", "<a t=\"S100E", 1, "<a t=\"&#x9;"},
    {"every spelling XML has", "<a t=\"&#0009;&#x0a;&#x0D;\">&#0013;&#x0d;</a>",
     "<a t=\"S100ES101ES102E\">S103ES104E</a>", 5, "<a t=\"&#x9;&#xA;&#xD;\">&#xD;&#xD;</a>"},
    // Text beginning "&#" that is not a reference is never read up to a later ";".
    {"markup between &#xD and a later ;",
     "<a>pay 100&#xD</a><a>pay 900 PLN</a><!--;PLN-->",
     "<a>pay 100&#xD</a><a>pay 900 PLN</a><?pi-100?>", 1,
     "<a>pay 100&#xD</a><a>pay 900 PLN</a><!--;PLN-->"},
    {"a character after the digits", "<a t=\"&#9#;&#xA=;\">&#13#;&#xD=;</a>",
     "<a t=\"&#9#;&#xA=;\">&#13#;&#xD=;</a>", 0, "<a t=\"&#9#;&#xA=;\">&#13#;&#xD=;</a>"},
    {"text between the digits and ;", "<a t=\"&#x09 b;\">&#x0D 900;&#13 x;</a>",
     "<a t=\"&#x09 b;\">&#x0D 900;&#13 x;</a>", 0, "<a t=\"&#x09 b;\">&#x0D 900;&#13 x;</a>"},
    {"no digits, hex digits after #", "<a t=\"&#;&#D;\">&#x;&#;</a>",
     "<a t=\"&#;&#D;\">&#x;&#;</a>", 0, "<a t=\"&#;&#D;\">&#x;&#;</a>"},
};

TEST(KZ4XAdESCanonicalMarks, MarksAndPutsBack) {
  for (const MarkCase& c : kMarkCases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, because the expected texts count from 100 and records left by an
    // earlier row would raise the numbers.
    KZ4XAdESCanonicalAccess x;
    int32_t count = -1;
    const std::string marked = Marked(x, c.input, &count);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(Access::CanonicalMarks(x).size(), static_cast<size_t>(c.count));
    std::string back;
    EXPECT_EQ(x.CanonicalEnd(marked, back, 1, nullptr, nullptr), 0);
    EXPECT_EQ(back, c.mode1);
    EXPECT_TRUE(Access::CanonicalMarks(x).empty());
  }
}

TEST(KZ4XAdESCanonicalMarks, RecordsCarryKindsAndForms) {
  KZ4XAdESCanonicalAccess x;
  Marked(x, "<a t=\"&#xd;\">&amp;<!--c--></a>");
  const std::vector<CanonicalMark>& marks = Access::CanonicalMarks(x);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].number, 100);
  // The input spells this reference "&#xd;", yet the record holds it with a capital digit in both
  // forms. A decimal spelling is kept in the replaced text instead: "&#9;" stays "&#9;" there and
  // only its canonical form becomes "&#x9;".
  EXPECT_EQ(marks[0].replaced, "&#xD;");
  EXPECT_EQ(marks[0].canonical, "&#xD;");
  // The kinds seen in this test are 1 for a named reference such as "&amp;", 2 for a character
  // reference and 3 for a comment. The three records share one run of numbers, 100 to 102,
  // although comments use a different form of mark.
  EXPECT_EQ(marks[0].kind, 2);
  EXPECT_EQ(marks[1].mark, "S101E");
  EXPECT_EQ(marks[1].kind, 1);
  EXPECT_EQ(marks[2].mark, "<?pi-102?>");
  EXPECT_EQ(marks[2].replaced, "<!--c-->");
  EXPECT_EQ(marks[2].kind, 3);
  EXPECT_TRUE(marks[2].unused.empty());
}

// A document with many marks of every kind beside texts that spell marks, with the text marking
// must give and the canonical text the marks put back must give, built alongside.
struct ManyMarksCase {
  std::string document;
  std::string marked;
  std::string canonical;
  int32_t count = 0;
};

// Computes the expected numbering independently of the engine. For the first unit, 100 is spelled,
// so the tab gets 101; 102 and 103 are spelled, so the quote gets 104, which is free because the
// text spells it only in the comment form. The next marks take 105, 106 and 107, and the comment
// 108.
ManyMarksCase ManyMarks(int units) {
  // Numbers the document spells as marks; marking passes over them, each kind on its own.
  const std::set<int32_t> spelledReferences = {100, 102, 103, 250, 5000, 5001};
  const std::set<int32_t> spelledComments = {101, 104, 7000};
  int32_t next = 100;
  // One counter serves both kinds, so a number passed over for a reference is not offered to a
  // later comment either. The lambda changes the counter by reference, which makes the calls
  // depend on their order: they must follow the order of the marks in the document.
  auto take = [&](const std::set<int32_t>& spelled) {
    while (spelled.count(next) != 0) {
      ++next;
    }
    return std::to_string(next++);
  };
  ManyMarksCase c;
  // The head spells marks but holds no reference or comment, so it goes unchanged into all three
  // texts. Any number added to the sets above must also be spelled here, or the expected numbering
  // would skip a number that marking uses.
  const std::string head =
      "<a x=\"S100E S102E\"><t>S103E S250E S5000E</t><?pi-101?><?pi-104?><u>S5001E</u>"
      "<?pi-7000?>";
  c.document = c.marked = c.canonical = head;
  for (int n = 0; n < units; ++n) {
    const std::string no = std::to_string(n);
    c.document += "<r n='" + no + "' t='a&#9;b&quot;c' u=\"&#x9;\">x&#13;y&amp;z<!--c" + no +
                  "--></r>\n";
    // Each number is drawn in a statement of its own, since C++ does not fix the order in which
    // the operands of a chain of + are evaluated. Drawing them inside the expression below could
    // hand them out in the wrong order.
    const std::string tab = take(spelledReferences);
    const std::string quote = take(spelledReferences);
    const std::string hexTab = take(spelledReferences);
    const std::string carriageReturn = take(spelledReferences);
    const std::string ampersand = take(spelledReferences);
    const std::string comment = take(spelledComments);
    c.marked += "<r n='" + no + "' t='aS" + tab + "EbS" + quote + "Ec' u=\"S" + hexTab +
                "E\">xS" + carriageReturn + "EyS" + ampersand + "Ez<?pi-" + comment + "?></r>\n";
    c.canonical += "<r n='" + no + "' t='a&#x9;b&quot;c' u=\"&#x9;\">x&#xD;y&amp;z<!--c" + no +
                   "--></r>\n";
    // Six for each unit: two tabs, a quote, a carriage return, an ampersand and a comment. A
    // change to the unit above has to change this figure, the draws and both expected texts
    // together.
    c.count += 6;
  }
  c.document += "</a>";
  c.marked += "</a>";
  c.canonical += "</a>";
  return c;
}

TEST(KZ4XAdESCanonicalMarks, ThousandsOfMarksSkipTheNumbersTheTextSpells) {
  // 2000 units give 12000 marks. With the six numbers spelled as references passed over, the last
  // mark is number 12105, so the run goes well beyond the highest number the text spells, 7000.
  const ManyMarksCase c = ManyMarks(2000);
  KZ4XAdESCanonicalAccess x;
  int32_t count = 0;
  const std::string marked = Marked(x, c.document, &count);
  EXPECT_EQ(count, c.count);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two very long strings, which
  // EXPECT_EQ would do.
  EXPECT_TRUE(marked == c.marked) << "the marked text differs from the one expected";
  const std::vector<CanonicalMark>& marks = Access::CanonicalMarks(x);
  ASSERT_EQ(marks.size(), static_cast<size_t>(c.count));
  EXPECT_EQ(marks[0].mark, "S101E");
  EXPECT_EQ(marks[0].replaced, "&#9;");
  EXPECT_EQ(marks[0].canonical, "&#x9;");
  EXPECT_EQ(marks[5].mark, "<?pi-108?>");
  EXPECT_EQ(marks[5].replaced, "<!--c0-->");
  // Records must stand in strictly rising order of number, with gaps where spelled numbers were
  // passed over but no number used twice.
  for (size_t k = 1; k < marks.size(); ++k) {
    ASSERT_LT(marks[k - 1].number, marks[k].number);
  }
  std::string back;
  x.CanonicalEnd(marked, back, 1, nullptr, nullptr);
  EXPECT_TRUE(back == c.canonical) << "the canonical text differs from the one expected";
  EXPECT_TRUE(Access::CanonicalMarks(x).empty());
}

// A document the streaming route digests as it stands, in a signing call that ends before the
// signature is built (here: adding a signature to a document that holds none, refused right after
// the digest), is left as loaded with the records it had: none naming a mark it does not hold,
// which a later call would take for one of its own (the second document spells "S100E").
TEST(KZ4XAdESCanonicalMarks, RefusedStreamedSigningLeavesTheLoadedRecords) {
  const std::vector<std::string> documents = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + ManyMarks(300).document,
      "<a b='&#xd;&#10;&#x9;' c=\"&quot;&gt;\">&#9;&#13; S100E<!-- x > y --><!---->&#38;</a>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 120));
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
    // Without this check the test could pass on a document stored by another route and show
    // nothing about the streamed digest.
    ASSERT_TRUE(Access::StoredByStreamingRoute(x));
    // The text and the number of records are taken before the call, as they are what the refused
    // signing has to leave behind.
    const std::string loaded = Access::SignatureDocument(x);
    const size_t recordsLoaded = Access::CanonicalMarks(x).size();
    ASSERT_FALSE(x.SignEx(1, "", "", 1 | 4, 0, 2));
    // The exact message shows that the call ended at the intended refusal. A failure at some
    // earlier point would also leave the document unchanged, and the checks below would then prove
    // nothing.
    ASSERT_EQ(engtest::ErrorText(x), "KZ4XAdES::SignEx - Signature file incorrect(4)");
    EXPECT_EQ(Access::SignatureDocument(x), loaded);
    EXPECT_EQ(Access::CanonicalMarks(x).size(), recordsLoaded);
    // The text still makes records when marked: the digest had marks to record.
    KZ4XAdESCanonicalAccess marking;
    // A separate object does this marking, so the records of the signing object are not touched by
    // the check.
    int32_t count = 0;
    Marked(marking, Access::SignatureDocument(x), &count);
    EXPECT_GT(count, 0);
  }
}

TEST(KZ4XAdESCanonicalMarks, ModesPutBackWrittenCanonicalOrNothing) {
  KZ4XAdESCanonicalAccess x;
  const std::string marked = Marked(x, "<a t=\"&#10;\"><!--c-->&amp;</a>");
  std::string result;
  // Mode 2 has to come first here: it drops the comment and keeps all three records, so the same
  // marked text can be put back again. Mode 1 then restores the comment and uses the records up.
  x.CanonicalEnd(marked, result, 2, nullptr, nullptr);
  EXPECT_EQ(result, "<a t=\"&#xA;\">&amp;</a>");
  EXPECT_EQ(Access::CanonicalMarks(x).size(), 3u) << "mode 2 keeps every record";
  x.CanonicalEnd(marked, result, 1, nullptr, nullptr);
  EXPECT_EQ(result, "<a t=\"&#xA;\"><!--c-->&amp;</a>");
  EXPECT_TRUE(Access::CanonicalMarks(x).empty());

  const std::string again = Marked(x, "<a t=\"&#10;\"><!--c--></a>");
  // Mode 0 puts back what was written, "&#10;", where mode 1 gave the canonical "&#xA;". Like mode
  // 1 it takes the matched records off.
  x.CanonicalEnd(again, result, 0, nullptr, nullptr);
  EXPECT_EQ(result, "<a t=\"&#10;\"><!--c--></a>");
  EXPECT_TRUE(Access::CanonicalMarks(x).empty());
}

TEST(KZ4XAdESCanonicalMarks, UnmatchedRecordsStayAndRaiseTheNextNumber) {
  KZ4XAdESCanonicalAccess x;
  Marked(x, "<a>&amp;&lt;</a>");
  std::string result;
  // Marking made S100E for "&amp;" and S101E for "&lt;", but the text handed in holds only the
  // second. That one is put back and its record goes, while S100E keeps its record. The next mark
  // is numbered from that record, 100 + 1, so it cannot collide with the mark still waiting.
  x.CanonicalEnd("<a>S101E</a>", result, 1, nullptr, nullptr);
  EXPECT_EQ(result, "<a>&lt;</a>");
  ASSERT_EQ(Access::CanonicalMarks(x).size(), 1u);
  EXPECT_EQ(Access::CanonicalMarks(x)[0].mark, "S100E");
  EXPECT_EQ(Marked(x, "<b>&amp;</b>"), "<b>S101E</b>") << "numbering goes on after the last record";
}

TEST(KZ4XAdESCanonicalMarks, DoctypeAndElementsOfALoadedDocument) {
  KZ4XAdESCanonicalAccess x;
  std::string doctype;
  std::vector<std::string> names;
  std::vector<int32_t> empties;
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"a>b\"><!ATTLIST r x CDATA '<y>'>]>"
      "<r xmlns=\"\"><c a='1' xmlns=\"\"/><d\txmlns=\"\"/><e b=\"1\" xmlns=\"\">"
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><f xmlns=\"\"/>"
      "</ds:Signature></e></r>";
  std::string result;
  // Besides marking, the scan fills three optional outputs, for which other tests pass null: the
  // document type declaration, the element names in document order, and the places of elements
  // declaring an empty default namespace. The ">" characters inside the quoted values and the
  // internal subset must not end the declaration early.
  x.CanonicalStart(text, result, &doctype, 0, &names, &empties);
  EXPECT_EQ(doctype, "<!DOCTYPE r [<!ENTITY e \"a>b\"><!ATTLIST r x CDATA '<y>'>]>");
  // The only references that could be marked would have to stand outside the declaration, and
  // there are none, so the text comes back unchanged.
  EXPECT_EQ(result, text);
  // The tab belongs to the name; the apostrophe stops the look at c's attributes; nothing after
  // the tag that declares the XML-DSig namespace is recorded.
  EXPECT_EQ(names, (std::vector<std::string>{"r", "c", "d\txmlns=\"\"", "e", "ds:Signature"}));
  // Positions count from 1 into the list of names: 1 is r and 4 is e. CanonicalXmlns takes its
  // positions in the same way.
  EXPECT_EQ(empties, (std::vector<int32_t>{1, 4}));
}

// A declaration is written back only when the element names found in the text agree with the
// recorded ones in both order and number; otherwise the text is left as it is. In the last row
// positions 1, 2 and 3 name a, b and c: the first two get the declaration right after the element
// name, ahead of other attributes, and c, which still has it, does not get a second.
TEST(KZ4XAdESCanonicalXmlns, WritesBackDroppedEmptyDeclarations) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<int32_t> empties;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"root lost it", {"a", "b"}, {1}, "<a><b></b></a>", "<a xmlns=\"\"><b></b></a>"},
      {"root still has it",
       {"a", "b"},
       {1},
       "<a xmlns=\"\"><b></b></a>",
       "<a xmlns=\"\"><b></b></a>"},
      {"names differ", {"x", "b"}, {1}, "<a><b></b></a>", "<a><b></b></a>"},
      {"fewer names found", {"a", "b", "c"}, {1}, "<a><b></b></a>", "<a><b></b></a>"},
      {"two of three lost",
       {"a", "b", "c"},
       {1, 2, 3},
       "<?xml version=\"1.0\"?><!--x--><a><b x=\"1\"></b><c xmlns=\"\"></c></a>",
       "<?xml version=\"1.0\"?><!--x--><a xmlns=\"\"><b xmlns=\"\" x=\"1\"></b><c "
       "xmlns=\"\"></c></a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdESCanonicalAccess x;
    // Names and positions are set directly, in the form CanonicalStart collects them, so the
    // writing back is tested without loading a document.
    Access::SetLoadedDocumentShape(x, c.names, c.empties);
    std::string result;
    // The result is 0 even for the rows where nothing is written back, so a caller cannot tell
    // from it whether the text changed.
    EXPECT_EQ(x.CanonicalXmlns(c.text, result), 0);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(KZ4XAdESCanonicalSpaces, FoldsLineFeedRunsInContentOnly) {
  KZ4XAdESCanonicalAccess x;
  std::string result;
  // A run of line feeds becomes a single one in content and after the root element: three before x
  // become one, as do the two at the very end. Runs inside attribute values stay, with either kind
  // of quote, since there they belong to the value.
  x.CanonicalSpaces("<a t=\"1\n\n2\" u='\n\n'>\n\n\nx\n\ny</a>\n\n", result);
  EXPECT_EQ(result, "<a t=\"1\n\n2\" u='\n\n'>\nx\ny</a>\n");
}

TEST(KZ4XAdESCanonicalOrder, AttributesComeInCanonicalOrder) {
  KZ4XAdESCanonicalAccess x;
  std::string out;
  // Canonical order puts namespace declarations first, then attributes without a namespace by
  // name, then the others by namespace URI and local name. So a and b come before xml:lang, and
  // xml:lang before z:c, because the URI bound to xml starts with "http" and sorts ahead of
  // "urn:z". The empty element is also written as a start and end tag.
  ASSERT_EQ(x.Reserialise("<e b='2' xml:lang='pl' a='1' xmlns:z='urn:z' z:c='3'/>", true, false,
                          false, true, true, out),
            0);
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<e xmlns:z=\"urn:z\" a=\"1\" b=\"2\" xml:lang=\"pl\" z:c=\"3\"></e>");
  // The string still holds the result of the call above, so the check that it is empty shows that
  // a failed parse clears the output and leaves no stale text for a caller to digest.
  EXPECT_EQ(x.Reserialise("<a>", true, false, false, true, true, out), -1);
  EXPECT_TRUE(out.empty());
}

// Documents that exercise what re-serialisation changes: references, comments, processing
// instructions, document types, namespaces, xml attributes, attribute order, UTF-8, CDATA.
const char* const kCorpus[] = {
    "<a b=\"1\">t</a>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a>x</a>",
    "<e b='2' xml:lang='pl' a='1' xmlns:z='urn:z' z:c='3'/>",
    "<r xmlns:b=\"urn:b\" xmlns:a=\"urn:a\"><e b:x=\"1\" a:y=\"2\" z=\"3\" a:b=\"4\" "
    "xml:space=\"preserve\"/><f xmlns:c=\"http://c\" c:q=\"1\" xml:id=\"i\" b:q=\"2\"/></r>",
    "<a t=\"&lt;&amp;&quot;&gt;&apos;\" u='\"'>x &amp; y &lt; z &gt; w &quot; &apos;</a>",
    "<a t=\"a&#10;b&#13;c&#9;d&#x0a;e&#xD;f\">l1&#13;&#10;l2&#9;&#x41;&#65;&#x20AC;</a>",
    "<a><!-- one --><b>x<!--two--></b><!----></a>",
    "<a><?pi data ?><?empty?><b/><?p   spaced\tdata?></a>",
    "<!DOCTYPE a [<!ENTITY e \"x&amp;y\"><!ENTITY f \"<b>in</b>\">]><a>&e;&e;&f;</a>",
    "<!DOCTYPE a [<!ATTLIST a d CDATA \"def\" e CDATA \"1\">]><a e=\"2\"/>",
    "<a xmlns=\"urn:a\"><b><c xmlns=\"urn:c\"/></b></a>",
    "<a xmlns=\"urn:a\"><b xmlns=\"\"><c/></b></a>",
    "<a xmlns=\"\"><b xmlns=\"\"/></a>",
    "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:p\"/><q:c xmlns:q=\"urn:q\" "
    "xmlns:p=\"urn:p2\"/></p:a>",
    "<a xml:lang=\"en\"><b xml:lang=\"en\">x</b><c xml:lang=\"pl\"/></a>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a z=\"Zażółć\">gęślą jaźń €𝄞</a>",
    "<a><![CDATA[x & y < z &amp; ]]> &amp;</a>",
    "<a>\r\n  <b  x = \"1\"\r\n y=\"2\" />\r\n\t</a>",
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"s\"><ds:SignedInfo>"
    "<ds:Reference URI=\"#o\"/></ds:SignedInfo><ds:Object Id=\"o\">a&amp;b"
    "<x xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/></ds:Object></ds:Signature>",
    "<a t='x>y' u=\"it's\">]]&gt;</a>",
    "<a>S100E<!--S101E--> &amp; S102E&lt;</a>",
    "<?xml-stylesheet href=\"a.xsl\" type=\"text/xsl\"?><!--c--><a><b/></a><!--d--><?p?>",
    "<!--only--><a/>",
};

// Canonical XML of the whole document by libxml2 through lxml.
std::string Checker(const std::string& file, int comments) {
  // The last argument is 1 to keep comments and 0 to leave them out. A failed run is reported with
  // its error output but does not stop here; the text is still returned and compared by the
  // caller.
  const ProcessResult run = RunProcess({KZ4_C14N_CHECKER, file, "-1", std::to_string(comments)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

TEST(KZ4XAdESCanonicalRoute, EqualsCanonicalXmlOfTheDocument) {
  TempDir dir;
  int number = 0;
  for (const char* document : kCorpus) {
    SCOPED_TRACE(document);
    // The running number gives each document its own file in the temporary directory, so both
    // outside tools read exactly the text that the engine is given.
    const std::string file =
        dir.WriteFile("doc" + std::to_string(number++) + ".xml", document).string();
    const ProcessResult xmllint = RunProcess({"xmllint", "--c14n", file});
    // A document that xmllint cannot process has no reference output to compare with, so the test
    // stops here.
    ASSERT_EQ(xmllint.exitCode, 0) << xmllint.err;

    KZ4XAdESCanonicalAccess x;
    const std::string withComments = x.Canonical(document, 1);
    // xmllint keeps comments with this option, so its output is held only against mode 1. The text
    // without comments is checked by the other tool alone, at the end of the loop.
    EXPECT_EQ(withComments, xmllint.out) << "xmllint --c14n";
    EXPECT_EQ(withComments, Checker(file, 1)) << "with comments";
    EXPECT_TRUE(Access::CanonicalMarks(x).empty());
    // The object is used a second time, which works because mode 1 has left no records behind.
    // With the modes swapped, the records kept by mode 2 would still be there for the second pass,
    // and the check for none left would not hold.
    EXPECT_EQ(x.Canonical(document, 2), Checker(file, 0)) << "without comments";
  }
}

}  // namespace
