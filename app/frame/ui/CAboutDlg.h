// The about box of the window menu: the program picture, the version line and a line
// about the program, on white. Closed with its close button or the title bar's.
#pragma once

#include <QDialog>
#include <QString>

class CMyColorStatic;

inline constexpr const char* kAboutVersionName = "aboutVersion";
inline constexpr const char* kAboutLineName = "aboutLine";
inline constexpr const char* kAboutCloseName = "aboutClose";

class CAboutDlg final : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  QString m_strLine;  // the line under the version, taken from the language texts

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CMyColorStatic* m_version = nullptr;
  CMyColorStatic* m_line = nullptr;
};
