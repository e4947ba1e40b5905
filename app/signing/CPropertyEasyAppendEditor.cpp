// The extension page's validation-data editor: the editor runs on the document of the loaded
// file, and what it saves is written as a run's result is.
#include "AnalizeSign.h"
#include "AppLog.h"
#include "CDialogEditXL.h"
#include "CPropertyEasyAppend.h"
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
  SaveResult();
  m_host.SetNavigationEnabled(true);
  EnablePage(true);
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton3 3.330");
}
