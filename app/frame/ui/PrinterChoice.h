// What the print dialog is opened with.
#pragma once

#include <string>
#include <vector>

class QWidget;

struct PrinterChoice {
  // The printers offered, in order.
  std::vector<std::u16string> printers;
  // The printer chosen when the dialog opens (the default printer).
  std::u16string preselected;
  QWidget* owner = nullptr;
};
