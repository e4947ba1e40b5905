// The details window of a verification run (dialog 143): the report of the run's findings in an
// HTML view under the program's banner, and a close button. The opener points it at the findings
// of a finished job, which it keeps alive while the window runs. In close-at-once mode (used
// before printing) the window makes its view and closes at once, showing nothing.
#pragma once

#include <QDialog>
#include <QTimer>
#include <string>
#include <vector>

#include "VerifyResult.h"

class CDialogDescHtml;
class RunVerdict;
class QLabel;
class QPushButton;

// Object names of the children, for tests that drive the window.
inline constexpr const char* kDialogDescClose = "closeButton";  // 1
inline constexpr const char* kDialogDescBanner = "banner";      // 1029
inline constexpr const char* kDialogDescFrame = "reportFrame";  // 1030, invisible
inline constexpr const char* kDialogDescPrint = "printReport";
inline constexpr const char* kDialogDescSavePdf = "saveReportAsPdf";

// What the view shows from the window's showing until the report reaches it.
inline constexpr char16_t kDialogDescPlaceholder[] = u"<ttt>gggggg</ttt>";

class CDialogDesc final : public QDialog {
 public:
  explicit CDialogDesc(QWidget* parent = nullptr);

  // Runs OnInitDialog first; in close-at-once mode returns Accepted without showing.
  int exec() override;

  // Creates the HTML view and, unless closing at once, places it on the frame and builds the
  // report: true, or false when it closed at once.
  bool OnInitDialog();
  // Shown: timer 1 every 100 ms, the placeholder to the view, the language. Hidden: timer 1
  // stops.
  void OnShowWindow(bool shown);
  // Timer 1: offers the report to the view; stops once the view is visible.
  void OnTimer();
  // Close (button 1): closes with OK.
  void OnBnClickedOk();
  // The report on a printer the user chooses (the program's default preselected).
  void OnPrintReport();
  // The report into a PDF file the user names.
  void OnSaveReportAsPdf();

  // The HTML view (made by OnInitDialog; null before).
  CDialogDescHtml* m_pDlgHtml = nullptr;
  // The findings the report is built from, one per signature verified in the run, in order;
  // borrowed, set by the opener before the window runs.
  std::vector<const VerifyResult*> m_verifyResults;
  // The run's verdict over those findings, which opens the report; borrowed, set by the opener
  // (none: the report opens with the first signature's section).
  const RunVerdict* m_runVerdict = nullptr;
  // The report, built once by OnInitDialog.
  std::u16string m_strReport;
  // 1: close during initialisation (the printing command's use).
  int m_nCloseAtOnce = 0;
  // The language index last applied to the window.
  int m_nAppliedLanguage = -1;

  // Whether timer 1 runs.
  bool TimerActive() const { return m_timer.isActive(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The findings the report's heading names (the date, the signature file): the first
  // signature's, or empty ones when the opener set none.
  const VerifyResult& HeadingResult() const;
  // The report's heading: the verification date only when the report holds one signature.
  std::u16string RunHeadingHtml() const;
  // Each signature's part of the report; with several, each headed by the time it was judged at.
  std::u16string SignatureParts() const;
  // Title (text 0) and buttons (texts 1 to 3) when the language changed since last applied.
  void SetLanguageTexts();
  // Tells the user that the report could not be printed or saved, and where; with the system's
  // words for the errno `cause` when it is not 0.
  void SayOutputFailed(const QString& where, int cause = 0);
  // Tells the user where the report was saved.
  void SaySaved(const std::u16string& path);

  bool m_initialised = false;
  QLabel* m_banner = nullptr;
  QLabel* m_frame = nullptr;
  QPushButton* m_buttonClose = nullptr;
  QPushButton* m_buttonPrint = nullptr;
  QPushButton* m_buttonSavePdf = nullptr;
  QTimer m_timer;
};
