// The program's command line: a file handed over for signing or verification, or the log switch.
#pragma once

#include <string>
#include <string_view>

struct CommandLineRequest {
  std::u16string path;  // the handed file; meaningful only when shellMode is 1 or more
  int shellMode = 0;    // 0 none, 1 to 5 signing with document kind mode - 1, 6 verification
  bool logSwitch = false;
  bool nameNotUtf8 = false;  // an argument was no UTF-8: nothing is handed over
};

// Reads the text after the program name. Texts of two characters or fewer hand nothing over.
// A text ending in a blank and one digit "1" to "6" is a path (everything before the blank,
// unchanged) with that start mode; exactly "LOG" switches the log on; anything else is a path to
// verify, without one pair of enclosing double quotes.
CommandLineRequest ParseCommandLine(std::u16string_view text);

// The program's argument vector. One argument is one file, taken whole (never split at a blank
// and digit): "LOG", texts of two characters or fewer and one pair of enclosing double quotes
// are read as ParseCommandLine reads them. Two arguments "FILE DIGIT" (the file manager's menu)
// hand FILE over unchanged with that start mode. Any other vector is read as its arguments
// joined by blanks. An argument that is not UTF-8 hands nothing over: the program cannot name
// that file, and opening a look-alike name would be worse.
CommandLineRequest ParseArguments(int argc, const char* const* argv);

// A handed file named relative to the folder the program was started in is named from that
// folder (the pages open files by whole paths); whole paths, addresses ("scheme://"), "LOG" and
// requests without a file stay as they are.
void NameFileFromFolder(CommandLineRequest& request, std::u16string_view startFolder);

// The arguments after the program name joined by single blanks, as one command-line text.
std::u16string CommandLineText(int argc, const char* const* argv);

// True for exactly one argument "--help": the program then prints CommandLineHelp() and ends
// without a window.
bool IsHelpRequest(int argc, const char* const* argv);

// The command-line forms, for the terminal.
std::string_view CommandLineHelp();
