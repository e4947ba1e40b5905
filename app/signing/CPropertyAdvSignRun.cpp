// The run of the advanced signing page: the checks of the sign button, the signature over the
// file list on a worker, the time stamp and the validation data on workers as the form asks, the
// save and the history. During a run the sign button asks the run to stop.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cerrno>
#include <mutex>
#include <optional>

#include "AdvStageWorkers.h"
#include "AnalizeSign.h"
#include "AppLog.h"
#include "CEditList.h"
#include "CPropertyAdvSign.h"
#include "CurrentScreenTexts.h"
#include "FileChoosers.h"
#include "FileUtilities.h"
#include "FittingSignatureFile.h"
#include "KorvandelApp.h"
#include "PageHost.h"
#include "QtText.h"
#include "SignJob.h"
#include "SigningPageParts.h"
#include "SigningPaths.h"
#include "TextConversions.h"
#include "ValidationDataBox.h"

namespace {

const TextEntry& AdvText(int entry) {
  return g_pScreenTexts[ScreenTextKind::PropertyAdvSign][entry];
}
const TextEntry& EasyText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasy][entry]; }

// The refusal of an empty policy field (the field's name, OID or URL, in its place) and its
// caption: entries of the simple page's table, after its own.
constexpr int kBadPolicyFieldText = 53;
constexpr int kEpesCaptionText = 54;

constexpr int kNoCaption = -1;
// The confirmation of a signature that was made and saved.
constexpr int kSavedText = 63;
// The simple page's entry that says the signature file was not saved.
constexpr int kNotSavedText = 48;
// The simple page's entry that says the validation data lack a revocation value.
constexpr int kRevocationValueMissingText = 51;

// The text after the last separator of an address: a file's name for the history.
std::u16string HistoryName(const std::u16string& address) {
  const std::u16string name = FileNameOf(address);
  return name.empty() ? address : name;
}

}  // namespace

void CPropertyAdvSign::OnBnClickedButton10() {
  WriteAppLog(u"start CPropertyAdvSign::OnBnClickedButton10 2.500 " +
              LogNumber(m_checkAddToFile->isChecked() ? 1 : 0));
  if (m_bRunning) {
    // The run stops when its stage ends; the button starts nothing meanwhile.
    m_runner->RequestStop();
    m_buttonSign->setEnabled(false);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.506 stop");
    return;
  }
  StartRun();
}

void CPropertyAdvSign::StartRun() {
  if (m_list->rowCount() == 0) {
    Say(37, kNoCaption, MessageIcon::Information);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.512");
    return;
  }
  // Adding to a signature file the field does not name: the user says which one.
  if (m_checkAddToFile->isChecked() && NamesNoFile(ToU16(m_editSignature->text())) &&
      !AskSignatureFileToAddTo()) {
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.514 no signature file");
    return;
  }
  const std::u16string signatureText = ToU16(m_editSignature->text());
  const size_t cut = LastPathSeparator(signatureText);
  const bool split = cut != std::u16string::npos && cut > 0;
  const std::u16string folder = split ? signatureText.substr(0, cut) : signatureText;
  const std::u16string name = split ? signatureText.substr(cut + 1) : u"";
  std::u16string signaturePath = LocalPath(JoinFolderAndName(folder, name));
  if (m_checkAddToFile->isChecked() && !PathExists(signaturePath)) {
    if (Say(38, 36, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
      WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.522");
      return;
    }
    m_checkAddToFile->setChecked(false);
  }
  if (m_checkAddToFile->isChecked()) {
    AnalizeSign existing;
    const bool loaded = existing.SetSign(0, FileAddressOf(signaturePath)) == 0;
    if (!loaded || existing.GetXadesType() < 3 || existing.GetNumberOfSign() == 0) {
      if (Say(61, 40, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
        WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.532");
        return;
      }
      m_checkAddToFile->setChecked(false);
    }
  }
  // Before anything is signed or asked of a server: a name the folder does not take is told.
  if (!m_checkAddToFile->isChecked() && !ChooseFittingSignatureFile(signaturePath)) {
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.538 no name that fits");
    return;
  }
  if (m_checkAddToFile->isChecked()) {
    for (int row = 0; row < m_list->rowCount(); ++row) {
      if (ModeOfRow(row) == RowMode::Enveloping) {
        Say(41, 40, MessageIcon::Information);
        WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.540");
        return;
      }
    }
  } else if (PathExists(signaturePath) &&
             Say(42, 43, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.546");
    return;
  }
  const auto form = static_cast<SignatureForm>(m_comboForm->currentIndex());
  if ((form == SignatureForm::T || form == SignatureForm::TAndXL) &&
      (m_comboTsa->count() < 1 || m_comboTsa->currentIndex() < 0)) {
    Say(44, 43, MessageIcon::Error);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.552");
    return;
  }
  if (form == SignatureForm::XL &&
      Say(45, 46, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.556");
    return;
  }
  m_request.m_strEnvelopingDocument.clear();
  m_request.m_xmlList.clear();
  m_request.m_fileList.clear();
  m_request.m_nCommitmentIndex =
      m_comboCommitment->currentIndex() < 0 ? 0 : m_comboCommitment->currentIndex();
  m_request.m_strSignaturePath = signaturePath;
  m_request.m_nAttachMode = m_checkAddToFile->isChecked() ? 4 : 0;
  m_request.m_bWithoutComments = m_host.App().m_bXmlComments == 0;
  std::u16string envelopingPath;
  for (int row = 0; row < m_list->rowCount(); ++row) {
    const std::u16string path = ToU16(m_list->CellText(row, 0));
    switch (ModeOfRow(row)) {
      case RowMode::File:
        m_request.m_fileList.push_back(FileAddressOf(path));
        break;
      case RowMode::Xml:
        m_request.m_xmlList.push_back(FileAddressOf(path));
        break;
      case RowMode::Enveloping:
        if (!m_request.m_strEnvelopingDocument.empty()) {
          Say(AdvText(47).text + envelopingPath + u"\r\n" + path + AdvText(48).text, u"",
              MessageIcon::Error);
          WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.575");
          return;
        }
        envelopingPath = path;
        m_request.m_strEnvelopingDocument = FileAddressOf(path);
        break;
    }
  }
  if (m_description.hash.empty()) {
    Say(49, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.582");
    return;
  }
  const std::u16string thumbprint = WithoutBlanks(m_description.hash);
  {
    // The user may decline to sign with a qualified certificate.
    AnalizeSign qualified;
    qualified.SetApp(&m_host.App());
    if (qualified.IsQualificate(thumbprint) == 0) {
      WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.590");
      return;
    }
  }
  m_job->m_sign.Active();
  if (!m_job->m_sign.SetSHA1(thumbprint)) {
    Say(50, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.597");
    return;
  }
  m_job->m_pStageInput = &m_request;
  m_job->m_nSignatureIndex = 0;
  const std::u16string oid = ToU16(m_editOid->text());
  const std::u16string url = ToU16(m_editUrl->text());
  const std::u16string description = ToU16(m_editDescription->text());
  const bool epes = m_checkEpes->isChecked();
  if (epes && m_radioIndicated->isChecked()) {
    if (oid.empty() || url.empty()) {
      Say(FormatTexts(EasyText(kBadPolicyFieldText).text, {oid.empty() ? u"OID" : u"URL"}),
          EasyText(kEpesCaptionText).text, MessageIcon::Error);
      WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.610");
      return;
    }
  }
  m_job->m_policy =
      EpesPolicy(epes ? (m_radioIndicated->isChecked() ? 2 : 1) : 0, oid, url, description);
  // Stop and done words start at 0 with the worker.
  if (!m_runner->Start(m_job, AdvRead, kAdvSignStep)) {
    Say(EasyText(49).text, u"", MessageIcon::Error);
    WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.618 no worker");
    return;
  }
  m_nRunningStep = kAdvSignStep;
  m_host.SetNavigationEnabled(false);
  SetRunState(false);
  WriteAppLog(u"end CPropertyAdvSign::OnBnClickedButton10 2.624");
}

bool CPropertyAdvSign::AskSignatureFileToAddTo() {
  // Opened in the folder the field names, else in the folder of the first file.
  const std::u16string field = ToU16(m_editSignature->text());
  const std::optional<std::u16string> chosen = ChooseSignatureFileToAddTo(
      this, field.empty() ? FolderOf(ToU16(m_list->CellText(0, 0))) : field);
  if (!chosen) {
    return false;
  }
  m_editSignature->setText(ToQString(*chosen));
  return true;
}

bool CPropertyAdvSign::StartTimeStampStage() {
  WriteAppLog(u"start CPropertyAdvSign::StartTimeStampStage 2.640");
  m_tsaEntry.m_nMode = 0;
  m_tsaEntry.m_strAddress = ToU16(m_comboTsa->currentText());
  const bool authorisation = m_checkAuthorisation->isChecked();
  m_tsaEntry.m_strLogin = authorisation ? ToU16(m_editLogin->text()) : u"";
  m_tsaEntry.m_strPassword = authorisation ? ToU16(m_editPassword->text()) : u"";
  m_job->m_pStageInput = &m_tsaEntry;
  if (!m_runner->Start(m_job, TSARead2, kAdvTimeStampStep)) {
    WriteAppLog(u"end CPropertyAdvSign::StartTimeStampStage 2.648 no worker");
    return false;
  }
  m_nRunningStep = kAdvTimeStampStep;
  m_labelStatus->setText(ToQString(AdvText(54).text));
  WriteAppLog(u"end CPropertyAdvSign::StartTimeStampStage 2.652");
  return true;
}

bool CPropertyAdvSign::StartValidationDataStage() {
  WriteAppLog(u"start CPropertyAdvSign::StartValidationDataStage 2.660");
  if (!m_runner->Start(m_job, XLRead2, kAdvValidationDataStep)) {
    WriteAppLog(u"end CPropertyAdvSign::StartValidationDataStage 2.663 no worker");
    return false;
  }
  m_nRunningStep = kAdvValidationDataStep;
  m_labelStatus->setText(ToQString(AdvText(55).text));
  WriteAppLog(u"end CPropertyAdvSign::StartValidationDataStage 2.667");
  return true;
}

void CPropertyAdvSign::OnTimer(int step, SignStageOutcome outcome) {
  WriteAppLog(u"start CPropertyAdvSign::OnTimer 2.680 " + LogNumber(step));
  m_nRunningStep = 0;
  if (outcome == SignStageOutcome::Stopped) {
    // The work done so far is dropped.
    Say(53, kNoCaption, MessageIcon::Information);
    EndRun();
    WriteAppLog(u"end CPropertyAdvSign::OnTimer 2.686 stopped");
    return;
  }
  if (outcome == SignStageOutcome::Failed) {
    EndRun();
    WriteAppLog(u"end CPropertyAdvSign::OnTimer 2.691 failed");
    return;
  }
  const auto form = static_cast<SignatureForm>(m_comboForm->currentIndex());
  bool started = true;
  bool save = false;
  if (step == kAdvSignStep && (form == SignatureForm::T || form == SignatureForm::TAndXL)) {
    started = StartTimeStampStage();
  } else if ((step == kAdvSignStep && form == SignatureForm::XL) ||
             (step == kAdvTimeStampStep && form == SignatureForm::TAndXL)) {
    started = StartValidationDataStage();
  } else {
    save = true;
  }
  if (!started) {
    Say(EasyText(49).text, u"", MessageIcon::Error);
    EndRun();
  } else if (save) {
    // Said as the simple page says it, before the file is written: a certificate revoked before
    // the signature's time leaves nothing to save.
    if (step == kAdvValidationDataStep && !ValidationDataMayBeSaved()) {
      EndRun();
      WriteAppLog(u"end CPropertyAdvSign::OnTimer 2.708 not valid");
      return;
    }
    SaveSignature();
    EndRun();
  }
  WriteAppLog(u"end CPropertyAdvSign::OnTimer 2.712");
}

bool CPropertyAdvSign::ValidationDataMayBeSaved() {
  const ValidationDataReport report = ReportValidationData(
      ReadEmbeddedValidationData(m_job->m_sign.m_strSigned, m_job->m_nSignatureIndex),
      m_job->m_sign.m_bRevocationValueMissing, m_job->m_sign.m_answeredUnknown);
  if (report.outcome != ValidationDataOutcome::AskToKeep &&
      !TellValidationDataReport(report, this)) {
    return false;
  }
  if (m_job->m_sign.m_bRevocationValueMissing) {
    Say(EasyText(kRevocationValueMissingText).text, u"", MessageIcon::Error);
  }
  return true;
}

void CPropertyAdvSign::SayNotSaved(int cause) {
  Say(WithSystemReason(AdvText(56).text, cause), u"", MessageIcon::Warning);
}

std::u16string CPropertyAdvSign::SavedConfirmation() const {
  // The signature file's name comes from the first row, whatever the rows hold: the box names the
  // file written and every document the signature covers, each with how it is signed.
  const std::u16string& lines = AdvText(kSavedText).text;
  std::u16string text = LineOfText(lines, 0) + u"\r\n\r\n" +
                        FormatTexts(LineOfText(lines, 1), {ToU16(m_editSignature->text())}) + u"\r\n" +
                        LineOfText(lines, 2);
  for (int row = 0; row < m_list->rowCount(); ++row) {
    text += u"\r\n" + ToU16(m_list->CellText(row, 0)) + u" (" + ToU16(ModeText(ModeOfRow(row))) + u")";
  }
  return text;
}

std::u16string CPropertyAdvSign::FirstSignedFile() const {
  return m_list->rowCount() > 0 ? LocalPath(ToU16(m_list->CellText(0, 0))) : std::u16string();
}

bool CPropertyAdvSign::ChooseFittingSignatureFile(std::u16string& signaturePath) {
  const std::optional<std::u16string> fitting =
      FittingSignatureFile(FirstSignedFile(), signaturePath, [this] { SayNotSaved(ENAMETOOLONG); });
  if (!fitting) {
    Say(EasyText(kNotSavedText).text, u"", MessageIcon::Information);
    return false;
  }
  signaturePath = *fitting;
  m_editSignature->setText(ToQString(signaturePath));
  return true;
}

void CPropertyAdvSign::SaveSignature() {
  WriteAppLog(u"start CPropertyAdvSign::SaveSignature 2.720");
  const std::u16string& signedText = m_job->m_sign.m_strSigned;
  // Written beside and renamed over the old file: a failed write leaves that one whole.
  const std::u16string path = LocalPath(ToU16(m_editSignature->text()));
  bool written = !path.empty() && WriteTextFile(kBaseAbsolute, path, u"", signedText, 0) != 0;
  if (!written) {
    // The system's words say why (a read-only folder, a full disk); another place may still do,
    // proposed in the signed file's folder.
    SayNotSaved(path.empty() ? 0 : errno);
    std::u16string chosen;
    written = SaveTextAsXades(&chosen, signedText,
                              FittingSignatureProposal(FirstSignedFile(), path)) != 0;
    if (written) {
      m_editSignature->setText(ToQString(chosen));
    }
  }
  // Only a signature that was written is confirmed and recorded.
  if (written) {
    Say(SavedConfirmation(), u"", MessageIcon::Information);
    SaveToHistory();
  }
  WriteAppLog(u"end CPropertyAdvSign::SaveSignature 2.732 " + LogNumber(written ? 1 : 0));
}

void CPropertyAdvSign::SaveToHistory() {
  WriteAppLog(u"start CPropertyAdvSign::SaveToHistory 2.740");
  std::vector<std::u16string> addresses;
  if (!m_request.m_strEnvelopingDocument.empty()) {
    addresses.push_back(m_request.m_strEnvelopingDocument);
  }
  addresses.insert(addresses.end(), m_request.m_xmlList.begin(), m_request.m_xmlList.end());
  addresses.insert(addresses.end(), m_request.m_fileList.begin(), m_request.m_fileList.end());
  std::vector<std::u16string> names;
  for (const std::u16string& address : addresses) {
    names.push_back(HistoryName(address));
  }
  m_host.App().SaveHistry(names, addresses, ToU16(m_comboForm->currentText()));
  WriteAppLog(u"end CPropertyAdvSign::SaveToHistory 2.752");
}

void CPropertyAdvSign::EndRun() {
  m_host.SetNavigationEnabled(true);
  SetRunState(true);
}
