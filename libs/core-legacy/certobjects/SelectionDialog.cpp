/*
 * Shows certificates as rows of a list and gives back the index of the chosen one.
 * RunSelectionDialog checks the thread, builds the dialog, runs it modally and turns every outcome
 * but OK into -1. The index is only meaningful against the vector that was passed in.
 */
#include "SelectionDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "NameStrings.h"

namespace kz4::certobjects {
namespace {

// The length is passed because a string view need not end in a zero.
QString FromUtf16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QString RowText(const kz4::certstore::CertContext& cert) {
  const std::string subject = kz4::certstore::SimpleDisplayName(cert);
  const std::string issuer = kz4::certstore::IssuerSimpleDisplayName(cert);
  return QString::fromStdString(subject) + QStringLiteral("  (") + QString::fromStdString(issuer) +
         QStringLiteral(")");
}

}  // namespace

// Rows are added in the order of the vector and must stay so, since a row number is used as an
// index into it.
SelectionDialog::SelectionDialog(const std::vector<kz4::certstore::CertContextPtr>& certificates,
                                 const QString& title, const QString& prompt)
    : m_list(new QListWidget(this)) {
  setWindowTitle(title);
  setObjectName(QStringLiteral("CertificateSelectionDialog"));
  m_list->setObjectName(QStringLiteral("certificates"));
  for (const auto& cert : certificates) {
    m_list->addItem(RowText(*cert));
  }
  // OK pressed at once therefore gives 0. An empty list has no current row, and even OK then gives
  // -1.
  if (m_list->count() > 0) {
    m_list->setCurrentRow(0);
  }
  // The dialog is the parent of these widgets and deletes them with itself.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(prompt, this));
  layout->addWidget(m_list);
  layout->addWidget(buttons);
}

int SelectionDialog::ChosenRow() const { return m_list->currentRow(); }

int RunSelectionDialog(const std::vector<kz4::certstore::CertContextPtr>& certificates,
                       std::u16string_view title, std::u16string_view prompt) {
  if (QApplication::instance() == nullptr ||
      QThread::currentThread() != QApplication::instance()->thread()) {
    return -1;
  }
  SelectionDialog dialog(certificates, FromUtf16(title), FromUtf16(prompt));
  if (dialog.exec() != QDialog::Accepted) {
    return -1;
  }
  return dialog.ChosenRow();
}

}  // namespace kz4::certobjects
