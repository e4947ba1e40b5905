// Making a language current over tables of the tests' own, and the start-up load of text.dat from
// the program folder (run in child processes, since the program-wide tables only ever grow).
#include <gtest/gtest.h>

#include <filesystem>

#include "FrameFolders.h"
#include "FrameLog.h"
#include "LanguageBlockReader.h"
#include "LoadLanguageTexts.h"
#include "ProgramValues.h"
#include "ScreenTextKinds.h"
#include "SelectLanguage.h"
#include "TextBlockBytes.h"
#include "Utf.h"

using namespace kz4::texts;

namespace {

// `languages` blocks whose strings all name their language: "L<n>".
void LoadLanguages(int languages, LanguageTextLists& lists) {
  // Strings are gathered for all languages first and loaded in one go, so block n of the bytes
  // becomes language n. With 8 languages that makes 8 * 1818 strings.
  std::vector<std::u16string> strings;
  for (int language = 0; language < languages; ++language) {
    const std::u16string name = kz4::text::ToUtf16("L" + std::to_string(language));
    // Every position of a block gets the same text, so an entry of whichever kind tells which
    // language's table it was read from.
    strings.insert(strings.end(), kStringsPerBlock, name);
  }
  // A fatal assertion returns from this helper only. The calling test goes on with whatever
  // `lists` holds by then.
  ASSERT_EQ(AppendLanguageBlocks(kz4test::Utf16LeStrings(strings), lists), languages);
}

// Compares addresses, not texts: a current kind has to be the very table inside `lists`, not an
// equal copy. `lists` must therefore outlive `current`.
void ExpectCurrentLanguage(const LanguageTextLists& lists, const CurrentScreenTexts& current,
                           int language) {
  for (int k = 0; k < kScreenTextKindCount; ++k) {
    const auto kind = static_cast<ScreenTextKind>(k);
    EXPECT_EQ(&current[kind], &lists.Table(kind, language)) << "kind " << k;
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Moves on by one character after a hit, not by the length of `part`, so overlapping hits count
  // too: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

TEST(SelectLanguage, FirstSelectionSetsEveryKind) {
  frametest::FrameFolders folders;
  kz4test::SwitchFrameLogOn();
  LanguageTextLists lists;
  LoadLanguages(8, lists);
  CurrentScreenTexts current;
  // Before a selection a kind counts as not set, yet it can still be read and shows empty texts.
  EXPECT_FALSE(current.IsSet(ScreenTextKind::MainWindow));
  EXPECT_TRUE(current[ScreenTextKind::MainWindow][0].text.empty());
  int language = 3;
  // No language has the index -1, so the first selection can't be mistaken for a repeat of the
  // current one.
  int last = -1;
  SelectLanguageIn(lists, current, language, last);
  EXPECT_EQ(language, 3);
  EXPECT_EQ(last, 3);
  ExpectCurrentLanguage(lists, current, 3);
  // Entry 18 is the last of the 19 common messages, whose fields end at position 1814, just before
  // the closing fillers. It shows that the far end of the block was selected too.
  EXPECT_EQ(current[ScreenTextKind::CommonMessages][18].text, u"L3");
  const std::string text = kz4test::FrameLogText(folders);
  EXPECT_NE(text.find("start select language 3\r\n"), std::string::npos) << text;
  EXPECT_LT(text.find("start select language 3"), text.find("end select language\r\n"));
}

TEST(SelectLanguage, AnIndexOutsideTheLoadedLanguagesGivesPolish) {
  LanguageTextLists lists;
  LoadLanguages(6, lists);
  // The limit is the number of loaded languages, not the eight the program knows: with six loaded,
  // 0 to 5 are valid, so 6 and 7 fall back to 0 as 9 and the negative ones do.
  for (const int asked : {6, 7, 9, -3, -1}) {
    SCOPED_TRACE(asked);
    CurrentScreenTexts current;
    int language = asked;
    // The last language differs from 0, so the corrected index is a real change and the selection
    // has to be carried out. With 0 here the call would return without setting a table.
    int last = 4;
    SelectLanguageIn(lists, current, language, last);
    EXPECT_EQ(language, 0);
    EXPECT_EQ(last, 0);
    ExpectCurrentLanguage(lists, current, 0);
  }
}

TEST(SelectLanguage, TheSameIndexChangesNothingAndLogsNothing) {
  frametest::FrameFolders folders;
  kz4test::SwitchFrameLogOn();
  LanguageTextLists lists;
  LoadLanguages(8, lists);
  CurrentScreenTexts current;
  int language = 5;
  int last = -1;
  SelectLanguageIn(lists, current, language, last);
  // A reference moved by hand shows whether the second call touches any.
  current.Set(ScreenTextKind::DialogDesc, lists.Table(ScreenTextKind::DialogDesc, 1));
  // The log as the one real selection left it. Both later calls must leave it exactly so.
  const std::string before = kz4test::FrameLogText(folders);
  SelectLanguageIn(lists, current, language, last);
  EXPECT_EQ(kz4test::FrameLogText(folders), before);
  // Still the table of language 1 set by hand. A second pass over the kinds would have put
  // language 5 back.
  EXPECT_EQ(&current[ScreenTextKind::DialogDesc], &lists.Table(ScreenTextKind::DialogDesc, 1));
  // An index corrected to the current language is the same index too.
  language = 12;
  // Index 12 becomes 0 before it is compared with the last language, also 0, so the call ends
  // there. Comparing 12 with 0 first would start a new selection and add log lines.
  last = 0;
  SelectLanguageIn(lists, current, language, last);
  EXPECT_EQ(language, 0);
  EXPECT_EQ(kz4test::FrameLogText(folders), before);
  EXPECT_EQ(Count(before, "start select language"), 1u);
}

TEST(SelectLanguage, NoLoadedLanguageLeavesTheReferencesUnset) {
  LanguageTextLists lists;
  CurrentScreenTexts current;
  int language = 2;
  int last = -1;
  // With nothing loaded the index is still corrected to 0, but there is no table to refer to, so
  // the kinds stay unset.
  SelectLanguageIn(lists, current, language, last);
  EXPECT_EQ(language, 0);
  EXPECT_FALSE(current.IsSet(ScreenTextKind::MainWindow));
  // An unset kind still gives a table of its full size, so a screen may read its entries without
  // asking first whether a language was selected.
  EXPECT_EQ(current[ScreenTextKind::CommonMessages].EntryCount(), 19);
}

// The load fills the program-wide tables, which only ever grow: each case runs in a forked child
// that reports through its exit code (0 when nothing went wrong).
enum ChildResult { kChildOk = 0, kWrongCount = 2, kWrongText = 3, kWrongLog = 4, kWrongReport = 5 };

TEST(LoadLanguageTexts, LoadsTheGeneratedFileFromTheProgramFolder) {
  frametest::FrameFolders folders;
  // Folders and log are set up before the child is forked, so the child inherits both and can read
  // its own log before it exits.
  kz4test::SwitchFrameLogOn();
  EXPECT_EXIT(
      {
        g_szProgramDir = kz4::text::ToUtf16(std::filesystem::path(KZ4_TEXT_DAT).parent_path().string());
        bool reported = false;
        if (!LoadLanguageTextsOrReport([&](const std::u16string&) { reported = true; }) || reported) {
          // A failed expectation inside the child would not count in the parent, so each check
          // ends the child with an exit code of its own, which the parent compares with kChildOk.
          std::exit(kWrongReport);
        }
        if (g_pLanguageTexts.LanguageCount() != kLanguageCount) {
          std::exit(kWrongCount);
        }
        // "conf.xml" named a language that does not exist: Polish.
        g_nLanguage = 9;
        g_nLastLanguage = -1;
        SelectLanguage();
        if (g_nLanguage != 0 || g_pScreenTexts[ScreenTextKind::MainWindow][0].text != u"PODPIS") {
          std::exit(kWrongText);
        }
        g_nLanguage = 2;
        SelectLanguage();
        if (&g_pScreenTexts[ScreenTextKind::MainWindow] != &g_pLanguageTexts.Table(ScreenTextKind::MainWindow, 2)) {
          // The first selection left 0 as the last language, so 2 counts as a change and the
          // reference must move to the third table.
          std::exit(kWrongText);
        }
        const std::string text = kz4test::FrameLogText(folders);
        const size_t start = text.find("start load language\r\n");
        const size_t loaded = text.find("text.dat is loaded\r\n");
        const size_t end = text.find("end load language\r\n");
        std::exit(start < loaded && loaded < end && end != std::string::npos ? kChildOk : kWrongLog);
      },
      ::testing::ExitedWithCode(kChildOk), "");
}

// A file that is missing, empty or too short ends the same way: the load returns false, no
// language is added and one text holding both languages is handed to the callback.
TEST(LoadLanguageTexts, NoCompleteLanguageIsReportedInPolishAndEnglish) {
  const struct {
    const char* name;
    std::string content;  // of text.dat; nothing when the file is missing
    bool exists;
  } rows[] = {
      {"missing", "", false},
      {"empty", "", true},
      {"one string short of a block",
       [] {
         // 1817 strings are one less than a block needs. The incomplete block must be dropped
         // whole, not loaded with its last field empty.
         const auto bytes = kz4test::Utf16LeStrings(kz4test::NumberedStrings(kStringsPerBlock - 1));
         return std::string(bytes.begin(), bytes.end());
       }(),
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    frametest::FrameFolders folders;
    if (row.exists) {
      frametest::WriteBytes(folders.program() / "text.dat", row.content);
    }
    // Each row gets its own child, so the program-wide tables are empty at the start of each load.
    EXPECT_EXIT(
        {
          std::u16string shown;
          const bool loaded = LoadLanguageTextsOrReport([&](const std::u16string& text) { shown = text; });
          if (loaded || g_pLanguageTexts.LanguageCount() != 0) {
            std::exit(kWrongCount);
          }
          const bool bilingual = shown.find(u"Nie można wczytać") != std::u16string::npos &&
                                 shown.find(u"could not be read") != std::u16string::npos;
          std::exit(bilingual ? kChildOk : kWrongReport);
        },
        ::testing::ExitedWithCode(kChildOk), "");
  }
}
