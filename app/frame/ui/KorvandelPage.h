// A page of the main window's work area. The window creates it the first time it is shown,
// places it on its frame and keeps it until the window ends; hidden pages keep their state.
#pragma once

#include <QWidget>
#include <string>

class KorvandelPage : public QWidget {
 public:
  explicit KorvandelPage(QWidget* parent) : QWidget(parent) {}

  // Applies the current language to the page's texts; the window calls it on a language
  // change while the page is visible. A page that is hidden then re-applies its texts when it
  // is next shown (in its showEvent).
  virtual void SetLanguageTexts() = 0;
  // The command line's hand-off (start mode 1 to 6 and the path), given to the first signing
  // or verification page at most once. Other pages ignore it.
  virtual void OpenFromShell(int /*mode*/, const std::u16string& /*path*/) {}
  // The main window is closing while the page is shown: a page that edits settings asks about
  // unsaved changes as it does when it is left.
  virtual void OfferToSaveBeforeClosing() {}
};
