// The file choice before printing (dialog 154): the signature's referenced files, one of which
// the user picks for printing. The caller fills the names before the dialog runs and reads the
// chosen position after it ends with OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class CHScrollListBox;
class QLabel;
class QPushButton;

// Object names of the children, for tests that drive the dialog.
inline constexpr const char* kSelectFilePrompt = "selectFilePrompt";  // 1084
inline constexpr const char* kSelectFileList = "selectFileList";      // 1057
inline constexpr const char* kSelectFileOk = "okButton";              // 1
inline constexpr const char* kSelectFileCancel = "cancelButton";      // 2

class CSelectFile final : public QDialog {
 public:
  explicit CSelectFile(QWidget* parent = nullptr);

  // Runs OnInitDialog first.
  int exec() override;

  // Puts each name into the list, widening its scroll range to the name.
  bool OnInitDialog();
  // OK: the selection becomes the chosen position; without one a message says so and the
  // dialog stays open.
  void OnBnClickedOk();
  // Cancel: the dialog ends with Cancel.
  void OnBnClickedCancel();

  // The names offered, filled by the caller.
  std::vector<std::u16string> m_names;
  // The position chosen with OK; -1 until then.
  int32_t m_nChosen = -1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Title, prompt and buttons in the current language when it changed since last applied.
  void SetLanguageTexts();

  bool m_initialised = false;
  int m_nAppliedLanguage = -1;
  QLabel* m_prompt = nullptr;
  CHScrollListBox* m_list = nullptr;
  QPushButton* m_buttonOk = nullptr;
  QPushButton* m_buttonCancel = nullptr;
};
