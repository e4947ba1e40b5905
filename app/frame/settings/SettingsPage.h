// What the four settings pages share: the grey background of the settings sheet, the heading
// strip across the top, switching to another settings page by a click on its heading, and the
// show and hide of the page by the program (not by the window manager) told to the page.
#pragma once

#include <string>

#include "CMyPropertySheet.h"
#include "KorvandelPage.h"

class PageHost;
class SettingsHeadingStrip;

class SettingsPage : public KorvandelPage {
 public:
  // `ownHeading` is the page's heading on the strip (kHeadingSigning to kHeadingHistory).
  SettingsPage(PageHost& host, QWidget* parent, int ownHeading, int width);

  // Shown: load the working copies; hidden: offer to save changes.
  virtual void OnShowWindow(bool show) = 0;
  // A left click at (x, y) of the page: a heading of another settings page shows that page.
  void OnLButtonDown(int x, int y);
  // The main window is closing: a page that is shown offers to save as when it is left.
  void OfferToSaveBeforeClosing() final;

  SettingsHeadingStrip& HeadingStrip() { return *m_banner; }

 protected:
  PageHost& Host() const { return m_host; }
  const CMyPropertySheet& Sheet() const { return m_sheet; }
  // The strip shows the headings in that language; pages call it when they apply their texts.
  void SetHeadingLanguage(int language);
  // With changes, asks whether to save them (a page that edits nothing asks nothing).
  virtual void OfferToSave() {}
  // The question on leaving with changes: true on Yes.
  bool AskToSave(const std::u16string& question, const std::u16string& caption);

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  PageHost& m_host;
  CMyPropertySheet m_sheet;
  SettingsHeadingStrip* m_banner = nullptr;
  int m_ownHeading;
};
