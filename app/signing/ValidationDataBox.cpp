/*
 * Turns a finished report into at most one message box and a bool that tells the caller whether to
 * go on with the data.
 */
#include "ValidationDataBox.h"

#include "DialogServices.h"

bool TellValidationDataReport(const ValidationDataReport& report, QWidget* owner) {
  // Keep with no revoked certificates has no text and passes silently; Refuse returns false even
  // without text.
  if (report.text.empty()) {
    return report.outcome != ValidationDataOutcome::Refuse;
  }
  MessageRequest box;
  box.text = report.text;
  box.owner = owner;
  switch (report.outcome) {
    case ValidationDataOutcome::Refuse:
      box.icon = MessageIcon::Error;
      CurrentDialogServices().Message(box);
      return false;
    case ValidationDataOutcome::AskToKeep:
      box.buttons = MessageButtons::YesNo;
      box.icon = MessageIcon::Warning;
      // An answer other than Yes counts as a refusal.
      return CurrentDialogServices().Message(box) == MessageAnswer::Yes;
    case ValidationDataOutcome::Keep:
      box.icon = MessageIcon::Information;
      CurrentDialogServices().Message(box);
      break;
  }
  return true;
}
