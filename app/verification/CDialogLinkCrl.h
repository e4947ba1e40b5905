// The question the verification page asks when files that a signature refers to were not found:
// one row per file with the name the signature gives, the path located so far and a "..." button
// that lets the user point to the file. The dialog only collects the paths; the page hands them
// to the worker.
//
// Its words are those of the current language when it starts (OnInitDialog).
//
// The caller fills m_names and m_paths (as many paths as names, empty where none is known), runs
// the dialog (exec) and after OK reads m_paths.
#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <string>
#include <vector>

class CEditList;
class QLabel;
class QPushButton;

// Object names of the controls, for tests that drive the dialog.
inline constexpr const char* kLinkCrlList = "missingFilesList";  // 1001
inline constexpr const char* kLinkCrlText = "missingFilesText";
inline constexpr const char* kLinkCrlOk = "okButton";            // 1
inline constexpr const char* kLinkCrlCancel = "cancelButton";    // 2

class CDialogLinkCrl final : public QDialog {
 public:
  explicit CDialogLinkCrl(QWidget* parent = nullptr);

  // Columns and rows are made first.
  int exec() override;
  void open() override;

  // The handlers, under the names the program log gives them.
  void OnInitDialog();
  // The row's "..." button: a chosen file becomes the row's path, shown once the list is
  // filled again (timer 1, 1 ms, started in any case).
  void BrowseForFile(int row);
  void OnBnClickedOk();
  void OnBnClickedCancel();
  // One row per name: the name, the path and the "..." button (control id 1200 + row).
  void FillList();

  std::vector<std::u16string> m_names;
  std::vector<std::u16string> m_paths;

  CEditList* List() const { return m_list; }
  // True while a refill of the list is due.
  bool RefillPending() const { return m_timerRefill.isActive(); }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  CEditList* m_list = nullptr;  // 1001
  QLabel* m_labelText = nullptr;
  QPushButton* m_buttonOk = nullptr;
  QPushButton* m_buttonCancel = nullptr;
  QBasicTimer m_timerRefill;  // timer 1
  bool m_bInitialised = false;
};
