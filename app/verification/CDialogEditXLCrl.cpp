/*
 * Supplies what the shared item dialog needs to handle a CRL: its texts and file settings, the
 * display of issuer and update times, the wording of the delete question and the button handlers.
 * Display works on the candidate in m_buffer, whereas the delete question reads the entry's own
 * bytes. Saving passes the candidate into the entry and takes the issuer name from the stored
 * result.
 */
#include "CDialogEditXLCrl.h"

#include <QPushButton>

#include "CertificateTimes.h"
#include "CrlReading.h"
#include "TextConversions.h"

namespace {

constexpr int kNoCrlQuestion = 20;

// Filled by position, like the certificate dialog's table. Text 16 stands for both a failed open
// and a failed size query, and 17 for both a failed read and a bad source.
constexpr ItemDialogKind kCrlDialog = {
    u"CDialogEditXLCrl",
    {ScreenTextKind::DialogEditXLCrl,
     /*dataGroup*/ 1, /*captions*/ 2, 3, 4, /*fetchGroup*/ 7,
     /*fetch*/ 7, /*show*/ 5, /*install*/ 6, /*save*/ 8, /*remove*/ 9, /*cancel*/ 10,
     /*saved*/ 23, 24, /*question*/ 21, 22,
     /*unreadable*/ 14, 15,
     /*fetchErrorCaption*/ 15, /*openFailed*/ 16, /*readFailed*/ 17, /*badSource*/ 17,
     /*sizeQueryFailed*/ 16, /*fetchFailed*/ 18, /*nothingFetched*/ 19,
     /*install*/ 11, 13, 12},
    kItemSourceHttp,
    u"crl (*.crl)|*.crl|*.*|*.*|",
    u"crl",
    true};

}  // namespace

CDialogEditXLCrl::CDialogEditXLCrl(QWidget* parent) : ValidationItemDialog(kCrlDialog, parent) {
  connect(m_buttonFetch, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonInstall, &QPushButton::clicked, this, [this] { OnBnClickedButton4(); });
  connect(m_buttonShow, &QPushButton::clicked, this, [this] { OnBnClickedButton14(); });
  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonDelete, &QPushButton::clicked, this, [this] { OnBnClickedDelete(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
}

int CDialogEditXLCrl::ShowCrlData() {
  if (m_buffer.empty()) {
    return -1;
  }
  // The CRL format lets nextUpdate be absent, but a CRL without it fails the check below and is
  // treated as unreadable here.
  std::optional<CrlFacts> crl;
  // Both dates must convert.
  if (!ReadableBuffer([&crl](const std::vector<uint8_t>& bytes) {
        crl = ReadCrlFacts(bytes);
        return crl && crl->thisUpdate && crl->nextUpdate;
      })) {
    return -1;
  }
  ShowTexts(WideFromNarrow(LastCommonName(crl->issuerParts)), DateText(*crl->thisUpdate),
            DateText(*crl->nextUpdate));
  return 0;
}

// Describes the CRL in the entry, not the candidate: after fetching B over an entry that holds A,
// the question still names A. m_pEntry must be set before this is called.
std::u16string CDialogEditXLCrl::DeleteQuestion() const {
  const std::optional<CrlFacts> crl = ReadCrlFacts(m_pEntry->der);
  if (!crl) {
    return Text(kNoCrlQuestion);
  }
  // The question mark is added here because the issuer's name lines come between the text and the
  // end of the sentence.
  return Text(kCrlDialog.texts.question) + NamePairLines(crl->issuerParts) + u"?";
}

void CDialogEditXLCrl::OnBnClickedButton1() {
  LogLine(u"start", u"OnBnClickedButton1");
  Fetch(false);
  LogLine(u"end", u"OnBnClickedButton1");
}

void CDialogEditXLCrl::OnBnClickedButton4() {
  LogLine(u"start", u"OnBnClickedButton4");
  Install(true);
  LogLine(u"end", u"OnBnClickedButton4");
}

void CDialogEditXLCrl::OnBnClickedButton14() {
  LogLine(u"start", u"OnBnClickedButton14");
  ShowInViewer();
  LogLine(u"end", u"OnBnClickedButton14");
}

// The tests run from left to right, so the entry is known to exist before its bytes are compared,
// and ReplaceEntryBytes, the one step that changes something, comes last.
void CDialogEditXLCrl::OnBnClickedOk() {
  LogLine(u"start", u"OnBnClickedOk");
  // Saving the CRL the entry holds already changes nothing: the dialog stays open.
  if (m_pEntry != nullptr && !m_buffer.empty() && m_buffer != m_pEntry->der &&
      ReplaceEntryBytes()) {
    // The issuer is read back from the entry's new bytes. The message and the closing do not
    // depend on this reading.
    if (const std::optional<CrlFacts> crl = ReadCrlFacts(m_pEntry->der)) {
      m_pEntry->issuerParts = crl->issuerParts;
    }
    Message(kCrlDialog.texts.saved, kCrlDialog.texts.savedCaption, MessageIcon::Information);
    accept();
  }
  LogLine(u"end", u"OnBnClickedOk");
}

void CDialogEditXLCrl::OnBnClickedDelete() { DeleteEntry(false); }

void CDialogEditXLCrl::OnBnClickedCancel() { reject(); }
