#include "DesktopOpener.h"

#include <QDesktopServices>
#include <QUrl>
#include <mutex>

#include "ProgramValues.h"
#include "QtText.h"

namespace {

std::mutex g_openerLock;
DesktopOpener g_opener;

}  // namespace

bool OpenWithDesktop(const QString& path) {
  DesktopOpener opener;
  {
    std::lock_guard lock(g_openerLock);
    opener = g_opener;
  }
  if (opener) {
    return opener(path);
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

DesktopOpener InstallDesktopOpener(DesktopOpener opener) {
  std::lock_guard lock(g_openerLock);
  DesktopOpener previous = std::move(g_opener);
  g_opener = std::move(opener);
  return previous;
}

QString HelpFilePath() { return ToQString(g_szProgramDir) + QStringLiteral("/help/korvandel.html"); }
