/*
 * Carries the language command from chooser to switch. g_nLanguage is a language index while the
 * dialog works in list positions, so LanguageListPosition converts on the way in and out. Any
 * result but Accepted returns before anything changes.
 */
#include "LanguageChooser.h"

#include "AppLog.h"
#include "CDialogLanguage.h"
#include "CurrentScreenTexts.h"
#include "LanguageList.h"
#include "LanguageSwitch.h"
#include "ProgramValues.h"

namespace {

// Entries of the time-stamp settings texts that report saving conf.xml.
constexpr int kSaveFailedEntry = 10;
constexpr int kSavedEntry = 11;

}  // namespace

int ExecLanguageDialog(CDialogLanguage& dialog) { return dialog.exec(); }

bool ChangeLanguageWithChooser(QWidget* parent, CKorvandelApp& app,
                               const std::function<void()>& applyTexts,
                               const LanguageDialogRunner& runDialog) {
  CDialogLanguage dialog(parent);
  dialog.m_nLanguage = LanguageListPosition(g_nLanguage);
  if (runDialog(dialog) != QDialog::Accepted) {
    return false;
  }
  WriteAppLog(u"start changelanguage");
  // Set before RunLanguageSwitch, which takes no language argument. Choosing position 1 stores
  // index 2.
  g_nLanguage = LanguageListPosition(dialog.m_nSelected);
  RunLanguageSwitch(app, applyTexts, true);
  WriteAppLog(u"end changelanguage");
  return true;
}

std::u16string SaveSignResultText(bool saved) {
  return g_pScreenTexts[ScreenTextKind::PropageConfTSA][saved ? kSavedEntry : kSaveFailedEntry].text;
}
