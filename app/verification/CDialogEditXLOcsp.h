// The validation-data editor's OCSP dialog: shows the response held as candidate (responder's
// issuer, issue time, serial number), reads one from a file or asks an OCSP server about a
// certificate of the editor's list (with its issuer chosen from the same list), and puts it into
// the editor's entry (Save) or empties the entry (Delete).
#pragma once

#include <string>
#include <vector>

#include "ValidationItemDialog.h"

class CDialogEditXL;

// Object names of the boxes of the server source.
inline constexpr const char* kItemSubjectCaption = "itemSubjectCaption";  // 1089
inline constexpr const char* kItemSubject = "itemSubject";                // 1008
inline constexpr const char* kItemIssuerCaption = "itemIssuerCaption";    // 1090
inline constexpr const char* kItemIssuer = "itemIssuer";                  // 1009

class CDialogEditXLOcsp final : public ValidationItemDialog {
 public:
  // The owner's analysis object gives the certificates the server is asked about.
  explicit CDialogEditXLOcsp(CDialogEditXL* owner, QWidget* parent = nullptr);

  // The names both boxes offer, one per certificate of the owner's list in its order.
  void SetCertificateNames(std::vector<std::u16string> names) { m_names = std::move(names); }

  // Fills both boxes (nothing chosen), then shows the buffer.
  void OnInitDialog() override;
  // Display routine: 0 shown, -1 the buffer holds no readable response (nothing shown).
  int ShowOcspData();
  int ShowData() override { return ShowOcspData(); }

  // The handlers, under the names the program log gives them.
  void OnBnClickedButton1();  // fetch
  void OnBnClickedOk2();      // save into the entry
  void OnBnClickedButton3();  // empty the entry
  void OnBnClickedCancel3();

 protected:
  // The responder at the address asked about the chosen certificate and issuer.
  bool FetchFromServer(std::vector<uint8_t>& out) override;
  void SetOwnLanguageTexts() override;

 private:
  // The DER of the owner's certificate at that position; empty outside the list.
  std::vector<uint8_t> OwnerCertificate(int position) const;

  CDialogEditXL* m_pOwner;
  std::vector<std::u16string> m_names;
  QLabel* m_labelSubject = nullptr;
  QComboBox* m_comboSubject = nullptr;
  QLabel* m_labelIssuer = nullptr;
  QComboBox* m_comboIssuer = nullptr;
};
