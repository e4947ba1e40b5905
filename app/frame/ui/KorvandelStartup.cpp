#include "KorvandelStartup.h"

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "AppLog.h"
#include "CKorvandelDlg.h"
#include "CommandLine.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileUtilities.h"
#include "FileWindowLink.h"
#include "KillProcessByName.h"
#include "KorvandelApp.h"
#include "KorvandelMessageHook.h"
#include "LanguageChooser.h"
#include "LanguageList.h"
#include "LoadLanguageTexts.h"
#include "LocaleLanguage.h"
#include "ProgramValues.h"
#include "ProgramVersion.h"
#include "QtCertificateViewer.h"
#include "SelectLanguage.h"
#include "Utf.h"

int LanguageFromExecutable(const std::string& executablePath) {
  std::ifstream file(executablePath, std::ios::binary);
  if (!file || !file.seekg(-1, std::ios::end)) {
    return -1;
  }
  char last = 0;
  if (!file.get(last)) {
    return -1;
  }
  if (last < '0' || last > '7') {
    return -1;
  }
  return LanguageListPosition(last - '0');
}

bool PrepareStart(CKorvandelApp& app, const CommandLineRequest& request, const std::string& executablePath,
                  StartRequest& out) {
  g_bLogEnabled = 0;
  if (request.logSwitch) {
    g_bLogEnabled = 1;
    while (KillProcessByName() == kKillDone) {
    }
  }
  out.path = request.path;
  out.shellMode = request.shellMode;
  g_nLastLanguage = -1;
  InitUserFolders();
  g_szLogFileName.clear();
  WriteAppLog(std::u16string(u"start Korvandel ver. ") + kProgramVersion + u", compilation date: " +
              kProgramBuildDate);
  g_szProgramDir = kz4::text::ToUtf16Lenient(std::filesystem::path(executablePath).parent_path().string());
  if (!LoadLanguageTextsOrReport([](const std::u16string& text) {
        CurrentDialogServices().Message({text, kProgramTitle, MessageButtons::Ok, MessageIcon::Error});
      })) {
    return false;
  }
  app.LoadSign();
  if (!app.m_bLanguageRead) {
    // A first start speaks the user's language when it is one of ours.
    const int fromLocale = LanguageFromLocale();
    if (fromLocale >= 0) {
      g_nLanguage = fromLocale;
    }
  }
  if (g_nLanguage == -1) {
    g_nLanguage = LanguageFromExecutable(executablePath);
    if (g_nLanguage == -1) {
      g_nLanguage = 0;
    }
  }
  SelectLanguage();
  app.LoadCrl();
  app.LoadTSA();
  return true;
}

namespace {

// The second start's word, on the error stream and in a box of its own.
void TellFileAlreadyOpen() {
  std::fputs("korvandel: the file is already open in a Korvandel window, which was brought forward\n", stderr);
  // An entry the history settings page does not use: the frame's own kinds have no room left.
  constexpr int kAlreadyOpenText = 0;
  CurrentDialogServices().Message({g_pScreenTexts[ScreenTextKind::PropageConfHistry][kAlreadyOpenText].text,
                                   kProgramTitle, MessageButtons::Ok, MessageIcon::Information});
}

}  // namespace

int RunKorvandel(CKorvandelApp& app, const CommandLineRequest& request, const PageRegistry& pages) {
  std::error_code error;
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  StartRequest start;
  if (!PrepareStart(app, request, executable, start)) {
    return 1;
  }
  // A file already open in a window of the program: that window is asked to come forward (the
  // desktop may refuse a window that was not clicked), this start says so and opens no second
  // window on the file.
  FileWindowLink link;
  const std::optional<QString> socket = FileWindowLink::SocketFor(start.path, start.shellMode);
  if (socket && link.BringForwardOrServe(*socket)) {
    TellFileAlreadyOpen();
    return 0;
  }
  app.m_showSaveResult = [](bool saved) {
    CurrentDialogServices().Message({SaveSignResultText(saved), kProgramTitle, MessageButtons::Ok,
                                     saved ? MessageIcon::Information : MessageIcon::Error});
  };
  // The show buttons of the chooser and the signing settings page open the program's viewer.
  const ScopedQtCertificateViewer viewer;
  CKorvandelDlg window(app, pages, start.path, start.shellMode);
  link.SetBringForward([&window] {
    window.ShowFilePage();
    window.BringToFront();
  });
  KorvandelMessageHook hook(app, [&window] { window.SetLanguageTexts(); });
  QApplication::instance()->installEventFilter(&hook);
  // The window runs in the application's event loop, not in a loop of its own: hiding it, as
  // printing does while the print runs, would end its own loop and the program with it. For the
  // same reason the program ends when the window is done, not when no window is visible.
  const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&window, &QDialog::finished, QApplication::instance(), [] { QCoreApplication::exit(0); });
  // Modal for the whole program, as a dialog's own loop makes it.
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  if (window.isVisible()) {
    QApplication::exec();
  }
  QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
  QApplication::instance()->removeEventFilter(&hook);
  return 0;
}
