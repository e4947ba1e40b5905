// The main window: the banner with its flag strip and menu, five sections down the left side
// with their captions, a header line and the work area in which one page is shown at a time.
// Pages are made through the page registry the first time they are shown and kept until the
// window ends.
#pragma once

#include <QDialog>
#include <QRect>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileWindowLink.h"
#include "PageHost.h"
#include "ProgramPictures.h"

class CKorvandelApp;
class CMyButton;
class CMyColorStatic;
class KorvandelPage;
class PageRegistry;
class QAction;
class QLabel;
class QMenu;
class QToolButton;

// Object names of the window's children, for tests and screenshots.
inline constexpr const char* kHeaderCaptionName = "headerCaption";
inline constexpr const char* kWindowMenuButtonName = "windowMenuButton";
inline constexpr const char* kF5HintName = "f5Hint";
// The keyboard's places of the sections ("sectionKey" and the section number) and of the flags
// ("flagKey" and the language index).
inline constexpr const char* kSectionKeyPrefix = "sectionKey";
inline constexpr const char* kFlagKeyPrefix = "flagKey";

class CKorvandelDlg final : public QDialog, public PageHost {
 public:
  // The command line's hand-off: the path and start mode (0 none, 1 to 5 signing, 6
  // verification); the path is dropped when the mode is below 1.
  CKorvandelDlg(CKorvandelApp& app, const PageRegistry& pages, const std::u16string& path, int shellMode,
                QWidget* parent = nullptr);
  ~CKorvandelDlg() override;

  int ShowPage(int dialogId) override;
  void ShowSettingsPage(int settingsPage) override;
  void SetNavigationEnabled(bool enabled) override;
  bool NavigationEnabled() const override { return m_bNavigationEnabled != 0; }
  void SetLanguageTexts() override;
  CKorvandelApp& App() override { return m_app; }
  DialogServices& Dialogs() override;

  // Makes the page of the id through the registry, places it on its frame and appends it to
  // m_pages; null when no page could be made.
  KorvandelPage* AddPageDialog(int dialogId);
  // Fonts, texts and alignment of the five section captions in the current language.
  void SetSectionTexts();
  // The section commands 1000 to 1004, as a click on a section runs them.
  void OnSectionCommand(int commandId);
  // The menu's language item: the chooser, then the language switch with the save message.
  void OnSelectLanguage();
  // The menu's about item: the about box, modally.
  void OnAbout();
  // A later start on the file the window was started with: the page the file went to comes up
  // (nothing while navigation is off, or when the window was started without a file).
  void ShowFilePage();
  void ServeOpenFile(int dialogId, const std::u16string& path) override;
  // The window shown again when minimised, above the others and with the keyboard's focus.
  void BringToFront();

  // What the window shows, for tests.
  int CurrentPageId() const;
  KorvandelPage* PageById(int dialogId) const override;
  int PageCount() const { return static_cast<int>(m_pages.size()); }
  bool SectionActive(Section section) const;
  QRect SectionRect(Section section) const;
  QString HeaderCaption() const;
  QString SectionCaption(Section section) const;
  Qt::Alignment SectionCaptionAlignment(Section section) const;
  int CursorState() const { return m_nCursorState; }
  QMenu* WindowMenu() const { return m_windowMenu; }
  QString LanguageItemText() const;

 protected:
  void showEvent(QShowEvent* event) override;
  // Before the window closes, the shown page may ask about its unsaved settings.
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct PageEntry {
    int dialogId;
    KorvandelPage* page;
  };

  void BuildControls();
  void BuildWindowMenu();
  // The sections and flags as places the keyboard reaches, in the window's tab order.
  void BuildKeyboardPlaces();
  // A section or flag chosen by a click or the keyboard; nothing while navigation is off.
  void ChooseSection(int section);
  void ChooseLanguage(int language);
  // The window menu's items in the current language.
  void SetMenuTexts();
  void OnFirstTimer();
  void ActivateSection(Section section);
  // The page comes up in its section (nothing while navigation is off or when it shows).
  void ShowPageInSection(int dialogId);
  void SetHeaderEntry(int entry);
  bool CurrentIs(std::initializer_list<int> ids) const;
  QRect HelpLinkRect() const;
  void OpenHelp();

  CKorvandelApp& m_app;
  const PageRegistry& m_registry;
  std::vector<PageEntry> m_pages;
  int m_bAdvancedSigning = 0;
  QRect m_rcPageFrame;
  QRect m_rcSettingsFrame;
  int m_bNavigationEnabled = 0;
  int m_nCursorState = 1;  // 0 hand, 1 arrow, 2 undecided
  CMyColorStatic* m_header = nullptr;
  QFont m_sectionFont;
  QWidget* m_pageFrame = nullptr;
  QWidget* m_settingsFrame = nullptr;
  std::u16string m_strShellPath;
  int m_nShellMode = 0;
  // The page the command line's file went to (the simple signing or the verification page); -1
  // without a file.
  int m_nFilePage = -1;
  // Per page, the link that serves later starts on the file the page has open.
  std::map<int, std::unique_ptr<FileWindowLink>> m_openFileLinks;
  CMyButton* m_hiddenButton = nullptr;
  int m_nSettingsPage = 0;
  int m_currentPage = -1;  // index into m_pages, -1 for none
  CMyColorStatic* m_f5Hint = nullptr;
  std::array<CMyColorStatic*, kSectionCount> m_sectionCaptions{};
  std::array<QLabel*, kSectionCount> m_activeImages{};
  std::array<QLabel*, kSectionCount> m_inactiveImages{};
  std::array<CMyColorStatic*, 3> m_strips{};
  QLabel* m_banner = nullptr;
  QToolButton* m_menuButton = nullptr;
  QMenu* m_windowMenu = nullptr;
  QAction* m_moveAction = nullptr;
  QAction* m_closeAction = nullptr;
  QAction* m_languageAction = nullptr;
  QAction* m_aboutAction = nullptr;
  QTimer m_cursorTimer;  // every 2 s: the next mouse move sets the cursor again
  bool m_firstShowDone = false;
};
