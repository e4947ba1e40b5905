// KZ4Test: the installation checker's program. Shows its window once and ends.
#include <QApplication>

#include "CTestDlg.h"
#include "DialogServices.h"
#include "InstallEnvironment.h"
#include "InstallTexts.h"
#include "NoLanguageTexts.h"
#include "ShippedDigests.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KZ4Test"));
  if (!kz4::installtest::LoadInstallTexts()) {
    CurrentDialogServices().Message(
        {kNoLanguageTextsMessage, u"KZ4Test", MessageButtons::Ok, MessageIcon::Error, nullptr});
    return 1;
  }
  const std::string programFolder = kz4::installtest::ProgramFolder();
  // The shipped libraries lie beside the program, wherever it was started from.
  kz4::installtest::CTestDlg dialog(programFolder.empty() ? std::string() : programFolder + "KZ4DLL/",
                                    &kz4::installtest::BuiltInShippedDigest);
  if (!dialog.OnInitDialog()) {
    return 0;
  }
  dialog.exec();
  return 0;
}
