// The order in which the language chooser and the flag strip show the eight languages: the
// language index (block of text.dat) with positions 1 and 2 exchanged.
#pragma once

#include <array>
#include <string_view>

// The language index of a list position, and the list position of a language index: the same
// exchange both ways. Values other than 1 and 2 pass unchanged.
int LanguageListPosition(int languageOrPosition);

// The names in list order; fixed texts, the same in every language.
inline constexpr std::array<std::u16string_view, 8> kLanguageListNames = {
    u"Polski",   u"English",   u"Русский",  u"Français",
    u"Deutsch",  u"Български", u"Italiano", u"Español"};
