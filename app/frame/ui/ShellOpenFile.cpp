/*
 * Hands a document to the desktop's opener unless opening it could mean running it. The refusal
 * test looks at the file's kind, executable permission, name and MIME type, in that order, and the
 * first match decides.
 */
#include "ShellOpenFile.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QString>
#include <QStringList>

#include "DesktopOpener.h"
#include "QtText.h"

namespace {

// Kinds of file that the desktop's default action would run rather than show.
const QStringList kProgramTypes = {
    QStringLiteral("application/x-executable"),       QStringLiteral("application/x-sharedlib"),
    QStringLiteral("application/x-pie-executable"),   QStringLiteral("application/x-desktop"),
    QStringLiteral("application/x-shellscript"),      QStringLiteral("application/x-ms-dos-executable"),
    QStringLiteral("application/x-msdownload"),       QStringLiteral("application/vnd.microsoft.portable-executable"),
    QStringLiteral("application/x-ms-shortcut"),      QStringLiteral("application/x-msi"),
    QStringLiteral("application/x-executable-script"), QStringLiteral("text/x-python"),
    QStringLiteral("application/x-perl"),             QStringLiteral("application/x-java-archive"),
};

}  // namespace

bool IsRefusedForOpening(std::u16string_view file) {
  const QFileInfo info(ToQString(file));
  // A link is judged by what it points to, as its own name may say nothing about the target.
  const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
  const QFileInfo real(target);
  if (!real.exists()) {
    return false;  // nothing to run; the desktop reports the missing file
  }
  // Must precede the permission test: folders usually carry the execute permission and would be
  // refused.
  if (real.isDir()) {
    return false;
  }
  if (real.isExecutable() || real.fileName().endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive) ||
      info.fileName().endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive)) {
    return true;
  }
  const QMimeDatabase types;
  // Content and name can suggest different types, so both are tried; one match is enough.
  // inherits() also covers types derived from a listed one.
  for (const QMimeType& type : {types.mimeTypeForFile(real, QMimeDatabase::MatchContent),
                                types.mimeTypeForFile(real, QMimeDatabase::MatchExtension)}) {
    for (const QString& program : kProgramTypes) {
      if (type.inherits(program)) {
        return true;
      }
    }
  }
  return false;
}

int ShellOpenFile(std::u16string_view file, std::u16string_view /*workingFolder*/,
                  const OpenOutcome& outcome) {
  if (file.empty() || IsRefusedForOpening(file)) {
    return 0;
  }
  OpenWithDesktop(ToQString(file), outcome);
  // Means handed over, not opened: a missing file passes the test above and also gives 1.
  return 1;
}
