// The program's start-up: the command line, the folders, the language texts and settings, the
// interface language, and the main window run modally until it closes.
#pragma once

#include <string>
#include <string_view>

#include "CommandLine.h"

class CKorvandelApp;
class PageRegistry;

// The language a digit in the executable's last byte chooses: "0" to "7" with "1" and "2"
// exchanged (a position in the language list); -1 for any other byte or when the file cannot
// be read.
int LanguageFromExecutable(const std::string& executablePath);

struct StartRequest {
  std::u16string path;
  int shellMode = 0;
};

// Everything before the main window: the command line (the log switch ends the user's "cmd.exe"
// processes), the user's folders, the first log line, the program folder (the executable's
// folder), text.dat, conf.xml (its language -1 lets the executable's last byte choose; without a
// language in it, the user's locale chooses when it is one of the eight), the language
// selection, Verify.xml and TSA.xml. False when text.dat gave no language, after the message
// saying so: the program must then end with a failure status.
bool PrepareStart(CKorvandelApp& app, const CommandLineRequest& request, const std::string& executablePath,
                  StartRequest& out);

// PrepareStart, then the main window with the message hook, run modally. The process's exit
// status: 0 after the window closed, 1 when the start failed.
int RunKorvandel(CKorvandelApp& app, const CommandLineRequest& request, const PageRegistry& pages);
