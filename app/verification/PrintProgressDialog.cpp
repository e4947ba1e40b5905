#include "PrintProgressDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppLog.h"
#include "NamedWidget.h"
#include "PrintCancel.h"
#include "QtText.h"
#include "ShellOpenFile.h"

int PrintProgressDialog::Run(const std::u16string& documentPath, const std::u16string& footer,
                             const QString& title, QWidget* owner) {
  PrintProgressDialog dialog(title, QFileInfo(ToQString(documentPath)).fileName(), owner);
  dialog.Start(documentPath, footer);
  dialog.exec();
  // The window closes only once the call has returned: this join does not wait.
  dialog.m_worker.join();
  return dialog.m_result;
}

PrintProgressDialog::PrintProgressDialog(const QString& title, const QString& document, QWidget* owner)
    : QDialog(owner) {
  setWindowTitle(title);
  setModal(true);
  auto* text = MakeNamed<QLabel>(kPrintProgressText, this);
  text->setText(document);
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);  // no measure of how far the library is
  busy->setTextVisible(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  m_buttonCancel = buttons->button(QDialogButtonBox::Cancel);
  m_buttonCancel->setObjectName(QString::fromLatin1(kPrintProgressCancel));
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { Cancel(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(busy);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

PrintProgressDialog::~PrintProgressDialog() {
  // Reached after the worker's last step (the window ran until then); a window that ends early
  // stops the job first.
  if (m_worker.joinable()) {
    kz4::print::CancelPrinting();
    m_worker.join();
  }
}

void PrintProgressDialog::Start(const std::u16string& documentPath, const std::u16string& footer) {
  kz4::print::ResetPrintCancel();
  m_worker = std::thread([this, documentPath, footer] {
    m_result = PrintSignedDocument(documentPath, footer);
    // Closes the window on the user-interface thread; the window outlives this thread.
    QMetaObject::invokeMethod(this, [this] { accept(); }, Qt::QueuedConnection);
  });
}

void PrintProgressDialog::reject() { Cancel(); }

void PrintProgressDialog::Cancel() {
  WriteAppLog(u"start PrintProgressDialog::Cancel");
  kz4::print::CancelPrinting();
  m_buttonCancel->setEnabled(false);
  WriteAppLog(u"end PrintProgressDialog::Cancel");
}
