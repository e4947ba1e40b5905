#include "MenuTexts.h"

namespace {

// The texts stand as the menu has always shown them, misspellings included.
constexpr MenuTexts kPolish{"Korvandel - złóż podpis",
                            {"Dowolny plik", "Umowa/ faktura", "Deklaracja skarbowa", "Decyzja urzędowa", "Akt normatywny"},
                            "Korvandel - weryfikuj podpis"};
constexpr MenuTexts kEnglish{"Korvandel - Sign",
                             {"Basic signature", "Signature with timestamp", "Extended signature type 1",
                              "Extended signature type 2", "Extended signature type 3"},
                             "Korvandel - Verify"};
constexpr MenuTexts kGerman{"Korvandel - Unterschreibe",
                            {"Grundunterschrift", "Unterschrift mit Zeitangabe", "erweiterrte Unterschrift Typ 1",
                             "erweiterrte Unterschrift Typ 2", "erweiterrte Unterschrift Typ 3"},
                            "Korvandel - Verifizieren"};
constexpr MenuTexts kBulgarian{"Korvandel - Подпиши",
                               {"Основен подпис", "Подпис с времеви маркер", "Разширен подпис тип 1",
                                "Разширен подпис тип 2", "Разширен подпис тип 3"},
                               "Korvandel - Провери"};

}  // namespace

const MenuTexts& MenuTextsFor(MenuLanguage language) {
  switch (language) {
    case MenuLanguage::Polish:
      return kPolish;
    case MenuLanguage::German:
      return kGerman;
    case MenuLanguage::Bulgarian:
      return kBulgarian;
    case MenuLanguage::English:
      break;
  }
  return kEnglish;
}

std::optional<MenuLanguage> MenuLanguageFromCode(std::string_view code) {
  if (code == "pl") {
    return MenuLanguage::Polish;
  }
  if (code == "en") {
    return MenuLanguage::English;
  }
  if (code == "de") {
    return MenuLanguage::German;
  }
  if (code == "bg") {
    return MenuLanguage::Bulgarian;
  }
  return std::nullopt;
}
