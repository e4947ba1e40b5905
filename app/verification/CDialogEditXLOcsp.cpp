/*
 * Adapts the shared item dialog to OCSP responses and adds two boxes for choosing a certificate
 * and its issuer. The position chosen in a box is also the position in the owner's certificate
 * list, which is how FetchFromServer finds the DER to send. Responses are parsed by
 * AnalizeSign::GetIssuerPartsFromOcsp, both for display and after saving. SetCertificateNames has
 * to come before OnInitDialog, which fills the boxes from those names.
 */
#include "CDialogEditXLOcsp.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "MomentTexts.h"
#include "AnalizeSign.h"
#include "CDialogEditXL.h"
#include "CrlReading.h"
#include "NamedWidget.h"
#include "QtText.h"
#include "TextConversions.h"

namespace {

constexpr int kSubjectCaption = 6;
constexpr int kIssuerCaption = 7;
constexpr int kNoCertificate = 15;
constexpr int kNoIssuer = 16;
// The serial number is shown only when the request splits into exactly this many parts; it is the
// last of them, at index 2.
constexpr size_t kRequestParts = 3;

// The value -1 stands where this dialog has no text of its own. No handler is connected here for
// showing or installing, ShowOcspData clears the fields itself on an unreadable response, and a
// failed server request does its own reporting.
constexpr ItemDialogKind kOcspDialog = {
    u"CDialogEditXLOcsp",
    {ScreenTextKind::DialogEditXLOcsp,
     /*dataGroup*/ 1, /*captions*/ 2, 3, 4, /*fetchGroup*/ 5,
     /*fetch*/ 8, /*show*/ -1, /*install*/ -1, /*save*/ 9, /*remove*/ 10, /*cancel*/ 11,
     /*saved*/ 21, 22, /*question*/ 19, 20,
     /*unreadable*/ -1, -1,
     /*fetchErrorCaption*/ 13, /*openFailed*/ 12, /*readFailed*/ 14, /*badSource*/ 17,
     /*sizeQueryFailed*/ -1, /*fetchFailed*/ -1, /*nothingFetched*/ 18,
     /*install*/ -1, -1, -1},
    kItemSourceHttp,
    u"ocsp (*.ocsp)|*.ocsp|*.*|*.*|",
    u"ocsp",
    false};

}  // namespace

CDialogEditXLOcsp::CDialogEditXLOcsp(CDialogEditXL* owner, QWidget* parent)
    : ValidationItemDialog(kOcspDialog, parent), m_pOwner(owner) {
  // The captions and boxes belong to the base class's fetch group and take rows 1 and 2 of its
  // grid, with each box spanning two columns.
  m_labelSubject = MakeNamed<QLabel>(kItemSubjectCaption, m_fetchGroup);
  m_comboSubject = MakeNamed<QComboBox>(kItemSubject, m_fetchGroup);
  m_labelIssuer = MakeNamed<QLabel>(kItemIssuerCaption, m_fetchGroup);
  m_comboIssuer = MakeNamed<QComboBox>(kItemIssuer, m_fetchGroup);
  m_fetchGrid->addWidget(m_labelSubject, 1, 0);
  m_fetchGrid->addWidget(m_comboSubject, 1, 1, 1, 2);
  m_fetchGrid->addWidget(m_labelIssuer, 2, 0);
  m_fetchGrid->addWidget(m_comboIssuer, 2, 1, 1, 2);
  connect(m_buttonFetch, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedOk2(); });
  connect(m_buttonDelete, &QPushButton::clicked, this, [this] { OnBnClickedButton3(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel3(); });
}

// Clearing first keeps a second run from doubling the names. The index is reset after filling
// because Qt selects the first item added to an empty box, which would look like a choice the user
// had made.
void CDialogEditXLOcsp::OnInitDialog() {
  for (QComboBox* box : {m_comboSubject, m_comboIssuer}) {
    box->clear();
    for (const std::u16string& name : m_names) {
      box->addItem(ToQString(name));
    }
    // Nothing is chosen until the user chooses.
    box->setCurrentIndex(-1);
  }
  ValidationItemDialog::OnInitDialog();
}

void CDialogEditXLOcsp::SetOwnLanguageTexts() {
  m_labelSubject->setText(ToQString(Text(kSubjectCaption)));
  m_labelIssuer->setText(ToQString(Text(kIssuerCaption)));
}

int CDialogEditXLOcsp::ShowOcspData() {
  std::vector<std::string> nameParts;
  std::string time;
  std::vector<std::string> request;
  // An empty buffer never reaches the parser. On either failure the three fields are blanked, so
  // values of an earlier response do not stay on screen.
  if (m_buffer.empty() ||
      AnalizeSign::GetIssuerPartsFromOcsp(nameParts, time, request, m_buffer) != 0) {
    ShowTexts({}, {}, {});
    return -1;
  }
  // A request with another number of parts leaves the serial number blank, yet the response still
  // counts as shown.
  ShowTexts(WideFromNarrow(LastCommonName(nameParts)), ShownDateText(WideFromNarrow(time)),
            request.size() == kRequestParts ? WideFromNarrow(request[2]) : std::u16string());
  return 0;
}

std::vector<uint8_t> CDialogEditXLOcsp::OwnerCertificate(int position) const {
  const AnalizeSign* analysis = m_pOwner != nullptr ? m_pOwner->Analysis() : nullptr;
  // The sign is tested before the cast, since -1 turned into size_t would become a huge number.
  // With a list of 3, positions 0 to 2 give a certificate and the rest give empty bytes.
  if (analysis == nullptr || position < 0 ||
      static_cast<size_t>(position) >= analysis->Certificates().size()) {
    return {};
  }
  return analysis->Certificates()[static_cast<size_t>(position)].der;
}

// Checks the certificate before the issuer, so with neither chosen the user sees just the message
// about the certificate. Nothing is sent until both are chosen.
bool CDialogEditXLOcsp::FetchFromServer(std::vector<uint8_t>& out) {
  const int subject = m_comboSubject->currentIndex();
  if (subject < 0) {
    FetchError(kNoCertificate);
    return false;
  }
  const int issuer = m_comboIssuer->currentIndex();
  if (issuer < 0) {
    FetchError(kNoIssuer);
    return false;
  }
  AnalizeSign* analysis = m_pOwner != nullptr ? m_pOwner->Analysis() : nullptr;
  // Carries the call when there is no owner; OwnerCertificate then returns empty bytes for both
  // certificates. Any result from 0 upwards counts as success.
  AnalizeSign standIn;
  // The request tells the user itself why it failed.
  return (analysis != nullptr ? *analysis : standIn)
             .GetOCSPFromServer(m_strAddress, OwnerCertificate(subject), OwnerCertificate(issuer),
                                out) >= 0;
}

void CDialogEditXLOcsp::OnBnClickedButton1() {
  LogLine(u"start", u"OnBnClickedButton1");
  Fetch(false);
  LogLine(u"end", u"OnBnClickedButton1");
}

void CDialogEditXLOcsp::OnBnClickedOk2() {
  LogLine(u"start", u"OnBnClickedOk2");
  // Saving the response the entry holds already changes nothing: the dialog stays open.
  if (m_pEntry != nullptr && !m_buffer.empty() && m_buffer != m_pEntry->der &&
      ReplaceEntryBytes()) {
    std::string time;
    // The entry's fields are reused for OCSP: subjectParts receives the responder's name parts and
    // issuerParts the request parts.
    if (AnalizeSign::GetIssuerPartsFromOcsp(m_pEntry->subjectParts, time, m_pEntry->issuerParts,
                                            m_pEntry->der) == 0) {
      // The issue time goes behind the request parts, so with three of them in the list it sits at
      // index 3. Code that reads the entry depends on this order.
      m_pEntry->issuerParts.push_back(time);
      Message(kOcspDialog.texts.saved, kOcspDialog.texts.savedCaption, MessageIcon::Information);
      accept();
    }
  }
  LogLine(u"end", u"OnBnClickedOk2");
}

void CDialogEditXLOcsp::OnBnClickedButton3() {
  LogLine(u"start", u"OnBnClickedButton3");
  DeleteEntry(false);
  LogLine(u"end", u"OnBnClickedButton3");
}

void CDialogEditXLOcsp::OnBnClickedCancel3() {
  LogLine(u"start", u"OnBnClickedCancel3");
  reject();
  LogLine(u"end", u"OnBnClickedCancel3");
}
