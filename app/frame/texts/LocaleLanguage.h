// The interface language of the user's locale, for a first start without a saved language.
#pragma once

#include <functional>
#include <string_view>

// The code of a language index ("pl", "ru", "en", "fr", "de", "bg", "it", "es"); empty outside
// 0 to 7.
std::string_view LanguageCode(int language);

// The language index of a locale name such as "pl_PL.UTF-8", "de_AT@euro" or "ru": its language
// part when it is one of the eight; -1 otherwise ("C", "POSIX", "ja_JP", empty).
int LanguageOfLocaleName(std::string_view name);

// Reads an environment variable: its value, or null when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// The language the C library would speak: the locale of messages is the first set and non-empty
// of LC_ALL, LC_MESSAGES and LANG; unless that is "C" or "POSIX", the entries of LANGUAGE (a
// colon-separated list) come first, in their order. The first candidate that names one of the
// eight languages gives its index; -1 when none does.
int LanguageFromLocale(const EnvironmentReader& environment);
int LanguageFromLocale();
