// The seven texts of the menu in each language it is built for: the submenu's title, its five
// signing items from the top, and the verify item.
#pragma once

#include <array>
#include <optional>
#include <string_view>

struct MenuTexts {
  std::string_view title;
  std::array<std::string_view, 5> items;
  std::string_view verify;
};

enum class MenuLanguage { Polish, English, German, Bulgarian };

const MenuTexts& MenuTextsFor(MenuLanguage language);

// "pl", "en", "de" or "bg"; nothing for any other code.
std::optional<MenuLanguage> MenuLanguageFromCode(std::string_view code);
