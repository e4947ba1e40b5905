/*
 * Fills a settings page with one label under the heading strip that shows the settings section's
 * header text, refreshed at each show so that a g_nLanguage changed while the page was hidden
 * takes effect.
 */
#include "SettingsPlaceholderPage.h"

#include <QLabel>

#include "CurrentScreenTexts.h"
#include "MainWindowLayout.h"
#include "PlaceholderPage.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SettingsHeadingStrip.h"

namespace {

// The main window's header of the settings section.
constexpr int kSettingsHeaderEntry = 7;

}  // namespace

SettingsPlaceholderPage::SettingsPlaceholderPage(PageHost& host, QWidget* parent, int ownHeading)
    : SettingsPage(host, parent, ownHeading, layout::kPageFrame.width()) {
  setFixedSize(layout::kPageFrame.size());
  m_text = MakePlaceholderText(this);
  m_text->setGeometry(0, kHeadingStripHeight, width(), height() - kHeadingStripHeight);
  // Writes to m_text, so it must come after the label is made.
  SetLanguageTexts();
}

PageRegistry::Factory SettingsPlaceholderPage::Factory(int ownHeading) {
  // The heading is captured by value because the factory runs after this function has returned.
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
