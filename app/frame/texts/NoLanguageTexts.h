// What a program says when text.dat gives it no texts: in Polish and in English, since no
// language texts exist to choose from.
#pragma once

inline constexpr char16_t kNoLanguageTextsMessage[] =
    u"Nie można wczytać tekstów programu z pliku text.dat. Program zostanie zamknięty.\n\n"
    u"The program's texts could not be read from text.dat. The program will close.";
