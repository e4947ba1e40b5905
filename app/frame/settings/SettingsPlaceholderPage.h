// The settings page shown for a heading whose page is not part of the program: the settings
// sheet's background and heading strip, its own heading marked, and the settings section's
// header in the work area, so the user sees where they are and clicks back by the strip.
#pragma once

#include "PageRegistry.h"
#include "SettingsPage.h"

class QLabel;

class SettingsPlaceholderPage final : public SettingsPage {
 public:
  // `ownHeading` is the page's heading on the strip (kHeadingSigning to kHeadingHistory).
  SettingsPlaceholderPage(PageHost& host, QWidget* parent, int ownHeading);
  // The page registry's factory of the placeholder for that heading.
  static PageRegistry::Factory Factory(int ownHeading);

  void SetLanguageTexts() override;
  // Nothing to load or save.
  void OnShowWindow(bool show) override;

 private:
  QLabel* m_text = nullptr;
};
