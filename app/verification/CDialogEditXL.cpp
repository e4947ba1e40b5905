/*
 * Lets the user see and change the certificates, CRLs and OCSP answers held for a signature, one
 * row per certificate, and writes them back into the signature on Save. The data stays in the
 * AnalizeSign object the caller sets; the list is a view of it, joined by two maps from row number
 * to CRL and OCSP position. FillList orders the entries, rebuilds the rows and both maps, and must
 * follow every change to the entries, because the button handlers find their entry by row number.
 * The handlers let an item dialog edit that entry in place. Save removes the old values from the
 * signature and inserts XML built from the edited ones.
 */
#include "CDialogEditXL.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "AnalizeSign.h"
#include "AppLog.h"
#include "EditorDialogLook.h"
#include "CDialogEditXL2.h"
#include "CDialogEditXLCrl.h"
#include "CDialogEditXLOcsp.h"
#include "CertificateTimes.h"
#include "CrlReading.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "EngineReasonText.h"
#include "KZ4Certificate.h"
#include "NamedWidget.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "TextConversions.h"
#include "ValidationValuesText.h"

namespace {

constexpr int kColumnCount = 5;
constexpr int kListWidth = 760;
constexpr int kListHeight = 260;
// The engine's code for an operation that could not be carried out.
constexpr uint32_t kInternalErrorCode = 0xA0000001;

// Entries of the editor's texts.
enum Entry {
  kTitleText = 0,
  kGroupText = 1,
  kEditCertificateText = 2,
  kEditCrlText = 3,
  kEditOcspText = 4,
  kAddText = 5,
  kDeleteText = 6,
  kSaveText = 7,
  kCancelText = 8,
  // The five headings take entries 9 to 13, read as kFirstHeadingText + column. Entry 14 is
  // already another text, so a sixth column would need its heading elsewhere.
  kFirstHeadingText = 9,
  kNoBytesText = 14,
  kOtherRoleText = 15,
  kCrlCellText = 16,
  kNoCertificateText = 17,
  kCrlWithoutBytesText = 18,
  kCrlUnreadableText = 19,
  kNoSelectionText = 20,
  kOcspCellText = 21,
  kSignerRoleText = 22,
  kAuthorityRoleText = 23,
};
// The certificate dialog's entries of the roles of an intermediate and of a root certificate.
constexpr int kIntermediateRoleText = 25;
constexpr int kRootRoleText = 26;
// The certificate dialog's spare entry: the question before Save drops revocation values that
// no certificate is left for.
constexpr int kDropRevocationQuestion = 5;
// The position of the produced-at time among an OCSP entry's issuer parts.
constexpr size_t kProducedAtPart = 3;

const std::u16string& Text(int entry) { return g_pScreenTexts[ScreenTextKind::DialogEditXL][entry].text; }

// The role column of a certificate of that kind, in the screen's language. The editor's own
// texts hold the signer's and the authority's role; its certificate dialog's the other two.
std::u16string RoleText(int kind) {
  switch (kind) {
    case 0:
      return Text(kSignerRoleText);
    case 1:
      return Text(kAuthorityRoleText);
    case 2:
      return g_pScreenTexts[ScreenTextKind::DialogEditXL2][kIntermediateRoleText].text;
    case 3:
      return g_pScreenTexts[ScreenTextKind::DialogEditXL2][kRootRoleText].text;
    default:
      // A kind outside 0 to 3 still gets a text, so the role cell of a certificate with bytes is
      // filled for whatever kind it carries.
      return Text(kOtherRoleText);
  }
}

// A name of the certificate by a size query and a second call.
template <typename Getter>
std::u16string CertificateNameText(Getter getter) {
  // The first call passes no buffer and only asks for the size. A refusal or a size of zero or
  // less gives an empty text, which leaves the cell blank.
  int size = 0;
  if (!getter(nullptr, &size) || size <= 0) {
    return {};
  }
  std::string name(static_cast<size_t>(size), '\0');
  if (!getter(name.data(), &size)) {
    return {};
  }
  // Taking c_str() ends the name at its first zero byte, so the result is the same whether or not
  // the reported size counts the terminator.
  return WideFromNarrow(name.c_str());
}

// A CRL's time in the form the OCSP column shows its answers' times: "YYYY-MM-DD hh:mm:ss", UTC.
std::u16string CellTimeText(const std::tm& time) {
  // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 with day 5 give
  // "2024-01-05". The precisions pad with zeros, which keeps the columns of digits aligned.
  char text[48];
  std::snprintf(text, sizeof text, "%.04d-%.02d-%.02d %.02d:%.02d:%.02d", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return WideFromNarrow(text);
}

// An entry without DER bytes counts as empty in this editor: Save's checks pass over it, and
// DropEmpty removes it. Clearing the bytes is therefore how a row's values are deleted.
bool HasBytes(const ValidationDataItem& item) { return !item.der.empty(); }

// Removes the entries without bytes.
void DropEmpty(std::vector<ValidationDataItem>& items) {
  // The remaining entries keep their order but move up. With entry 1 of three removed, the former
  // entry 2 is at 1 while a map may still say 2, so FillList has to run before a map is used
  // again.
  std::erase_if(items, [](const ValidationDataItem& item) { return !HasBytes(item); });
}

// The revocation entry of a list row, by the row's map; a row without one gets a new empty
// entry, so that a value loaded in the item dialog can be saved into it (an entry still empty
// when the dialog closes is dropped again).
ValidationDataItem& RowEntry(std::vector<ValidationDataItem>& items, const std::vector<int>& map, int row) {
  // The row must lie inside the map, as a row from SelectedRow does after FillList. The value
  // found is a position in items, or -1 for a row without such a value.
  const int entry = map[static_cast<size_t>(row)];
  if (entry >= 0) {
    return items[static_cast<size_t>(entry)];
  }
  // Adding may move the whole vector in memory, so references taken earlier are no longer valid.
  // The returned one holds until the vector next grows or shrinks.
  ValidationDataItem& added = items.emplace_back();
  added.index = static_cast<int32_t>(items.size() - 1);
  // For a revocation entry, kind is the position of its certificate; -1 ties the new entry to
  // none.
  added.kind = -1;
  return added;
}

}  // namespace

// Builds the widgets and their layout once. Captions, headings and rows are left to OnInitDialog,
// since the analysis is set after construction.
CDialogEditXL::CDialogEditXL(QWidget* parent) : QDialog(parent) {
  WriteAppLog(u"start CDialogEditXL::CDialogEditXL");
  SetUpEditorDialog(*this);

  m_group = MakeNamed<QGroupBox>(kEditXLGroup, this);
  m_list = MakeNamed<QTreeWidget>(kEditXLList, m_group);
  m_list->setColumnCount(kColumnCount);
  // The tree serves as a flat table: no branch marks, nothing to expand, and one whole row
  // selected at a time, which is what SelectedRow relies on.
  m_list->setRootIsDecorated(false);
  m_list->setItemsExpandable(false);
  m_list->setUniformRowHeights(true);
  m_list->setAllColumnsShowFocus(true);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setMinimumSize(kListWidth, kListHeight);
  m_list->header()->setDefaultAlignment(Qt::AlignCenter);
  // The last column would otherwise stretch to the edge and lose the equal width OnInitDialog
  // gives it.
  m_list->header()->setStretchLastSection(false);
  // Grid lines; a style sheet for items also needs the selection's colours, else the selected
  // row's text is drawn in the highlighted-text colour on a plain background.
  m_list->setStyleSheet(QStringLiteral(
      "QTreeWidget::item { border-right: 1px solid #c0c0c0; border-bottom: 1px solid #c0c0c0; }"
      "QTreeWidget::item:selected { background-color: palette(highlight);"
      " color: palette(highlighted-text); }"));
  auto* listColumn = new QVBoxLayout(m_group);
  listColumn->addWidget(m_list);

  // Qt's Tab key follows the order of creation, so the buttons are made in the order in which they
  // stand in the window.
  m_buttonAdd = MakeNamed<QPushButton>(kEditXLAdd, this);
  m_buttonEditCertificate = MakeNamed<QPushButton>(kEditXLEditCertificate, this);
  m_buttonEditCrl = MakeNamed<QPushButton>(kEditXLEditCrl, this);
  m_buttonEditOcsp = MakeNamed<QPushButton>(kEditXLEditOcsp, this);
  m_buttonDelete = MakeNamed<QPushButton>(kEditXLDelete, this);
  m_buttonSave = MakeNamed<QPushButton>(kEditXLSave, this);
  m_buttonCancel = MakeNamed<QPushButton>(kEditXLCancel, this);

  auto* rowButtons = new QHBoxLayout;
  for (QPushButton* button : {m_buttonAdd, m_buttonEditCertificate, m_buttonEditCrl,
                              m_buttonEditOcsp, m_buttonDelete}) {
    rowButtons->addWidget(button);
  }
  rowButtons->addStretch(1);
  auto* closeButtons = new QHBoxLayout;
  closeButtons->addStretch(1);
  closeButtons->addWidget(m_buttonSave);
  closeButtons->addWidget(m_buttonCancel);
  auto* column = new QVBoxLayout(this);
  // The window takes exactly the size its contents ask for and cannot be resized by the user.
  // Longer captions after a language change therefore widen it through the layout.
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->setContentsMargins(14, 14, 14, 14);
  column->addWidget(m_group);
  column->addLayout(rowButtons);
  column->addLayout(closeButtons);

  // The handler names do not tell which button they serve, so these connections are the reference:
  // Save runs OnBnClickedCancel3, Cancel runs OnBnClickedCancel, and Delete runs
  // OnBnClickedButton13.
  connect(m_buttonAdd, &QPushButton::clicked, this, [this] { OnBnClickedButton1(); });
  connect(m_buttonEditCertificate, &QPushButton::clicked, this, [this] { OnBnClickedButton5(); });
  connect(m_buttonEditCrl, &QPushButton::clicked, this, [this] { OnBnClickedButton14(); });
  connect(m_buttonEditOcsp, &QPushButton::clicked, this, [this] { OnBnClickedButton15(); });
  connect(m_buttonDelete, &QPushButton::clicked, this, [this] { OnBnClickedButton13(); });
  connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnBnClickedCancel3(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
  WriteAppLog(u"end CDialogEditXL::CDialogEditXL");
}

CDialogEditXL::~CDialogEditXL() = default;

// The list is filled before the window appears, and again on each run, so a reused dialog shows
// the current analysis. open() does the same for a window that does not block its caller.
int CDialogEditXL::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDialogEditXL::open() {
  OnInitDialog();
  QDialog::open();
}

void CDialogEditXL::OnInitDialog() {
  WriteAppLog(u"start CDialogEditXL::OnInitDialog 1.21");
  // The texts before the first showing, so the window is laid out for them.
  SetLanguageTexts();
  QStringList headings;
  for (int column = 0; column < kColumnCount; ++column) {
    // A heading's second line says which time its cells show.
    headings.push_back(ToQString(Text(kFirstHeadingText + column)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }
  m_list->setHeaderLabels(headings);
  // A fifth of the list's inside each, so no column runs past its edge.
  const int columnWidth =
      static_cast<int>((m_list->minimumWidth() - 2 * m_list->frameWidth()) * 0.2);
  for (int column = 0; column < kColumnCount; ++column) {
    m_list->setColumnWidth(column, columnWidth);
  }
  // The three sets are read before FillList, which orders and shows what the analysis holds.
  // Without an analysis the list stays empty and the row buttons do nothing.
  if (m_pAnalizeSign != nullptr) {
    m_pAnalizeSign->GetCertificates();
    m_pAnalizeSign->GetCRLs();
    m_pAnalizeSign->GetOCSPs();
  }
  m_bInitialised = true;
  FillList();
  WriteAppLog(u"end CDialogEditXL::OnInitDialog 1.35");
}

// Catches a language switched between OnInitDialog and the showing; otherwise the call returns at
// once.
void CDialogEditXL::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetLanguageTexts();
}

void CDialogEditXL::SetLanguageTexts() {
  // The language index guards the relabelling, which also resizes the buttons and the window.
  // Headings and cells are not touched here: they are set by OnInitDialog and FillList.
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  setWindowTitle(ToQString(Text(kTitleText)));
  m_group->setTitle(ToQString(Text(kGroupText)));
  m_buttonEditCertificate->setText(ToQString(Text(kEditCertificateText)));
  m_buttonEditCrl->setText(ToQString(Text(kEditCrlText)));
  m_buttonEditOcsp->setText(ToQString(Text(kEditOcspText)));
  m_buttonAdd->setText(ToQString(Text(kAddText)));
  m_buttonDelete->setText(ToQString(Text(kDeleteText)));
  m_buttonSave->setText(ToQString(Text(kSaveText)));
  m_buttonCancel->setText(ToQString(Text(kCancelText)));
  MakeRoomForCaptions(*this);
  // Sized for the new texts before it is drawn.
  layout()->activate();
}

// Rebuilds the list in three passes: a row for each certificate, then the CRLs, then the OCSP
// answers, each placed in its certificate's row or in a new row at the end. Afterwards both maps
// have one element per row, and certificate rows come first, so a row number below the certificate
// count is also the certificate's position.
void CDialogEditXL::FillList() {
  m_list->clear();
  m_crlMap.clear();
  m_ocspMap.clear();
  if (m_pAnalizeSign == nullptr) {
    return;
  }
  AnalizeSign& analysis = *m_pAnalizeSign;
  // Ordering comes before any row is made, because the positions it leaves become the row numbers
  // and the map values. Reordering an entry later without refilling would point rows at the wrong
  // values.
  analysis.OrderCertificates({});
  analysis.OrderCRLs({});
  analysis.OrderOCSPs({});

  const auto addRow = [this] {
    auto* row = new QTreeWidgetItem(m_list);
    for (int column = 0; column < kColumnCount; ++column) {
      row->setTextAlignment(column, Qt::AlignCenter);
    }
    return row;
  };
  const std::vector<ValidationDataItem>& certificates = analysis.Certificates();
  for (const ValidationDataItem& entry : certificates) {
    QTreeWidgetItem* row = addRow();
    // A certificate without bytes keeps its row, so the numbering of the rows after it still
    // matches the certificates. Its CRL and OCSP cells stay blank unless a value belongs to it.
    if (!HasBytes(entry)) {
      for (int column = kEditXLColumnSubject; column <= kEditXLColumnRole; ++column) {
        row->setText(column, ToQString(Text(kNoBytesText)));
      }
      continue;
    }
    KZ4Certificate certificate;
    certificate.SetCertificate(entry.der.data(), static_cast<uint32_t>(entry.der.size()));
    row->setText(kEditXLColumnSubject, ToQString(CertificateNameText([&](char* buffer, int* size) {
                   return certificate.GetCertyficateName(buffer, size);
                 })));
    row->setText(kEditXLColumnIssuer, ToQString(CertificateNameText([&](char* buffer, int* size) {
                   return certificate.GetIssuerShortName(buffer, size);
                 })));
    row->setText(kEditXLColumnRole, ToQString(RoleText(entry.kind)));
    // These two texts stand for a certificate without revocation values; the passes below
    // overwrite them where a value is found.
    row->setText(kEditXLColumnCrl, ToQString(Text(kCrlCellText)));
    row->setText(kEditXLColumnOcsp, ToQString(Text(kOcspCellText)));
  }

  // The row of a value: its certificate's row, or a new row of its own.
  const auto valueRow = [&](int kind, std::vector<int>& map) {
    // A CRL's or OCSP answer's kind is a certificate position, unlike a certificate's own kind,
    // which is its role. Negative or too large values get a row of their own.
    if (kind >= 0 && static_cast<size_t>(kind) < certificates.size()) {
      return static_cast<size_t>(kind);
    }
    QTreeWidgetItem* row = addRow();
    row->setText(kEditXLColumnSubject, ToQString(Text(kNoCertificateText)));
    // The map grows together with the list, so its last index is the number of the row just added.
    // This holds because each pass starts with a map as long as the list.
    map.push_back(-1);
    return map.size() - 1;
  };
  m_crlMap.assign(certificates.size(), -1);
  const std::vector<ValidationDataItem>& crls = analysis.Crls();
  for (size_t k = 0; k < crls.size(); ++k) {
    const size_t row = valueRow(crls[k].kind, m_crlMap);
    // When two CRLs name the same certificate, the later one takes both the map entry and the
    // cell.
    m_crlMap[row] = static_cast<int>(k);
    std::u16string cell = Text(kCrlWithoutBytesText);
    if (HasBytes(crls[k])) {
      const std::optional<CrlFacts> crl = ReadCrlFacts(crls[k].der);
      // The cell shows the CRL's next update. A CRL that cannot be read and one that names no next
      // update share the same text.
      cell = crl && crl->nextUpdate ? CellTimeText(*crl->nextUpdate) : Text(kCrlUnreadableText);
    }
    m_list->topLevelItem(static_cast<int>(row))->setText(kEditXLColumnCrl, ToQString(cell));
  }
  // The length is taken from the list, not from the certificates, since the CRL pass may have
  // added rows. With three certificates, one CRL and one OCSP answer without certificate, the map
  // starts with 4 elements and ends with 5, and the CRL map is then lengthened from 4 to 5.
  m_ocspMap.assign(static_cast<size_t>(m_list->topLevelItemCount()), -1);
  const std::vector<ValidationDataItem>& ocsps = analysis.Ocsps();
  for (size_t k = 0; k < ocsps.size(); ++k) {
    const size_t row = valueRow(ocsps[k].kind, m_ocspMap);
    m_ocspMap[row] = static_cast<int>(k);
    // The time is the fourth issuer part, so at least four are needed. With fewer, the cell keeps
    // what it had: the default text in a certificate's row, blank in a row of its own.
    if (ocsps[k].issuerParts.size() > kProducedAtPart) {
      m_list->topLevelItem(static_cast<int>(row))
          ->setText(kEditXLColumnOcsp, ToQString(WideFromNarrow(ocsps[k].issuerParts[kProducedAtPart])));
    }
  }
  // A row appended for an OCSP response has no CRL.
  m_crlMap.resize(m_ocspMap.size(), -1);
  // No row looks chosen before the user chooses one: the buttons act on a selected row only.
  m_list->setCurrentItem(nullptr);
}

// Returns the chosen row, or -1 after telling the user to choose one. The selection is checked
// besides the current item, because Qt can have a current item that is not selected. Callers test
// the analysis first, so no message appears when there is none.
int CDialogEditXL::SelectedRow() {
  const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
  if (m_list->selectedItems().isEmpty() || row < 0 || row >= m_list->topLevelItemCount()) {
    CurrentDialogServices().Message(
        MessageRequest{Text(kNoSelectionText), u"", MessageButtons::Ok, MessageIcon::Information, this});
    return -1;
  }
  return row;
}

void CDialogEditXL::OnBnClickedButton1() {
  WriteAppLog(u"start CDialogEditXL::OnBnClickedButton1 1.61");
  if (m_pAnalizeSign != nullptr) {
    std::vector<ValidationDataItem>& certificates = m_pAnalizeSign->EditedCertificates();
    certificates.emplace_back();
    CDialogEditXL2 dialog(this);
    // The dialog edits the new element through a pointer into the vector, so the vector must not
    // grow or shrink until exec returns.
    dialog.SetEntry(&certificates.back());
    dialog.exec();
    FillList();
  }
  WriteAppLog(u"end CDialogEditXL::OnBnClickedButton1 1.69");
}

void CDialogEditXL::OnBnClickedButton5() {
  WriteAppLog(u"start CDialogEditXL::OnBnClickedButton5 1.71");
  const int row = m_pAnalizeSign != nullptr ? SelectedRow() : -1;
  if (row >= 0) {
    std::vector<ValidationDataItem>& certificates = m_pAnalizeSign->EditedCertificates();
    // Rows from the certificate count onwards belong to revocation values without a certificate.
    // With three certificates, row 3 is such a row, and its new certificate is added at position
    // 3.
    const bool certificateRow = static_cast<size_t>(row) < certificates.size();
    // A row without certificate gets a new entry.
    if (!certificateRow) {
      certificates.emplace_back();
    }
    CDialogEditXL2 dialog(this);
    // The address is taken after the possible emplace_back, which could have moved the elements.
    dialog.SetEntry(certificateRow ? &certificates[static_cast<size_t>(row)] : &certificates.back());
    dialog.exec();
    DropEmpty(certificates);
    FillList();
  }
  WriteAppLog(u"end CDialogEditXL::OnBnClickedButton5 1.79");
}

void CDialogEditXL::OnBnClickedButton14() {
  WriteAppLog(u"start CDialogEditXL::OnBnClickedButton14 1.81");
  const int row = m_pAnalizeSign != nullptr ? SelectedRow() : -1;
  if (row >= 0) {
    std::vector<ValidationDataItem>& crls = m_pAnalizeSign->EditedCrls();
    CDialogEditXLCrl dialog(this);
    // RowEntry may add an entry to receive a loaded CRL; if the user loads none, it is still
    // without bytes and DropEmpty removes it again.
    dialog.SetEntry(&RowEntry(crls, m_crlMap, row));
    dialog.exec();
    DropEmpty(crls);
    FillList();
  }
  WriteAppLog(u"end CDialogEditXL::OnBnClickedButton14 1.89");
}

void CDialogEditXL::OnBnClickedButton15() {
  WriteAppLog(u"start CDialogEditXL::OnBnClickedButton15 1.91");
  const int row = m_pAnalizeSign != nullptr ? SelectedRow() : -1;
  if (row >= 0) {
    std::vector<ValidationDataItem>& ocsps = m_pAnalizeSign->EditedOcsps();
    CDialogEditXLOcsp dialog(this, this);
    dialog.SetEntry(&RowEntry(ocsps, m_ocspMap, row));
    std::vector<std::u16string> names;
    for (int item = 0; item < m_list->topLevelItemCount(); ++item) {
      const std::u16string name = ToU16(m_list->topLevelItem(item)->text(kEditXLColumnSubject));
      // Rows without a certificate come after the certificate rows, so leaving them out keeps each
      // name at its certificate's position. A certificate whose name could not be read still
      // contributes an empty text.
      if (name != Text(kNoCertificateText)) {
        names.push_back(name);
      }
    }
    dialog.SetCertificateNames(std::move(names));
    dialog.exec();
    DropEmpty(ocsps);
    FillList();
  }
  WriteAppLog(u"end CDialogEditXL::OnBnClickedButton15 1.99");
}

// Compares the CRLs by their bytes, not by entry, since two certificates of one issuer can each
// carry their own copy of the same CRL. A row without a CRL, or with an empty one, shares nothing.
// The analysis must be set.
bool CDialogEditXL::CrlSharedWithAnotherRow(size_t row) const {
  const std::vector<ValidationDataItem>& crls = m_pAnalizeSign->Crls();
  const auto crlOf = [&](size_t at) -> const ValidationDataItem* {
    const int entry = at < m_crlMap.size() ? m_crlMap[at] : -1;
    return entry >= 0 && static_cast<size_t>(entry) < crls.size() ? &crls[static_cast<size_t>(entry)] : nullptr;
  };
  const ValidationDataItem* own = crlOf(row);
  if (own == nullptr || !HasBytes(*own)) {
    return false;
  }
  for (size_t other = 0; other < m_crlMap.size(); ++other) {
    const ValidationDataItem* crl = other != row ? crlOf(other) : nullptr;
    if (crl != nullptr && crl->der == own->der) {
      return true;
    }
  }
  return false;
}

// Asks before a row's values go, and returns true for Yes alone. If rows 0 and 2 hold identical
// CRLs, deleting row 0 asks with the second line, as row 2 keeps its own entry.
bool CDialogEditXL::ConfirmRowDeletion(size_t row) {
  // The editor's own kind has no room left: its question stands among the server dialog's texts,
  // its second line for a row whose CRL another row's certificate needs too, which stays.
  constexpr int kDeleteQuestion = 2;
  const std::u16string& lines = g_pScreenTexts[ScreenTextKind::DialogAddCrl][kDeleteQuestion].text;
  MessageRequest question{LineOfText(lines, CrlSharedWithAnotherRow(row) ? 1 : 0), Text(kTitleText),
                          MessageButtons::YesNo, MessageIcon::Question, this};
  return CurrentDialogServices().Message(question) == MessageAnswer::Yes;
}

void CDialogEditXL::OnBnClickedButton13() {
  WriteAppLog(u"start CDialogEditXL::OnBnClickedButton13 1.101");
  const int row = m_pAnalizeSign != nullptr ? SelectedRow() : -1;
  if (row >= 0 && ConfirmRowDeletion(static_cast<size_t>(row))) {
    const auto at = static_cast<size_t>(row);
    std::vector<ValidationDataItem>& certificates = m_pAnalizeSign->EditedCertificates();
    if (at < certificates.size()) {
      certificates[at].der.clear();
    }
    // Both maps have an element for every row, so the row number needs no further check; -1 means
    // that the row has no such value to clear.
    if (m_crlMap[at] >= 0) {
      m_pAnalizeSign->EditedCrls()[static_cast<size_t>(m_crlMap[at])].der.clear();
    }
    if (m_ocspMap[at] >= 0) {
      m_pAnalizeSign->EditedOcsps()[static_cast<size_t>(m_ocspMap[at])].der.clear();
    }
    DropEmpty(m_pAnalizeSign->EditedCrls());
    FillList();
  }
  WriteAppLog(u"end CDialogEditXL::OnBnClickedButton13 1.115");
}

// Shows the reason the analysis recorded for its last failure. If it reports code 0, the text of
// the internal error is shown, so the user does not get an empty message. The analysis must be
// set.
void CDialogEditXL::ShowSaveFailure() {
  ErrorDescription error;
  const uint32_t code = m_pAnalizeSign->GetErrorDesc(error);
  const std::u16string text = code != 0 ? error.reasonText : EngineReasonText(kInternalErrorCode);
  CurrentDialogServices().Message(
      MessageRequest{text, Text(kTitleText), MessageButtons::Ok, MessageIcon::Error, this});
}

void CDialogEditXL::OnBnClickedCancel3() {
  WriteAppLog(u"start CDialogEditXL::OnBnClickedCancel3 1.121");
  if (m_pAnalizeSign == nullptr) {
    reject();
    WriteAppLog(u"end CDialogEditXL::OnBnClickedCancel3 1.123");
    return;
  }
  AnalizeSign& analysis = *m_pAnalizeSign;
  const std::vector<ValidationDataItem>& certificates = analysis.Certificates();
  const std::vector<ValidationDataItem>& crls = analysis.Crls();
  const std::vector<ValidationDataItem>& ocsps = analysis.Ocsps();
  // Entries without bytes do not count, so a list of nothing but empty certificates is saved as if
  // it had none.
  const bool anyCertificate = std::any_of(certificates.begin(), certificates.end(), HasBytes);
  const bool anyRevocation = std::any_of(crls.begin(), crls.end(), HasBytes) ||
                             std::any_of(ocsps.begin(), ocsps.end(), HasBytes);
  // Without a certificate no values are written below, so existing CRLs and OCSP answers would be
  // lost. Any answer but Yes leaves the editor open and the signature untouched. With nothing at
  // all in the list there is nothing to ask about.
  if (!anyCertificate && anyRevocation &&
      CurrentDialogServices().Message(MessageRequest{
          g_pScreenTexts[ScreenTextKind::DialogEditXL2][kDropRevocationQuestion].text,
          Text(kTitleText), MessageButtons::YesNo, MessageIcon::Question, this}) !=
          MessageAnswer::Yes) {
    WriteAppLog(u"end CDialogEditXL::OnBnClickedCancel3 1.127");
    return;
  }
  // A failed change leaves nothing for the caller to write.
  if (analysis.DeleteDataFromXadesXL() != 0) {
    ShowSaveFailure();
    reject();
    WriteAppLog(u"end CDialogEditXL::OnBnClickedCancel3 1.131 -1");
    return;
  }
  // With no certificate left, the removal above is the whole change and the dialog still closes
  // with success.
  if (anyCertificate) {
    // The document is read after the removal, so the free number is looked for in the signature as
    // the new values will find it, without the ids of the values just removed.
    const std::string document = NarrowFromWide(analysis.GetSign());
    const int number = FreeValidationValuesNumber(document, certificates, crls, ocsps);
    std::string xadesPrefix;
    std::string dsPrefix;
    analysis.GetPrefix(xadesPrefix, dsPrefix);
    // The ids are made once from the number and the three sets and handed to the XML builder with
    // the same sets, so the two calls must see the vectors unchanged.
    const ValidationValueIds ids = MakeValidationValueIds(number, certificates, crls, ocsps);
    const std::string xml = ValidationValuesXml(xadesPrefix, ids, certificates, crls, ocsps);
    if (analysis.InsertDataInXadesXL(WideFromNarrow(xml)) != 0) {
      ShowSaveFailure();
      reject();
      WriteAppLog(u"end CDialogEditXL::OnBnClickedCancel3 1.141 -1");
      return;
    }
  }
  accept();
  WriteAppLog(u"end CDialogEditXL::OnBnClickedCancel3 1.145 0");
}

// Closes without writing to the signature. Changes made through the item dialogs are already in
// the analysis's entries and are not undone here.
void CDialogEditXL::OnBnClickedCancel() {
  WriteAppLog(u"start CDialogEditXL::OnBnClickedCancel 1.151");
  reject();
  WriteAppLog(u"end CDialogEditXL::OnBnClickedCancel 1.153");
}
