/*
 * Builds the printer form once and afterwards refreshes only its two detail labels. The combo box
 * holds the choice: ChosenPrinter reads its current text, and a change of index runs ShowDetails,
 * which asks the print layer about that name. The texts are translated while the constructor runs,
 * so a translator must be installed before the dialog is made.
 */
#include "PrinterChoiceDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "PrintSystem.h"

namespace {

// Qt's print dialog texts, in the language of Qt's installed translation.
QString PrintDialogText(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

}  // namespace

PrinterChoiceDialog::PrinterChoiceDialog(const QStringList& printers, const QString& preselected,
                                         QWidget* parent)
    : QDialog(parent), m_printers(new QComboBox), m_location(new QLabel), m_model(new QLabel) {
  setWindowTitle(PrintDialogText("QPrintDialog", "Print"));
  m_printers->setObjectName(QString::fromLatin1(kPrinterChoiceList));
  m_location->setObjectName(QString::fromLatin1(kPrinterChoiceLocation));
  m_model->setObjectName(QString::fromLatin1(kPrinterChoiceModel));
  m_printers->addItems(printers);
  // indexOf gives -1 for an unknown name, which max lifts to 0, the first printer; an empty list
  // still leaves no current entry.
  m_printers->setCurrentIndex(std::max(0, static_cast<int>(printers.indexOf(preselected))));
  m_printers->setMinimumContentsLength(24);
  // Sizes the box by the 24 characters set above, so a long printer name does not widen the
  // dialog.
  m_printers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

  auto* group = new QGroupBox(PrintDialogText("QPrintWidget", "Printer"));
  auto* form = new QFormLayout(group);
  auto* nameLabel = new QLabel(PrintDialogText("QPrintWidget", "&Name:"));
  nameLabel->setBuddy(m_printers);
  form->addRow(nameLabel, m_printers);
  form->addRow(PrintDialogText("QPrintWidget", "Location:"), m_location);
  form->addRow(PrintDialogText("QPrintWidget", "Type:"), m_model);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->setObjectName(QString::fromLatin1(kPrinterChoiceButtons));
  buttons->button(QDialogButtonBox::Ok)->setText(PrintDialogText("QPrintDialog", "&Print"));
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!printers.isEmpty());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_printers, &QComboBox::currentIndexChanged, this, [this] { ShowDetails(); });

  // The layouts give the parentless widgets above their parents, so the dialog ends up owning them
  // all.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  // The index was set before the signal was connected, so the first details must be filled in by a
  // direct call.
  ShowDetails();
}

QString PrinterChoiceDialog::ChosenPrinter() const { return m_printers->currentText(); }

void PrinterChoiceDialog::ShowDetails() {
  const QString name = m_printers->currentText();
  m_location->setText(kz4::print::PrinterLocation(name));
  m_model->setText(kz4::print::PrinterModel(name));
}
