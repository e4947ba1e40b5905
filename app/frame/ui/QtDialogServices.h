// The program's real message boxes and choosers: Qt's message box and file dialog, and the
// print layer's printer choice.
#pragma once

#include <QString>

#include "DialogServices.h"

class QtDialogServices final : public DialogServices {
 protected:
  MessageAnswer AskMessage(const MessageRequest& request) override;
  std::optional<std::u16string> AskOpenFile(const FileChoice& choice) override;
  std::optional<std::u16string> AskSaveFile(const FileChoice& choice) override;
  std::optional<std::u16string> AskFolder(const FolderChoice& choice) override;
  // The print layer's printer choice dialog.
  std::optional<std::u16string> AskPrinter(const PrinterChoice& choice) override;
};

// The filter of a chooser in Qt's form: "name|pattern|" pairs become "name (pattern)" entries
// joined by ";;" (a name's own "(...)" is replaced), a pattern "*.*" matches every name ("*").
QString QtNameFilters(std::u16string_view pairs);
