// Start-up loading of the language texts from text.dat in the program folder.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "LanguageTextLists.h"

// Reads text.dat of the program folder into g_pLanguageTexts, with its log lines.
void LoadLanguageTexts();

// The text shown when text.dat gives no language: in Polish and in English, since no language
// texts exist to choose from.
inline constexpr char16_t kNoLanguageTextsMessage[] =
    u"Nie można wczytać tekstów programu z pliku text.dat. Program zostanie zamknięty.\n\n"
    u"The program's texts could not be read from text.dat. The program will close.";

// LoadLanguageTexts, then, when no complete language was loaded, `showError` with the message
// above. False tells start-up to end the program with a failure status instead of running with
// empty texts.
bool LoadLanguageTextsOrReport(const std::function<void(const std::u16string&)>& showError);
