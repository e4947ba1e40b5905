// Where the repair pass takes a markup character as text, and how a place is named.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "XmlRepair.h"

namespace {

// Checks two functions on small literal texts: one finds the byte offset of the markup character
// that would be taken as text, the other turns such an offset into a line and column for people.
// Offsets count bytes from zero, while lines and columns count from one.
TEST(XmlRepairTest, MarkupTakenAsTextNamesTheFirstCharacterXmlRefusesThere) {
  const struct {
    const char* name;
    std::string text;
    // A character XML refuses wins over references standing before it: in the third row offset 9
    // is the bare '&', not the reference at 3.
    std::optional<size_t> at;
  } rows[] = {
      {"none hidden", "<a v=\"x\">y</a>", std::nullopt},
      {"references only: the first", "<a>&amp; &#65;</a>", 3},
      {"bare '&' behind references", "<a>&amp; & &#x41;</a>", 9},
      {"'&' without ';'", "<a>&amp x</a>", 3},
      {"'&#' without digits", "<a>&#x;</a>", 3},
      {"'<' in a double-quoted value", "<a v=\"&amp;<\"/>", 11},
      {"'<' in an apostrophe-quoted value", "<a v='<b>'/>", 6},
      {"'>' in a value is XML", "<a v='>' w=\"&\"/>", 12},
      {"']]>' in text", "<a>x>]]>y</a>", 7},
      {"bytes before the first '<' are not read", "& <a>x & y</a>", 7},
      {"no '<' before the last '>'", "x & y >", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(kz4::xml::MarkupTakenAsText(row.text), row.at);
  }
}

TEST(XmlRepairTest, PlaceCountsLinesAndCharacters) {
  const struct {
    const char* name;
    std::string text;
    size_t offset;
    const char* place;
  } rows[] = {
      {"first byte", "<a/>", 0, "line 1, column 1"},
      {"behind line feeds", "<a>\n\n x</a>", 6, "line 3, column 2"},
      {"CR LF is one line end", "<a>\r\nx</a>", 5, "line 2, column 1"},
      {"a lone CR ends a line", "<a>\rx</a>", 4, "line 2, column 1"},
      {"a two-byte character is one column", "<a>\xC5\x81x</a>", 5, "line 1, column 5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // In the last row 'x' is byte 5, behind three ASCII characters and one of two bytes, so it is
    // the fifth character.
    EXPECT_EQ(kz4::xml::PlaceOf(row.text, row.offset), row.place);
  }
}

}  // namespace
