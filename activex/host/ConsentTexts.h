// The consent dialog's texts in the program's eight languages (language indices as the program
// numbers them: Polish, Russian, English, French, German, Bulgarian, Italian, Spanish). They are
// the host's own: the program's text file has a fixed layout with no free entries.
#pragma once

#include <array>
#include <string_view>

namespace kz4::webhost {

inline constexpr int kConsentTextCount = 9;
using ConsentTextTable = std::array<std::string_view, kConsentTextCount>;

// The table of the language index; Polish for an index outside 0 to 7.
const ConsentTextTable& ConsentTexts(int language);
// The language of the user's locale, Polish when it names none of the eight.
int ConsentLanguage();

}  // namespace kz4::webhost
