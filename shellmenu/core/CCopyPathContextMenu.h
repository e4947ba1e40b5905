// The file manager's menu handler for one selected file: a submenu of five signing commands and,
// for names ending like a signature file, a verify command; the chosen command starts the main
// program from its installation folder with the file's path and the command's number.
// One object serves one menu: Initialize, QueryContextMenu, then GetCommandString and
// InvokeCommand for the item the user picks.
#pragma once

#include <string>
#include <vector>

#include "ContextMenu.h"
#include "MenuTexts.h"
#include "ProgramStarter.h"
#include "SelectionSource.h"
#include "ShellResults.h"

// What the file manager says about the item that was picked: its offset from the first command
// identifier the menu was given.
struct CommandInvocation {
  unsigned commandOffset = 0;
};

class CCopyPathContextMenu {
 public:
  // The name of the picture shown beside the entries (the program's icon).
  static constexpr std::string_view kIconName = "korvandel";
  // Where the installation names the program's folder.
  static constexpr std::string_view kInstallKey = "SOFTWARE\\ZOLM\\Korvandel\\Install";
  static constexpr std::string_view kInstallValue = "InstallDirectory";
  // The program's name in its folder.
  static constexpr std::string_view kProgramName = "Korvandel";

  CCopyPathContextMenu(const MenuTexts& texts, ProgramStarter& starter) : m_texts(texts), m_starter(starter) {}

  // Takes the one selected item: E_FAIL for no selection source, a source that cannot give
  // paths, more or fewer than one item, and a folder or an item that cannot be examined (its
  // path is kept with a "/" at its end all the same).
  HRESULT Initialize(const SelectionSource* dataObject);

  // Adds the submenu at the position and, for a signature file, the verify item after it.
  // Answers the number of command identifiers used (6 with the verify item, else 5).
  HRESULT QueryContextMenu(ContextMenu& menu, unsigned position, unsigned firstCommand);

  // The verb query the file manager makes before it invokes an item; it is what records the
  // chosen command. Output buffers are never written, so none is taken.
  HRESULT GetCommandString(unsigned commandOffset, unsigned requestType);

  // Starts the main program for the invoked item, once a verb was asked for.
  HRESULT InvokeCommand(const CommandInvocation& invocation);

  const std::vector<std::string>& SelectedPaths() const { return m_paths; }
  bool IsSignatureFile() const { return m_signatureFile; }
  int ChosenCommand() const { return m_chosenCommand; }

 private:
  // The "InstallDirectory" text of the installation key; false when there is none.
  static bool FindInstallDirectory(std::string& out);

  const MenuTexts& m_texts;
  ProgramStarter& m_starter;
  std::vector<std::string> m_paths;
  bool m_signatureFile = false;
  int m_chosenCommand = 0;
};
