/*
 * Holds one set of texts for the whole process: LoadInstallTexts fills it and the other functions
 * read it, so until a load succeeds they work with an empty text and language 0.
 */
#include "InstallTexts.h"

#include <optional>

#include "QtTranslations.h"
#include "ToolTexts.h"

namespace kz4::installtest {
namespace {

// Polish: the checker's own language, for a locale that names none of the eight.
constexpr int kFallbackLanguage = 0;

std::optional<kz4::texts::ToolTexts>& Loaded() {
  static std::optional<kz4::texts::ToolTexts> texts;
  return texts;
}

}  // namespace

bool LoadInstallTexts(int language) {
  // Any negative value, not just -1, asks for the locale's language.
  const int chosen = language >= 0 ? language : kz4::texts::ToolLanguage(kFallbackLanguage);
  std::optional<kz4::texts::ToolTexts> texts =
      kz4::texts::ToolTexts::ReadBesideProgram(kz4::texts::ToolTextKind::InstallChecker, chosen);
  // Returning before the assignment leaves texts from an earlier load, and Qt's translation with
  // them, as they were.
  if (!texts) {
    return false;
  }
  Loaded() = std::move(texts);
  LoadQtTranslations(chosen);
  return true;
}

int InstallTextsLanguage() { return Loaded() ? Loaded()->Language() : kFallbackLanguage; }

const std::string& InstallTextOf(InstallText entry) {
  static const std::string kNone;
  return Loaded() ? Loaded()->Text(entry) : kNone;
}

std::string InstallTextWith(InstallText entry, std::initializer_list<std::string_view> arguments) {
  return kz4::texts::FormatToolText(InstallTextOf(entry), arguments);
}

QString LabelText(InstallText entry) {
  // Only whole CR LF pairs change; a lone line feed passes through.
  return QString::fromStdString(InstallTextOf(entry)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace kz4::installtest
