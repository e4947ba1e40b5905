/*
 * Selects the language first so that applyTexts reads the new texts, then saves; an empty
 * applyTexts is skipped.
 */
#include "LanguageSwitch.h"

#include "KorvandelApp.h"
#include "SelectLanguage.h"

void RunLanguageSwitch(CKorvandelApp& app, const std::function<void()>& applyTexts,
                       bool showSaveMessage) {
  SelectLanguage();
  if (applyTexts) {
    applyTexts();
  }
  app.SaveLanguage(showSaveMessage ? 1 : 0);
}
