// The language switch that F5, the flag strip and the language chooser run after they have set
// g_nLanguage.
#pragma once

#include <functional>

class CKorvandelApp;

// SelectLanguage, then `applyTexts` (the main window re-applies the texts of its visible page
// and its own), then conf.xml is saved with the new language and nothing else changed in it: with
// its message after the chooser, silently otherwise.
void RunLanguageSwitch(CKorvandelApp& app, const std::function<void()>& applyTexts,
                       bool showSaveMessage);
