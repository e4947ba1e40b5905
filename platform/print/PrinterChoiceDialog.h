// The print dialog: the user picks one of the print layer's printers. Its texts are Qt's own
// print dialog texts, so they follow the language of Qt's installed translations.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;

// Object names the tests find the controls by.
inline constexpr const char* kPrinterChoiceList = "printerList";
inline constexpr const char* kPrinterChoiceLocation = "printerLocation";
inline constexpr const char* kPrinterChoiceModel = "printerModel";
inline constexpr const char* kPrinterChoiceButtons = "printerButtons";

class PrinterChoiceDialog : public QDialog {
 public:
  // Offers `printers` with `preselected` chosen (the first printer when it is not among them).
  PrinterChoiceDialog(const QStringList& printers, const QString& preselected, QWidget* parent);

  // The printer chosen when the dialog was accepted.
  QString ChosenPrinter() const;

 private:
  void ShowDetails();

  QComboBox* m_printers;
  QLabel* m_location;
  QLabel* m_model;
};
