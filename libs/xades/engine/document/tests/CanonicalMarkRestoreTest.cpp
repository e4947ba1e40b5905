// Putting marks back in one pass: on texts with many references, comments (in front of, inside
// and behind the root element, side by side, between digits), CDATA sections and texts that hold
// mark-like words, every form gives what searching each mark from the start of the text and
// replacing the records one after the other gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"

class MarkRestoreAccess : public KZ4XAdES {
 public:
  using KZ4XAdES::CanonicalEnd;
  using KZ4XAdES::CanonicalStart;
  using KZ4XAdES::Reserialise;
};

namespace {

using Access = KZ4XAdESTestAccess;

// The record-by-record rule, written out plainly: each record's mark searched from the start of
// the current text; mode 2 takes comment marks out (with the separating line feed outside the
// root element), the other modes put back the written (0) or canonical (1) text.
std::string OneByOne(const std::vector<CanonicalMark>& marks, std::string text, int32_t mode,
                     std::vector<std::string>* left) {
  for (const CanonicalMark& record : marks) {
    size_t at = text.find(record.mark);
    if (at == std::string::npos) {
      if (left != nullptr) {
        left->push_back(record.mark);
      }
      continue;
    }
    size_t length = record.mark.size();
    if (mode == 2 && record.kind == 3) {
      size_t rootStart = text.find('<');
      while (rootStart != std::string::npos && rootStart + 1 < text.size() &&
             (text[rootStart + 1] == '?' || text[rootStart + 1] == '!')) {
        rootStart = text.find('<', rootStart + 1);
      }
      size_t rootEnd = std::string::npos;
      const size_t lastEndTag = text.rfind("</");
      if (rootStart != std::string::npos && lastEndTag != std::string::npos &&
          lastEndTag > rootStart) {
        const size_t close = text.find('>', lastEndTag);
        rootEnd = close == std::string::npos ? text.size() : close + 1;
      }
      if (at < rootStart && at + length < text.size() && text[at + length] == '\n') {
        ++length;
      } else if (rootEnd != std::string::npos && at > rootEnd && text[at - 1] == '\n') {
        --at;
        ++length;
      }
      text.erase(at, length);
    } else {
      text.replace(at, length, mode == 0 ? record.replaced : record.canonical);
    }
  }
  return text;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int n = 0; n < times; ++n) {
    out += piece;
  }
  return out;
}

struct RestoreCase {
  const char* what;
  std::string document;
};

std::vector<RestoreCase> Cases() {
  return {
      {"many references in content and attributes",
       "<r a=\"x&amp;y&quot;z&#10;\">" +
           Repeat("<i b=\"&lt;&#9;\">a&amp;b&lt;c&gt;d&#13;e&#xd;</i>\n", 400) + "</r>"},
      {"comments in front of, inside and behind the root element",
       "<?xml version=\"1.0\"?>\n<!--head-->\n<?p x?>\n<r>" +
           Repeat("<i>1&amp;<!--in--></i>\n", 200) + "</r>\n<!--tail-->\n<?q y?>\n<!--end-->"},
      {"comments side by side and one line feed apart",
       "<!--a--><!--b-->\n<!--c-->\n<r><!--d--><!--e-->&amp;<!--f-->&lt;</r><!--g-->\n<!--h-->"
       "<!--i-->"},
      {"comments between digits and mark-like words",
       "<r>S100E 12<!--x-->34 S<!--y-->101E &amp;S102E<!--z-->E <?pi-103?> 5<!--w-->E</r>"},
      {"CDATA sections holding references and comment-like text",
       "<r>" + Repeat("<![CDATA[&amp; <!--no--> S104E]]>&amp;<!--yes-->", 150) + "</r>"},
      {"entities and a comment in a document type declaration",
       "<!DOCTYPE r [<!ENTITY e \"&amp;<!--d-->\">]><!--c--><r>&amp;&#13;<!--k--></r>"},
  };
}

class CanonicalMarkRestore : public ::testing::TestWithParam<int32_t> {};

// The marks of the document, put back in the mode, on the marked text and on its re-serialised
// form (the text the engine digests), match the record-by-record rule, and so do the records
// that remain.
TEST_P(CanonicalMarkRestore, EachFormGivesTheRecordByRecordResult) {
  const int32_t mode = GetParam();
  for (const RestoreCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    for (const bool reserialised : {false, true}) {
      SCOPED_TRACE(reserialised ? "re-serialised" : "marked");
      MarkRestoreAccess x;
      std::string text;
      ASSERT_GT(x.CanonicalStart(c.document, text, nullptr, 0, nullptr, nullptr), 0);
      if (reserialised) {
        std::string out;
        ASSERT_EQ(x.Reserialise(text, true, false, false, true, true, out), 0);
        text = out;
      }
      const std::vector<CanonicalMark> before = Access::CanonicalMarks(x);
      std::vector<std::string> left;
      const std::string expected = OneByOne(before, text, mode, &left);
      ASSERT_NE(expected, text) << "the case puts marks back";

      std::string result;
      EXPECT_EQ(x.CanonicalEnd(text, result, mode, nullptr, nullptr), 0);
      EXPECT_EQ(result, expected);
      std::vector<std::string> remaining;
      for (const CanonicalMark& record : Access::CanonicalMarks(x)) {
        remaining.push_back(record.mark);
      }
      if (mode == 2) {
        EXPECT_EQ(remaining.size(), before.size()) << "mode 2 keeps every record";
      } else {
        EXPECT_EQ(remaining, left) << "the records found are forgotten, the others stay in order";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CanonicalMarkRestore, ::testing::Values(0, 1, 2));

// Records from two markings (an object marked first, then the container holding it) stand in
// the text out of their list order; a mark that also occurs in a later text is put back only at
// its first occurrence.
TEST(CanonicalMarkRestoreOrder, RecordsOutOfTextOrderAndRepeatedMarks) {
  MarkRestoreAccess x;
  std::string object;
  x.CanonicalStart("<o>&amp;<!--c-->&lt;</o>", object, nullptr, 0, nullptr, nullptr);
  std::string container;
  x.CanonicalStart("<!--top-->\n<r>&gt;<!--m-->&quot;</r>\n<!--tail-->", container, nullptr, 0,
                   nullptr, nullptr);
  const size_t close = container.find("</r>");
  container.insert(close, object + object);
  const std::vector<CanonicalMark> before = Access::CanonicalMarks(x);
  ASSERT_EQ(before.size(), 7u);
  for (const int32_t mode : {2, 0, 1}) {
    SCOPED_TRACE(mode);
    const std::string expected = OneByOne(Access::CanonicalMarks(x), container, mode, nullptr);
    std::string result;
    x.CanonicalEnd(container, result, mode, nullptr, nullptr);
    EXPECT_EQ(result, expected);
  }
  EXPECT_EQ(OneByOne(before, container, 2, nullptr),
            "<r>&gt;&quot;<o>&amp;&lt;</o><o>S100E<?pi-101?>S102E</o></r>");
}

}  // namespace
