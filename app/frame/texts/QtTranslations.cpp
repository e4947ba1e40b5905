#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <array>
#include <memory>

namespace {

// Locale names in language index order: the block order of the language texts.
constexpr std::array<const char*, 8> kLocaleNames = {"pl", "ru", "en", "fr", "de", "bg", "it", "es"};

std::unique_ptr<QTranslator>& InstalledTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

QString& FolderOverride() {
  static QString folder;
  return folder;
}

}  // namespace

QString LanguageLocaleName(int language) {
  if (language < 0 || language >= static_cast<int>(kLocaleNames.size())) {
    return QString();
  }
  return QString::fromLatin1(kLocaleNames[static_cast<size_t>(language)]);
}

void SetQtTranslationsFolder(const QString& folder) { FolderOverride() = folder; }

bool LoadQtTranslations(int language, const QString& folder) {
  if (QCoreApplication::instance() == nullptr) {
    return false;
  }
  std::unique_ptr<QTranslator>& installed = InstalledTranslator();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  const QString name = LanguageLocaleName(language);
  if (!name.isEmpty()) {
    // Dates, sizes and file type names in Qt's choosers follow the language as well.
    QLocale::setDefault(QLocale(name));
  }
  if (name.isEmpty() || name == QLatin1String("en")) {
    return false;  // Qt's own texts are English
  }
  QString from = folder.isEmpty() ? FolderOverride() : folder;
  if (from.isEmpty()) {
    from = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  }
  // "qtbase" holds the buttons, the message boxes and the file and folder choosers.
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_") + name, from) ||
      !QCoreApplication::installTranslator(translator.get())) {
    return false;
  }
  installed = std::move(translator);
  return true;
}
