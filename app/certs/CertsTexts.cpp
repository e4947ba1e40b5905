#include "CertsTexts.h"

#include <optional>

#include "ToolTexts.h"

namespace {

// English: what the C library speaks under a locale without a language of ours.
constexpr int kFallbackLanguage = 2;

std::optional<kz4::texts::ToolTexts>& Loaded() {
  static std::optional<kz4::texts::ToolTexts> texts;
  return texts;
}

}  // namespace

bool LoadCertsTexts() {
  Loaded() = kz4::texts::ToolTexts::ReadBesideProgram(kz4::texts::ToolTextKind::CertsTool,
                                                      kz4::texts::ToolLanguage(kFallbackLanguage));
  return Loaded().has_value();
}

std::string CertsTextOf(CertsText entry) {
  if (!Loaded()) {
    return {};
  }
  // The terminal's lines end with LF alone.
  std::string text = Loaded()->Text(entry);
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

std::string CertsTextWith(CertsText entry, std::initializer_list<std::string_view> arguments) {
  return kz4::texts::FormatToolText(CertsTextOf(entry), arguments);
}
