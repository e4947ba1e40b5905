#include "CPropertyEasyVerify.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimerEvent>
#include <QTreeWidget>
#include <bit>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include "AppLog.h"
#include "CDialogDesc.h"
#include "CColorListBox.h"
#include "CriticalExtensionKinds.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KorvandelApp.h"
#include "MomentTexts.h"
#include "TickedSignatures.h"
#include "MyCertificate.h"
#include "NamedWidget.h"
#include "NodeDetails.h"
#include "PageHost.h"
#include "PanelLook.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ReferencedFileAddress.h"
#include "RefusedSignatureReason.h"
#include "SignatureTextReading.h"
#include "SignerLabels.h"
#include "SimpleBrowser.h"
#include "TextConversions.h"
#include "VerificationTimes.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "VerifyWorkerRun.h"

namespace {

constexpr int kPageWidth = 597;
constexpr int kPageHeight = 494;
constexpr int kFileLength = 260;

// Entries of the verification screen's table the page reads besides the details and summary.
enum Entry {
  kFileLabelText = 1,
  kVerifyText = 2,
  kPrintText = 4,
  kReportText = 28,
  kVerificationCaption = 8,
  kNotASignatureFile = 67,
  kVerificationErrorCaption = 6,
};
// The report window's entry that answers the report asked for before any verification.
constexpr int kReportBeforeVerification = 39;

// The caption of button 1000 when no run goes on: "\r\n" written in the text is a line break.
QString VerifyCaption() {
  QString caption = ToQString(VerifyText(kVerifyText));
  caption.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
  return caption;
}

void LogHandler(std::u16string_view word, std::u16string_view handler, int line) {
  WriteAppLogStep(word, u"CPropertyEasyVerify::" + std::u16string(handler), LogNumber(line));
}

}  // namespace

CPropertyEasyVerify::CPropertyEasyVerify(PageHost& host, QWidget* parent)
    : KorvandelPage(parent), m_host(host) {
  WriteAppLog(u"start CPropertyEasyVerify::CPropertyEasyVerify");
  setFixedSize(kPageWidth, kPageHeight);
  // Every control but the file field is drawn on the page's grey.
  UsePanelLook(*this);

  m_labelFile = MakeNamed<QLabel>(kVerifyFileLabel, this);
  m_editFile = MakeNamed<QLineEdit>(kVerifyFile, this);
  m_editFile->setMaxLength(kFileLength);
  m_buttonBrowse = MakeNamed<QPushButton>(kVerifyBrowseFile, this);
  m_buttonBrowse->setText(QStringLiteral("..."));

  m_tree = MakeNamed<QTreeWidget>(kVerifyTree, this);
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  // Labels wider than the tree (a long name, a signing time with its zone) scroll, never cut.
  m_tree->header()->setStretchLastSection(false);
  m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_tree->setRootIsDecorated(true);
  m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  QPalette white = m_tree->palette();
  white.setColor(QPalette::Base, Qt::white);
  m_tree->setPalette(white);

  m_listDetails = MakeNamed<CColorListBox>(kVerifyDetails, this);
  // The corner between the scroll bars takes the page's grey.
  auto* corner = new QWidget(m_listDetails);
  corner->setAutoFillBackground(true);
  m_listDetails->setCornerWidget(corner);
  m_buttonVerify = MakeNamed<QPushButton>(kVerifyButton, this);
  m_editSummary = MakeNamed<QPlainTextEdit>(kVerifySummary, this);
  m_editSummary->setReadOnly(true);
  m_editSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_buttonReport = MakeNamed<QPushButton>(kVerifyReport, this);
  m_buttonReport->setText(QStringLiteral("Szczegóły weryfikacji"));
  m_buttonReport->hide();
  m_buttonPrint = MakeNamed<QPushButton>(kVerifyPrint, this);
  m_buttonPrint->hide();
  m_browserPlace = MakeNamed<QLabel>(kSimpleBrowserPlaceholder, this);
  m_browserPlace->hide();

  m_labelDate = MakeNamed<QLabel>(kVerifyDateLabel, this);
  m_editDate = MakeNamed<QDateEdit>(kVerifyDate, this);
  m_editDate->setDisplayFormat(QString::fromLatin1(kVerifyDateFormat));
  m_editDate->setCalendarPopup(true);
  m_editTime = MakeNamed<QTimeEdit>(kVerifyTime, this);
  m_editTime->setDisplayFormat(QString::fromLatin1(kVerifyTimeFormat));
  ShowMomentInPickers(std::time(nullptr), *m_editDate, *m_editTime);
  m_buttonNow = MakeNamed<QPushButton>(kVerifyNow, this);

  PlaceControls();

  connect(m_buttonBrowse, &QPushButton::clicked, this, [this] { OnBnClickedButton7(); });
  connect(m_editFile, &QLineEdit::editingFinished, this, [this] { OnFileTyped(); });
  connect(m_buttonVerify, &QPushButton::clicked, this, [this] { OnVerify(); });
  connect(m_buttonReport, &QPushButton::clicked, this, [this] { OnDetails(); });
  connect(m_buttonPrint, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });
  connect(m_buttonNow, &QPushButton::clicked, this, [this] { OnInsertCurrentDate(); });
  connect(m_editDate, &QDateEdit::dateChanged, this, [this] { OnDateEdited(); });
  connect(m_editTime, &QTimeEdit::timeChanged, this, [this] { OnDateEdited(); });
  connect(m_tree, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { OnNMClickTree2(item); });
  connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = m_tree->itemAt(at);
    if (item != nullptr) {
      m_tree->setCurrentItem(item);
    }
    OnNMRClickTree2(item);
  });
  connect(m_listDetails, &QListWidget::currentRowChanged, this, [this] { OnLbnSelchangeList2(); });
  connect(m_editSummary, &QPlainTextEdit::textChanged, this, [this] { OnEnChangeEdit2(); });
  WriteAppLog(u"end CPropertyEasyVerify::CPropertyEasyVerify");
}

CPropertyEasyVerify::~CPropertyEasyVerify() {
  m_timerPoll.stop();
  m_timerPrint.stop();
  // Asks a running worker to stop, answers its open question as cancelled and joins it.
  m_run.reset();
}

void CPropertyEasyVerify::PlaceControls() {
  m_labelFile->setGeometry(12, 10, 400, 16);
  m_editFile->setGeometry(12, 28, 538, 22);
  m_buttonBrowse->setGeometry(556, 28, 29, 22);
  // Wide enough for a signing time with its zone's offset under a signer's name, with the
  // check box and the verdict's mark before it.
  m_tree->setGeometry(12, 60, 300, 262);
  m_listDetails->setGeometry(320, 60, 265, 262);
  m_browserPlace->setGeometry(12, 60, 573, 262);
  m_labelDate->setGeometry(12, 330, 410, 16);
  m_editDate->setGeometry(12, 348, 104, 24);
  m_editTime->setGeometry(122, 348, 84, 24);
  m_buttonNow->setGeometry(212, 348, 180, 24);
  m_buttonVerify->setGeometry(430, 334, 155, 38);
  m_editSummary->setGeometry(12, 380, 573, 72);
  m_buttonReport->setGeometry(12, 460, 200, 26);
  m_buttonPrint->setGeometry(305, 460, 280, 26);
}

void CPropertyEasyVerify::showEvent(QShowEvent* event) {
  KorvandelPage::showEvent(event);
  // A page that shows up idle lets the sections work; a running run keeps them off.
  if (!WorkerRunning()) {
    m_host.SetNavigationEnabled(true);
  }
  m_buttonReport->show();
  m_buttonPrint->show();
  SetLanguageTexts();
}

void CPropertyEasyVerify::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  m_labelFile->setText(ToQString(VerifyText(kFileLabelText)));
  m_buttonPrint->setText(ToQString(VerifyText(kPrintText)));
  m_buttonReport->setText(ToQString(VerifyText(kReportText)));
  ShowDateLabel();
  m_buttonNow->setText(ToQString(VerifyText(verifytext::kInsertCurrentDate)));
  // During a run the button is the stop button.
  m_buttonVerify->setText(m_timerPoll.isActive() || WorkerRunning() ? ToQString(VerifyText(3))
                                                                    : VerifyCaption());
  PutRunInLanguage();
  update();
}

void CPropertyEasyVerify::OpenFromShell(int /*mode*/, const std::u16string& path) {
  m_editFile->setText(ToQString(path));
  LoadSignatureFile(path);
}

std::u16string CPropertyEasyVerify::FileText() const { return ToU16(m_editFile->text()); }

bool CPropertyEasyVerify::WorkerRunning() const {
  return m_run != nullptr && m_job != nullptr &&
         !IsFinalVerifyState(m_job->state.load(std::memory_order_acquire));
}

MessageAnswer CPropertyEasyVerify::Say(int entry, int captionEntry, MessageIcon icon, MessageButtons buttons) {
  return SayText(VerifyText(entry), captionEntry, icon, buttons);
}

MessageAnswer CPropertyEasyVerify::SayText(const std::u16string& text, int captionEntry, MessageIcon icon,
                                           MessageButtons buttons) {
  MessageRequest box;
  box.text = text;
  if (captionEntry >= 0) {
    box.caption = VerifyText(captionEntry);
  }
  box.icon = icon;
  box.buttons = buttons;
  box.owner = this;
  return CurrentDialogServices().Message(box);
}

void CPropertyEasyVerify::OnBnClickedButton7() {
  LogHandler(u"start", u"OnBnClickedButton7", __LINE__);
  FileChoice choice;
  choice.defaultExtension = u"xades";
  choice.filter = u"xades(*.xades)|*.xades|*.*|*.*|";
  choice.owner = this;
  const std::optional<std::u16string> chosen = CurrentDialogServices().ChooseOpenFile(choice);
  // A file chosen while a run goes on is not loaded, and not answered either.
  if (chosen && !WorkerRunning() && !LoadSignatureFile(*chosen)) {
    SayLoadRefusal();
  }
  LogHandler(u"end", u"OnBnClickedButton7", __LINE__);
}

void CPropertyEasyVerify::ReleaseJob() {
  m_timerPoll.stop();
  // Called only while no worker runs: the worker of a collected job has ended, so this joins at
  // once.
  m_run.reset();
  m_job = std::make_shared<VerifyJob>();  // idle: stop word -1
  m_lastVerdict = SignatureVerdict::NotValid;
  m_runVerdict.Clear();
}

SignatureNode* CPropertyEasyVerify::NodeOfItem(QTreeWidgetItem* item) {
  if (item == nullptr) {
    return nullptr;
  }
  std::vector<int> path;
  for (QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) {
    path.push_back(at->parent() != nullptr ? at->parent()->indexOfChild(at) : m_tree->indexOfTopLevelItem(at));
  }
  std::vector<SignatureNode>* level = &m_nodes;
  SignatureNode* node = nullptr;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (*it < 0 || static_cast<size_t>(*it) >= level->size()) {
      return nullptr;
    }
    node = &(*level)[static_cast<size_t>(*it)];
    level = &node->children;
  }
  return node;
}

void CPropertyEasyVerify::ShowNodeDetails(const SignatureNode& node) {
  m_listDetails->ResetContent();
  for (const DetailsLine& line : NodeDetailsLines(node)) {
    const int index = m_listDetails->AddString(ToQString(line.text));
    m_listDetails->SetItemData(index, line.color);
  }
}

void CPropertyEasyVerify::ShowSelectedDetails() {
  if (const SignatureNode* node = NodeOfItem(m_tree->currentItem())) {
    ShowNodeDetails(*node);
  }
}

void CPropertyEasyVerify::OnTreeClick(QTreeWidgetItem* item) {
  if (item != nullptr) {
    m_tree->setCurrentItem(item);
  }
  if (const SignatureNode* node = NodeOfItem(item)) {
    ShowNodeDetails(*node);
  }
}

void CPropertyEasyVerify::OnNMClickTree2(QTreeWidgetItem* item) {
  LogHandler(u"start", u"OnNMClickTree2", __LINE__);
  OnTreeClick(item);
  LogHandler(u"end", u"OnNMClickTree2", __LINE__);
}

void CPropertyEasyVerify::OnNMRClickTree2(QTreeWidgetItem* item) {
  LogHandler(u"start", u"OnNMRClickTree2", __LINE__);
  OnTreeClick(item);
  LogHandler(u"end", u"OnNMRClickTree2", __LINE__);
}

void CPropertyEasyVerify::OnLbnSelchangeList2() {
  // The result field keeps the run's verdict: a chosen line (a signed file's path, a heading)
  // never stands in its place.
  LogHandler(u"start", u"OnLbnSelchangeList2", __LINE__);
  LogHandler(u"end", u"OnLbnSelchangeList2", __LINE__);
}

void CPropertyEasyVerify::SayLoadRefusal() {
  // A signature the engine refuses is answered with its reason, a file without one as such.
  SayText(m_strLoadRefusal.empty() ? VerifyText(kNotASignatureFile) : m_strLoadRefusal,
          kVerificationErrorCaption, MessageIcon::Error);
}

void CPropertyEasyVerify::SetResultText(const std::u16string& text) {
  m_strSummary = text;
  m_editSummary->setPlainText(ToQString(text));
}

void CPropertyEasyVerify::OnEnChangeEdit2() {
  // The field shows what the page put there, whatever is typed into it.
  if (m_editSummary->toPlainText() == ToQString(m_strSummary)) {
    return;
  }
  LogHandler(u"start", u"OnEnChangeEdit2", __LINE__);
  const QSignalBlocker quiet(m_editSummary);
  m_editSummary->setPlainText(ToQString(m_strSummary));
  LogHandler(u"end", u"OnEnChangeEdit2", __LINE__);
}

void CPropertyEasyVerify::OnDateEdited() {
  m_bDateChosen = true;
  ShowDateLabel();
}

void CPropertyEasyVerify::ShowDateLabel() {
  // The zone's offset is the one at the moment shown: it differs across a change to summer time.
  m_labelDate->setText(DateLabelText(VerifyText(verifytext::kDateLabel), *m_editDate, *m_editTime));
}

void CPropertyEasyVerify::OnInsertCurrentDate() {
  ShowMomentInPickers(std::time(nullptr), *m_editDate, *m_editTime);
  m_bDateChosen = true;
}

void CPropertyEasyVerify::OnDetails() {
  // The findings are read only once the worker is done with them.
  if (WorkerRunning()) {
    return;
  }
  if (!HasFindings()) {
    MessageRequest box;
    box.text = g_pScreenTexts[ScreenTextKind::DialogDesc][kReportBeforeVerification].text;
    box.caption = VerifyText(kVerificationCaption);
    box.icon = MessageIcon::Information;
    box.owner = this;
    CurrentDialogServices().Message(box);
    return;
  }
  CDialogDesc report(this);
  report.m_verifyResults = RunFindings();
  report.m_runVerdict = &m_runVerdict;
  report.exec();
}

void CPropertyEasyVerify::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerPoll.timerId()) {
    OnTimer(2);
  } else if (event->timerId() == m_timerPrint.timerId()) {
    OnTimer(256);
  } else {
    KorvandelPage::timerEvent(event);
  }
}
