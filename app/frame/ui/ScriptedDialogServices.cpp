/*
 * Replaces real dialogs by queues of prepared answers and a log of the questions. A test fills the
 * queues before the code under test asks; each question is logged and then takes the front answer
 * of its queue. One mutex guards queues and log, so questions may come from other threads.
 */
#include "ScriptedDialogServices.h"

void ScriptedDialogServices::AddMessageAnswer(MessageAnswer answer) {
  std::lock_guard lock(m_lock);
  m_messageAnswers.push_back(answer);
}

void ScriptedDialogServices::AddFileAnswer(std::optional<std::u16string> path) {
  std::lock_guard lock(m_lock);
  m_fileAnswers.push_back(std::move(path));
}

void ScriptedDialogServices::AddFolderAnswer(std::optional<std::u16string> folder) {
  std::lock_guard lock(m_lock);
  m_folderAnswers.push_back(std::move(folder));
}

void ScriptedDialogServices::AddPrinterAnswer(std::optional<std::u16string> printer) {
  std::lock_guard lock(m_lock);
  m_printerAnswers.push_back(std::move(printer));
}

std::vector<ScriptedDialogServices::Asked> ScriptedDialogServices::AskedSoFar() const {
  std::lock_guard lock(m_lock);
  // Returns a copy made under the lock, so the caller can go through it while further questions
  // are logged.
  return m_asked;
}

size_t ScriptedDialogServices::AskedCount() const {
  std::lock_guard lock(m_lock);
  return m_asked.size();
}

MessageAnswer ScriptedDialogServices::AskMessage(const MessageRequest& request) {
  std::lock_guard lock(m_lock);
  // Logged before the queue is looked at, so a question without a prepared answer is recorded too.
  m_asked.push_back({Asked::Kind::Message, request, {}, {}, std::this_thread::get_id()});
  if (m_messageAnswers.empty()) {
    return MessageAnswer::Cancel;
  }
  const MessageAnswer answer = m_messageAnswers.front();
  m_messageAnswers.pop_front();
  return answer;
}

std::optional<std::u16string> ScriptedDialogServices::NextFile(Asked asked) {
  std::lock_guard lock(m_lock);
  // Stamped here, on the asking thread; the callers leave the field empty.
  asked.answeredOn = std::this_thread::get_id();
  m_asked.push_back(std::move(asked));
  // Read from the stored record, since `asked` has been moved from.
  const Asked::Kind kind = m_asked.back().kind;
  // Opening and saving draw from the same queue, so their answers must be added in the order the
  // questions will come. The reference matters: the pop below has to change the member.
  auto& answers = kind == Asked::Kind::Folder    ? m_folderAnswers
                  : kind == Asked::Kind::Printer ? m_printerAnswers
                                                 : m_fileAnswers;
  if (answers.empty()) {
    return std::nullopt;
  }
  std::optional<std::u16string> answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

std::optional<std::u16string> ScriptedDialogServices::AskOpenFile(const FileChoice& choice) {
  return NextFile({Asked::Kind::OpenFile, {}, choice, {}, {}});
}

std::optional<std::u16string> ScriptedDialogServices::AskSaveFile(const FileChoice& choice) {
  return NextFile({Asked::Kind::SaveFile, {}, choice, {}, {}});
}

std::optional<std::u16string> ScriptedDialogServices::AskFolder(const FolderChoice& choice) {
  return NextFile({Asked::Kind::Folder, {}, {}, choice, {}});
}

std::optional<std::u16string> ScriptedDialogServices::AskPrinter(const PrinterChoice& choice) {
  Asked asked{Asked::Kind::Printer, {}, {}, {}, {}};
  // Set by name because `printer` is declared after the thread id, beyond the five values given
  // above.
  asked.printer = choice;
  return NextFile(std::move(asked));
}
