// Korvandel: the program's entry.
#include <QApplication>
#include <cstdio>
#include <filesystem>

#include "CommandLine.h"
#include "KorvandelApp.h"
#include "KorvandelStartup.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "SigningPages.h"
#include "VerificationPages.h"

int main(int argc, char** argv) {
  if (IsHelpRequest(argc, argv)) {
    const std::string_view help = CommandLineHelp();
    std::fwrite(help.data(), 1, help.size(), stdout);
    return 0;
  }
  // The command line as the user gave it, before Qt takes its own options out of it.
  CommandLineRequest request = ParseArguments(argc, argv);
  // "korvandel umowa.pdf 1" typed in a terminal names the file from the terminal's folder.
  NameFileFromFolder(request, std::filesystem::current_path().u16string());
  if (request.nameNotUtf8) {
    std::fputs("korvandel: a file name that is not UTF-8 is not opened\n", stderr);
  }
  // At a scale where the main window would not fit the screen, the program takes a lower one.
  const std::unique_ptr<QApplication> application = MakeProgramApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Korvandel"));
  QApplication::setDesktopFileName(QStringLiteral("korvandel"));
  PageRegistry pages;
  RegisterProgramPages(pages);
  RegisterSigningPages(pages);
  RegisterVerificationPages(pages);
  CKorvandelApp app;
  return RunKorvandel(app, request, pages);
}
