// The validation-data editor's certificate dialog: shows the certificate held as candidate
// (name, issuer, validity), fetches one from a file or over HTTP, installs it into the current
// user's "CA" store or shows it in the certificate viewer, and puts it into the editor's entry
// (Save) or empties the entry (Delete).
#pragma once

#include "ValidationItemDialog.h"

class CDialogEditXL2 final : public ValidationItemDialog {
 public:
  explicit CDialogEditXL2(QWidget* parent = nullptr);

  // Display routine: 0 shown, -1 nothing to show (an unreadable value is reported and dropped).
  int ShowCertificateData();
  int ShowData() override { return ShowCertificateData(); }

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton1();   // fetch
  void OnBnClickedButton4();   // install into "CA"
  void OnBnClickedButton14();  // show in the viewer
  void OnBnClickedOk();        // save into the entry
  void OnBnClickedDelete();    // empty the entry (logged as OnBnClickedOk)
  void OnBnClickedCancel();

 protected:
  bool FetchFromServer(std::vector<uint8_t>& out) override { return FetchFromHttp(out); }
};
