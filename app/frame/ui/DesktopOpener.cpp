/*
 * Sends a file to the installed opener, or to OpenWithDesktopProcess when there is none, and picks
 * the help page for the current language.
 */
#include "DesktopOpener.h"

#include <QFileInfo>
#include <mutex>

#include "DesktopOpenProcess.h"
#include "LocaleLanguage.h"
#include "ProgramValues.h"
#include "QtText.h"

namespace {

// The language whose help page stands in for a language the help is not written in.
constexpr std::string_view kHelpFallbackCode = "en";

std::mutex g_openerLock;
DesktopOpener g_opener;

}  // namespace

void OpenWithDesktop(const QString& path, const OpenOutcome& outcome) {
  DesktopOpener opener;
  {
    // Only the copy is made under the lock; the opener runs after its release, so it can call
    // InstallDesktopOpener without a deadlock.
    std::lock_guard lock(g_openerLock);
    opener = g_opener;
  }
  if (opener) {
    opener(path, outcome);
    return;
  }
  OpenWithDesktopProcess(path, outcome);
}

DesktopOpener InstallDesktopOpener(DesktopOpener opener) {
  std::lock_guard lock(g_openerLock);
  DesktopOpener previous = std::move(g_opener);
  g_opener = std::move(opener);
  return previous;
}

QString HelpFilePath() {
  const auto page = [](std::string_view code) {
    return ToQString(g_szProgramDir) + QStringLiteral("/help/korvandel-%1.html").arg(QLatin1String(code));
  };
  const QString own = page(LanguageCode(g_nLanguage));
  // The English path is returned without a check that it exists.
  return QFileInfo::exists(own) ? own : page(kHelpFallbackCode);
}
