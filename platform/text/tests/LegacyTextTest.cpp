// Text of unknown encoding: valid UTF-8 stays, anything else is read as Windows-1250.
#include <gtest/gtest.h>

#include "LegacyText.h"

namespace {

TEST(LegacyTextTest, Utf8ElseWindows1250) {
  const struct {
    const char* name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"UTF-8 Polish", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", u"Zażółć"},
      {"Windows-1250 Polish", "Za\xBF\xF3\xB3\xE6 \xB9\xEA\x9C", u"Zażółć ąęś"},
      {"plain ASCII", "Umowa", u"Umowa"},
      {"empty", "", u""},
      // 0x98 is not defined in Windows-1250: nothing is made up for it.
      {"neither", "a\x98", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kz4::text::Utf8OrCp1250ToUtf16(c.bytes), c.text);
  }
}

}  // namespace
