/*
 * Carries each dialog request to the user-interface thread, where the matching protected Ask
 * method of the current services answers it.
 */
#include "DialogServices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>

#include "QtDialogServices.h"

namespace {

std::atomic<DialogServices*> g_installed{nullptr};

// Runs `ask` on the user-interface thread and gives its result; a call on that thread (or
// without an application) runs at once.
template <class Result, class Ask>
Result OnUiThread(Ask ask) {
  QCoreApplication* application = QCoreApplication::instance();
  // A blocking queued call to the thread it is made from would deadlock, so that case runs
  // directly.
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    return ask();
  }
  // The references captured below stay valid because the blocking call returns only after the
  // lambda has run; the optional spares Result a default constructor.
  std::optional<Result> result;
  QMetaObject::invokeMethod(
      application, [&result, &ask] { result.emplace(ask()); }, Qt::BlockingQueuedConnection);
  return std::move(*result);
}

}  // namespace

MessageAnswer DialogServices::Message(const MessageRequest& request) {
  return OnUiThread<MessageAnswer>([&] { return AskMessage(request); });
}

std::optional<std::u16string> DialogServices::ChooseOpenFile(const FileChoice& choice) {
  return OnUiThread<std::optional<std::u16string>>([&] { return AskOpenFile(choice); });
}

std::optional<std::u16string> DialogServices::ChooseSaveFile(const FileChoice& choice) {
  return OnUiThread<std::optional<std::u16string>>([&] { return AskSaveFile(choice); });
}

std::optional<std::u16string> DialogServices::ChooseFolder(const FolderChoice& choice) {
  return OnUiThread<std::optional<std::u16string>>([&] { return AskFolder(choice); });
}

std::optional<std::u16string> DialogServices::ChoosePrinter(const PrinterChoice& choice) {
  return OnUiThread<std::optional<std::u16string>>([&] { return AskPrinter(choice); });
}

DialogServices& CurrentDialogServices() {
  if (DialogServices* installed = g_installed.load()) {
    return *installed;
  }
  // Built on the first call that finds nothing installed, then shared by later ones.
  static QtDialogServices qtDialogs;
  return qtDialogs;
}

DialogServices* InstallDialogServices(DialogServices* services) {
  // Swaps in one atomic step; the returned pointer is what ScopedDialogServices puts back.
  return g_installed.exchange(services);
}
