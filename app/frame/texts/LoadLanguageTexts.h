// Start-up loading of the language texts from text.dat in the program folder.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "LanguageTextLists.h"
#include "NoLanguageTexts.h"

// Reads text.dat of the program folder into g_pLanguageTexts, with its log lines.
void LoadLanguageTexts();

// LoadLanguageTexts, then, when no complete language was loaded, `showError` with
// kNoLanguageTextsMessage (NoLanguageTexts.h). False tells start-up to end the program with a
// failure status instead of running with empty texts.
bool LoadLanguageTextsOrReport(const std::function<void(const std::u16string&)>& showError);
