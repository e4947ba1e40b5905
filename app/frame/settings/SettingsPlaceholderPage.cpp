#include "SettingsPlaceholderPage.h"

#include <QLabel>

#include "CurrentScreenTexts.h"
#include "MainWindowLayout.h"
#include "NamedWidget.h"
#include "ProgramValues.h"
#include "ProgramLook.h"
#include "QtText.h"
#include "SettingsHeadingStrip.h"

namespace {

// The main window's header of the settings section.
constexpr int kSettingsHeaderEntry = 7;

}  // namespace

SettingsPlaceholderPage::SettingsPlaceholderPage(PageHost& host, QWidget* parent, int ownHeading)
    : SettingsPage(host, parent, ownHeading, layout::kPageFrame.width()) {
  setFixedSize(layout::kPageFrame.size());
  m_text = MakeNamed<QLabel>("placeholderText", this);
  m_text->setGeometry(0, kHeadingStripHeight, width(), height() - kHeadingStripHeight);
  m_text->setAlignment(Qt::AlignCenter);
  m_text->setWordWrap(true);
  QFont font(QString::fromLatin1(kProgramFontFamily));
  font.setPixelSize(16);
  m_text->setFont(font);
  m_text->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128)"));
  SetLanguageTexts();
}

PageRegistry::Factory SettingsPlaceholderPage::Factory(int ownHeading) {
  return [ownHeading](PageHost& host, QWidget* parent) -> KorvandelPage* {
    return new SettingsPlaceholderPage(host, parent, ownHeading);
  };
}

void SettingsPlaceholderPage::SetLanguageTexts() {
  SetHeadingLanguage(g_nLanguage);
  m_text->setText(ToQString(g_pScreenTexts[ScreenTextKind::MainWindow][kSettingsHeaderEntry].text));
}

void SettingsPlaceholderPage::OnShowWindow(bool show) {
  if (show) {
    SetLanguageTexts();
  }
}
