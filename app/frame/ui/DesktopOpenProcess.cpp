#include "DesktopOpenProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace {

constexpr char kOpenerProgram[] = "xdg-open";

}  // namespace

void OpenWithDesktopProcess(const QString& path, const OpenOutcome& outcome) {
  auto* process = new QProcess();
  process->setProgram(QString::fromLatin1(kOpenerProgram));
  // The file's absolute path: a name that begins with "-" is no option of the opener, and a text
  // spelled as an address ("https://…", "mailto:…") names a file, not something to fetch.
  process->setArguments({QFileInfo(path).absoluteFilePath()});
  // Nothing is read from it: what it or the program it starts writes goes nowhere.
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // Told once: a process that cannot start reports no end.
  auto tell = std::make_shared<OpenOutcome>(outcome);
  const auto end = [process, tell](bool opened) {
    if (*tell) {
      const OpenOutcome once = std::move(*tell);
      *tell = nullptr;
      once(opened);
    }
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process,
                   [end](int code, QProcess::ExitStatus status) {
                     end(status == QProcess::NormalExit && code == 0);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process, [end](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      end(false);
    }
  });
  process->start();
}
