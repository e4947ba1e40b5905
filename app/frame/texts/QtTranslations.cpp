#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <string_view>

#include "LocaleLanguage.h"

namespace {

std::unique_ptr<QTranslator>& InstalledTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

QString& FolderOverride() {
  static QString folder;
  return folder;
}

}  // namespace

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
  const std::string_view code = LanguageCode(language);
  const QString name = QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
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
