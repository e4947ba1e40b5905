/*
 * Runs the language chooser in two stages. The constructor builds the widgets with fixed Polish
 * and English texts; exec() then calls OnInitDialog, which fills the list and replaces the texts
 * to suit m_nLanguage, so the caller sets that member between the two. OK stores the chosen list
 * position before closing, while Cancel, Esc and the close box meet in OnBnClickedCancel and leave
 * m_nSelected alone.
 */
#include "CDialogLanguage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string_view>

#include "AppLog.h"
#include "FrameTextEntries.h"
#include "LanguageList.h"
#include "LanguageTextLists.h"

namespace {

constexpr char16_t kPolishTitle[] = u"Wybierz język";
constexpr char16_t kEnglishTitle[] = u"Select language";
// A language index, not a list position: in the list English stands at position 1.
constexpr int kEnglish = 2;

// A shared text of the given language, or `fallback` when that language is not loaded or its
// text is empty.
QString LanguageText(int language, int entry, std::u16string_view fallback) {
  if (language >= 0 && language < g_pLanguageTexts.LanguageCount()) {
    const std::u16string& text =
        g_pLanguageTexts.Table(ScreenTextKind::CommonMessages, language)[entry].text;
    if (!text.empty()) {
      return QString::fromStdU16String(text);
    }
  }
  // The length is passed explicitly because a string view need not end in a zero.
  return QString::fromUtf16(fallback.data(), static_cast<qsizetype>(fallback.size()));
}

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumWidth(80);
  return button;
}

}  // namespace

CDialogLanguage::CDialogLanguage(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromStdU16String(kPolishTitle));
  // The flags are spelled out so that the title bar has a close button but no minimize, maximize
  // or help button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);

  m_titleLabel = new QLabel(QString::fromStdU16String(kPolishTitle), this);
  m_titleLabel->setObjectName(QString::fromLatin1(kLanguageTitleLabel));
  m_titleLabel->setAlignment(Qt::AlignCenter);

  m_comboLanguages = new QComboBox(this);
  m_comboLanguages->setObjectName(QString::fromLatin1(kLanguageCombo));
  m_comboLanguages->setEditable(false);
  // The drop-down shows the whole list without scrolling.
  m_comboLanguages->setMaxVisibleItems(static_cast<int>(kLanguageListNames.size()));

  QPushButton* ok = MakeButton(QStringLiteral("OK"), kLanguageOkButton, this);
  ok->setDefault(true);
  m_cancelButton = MakeButton(QStringLiteral("Cancel"), kLanguageCancelButton, this);
  QPushButton* cancel = m_cancelButton;
  connect(ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(36, 20, 36, 20);
  layout->setSpacing(12);
  layout->addWidget(m_titleLabel);
  layout->addWidget(m_comboLanguages);
  layout->addLayout(buttons);
  // The dialog keeps to its size hint, so it resizes itself when OnInitDialog puts in longer or
  // shorter texts.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CDialogLanguage::OnInitDialog() {
  // Running the dialog again would otherwise add the names a second time.
  m_comboLanguages->clear();
  for (const std::u16string_view name : kLanguageListNames) {
    m_comboLanguages->addItem(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
  }
  // A position outside the list selects nothing.
  const bool inList = m_nLanguage >= 0 && m_nLanguage < m_comboLanguages->count();
  m_comboLanguages->setCurrentIndex(inList ? m_nLanguage : -1);
  // Title, label and cancel button speak the language the dialog opens on; outside the list,
  // English.
  const int language = inList ? LanguageListPosition(m_nLanguage) : kEnglish;
  // Position 1 reads language 2, and position 2 reads language 1. If the text is missing, only
  // position 0 falls back to the Polish title; the others get the English one.
  m_strTitle = LanguageText(language, frame_texts::kChooserTitle,
                            m_nLanguage == 0 ? kPolishTitle : kEnglishTitle);
  setWindowTitle(m_strTitle);
  m_titleLabel->setText(m_strTitle);
  m_cancelButton->setText(LanguageText(language, frame_texts::kChooserCancel, u"Cancel"));
}

// The set-up hangs on this override; opening the dialog with show() or open() would skip it.
int CDialogLanguage::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDialogLanguage::OnBnClickedOk() {
  WriteAppLog(u"start CDialogLanguage::OnBnClickedOk 1.44 ");
  // Taken before accept(), so anything that reacts to the dialog closing already sees the choice.
  m_nSelected = m_comboLanguages->currentIndex();
  accept();
  WriteAppLog(u"end CDialogLanguage::OnBnClickedOk 1.47 ");
}

void CDialogLanguage::OnBnClickedCancel() {
  WriteAppLog(u"start CDialogLanguage::OnBnClickedCancel 1.52 ");
  // The qualified call is needed: plain reject() is the override below, which calls this method
  // again without end.
  QDialog::reject();
  WriteAppLog(u"end CDialogLanguage::OnBnClickedCancel 1.54 ");
}

// Qt sends Esc and the close box here, so they take the same path as the button.
void CDialogLanguage::reject() { OnBnClickedCancel(); }
