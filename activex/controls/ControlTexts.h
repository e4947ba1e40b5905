// Text conversions at the controls' edge: strings arrive as UTF-16 and are handed to the
// libraries as narrow (UTF-8) text, or returned to the caller as new strings it owns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bstr.h"

namespace kz4::activex {

// The narrow form of a string for one call; nothing for a null string (a null text pointer).
class NarrowArgument {
 public:
  explicit NarrowArgument(win::BSTR text);
  // The text, or null for a null string.
  const char* Get() const { return m_text ? m_text->c_str() : nullptr; }

 private:
  std::optional<std::string> m_text;
};

// A new string holding the narrow text converted to UTF-16.
win::BSTR NewStringFromNarrow(std::string_view text);
// A new string with one UTF-16 unit per byte of the text.
win::BSTR NewStringFromBytes(std::string_view bytes);
// The longest start of the text of at most maxBytes bytes that ends on a whole character.
std::string_view CutAtCharacter(std::string_view text, size_t maxBytes);

}  // namespace kz4::activex
