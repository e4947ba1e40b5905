// The certificate objects' selection dialog: a list of the collection's certificates (subject,
// issuer, validity end) with OK and Cancel. Modal on the calling thread, which must be the
// thread of a running QApplication.
#pragma once

#include <QDialog>
#include <vector>

#include "CertContext.h"

class QListWidget;

namespace kz4::certobjects {

class SelectionDialog final : public QDialog {
  Q_OBJECT

 public:
  SelectionDialog(const std::vector<kz4::certstore::CertContextPtr>& certificates,
                  const QString& title, const QString& prompt);

  // The row chosen when the dialog was accepted; -1 when none.
  int ChosenRow() const;

 private:
  QListWidget* m_list;
};

// Shows the dialog when the calling thread runs the QApplication; the chosen index, or -1 when
// cancelled or when no dialog can be shown here.
int RunSelectionDialog(const std::vector<kz4::certstore::CertContextPtr>& certificates,
                       std::u16string_view title, std::u16string_view prompt);

}  // namespace kz4::certobjects
