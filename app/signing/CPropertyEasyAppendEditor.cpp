// The extension page's validation-data editor: the editor runs on the document of the loaded
// file, and what it saves is written as a run's result is.
#include "AnalizeSign.h"
#include "AppLog.h"
#include "CDialogEditXL.h"
#include "CPropertyEasyAppend.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "TextConversions.h"
#include "PageHost.h"
#include "SignJob.h"

void CPropertyEasyAppend::OnBnClickedButton3() {
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedButton3 3.300");
  ReadControls();
  LoadFacade();
  AnalizeSign local;
  if (local.SetSign(1, m_job->m_sign.GetSigned()) != 0) {
    Say(28, -1, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton3 3.310 -1");
    return;
  }
  CDialogEditXL editor(this);
  editor.SetAnalysis(&local);
  if (editor.exec() != QDialog::Accepted) {
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton3 3.320 cancelled");
    return;
  }
  m_job->m_sign.m_strSigned = local.GetSign();
  if (SaveResult() == 1) {
    SayValidationDataSaved();
  }
  m_host.SetNavigationEnabled(true);
  EnablePage(true);
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton3 3.330");
}

void CPropertyEasyAppend::SayValidationDataSaved() {
  // The editor's texts: its title heads the box, its OCSP dialog's spare entry tells the file.
  constexpr int kSavedText = 23;
  MessageRequest box;
  box.text = FormatTexts(g_pScreenTexts[ScreenTextKind::DialogEditXLOcsp][kSavedText].text, {m_strWrittenFile});
  box.caption = g_pScreenTexts[ScreenTextKind::DialogEditXL][0].text;
  box.icon = MessageIcon::Information;
  box.owner = this;
  CurrentDialogServices().Message(box);
}
