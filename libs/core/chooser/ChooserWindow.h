// The chooser's main window. It never waits for the detail worker: selections become commands in
// the shared record, the worker's updates arrive as queued calls of the members below, and when
// the window closes it hides at once and reports done only after the worker has said it ended.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "ChooserShared.h"

class QCheckBox;
class QCloseEvent;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace kz4::core {

class PasswordWindow;

// Object names of the children, for tests that drive the window.
inline constexpr const char* kChooserCertificateList = "certificateList";
inline constexpr const char* kChooserDetailList = "detailList";
inline constexpr const char* kChooserValueBox = "valueBox";
inline constexpr const char* kChooserFileButton = "fileButton";
inline constexpr const char* kChooserOkButton = "okButton";
inline constexpr const char* kChooserCancelButton = "cancelButton";
inline constexpr const char* kChooserFileCheckBox = "fileCheckBox";

class ChooserWindow final : public QWidget {
 public:
  // `className` becomes the object name of this window and of the password window.
  ChooserWindow(ChooserShared& shared, const QString& className);
  ~ChooserWindow() override;

  // Called once the worker has ended and the window has closed.
  void SetDoneCallback(std::function<void()> done) { m_done = std::move(done); }
  // The row chosen with "OK"; -1 after "Anuluj", the close box or a PFX import.
  int ResultRow() const { return m_resultRow; }
  // True when no command waits and the worker handles none, so every update it made is queued to
  // this thread: for tests that click faster than the worker and then check what it showed.
  bool WorkerIdle() const;

  // Updates the worker posts; each runs on the window's thread.
  void InsertCertificateRow(int index, const QString& subject, const QString& issuer,
                            const QString& expiry);
  void SetOkEnabled(bool enabled);
  void SetCancelEnabled(bool enabled);
  void ClearDetails();
  void InsertDetailRow(int row, const QString& name, const QString& value);
  void SetDetailValue(int row, const QString& value);
  void ShowDetailValue(int row);
  void ClearValue();
  void WorkerEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* MakeButton(const QString& text, int x, const char* name);
  QTreeWidget* MakeList(int x, const QStringList& columns, int columnWidth, const char* name);
  void PostCommand(int32_t command);
  void Finish(int resultRow);
  void ChooseFile();
  void TryPassword();

  ChooserShared& m_shared;
  QString m_className;
  QPushButton* m_fileButton = nullptr;
  QPushButton* m_okButton = nullptr;
  QPushButton* m_cancelButton = nullptr;
  QTreeWidget* m_certificateList = nullptr;
  QTreeWidget* m_detailList = nullptr;
  QPlainTextEdit* m_valueBox = nullptr;
  QCheckBox* m_fileCheckBox = nullptr;
  QPointer<PasswordWindow> m_passwordWindow;
  std::function<void()> m_done;
  bool m_closing = false;
  bool m_workerEnded = false;
  int m_resultRow = -1;
};

}  // namespace kz4::core
