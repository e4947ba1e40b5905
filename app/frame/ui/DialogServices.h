// The message boxes and choosers the program's screens use, behind one injectable interface:
// the program installs real Qt dialogs, tests install answers given by script.
//
// Every entry may be called from any thread. A call made on a worker is handed to the
// user-interface thread and waits there for the answer; the worker's caller sees the same result
// as a call on the user-interface thread. The user-interface thread must not wait for a worker
// that is asking (the program's UI never waits for workers).
#pragma once

#include <optional>
#include <string>

#include "FileChoice.h"
#include "MessageRequest.h"
#include "PrinterChoice.h"

class DialogServices {
 public:
  virtual ~DialogServices() = default;

  MessageAnswer Message(const MessageRequest& request);
  // The chosen file's full path; none on cancel.
  std::optional<std::u16string> ChooseOpenFile(const FileChoice& choice);
  std::optional<std::u16string> ChooseSaveFile(const FileChoice& choice);
  // The chosen folder's path; none on cancel.
  std::optional<std::u16string> ChooseFolder(const FolderChoice& choice);
  // The print dialog: the chosen printer's name; none on cancel.
  std::optional<std::u16string> ChoosePrinter(const PrinterChoice& choice);

 protected:
  // Each runs on the user-interface thread (or on the calling thread when no Qt application
  // exists, as in tests without one).
  virtual MessageAnswer AskMessage(const MessageRequest& request) = 0;
  virtual std::optional<std::u16string> AskOpenFile(const FileChoice& choice) = 0;
  virtual std::optional<std::u16string> AskSaveFile(const FileChoice& choice) = 0;
  virtual std::optional<std::u16string> AskFolder(const FolderChoice& choice) = 0;
  virtual std::optional<std::u16string> AskPrinter(const PrinterChoice& choice) = 0;
};

// The services the program's free functions and pages use: the installed ones, else real Qt
// dialogs.
DialogServices& CurrentDialogServices();
// Installs `services` (not owned; null puts the Qt dialogs back) and gives the previous ones.
DialogServices* InstallDialogServices(DialogServices* services);

// Installs services for the lifetime of the object, then puts the previous ones back.
class ScopedDialogServices {
 public:
  explicit ScopedDialogServices(DialogServices& services)
      : m_previous(InstallDialogServices(&services)) {}
  ~ScopedDialogServices() { InstallDialogServices(m_previous); }
  ScopedDialogServices(const ScopedDialogServices&) = delete;
  ScopedDialogServices& operator=(const ScopedDialogServices&) = delete;

 private:
  DialogServices* m_previous;
};
