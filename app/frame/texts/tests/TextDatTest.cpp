// The text.dat the build generates from the repository's text source: its layout, that loading
// it gives back every text and value of the source, and that every entry a built screen reads
// has a text in all eight languages.
#include <gtest/gtest.h>

#include <QChar>

#include <fstream>
#include <iterator>

#include "LanguageBlockReader.h"
#include "TextFields.h"
#include "TextSource.h"
#include "Utf.h"

using namespace kz4::texts;

namespace {

// The bytes are unsigned so that values from 0x80 up don't turn negative when they are joined to
// 16-bit units. A file that can't be opened records a failure and gives an empty vector, since a
// fatal assertion can't be used in a function that returns a value.
std::vector<unsigned char> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A parse error only records a failure with the reader's message. The caller still gets the source
// as far as it was filled.
TextSource ReadSource() {
  const std::vector<unsigned char> bytes = ReadBytes(KZ4_TEXT_SOURCE);
  TextSource source;
  std::string error;
  EXPECT_TRUE(TextSource::Read(std::string(bytes.begin(), bytes.end()), source, error)) << error;
  return source;
}

// The strings of the file, split at every 16-bit zero on an even offset.
std::vector<std::u16string> Strings(const std::vector<unsigned char>& bytes) {
  // Starts with one open string, and each zero closes it and opens the next, so n terminators give
  // n + 1 strings. The units A, 0, B, 0 give "A", "B" and an empty last one.
  std::vector<std::u16string> strings(1);
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    // Low byte first: the bytes 41 01 join to 0x0141.
    const char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (unit == 0) {
      strings.emplace_back();
    } else {
      strings.back().push_back(unit);
    }
  }
  return strings;
}

// The order is that of the blocks in text.dat, so the position here is the language index. The
// names appear only in failure messages.
const char* const kLanguages[kLanguageCount] = {"Polish", "Russian", "English", "French",
                                                "German", "Bulgarian", "Italian", "Spanish"};

}  // namespace

TEST(TextDat, HoldsEightCompleteBlocksWithEmptyFillers) {
  const std::vector<unsigned char> bytes = ReadBytes(KZ4_TEXT_DAT);
  // An odd length would mean half a unit at the end, which the split below ignores without a word.
  ASSERT_EQ(bytes.size() % 2, 0u);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  std::vector<std::u16string> strings = Strings(bytes);
  // A file that ends with a terminator leaves one empty string open. It belongs to no block and
  // has to go before the strings are counted.
  ASSERT_TRUE(strings.back().empty());  // after the last terminator
  strings.pop_back();
  // The eight blocks, then the tools' section, shorter than a block.
  ASSERT_EQ(strings.size(), 8u * 1818u + 8u * static_cast<size_t>(kToolStringsPerLanguage));
  // Cuts off the tools' section. Its strings don't follow the block layout, so the position worked
  // out below would mean nothing for them.
  strings.resize(8u * 1818u);
  for (size_t i = 0; i < strings.size(); ++i) {
    // Position within the block: string 3633 is 1818 + 1815, so it is position 1815 of block 1, a
    // filler that must be empty.
    const int position = static_cast<int>(i % kStringsPerBlock);
    if (!KindAtPosition(position)) {
      EXPECT_TRUE(strings[i].empty()) << "position " << position << " of block " << i / kStringsPerBlock;
    }
  }
}

TEST(TextDat, LoadingGivesBackTheSource) {
  const TextSource source = ReadSource();
  LanguageTextLists lists;
  // The tools' section after the eight blocks must not count as a ninth language. It is shorter
  // than a block, so the loader stops at eight.
  ASSERT_EQ(AppendLanguageBlocks(ReadBytes(KZ4_TEXT_DAT), lists), kLanguageCount);
  for (int language = 0; language < kLanguageCount; ++language) {
    for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
      const ScreenTexts& table = lists.Table(info.kind, language);
      for (int n = 0; n < info.entries; ++n) {
        SCOPED_TRACE(std::string(kLanguages[language]) + " " + std::string(info.name) + " " +
                     std::to_string(n));
        // The source keeps one row per kind and entry with all languages side by side, while the
        // loaded lists keep one table per language. The same language index picks from both.
        const SourceText& expected = source.Row(info.kind, n).languages[static_cast<size_t>(language)];
        std::u16string shown;
        // The source is UTF-8 with escaped line breaks, while a loaded table holds UTF-16 with the
        // escapes applied. The expected text takes both steps before it is compared.
        ASSERT_TRUE(kz4::text::Utf8ToUtf16(expected.text, shown));
        ApplyLineBreakEscapes(shown);
        EXPECT_EQ(table[n].text, shown);
        EXPECT_EQ(table[n].value, expected.value);
        // The generated file leaves the third field of each triple empty, so texts come from the
        // first field alone.
        EXPECT_TRUE(table[n].secondText.empty());
      }
    }
  }
}

TEST(TextDat, EveryEntryABuiltScreenReadsHasATextInAllLanguages) {
  LanguageTextLists lists;
  ASSERT_EQ(AppendLanguageBlocks(ReadBytes(KZ4_TEXT_DAT), lists), kLanguageCount);
  int checked = 0;
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    for (const int n : info.readEntries) {
      for (int language = 0; language < kLanguageCount; ++language) {
        const std::u16string& text = lists.Table(info.kind, language)[n].text;
        // A text made only of spaces fails as well as an empty one: both give npos here.
        EXPECT_NE(text.find_first_not_of(u' '), std::u16string::npos)
            << kLanguages[language] << " " << info.name << " " << n;
        ++checked;
      }
    }
  }
  // Without this the test would pass unnoticed if no kind listed an entry that is read.
  EXPECT_GT(checked, 0);
}

// Pins the wording itself, where the comparison with the source would accept whatever the source
// says. Language 0 is Polish, and the match is exact, down to the space after "ver.".
TEST(TextDat, PolishCaptionsAreTheProgramsOwn) {
  const struct {
    ScreenTextKind kind;
    int entry;
    const char* polish;
  } rows[] = {
      {ScreenTextKind::MainWindow, 0, "PODPIS"},
      {ScreenTextKind::MainWindow, 1, "Podpisywanie"},
      {ScreenTextKind::MainWindow, 2, "WERYFIKACJA PODPISU"},
      {ScreenTextKind::MainWindow, 4, "ROZSZERZENIE PODPISU"},
      {ScreenTextKind::MainWindow, 6, "KONFIGURACJA PROGRAMU"},
      {ScreenTextKind::MainWindow, 8, "O PROGRAMIE"},
      {ScreenTextKind::PropertyAbout, 0, "Kreator podpisu elektronicznego"},
      {ScreenTextKind::PropertyAbout, 1, "Instrukcja obsługi"},
      {ScreenTextKind::PropertyAbout, 2,
       "Korvandel składa zaawansowane podpisy elektroniczne XAdES pod plikami, opatruje je "
       "znacznikiem czasu, "
       "dodaje dane weryfikacyjne, rozszerza i kontrasygnuje podpisy oraz weryfikuje je na "
       "podstawie list CRL, "
       "odpowiedzi OCSP i list zaufanych."},
      {ScreenTextKind::CommonMessages, 13, "Korvandel ver. "},
  };
  LanguageTextLists lists;
  ASSERT_EQ(AppendLanguageBlocks(ReadBytes(KZ4_TEXT_DAT), lists), kLanguageCount);
  for (const auto& row : rows) {
    EXPECT_EQ(kz4::text::ToUtf8(lists.Table(row.kind, 0)[row.entry].text), row.polish);
  }
}

// Texts a message box or a status line shows alone read as sentences in every language: a
// capital first and a full stop last.
TEST(TextDat, MessagesShownAloneAreSentences) {
  const struct {
    ScreenTextKind kind;
    int entry;
    const char* what;
  } rows[] = {
      {ScreenTextKind::PropertyEasyVerify, 67, "the file holds no XAdES signature"},
      {ScreenTextKind::PropertyEasyAppend, 32, "the extension page's refusal of such a file"},
      {ScreenTextKind::PropageConfSign, 15, "the simple signing page: the file was not signed"},
      {ScreenTextKind::PropertyEasy, 52, "the simple signing page: the file has been signed"},
  };
  LanguageTextLists lists;
  ASSERT_EQ(AppendLanguageBlocks(ReadBytes(KZ4_TEXT_DAT), lists), kLanguageCount);
  for (const auto& row : rows) {
    for (int language = 0; language < kLanguageCount; ++language) {
      SCOPED_TRACE(std::string(kLanguages[language]) + ": " + row.what);
      const std::u16string& text = lists.Table(row.kind, language)[row.entry].text;
      // Must be fatal: front() and back() of an empty string are undefined.
      ASSERT_FALSE(text.empty());
      // QChar knows capitals beyond ASCII, which the Cyrillic texts in Russian and Bulgarian need.
      EXPECT_TRUE(QChar(text.front()).isUpper());
      EXPECT_EQ(text.back(), u'.');
    }
  }
}
