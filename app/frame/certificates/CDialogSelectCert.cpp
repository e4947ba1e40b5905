/*
 * Runs a modal dialog in which the user picks one certificate from a list and reads its fields.
 * Calling exec loads the rows through OnInitDialog and then enters Qt's dialog loop. Left-button
 * releases caught by the event filter and rows chosen by keyboard both end in OnNMClickList1,
 * which decodes the entry into m_cert; the Choose and Show buttons then work on m_cert, not on the
 * list's selection. The visible rows, m_entries and m_knownRevoked share one index, so a header
 * click sorts the entries and rebuilds the rows together.
 */
#include "CDialogSelectCert.h"

#include <QBrush>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AppLog.h"
#include "CertificateViewer.h"
#include "CriticalExtensionKinds.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KeyboardRowList.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SelectCertSort.h"
#include "TextConversions.h"

namespace {

// The label of the field list's last row, and that row when the critical extensions could not
// be read: kept among the extension page's texts, the chooser's own entries being all in use.
std::u16string CriticalExtensionsLabel() { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][41].text; }
std::u16string NoExtensionsRead() { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][42].text; }
constexpr int kFieldRowCount = 7;
// The last of the seven rows. OnNMClickList1 fills rows 0 to 5 from an array in a loop and this
// one separately, so a new plain field must go before it and both constants must grow.
constexpr int kCriticalRow = 6;

// Dialog units in pixels of the dialog's font, measured as the platform measures its dialog
// fonts: a quarter of the average letter width across, an eighth of the line height down.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Averages the 52 letters with rounding: an advance of 338 pixels gives 338 / 26 = 13, then
    // (13 + 1) / 2 = 7, the average of 6.5 rounded up.
    m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    m_baseY = metrics.height();
  }
  QRect operator()(int x, int y, int width, int height) const {
    // Multiplies before dividing to lose less to integer division. With a base of 6 by 13, a size
    // of 396 by 197 units becomes 594 by 320 pixels.
    return QRect(x * m_baseX / 4, y * m_baseY / 8, width * m_baseX / 4, height * m_baseY / 8);
  }

 private:
  int m_baseX = 6;
  int m_baseY = 13;
};

const TextEntry& Text(int entry) { return g_pScreenTexts[ScreenTextKind::DialogSelectCert][entry]; }

// A template so that the certificate list can be a KeyboardRowList while the field list stays a
// plain tree, both set up alike. The parent widget owns the result.
template <class List = QTreeWidget>
List* MakeList(const char* name, const QRect& place, QWidget* parent) {
  auto* list = new List(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setGeometry(place);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // The view must not reorder rows itself, because a row number is used directly as an index into
  // m_entries.
  list->setSortingEnabled(false);
  list->header()->setSectionsClickable(true);
  list->header()->setSectionsMovable(false);
  list->header()->setStretchLastSection(false);
  list->setMouseTracking(true);  // hot item under the pointer
  return list;
}

// The list's width inside its border, known before the dialog is first laid out.
int ClientWidth(const QTreeWidget& list) { return list.width() - 2 * list.frameWidth(); }

QPushButton* MakeButton(const char* name, const char16_t* text, const QRect& place,
                        QWidget* parent) {
  auto* button = new QPushButton(ToQString(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(place);
  return button;
}

}  // namespace

// Builds the widgets without any rows. The Polish captions given here stay until SetLanguageTexts
// finds that the applied language differs from g_nLanguage.
CDialogSelectCert::CDialogSelectCert(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Wybierz certyfikat"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  // Every position below is computed once from the font the dialog has at this moment; a later
  // font change does not move or resize anything.
  const DialogUnits Dlu(font());
  setFixedSize(Dlu(0, 0, 396, 197).size());

  auto* certificates = MakeList<KeyboardRowList>(kSelectCertList, Dlu(8, 12, 188, 152), this);
  // A row chosen with the keyboard is held and described as a clicked one, so Choose follows it.
  certificates->m_onKeyboardRow = [this](int row) { OnNMClickList1(row); };
  m_listCertificates = certificates;
  // A child of the viewport, not an item, so it lies over the area where rows would be and
  // survives clearing the list.
  m_emptyHint = new QLabel(m_listCertificates->viewport());
  m_emptyHint->setObjectName(QString::fromLatin1(kSelectCertEmptyHint));
  m_emptyHint->setWordWrap(true);
  m_emptyHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The commands in it can be selected and copied into a terminal.
  m_emptyHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_emptyHint->hide();
  auto* hintLayout = new QVBoxLayout(m_listCertificates->viewport());
  hintLayout->setContentsMargins(6, 6, 6, 6);
  hintLayout->addWidget(m_emptyHint);

  // Below the list: which certificates it leaves out, so none goes missing without a word.
  m_hiddenNote = new QLabel(this);
  m_hiddenNote->setObjectName(QString::fromLatin1(kSelectCertHiddenNote));
  m_hiddenNote->setGeometry(Dlu(8, 166, 188, 26));
  m_hiddenNote->setWordWrap(true);
  m_hiddenNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_hiddenNote->hide();

  m_listFields = MakeList(kSelectCertFields, Dlu(200, 12, 188, 120), this);
  m_editValue = new QPlainTextEdit(this);
  m_editValue->setObjectName(QString::fromLatin1(kSelectCertValue));
  m_editValue->setGeometry(Dlu(200, 136, 188, 28));
  m_editValue->setReadOnly(true);
  m_editValue->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  m_buttonChoose = MakeButton(kSelectCertChoose, u"Wybierz", Dlu(200, 176, 50, 14), this);
  m_buttonChoose->setDefault(true);
  // Both this button and Show stay disabled until a row yields a decoded certificate.
  m_buttonChoose->setEnabled(false);
  m_buttonShow = MakeButton(kSelectCertShow, u"Wyświetl", Dlu(268, 176, 50, 14), this);
  m_buttonShow->setEnabled(false);
  m_buttonCancel = MakeButton(kSelectCertCancel, u"Anuluj", Dlu(336, 176, 50, 14), this);

  connect(m_buttonChoose, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  // Despite its name, OnBnClickedCancel2 serves the Show button; the Cancel button rejects the
  // dialog directly.
  connect(m_buttonShow, &QPushButton::clicked, this, [this] { OnBnClickedCancel2(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { reject(); });
  // Only mouse clicks describe a row: the viewports report them, selection changes do not.
  m_listCertificates->viewport()->installEventFilter(this);
  m_listFields->viewport()->installEventFilter(this);
  for (QTreeWidget* list : {m_listCertificates, m_listFields}) {
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnHdnItemclickList1(column); });
  }
}

// The field rows must exist before a click is handled, since OnNMClickList1 writes to them without
// checking. Opening the dialog by show() alone would skip that step.
int CDialogSelectCert::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDialogSelectCert::OnInitDialog() {
  const int certificatesWidth = ClientWidth(*m_listCertificates);
  m_listCertificates->setColumnCount(3);
  m_listCertificates->setHeaderLabels(
      {ToQString(Text(4).text), ToQString(Text(5).text), ToQString(Text(6).text)});
  m_listCertificates->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The shares are 30, 30 and 40 percent: a width of 400 gives 120, 120 and 160 pixels. Integer
  // division may leave a pixel or two unused at the right.
  m_listCertificates->setColumnWidth(0, certificatesWidth * 3 / 10);
  m_listCertificates->setColumnWidth(1, certificatesWidth * 3 / 10);
  m_listCertificates->setColumnWidth(2, certificatesWidth * 4 / 10);

  const int fieldsWidth = ClientWidth(*m_listFields);
  m_listFields->setColumnCount(2);
  m_listFields->setHeaderLabels({ToQString(Text(7).text), ToQString(Text(8).text)});
  m_listFields->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_listFields->setColumnWidth(0, fieldsWidth / 2);
  m_listFields->setColumnWidth(1, fieldsWidth / 2);

  // Entries already present are kept, along with their sort order and the hidden count, when the
  // dialog runs again. An empty list is read anew each time.
  if (m_entries.empty()) {
    m_entries = MyCertificate::GetCertificates();
    m_nHiddenNotValid = MyCertificate::CountSigningCertificatesNotValidNow();
  }
  FillCertificateRows();
  ShowHiddenNote();

  // The label order must match the values array in OnNMClickList1. Entry 9 therefore stands before
  // entry 6: it labels the start of validity, while entry 6 labels the end, as in the third column
  // of the certificate list.
  m_listFields->clear();
  // The algorithm is the thumbprint's, not the certificate's signature's: its label says so.
  const std::u16string labels[kFieldRowCount] = {Text(4).text,
                                                 Text(5).text,
                                                 Text(9).text,
                                                 Text(6).text,
                                                 LineOfText(Text(kSelectCertThumbprintEntry).text, 0),
                                                 Text(11).text,
                                                 CriticalExtensionsLabel()};
  for (const std::u16string& label : labels) {
    new QTreeWidgetItem(m_listFields, {ToQString(label), QString()});
  }
  // Comes last because it fills the field rows just created. It may also ask about an unknown
  // critical extension before the dialog is on screen.
  ChooseRowInUse();
}

// Preselects the certificate whose DER bytes equal m_inUseDer, taking the first match. With no
// bytes set or no match, nothing is selected.
void CDialogSelectCert::ChooseRowInUse() {
  if (m_inUseDer.empty()) {
    return;
  }
  for (size_t row = 0; row < m_entries.size(); ++row) {
    if (m_entries[row].der == m_inUseDer) {
      m_listCertificates->setCurrentItem(m_listCertificates->topLevelItem(static_cast<int>(row)));
      // Called explicitly because making an item current does not describe it the way a click
      // does.
      OnNMClickList1(static_cast<int>(row));
      return;
    }
  }
}

// Rebuilds the visible rows and m_knownRevoked from m_entries in the same order. Call it after any
// change to m_entries, or a click would describe a different certificate from the one shown. The
// certificate held in m_cert is not touched.
void CDialogSelectCert::FillCertificateRows() {
  m_listCertificates->clear();
  // Line breaks of text.dat are CR LF; a label breaks at LF alone.
  m_emptyHint->setText(
      ToQString(g_pScreenTexts[ScreenTextKind::CommonMessages][kSelectCertEmptyHintEntry].text)
          .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  m_emptyHint->setVisible(m_entries.empty());
  const QString revoked = ToQString(RevokedMark());
  const QIcon revokedIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
  m_knownRevoked.clear();
  for (const CertListEntry& entry : m_entries) {
    const bool known = MyCertificate::KnownRevoked(entry.der);
    // Remembered per row so that a later click can add the mark without looking the certificate up
    // again.
    m_knownRevoked.push_back(known);
    auto* item = new QTreeWidgetItem(m_listCertificates,
                                     {ToQString(entry.subject), ToQString(entry.issuer), ToQString(entry.validTo)});
    // A name the column cuts shows whole under the pointer; a revoked certificate is marked in
    // red, with an icon and the word.
    for (int column = 0; column < item->columnCount(); ++column) {
      // For a revoked certificate the tooltip has two lines, the cell's text and then the mark.
      item->setToolTip(column, known ? item->text(column) + QLatin1Char('\n') + revoked : item->text(column));
      if (known) {
        item->setForeground(column, QBrush(Qt::red));
      }
    }
    if (known) {
      item->setIcon(0, revokedIcon);
    }
  }
}

std::u16string CDialogSelectCert::RevokedMark() {
  return LineOfText(Text(kSelectCertThumbprintEntry).text, kSelectCertRevokedLine);
}

// Puts the count into the note's text and shows the label only when the count is above zero. It
// runs again after a language change because the sentence itself comes from the language texts.
void CDialogSelectCert::ShowHiddenNote() {
  m_hiddenNote->setText(
      ToQString(FormatTexts(LineOfText(Text(kSelectCertThumbprintEntry).text, kSelectCertHiddenLine),
                            {ToU16(QString::number(m_nHiddenNotValid))})));
  m_hiddenNote->setVisible(m_nHiddenNotValid > 0);
}

void CDialogSelectCert::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetLanguageTexts();
}

// Runs at each show but does its work only when the language has changed since the last time. List
// headers and field labels are not set here; OnInitDialog sets them on every exec.
void CDialogSelectCert::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  setWindowTitle(ToQString(Text(0).text));
  m_buttonChoose->setText(ToQString(Text(1).text));
  m_buttonShow->setText(ToQString(Text(2).text));
  m_buttonCancel->setText(ToQString(Text(3).text));
  ShowHiddenNote();
}

// Turns a left-button release in either list into a row number. The event is passed on afterwards,
// so the view still does its own selection handling.
bool CDialogSelectCert::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      for (QTreeWidget* list : {m_listCertificates, m_listFields}) {
        if (watched == list->viewport()) {
          const QModelIndex index = list->indexAt(mouse->position().toPoint());
          // A release below the last row has no valid index and is reported as -1, which both
          // handlers accept.
          const int row = index.isValid() ? index.row() : -1;
          if (list == m_listCertificates) {
            OnNMClickList1(row);
          } else {
            OnNMClickList2(row);
          }
        }
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CDialogSelectCert::EnableChoice(bool enabled) {
  m_buttonChoose->setEnabled(enabled);
  m_buttonShow->setEnabled(enabled);
}

bool CDialogSelectCert::AcceptUnknownExtension() {
  // Any answer other than Yes counts as a refusal.
  return CurrentDialogServices().Message(MessageRequest{kUnknownExtensionQuestion, u"",
                                                        MessageButtons::YesNo,
                                                        MessageIcon::Question, this}) ==
         MessageAnswer::Yes;
}

// Makes the given row the held certificate: decodes it, sets the buttons, asks about unknown
// critical extensions, then fills the field list and the value box.
void CDialogSelectCert::OnNMClickList1(int row) {
  WriteAppLog(u"start CDialogSelectCert::OnNMClickList1 1.104 ");
  // The cast lets one comparison reject negative rows too: -1 becomes 4294967295, which is beyond
  // the list's size.
  if (static_cast<unsigned>(row) < m_entries.size()) {
    m_description = m_cert.GetCertificate(m_entries[static_cast<size_t>(row)].der);
    // An entry that does not decode holds nothing, so there is nothing to choose or show.
    EnableChoice(m_cert.HasCertificate());
  } else {
    m_description.Clear();
    EnableChoice(false);
  }
  // An empty optional means the extensions were not read, which differs from a value of zero and
  // leads to a different text in the last row.
  std::optional<uint32_t> kinds;
  if (!m_cert.Der().empty()) {
    kinds = CriticalExtensionKinds(m_cert.Der());
    // The order matters: the question appears only when the kinds were read and include an unknown
    // one. A refusal leaves both buttons disabled.
    if (kinds && HasUnknownCriticalExtension(*kinds) && !AcceptUnknownExtension()) {
      m_description.Clear();
      EnableChoice(false);
      WriteAppLog(u"end CDialogSelectCert::OnNMClickList1 1.135 ");
      return;
    }
  }
  const std::u16string values[] = {m_description.subject,   m_description.issuer,
                                   m_description.validFrom, m_description.validTo,
                                   m_description.hashAlgorithm, m_description.hash};
  for (int field = 0; field < kCriticalRow; ++field) {
    m_listFields->topLevelItem(field)->setText(1, ToQString(values[field]));
  }
  m_listFields->topLevelItem(kCriticalRow)
      ->setText(1, ToQString(kinds ? CriticalExtensionNames(*kinds) : NoExtensionsRead()));
  // Below the fields, a revoked certificate says so under its name.
  const bool revoked = static_cast<unsigned>(row) < m_knownRevoked.size() && m_knownRevoked[static_cast<size_t>(row)];
  // The box starts with the subject, followed on a second line by the mark if the row is known to
  // be revoked. A row of -1 fails the bounds check and gets no mark.
  ShowFieldValue(revoked ? m_description.subject + u"\n" + RevokedMark() : m_description.subject);
  WriteAppLog(u"end CDialogSelectCert::OnNMClickList1 1.135 ");
}

// Shows the second column of the clicked field in full, since the column may cut it. A click
// outside the rows empties the box.
void CDialogSelectCert::OnNMClickList2(int row) {
  WriteAppLog(u"start CDialogSelectCert::OnNMClickList2 1.140 ");
  if (row >= 0 && row < m_listFields->topLevelItemCount()) {
    ShowFieldValue(ToU16(m_listFields->topLevelItem(row)->text(1)));
  } else {
    ShowFieldValue(u"");
  }
  WriteAppLog(u"end CDialogSelectCert::OnNMClickList2 1.144 ");
}

void CDialogSelectCert::ShowFieldValue(const std::u16string& text) {
  m_editValue->setPlainText(ToQString(text));
  // Kept in step with the box, so change the shown text only through this method.
  m_strValue = text;
}

void CDialogSelectCert::OnBnClickedCancel2() {
  WriteAppLog(u"start CDialogSelectCert::OnBnClickedCancel2 1.159 ");
  // With no decoded certificate there are no bytes to encode, so the call ends here.
  if (!m_cert.HasCertificate()) {
    WriteAppLog(u"end CDialogSelectCert::OnBnClickedCancel2 1.162 ");
    return;
  }
  const std::vector<uint8_t>& der = m_cert.Der();
  // The held DER bytes are handed over as Base64 text.
  SaveCert(EncodeBase64W(der.data(), static_cast<int>(der.size())));
  WriteAppLog(u"end CDialogSelectCert::OnBnClickedCancel2 1.169 ");
}

void CDialogSelectCert::OnBnClickedOk() {
  if (!m_cert.Der().empty()) {
    const std::optional<uint32_t> kinds = CriticalExtensionKinds(m_cert.Der());
    // The question is asked again here even if it was answered Yes when the row was clicked. Any
    // other answer returns before accept(), so the dialog stays open for another choice.
    if (kinds && HasUnknownCriticalExtension(*kinds) && !AcceptUnknownExtension()) {
      return;
    }
  }
  WriteAppLog(u"start CDialogSelectCert::OnBnClickedOk 1.169 ");
  // Ends the loop in exec with the accepted result; the chosen certificate is the one still held
  // in m_cert.
  accept();
  WriteAppLog(u"end CDialogSelectCert::OnBnClickedOk 1.171 ");
}

void CDialogSelectCert::OnHdnItemclickList1(int column) {
  WriteAppLog(u"start CDialogSelectCert::OnHdnItemclickList1 1.184 ");
  if (column >= 0 && column < static_cast<int>(m_bSortDescending.size())) {
    int& descending = m_bSortDescending[static_cast<size_t>(column)];
    // Each column keeps its own direction. If its flag is 0, this click sorts ascending and stores
    // 1, so the next click on that column sorts descending and stores 0 again.
    m_entries = SortCertificateEntries(m_entries, column, descending != 0);
    descending = descending != 0 ? 0 : 1;
  }
  // Must follow the sort, so that row numbers and revocation flags match the new order.
  FillCertificateRows();
  WriteAppLog(u"end CDialogSelectCert::OnHdnItemclickList1 1.290 ");
}
