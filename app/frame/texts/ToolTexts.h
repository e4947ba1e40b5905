// The texts of one tool in one language, read from the tools' section of text.dat
// (ToolTextKinds.h), with the line-break escapes applied as the main program's loader applies
// them. Texts are UTF-8; "%1" to "%9" in a text stand for what FormatToolText puts in.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ToolTextKinds.h"

namespace kz4::texts {

class ToolTexts {
 public:
  // The texts of `kind` in `language` (0 to 7) from the bytes of text.dat; nothing when the
  // bytes hold no complete tools' section or a text there is no valid UTF-16.
  static std::optional<ToolTexts> Read(std::span<const unsigned char> bytes, ToolTextKind kind, int language);
  // The same from a file; nothing when it cannot be read.
  static std::optional<ToolTexts> ReadFile(const std::filesystem::path& path, ToolTextKind kind, int language);
  // The same from text.dat beside the running program (the folder of /proc/self/exe).
  static std::optional<ToolTexts> ReadBesideProgram(ToolTextKind kind, int language);

  int Language() const { return m_language; }
  // Entry `entry` of the kind (0 <= entry < its entries).
  const std::string& Text(int entry) const { return m_texts.at(static_cast<size_t>(entry)); }

 private:
  int m_language = 0;
  std::vector<std::string> m_texts;
};

// The language a tool speaks: that of the user's locale (LocaleLanguage.h) when it is one of the
// eight, else `fallback`.
int ToolLanguage(int fallback);

// `text` with each "%n" (n from 1 to 9) replaced by the n-th argument; a "%n" without an
// argument stays as written.
std::string FormatToolText(std::string_view text, std::initializer_list<std::string_view> arguments);

}  // namespace kz4::texts
