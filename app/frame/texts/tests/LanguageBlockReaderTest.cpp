// The text.dat loader on bytes laid out by hand: block counting, string ends, escapes, values and
// the fillers.
#include <gtest/gtest.h>

#include "LanguageBlockReader.h"
#include "ScreenTextKinds.h"
#include "TextBlockBytes.h"
#include "TextFields.h"

using namespace kz4::texts;
using kz4test::NumberedStrings;
using kz4test::Utf16LeStrings;

namespace {

// Widens character by character, which is right for ASCII only.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// One block whose string at `position` is `text`, every other string "x<position>".
std::vector<std::u16string> BlockWith(int position, const std::u16string& text) {
  // The other strings name their own position, so a string read from the wrong place shows where
  // it came from.
  std::vector<std::u16string> block;
  for (int p = 0; p < kStringsPerBlock; ++p) {
    block.push_back(p == position ? text : U16("x" + std::to_string(p)));
  }
  return block;
}

int Load(const std::vector<unsigned char>& bytes, LanguageTextLists& lists) {
  return AppendLanguageBlocks(bytes, lists);
}

}  // namespace

// A block counts only when all its 1818 strings are ended. The last row has 7 * 1818 - 1 = 12725
// strings, which is six blocks and 1817 strings over, so the seventh is dropped. The five extra
// strings after eight blocks must not become a ninth language.
TEST(LanguageBlockReader, CountsCompleteBlocksOnly) {
  struct Row {
    const char* name;
    int strings;
    int languages;
  };
  const Row rows[] = {
      {"nothing", 0, 0},
      {"1817 strings", kStringsPerBlock - 1, 0},
      {"one block", kStringsPerBlock, 1},
      {"eight blocks", 8 * kStringsPerBlock, 8},
      {"eight blocks and five strings", 8 * kStringsPerBlock + 5, 8},
      {"six blocks and one string short", 7 * kStringsPerBlock - 1, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh lists for each row, because loading appends to what is already there.
    LanguageTextLists lists;
    EXPECT_EQ(Load(Utf16LeStrings(NumberedStrings(row.strings)), lists), row.languages);
    EXPECT_EQ(lists.LanguageCount(), row.languages);
  }
}

TEST(LanguageBlockReader, EveryFieldIsTheStringOfItsPosition) {
  // Strings numbered through two blocks; values need digits, so a value string is its position.
  std::vector<std::u16string> strings;
  // The number runs on through both blocks, so a field taken from the wrong language fails as well
  // as one from the wrong position. Value strings go without the "s", because "s13" would be read
  // as 0.
  for (int i = 0; i < 2 * kStringsPerBlock; ++i) {
    const auto place = KindAtPosition(i % kStringsPerBlock);
    const bool isValue = place && place->offset % kFieldsPerEntry == 1;
    strings.push_back(U16((isValue ? "" : "s") + std::to_string(i)));
  }
  LanguageTextLists lists;
  ASSERT_EQ(Load(Utf16LeStrings(strings), lists), 2);
  for (int language = 0; language < 2; ++language) {
    for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
      const ScreenTexts& table = lists.Table(info.kind, language);
      ASSERT_EQ(table.Kind(), info.kind);
      ASSERT_EQ(table.EntryCount(), info.entries);
      for (int n = 0; n < info.entries; ++n) {
        SCOPED_TRACE(std::string(info.name) + " " + std::to_string(n));
        // For language 1 and MainWindow's entry 0 this is 1818 + 12 + 0 = 1830, so the entry must
        // hold "s1830", 1831 and "s1832".
        const int first = language * kStringsPerBlock + info.FirstPosition() + n * kFieldsPerEntry;
        EXPECT_EQ(table[n].text, U16("s" + std::to_string(first)));
        EXPECT_EQ(table[n].value, first + 1);
        EXPECT_EQ(table[n].secondText, U16("s" + std::to_string(first + 2)));
      }
    }
  }
  // Position 12 is MainWindow's first text, 1814 CommonMessages' last second text.
  EXPECT_EQ(lists.Table(ScreenTextKind::MainWindow, 0)[0].text, u"s12");
  // CommonMessages' entry 18 ends at position 1814, which in the second block is string 1818 +
  // 1814 = 3632.
  EXPECT_EQ(lists.Table(ScreenTextKind::CommonMessages, 1)[18].secondText,
            U16("s" + std::to_string(kStringsPerBlock + 1814)));
}

TEST(LanguageBlockReader, FillersAndTheBlockEndReachNoTable) {
  // A marker in every filler position and at 1817; no table may hold it.
  std::vector<std::u16string> strings;
  // Positions that belong to an entry are left empty, so a text found in a table can only be a
  // misplaced marker.
  for (int p = 0; p < kStringsPerBlock; ++p) {
    strings.push_back(KindAtPosition(p) ? u"" : u"FILLER");
  }
  LanguageTextLists lists;
  ASSERT_EQ(Load(Utf16LeStrings(strings), lists), 1);
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    const ScreenTexts& table = lists.Table(info.kind, 0);
    for (int n = 0; n < info.entries; ++n) {
      // The values are not compared: "FILLER" has no digits and would read as 0, just like an
      // empty string.
      EXPECT_TRUE(table[n].text.empty()) << info.name << " " << n;
      EXPECT_TRUE(table[n].secondText.empty()) << info.name << " " << n;
    }
  }
}

// A search for two zero bytes at any offset would cut this text after its first byte, so the
// reader has to step by whole units.
TEST(LanguageBlockReader, StringsEndOnlyAtZeroUnitsOnEvenOffsets) {
  // U+0041 then U+4100: bytes 41 00 00 41, a zero pair at offset 1 that ends nothing.
  const std::u16string text = u"A\u4100B";
  std::vector<unsigned char> bytes = Utf16LeStrings(BlockWith(12, text));
  LanguageTextLists lists;
  ASSERT_EQ(Load(bytes, lists), 1);
  EXPECT_EQ(lists.Table(ScreenTextKind::MainWindow, 0)[0].text, text);
  // The second text two positions on shows that the strings after this one have not shifted.
  EXPECT_EQ(lists.Table(ScreenTextKind::MainWindow, 0)[0].secondText, u"x14");
}

TEST(LanguageBlockReader, AnOddLastByteIsIgnored) {
  std::vector<unsigned char> bytes = Utf16LeStrings(NumberedStrings(kStringsPerBlock));
  // The extra byte is half a unit and can neither start a string nor spoil the complete block
  // before it.
  bytes.push_back('z');
  LanguageTextLists lists;
  EXPECT_EQ(Load(bytes, lists), 1);
  // An odd byte that would complete the last terminator does not.
  std::vector<unsigned char> cut = Utf16LeStrings(NumberedStrings(kStringsPerBlock));
  // Half of the last end mark is gone, so only 1817 strings are ended and the block is incomplete.
  cut.pop_back();
  LanguageTextLists none;
  EXPECT_EQ(Load(cut, none), 0);
}

TEST(LanguageBlockReader, LineBreakEscapes) {
  const struct {
    std::u16string written;
    std::u16string shown;
  } rows[] = {
      {u"one\\r\\ntwo", u"one\r\ntwo"},
      {u"one\\R\\Ntwo", u"one\r\ntwo"},
      {u"one\\r\\Ntwo", u"one\\r\\Ntwo"},
      {u"one\\ntwo", u"one\\ntwo"},
      {u"a\\r\\nb\\R\\Nc\\r\\nd", u"a\r\nb\r\nc\r\nd"},
      {u"\\r\\r\\n\\n", u"\\r\r\n\\n"},
  };
  // In these literals "\\" is one backslash. The last row reads \r\r\n\n: only the middle \r\n is
  // a complete escape, and the lone \r before it and \n after it stay as written.
  for (const auto& row : rows) {
    LanguageTextLists lists;
    ASSERT_EQ(Load(Utf16LeStrings(BlockWith(12, row.written)), lists), 1);
    EXPECT_EQ(lists.Table(ScreenTextKind::MainWindow, 0)[0].text, row.shown);
  }
}

// "- 5" gives 0 because the digits must follow the sign directly, while blanks before the number
// are skipped. Numbers beyond the range stop at its ends: 2147483648 becomes 2147483647. The
// lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
TEST(LanguageBlockReader, ValuesAreReadAsDecimalNumbers) {
  const struct {
    std::u16string written;
    int32_t value;
  } rows[] = {
      {u" 120", 120},          {u"-5", -5},           {u"12ab", 12},
      {u"", 0},                {u"ab", 0},            {u"+7", 7},
      {u"\t 42", 42},          {u"- 5", 0},           {u"2147483647", 2147483647},
      {u"2147483648", 2147483647},                    {u"-2147483648", -2147483647 - 1},
      {u"-99999999999999999999", -2147483647 - 1},    {u"007", 7},
  };
  for (const auto& row : rows) {
    LanguageTextLists lists;
    // Position 13 is the value of MainWindow's entry 0.
    ASSERT_EQ(Load(Utf16LeStrings(BlockWith(13, row.written)), lists), 1);
    EXPECT_EQ(lists.Table(ScreenTextKind::MainWindow, 0)[0].value, row.value)
        << std::string(row.written.begin(), row.written.end());
  }
}

// A second load adds language 1 and leaves language 0 as it was.
TEST(LanguageBlockReader, AppendsAfterEarlierLanguages) {
  LanguageTextLists lists;
  ASSERT_EQ(Load(Utf16LeStrings(BlockWith(12, u"first")), lists), 1);
  const ScreenTexts* firstTable = &lists.Table(ScreenTextKind::MainWindow, 0);
  ASSERT_EQ(Load(Utf16LeStrings(BlockWith(12, u"second")), lists), 1);
  EXPECT_EQ(lists.LanguageCount(), 2);
  // The table must also stay at its address, because a pointer or reference to it may be held
  // while more languages are loaded.
  EXPECT_EQ(&lists.Table(ScreenTextKind::MainWindow, 0), firstTable);
  EXPECT_EQ(lists.Table(ScreenTextKind::MainWindow, 1)[0].text, u"second");
}
