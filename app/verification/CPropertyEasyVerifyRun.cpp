// The verification page's runs: the ticked nodes verified one after the other, each by a job on
// the worker, polled on timer 2, its questions answered and its outcome filed into the node.
#include <QDateEdit>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <ctime>
#include <mutex>

#include "AppLog.h"
#include "CDialogGetCrl.h"
#include "CDialogLinkCrl.h"
#include "CPropertyEasyVerify.h"
#include "CurrentScreenTexts.h"
#include "FindingsLanguage.h"
#include "KorvandelApp.h"
#include "PageHost.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ReferencedFileAddress.h"
#include "SimpleBrowser.h"
#include "MomentTexts.h"
#include "TextConversions.h"
#include "Utf.h"
#include "VerificationTimes.h"
#include "NodeDetails.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifySummary.h"
#include "VerifyWorkerRun.h"

namespace {

constexpr int kPollPeriodMs = 100;

// Entries of the verification screen's table the runs read.
enum Entry {
  kVerifyCaption = 2,
  kStopCaption = 3,
  kNoDocumentText = 5,
  kNoDocumentCaption = 6,
  kNoFile = 7,
  kVerificationCaption = 8,
  // Its first line: the file cannot be loaded; its seventh: ticked signatures left the file.
  kFileNotLoaded = 9,
  kNothingTicked = 10,
  kOcspUnanswered = 11,
  kCrlForSigner = 53,
  kCrlForCertificateBefore = 54,
  kCrlForCertificateAfter = 55,
  kNotReadable = 67,
  kStopped = 68,
  kStarting = 69,
  kCheckingSignature = 70,
  kAskingOcsp = 71,
  kCheckingCertificate = 72,
  kCertificateChecked = 73,
  kCheckingStamps = 93,
  kVerifiedLine = 57,
  kUnsettledLine = 58,
  kFailedLine = 59,
  kNotYetVerified = 52,
};
constexpr size_t kTickedSignatureGoneLine = 6;

// The status text of a step; -1 for the steps that leave the field as it is.
int StatusTextOfStep(int32_t step) {
  if (step == 0) {
    return kStarting;
  }
  if (step >= 1 && step <= 15) {
    return kCheckingSignature;
  }
  if (step == 17) {
    return kAskingOcsp;
  }
  if (step >= 19 && step <= 31) {
    return kCheckingCertificate;
  }
  if (step == 33) {
    return kCertificateChecked;
  }
  if (step >= 289) {
    return kCheckingStamps;
  }
  return -1;
}

// The status of a run over several signatures ("%s" the one being verified, "%s" how many): in
// the free triple after the verification settings page's kind.
constexpr int kRunProgressEntry = 30;

std::u16string RunProgressText(size_t position, size_t count) {
  return FormatTexts(g_pScreenTexts[ScreenTextKind::PropageConfVerify][kRunProgressEntry].text,
                     {kz4::text::ToUtf16(std::to_string(position)), kz4::text::ToUtf16(std::to_string(count))});
}

bool Ticked(const QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; }

// A verified signature's item: its verdict's mark, and the verdict in words when pointed at.
void MarkVerdict(QTreeWidgetItem& item, SignatureVerdict verdict) {
  item.setIcon(0, CPropertyEasyVerify::VerdictIcon(verdict));
  const int line = verdict == SignatureVerdict::Valid        ? kVerifiedLine
                   : verdict == SignatureVerdict::NotSettled ? kUnsettledLine
                                                             : kFailedLine;
  item.setToolTip(0, ToQString(VerifyText(line)));
}

}  // namespace

// A new run's marks tell that run alone.
void CPropertyEasyVerify::ClearVerdictMarks(QTreeWidget& tree) {
  for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it) {
    (*it)->setIcon(0, QIcon());
    (*it)->setToolTip(0, QString());
  }
}

QIcon CPropertyEasyVerify::VerdictIcon(SignatureVerdict verdict) {
  // A coloured disc with a white sign: a tick, a cross, or an exclamation mark.
  constexpr int kMarkSize = 16;
  QPixmap mark(kMarkSize, kMarkSize);
  mark.fill(Qt::transparent);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(verdict == SignatureVerdict::Valid        ? QColor(0, 128, 0)
                   : verdict == SignatureVerdict::NotSettled ? QColor(224, 128, 0)
                                                             : QColor(204, 0, 0));
  painter.drawEllipse(1, 1, 14, 14);
  painter.setPen(QPen(Qt::white, 2));
  if (verdict == SignatureVerdict::Valid) {
    painter.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 5)}));
  } else if (verdict == SignatureVerdict::NotValid) {
    painter.drawLine(5, 5, 11, 11);
    painter.drawLine(11, 5, 5, 11);
  } else {
    painter.drawLine(8, 4, 8, 9);
    painter.drawPoint(8, 12);
  }
  painter.end();
  return QIcon(mark);
}

void CPropertyEasyVerify::OnVerify() {
  WriteAppLog(u"start CPropertyEasyVerify::OnVerify");
  if (m_job && m_job->stop.load(std::memory_order_acquire) != kVerifyNoRun) {
    if (m_job->stop.load(std::memory_order_acquire) == kVerifyRunning) {
      m_buttonVerify->setEnabled(false);
      m_job->stop.store(kVerifyStopRequested, std::memory_order_release);
    }
    WriteAppLog(u"end CPropertyEasyVerify::OnVerify 1");
    return;
  }
  const std::u16string file = FileText();
  if (file.empty()) {
    Say(kNoFile, kVerificationCaption, MessageIcon::Information);
    WriteAppLog(u"end CPropertyEasyVerify::OnVerify 2");
    return;
  }
  // The file is read once for the run, and a text other than the tree's is loaded first: the
  // tree, the run and its verdict speak of the same bytes, the file as it is. A file that can no
  // longer be read or loaded is told with its reason, and the tree of the text before goes.
  if (!ReadFileBeforeRun(file)) {
    ForgetLoadedFile();
    const std::u16string refusal = m_strLoadRefusal.empty() ? VerifyText(kNotReadable) : m_strLoadRefusal;
    SetResultText(refusal);
    // A text that holds no signature to verify is told in the field, as a run over it would
    // tell it; a file that could not be read or loaded at all is also told in a box.
    if (m_bFileNotLoaded) {
      SayText(refusal, kVerificationCaption, MessageIcon::Warning);
    }
    WriteAppLog(u"end CPropertyEasyVerify::OnVerify 3");
    return;
  }
  // The pickers show the computer's own zone; the run judges every signature and countersignature
  // it verifies at that moment in UTC, the time the page shows.
  const std::time_t picked = PickedMoment(*m_editDate, *m_editTime);
  m_strVerificationDate = WideFromNarrow(DateTextOfMoment(picked));
  // A new run starts from the ticks alone, whatever a stopped run left behind.
  ClearRunFlags(m_nodes);
  const int count = WalkNodes(WalkMode::Mark);
  if (count == 0) {
    // No run: the one before keeps its verdict, its marks and what it lets print. Ticks that
    // went with their signatures when the file changed are told as such, not as none given.
    if (m_bTickedSignatureGone) {
      SayText(LineOfText(VerifyText(kFileNotLoaded), kTickedSignatureGoneLine), kVerificationCaption,
              MessageIcon::Warning);
    } else {
      Say(kNothingTicked, kVerificationCaption, MessageIcon::Information);
    }
    WriteAppLog(u"end CPropertyEasyVerify::OnVerify 4");
    return;
  }
  m_refusedMoment.reset();
  // A part stamped after that time cannot be judged at it, whoever set the pickers.
  if (SayMomentBeforeStamps(picked)) {
    WriteAppLog(u"end CPropertyEasyVerify::OnVerify 5");
    return;
  }
  m_runJobs.clear();
  m_runVerdict.Clear();
  m_runVerdict.SetFileSignatures(NodeCount(m_nodes));
  // A run reads each trusted list once: every part is judged on the same list.
  m_runTrustedLists = std::make_shared<kz4::core::TrustedListRun>();
  ClearVerdictMarks(*m_tree);
  m_runAnalysis.Clear();
  m_runAnalysis.SetApp(&m_host.App());
  m_runAnalysis.m_strSignaturePath = file;
  if (m_runAnalysis.SetSign(1, WideFromNarrow(m_loadedText)) != 0) {
    SayText(LineOfText(VerifyText(kFileNotLoaded), 0), kVerificationCaption, MessageIcon::None);
    WriteAppLog(u"end CPropertyEasyVerify::OnVerify 3");
    return;
  }
  WalkNodes(WalkMode::Unsettle);
  ShowSelectedDetails();
  const bool started = WalkNodes(WalkMode::Start) > 0;
  if (started) {
    m_host.SetNavigationEnabled(false);
    EnableControls(false);
    // The run before is no word on this one.
    ShowRunStatus(VerifyText(kStarting));
  }
  WriteAppLog(u"end CPropertyEasyVerify::OnVerify");
}

int CPropertyEasyVerify::WalkNodes(WalkMode mode) {
  int count = 0;
  WalkLevel(nullptr, m_nodes, mode, count);
  return count;
}

bool CPropertyEasyVerify::WalkLevel(QTreeWidgetItem* parentItem, std::vector<SignatureNode>& nodes, WalkMode mode,
                                    int& count) {
  const int items = parentItem != nullptr ? parentItem->childCount() : m_tree->topLevelItemCount();
  for (int i = 0; i < items && static_cast<size_t>(i) < nodes.size(); ++i) {
    QTreeWidgetItem* item = parentItem != nullptr ? parentItem->child(i) : m_tree->topLevelItem(i);
    SignatureNode& node = nodes[static_cast<size_t>(i)];
    switch (mode) {
      case WalkMode::Mark:
        if (Ticked(item)) {
          node.flags |= nodeflag::kMarked;
          ++count;
        }
        break;
      case WalkMode::Unsettle:
        // A node the run is to verify says so until its job is filed: the last run's result is
        // no word on this one.
        if ((node.flags & nodeflag::kMarked) != 0) {
          node.flags &= ~nodeflag::kVerified;
          node.verifiedValid = false;
          node.resultLines = {VerifyText(kNotYetVerified)};
        }
        break;
      case WalkMode::Start:
        // An item unticked since the run started is passed over.
        if (Ticked(item) && (node.flags & nodeflag::kMarked) != 0) {
          node.flags &= ~nodeflag::kMarked;
          if (StartJob(node, m_strVerificationDate) == 0) {
            count = 1;
          }
          return true;
        }
        break;
      case WalkMode::Waiting:
        if (Ticked(item) && (node.flags & nodeflag::kMarked) != 0) {
          ++count;
        }
        break;
      case WalkMode::File:
        // The job ran for the node: its outcome is filed even when the tick was taken away.
        if ((node.flags & nodeflag::kVerifying) != 0) {
          node.flags = (node.flags & ~nodeflag::kVerifying) | nodeflag::kVerified;
          node.verifiedValid = m_lastVerdict == SignatureVerdict::Valid;
          node.verdict = m_lastVerdict;
          if (!m_lastLines.empty()) {
            node.resultLines = m_lastLines;
          }
          TakeRunQualification(node, m_job->result);
          m_runVerdict.Add(RunVerdict::NameOf(node.shortName, m_job->result.signatureId),
                           m_lastVerdict);
          // The tick stays: the same signatures may be verified again, at another date.
          MarkVerdict(*item, m_lastVerdict);
          QFont bold = item->font(0);
          bold.setBold(true);
          item->setFont(0, bold);
          ShowSelectedDetails();
          count = 1;
          return true;
        }
        break;
    }
    if (WalkLevel(item, node.children, mode, count)) {
      return true;
    }
  }
  return false;
}

bool CPropertyEasyVerify::SayMomentBeforeStamps(std::time_t moment) {
  const std::u16string lines = SignaturesStampedAfter(m_nodes, moment);
  if (lines.empty()) {
    return false;
  }
  m_refusedMoment = moment;
  // No run and no verdict: nothing of a run before stands for this time.
  ClearRunFlags(m_nodes);
  ForgetRun();
  ShowSelectedDetails();
  SetResultText(lines);
  return true;
}

int CPropertyEasyVerify::StartJob(SignatureNode& node, const std::u16string& date) {
  // The previous job was collected: its worker has ended.
  m_run.reset();
  m_job.reset();
  auto job = std::make_shared<VerifyJob>();
  job->signatureIndex = node.signatureIndex;
  job->countersignatureId = node.id;
  if (!node.id.empty()) {
    m_runAnalysis.GetCountersignedFile(node.id, node.signatureIndex, job->documentText);
    job->countersignedText = m_runAnalysis.GetSign();
  } else {
    job->documentText = m_runAnalysis.GetSign();
  }
  if (job->documentText.empty()) {
    Say(kNoDocumentText, kNoDocumentCaption, MessageIcon::Error);
    return -1;
  }
  CKorvandelApp& app = m_host.App();
  job->app = &app;
  {
    std::lock_guard<std::mutex> lists(app.m_serverListsLock);
    job->useOcsp = app.m_bUseOcsp;
  }
  job->trustedLists = m_runTrustedLists;
  job->result.flagsCopy = 0;
  job->result.verificationDate = date;
  job->signatureFilePath = FileText();
  m_nLastStep = -1;
  m_lastVerdict = SignatureVerdict::NotValid;
  m_job = job;
  m_run = std::make_unique<VerifyWorkerRun>(job);
  m_timerPoll.start(kPollPeriodMs, this);
  node.flags |= nodeflag::kVerifying;
  return 0;
}

bool CPropertyEasyVerify::HasFindings() const {
  return m_job && m_job->state.load(std::memory_order_acquire) == kVerifyFinished && !WorkerRunning();
}

std::vector<const VerifyResult*> CPropertyEasyVerify::RunFindings() const {
  std::vector<const VerifyResult*> findings;
  for (const std::shared_ptr<VerifyJob>& job : m_runJobs) {
    if (job->state.load(std::memory_order_acquire) == kVerifyFinished) {
      findings.push_back(&job->result);
    }
  }
  return findings;
}

void CPropertyEasyVerify::EnableControls(bool on) {
  // Printing answers whenever the page is idle: it says itself why it cannot print.
  m_buttonPrint->setEnabled(on);
  m_buttonBrowse->setEnabled(on);
  m_editFile->setEnabled(on);
  if (!on) {
    m_buttonReport->setEnabled(false);
    m_buttonVerify->setText(ToQString(VerifyText(kStopCaption)));
    m_buttonVerify->setEnabled(true);
    return;
  }
  m_buttonVerify->setEnabled(true);
  m_buttonVerify->setText(ToQString(VerifyText(kVerifyCaption)).replace(QStringLiteral("\\r\\n"), QStringLiteral("\n")));
  if (m_job) {
    m_job->stop.store(kVerifyNoRun, std::memory_order_release);
  }
  // Like printing, the report answers whenever the page is idle: before any verification it says so.
  m_buttonReport->setEnabled(true);
}

void CPropertyEasyVerify::EndRun() {
  m_host.SetNavigationEnabled(true);
  EnableControls(true);
  ClearRunFlags(m_nodes);
}

void CPropertyEasyVerify::OnTimer(int timerId) {
  if (timerId == 256) {
    m_timerPrint.stop();
    if (m_browser != nullptr) {
      m_browser->Print(u"", u"");
    }
    return;
  }
  if (!m_job) {
    m_timerPoll.stop();
    return;
  }
  // Held here: starting the next job lets go of this one.
  const std::shared_ptr<VerifyJob> held = m_job;
  VerifyJob& job = *held;
  const int32_t state = job.state.load(std::memory_order_acquire);
  const uint32_t flags = job.flags.load(std::memory_order_acquire);
  switch (state) {
    case kVerifyStopped:
      job.result.flagsCopy = flags;
      m_timerPoll.stop();
      EndRun();
      // The signatures verified before the stop keep their verdict; the run is never all valid.
      m_runVerdict.SetStopped();
      SetResultText(m_runVerdict.Text());
      ShowSelectedDetails();
      return;
    case kVerifyWaiting:
      // The worker sleeps until the answer: the result may be written now.
      job.result.flagsCopy = flags;
      m_timerPoll.stop();
      AnswerQuestion(job);
      job.SetState(kVerifyWorking);
      m_timerPoll.start(kPollPeriodMs, this);
      return;
    case kVerifyFinished:
      m_timerPoll.stop();
      CollectFinishedJob(job);
      return;
    case kVerifyNotReadable:
      job.result.flagsCopy = flags;
      m_timerPoll.stop();
      // The engine's refusal of the signature when it named one, else no signature document.
      SetResultText(job.signatureErrorText.empty() ? VerifyText(kNotReadable) : job.signatureErrorText);
      EndRun();
      return;
    default:
      break;
  }
  const int32_t step = job.step.load(std::memory_order_acquire);
  if (step != m_nLastStep) {
    // The worker writes the result while it works: the flags go into it once it waits or ends.
    m_nLastStep = step;
    const int status = StatusTextOfStep(step);
    if (status >= 0) {
      ShowRunStatus(VerifyText(status));
    }
  }
}

void CPropertyEasyVerify::AnswerQuestion(VerifyJob& job) {
  const int32_t step = job.step.load(std::memory_order_acquire);
  switch (step) {
    case verifystep::kAskReferencedFiles: {
      if (job.referencedNames.empty()) {
        break;
      }
      if (job.localPaths.size() < job.referencedNames.size()) {
        job.localPaths.resize(job.referencedNames.size());
      }
      CDialogLinkCrl dialog(this);
      dialog.m_names = job.referencedNames;
      dialog.m_paths = job.localPaths;
      if (dialog.exec() == QDialog::Accepted) {
        job.localPaths = dialog.m_paths;
      } else {
        job.step.store(verifystep::kReferencedFilesCancelled, std::memory_order_release);
      }
      break;
    }
    case verifystep::kAfterOcsp: {
      // The question names the responder that did not answer: the one a Yes locks.
      const std::u16string question = FormatTexts(VerifyText(kOcspUnanswered), {job.result.ocspAddress});
      if (SayText(question, -1, MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes ||
          job.result.ocspAddress.empty()) {
        break;
      }
      CKorvandelApp& app = m_host.App();
      {
        std::lock_guard<std::mutex> lists(app.m_serverListsLock);
        for (size_t i = 0; i < app.m_ocspUrls.size() && i < app.m_ocspLocks.size(); ++i) {
          if (app.m_ocspUrls[i] == job.result.ocspAddress) {
            app.m_ocspLocks[i] = 1;
          }
        }
      }
      app.SaveCrl();
      break;
    }
    case verifystep::kAskSignerCrlAddress:
    case verifystep::kAskAuthorityCrlAddress: {
      CDialogGetCrl dialog(nullptr);
      dialog.m_strMessage = job.crlQuestionName.empty()
                                ? VerifyText(kCrlForSigner)
                                : VerifyText(kCrlForCertificateBefore) + job.crlQuestionName +
                                      VerifyText(kCrlForCertificateAfter);
      if (dialog.exec() == QDialog::Accepted) {
        job.analysis.m_strCrlAddress = dialog.m_strAddress;
      } else {
        job.step.store(step == verifystep::kAskSignerCrlAddress ? verifystep::kSignerCrlAddressCancelled
                                                                : verifystep::kAuthorityCrlAddressCancelled,
                       std::memory_order_release);
      }
      break;
    }
    default:
      break;
  }
}

void CPropertyEasyVerify::CollectFinishedJob(VerifyJob& job) {
  const uint32_t flags = job.flags.load(std::memory_order_acquire);
  job.result.flagsCopy = flags;
  // The report names the signature a countersignature countersigns, as the tree shows it.
  if (!job.countersignatureId.empty()) {
    if (const SignatureNode* node = CountersignatureNode(m_nodes, job.countersignatureId)) {
      job.result.countersigned = node->countersigned;
    }
  }
  const bool stopAsked = job.stop.load(std::memory_order_acquire) == kVerifyStopRequested;
  // The window's language may have changed while the worker ran.
  PutFindingsInLanguage(job, g_nLanguage);
  const VerifySummary summary = SummaryOfJob(job);
  m_lastLines = summary.lines;
  m_lastVerdict = summary.verdict;
  m_runJobs.push_back(m_job);
  WalkNodes(WalkMode::File);
  // The next marked node starts at once; the controls stay off until the last job is collected.
  // Until then the field tells the run's progress: a finished signature's own summary is no word
  // on the run, whose verdict comes at its end.
  const bool next = !stopAsked && WalkNodes(WalkMode::Start) > 0;
  if (next) {
    ShowRunStatus(u"");
    EnableControls(false);
    return;
  }
  // A stop request that came before every ticked signature was started ends a run that is no
  // verdict on those left.
  if (stopAsked && AnyMarked(m_nodes)) {
    m_runVerdict.SetStopped();
  }
  // One signature keeps its own summary; several are told by the run's verdict over them all,
  // each signature's own lines staying with its item.
  SetResultText(m_runVerdict.SummaryText(summary.text));
  EndRun();
}

SignatureNode* CPropertyEasyVerify::NodeOfJob(std::vector<SignatureNode>& nodes,
                                              const VerifyJob& job) {
  for (SignatureNode& node : nodes) {
    const bool same = job.countersignatureId.empty()
                          ? node.id.empty() && node.signatureIndex == job.signatureIndex
                          : node.id == job.countersignatureId;
    if (same && (node.flags & nodeflag::kVerified) != 0) {
      return &node;
    }
    if (SignatureNode* child = NodeOfJob(node.children, job)) {
      return child;
    }
  }
  return nullptr;
}

void CPropertyEasyVerify::PutRunInLanguage() {
  if (WorkerRunning() || !m_job) {
    return;
  }
  if (m_refusedMoment) {
    // A refused Verify ran nothing: it is told again, for the signatures ticked.
    WalkNodes(WalkMode::Mark);
    SayMomentBeforeStamps(*m_refusedMoment);
    ClearRunFlags(m_nodes);
    return;
  }
  for (const std::shared_ptr<VerifyJob>& job : m_runJobs) {
    PutFindingsInLanguage(*job, g_nLanguage);
    if (SignatureNode* node = NodeOfJob(m_nodes, *job)) {
      node->resultLines = SummaryOfJob(*job).lines;
    }
  }
  RemarkVerdicts(nullptr, m_nodes);
  ShowSelectedDetails();
  const int32_t state = m_job->state.load(std::memory_order_acquire);
  if (state == kVerifyNotReadable) {
    PutFindingsInLanguage(*m_job, g_nLanguage);
    SetResultText(m_job->signatureErrorText.empty() ? VerifyText(kNotReadable)
                                                    : m_job->signatureErrorText);
  } else if (m_runVerdict.Count() > 0 || m_runVerdict.Stopped()) {
    const bool lastCollected = !m_runJobs.empty() && m_runJobs.back() == m_job;
    SetResultText(
        m_runVerdict.SummaryText(lastCollected ? SummaryOfJob(*m_job).text : std::u16string()));
  }
}

void CPropertyEasyVerify::RemarkVerdicts(QTreeWidgetItem* parentItem,
                                         const std::vector<SignatureNode>& nodes) {
  const int items = parentItem != nullptr ? parentItem->childCount() : m_tree->topLevelItemCount();
  for (int i = 0; i < items && static_cast<size_t>(i) < nodes.size(); ++i) {
    QTreeWidgetItem* item = parentItem != nullptr ? parentItem->child(i) : m_tree->topLevelItem(i);
    const SignatureNode& node = nodes[static_cast<size_t>(i)];
    if (!item->toolTip(0).isEmpty()) {
      MarkVerdict(*item, node.verdict);
    }
    RemarkVerdicts(item, node.children);
  }
}

void CPropertyEasyVerify::ShowRunStatus(const std::u16string& status) {
  // The signature being verified follows those filed; the marked ones still ticked wait.
  const size_t position = m_runVerdict.Count() + 1;
  const size_t count = position + static_cast<size_t>(WalkNodes(WalkMode::Waiting));
  if (count < 2) {
    SetResultText(status);
    return;
  }
  const std::u16string progress = RunProgressText(position, count);
  SetResultText(status.empty() ? progress : progress + u"\n" + status);
}
