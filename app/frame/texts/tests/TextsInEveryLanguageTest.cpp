// Texts built once and kept in every language of the generated text.dat: each reads in any other
// language as its builder makes it there, built on a worker thread as well, and data that are no
// kept text stay as they are.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "CurrentScreenTexts.h"
#include "LanguageBlockReader.h"
#include "LanguageTextLists.h"
#include "SelectLanguage.h"
#include "TextsInEveryLanguage.h"

namespace {

constexpr int kPolish = 0;
constexpr int kRussian = 1;
constexpr int kEnglish = 2;

// The program-wide tables, loaded from the generated text.dat once for the binary.
void LoadProgramTexts() {
  if (g_pLanguageTexts.LanguageCount() > 0) {
    return;
  }
  std::ifstream in(KZ4_TEXT_DAT, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  ASSERT_EQ(kz4::texts::AppendLanguageBlocks(bytes, g_pLanguageTexts), 8);
}

void MakeCurrent(int language) {
  static int last = -1;
  SelectLanguageIn(g_pLanguageTexts, g_pScreenTexts, language, last);
}

// A text made of two table texts around data, as the verification worker builds its lines.
std::u16string Composed(const std::u16string& data) {
  return g_pScreenTexts[ScreenTextKind::PropertyAbout][0].text + u": " + data + u" - " +
         g_pScreenTexts[ScreenTextKind::PropertyAbout][1].text;
}

std::u16string ComposedIn(int language, const std::u16string& data) {
  return g_pLanguageTexts.Table(ScreenTextKind::PropertyAbout, language)[0].text + u": " + data +
         u" - " + g_pLanguageTexts.Table(ScreenTextKind::PropertyAbout, language)[1].text;
}

class TextsInEveryLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadProgramTexts();
    MakeCurrent(kPolish);
  }
  void TearDown() override { MakeCurrent(kPolish); }
};

TEST_F(TextsInEveryLanguageTest, KeptTextReadsInEveryLanguage) {
  TextsInEveryLanguage texts;
  const std::u16string polish = texts.Keep([] { return Composed(u"Jan Kowalski"); });
  ASSERT_EQ(polish, ComposedIn(kPolish, u"Jan Kowalski"));
  ASSERT_NE(ComposedIn(kPolish, u"x"), ComposedIn(kEnglish, u"x"));
  for (const int language : {kPolish, kRussian, kEnglish, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(language);
    EXPECT_EQ(texts.InLanguage(polish, language), ComposedIn(language, u"Jan Kowalski"));
  }
  // From any language into any other.
  EXPECT_EQ(texts.InLanguage(ComposedIn(kEnglish, u"Jan Kowalski"), kRussian),
            ComposedIn(kRussian, u"Jan Kowalski"));
  // The screens still read the current language.
  EXPECT_EQ(Composed(u"y"), ComposedIn(kPolish, u"y"));
}

TEST_F(TextsInEveryLanguageTest, OtherTextsStayAsTheyAre) {
  TextsInEveryLanguage texts;
  texts.Keep([] { return Composed(u"Jan Kowalski"); });
  EXPECT_EQ(texts.InLanguage(u"2026-12-16 12:01:35", kEnglish), u"2026-12-16 12:01:35");
  EXPECT_EQ(texts.InLanguage(ComposedIn(kPolish, u"Anna Nowak"), kEnglish),
            ComposedIn(kPolish, u"Anna Nowak"));
  EXPECT_EQ(texts.InLanguage(u"", kEnglish), u"");
  std::vector<std::u16string> lines = {ComposedIn(kPolish, u"Jan Kowalski"), u"CN=Jan Kowalski"};
  texts.PutInLanguage(lines, kEnglish);
  EXPECT_EQ(lines, (std::vector<std::u16string>{ComposedIn(kEnglish, u"Jan Kowalski"),
                                                u"CN=Jan Kowalski"}));
}

TEST_F(TextsInEveryLanguageTest, KeptOnAWorkerThread) {
  TextsInEveryLanguage texts;
  std::u16string built;
  std::thread worker([&] { built = texts.Keep([] { return Composed(u"Jan Kowalski"); }); });
  worker.join();
  EXPECT_EQ(built, ComposedIn(kPolish, u"Jan Kowalski"));
  EXPECT_EQ(texts.InLanguage(built, kEnglish), ComposedIn(kEnglish, u"Jan Kowalski"));
}

}  // namespace
