// The seven texts of the menu in each language of the program: the submenu's title, its five
// signing items from the top (the document kinds of the simple signing page), and the verify
// item. They are taken from the program's text source when the menu is built.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MenuTexts {
  std::string_view title;
  std::array<std::string_view, 5> items;
  std::string_view verify;
};

// The program's languages, in the order of its texts.
enum class MenuLanguage { Polish, Russian, English, French, German, Bulgarian, Italian, Spanish };

const MenuTexts& MenuTextsFor(MenuLanguage language);

// "pl", "ru", "en", "fr", "de", "bg", "it" or "es"; nothing for any other code.
std::optional<MenuLanguage> MenuLanguageFromCode(std::string_view code);

// The language of the desktop from its locale names in order of preference (as GLib lists them
// from LANGUAGE, LC_ALL, LC_MESSAGES and LANG: "pl_PL.UTF-8", "pl_PL", "pl", "C"): the first
// whose language is one of the program's; English when none is.
MenuLanguage MenuLanguageFromLocales(const std::vector<std::string>& localeNames);
