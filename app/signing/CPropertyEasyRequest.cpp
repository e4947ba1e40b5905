// The signing request of the simple signing page: the checks of the sign button, the basic
// signature on the user-interface thread, the stages on workers, the save and the history.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cerrno>
#include <mutex>
#include <optional>

#include "AnalizeSign.h"
#include "AppLog.h"
#include "CPropertyEasy.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "ErrorDescription.h"
#include "EasyStageWorkers.h"
#include "FileChoosers.h"
#include "FileUtilities.h"
#include "FittingSignatureFile.h"
#include "KorvandelApp.h"
#include "PageHost.h"
#include "RefusedXmlDocument.h"
#include "QtText.h"
#include "Sign.h"
#include "SignJob.h"
#include "SigningPageParts.h"
#include "SigningPaths.h"
#include "TextConversions.h"
#include "ValidationDataBox.h"

namespace {

// The stage steps: time stamp then validation data, time stamp then save, validation data then
// save.
constexpr int kStampThenData = 1;
constexpr int kStampThenSave = 2;
constexpr int kDataThenSave = 3;

constexpr int kNoCaption = -1;
constexpr int kSigningCaption = 34;
// The signature file could not be written where the field names it.
constexpr int kNotSavedText = 47;
// Sign pressed before a file was chosen.
constexpr int kNoFileChosen = 0;
// The file was not signed (incomplete validation data not kept): an entry of the signing
// settings page's table, whose kind had room for it.
constexpr int kNotSignedText = 15;

// The file cannot be added to the signature; its further lines tell an XML document the reader
// refuses and what to do about an undeclared encoding or entity, UTF-16 without its byte order
// mark, an HTML page.
constexpr int kNotAddedText = 41;
constexpr size_t kRefusedXmlLine = 1;
constexpr size_t kDeclareEncodingLine = 2;
constexpr size_t kDeclareEntityLine = 3;
constexpr size_t kSaveWithMarkLine = 4;
constexpr size_t kHtmlLine = 5;

std::u16string NotAddedText() { return g_pScreenTexts[ScreenTextKind::PropertyEasy][kNotAddedText].text; }

// Advanced-page texts the page shares: the status lines of the two stages and the stopped run.
constexpr int kTimeStampStatus = 54;
constexpr int kValidationDataStatus = 55;
constexpr int kStoppedText = 53;

// The signature document loaded again with the signed file at its address, and signature 0
// checked. A facade of its own: the signing one already holds the file under its name and would
// refuse it a second time.
bool ReadBackVerifies(const CKorvandelApp& app, const std::u16string& signedText,
                      const std::u16string& fileName, const std::u16string& fileAddress) {
  Sign readBack(app);
  readBack.Active();
  return readBack.SetSignature(1, signedText) && readBack.SetFileToSign(5, fileName, fileAddress) &&
         readBack.VerifySignature();
}

}  // namespace

void CPropertyEasy::OnBnClickedButton1() {
  WriteAppLog(u"start CPropertyEasy::OnBnClickedButton1 1.624");
  if (StageRunning()) {
    // The button stops the running stage; the page's timer then reports the stop.
    m_runner->RequestStop();
    m_buttonSign->setEnabled(false);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.626 stop");
    return;
  }
  ReadControls();
  m_strWrittenElsewhere.clear();
  const std::u16string fileText = m_strFileText;
  if (fileText.empty()) {
    Say(kNoFileChosen, kSigningCaption, MessageIcon::Information);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.631");
    return;
  }
  if (!IsRegularFile(fileText)) {
    Say(31, 32, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.633");
    return;
  }
  // Adding to a signature file the field does not name: the user says which one.
  if (m_checkAddToFile->isChecked() && NamesNoFile(m_strSignatureFile) &&
      !AskSignatureFileToAddTo()) {
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.635 no signature file");
    return;
  }
  const std::u16string signatureText = m_strSignatureFile;
  // The signature file as folder and name joined with "/"; a text without a separator (or with
  // one at its start only) is taken whole.
  const size_t cut = signatureText.find_last_of(u"/\\");
  std::u16string signatureFile = signatureText;
  if (cut != std::u16string::npos && cut > 0) {
    signatureFile = signatureText.substr(0, cut) + u"/" + signatureText.substr(cut + 1);
  }
  signatureFile = LocalPath(signatureFile);
  if (!m_checkAddToFile->isChecked() && !ChooseFittingSignatureFile(signatureFile)) {
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.645 no name that fits");
    return;
  }
  bool addToFile = false;
  int signatureIndex = 0;
  if (!m_checkAddToFile->isChecked()) {
    if (PathExists(signatureFile) &&
        Say(33, kSigningCaption, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
      WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.651");
      return;
    }
  } else {
    if (!PathExists(signatureFile)) {
      if (Say(35, 36, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
        WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.660");
        return;
      }
      m_checkAddToFile->setChecked(false);
    } else {
      AnalizeSign existing;
      const bool loaded = existing.SetSign(0, FileAddressOf(signatureFile)) == 0;
      const int count = loaded && existing.GetXadesType() >= 3 ? existing.GetNumberOfSign() : 0;
      if (count <= 0) {
        if (Say(37, 38, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
          WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.676");
          return;
        }
        m_checkAddToFile->setChecked(false);
      } else {
        addToFile = true;
        signatureIndex = count;
      }
    }
    m_checkAddToFile->show();
  }
  if (m_nDocumentKind == 1 || m_nDocumentKind == 3 || m_nDocumentKind == 4) {
    if (m_listTsa->count() < 1 || m_nServerIndex < 0) {
      Say(39, kSigningCaption, MessageIcon::Error);
      WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.690");
      return;
    }
  }
  m_strSigned.clear();
  m_strFileAddress = FileAddressOf(fileText);
  m_strFileName = FileNameOfPath(fileText);
  if (m_description.hash.empty()) {
    Say(40, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.705");
    return;
  }
  m_strThumbprint = WithoutBlanks(m_description.hash);
  m_job->m_nSignatureIndex = signatureIndex;
  if (m_nDocumentKind == 2) {
    SignTaxDeclaration();
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.713");
    return;
  }
  // The user may decline to sign with a qualified certificate.
  AnalizeSign qualified;
  qualified.SetApp(&m_host.App());
  if (qualified.IsQualificate(m_strThumbprint) == 0) {
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.720");
    return;
  }
  SignRequest(addToFile, signatureFile);
}

void CPropertyEasy::SayNotSaved(int cause) {
  const auto& texts = g_pScreenTexts[ScreenTextKind::PropertyEasy];
  MessageRequest refused;
  refused.text = WithSystemReason(texts[kNotSavedText].text, cause);
  refused.caption = texts[kSigningCaption].text;
  refused.icon = MessageIcon::Warning;
  refused.owner = this;
  CurrentDialogServices().Message(refused);
}

bool CPropertyEasy::ChooseFittingSignatureFile(std::u16string& signatureFile) {
  const std::optional<std::u16string> fitting =
      FittingSignatureFile(m_strFileText, signatureFile, [this] { SayNotSaved(ENAMETOOLONG); });
  if (!fitting) {
    Say(48, kSigningCaption, MessageIcon::Information);
    return false;
  }
  if (*fitting != signatureFile) {
    signatureFile = *fitting;
    m_strWrittenElsewhere = signatureFile;
    m_strSignatureFile = signatureFile;
    m_editSignature->setText(ToQString(signatureFile));
  }
  return true;
}

bool CPropertyEasy::AskSignatureFileToAddTo() {
  // Opened in the folder the field names, else in the folder of the file to sign.
  const std::u16string& field = m_strSignatureFile;
  const std::optional<std::u16string> chosen =
      ChooseSignatureFileToAddTo(this, field.empty() ? FolderOf(m_strFileText) : field);
  if (!chosen) {
    return false;
  }
  m_editSignature->setText(ToQString(*chosen));
  m_strSignatureFile = *chosen;
  return true;
}

void CPropertyEasy::SignRequest(bool addToFile, const std::u16string& signatureFile) {
  const CKorvandelApp& app = m_host.App();
  Sign local(app);
  local.Active();
  if (!local.SetFileToSign(5, m_strFileName, m_strFileAddress)) {
    SayNotAdded();
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.731");
    return;
  }
  if (!local.SetSHA1(m_strThumbprint)) {
    Say(42, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.736");
    return;
  }
  if (m_nDocumentKind == 4) {
    local.SetCommitmentType(5);
  } else if (m_nDocumentKind == 0 && m_checkCommitment->isChecked()) {
    local.SetCommitmentType(CommitmentCode());
  }
  if (addToFile && !local.SetSignature(0, FileAddressOf(signatureFile))) {
    Say(43, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.748");
    return;
  }
  const int modeFlags = (addToFile ? 0x4 : 0) | (app.m_bXmlComments == 0 ? 0x1 : 0);
  if (!local.SignEx(0, modeFlags, 0)) {
    Say(44, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.755");
    return;
  }
  m_strSigned = local.GetSigned();
  if (m_strSigned.empty()) {
    Say(45, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.761");
    return;
  }
  // The new signature read back and checked; a failure is told, and the request goes on.
  if (!ReadBackVerifies(app, m_strSigned, m_strFileName, m_strFileAddress)) {
    Say(46, kNoCaption, MessageIcon::Error);
  }
  // The engine of the local facade holds the document the stages start from.
  switch (m_nDocumentKind) {
    case 1:
    case 4:
      StartTimeStampStage(local, kStampThenData);
      break;
    case 3:
      StartTimeStampStage(local, kStampThenSave);
      break;
    default:
      if (m_checkTimeStamp->isChecked()) {
        StartTimeStampStage(local, kStampThenSave);
      } else {
        SaveAndFinish(m_strSigned);
      }
      break;
  }
  WriteAppLog(u"end CPropertyEasy::OnBnClickedButton1 1.790");
}

void CPropertyEasy::SignTaxDeclaration() {
  WriteAppLog(u"start CPropertyEasy::SignTaxDeclaration");
  Sign local(m_host.App());
  local.Active();
  // The analysis makes an engine after Active: this signature uses SHA-1 whatever is configured.
  AnalizeSign analysis;
  analysis.SetSign(0, m_strFileAddress);
  const bool embedded = analysis.GetXadesType() > 0;
  // The kind promises an XML document placed inside: one the reader refuses is not signed in
  // another form.
  if (!embedded && SayRefusedXml(analysis)) {
    WriteAppLog(u"end CPropertyEasy::SignTaxDeclaration 2.15 refused XML");
    return;
  }
  const bool added = embedded ? local.SetObjectToSign(m_strFileAddress, u"Document-0")
                              : local.SetFileToSign(5, m_strFileName, m_strFileAddress);
  if (!added) {
    // A document the analysis read but the signing's decoder refuses (a byte its declared
    // encoding does not define) is told by the decoder's reason, as the reader's refusals are.
    const std::u16string reason = local.LastErrorText();
    if (!embedded || reason.empty() || !SayRefusedXml(reason)) {
      SayNotAdded();
    }
    WriteAppLog(u"end CPropertyEasy::SignTaxDeclaration 2.20");
    return;
  }
  if (!local.SetSHA1(m_strThumbprint)) {
    Say(42, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::SignTaxDeclaration 2.25");
    return;
  }
  if (!local.SignEx(0, 0, 0)) {
    Say(44, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::SignTaxDeclaration 2.30");
    return;
  }
  m_strSigned = local.GetSigned();
  if (m_strSigned.empty()) {
    Say(45, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::SignTaxDeclaration 2.35");
    return;
  }
  if (!ReadBackVerifies(m_host.App(), m_strSigned, m_strFileName, m_strFileAddress)) {
    m_strSigned.clear();
    Say(46, kNoCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::SignTaxDeclaration 2.42");
    return;
  }
  SaveAndFinish(m_strSigned);
  WriteAppLog(u"end CPropertyEasy::SignTaxDeclaration");
}

void CPropertyEasy::SayNotAdded() {
  SayText(LineOfText(NotAddedText(), 0), kNoCaption, MessageIcon::Error);
}

bool CPropertyEasy::SayRefusedXml(AnalizeSign& analysis) {
  ErrorDescription error;
  analysis.GetErrorDesc(error);
  return SayRefusedXml(error.libraryText);
}

bool CPropertyEasy::SayRefusedXml(const std::u16string& readerReason) {
  const std::optional<RefusedXmlDocument> refusal = RefusedXmlDocument::Of(LocalPath(m_strFileText), readerReason);
  if (!refusal) {
    return false;
  }
  const std::u16string entry = NotAddedText();
  std::u16string text = LineOfText(entry, kRefusedXmlLine);
  const size_t slot = text.find(u"%s");
  if (slot != std::u16string::npos) {
    text.replace(slot, 2, readerReason);
  }
  switch (refusal->remedy()) {
    case RefusedXmlDocument::Remedy::kDeclareEncoding:
      text += u"\n\n" + LineOfText(entry, kDeclareEncodingLine);
      break;
    case RefusedXmlDocument::Remedy::kDeclareEntity:
      text += u"\n\n" + LineOfText(entry, kDeclareEntityLine);
      break;
    case RefusedXmlDocument::Remedy::kSaveWithMark:
      text += u"\n\n" + LineOfText(entry, kSaveWithMarkLine);
      break;
    case RefusedXmlDocument::Remedy::kHtml:
      text += u"\n\n" + LineOfText(entry, kHtmlLine);
      break;
    case RefusedXmlDocument::Remedy::kNone:
      break;
  }
  SayText(text, kNoCaption, MessageIcon::Error);
  return true;
}

bool CPropertyEasy::StartTimeStampStage(Sign& local, int step) {
  WriteAppLog(u"start CPropertyEasy::StartTimeStampStage " + ToU16(QString::number(step)));
  ReadControls();
  m_tsaEntry.m_nMode = 0;
  {
    CKorvandelApp& app = m_host.App();
    std::lock_guard<std::mutex> lock(app.m_serverListsLock);
    m_tsaEntry.m_strAddress =
        m_nServerIndex >= 0 && static_cast<size_t>(m_nServerIndex) < app.m_tsaUrls.size()
            ? app.m_tsaUrls[static_cast<size_t>(m_nServerIndex)]
            : u"";
  }
  m_tsaEntry.m_strLogin = m_bAuthorisation != 0 ? m_strLogin : u"";
  m_tsaEntry.m_strPassword = m_bAuthorisation != 0 ? m_strPassword : u"";
  m_job->m_sign.Active();
  m_job->m_sign.SetSignature(1, local.GetSigned());
  m_job->m_pStageInput = &m_tsaEntry;
  if (!m_runner->Start(m_job, TSARead3, step)) {
    Say(49, kSigningCaption, MessageIcon::Error);
    BackToIdle();
    WriteAppLog(u"end CPropertyEasy::StartTimeStampStage no worker");
    return false;
  }
  m_host.SetNavigationEnabled(false);
  EnableControls(false);
  ShowStage(kTimeStampStatus);
  WriteAppLog(u"end CPropertyEasy::StartTimeStampStage");
  return true;
}

void CPropertyEasy::OnTimer(int step, SignStageOutcome outcome) {
  WriteAppLog(u"start CPropertyEasy::OnTimer " + ToU16(QString::number(step)));
  if (outcome != SignStageOutcome::Done) {
    // A failed stage has shown its failure, a stopped one is told here; the request ends
    // without a file.
    BackToIdle();
    if (outcome == SignStageOutcome::Stopped) {
      MessageRequest box;
      box.text = g_pScreenTexts[ScreenTextKind::PropertyAdvSign][kStoppedText].text;
      box.icon = MessageIcon::Information;
      box.owner = this;
      CurrentDialogServices().Message(box);
    }
    WriteAppLog(u"end CPropertyEasy::OnTimer failed");
    return;
  }
  const std::u16string signedText = m_job->m_sign.m_strSigned;
  switch (step) {
    case kStampThenData:
      if (m_runner->Start(m_job, XLRead3, kDataThenSave)) {
        ShowStage(kValidationDataStatus);
      } else {
        Say(49, kSigningCaption, MessageIcon::Error);
        BackToIdle();
      }
      break;
    case kStampThenSave:
      BackToIdle();
      SaveAndFinish(signedText);
      break;
    case kDataThenSave:
      BackToIdle();
      // Incomplete validation data the user does not keep are not written, and the request
      // says that the file was not signed: the last word before was the stamp's. A refusal's
      // own box already said that nothing was saved.
      if (CheckValidationData(signedText, m_job->m_nSignatureIndex)) {
        SaveAndFinish(signedText);
      } else if (!m_validationDataRefused) {
        SayNotSigned();
      }
      break;
    default:
      BackToIdle();
      break;
  }
  WriteAppLog(u"end CPropertyEasy::OnTimer");
}

void CPropertyEasy::BackToIdle() {
  ShowStage(0);
  m_host.SetNavigationEnabled(true);
  EnableControls(true);
}

bool CPropertyEasy::CheckValidationData(const std::u16string& signedText, int signature) {
  WriteAppLog(u"start CPropertyEasy::CheckValidationData " + ToU16(QString::number(signature)));
  const ValidationDataReport report = ReportValidationData(
      ReadEmbeddedValidationData(signedText, signature), m_job->m_sign.m_bRevocationValueMissing,
      m_job->m_sign.m_answeredUnknown);
  const bool kept = TellValidationDataReport(report, this);
  WriteAppLog(u"end CPropertyEasy::CheckValidationData " + ToU16(QString::number(kept ? 1 : 0)));
  m_validationDataRefused = report.outcome == ValidationDataOutcome::Refuse;
  return kept;
}

void CPropertyEasy::SayNotSigned() {
  MessageRequest box;
  box.text = g_pScreenTexts[ScreenTextKind::PropageConfSign][kNotSignedText].text;
  box.caption = g_pScreenTexts[ScreenTextKind::PropertyEasy][kSigningCaption].text;
  box.icon = MessageIcon::Information;
  box.owner = this;
  CurrentDialogServices().Message(box);
}

void CPropertyEasy::SaveAndFinish(const std::u16string& signedText) {
  if (SaveSignature(signedText) != 0) {
    FinishRequest();
  }
}

int CPropertyEasy::SaveSignature(const std::u16string& signedText) {
  WriteAppLog(u"start CPropertyEasy::SaveSignature");
  // Written beside and renamed over the old file: a failed write leaves that one whole.
  const std::u16string path = LocalPath(ToU16(m_editSignature->text()));
  if (!path.empty() && WriteTextFile(kBaseAbsolute, path, u"", signedText, 0) != 0) {
    WriteAppLog(u"end CPropertyEasy::SaveSignature 1");
    return 1;
  }
  // The system's words say why (a read-only folder, a full disk); another place may still do,
  // proposed in the signed file's folder.
  SayNotSaved(path.empty() ? 0 : errno);
  std::u16string chosen;
  if (SaveTextAsXades(&chosen, signedText, FittingSignatureProposal(m_strFileText, path)) == 0) {
    Say(48, kSigningCaption, MessageIcon::Error);
    WriteAppLog(u"end CPropertyEasy::SaveSignature 0");
    return 0;
  }
  m_strWrittenElsewhere = chosen;
  WriteAppLog(u"end CPropertyEasy::SaveSignature 1 chosen");
  return 1;
}

void CPropertyEasy::FinishRequest() {
  WriteAppLog(u"start CPropertyEasy::FinishRequest");
  if (m_strWrittenElsewhere.empty()) {
    Say(52, kNoCaption, MessageIcon::Information);
  } else {
    // The signature went to the place chosen in the save chooser: the box names it.
    MessageRequest signedThere;
    signedThere.text =
        g_pScreenTexts[ScreenTextKind::PropertyEasy][52].text + u"\n" + m_strWrittenElsewhere;
    signedThere.icon = MessageIcon::Information;
    signedThere.owner = this;
    CurrentDialogServices().Message(signedThere);
    m_strWrittenElsewhere.clear();
  }
  const std::u16string fileText = ToU16(m_editFile->text());
  const size_t cut = fileText.find_last_of(u"/\\");
  const std::u16string name = cut == std::u16string::npos || cut + 1 == fileText.size()
                                  ? fileText
                                  : fileText.substr(cut + 1);
  const int kind = m_kindGroup->checkedId();
  const std::u16string label = kind >= 0 && kind < kDocumentKindCount
                                   ? ToU16(m_radioKinds[static_cast<size_t>(kind)]->text())
                                   : u"";
  m_host.App().SaveHistry({name}, {fileText}, label);
  m_editFile->clear();
  m_editSignature->clear();
  m_buttonShowDocument->setEnabled(false);
  WriteAppLog(u"end CPropertyEasy::FinishRequest");
}
