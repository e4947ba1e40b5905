// The tools' section of the generated text.dat: every text of the installation checker and of
// korvandel-certs in all eight languages, with the same placeholders as the English one, read back
// as the source gives it; a section cut short or a language outside the eight reads as none; and
// the placeholders are filled as written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "TextFields.h"
#include "TextSource.h"
#include "ToolTexts.h"
#include "Utf.h"

using namespace kz4::texts;

namespace {

// Index into kLanguages and into a source row's languages; the English text is the measure for the
// placeholders of the others.
constexpr int kEnglish = 2;
const char* const kLanguages[kLanguageCount] = {"Polish", "Russian", "English", "French",
                                                "German", "Bulgarian", "Italian", "Spanish"};

std::vector<unsigned char> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the distinct placeholders %1 to %9, so a translation may reorder or repeat them: "%2 %1
// %2" gives %1 and %2, while "100% %" gives none.
std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> found;
  // The npos test has to come first, because npos + 1 wraps to 0; the second test ends the loop at
  // a percent sign that is the last character, before text[at + 1] is read.
  for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at + 1)) {
    if (text[at + 1] >= '1' && text[at + 1] <= '9') {
      found.insert(text.substr(at, 2));
    }
  }
  return found;
}

}  // namespace

TEST(ToolTexts, EveryTextInEveryLanguageAsTheSourceGivesIt) {
  const std::vector<unsigned char> sourceBytes = ReadBytes(KZ4_TEXT_SOURCE);
  TextSource source;
  std::string error;
  ASSERT_TRUE(TextSource::Read(std::string(sourceBytes.begin(), sourceBytes.end()), source, error)) << error;
  const std::vector<unsigned char> bytes = ReadBytes(KZ4_TEXT_DAT);
  for (const ToolTextKindInfo& info : ToolTextKinds()) {
    // English is read once per kind, ahead of the languages, since each of them is compared with
    // it.
    const std::optional<ToolTexts> english = ToolTexts::Read(bytes, info.kind, kEnglish);
    ASSERT_TRUE(english.has_value()) << info.name;
    for (int language = 0; language < kLanguageCount; ++language) {
      const std::optional<ToolTexts> texts = ToolTexts::Read(bytes, info.kind, language);
      ASSERT_TRUE(texts.has_value()) << info.name << " " << kLanguages[language];
      EXPECT_EQ(texts->Language(), language);
      for (int entry = 0; entry < info.entries; ++entry) {
        SCOPED_TRACE(std::string(kLanguages[language]) + " " + std::string(info.name) + " " + std::to_string(entry));
        std::u16string expected;
        ASSERT_TRUE(kz4::text::Utf8ToUtf16(source.ToolRow(info.kind, entry).languages[static_cast<size_t>(language)].text,
                                           expected));
        // The source keeps line breaks as written escapes, so the expected text takes this step
        // before it is compared with what the section holds.
        ApplyLineBreakEscapes(expected);
        EXPECT_EQ(texts->Text(entry), kz4::text::ToUtf8(expected));
        // Fails for an empty text and for one of spaces alone, which the comparison above would
        // accept if the source had the same.
        EXPECT_NE(texts->Text(entry).find_first_not_of(' '), std::string::npos);
        EXPECT_EQ(Placeholders(texts->Text(entry)), Placeholders(english->Text(entry)));
      }
    }
  }
}

namespace {

// The bytes of the first `count` strings, terminators included.
std::vector<unsigned char> FirstStrings(const std::vector<unsigned char>& bytes, size_t count) {
  // Walks in two-byte steps and counts a string at each pair of zero bytes. The step past that
  // pair comes before the count is tested, so the terminator is kept: for 'a', 0, 0, 0 and a count
  // of 1, all four bytes return. A count beyond the data gives all whole pairs.
  size_t strings = 0;
  size_t at = 0;
  for (; at + 1 < bytes.size() && strings < count; at += 2) {
    strings += bytes[at] == 0 && bytes[at + 1] == 0 ? 1 : 0;
  }
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)};
}

}  // namespace

// Without its last two bytes the file leaves the last string of language 7 open, so that language
// reads as none, while language 0, which lies further forward, still reads.
TEST(ToolTexts, ASectionCutShortOrAnUnknownLanguageReadsAsNone) {
  const std::vector<unsigned char> bytes = ReadBytes(KZ4_TEXT_DAT);
  // The eight blocks hold 8 * 1818 = 14544 strings, and the tools' strings follow them; the row
  // that keeps just those 14544 has no section at all.
  const size_t all = 8u * 1818u + 8u * static_cast<size_t>(kToolStringsPerLanguage);
  const struct {
    const char* name;
    size_t strings;  // the strings kept
    size_t droppedBytes;  // then taken away from the end
    ToolTextKind kind;
    int language;
    bool read;
  } rows[] = {
      {"whole file, last language", all, 0, ToolTextKind::CertsTool, 7, true},
      {"last terminator missing", all, 2, ToolTextKind::CertsTool, 7, false},
      {"last terminator missing, first language", all, 2, ToolTextKind::InstallChecker, 0, true},
      {"the eight blocks alone, as before the section", 8u * 1818u, 0, ToolTextKind::InstallChecker, 0, false},
      {"language 8", all, 0, ToolTextKind::InstallChecker, 8, false},
      {"language -1", all, 0, ToolTextKind::InstallChecker, -1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> cut = FirstStrings(bytes, row.strings);
    // The sizes are unsigned, so a row may not drop more bytes than its kept strings have.
    cut.resize(cut.size() - row.droppedBytes);
    EXPECT_EQ(ToolTexts::Read(cut, row.kind, row.language).has_value(), row.read);
  }
}

// A placeholder without an argument stays in the text, as %3 does with one argument, and so does a
// percent sign with no digit after it.
TEST(ToolTexts, PlaceholdersAreFilledAsWritten) {
  const struct {
    const char* text;
    std::vector<std::string> arguments;
    const char* expected;
  } rows[] = {
      {"%1: %2.", {"a", "b"}, "a: b."},
      {"%2 %1 %2", {"x", "y"}, "y x y"},
      {"%1 and %3", {"only"}, "only and %3"},
      {"100% %", {"z"}, "100% %"},
      {"ends with %", {}, "ends with %"},
      {"%1%1", {"ab"}, "abab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::string out;
    // A braced list has its length fixed in the source, so the argument counts need separate
    // calls. The default passes two arguments; a row with three needs a case of its own.
    switch (row.arguments.size()) {
      case 0: out = FormatToolText(row.text, {}); break;
      case 1: out = FormatToolText(row.text, {row.arguments[0]}); break;
      default: out = FormatToolText(row.text, {row.arguments[0], row.arguments[1]}); break;
    }
    EXPECT_EQ(out, row.expected);
  }
}
