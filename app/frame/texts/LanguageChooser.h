// The language command of the main window: the chooser opens on the current language; OK runs
// the language switch and saves conf.xml with its message; Cancel changes nothing.
#pragma once

#include <functional>
#include <string>

class CDialogLanguage;
class CKorvandelApp;
class QWidget;

// Shows the dialog modally and gives its result (QDialog::Accepted or Rejected).
using LanguageDialogRunner = std::function<int(CDialogLanguage&)>;
int ExecLanguageDialog(CDialogLanguage& dialog);

// Runs the chooser over `parent`. After OK g_nLanguage becomes the chosen language (an unknown
// choice becomes Polish) and the language switch runs with the save message, which
// app.m_showSaveResult shows. True after OK.
bool ChangeLanguageWithChooser(QWidget* parent, CKorvandelApp& app,
                               const std::function<void()>& applyTexts,
                               const LanguageDialogRunner& runDialog = ExecLanguageDialog);

// The text of the box that tells whether conf.xml was saved, in the current language.
std::u16string SaveSignResultText(bool saved);
