// What the main window offers its pages: showing a page or a settings page, the navigation
// switch that workers clear while they run, the application object and the dialog services.
#pragma once

#include <string>

class CKorvandelApp;
class DialogServices;
class KorvandelPage;

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Shows the page of that dialog id (creating it on first use) in place of the current one:
  // 0 when a page is shown, -1 when none could be.
  virtual int ShowPage(int dialogId) = 0;
  // The page of that dialog id once it has been made, else null (a host that makes no pages
  // answers null): the signing pages hand their certificate to each other through it.
  virtual KorvandelPage* PageById(int /*dialogId*/) const { return nullptr; }
  // Switches to settings page 0 to 3 (signing, verification, time-stamp servers, history) once
  // the current event has been handled, so a settings page may ask for it from its own handler.
  // Nothing happens when that page is already current and visible.
  virtual void ShowSettingsPage(int settingsPage) = 0;
  // Sections and language flags ignore clicks while navigation is off; a page turns it off
  // while its worker runs and on again when the worker is done (on the user-interface thread).
  virtual void SetNavigationEnabled(bool enabled) = 0;
  virtual bool NavigationEnabled() const = 0;
  // Applies the current language to the visible page and the window's own captions.
  virtual void SetLanguageTexts() = 0;

  // The page of that dialog id has the file open: a later start of the program on the file
  // brings this window forward with that page instead of opening a second window (a host that
  // serves no later starts does nothing). An empty path: the page has no file open any more.
  virtual void ServeOpenFile(int /*dialogId*/, const std::u16string& /*path*/) {}

  virtual CKorvandelApp& App() = 0;
  virtual DialogServices& Dialogs() = 0;
};
