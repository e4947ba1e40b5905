// The report window's HTML view: a text browser whose page is an empty body ("CDialogDescHtml",
// white, scrolling) that takes the report as its inner HTML. The page is loaded once the view is
// first shown; a text offered before that is kept and placed by the view's own timer.
#pragma once

#include <QTimer>
#include <QWidget>
#include <string>

class QTextBrowser;

// Object names, for tests: the view and the text browser inside it.
inline constexpr const char* kDialogDescHtml = "reportView";             // dialog 144
inline constexpr const char* kDialogDescHtmlBrowser = "reportBrowser";

// The id of the page's body element, which receives the inner HTML.
inline constexpr char16_t kDialogDescHtmlElement[] = u"CDialogDescHtml";

class CDialogDescHtml final : public QWidget {
 public:
  explicit CDialogDescHtml(QWidget* parent = nullptr);

  // Places the text as the page's inner HTML: 1 when the view is not visible (nothing done);
  // -1 when the page is not loaded yet (the text is kept and timer 1 retries every 100 ms);
  // 0 when the text was placed.
  int SetHtml(const std::u16string& html);
  // Timer 1: offers the kept text again; stops once it was placed or the view is hidden.
  void OnTimer();
  // Makes the text browser; the page itself loads on the first showing.
  void OnInitDialog();

  // The inner HTML the page holds now (empty before the first text).
  const std::u16string& InnerHtml() const { return m_strInnerHtml; }
  // Whether the page has been loaded, so that its element can take a text.
  bool PageLoaded() const { return m_bPageLoaded; }
  // Whether timer 1 runs (a kept text waits for the page).
  bool TimerActive() const { return m_timer.isActive(); }

  // The text offered while the page was not ready.
  std::u16string m_strPending;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The page: the body element with the inner HTML.
  void LoadPage();

  QTextBrowser* m_browser = nullptr;
  QTimer m_timer;
  bool m_bPageLoaded = false;
  bool m_bPageLoadQueued = false;
  std::u16string m_strInnerHtml;
};
