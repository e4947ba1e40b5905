/*
 * Shows a modal list of names and records the position of the one the user picks. Names flow from
 * m_names into the list once, on the first exec or show, so they must be set before that. Both OK
 * and a double click end in OnBnClickedOk, which stores the row in m_nChosen and accepts. Texts
 * are looked up again on each showing, but applied only when the language differs from the last
 * one applied.
 */
#include "CSelectFile.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "AppLog.h"
#include "CHScrollListBox.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "NamedWidget.h"
#include "ProgramValues.h"
#include "QtText.h"

namespace {

constexpr int kMargin = 10;
constexpr int kDialogWidth = 420;
constexpr int kPromptHeight = 20;
constexpr int kListHeight = 150;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
// 10 + 20 + 4 + 150 + 10 + 26 + 10 = 230; a change to any row height moves the buttons too, as
// they are placed from the bottom edge.
constexpr int kDialogHeight = kMargin + kPromptHeight + 4 + kListHeight + kMargin + kButtonHeight + kMargin;

// Entries used here: 0 title, 1 prompt, 2 OK, 3 Cancel, 4 the message for a missing selection.
const TextEntry& Text(int entry) { return g_pScreenTexts[ScreenTextKind::SelectFile][entry]; }

}  // namespace

CSelectFile::CSelectFile(QWidget* parent) : QDialog(parent) {
  // The template's texts, until the language's texts replace them on showing.
  setWindowTitle(QStringLiteral("Wybierz plik"));
  setModal(true);
  setFixedSize(kDialogWidth, kDialogHeight);
  m_prompt = MakeNamed<QLabel>(kSelectFilePrompt, this);
  m_prompt->setGeometry(kMargin, kMargin, kDialogWidth - 2 * kMargin, kPromptHeight);
  m_prompt->setText(QStringLiteral("Wybierz plik który ma zostać wydrukowany"));
  m_list = MakeNamed<CHScrollListBox>(kSelectFileList, this);
  m_list->setGeometry(kMargin, kMargin + kPromptHeight + 4, kDialogWidth - 2 * kMargin, kListHeight);
  const int buttonsTop = kDialogHeight - kMargin - kButtonHeight;
  m_buttonOk = MakeNamed<QPushButton>(kSelectFileOk, this);
  // OK starts at 420 - 2 * (10 + 90) = 220 and Cancel at 320, which leaves one margin between
  // them.
  m_buttonOk->setGeometry(kDialogWidth - 2 * (kMargin + kButtonWidth), buttonsTop, kButtonWidth, kButtonHeight);
  m_buttonOk->setText(QStringLiteral("OK"));
  m_buttonOk->setDefault(true);
  m_buttonCancel = MakeNamed<QPushButton>(kSelectFileCancel, this);
  m_buttonCancel->setGeometry(kDialogWidth - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
  m_buttonCancel->setText(QStringLiteral("Anuluj"));
  connect(m_buttonOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(m_buttonCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
  // A double click picks the line as OK does.
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnBnClickedOk(); });
}

int CSelectFile::exec() {
  // The flag shared with showEvent keeps the list from being filled twice, since QDialog::exec
  // shows the dialog and so triggers that event.
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  return QDialog::exec();
}

void CSelectFile::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, such as restoring a minimised window, and need
  // no new texts.
  if (event->spontaneous()) {
    return;
  }
  if (!m_initialised) {
    m_initialised = true;
    OnInitDialog();
  }
  SetLanguageTexts();
}

bool CSelectFile::OnInitDialog() {
  for (size_t i = 0; i < m_names.size(); ++i) {
    const QString name = ToQString(m_names[i]);
    m_list->insertItem(static_cast<int>(i), name);
    m_list->UpdateHorizontalExtent(name);
  }
  return true;
}

void CSelectFile::OnBnClickedOk() {
  WriteAppLog(u"start CSelectFile::OnBnClickedOk");
  // A current item may exist without being selected, so both are checked before its row counts.
  const int selected = m_list->currentItem() != nullptr && m_list->currentItem()->isSelected()
                           ? m_list->currentRow()
                           : -1;
  if (selected < 0) {
    MessageRequest request{Text(4).text, u"", MessageButtons::Ok, MessageIcon::Error, this};
    CurrentDialogServices().Message(request);
    WriteAppLog(u"end CSelectFile::OnBnClickedOk");
    return;
  }
  // Stored before accept, so that anything reacting to the accepted signal already sees the
  // choice.
  m_nChosen = selected;
  accept();
  WriteAppLog(u"end CSelectFile::OnBnClickedOk");
}

void CSelectFile::OnBnClickedCancel() {
  WriteAppLog(u"start CSelectFile::OnBnClickedCancel");
  reject();
  WriteAppLog(u"end CSelectFile::OnBnClickedCancel");
}

void CSelectFile::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  setWindowTitle(ToQString(Text(0).text));
  m_prompt->setText(ToQString(Text(1).text));
  m_buttonOk->setText(ToQString(Text(2).text));
  m_buttonCancel->setText(ToQString(Text(3).text));
}
