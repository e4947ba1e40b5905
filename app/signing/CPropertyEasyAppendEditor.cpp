// The extension page's validation-data editor: the editor runs on the selected signature's own
// text, the one its note reads; what it saves goes back into that signature alone and is written
// as a run's result is.
#include "AnalizeSign.h"
#include "AppLog.h"
#include "CDialogEditXL.h"
#include "CPropertyEasyAppend.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "TextConversions.h"
#include "ValidationDataCheck.h"
#include "PageHost.h"
#include "Sign.h"
#include "SignJob.h"

namespace {

// The page's word that the file was not changed.
constexpr int kNothingWrittenText = 47;

}  // namespace

void CPropertyEasyAppend::OnBnClickedButton3() {
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedButton3 3.300");
  ReadControls();
  std::u16string name;
  std::vector<int> path;
  std::u16string id;
  int signature = 0;
  if (GetSelectedSignature(name, path, id, signature) != 0) {
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton3 3.305 no selection");
    return;
  }
  LoadFacade();
  AnalizeSign document(1, m_job->m_sign.GetSigned());
  std::u16string own;
  AnalizeSign local;
  if (document.GetCountersignedFile(u"", signature, own) != 0 || local.SetSign(1, own) != 0) {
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
  // Edited chains that no longer reach their roots are told before anything is written, and
  // written only when the user keeps them.
  const SignatureValidationData edited = ReadEmbeddedValidationData(local.GetSign(), 0);
  if (edited.Verdict() == ValidationDataVerdict::CertificateChainsIncomplete &&
      SayText(IncompleteValidationDataQuestion(edited, false), g_pScreenTexts[ScreenTextKind::DialogEditXL][0].text,
              MessageIcon::Warning, MessageButtons::YesNo) != MessageAnswer::Yes) {
    Say(kNothingWrittenText, -1, MessageIcon::Information);
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton3 3.322 incomplete not kept");
    return;
  }
  if (document.ReplaceDataInXadesXL(signature, local.GetSign()) != 0) {
    ShowValidationDataFailed();
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton3 3.325 not written");
    return;
  }
  m_job->m_sign.m_strSigned = document.GetSign();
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
