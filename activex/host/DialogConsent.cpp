/*
 * Puts questions to the user in blocking Qt dialogs, each first making sure that the application
 * object exists. SetProgramArguments has to run before the first of them, and CanAsk is to be
 * checked beforehand.
 */
#include "DialogConsent.h"

#include <QApplication>
#include <QFileDialog>
#include <cstdlib>
#include <memory>

#include "ConsentDialog.h"
#include "ConsentTexts.h"

namespace kz4::webhost {

namespace {

// QApplication refers to the count and the array for as long as it lives, so both are kept in
// globals.
int g_argc = 0;
char** g_argv = nullptr;

void EnsureApplication() {
  static std::unique_ptr<QApplication> application;
  if (QApplication::instance() == nullptr) {
    application = std::make_unique<QApplication>(g_argc, g_argv);
  }
}

// A variable set to an empty string counts as unset.
bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

void SetProgramArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

bool DialogConsent::CanAsk() const {
  return QApplication::instance() != nullptr || Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

bool DialogConsent::Ask(const ConsentRequest& request) {
  EnsureApplication();
  ConsentDialog dialog(request, ConsentLanguage());
  // A question that cannot be shown whole is not asked: the signature is refused.
  if (!dialog.FitsScreen()) {
    return false;
  }
  return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> DialogConsent::PickFile(const std::string& origin) {
  EnsureApplication();
  const QString path = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(origin));
  // A cancelled chooser gives an empty path.
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return path.toStdString();
}

}  // namespace kz4::webhost
