/*
 * Answers the program's questions with modal Qt dialogs. Each method converts the UTF-16 request
 * to Qt's strings, runs the dialog until the user closes it, and converts the result back.
 * Choosers return no value when the user cancels or nothing is chosen. Opening and saving share
 * one helper and differ in its accept mode.
 */
#include "QtDialogServices.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "PrinterChoiceDialog.h"
#include "QtText.h"

namespace {

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::Ok:
      // Leaves the switch for the common return below, which also serves a value outside the
      // enumeration.
      break;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

MessageAnswer AnswerOf(int button) {
  switch (button) {
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    // Whatever is not Yes, No or Ok counts as Cancel, so an unexpected result does not pass for
    // consent.
    default:
      return MessageAnswer::Cancel;
  }
}

std::optional<std::u16string> RunFileDialog(const FileChoice& choice, QFileDialog::AcceptMode mode) {
  QFileDialog dialog(choice.owner, ToQString(choice.caption), ToQString(choice.initialName),
                     QtNameFilters(choice.filter));
  dialog.setAcceptMode(mode);
  // Opening demands a file that exists; saving also accepts a new name.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The dialog does not ask about replacing an existing file, so a caller that saves must expect
  // the path of one.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // Qt adds this suffix to a typed name that has none.
  dialog.setDefaultSuffix(ToQString(choice.defaultExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return ToU16(dialog.selectedFiles().first());
}

}  // namespace

MessageAnswer QtDialogServices::AskMessage(const MessageRequest& request) {
  QMessageBox box(IconOf(request.icon), ToQString(request.caption), ToQString(request.text),
                  ButtonsOf(request.buttons), request.owner);
  return AnswerOf(box.exec());
}

std::optional<std::u16string> QtDialogServices::AskOpenFile(const FileChoice& choice) {
  return RunFileDialog(choice, QFileDialog::AcceptOpen);
}

std::optional<std::u16string> QtDialogServices::AskSaveFile(const FileChoice& choice) {
  return RunFileDialog(choice, QFileDialog::AcceptSave);
}

std::optional<std::u16string> QtDialogServices::AskFolder(const FolderChoice& choice) {
  const QString folder = QFileDialog::getExistingDirectory(choice.owner, ToQString(choice.title), QString(),
                                                           QFileDialog::ShowDirsOnly);
  // Qt reports a cancelled folder choice as an empty string.
  if (folder.isEmpty()) {
    return std::nullopt;
  }
  return ToU16(folder);
}

std::optional<std::u16string> QtDialogServices::AskPrinter(const PrinterChoice& choice) {
  QStringList printers;
  for (const std::u16string& name : choice.printers) {
    printers.append(ToQString(name));
  }
  PrinterChoiceDialog dialog(printers, ToQString(choice.preselected), choice.owner);
  if (dialog.exec() != QDialog::Accepted || dialog.ChosenPrinter().isEmpty()) {
    return std::nullopt;
  }
  return ToU16(dialog.ChosenPrinter());
}

// For example "XML (*.xml)|*.xml;*.xsig|All|*.*|" splits into five parts, the last one empty, and
// gives "XML (*.xml *.xsig);;All (*)".
QString QtNameFilters(std::u16string_view pairs) {
  const QStringList parts = ToQString(pairs).split(QLatin1Char('|'));
  QStringList filters;
  // Takes two parts at a time; the bound leaves out a name without a pattern and the empty part
  // after a closing bar.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString pattern = parts[i + 1];
    if (pattern.isEmpty()) {
      continue;
    }
    // Qt separates the patterns of one entry by spaces, not semicolons.
    pattern.replace(QLatin1String("*.*"), QLatin1String("*")).replace(QLatin1Char(';'), QLatin1Char(' '));
    // A name that already shows its patterns in parentheses gets the Qt patterns there instead.
    QString name = parts[i];
    // The last parenthesis is sought, so "A (b) (*.x)" keeps "A (b)" as its name.
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    if (name.endsWith(QLatin1Char(')')) && open >= 0) {
      name.truncate(open);
    }
    filters << name.trimmed() + QLatin1String(" (") + pattern + QLatin1Char(')');
  }
  return filters.join(QLatin1String(";;"));
}
