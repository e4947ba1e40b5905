/*
 * Gives the shared item dialog its certificate side: a table of text numbers and file settings, a
 * display routine and the button handlers. The candidate certificate waits in m_buffer, apart from
 * the entry the editor handed over in m_pEntry. ShowCertificateData reads the candidate, while
 * OnBnClickedOk moves it into the entry and then refreshes the names kept beside the bytes. The
 * other handlers log their start and end and leave the work to the base class.
 */
#include "CDialogEditXL2.h"

#include <QPushButton>

#include "AnalizeSign.h"
#include "Asn1Reading.h"
#include "CertificateTimes.h"
#include "KZ4XMLDLLObject.h"
#include "MyCertificate.h"
#include "TextConversions.h"

namespace {

// The validity caption's entry; its second line joins the two dates.
constexpr int kValidityCaption = 4;
// Lines are counted from zero, so 1 picks the caption's second line.
constexpr size_t kValidityToLine = 1;

// The table is filled by position, so a number must keep its place; the inline labels bind
// nothing. Some roles share a text: 17 captions both the unreadable and the fetch errors, and 19
// serves a failed read as well as a bad source.
constexpr ItemDialogKind kCertificateDialog = {
    u"CDialogEditXL2",
    {ScreenTextKind::DialogEditXL2,
     /*dataGroup*/ 1, /*captions*/ 2, 3, kValidityCaption, /*fetchGroup*/ 6,
     /*fetch*/ 6, /*show*/ 7, /*install*/ 8, /*save*/ 9, /*remove*/ 10, /*cancel*/ 11,
     /*saved*/ 12, 13, /*question*/ 14, 15,
     /*unreadable*/ 16, 17,
     /*fetchErrorCaption*/ 17, /*openFailed*/ 18, /*readFailed*/ 19, /*badSource*/ 19,
     /*sizeQueryFailed*/ 20, /*fetchFailed*/ 21, /*nothingFetched*/ 16,
     /*install*/ 22, 23, 24},
    kItemSourceFile,
    u"cer (*.cer)|*.cer|*.*|*.*|",
    u"cer",
    true};

}  // namespace

CDialogEditXL2::CDialogEditXL2(QWidget* parent) : ValidationItemDialog(kCertificateDialog, parent) {
  connect(m_buttonFetch, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonInstall, &QPushButton::clicked, this, [this] { OnBnClickedButton4(); });
  connect(m_buttonShow, &QPushButton::clicked, this, [this] { OnBnClickedButton14(); });
  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonDelete, &QPushButton::clicked, this, [this] { OnBnClickedDelete(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
}

int CDialogEditXL2::ShowCertificateData() {
  if (m_buffer.empty()) {
    return -1;
  }
  // Declared outside the lambda, which fills it by reference, because the dates are needed again
  // once the check is over.
  std::optional<CertificateValidity> validity;
  // Both dates must convert.
  if (!ReadableBuffer([&validity](const std::vector<uint8_t>& bytes) {
        validity = ReadCertificateValidity(bytes);
        // Passing requires a parsed certificate and both dates, which is what lets the code below
        // dereference all three optionals without testing them again.
        return validity && validity->notBefore && validity->notAfter;
      })) {
    return -1;
  }
  MyCertificate certificate;
  certificate.SetCertificate(m_buffer);
  ShowTexts(certificate.GetShortCertificateName(), certificate.GetShortIssuerName(),
            // Each moment with its offset: the second on a line of its own, after the word between.
            DateText(*validity->notBefore) + u"\n" + LineOfText(Text(kValidityCaption), kValidityToLine) + u" " +
                DateText(*validity->notAfter));
  return 0;
}

void CDialogEditXL2::OnBnClickedButton1() {
  LogLine(u"start", u"OnBnClickedButton1");
  Fetch(true);
  LogLine(u"end", u"OnBnClickedButton4");
}

void CDialogEditXL2::OnBnClickedButton4() {
  LogLine(u"start", u"OnBnClickedButton4");
  Install(false);
  LogLine(u"end", u"OnBnClickedButton4");
}

void CDialogEditXL2::OnBnClickedButton14() {
  LogLine(u"start", u"OnBnClickedButton14");
  ShowInViewer();
  LogLine(u"end", u"OnBnClickedButton14");
}

// Ends in one of three ways: without an entry or a candidate nothing happens, an unchanged
// candidate closes the dialog, and a different one replaces the entry's bytes and names first.
void CDialogEditXL2::OnBnClickedOk() {
  LogLine(u"start", u"OnBnClickedOk");
  if (m_pEntry == nullptr || m_buffer.empty()) {
    LogLine(u"end", u"OnBnClickedOk");
    return;
  }
  // Identical bytes count as accepted, with no message and no rewriting of the entry. The CRL and
  // OCSP dialogs stay open in the same case.
  if (m_buffer == m_pEntry->der) {
    accept();
    LogLine(u"end", u"OnBnClickedOk");
    return;
  }
  if (ReplaceEntryBytes()) {
    KZ4XMLDLLObject asn1;
    asn1.setBer(m_pEntry->der.data(), static_cast<int>(m_pEntry->der.size()));
    // The index counts from zero among the SEQUENCE children of the certificate's signed part: 0
    // is the signature algorithm, 1 the issuer, 2 the validity, 3 the subject. The version and the
    // serial number are not SEQUENCEs and so do not count.
    const std::optional<std::string> issuer = Asn1ElementText(asn1, "SEQUENCE/SEQUENCE/SEQUENCE", 1);
    const std::optional<std::string> subject = Asn1ElementText(asn1, "SEQUENCE/SEQUENCE/SEQUENCE", 3);
    // Without both names the entry keeps its new bytes and the dialog stays open.
    if (issuer && subject) {
      // The entry keeps its names separately from the DER, so both lists have to be renewed
      // whenever the bytes change.
      m_pEntry->issuerParts = AnalizeSign::GetNameFromCert(*issuer);
      m_pEntry->subjectParts = AnalizeSign::GetNameFromCert(*subject);
      Message(kCertificateDialog.texts.saved, kCertificateDialog.texts.savedCaption,
              MessageIcon::Information);
      accept();
    }
  }
  LogLine(u"end", u"OnBnClickedOk");
}

void CDialogEditXL2::OnBnClickedDelete() {
  LogLine(u"start", u"OnBnClickedOk");
  DeleteEntry(true);
  LogLine(u"end", u"OnBnClickedOk");
}

void CDialogEditXL2::OnBnClickedCancel() {
  LogLine(u"start", u"OnBnClickedCancel");
  reject();
  LogLine(u"end", u"OnBnClickedCancel");
}
