#include "CDialogLinkCrl.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "AppLog.h"
#include "ReferencedFileAddress.h"
#include "TextConversions.h"
#include "CEditList.h"
#include "CurrentScreenTexts.h"
#include "FileChoosers.h"
#include "NamedWidget.h"
#include "PanelLook.h"
#include "QtText.h"

namespace {

constexpr int kListWidth = 520;
constexpr int kListHeight = 180;
constexpr int kRefillPeriodMs = 1;
// Column widths as parts of the list's client width.
constexpr double kColumnParts[] = {0.3, 0.6, 0.1};

const std::u16string& CommonText(int entry) { return g_pScreenTexts[ScreenTextKind::CommonMessages][entry].text; }
const std::u16string& AnalysisText(int entry) {
  return g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][entry].text;
}

// The entries of the dialog's words besides its column headings.
constexpr int kTitleEntry = 10;        // analysis messages
constexpr int kTextEntry = 11;         // analysis messages
constexpr int kCancelEntry = 8;        // common messages, also the language chooser's
constexpr int kNameColumnEntry = 2;    // common messages
constexpr int kPathColumnEntry = 3;    // common messages

}  // namespace

CDialogLinkCrl::CDialogLinkCrl(QWidget* parent) : QDialog(parent) {
  UseSmallDialogLook(*this);

  // The title, the text and the cancel button take the current language when the dialog starts.
  m_labelText = MakeNamed<QLabel>(kLinkCrlText, this);
  m_list = MakeNamed<CEditList>(kLinkCrlList, this);
  m_list->setFixedSize(kListWidth, kListHeight);
  m_list->m_browseForFile = [this](void*, int row) { BrowseForFile(row); };
  m_buttonOk = MakeNamed<QPushButton>(kLinkCrlOk, this);
  m_buttonOk->setText(QStringLiteral("OK"));
  m_buttonOk->setDefault(true);
  m_buttonCancel = MakeNamed<QPushButton>(kLinkCrlCancel, this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_labelText);
  layout->addWidget(m_list);
  layout->addLayout(RightAlignedButtons({m_buttonOk, m_buttonCancel}));
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(m_buttonOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
  // A column being resized takes the row buttons along.
  connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this] { m_list->RepositionButtons(); });
}

int CDialogLinkCrl::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDialogLinkCrl::open() {
  OnInitDialog();
  QDialog::open();
}

void CDialogLinkCrl::OnInitDialog() {
  if (m_bInitialised) {
    return;
  }
  m_bInitialised = true;
  setWindowTitle(ToQString(AnalysisText(kTitleEntry)));
  m_labelText->setText(ToQString(AnalysisText(kTextEntry)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  m_buttonCancel->setText(ToQString(CommonText(kCancelEntry)));
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setShowGrid(true);
  m_list->verticalHeader()->hide();
  m_list->setColumnCount(3);
  m_list->setHorizontalHeaderLabels(
      {ToQString(CommonText(kNameColumnEntry)), ToQString(CommonText(kPathColumnEntry)), QString()});
  m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const int clientWidth = m_list->width() - 2 * m_list->frameWidth();
  for (int column = 0; column < 3; ++column) {
    m_list->setColumnWidth(column, static_cast<int>(clientWidth * kColumnParts[column]));
  }
  m_paths.resize(m_names.size());
  FillList();
}

void CDialogLinkCrl::FillList() {
  for (size_t i = 0; i < m_names.size(); ++i) {
    // Shown as the user knows the name; the list keeps it as the signature writes it.
    const int row = m_list->InsertRow(static_cast<int>(i), ToQString(DecodedReferenceName(m_names[i])));
    m_list->SetCellText(row, 1, i < m_paths.size() ? ToQString(m_paths[i]) : QString());
    m_list->AddBrowseButton(row, this);
  }
  update();
}

void CDialogLinkCrl::BrowseForFile(int row) {
  WriteAppLog(u"start CDialogLinkCrl::BrowseForFile");
  std::u16string path;
  std::u16string name;
  if (SelectOpenFile(path, name, u"*.*|*.*|", u"") != 0 && row >= 0 &&
      static_cast<size_t>(row) < m_paths.size()) {
    m_paths[static_cast<size_t>(row)] = path;
  }
  // The button that called is still on the stack: the rows are made again on the timer.
  m_timerRefill.start(kRefillPeriodMs, this);
  WriteAppLog(u"end CDialogLinkCrl::BrowseForFile");
}

void CDialogLinkCrl::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerRefill.timerId()) {
    QDialog::timerEvent(event);
    return;
  }
  m_list->DeleteButtons();
  m_list->setRowCount(0);
  FillList();
  m_timerRefill.stop();
}

void CDialogLinkCrl::OnBnClickedOk() {
  WriteAppLog(u"start CDialogLinkCrl::OnBnClickedOk 1.101 ");
  done(QDialog::Accepted);
  WriteAppLog(u"end CDialogLinkCrl::OnBnClickedOk 1.104 ");
}

void CDialogLinkCrl::OnBnClickedCancel() {
  WriteAppLog(u"start CDialogLinkCrl::OnBnClickedCancel 1.137 ");
  done(QDialog::Rejected);
  WriteAppLog(u"end CDialogLinkCrl::OnBnClickedCancel 1.139 ");
}
