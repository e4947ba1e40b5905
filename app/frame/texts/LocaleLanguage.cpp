/*
 * Maps locale settings to an index into the language code table. The environment is reached
 * through a passed-in reader, and the overload without arguments supplies std::getenv. Both the
 * LANGUAGE entries and the message locale go through the same name parser, where -1 means no match
 * and lets the search go on.
 */
#include "LocaleLanguage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace {

// Language codes in language index order: the block order of the language texts.
constexpr std::array<std::string_view, 8> kLanguageCodes = {"pl", "ru", "en", "fr",
                                                            "de", "bg", "it", "es"};

bool IsCLocale(std::string_view name) {
  // "C.UTF-8" is the C locale with UTF-8 characters: no language either.
  return name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}

// An unset variable becomes an empty view, since a string_view must not be built from null.
std::string_view Setting(const EnvironmentReader& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::string_view LanguageCode(int language) {
  if (language < 0 || language >= static_cast<int>(kLanguageCodes.size())) {
    return {};
  }
  return kLanguageCodes[static_cast<size_t>(language)];
}

int LanguageOfLocaleName(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  const std::string_view language = name.substr(0, name.find_first_of("_.@"));
  for (size_t index = 0; index < kLanguageCodes.size(); ++index) {
    const std::string_view code = kLanguageCodes[index];
    // Setting bit 0x20 lowers ASCII capitals, so "PL" matches "pl". The size test comes first
    // because std::equal reads as many characters of the code as the name has.
    if (language.size() == code.size() &&
        std::equal(language.begin(), language.end(), code.begin(),
                   [](char a, char b) { return (a | 0x20) == b; })) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

int LanguageFromLocale(const EnvironmentReader& environment) {
  std::string_view messages;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    messages = Setting(environment, name);
    if (!messages.empty()) {
      break;
    }
  }
  if (messages.empty() || IsCLocale(messages)) {
    return -1;  // the C library speaks no language then, and ignores LANGUAGE
  }
  std::string_view list = Setting(environment, "LANGUAGE");
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const int language = LanguageOfLocaleName(list.substr(0, colon));
    if (language >= 0) {
      return language;
    }
    // Drops the entry just tried: "ja:de" gives -1 for "ja", then "de" returns 4. Without a colon
    // the list becomes empty and the loop ends.
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return LanguageOfLocaleName(messages);
}

int LanguageFromLocale() {
  return LanguageFromLocale([](const char* name) { return std::getenv(name); });
}
