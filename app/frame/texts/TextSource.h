// The text source kept in the repository: one tab-separated row per kind and entry, a note of
// where the entry is shown, then value and text for each of the eight languages in block order.
// Lines that start with "#" are comments. Texts are UTF-8 and carry line breaks as the "\r\n"
// escape that the loader turns into CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ScreenTextKind.h"
#include "ScreenTextKinds.h"
#include "ToolTextKinds.h"

namespace kz4::texts {

struct SourceText {
  int32_t value = 0;
  std::string text;  // as written in the source, escapes included
};

struct TextSourceRow {
  ScreenTextKind kind = ScreenTextKind::MainWindow;
  int entry = 0;
  std::string note;
  std::array<SourceText, kLanguageCount> languages;
};

class TextSource {
 public:
  // Reads the whole source. Every kind and entry, of the screens and of the tools, must have
  // exactly one row; a text must be valid UTF-8 without control characters, a value a decimal
  // number in the 32-bit range or empty (0); the tools' rows have no values. On failure `error`
  // names the line and what is wrong.
  static bool Read(std::string_view content, TextSource& out, std::string& error);

  const TextSourceRow& Row(ScreenTextKind kind, int entry) const;
  // A tool's row; its `kind` is not used.
  const TextSourceRow& ToolRow(ToolTextKind kind, int entry) const;

 private:
  // Rows in kind order, then entry order.
  std::vector<TextSourceRow> m_rows;
  std::vector<TextSourceRow> m_toolRows;
};

}  // namespace kz4::texts
