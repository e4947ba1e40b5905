/*
 * Shows the verification report in a modal window of fixed size and prints it or saves it as PDF.
 * The results and the run's verdict become one HTML string at the first opening, and the view, the
 * printer and the PDF all use that string. Both exec and showEvent can trigger this preparation,
 * and a shared flag keeps it to one run. Each showing starts with a placeholder and a timer that
 * offers the report to the view until the view no longer asks for a repeat.
 */
#include "CDialogDesc.h"

#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <optional>
#include <vector>

#include "AppLog.h"
#include "CDialogDescHtml.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileUtilities.h"
#include "FileChoice.h"
#include "PrintSystem.h"
#include "PrintedNotice.h"
#include "PrinterChoice.h"
#include "ReportOutput.h"
#include "NamedWidget.h"
#include "ProgramPictures.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ReportHeading.h"
#include "TextConversions.h"
#include "VerificationReport.h"

namespace {

constexpr int kTimerPeriodMs = 100;
constexpr int kMargin = 10;
constexpr int kButtonWidth = 110;
constexpr int kOutputButtonWidth = 170;
constexpr int kButtonHeight = 30;
// The confirmation of a report saved as PDF; "%s" is the file.
constexpr int kReportSavedText = 40;
constexpr int kFrameHeight = 440;
constexpr int kDialogWidth = 775;  // the banner's width
// Adds up to 112 + 10 + 440 + 10 + 30 + 10 = 612. The frame is placed by kBannerSize.height(), so
// the literal 112 has to agree with that height.
constexpr int kDialogHeight = 112 + kMargin + kFrameHeight + kMargin + kButtonHeight + kMargin;

// The entries used here are 0 for the title and message captions, 1 to 3 for the buttons, 4 for
// the failure text and kReportSavedText for the saved notice.
const TextEntry& Text(int entry) { return g_pScreenTexts[ScreenTextKind::DialogDesc][entry]; }


}  // namespace

// Lays out the widgets at fixed positions and connects the signals. The Polish texts set here hold
// until SetLanguageTexts finds a language not yet applied. No report is built yet, so the caller
// can still supply results.
CDialogDesc::CDialogDesc(QWidget* parent) : QDialog(parent) {
  WriteAppLog(u"start CDialogDesc::CDialogDesc");
  setWindowTitle(QStringLiteral("Szczegóły weryfikacji"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  setFixedSize(kDialogWidth, kDialogHeight);

  m_banner = MakeNamed<QLabel>(kDialogDescBanner, this);
  m_banner->setGeometry(QRect(QPoint(0, 0), kBannerSize));
  // The flags switch the language in the main window only: here they would do nothing.
  m_banner->setPixmap(BannerPicture(BannerFlags::kLeftOut));
  // Only marks where the view goes.
  m_frame = MakeNamed<QLabel>(kDialogDescFrame, this);
  m_frame->setGeometry(kMargin, kBannerSize.height() + kMargin, kDialogWidth - 2 * kMargin,
                       kFrameHeight);
  m_frame->hide();
  m_buttonClose = MakeNamed<QPushButton>(kDialogDescClose, this);
  m_buttonClose->setGeometry(kDialogWidth - kMargin - kButtonWidth,
                             kDialogHeight - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
  m_buttonClose->setText(QStringLiteral("Zamknij"));
  // Makes Enter close the window.
  m_buttonClose->setDefault(true);
  const int buttonTop = kDialogHeight - kMargin - kButtonHeight;
  m_buttonPrint = MakeNamed<QPushButton>(kDialogDescPrint, this);
  m_buttonPrint->setGeometry(kMargin, buttonTop, kOutputButtonWidth, kButtonHeight);
  m_buttonPrint->setText(QStringLiteral("Drukuj..."));
  m_buttonSavePdf = MakeNamed<QPushButton>(kDialogDescSavePdf, this);
  m_buttonSavePdf->setGeometry(2 * kMargin + kOutputButtonWidth, buttonTop, kOutputButtonWidth, kButtonHeight);
  m_buttonSavePdf->setText(QStringLiteral("Zapisz jako PDF..."));

  m_timer.setInterval(kTimerPeriodMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  connect(m_buttonClose, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonPrint, &QPushButton::clicked, this, [this] { OnPrintReport(); });
  connect(m_buttonSavePdf, &QPushButton::clicked, this, [this] { OnSaveReportAsPdf(); });
  WriteAppLog(u"end CDialogDesc::CDialogDesc");
}

// Prepares the dialog before it becomes visible, so that OnInitDialog can end it without a window
// appearing; the code set by done() is then returned. The flag is raised before the call, which
// keeps showEvent from preparing a second time.
int CDialogDesc::exec() {
  if (!m_initialised) {
    m_initialised = true;
    if (!OnInitDialog()) {
      return result();
    }
  }
  return QDialog::exec();
}

// Creates the HTML view and builds the report once. Results set after this point do not reach
// m_strReport. It returns false when the dialog was told to close at once.
bool CDialogDesc::OnInitDialog() {
  WriteAppLog(u"start CDialogDesc::OnInitDialog");
  const QRect bannerRect(m_banner->mapToGlobal(QPoint(0, 0)), m_banner->size());
  const QRect frameRect(m_frame->mapToGlobal(QPoint(0, 0)), m_frame->size());
  m_pDlgHtml = new CDialogDescHtml(this);
  m_pDlgHtml->OnInitDialog();
  // Leaves before the report is built, so m_strReport is not filled on this path.
  if (m_nCloseAtOnce == 1) {
    done(QDialog::Accepted);
    WriteAppLog(u"end CDialogDesc::OnInitDialog");
    return false;
  }
  // The banner sits at the dialog's origin, so subtracting its global position turns the frame's
  // global position into dialog coordinates. The left edge comes out as kMargin, 10.
  m_pDlgHtml->setGeometry(frameRect.left() - bannerRect.left(), frameRect.top() - bannerRect.top(),
                          frameRect.width(), frameRect.height());
  m_pDlgHtml->show();
  // Without findings (an opener that set none) the report has its headings only.
  m_strReport = RunHeadingHtml() + (m_runVerdict != nullptr ? ReportVerdictHtml(*m_runVerdict) : u"") +
                SignatureParts();
  WriteAppLog(u"end CDialogDesc::OnInitDialog");
  return true;
}

// Spontaneous events come from the window system, for example when a minimised window is restored,
// and must not restart the placeholder and the timer. Preparing here as well covers a dialog shown
// without exec().
void CDialogDesc::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) {
    return;
  }
  if (!m_initialised) {
    m_initialised = true;
    if (!OnInitDialog()) {
      return;
    }
  }
  OnShowWindow(true);
}

void CDialogDesc::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) {
    OnShowWindow(false);
  }
}

// Showing starts the timer and hiding stops it, so no ticks reach the view while the dialog is
// hidden. It uses m_pDlgHtml, so OnInitDialog has to have run before it.
void CDialogDesc::OnShowWindow(bool shown) {
  WriteAppLog(u"start CDialogDesc::OnShowWindow");
  if (shown) {
    m_timer.start();
    m_pDlgHtml->SetHtml(kDialogDescPlaceholder);
    SetLanguageTexts();
  } else {
    m_timer.stop();
  }
  WriteAppLog(u"end CDialogDesc::OnShowWindow");
}

// A return of 1 from SetHtml means another try at the next tick, 100 ms later; any other value
// ends the attempts. The placeholder therefore stays until the first tick at least.
void CDialogDesc::OnTimer() {
  if (m_pDlgHtml->SetHtml(m_strReport) != 1) {
    m_timer.stop();
  }
}

void CDialogDesc::OnBnClickedOk() {
  WriteAppLog(u"start CDialogDesc::OnBnClickedOk 1.411 ");
  accept();
  WriteAppLog(u"end CDialogDesc::OnBnClickedOk 1.413 ");
}

// Does nothing while the applied language equals the current one, so repeated showings do not set
// the texts again.
void CDialogDesc::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  setWindowTitle(ToQString(Text(0).text));
  m_buttonClose->setText(ToQString(Text(1).text));
  m_buttonPrint->setText(ToQString(Text(2).text));
  m_buttonSavePdf->setText(ToQString(Text(3).text));
}

// Prints the finished m_strReport, not the view's contents, so it does not depend on the timer
// having delivered the report. Without a chosen printer nothing happens and nothing is said.
void CDialogDesc::OnPrintReport() {
  WriteAppLog(u"start CDialogDesc::OnPrintReport");
  const std::optional<std::u16string> printer = CurrentDialogServices().ChoosePrinter(
      {ToU16List(kz4::print::PrinterNames()), ToU16(kz4::print::DefaultPrinter()), this});
  if (printer) {
    const QString failed = ReportOutput::Print(m_strReport, ToQString(*printer), windowTitle());
    // An empty string means success; otherwise it is the text shown after the failure message.
    if (!failed.isEmpty()) {
      SayOutputFailed(failed);
    } else {
      // Where the report went, as the verification page says of a printed document.
      SayPrintedTo(*printer, this);
    }
  }
  WriteAppLog(u"end CDialogDesc::OnPrintReport");
}

// Supplies the first result, or an empty one when there is none or its pointer is null. That one
// is static, so the returned reference stays valid after the call. The list holds plain pointers
// that are read again when a PDF name is proposed, so the results must live as long as the dialog
// is in use.
const VerifyResult& CDialogDesc::HeadingResult() const {
  static const VerifyResult kNone;
  return m_verifyResults.empty() || m_verifyResults.front() == nullptr ? kNone : *m_verifyResults.front();
}

std::u16string CDialogDesc::RunHeadingHtml() const {
  if (m_verifyResults.size() < 2) {
    return ReportHeadingHtml(HeadingResult());
  }
  // Several signatures, each judged at its own time: each part names its time, the heading none.
  VerifyResult heading;
  // Only the file is copied over; the remaining fields keep their defaults, which leaves the time
  // out of the heading.
  heading.signatureFile = HeadingResult().signatureFile;
  return ReportHeadingHtml(heading);
}

// Up to one result goes to the report builder as the whole list, which also covers an empty one.
// From two on, each is built separately under its own time, and each pointer must be non-null.
std::u16string CDialogDesc::SignatureParts() const {
  const VerificationReport report = VerificationReport::InCurrentLanguage();
  if (m_verifyResults.size() < 2) {
    return report.Build(m_verifyResults);
  }
  std::u16string html;
  for (const VerifyResult* result : m_verifyResults) {
    // The rule goes between parts only: two signatures give time and part, <hr>, time and part.
    html += (html.empty() ? u"" : u"<hr>") + SignatureTimeHtml(*result) + report.Build(*result);
  }
  return html;
}

// Asks for a target file, with a name proposed from the first result, and writes the same HTML
// that printing uses. A cancelled choice ends it silently.
void CDialogDesc::OnSaveReportAsPdf() {
  WriteAppLog(u"start CDialogDesc::OnSaveReportAsPdf");
  FileChoice choice;
  choice.defaultExtension = u"pdf";
  choice.filter = u"PDF (*.pdf)|*.pdf|";
  choice.initialName = ProposedReportPdfName(HeadingResult());
  choice.owner = this;
  const std::optional<std::u16string> path = CurrentDialogServices().ChooseSaveFile(choice);
  if (path) {
    const int cause = ReportOutput::SaveAsPdf(m_strReport, *path, windowTitle());
    if (cause != 0) {
      // The system's words say why (a read-only folder, a full disk), as the signing pages say.
      SayOutputFailed(ToQString(*path), cause > 0 ? cause : 0);
    } else {
      SaySaved(*path);
    }
  }
  WriteAppLog(u"end CDialogDesc::OnSaveReportAsPdf");
}

void CDialogDesc::SaySaved(const std::u16string& path) {
  MessageRequest box;
  box.text = FormatTexts(Text(kReportSavedText).text, {path});
  box.caption = Text(0).text;
  box.icon = MessageIcon::Information;
  box.owner = this;
  CurrentDialogServices().Message(box);
}

// Serves both outputs: `where` is the failure text when printing and the file path when saving.
// The cause is handed to WithSystemReason, which composes the final message.
void CDialogDesc::SayOutputFailed(const QString& where, int cause) {
  MessageRequest box;
  box.text = WithSystemReason(Text(4).text + ToU16(where), cause);
  box.caption = Text(0).text;
  box.icon = MessageIcon::Error;
  box.owner = this;
  CurrentDialogServices().Message(box);
}
