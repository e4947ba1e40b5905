#include "PrintedNotice.h"

#include "DialogServices.h"
#include "TextConversions.h"
#include "VerifyFindings.h"

namespace {

// Verification texts of printing: the caption, and the failure text whose second line says
// where a printed document was sent.
constexpr int kPrintingCaption = 18;
constexpr int kPrintFailedText = 20;
constexpr size_t kPrintedLine = 1;

}  // namespace

std::u16string PrintedToText(const std::u16string& printer) {
  return FormatTexts(LineOfText(VerifyText(kPrintFailedText), kPrintedLine), {printer});
}

std::u16string PrintingCaption() { return VerifyText(kPrintingCaption); }

void SayPrintedTo(const std::u16string& printer, QWidget* owner) {
  MessageRequest box;
  box.text = PrintedToText(printer);
  box.caption = PrintingCaption();
  box.icon = MessageIcon::Information;
  box.owner = owner;
  CurrentDialogServices().Message(box);
}
