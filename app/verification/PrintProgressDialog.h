// The window shown while the signed document is printed: the print library is called on a worker
// thread, so the user-interface thread stays free, and Cancel asks the library to stop (it ends
// a document converter that is running). The window closes when the call has returned.
#pragma once

#include <QDialog>
#include <string>
#include <thread>

class QPushButton;

// Object names of the children, for tests.
inline constexpr const char* kPrintProgressText = "printProgressText";
inline constexpr const char* kPrintProgressCancel = "printProgressCancel";

class PrintProgressDialog final : public QDialog {
 public:
  // Prints the document through the print library under the window: the library's answer as
  // PrintSignedDocument gives it.
  static int Run(const std::u16string& documentPath, const std::u16string& footer, const QString& title,
                 QWidget* owner);

  ~PrintProgressDialog() override;

 protected:
  // Closing the window is a cancel request; it stays until the call has returned.
  void reject() override;

 private:
  PrintProgressDialog(const QString& title, const QString& document, QWidget* owner);
  void Start(const std::u16string& documentPath, const std::u16string& footer);
  void Cancel();

  QPushButton* m_buttonCancel = nullptr;
  std::thread m_worker;
  int m_result = 0;
};
