// The language texts the build generated: text.dat beside the built program (KZ4_TEXT_DAT, set
// by the test's target), for the window tests.
#pragma once

#include <QString>
#include <filesystem>
#include <string>

#include "LanguageTextLists.h"
#include "LoadLanguageTexts.h"
#include "ProgramValues.h"
#include "QtText.h"

namespace frametest {

// The folder of the built program, where text.dat and the help lie.
inline std::u16string BuiltProgramFolder() {
  return ToU16(QString::fromStdString(std::filesystem::path(KZ4_TEXT_DAT).parent_path().string()));
}

// Points the program folder at the built program's and loads its text.dat; gives the number of
// languages loaded.
inline int LoadBuiltLanguageTexts() {
  g_szProgramDir = BuiltProgramFolder();
  LoadLanguageTexts();
  return g_pLanguageTexts.LanguageCount();
}

}  // namespace frametest
