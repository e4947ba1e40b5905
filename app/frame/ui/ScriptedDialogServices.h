// Dialog services answered by script, for tests: each question takes the next prepared answer
// of its kind and is recorded with the thread it was answered on.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DialogServices.h"

class ScriptedDialogServices final : public DialogServices {
 public:
  // What was asked, in order, and on which thread the answer was given.
  struct Asked {
    enum class Kind { Message, OpenFile, SaveFile, Folder, Printer } kind;
    MessageRequest message;  // for Message
    FileChoice file;         // for OpenFile and SaveFile
    FolderChoice folder;     // for Folder
    std::thread::id answeredOn;
    PrinterChoice printer;   // for Printer
  };

  // Answers used in order; a question with no answer left gets Cancel (or none for choosers).
  void AddMessageAnswer(MessageAnswer answer);
  void AddFileAnswer(std::optional<std::u16string> path);
  void AddFolderAnswer(std::optional<std::u16string> folder);
  // The printer the print dialog gives; none: the dialog is cancelled.
  void AddPrinterAnswer(std::optional<std::u16string> printer);

  std::vector<Asked> AskedSoFar() const;
  size_t AskedCount() const;

 protected:
  MessageAnswer AskMessage(const MessageRequest& request) override;
  std::optional<std::u16string> AskOpenFile(const FileChoice& choice) override;
  std::optional<std::u16string> AskSaveFile(const FileChoice& choice) override;
  std::optional<std::u16string> AskFolder(const FolderChoice& choice) override;
  std::optional<std::u16string> AskPrinter(const PrinterChoice& choice) override;

 private:
  std::optional<std::u16string> NextFile(Asked asked);

  mutable std::mutex m_lock;
  std::deque<MessageAnswer> m_messageAnswers;
  std::deque<std::optional<std::u16string>> m_fileAnswers;
  std::deque<std::optional<std::u16string>> m_folderAnswers;
  std::deque<std::optional<std::u16string>> m_printerAnswers;
  std::vector<Asked> m_asked;
};
