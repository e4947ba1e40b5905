// The validation-data editor's CRL dialog: shows the CRL held as candidate (issuer, this and
// next update), fetches one from a file or over HTTP, installs it into the current user's "CA"
// store (when a certificate of the stores signed it) or shows it in the viewer, and puts it into
// the editor's entry (Save) or empties the entry (Delete).
#pragma once

#include "ValidationItemDialog.h"

class CDialogEditXLCrl final : public ValidationItemDialog {
 public:
  explicit CDialogEditXLCrl(QWidget* parent = nullptr);

  // Display routine: 0 shown, -1 nothing to show (an unreadable value is reported and dropped).
  int ShowCrlData();
  int ShowData() override { return ShowCrlData(); }

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton1();   // fetch
  void OnBnClickedButton4();   // install into "CA"
  void OnBnClickedButton14();  // show in the viewer
  void OnBnClickedOk();        // save into the entry
  void OnBnClickedDelete();    // empty the entry
  void OnBnClickedCancel();

 protected:
  bool FetchFromServer(std::vector<uint8_t>& out) override { return FetchFromHttp(out); }
  // The CRL's issuer name pairs; text 20 alone when the entry holds no CRL.
  std::u16string DeleteQuestion() const override;
};
