// The log page of the installation checker's window: the log text in a read-only editor that
// returns to the first line shown when the page is shown again.
#pragma once

#include <QWidget>
#include <string>

class QPlainTextEdit;

namespace kz4::installtest {

inline constexpr const char* kLogEditName = "logEdit";

class CPropertyData final : public QWidget {
 public:
  explicit CPropertyData(QWidget* parent = nullptr);

  // The log as the window keeps it (lines end with CR LF).
  const std::string& LogText() const { return m_text; }
  void SetLogText(std::string text);
  void AppendLog(std::string_view text);
  // Shows the text and scrolls to its last line.
  void ScrollToEnd();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowText();

  QPlainTextEdit* m_edit;
  std::string m_text;
  int m_firstVisibleLine = 0;
};

}  // namespace kz4::installtest
