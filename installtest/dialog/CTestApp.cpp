// KZ4Test: the installation checker's program. Shows its window once and ends.
#include <QApplication>

#include "CTestDlg.h"
#include "InstallEnvironment.h"
#include "ShippedDigests.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KZ4Test"));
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
