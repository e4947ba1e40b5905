// One text of one screen in one language.
#pragma once

#include <cstdint>
#include <string>

struct TextEntry {
  std::u16string text;        // what the screen shows
  int32_t value = 0;          // layout number of the language; its meaning is the screen's
  std::u16string secondText;  // kept with the entry; no screen reads it
};
