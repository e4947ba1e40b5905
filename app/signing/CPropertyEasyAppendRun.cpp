// The extension page's run: a countersignature or the stages of an extension on the selected
// signature, the stage chain on the page's timer, the save, the history and the validation-data
// editor.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cerrno>

#include "AppLog.h"
#include "CDialogSelectCert.h"
#include "CPropertyEasyAppend.h"
#include "ChangedSignedFile.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileChoosers.h"
#include "FileUtilities.h"
#include "FittingSignatureFile.h"
#include "KorvandelApp.h"
#include "PageHost.h"
#include "QtText.h"
#include "ReferencedFileAddress.h"
#include "Sign.h"
#include "SignJob.h"
#include "SigningPageParts.h"
#include "SigningPaths.h"
#include "TextConversions.h"
#include "ValidationDataBox.h"
#include "VerifyFindings.h"

namespace {

// The page's two timers: the time-stamp worker (also in archive mode) and the validation-data
// worker.
constexpr int kTimerTimeStamp = 1;
constexpr int kTimerValidationData = 2;

// Advanced-page texts the page shares: the status lines of its two kinds of stage.
constexpr int kTimeStampStatus = 54;
constexpr int kValidationDataStatus = 55;
// The page's own texts for a run that ends without a failure box.
constexpr int kValidationDataAdded = 46;
constexpr int kStopped = 47;
// The result cannot be written where the page meant to write it.
constexpr int kNotWrittenText = 29;
// Why a signature cannot be archived.
constexpr int kArchiveWithoutDataText = 44;
constexpr int kArchivedFileMissingText = 45;

const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][entry]; }

constexpr uint32_t kFormTimeStampBit = 0x4;
constexpr uint32_t kFormValidationDataBit = 0x10;

// The stages a target form names, 0 for a text that names none.
int StagesOf(const std::u16string& target) {
  if (target == kFormT) {
    return kStageTimeStamp;
  }
  if (target == kFormTAndXl) {
    return kStageTimeStamp | kStageValidationData;
  }
  if (target == kFormXl) {
    return kStageValidationData;
  }
  if (target == kFormXlAndA) {
    return kStageValidationData | kStageArchive;
  }
  if (target == kFormA) {
    return kStageArchive;
  }
  return 0;
}

// The Ids of the countersignatures directly under the signature (Id empty) or countersignature.
std::vector<std::u16string> ChildIds(AnalizeSign& analysis, const std::u16string& id, int signature) {
  std::vector<std::u16string> ids;
  const int children = analysis.GetCountersignedChildren(id, signature);
  for (int k = 0; k < children; ++k) {
    ids.push_back(analysis.GetCountersignedIdChild(signature, k, id));
  }
  return ids;
}

}  // namespace

void CPropertyEasyAppend::LoadFacade() {
  m_job->m_sign.Active();
  m_job->m_sign.SetSignature(0, FileAddressOf(m_strSignedFile));
}

void CPropertyEasyAppend::OnBnClickedButton1() {
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedButton1 3.10");
  if (StageRunning()) {
    // The button stops the running stage; the page's timer then reports the stop.
    m_runner->RequestStop();
    m_buttonSign->setEnabled(false);
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton1 3.12 stop");
    return;
  }
  ReadControls();
  std::u16string name;
  std::vector<int> path;
  std::u16string id;
  int signature = 0;
  if (GetSelectedSignature(name, path, id, signature) != 0) {
    Say(17, 18, MessageIcon::None);
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton1 3.15 no selection");
    return;
  }
  // Before anything is signed or asked of a server: an output name its folder does not take is
  // told, and another place chosen.
  if (m_bReplaceSource == 0 && !ChooseFittingOutputFile()) {
    WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton1 3.17 no name that fits");
    return;
  }
  EnablePage(false);
  LoadFacade();
  if (m_checkCountersign->isChecked()) {
    RunCountersignature(id, signature);
  } else {
    RunExtension(id, signature);
  }
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedButton1 3.30");
}

bool CPropertyEasyAppend::ChooseFittingOutputFile() {
  const std::optional<std::u16string> fitting = FittingSignatureFile(
      m_strSignedFile, m_strOutputFile, [this] { SayNotWritten(ENAMETOOLONG); });
  if (!fitting) {
    Say(kStopped, -1, MessageIcon::Information);
    return false;
  }
  if (*fitting != m_strOutputFile) {
    m_strOutputFile = *fitting;
    m_editOutput->setText(ToQString(m_strOutputFile));
  }
  return true;
}

void CPropertyEasyAppend::SayNotWritten(int cause) {
  SayText(WithSystemReason(PageText(kNotWrittenText).text, cause), u"", MessageIcon::Warning);
}

void CPropertyEasyAppend::RunCountersignature(const std::u16string& id, int signature) {
  m_nStageFlags = 0;
  const int commitment = std::max(0, m_listCommitment->currentIndex());
  const bool stamp = m_strTargetForm == kFormT;
  if (stamp && (m_listServers->count() == 0 || m_listServers->currentIndex() < 0)) {
    Say(19, 20, MessageIcon::Error);
    EnablePage(true);
    return;
  }
  LoadFacade();
  const std::u16string before = m_job->m_sign.GetSigned();
  CDialogSelectCert chooser(this);
  if (chooser.exec() != QDialog::Accepted) {
    EnablePage(true);
    return;
  }
  const std::u16string thumbprint = WithoutBlanks(chooser.m_description.hash);
  // The countersignature takes the configured hash type, whatever engine was made since the
  // facade's.
  m_job->m_sign.ApplyHashType();
  // The run goes on after a failure: the facade has said so and its signed text stays empty.
  m_job->m_sign.SignCountersigned(commitment, signature, id, thumbprint);
  if (!stamp) {
    SaveResult();
    EnablePage(true);
    if (m_strWrittenFile.empty()) {
      return;
    }
    LoadSignedFile(m_bReplaceSource != 0 ? m_strSignedFile : m_strOutputFile, true);
    return;
  }
  // The new countersignature is the child that was not there before.
  const std::u16string after = m_job->m_sign.GetSigned();
  AnalizeSign local;
  local.SetSign(1, before);
  std::vector<std::u16string> oldIds = ChildIds(local, id, signature);
  local.Clear();
  local.SetSign(1, after);
  for (const std::u16string& child : ChildIds(local, id, signature)) {
    const auto known = std::find(oldIds.begin(), oldIds.end(), child);
    if (known != oldIds.end()) {
      oldIds.erase(known);
      continue;
    }
    StartXadesT(0, child, signature);
    return;
  }
  m_job->m_sign.SetSignature(1, before);
  Say(21, 22, MessageIcon::None);
  SaveResult();
  EnablePage(true);
}

void CPropertyEasyAppend::RunExtension(const std::u16string& id, int signature) {
  m_nStageFlags = StagesOf(m_strTargetForm);
  if (m_nStageFlags == 0) {
    EnablePage(true);
    return;
  }
  // The questions are about the signature (or countersignature) chosen, not the file's first.
  // An unreadable form (-1) counts as one without stamp and data.
  const auto form = static_cast<uint32_t>(std::max(0, m_analysis.GetCountersignedXadesType(id, signature)));
  const bool stamped = (form & kFormTimeStampBit) != 0;
  const bool withData = (form & kFormValidationDataBit) != 0;
  const bool addsData = (m_nStageFlags & kStageValidationData) != 0;
  const bool addsStamp = (m_nStageFlags & kStageTimeStamp) != 0;
  const bool archives = (m_nStageFlags & kStageArchive) != 0;
  // An archive time stamp over validation data is what it is for: only validation data without
  // a signature time stamp is asked about.
  if (!stamped && addsData && !addsStamp &&
      Say(23, 24, MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
    m_nStageFlags = 0;
    EnablePage(true);
    return;
  }
  if (archives && !PrepareArchive(signature, withData, addsData)) {
    m_nStageFlags = 0;
    EnablePage(true);
    return;
  }
  // Validation data the signature holds are judged before a stamp covers them, as those an X-L
  // stage adds are before its archive stage.
  bool complete = true;
  if (archives && !addsData &&
      !KeepValidationData(ReadEmbeddedValidationData(m_job->m_sign.GetSigned(), signature), false, &complete)) {
    m_nStageFlags = 0;
    EnablePage(true);
    return;
  }
  if ((addsStamp || archives) && (m_listServers->count() == 0 || m_listServers->currentIndex() < 0)) {
    Say(19, 20, MessageIcon::Error);
    m_nStageFlags = 0;
    EnablePage(true);
    return;
  }
  LoadFacade();
  StartPendingStage(id, signature);
}

void CPropertyEasyAppend::StartPendingStage(const std::u16string& id, int signature) {
  if ((m_nStageFlags & kStageTimeStamp) != 0) {
    m_nStageFlags &= ~kStageTimeStamp;
    StartXadesT(0, id, signature);
  } else if ((m_nStageFlags & kStageValidationData) != 0) {
    m_nStageFlags &= ~kStageValidationData;
    StartXadesXL(signature);
  } else if ((m_nStageFlags & kStageArchive) != 0) {
    m_nStageFlags &= ~kStageArchive;
    StartXadesT(1, u"", signature);
  }
}

void CPropertyEasyAppend::StartXadesT(int mode, const std::u16string& id, int signature) {
  WriteAppLog(u"start CPropertyEasyAppend::StartXadesT 3.100 " + LogNumber(mode) + u" " + LogNumber(signature));
  ReadControls();
  m_tsaEntry.m_strAddress = m_strServer;
  m_tsaEntry.m_strLogin = m_bAuthorisation != 0 ? m_strLogin : u"";
  m_tsaEntry.m_strPassword = m_bAuthorisation != 0 ? m_strPassword : u"";
  m_tsaEntry.m_nMode = mode != 0 ? 1 : 0;
  m_job->m_strTargetId = id;
  m_job->m_nSignatureIndex = signature;
  m_job->m_pStageInput = &m_tsaEntry;
  m_job->m_sign.m_archivedFiles = mode != 0 ? m_archivedFiles : decltype(m_archivedFiles){};
  if (!m_runner->Start(m_job, TSARead, kTimerTimeStamp)) {
    // No worker: the stage fails as a failed stage does, without its box.
    Say(27, u"XAdES", MessageIcon::Error);
    m_nStageFlags = 0;
    m_host.SetNavigationEnabled(true);
    EnablePage(true);
    WriteAppLog(u"end CPropertyEasyAppend::StartXadesT 3.110 no worker");
    return;
  }
  m_host.SetNavigationEnabled(false);
  ShowStage(kTimeStampStatus);
  WriteAppLog(u"end CPropertyEasyAppend::StartXadesT 3.120");
}

void CPropertyEasyAppend::StartXadesXL(int signature) {
  WriteAppLog(u"start CPropertyEasyAppend::StartXadesXL 3.130 " + LogNumber(signature));
  m_job->m_nSignatureIndex = signature;
  if (!m_runner->Start(m_job, XLRead, kTimerValidationData)) {
    Say(27, u"XAdES", MessageIcon::Error);
    m_nStageFlags = 0;
    m_host.SetNavigationEnabled(true);
    EnablePage(true);
    WriteAppLog(u"end CPropertyEasyAppend::StartXadesXL 3.135 no worker");
    return;
  }
  ShowStage(kValidationDataStatus);
  WriteAppLog(u"end CPropertyEasyAppend::StartXadesXL 3.140");
}

void CPropertyEasyAppend::OnTimer(int timer, SignStageOutcome outcome) {
  WriteAppLog(u"start CPropertyEasyAppend::OnTimer 3.150 " + LogNumber(timer));
  const int signature = m_job->m_nSignatureIndex;
  ShowStage(0);
  if (outcome != SignStageOutcome::Done) {
    // A failed stage has shown its failure, a stopped one is told here: nothing is written, the
    // page shows the file as it was.
    m_nStageFlags = 0;
    m_host.SetNavigationEnabled(true);
    EnablePage(true);
    if (outcome == SignStageOutcome::Stopped) {
      Say(kStopped, -1, MessageIcon::Information);
    }
    WriteAppLog(u"end CPropertyEasyAppend::OnTimer 3.160 failed");
    return;
  }
  bool dataComplete = true;
  if (timer == kTimerValidationData) {
    m_host.SetNavigationEnabled(true);
    // Asked before the archive stage or the save: incomplete data not kept end the run with
    // nothing written.
    if (!KeepValidationData(ReadEmbeddedValidationData(m_job->m_sign.m_strSigned, signature),
                            m_job->m_sign.m_bRevocationValueMissing, &dataComplete,
                            m_job->m_sign.m_answeredUnknown)) {
      m_nStageFlags = 0;
      EnablePage(true);
      WriteAppLog(u"end CPropertyEasyAppend::OnTimer 3.170 incomplete data not kept");
      return;
    }
  }
  if (timer == kTimerTimeStamp && (m_nStageFlags & kStageValidationData) != 0) {
    m_nStageFlags &= ~kStageValidationData;
    StartXadesXL(signature);
  } else if ((m_nStageFlags & kStageArchive) != 0) {
    m_nStageFlags &= ~kStageArchive;
    StartXadesT(1, u"", signature);
  } else {
    const bool saved = SaveResult() != 0;
    m_host.SetNavigationEnabled(true);
    EnablePage(true);
    // The time-stamp stages confirm themselves (the facade's boxes); validation data added last
    // are confirmed here, incomplete ones kept on the user's Yes as well: the note then tells
    // what they lack.
    if (saved && timer == kTimerValidationData) {
      Say(kValidationDataAdded, -1, MessageIcon::Information);
    }
  }
  WriteAppLog(u"end CPropertyEasyAppend::OnTimer 3.190");
}

bool CPropertyEasyAppend::KeepValidationData(const SignatureValidationData& data, bool engineMissedRevocation,
                                             bool* complete, const AnsweredUnknown& answeredUnknown) {
  const ValidationDataReport report = ReportValidationData(data, engineMissedRevocation, answeredUnknown);
  *complete = report.outcome == ValidationDataOutcome::Keep;
  const bool kept = TellValidationDataReport(report, this);
  // A refusal's own box said that nothing is written; a No to the question is answered here.
  if (!kept && report.outcome == ValidationDataOutcome::AskToKeep) {
    Say(kStopped, -1, MessageIcon::Information);
  }
  return kept;
}

bool CPropertyEasyAppend::PrepareArchive(int signature, bool withData, bool addsData) {
  // The engine refuses an archive time stamp over no validation data.
  if (!withData && !addsData) {
    SayText(LineOfText(PageText(kArchiveWithoutDataText).text, 0), u"", MessageIcon::Error);
    return false;
  }
  // The stamp covers the signed files: they are read where verification finds them.
  AnalizeSign located;
  located.SetSignBesideFile(m_strSignedFile, m_job->m_sign.GetSigned(), signature);
  std::vector<std::u16string> paths;
  std::vector<std::u16string> names;
  located.GetSignedFiles(paths, names);
  m_archivedFiles.clear();
  for (size_t i = 0; i < names.size() && i < paths.size(); ++i) {
    if (paths[i].empty()) {
      SayText(PageText(kArchivedFileMissingText).text + DecodedReferenceName(names[i]), u"", MessageIcon::Error);
      return false;
    }
    m_archivedFiles.emplace_back(names[i], paths[i]);
  }
  // A signed file changed since the signing would be stamped as it is now: told before any
  // server is asked.
  const std::u16string changed = ChangedSignedFile(located, signature);
  if (!changed.empty()) {
    SayText(VerifyText(verifytext::kSignedFileChanged) + DecodedReferenceName(changed), u"", MessageIcon::Error);
    m_archivedFiles.clear();
    return false;
  }
  return true;
}

int CPropertyEasyAppend::SaveResult() {
  WriteAppLog(u"start CPropertyEasyAppend::SaveResult 3.200");
  ReadControls();
  m_strWrittenFile.clear();
  const std::u16string text = m_job->m_sign.m_strSigned;
  if (text.empty()) {
    // Nothing to write (a failed or unfound countersignature): no file and no history.
    WriteAppLog(u"end CPropertyEasyAppend::SaveResult 3.205 0");
    return 0;
  }
  const std::u16string destination = m_bReplaceSource != 0 ? m_strSignedFile : m_strOutputFile;
  std::u16string written = destination;
  if (destination.empty() || WriteTextFile(kBaseAbsolute, LocalPath(destination), u"", text, 0) == 0) {
    // The system's words say why (a read-only folder, a full disk); another file may still do,
    // proposed in the signature file's folder.
    SayNotWritten(destination.empty() ? 0 : errno);
    const std::u16string proposal = FittingSignatureProposal(m_strSignedFile, destination);
    std::u16string chosen;
    if (SaveTextAsXades(&chosen, text, proposal) == 0) {
      WriteAppLog(u"end CPropertyEasyAppend::SaveResult 3.215 0");
      return 0;
    }
    written = chosen;
  }
  m_strWrittenFile = written;
  if (m_bReplaceSource == 0 || written != destination) {
    // The page moves to the written file.
    m_checkReplace->setChecked(true);
    m_editOutput->setEnabled(false);
    m_bChangeSuppressed = 1;
    m_editFile->setText(ToQString(written));
    m_bChangeSuppressed = 0;
    ReadControls();
    m_job->m_sign.Clear();
    m_job->m_strTargetId.clear();
    m_job->m_nSignatureIndex = 0;
    LoadFacade();
    LoadSignedFile(written, true);
  }
  RecordHistory();
  WriteAppLog(u"end CPropertyEasyAppend::SaveResult 3.240 1");
  return 1;
}

void CPropertyEasyAppend::RecordHistory() {
  const std::u16string record = ToU16(m_textForm->text()) + u"=>" + m_strTargetForm;
  const std::u16string signedFile = ToU16(m_editFile->text());
  const size_t separator = LastPathSeparator(signedFile);
  const std::u16string name = separator == std::u16string::npos || separator + 1 == signedFile.size()
                                  ? signedFile
                                  : signedFile.substr(separator + 1);
  m_host.App().SaveHistry({name}, {signedFile}, record);
}
