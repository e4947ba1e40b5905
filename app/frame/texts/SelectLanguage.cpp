#include "SelectLanguage.h"

#include "AppLog.h"
#include "ProgramValues.h"
#include "QtTranslations.h"
#include "Utf.h"

void SelectLanguageIn(const LanguageTextLists& lists, CurrentScreenTexts& current, int& language,
                      int& lastLanguage) {
  if (language < 0 || language >= lists.LanguageCount()) {
    language = 0;
  }
  if (language == lastLanguage) {
    return;
  }
  lastLanguage = language;
  WriteAppLog(u"start select language " + kz4::text::ToUtf16(std::to_string(language)));
  // With no language loaded there is no table to point to; the references stay as they are.
  if (language < lists.LanguageCount()) {
    for (int k = 0; k < kScreenTextKindCount; ++k) {
      const auto kind = static_cast<ScreenTextKind>(k);
      current.Set(kind, lists.Table(kind, language));
    }
  }
  WriteAppLog(u"end select language");
}

void SelectLanguage() {
  const int before = g_nLastLanguage;
  SelectLanguageIn(g_pLanguageTexts, g_pScreenTexts, g_nLanguage, g_nLastLanguage);
  // Qt's own buttons and choosers follow every change of the interface language.
  if (g_nLastLanguage != before) {
    LoadQtTranslations(g_nLanguage);
  }
}
