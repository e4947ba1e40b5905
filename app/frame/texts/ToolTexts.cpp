/*
 * Finds one tool's texts in the bytes of text.dat by counting string ends, since the data holds no
 * table of offsets. The three readers build on each other: the program's folder gives a path, the
 * file gives bytes, and the bytes give the texts. A result holds the complete set of the kind's
 * entries or is not given at all.
 */
#include "ToolTexts.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "LocaleLanguage.h"
#include "TextFields.h"
#include "Utf.h"

namespace kz4::texts {
namespace {

constexpr size_t kSectionStart = static_cast<size_t>(kLanguageCount) * kStringsPerBlock;

// The strings of the bytes from string `first` on, `count` of them, split where text.dat splits
// them (a 16-bit zero at an even offset); fewer when the bytes end before.
std::vector<std::u16string> StringsFrom(std::span<const unsigned char> bytes, size_t first, size_t count) {
  std::vector<std::u16string> strings;
  std::u16string current;
  size_t index = 0;
  // Strings before `first` are only counted. A string whose end is missing is not added, so a cut
  // file gives fewer than `count`.
  for (size_t at = 0; at + 1 < bytes.size() && strings.size() < count; at += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    if (unit != 0) {
      if (index >= first) {
        current.push_back(unit);
      }
      continue;
    }
    if (index >= first) {
      strings.push_back(std::move(current));
    }
    // A moved-from string has no specified content, so it is cleared before the next one.
    current.clear();
    ++index;
  }
  return strings;
}

}  // namespace

std::optional<ToolTexts> ToolTexts::Read(std::span<const unsigned char> bytes, ToolTextKind kind, int language) {
  if (language < 0 || language >= kLanguageCount) {
    return std::nullopt;
  }
  const ToolTextKindInfo& info = ToolKindInfo(kind);
  // For language 2 and CertsTool: 8 * 1818 + 2 * 131 + 69 = 14875.
  const size_t first = kSectionStart + static_cast<size_t>(language) * kToolStringsPerLanguage +
                       static_cast<size_t>(info.first);
  std::vector<std::u16string> strings = StringsFrom(bytes, first, static_cast<size_t>(info.entries));
  if (strings.size() != static_cast<size_t>(info.entries)) {
    return std::nullopt;
  }
  ToolTexts texts;
  texts.m_language = language;
  for (std::u16string& wide : strings) {
    // The escapes are matched on UTF-16 units, so this comes before the conversion to UTF-8.
    ApplyLineBreakEscapes(wide);
    std::string narrow;
    if (!text::Utf16ToUtf8(wide, narrow)) {
      return std::nullopt;
    }
    texts.m_texts.push_back(std::move(narrow));
  }
  return texts;
}

std::optional<ToolTexts> ToolTexts::ReadFile(const std::filesystem::path& path, ToolTextKind kind, int language) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    return std::nullopt;
  }
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return std::nullopt;
  }
  return Read(bytes, kind, language);
}

std::optional<ToolTexts> ToolTexts::ReadBesideProgram(ToolTextKind kind, int language) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::nullopt;
  }
  return ReadFile(self.parent_path() / "text.dat", kind, language);
}

int ToolLanguage(int fallback) {
  // A negative number means that the locale names none of the languages.
  const int language = LanguageFromLocale();
  return language >= 0 ? language : fallback;
}

std::string FormatToolText(std::string_view text, std::initializer_list<std::string_view> arguments) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    // Without a digit from 1 to 9 the number is set to the argument count, which fails the test
    // below, so the character is copied as it stands.
    const size_t number = next >= '1' && next <= '9' ? static_cast<size_t>(next - '1') : arguments.size();
    if (text[at] == '%' && number < arguments.size()) {
      out += *(arguments.begin() + number);
      // Steps over the digit. The inserted argument is not scanned again, so a "%1" inside it
      // stays as written.
      ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}

}  // namespace kz4::texts
