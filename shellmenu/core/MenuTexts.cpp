#include "MenuTexts.h"

#include <cstddef>

// kGeneratedMenuTexts: one MenuTexts per language, in MenuLanguage order.
#include "GeneratedMenuTexts.h"

namespace {

constexpr std::string_view kCodes[] = {"pl", "ru", "en", "fr", "de", "bg", "it", "es"};
static_assert(std::size(kCodes) == std::size(kGeneratedMenuTexts));

}  // namespace

const MenuTexts& MenuTextsFor(MenuLanguage language) {
  const auto index = static_cast<size_t>(language);
  return kGeneratedMenuTexts[index < std::size(kGeneratedMenuTexts) ? index : static_cast<size_t>(MenuLanguage::English)];
}

std::optional<MenuLanguage> MenuLanguageFromCode(std::string_view code) {
  for (size_t i = 0; i < std::size(kCodes); ++i) {
    if (kCodes[i] == code) {
      return static_cast<MenuLanguage>(i);
    }
  }
  return std::nullopt;
}

MenuLanguage MenuLanguageFromLocales(const std::vector<std::string>& localeNames) {
  for (const std::string& name : localeNames) {
    // The language is what comes before the territory, the code set and the modifier.
    const std::string_view language = std::string_view(name).substr(0, name.find_first_of("_.@"));
    if (const std::optional<MenuLanguage> found = MenuLanguageFromCode(language)) {
      return *found;
    }
  }
  return MenuLanguage::English;
}
