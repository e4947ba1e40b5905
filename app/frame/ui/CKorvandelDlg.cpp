/*
 * Runs the main window: section pictures, a header and one page at a time in the space of a frame.
 * Mouse clicks and keyboard places go through ChooseSection or ChooseLanguage; page changes end in
 * ShowPage, which hides the current page and shows the wanted one, creating it on first use
 * through the registry. Pages then stay in m_pages, and m_currentPage is an index into it, or -1.
 * The controls are built in the constructor, the first page shortly after the first showing. A
 * language change goes through SetLanguageTexts.
 */
#include "CKorvandelDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

#include "AppLog.h"
#include "CAboutDlg.h"
#include "CMyButton.h"
#include "CMyColorStatic.h"
#include "CPropertyAbout.h"
#include "CurrentScreenTexts.h"
#include "DesktopOpener.h"
#include "DialogServices.h"
#include "FlagStrip.h"
#include "FrameColors.h"
#include "KeyboardChoice.h"
#include "FrameTextEntries.h"
#include "KorvandelPage.h"
#include "LanguageChooser.h"
#include "LanguageList.h"
#include "LanguageSwitch.h"
#include "MainWindowLayout.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SettingsPlaceholderPage.h"

namespace {

const QColor kCaptionColor(80, 80, 80);

// Looked up at each call, so that after a language switch the texts come from the table as it then
// stands.
const ScreenTexts& MainTexts() { return g_pScreenTexts[ScreenTextKind::MainWindow]; }
// The hint for the language key, kept in the about page's texts: the main window's have no room.
constexpr int kF5HintText = 3;

// Whether the point lies inside the rectangle, its edges excluded.
bool StrictlyInside(const QRect& rect, QPoint point) {
  // With left 10 and width 5, x counts from 11 to 14. An empty rectangle contains no point, which
  // HelpLinkRect relies on when there is no link.
  return point.x() > rect.left() && point.x() < rect.left() + rect.width() && point.y() > rect.top() &&
         point.y() < rect.top() + rect.height();
}

// Vertical centring of the verification, extension and settings captions by language (the
// others keep theirs); long captions of a language wrap to two lines from the top.
constexpr bool kCentredByLanguage[8][3] = {
    {true, true, true},    {false, true, false}, {true, true, true},  {false, false, false},
    {false, false, true},  {true, false, false}, {true, true, false}, {true, true, false},
};

// The section a page belongs to; -1 for an id of no section.
int SectionOfPage(int dialogId) {
  switch (dialogId) {
    case kPageEasy:
    case kPageAdvSign:
      return static_cast<int>(Section::Signing);
    case kPageEasyVerify:
      return static_cast<int>(Section::Verification);
    case kPageEasyAppend:
      return static_cast<int>(Section::Extension);
    case kPageConfSign:
    case kPageConfVerify:
    case kPageConfTSA:
    case kPageConfHistry:
      return static_cast<int>(Section::Settings);
    case kPageAbout:
      return static_cast<int>(Section::About);
    default:
      return -1;
  }
}

// The main window text of a section's header; its caption is the entry before.
int HeaderEntry(int section) { return 2 * section + 1; }

CMyColorStatic* MakeStatic(QWidget* parent, const QRect& place, const QColor& text, const QColor& back, bool fill,
                           bool transparent) {
  auto* label = new CMyColorStatic(parent);
  label->setGeometry(place);
  label->m_textColor = text;
  label->m_backColor = back;
  label->m_bFillBackground = fill;
  label->m_bTransparent = transparent;
  label->ApplyColors();
  // Clicks and moves pass through the label to the window, which works out from the coordinates
  // what was hit.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

CKorvandelDlg::CKorvandelDlg(CKorvandelApp& app, const PageRegistry& pages, const std::u16string& path,
                             int shellMode, QWidget* parent)
    : QDialog(parent), m_app(app), m_registry(pages) {
  WriteAppLog(u"start CKorvandelDlg");
  // Without a shell mode the path is dropped, so the two members hold either a start with a mode
  // or none.
  m_strShellPath = shellMode >= 1 ? path : std::u16string();
  m_nShellMode = shellMode;
  if (shellMode >= 1 && !path.empty()) {
    // Modes above 5 concern verification, the lower ones signing; OnFirstTimer draws the same
    // line.
    m_nFilePage = shellMode > 5 ? kPageEasyVerify : kPageEasy;
  }
  BuildControls();
  m_cursorTimer.setInterval(2000);
  // State 2 matches neither the hand (0) nor the arrow (1), so the next mouse move after it sets
  // the cursor again, even if something else has changed it meanwhile.
  connect(&m_cursorTimer, &QTimer::timeout, this, [this] { m_nCursorState = 2; });
  WriteAppLog(u"end CKorvandelDlg");
}

CKorvandelDlg::~CKorvandelDlg() = default;

DialogServices& CKorvandelDlg::Dialogs() { return CurrentDialogServices(); }

// Creates the fixed parts of the window. No page is made here; the section captions and menu words
// come last, once the widgets they go into exist.
void CKorvandelDlg::BuildControls() {
  WriteAppLog(u"start CKorvandelDlg::OnInitDialog");
  setWindowTitle(QStringLiteral("Korvandel"));
  setWindowIcon(ProgramIcon());
  setFixedSize(layout::kWindowSize);
  // Without tracking, move events would arrive just while a button is held, and the hand cursor
  // over the sections would not appear.
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, Qt::white);
  setPalette(ground);

  m_banner = new QLabel(this);
  m_banner->setGeometry(layout::kBanner);
  m_banner->setPixmap(BannerPicture());
  m_banner->setAttribute(Qt::WA_TransparentForMouseEvents);

  for (int section = 0; section < kSectionCount; ++section) {
    const auto kind = static_cast<Section>(section);
    // Both pictures of a section lie at the same place, and showing one while hiding the other
    // marks it as active or not.
    for (bool active : {true, false}) {
      auto* image = new QLabel(this);
      image->setGeometry(layout::SectionImage(section));
      image->setPixmap(SectionPicture(kind, active));
      image->setAttribute(Qt::WA_TransparentForMouseEvents);
      (active ? m_activeImages : m_inactiveImages)[static_cast<size_t>(section)] = image;
    }
    // Only the signing section is active at start.
    m_activeImages[static_cast<size_t>(section)]->setVisible(section == 0);
    m_inactiveImages[static_cast<size_t>(section)]->setVisible(section != 0);
    CMyColorStatic* caption =
        MakeStatic(this, layout::SectionCaption(section), kCaptionColor, Qt::white, false, true);
    caption->setWordWrap(true);
    caption->setObjectName(QStringLiteral("sectionCaption%1").arg(section));
    m_sectionCaptions[static_cast<size_t>(section)] = caption;
  }

  m_header = MakeStatic(this, layout::kHeader, Qt::black, PanelColor(), true, false);
  m_header->setObjectName(QString::fromLatin1(kHeaderCaptionName));
  // A first wording, replaced as soon as SetHeaderEntry runs for a page.
  m_header->setText(QStringLiteral("Podpisywanie"));
  m_header->setIndent(8);
  m_sectionFont = ProgramFont(layout::kSectionFontPixels);
  QFont headerFont = m_sectionFont;
  headerFont.setPixelSize(layout::kSectionFontPixels + 3);
  headerFont.setWeight(QFont::DemiBold);
  m_header->setFont(headerFont);

  // The two frames stay hidden: they serve as the place a new page takes its geometry from, and
  // the pages are children of the window itself.
  m_pageFrame = new QWidget(this);
  m_pageFrame->setGeometry(layout::kPageFrame);
  m_pageFrame->hide();
  m_settingsFrame = new QWidget(this);
  m_settingsFrame->setGeometry(layout::kPageFrame);
  m_settingsFrame->hide();
  m_hiddenButton = new CMyButton(this);
  m_hiddenButton->hide();

  m_f5Hint = MakeStatic(this, layout::kF5Hint, kCaptionColor, Qt::white, false, true);
  m_f5Hint->setObjectName(QString::fromLatin1(kF5HintName));
  m_f5Hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_f5Hint->setFont(ProgramFont(12));

  const QRect strips[] = {layout::kLeftStrip, layout::kBottomStrip, layout::kRightStrip};
  // The loop runs over m_strips, so the list of places above needs an entry for each of its
  // elements.
  for (size_t strip = 0; strip < m_strips.size(); ++strip) {
    m_strips[strip] = MakeStatic(this, strips[strip], Qt::black, PanelColor(), true, false);
  }
  BuildKeyboardPlaces();
  BuildWindowMenu();
  // Reads m_sectionFont and writes to the captions and m_f5Hint, so all of them must be there by
  // now.
  SetSectionTexts();
  WriteAppLog(u"end CKorvandelDlg::OnInitDialog");
}

// Puts a KeyboardChoice over each section picture and each flag; choosing one calls the same
// ChooseSection or ChooseLanguage as a mouse click.
void CKorvandelDlg::BuildKeyboardPlaces() {
  std::vector<KeyboardChoice*> sections;
  for (int section = 0; section < kSectionCount; ++section) {
    auto* place = new KeyboardChoice(layout::SectionImage(section), [this, section] { ChooseSection(section); }, this);
    place->setObjectName(QString::fromLatin1(kSectionKeyPrefix) + QString::number(section));
    sections.push_back(place);
  }
  std::vector<KeyboardChoice*> flags;
  for (const FlagPlace& flag : kFlagPlaces) {
    const int language = flag.language;
    auto* place = new KeyboardChoice(FlagRect(flag), [this, language] { ChooseLanguage(language); }, this);
    place->setObjectName(QString::fromLatin1(kFlagKeyPrefix) + QString::number(language));
    place->setAccessibleName(ToQString(std::u16string(kLanguageListNames[static_cast<size_t>(LanguageListPosition(language))])));
    flags.push_back(place);
  }
  // Sections and flags form two separate rows. The ends of a row get a null neighbour, so neither
  // does a row close into a ring nor does one lead into the other.
  for (const std::vector<KeyboardChoice*>* row : {&sections, &flags}) {
    for (size_t index = 0; index < row->size(); ++index) {
      (*row)[index]->SetNeighbours(index > 0 ? (*row)[index - 1] : nullptr,
                                   index + 1 < row->size() ? (*row)[index + 1] : nullptr);
    }
  }
}

void CKorvandelDlg::ChooseSection(int section) {
  if (m_bNavigationEnabled == 0 || section < 0 || section >= kSectionCount) {
    return;
  }
  // The pictures are switched first, because OnSectionCommand returns early when a page of this
  // section is already shown. Section 3 goes on as command 1003.
  ActivateSection(static_cast<Section>(section));
  OnSectionCommand(1000 + section);
}

void CKorvandelDlg::ShowFilePage() { ShowPageInSection(m_nFilePage); }

// Goes straight to one page, past the section's choice of its last page. Nothing happens for a
// negative id or when the page is already in view; otherwise the id must belong to a section,
// since the header is taken from it.
void CKorvandelDlg::ShowPageInSection(int dialogId) {
  if (m_bNavigationEnabled == 0 || dialogId < 0 || CurrentIs({dialogId})) {
    return;
  }
  const int section = SectionOfPage(dialogId);
  ActivateSection(static_cast<Section>(section));
  SetHeaderEntry(HeaderEntry(section));
  ShowPage(dialogId);
}

void CKorvandelDlg::ServeOpenFile(int dialogId, const std::u16string& path) {
  // A later start names a signature file as a file to verify.
  constexpr int kVerificationStart = 6;
  // The page's earlier link goes first, so that it does not outlast its file when one of the
  // returns below leaves the page without a new link.
  m_openFileLinks.erase(dialogId);
  const std::optional<QString> socket = FileWindowLink::SocketFor(path, kVerificationStart);
  if (!socket) {
    return;
  }
  auto link = std::make_unique<FileWindowLink>();
  if (!link->ServeUnlessServed(*socket)) {
    return;
  }
  link->SetBringForward([this, dialogId] {
    ShowPageInSection(dialogId);
    BringToFront();
  });
  m_openFileLinks[dialogId] = std::move(link);
}

void CKorvandelDlg::BringToFront() {
  // Raising alone would not bring a minimised window back, so it is restored before the other two
  // calls.
  if (isMinimized()) {
    showNormal();
  }
  raise();
  activateWindow();
}

void CKorvandelDlg::ChooseLanguage(int language) {
  if (m_bNavigationEnabled == 0) {
    return;
  }
  // Set ahead of the switch, since SetLanguageTexts, passed along as the callback, reads
  // g_nLanguage when it aligns the captions.
  g_nLanguage = language;
  RunLanguageSwitch(m_app, [this] { SetLanguageTexts(); }, false);
}

void CKorvandelDlg::BuildWindowMenu() {
  m_menuButton = new QToolButton(this);
  m_menuButton->setObjectName(QString::fromLatin1(kWindowMenuButtonName));
  m_menuButton->setGeometry(layout::kMenuButton);
  m_menuButton->setIcon(ProgramIcon());
  m_menuButton->setIconSize(QSize(18, 18));
  m_menuButton->setAutoRaise(true);
  m_menuButton->setPopupMode(QToolButton::InstantPopup);
  m_menuButton->setToolTip(QStringLiteral("Korvandel"));
  m_windowMenu = new QMenu(m_menuButton);
  m_moveAction = m_windowMenu->addAction(QString(), this, [this] {
    // The native window does not exist until the dialog has been created on the platform, so the
    // handle can be null. The move itself is left to the window system.
    if (QWindow* window = windowHandle()) {
      window->startSystemMove();
    }
  });
  m_closeAction = m_windowMenu->addAction(QString(), this, [this] { close(); });
  m_windowMenu->addSeparator();
  m_languageAction = m_windowMenu->addAction(QString(), this, [this] { OnSelectLanguage(); });
  m_windowMenu->addSeparator();
  m_aboutAction = m_windowMenu->addAction(QString(), this, [this] { OnAbout(); });
  m_menuButton->setMenu(m_windowMenu);
  // The actions were added with empty texts; this words them now and again at each language
  // change.
  SetMenuTexts();
}

void CKorvandelDlg::SetMenuTexts() {
  const ScreenTexts& texts = g_pScreenTexts[ScreenTextKind::CommonMessages];
  m_moveAction->setText(ToQString(texts[frame_texts::kMenuMove].text));
  m_closeAction->setText(ToQString(texts[frame_texts::kMenuClose].text));
  m_languageAction->setText(ToQString(texts[frame_texts::kChooserTitle].text));
  m_aboutAction->setText(ToQString(texts[frame_texts::kMenuAbout].text));
}

QString CKorvandelDlg::LanguageItemText() const { return m_languageAction->text(); }

// Turns navigation on and starts the cursor timer at every showing the program makes, while the
// first page is set up once. The one-millisecond timer lets this event finish before that page is
// built.
void CKorvandelDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) {
    return;  // a restore by the window manager is no new showing
  }
  m_bNavigationEnabled = 1;
  m_cursorTimer.start();
  if (!m_firstShowDone) {
    m_firstShowDone = true;
    QTimer::singleShot(1, this, [this] { OnFirstTimer(); });
  }
}

// The page in view gets its chance to save, but no result is taken from it: the event goes on to
// QDialog either way.
void CKorvandelDlg::closeEvent(QCloseEvent* event) {
  if (m_currentPage >= 0) {
    KorvandelPage* page = m_pages[static_cast<size_t>(m_currentPage)].page;
    if (page->isVisible()) {
      page->OfferToSaveBeforeClosing();
    }
  }
  QDialog::closeEvent(event);
}

void CKorvandelDlg::OnFirstTimer() {
  // ShowPage puts the page frame back to this rectangle when the advanced page is entered or left,
  // so it is recorded before the first page appears.
  m_rcPageFrame = m_pageFrame->geometry();
  m_rcSettingsFrame = m_settingsFrame->geometry();
  // The mode has to be tested before ShowPage, which resets it to 0 once the file has been handed
  // over. The signing branch switches no pictures because BuildControls already started with that
  // section active.
  if (m_nShellMode > 5) {
    ShowPage(kPageEasyVerify);
    ActivateSection(Section::Verification);
    SetHeaderEntry(HeaderEntry(static_cast<int>(Section::Verification)));
  } else {
    ShowPage(kPageEasy);
  }
  SetLanguageTexts();
}

void CKorvandelDlg::ShowSettingsPage(int settingsPage) {
  if (settingsPage < 0 || settingsPage >= kSettingsPageCount) {
    return;
  }
  // Runs from the event loop after the current handler has returned, so a page that asks for
  // another is not hidden in the middle of its own handler.
  QTimer::singleShot(0, this, [this, settingsPage] {
    // The settings pages have consecutive ids from kPageConfSign, so settings page 2 has the id
    // kPageConfSign + 2.
    const int wanted = kPageConfSign + settingsPage;
    if (CurrentIs({wanted})) {
      return;
    }
    // The settings section reopens only a page that could be shown.
    if (ShowPage(wanted) == 0) {
      m_nSettingsPage = settingsPage;
    }
  });
}

// While off, section and language choices, mouse presses and cursor changes are ignored;
// ShowSettingsPage still works. The next showing by the program turns it on again.
void CKorvandelDlg::SetNavigationEnabled(bool enabled) { m_bNavigationEnabled = enabled ? 1 : 0; }

// Gives 0 when the page is shown and -1 when it could not be made. In that case the old page is
// already hidden and m_currentPage stays -1.
int CKorvandelDlg::ShowPage(int dialogId) {
  WriteAppLog(u"start CKorvandelDlg::ShowPage " + ToU16(QString::number(dialogId)));
  const int currentId = m_currentPage >= 0 ? m_pages[static_cast<size_t>(m_currentPage)].dialogId : -1;
  // True when exactly one of the two pages is the advanced one, so that a step between two other
  // pages leaves the frame and m_bAdvancedSigning alone.
  if ((dialogId == kPageAdvSign) != (currentId == kPageAdvSign)) {
    // Entering or leaving the advanced page puts the page frame back where it was recorded.
    if (m_rcPageFrame.isValid()) {
      m_pageFrame->setGeometry(m_rcPageFrame);
    }
    // The signing section keeps the page it showed last: the settings or another section in
    // between bring the advanced page back with the files and certificate chosen on it, instead
    // of the simple page without them.
    if (dialogId == kPageAdvSign || dialogId == kPageEasy) {
      m_bAdvancedSigning = dialogId == kPageAdvSign ? 1 : 0;
    }
  }
  if (m_currentPage >= 0) {
    m_pages[static_cast<size_t>(m_currentPage)].page->hide();
    m_currentPage = -1;
  }
  // A page made earlier is used again with its contents. An id occurs once in m_pages, since a
  // page is added just when this search finds none.
  for (size_t index = 0; index < m_pages.size(); ++index) {
    if (m_pages[index].dialogId == dialogId) {
      m_currentPage = static_cast<int>(index);
    }
  }
  if (m_currentPage < 0) {
    if (KorvandelPage* page = AddPageDialog(dialogId)) {
      // AddPageDialog appends the new page, so it is the last element.
      m_currentPage = static_cast<int>(m_pages.size()) - 1;
      if (dialogId == kPageEasy || dialogId == kPageEasyVerify) {
        // The command line's file goes to the first signing or verification page, once.
        if (m_nShellMode > 0) {
          page->OpenFromShell(m_nShellMode, m_strShellPath);
        }
        // Cleared with the path as soon as either simple page is first made, so the other one,
        // made later, gets no file.
        m_nShellMode = 0;
        m_strShellPath.clear();
      }
    }
  }
  if (m_currentPage >= 0) {
    m_pages[static_cast<size_t>(m_currentPage)].page->show();
    return 0;
  }
  WriteAppLog(u"end CKorvandelDlg::ShowPage -1");
  return -1;
}

// Makes a page, places it and appends it to m_pages, still unshown. Null means that there is no
// factory for the id or that the factory gave nothing.
KorvandelPage* CKorvandelDlg::AddPageDialog(int dialogId) {
  const PageRegistry::Entry* entry = m_registry.Find(dialogId);
  // Every heading of the settings strip leads to a page: one the program does not hold is a
  // placeholder with the strip, from which the user clicks back.
  PageRegistry::Entry placeholder;
  if ((entry == nullptr || !entry->factory) && dialogId >= kPageConfSign &&
      dialogId < kPageConfSign + kSettingsPageCount) {
    placeholder = {PagePlacement::SettingsFrame, SettingsPlaceholderPage::Factory(dialogId - kPageConfSign)};
    // The placeholder is declared outside this block because entry points to it until the end of
    // the method.
    entry = &placeholder;
  }
  if (entry == nullptr || !entry->factory) {
    WriteAppLog(u"end CKorvandelDlg::AddPageDialog null1");
    return nullptr;
  }
  KorvandelPage* page = entry->factory(*this, this);
  if (page == nullptr) {
    WriteAppLog(u"end CKorvandelDlg::AddPageDialog null2");
    return nullptr;
  }
  // The geometry is copied once, at creation; moving a frame later does not move pages already
  // made.
  const QWidget* frame = entry->placement == PagePlacement::SettingsFrame ? m_settingsFrame : m_pageFrame;
  page->setParent(this);
  page->setGeometry(frame->geometry());
  // stackUnder needs siblings, so it follows setParent. It keeps the menu button above the page.
  page->stackUnder(m_menuButton);
  m_pages.push_back({dialogId, page});
  return page;
}

bool CKorvandelDlg::CurrentIs(std::initializer_list<int> ids) const {
  if (m_currentPage < 0) {
    return false;
  }
  const PageEntry& current = m_pages[static_cast<size_t>(m_currentPage)];
  // A page hidden together with the whole window does not count as current here, unlike in
  // CurrentPageId.
  if (!current.page->isVisible()) {
    return false;
  }
  for (int id : ids) {
    if (current.dialogId == id) {
      return true;
    }
  }
  return false;
}

void CKorvandelDlg::SetHeaderEntry(int entry) { m_header->setText(ToQString(MainTexts()[entry].text)); }

void CKorvandelDlg::OnSectionCommand(int commandId) {
  const int section = commandId - 1000;
  if (section < 0 || section >= kSectionCount) {
    return;
  }
  // Nothing happens while a page of this section is shown.
  if (m_currentPage >= 0 && m_pages[static_cast<size_t>(m_currentPage)].page->isVisible() &&
      SectionOfPage(m_pages[static_cast<size_t>(m_currentPage)].dialogId) == section) {
    return;
  }
  // Indexed by section, so its order has to follow that of Section. Signing and Settings then put
  // the page last used in place of this first one.
  static constexpr int kPageOfSection[] = {kPageEasy, kPageEasyVerify, kPageEasyAppend, kPageConfSign, kPageAbout};
  int page = kPageOfSection[section];
  if (section == static_cast<int>(Section::Signing) && m_bAdvancedSigning == 1) {
    page = kPageAdvSign;
  } else if (section == static_cast<int>(Section::Settings)) {
    page += m_nSettingsPage;
  }
  // The header changes whether or not ShowPage then succeeds.
  SetHeaderEntry(HeaderEntry(section));
  ShowPage(page);
}

void CKorvandelDlg::ActivateSection(Section section) {
  for (int index = 0; index < kSectionCount; ++index) {
    const bool hit = index == static_cast<int>(section);
    m_activeImages[static_cast<size_t>(index)]->setVisible(hit);
    m_inactiveImages[static_cast<size_t>(index)]->setVisible(!hit);
  }
}

// The link's place in window coordinates, or an empty rectangle while the about page is not in
// view, which no point lies inside.
QRect CKorvandelDlg::HelpLinkRect() const {
  if (!CurrentIs({kPageAbout})) {
    return {};
  }
  // The cast rests on the id: CurrentIs has just shown that the current index is valid and its id
  // is kPageAbout.
  const auto* about = static_cast<const CPropertyAbout*>(m_pages[static_cast<size_t>(m_currentPage)].page);
  const QRect link = about->HelpLinkRect();
  // The page reports the link in its own coordinates; as the page is a child of this window, its
  // position is the offset to add.
  return link.translated(about->pos());
}

void CKorvandelDlg::OpenHelp() {
  OpenWithDesktop(HelpFilePath());
}

// Tests the help link, then the sections, then the flags. The first section hit wins, and flags
// are looked at just when no section was hit.
void CKorvandelDlg::mousePressEvent(QMouseEvent* event) {
  if (m_bNavigationEnabled == 0 || event->button() != Qt::LeftButton) {
    return;
  }
  const QPoint point = event->position().toPoint();
  if (StrictlyInside(HelpLinkRect(), point)) {
    OpenHelp();
  }
  int hit = -1;
  for (int section = 0; section < kSectionCount && hit < 0; ++section) {
    if (StrictlyInside(SectionRect(static_cast<Section>(section)), point)) {
      hit = section;
    }
  }
  if (hit < 0) {
    const int language = LanguageAtPoint(point);
    if (language >= 0) {
      ChooseLanguage(language);
    }
  } else {
    ChooseSection(hit);
  }
  QDialog::mousePressEvent(event);
}

void CKorvandelDlg::mouseMoveEvent(QMouseEvent* event) {
  if (m_bNavigationEnabled == 0) {
    return;
  }
  const QPoint point = event->position().toPoint();
  bool overTarget = StrictlyInside(HelpLinkRect(), point);
  for (int section = 0; section < kSectionCount && !overTarget; ++section) {
    overTarget = StrictlyInside(SectionRect(static_cast<Section>(section)), point);
  }
  // 0 is the hand and 1 the arrow. The cursor is set when the state differs, not at each move;
  // flags do not count as targets here.
  const int wanted = overTarget ? 0 : 1;
  if (wanted != m_nCursorState) {
    setCursor(overTarget ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_nCursorState = wanted;
  }
  QDialog::mouseMoveEvent(event);
}

void CKorvandelDlg::SetLanguageTexts() {
  // A page that is not in view is left alone here, along with the header; captions and menu are
  // worded in either case.
  if (m_currentPage >= 0 && m_pages[static_cast<size_t>(m_currentPage)].page->isVisible()) {
    const PageEntry& current = m_pages[static_cast<size_t>(m_currentPage)];
    const int section = SectionOfPage(current.dialogId);
    if (section >= 0) {
      current.page->SetLanguageTexts();
      SetHeaderEntry(HeaderEntry(section));
    }
  }
  SetSectionTexts();
  SetMenuTexts();
}

void CKorvandelDlg::SetSectionTexts() {
  for (int section = 0; section < kSectionCount; ++section) {
    // Captions have the even entries, and an entry's value adjusts the font size for that
    // language: a section font of 16 with a value of -3 gives 13, and anything under 6 is raised
    // to 6.
    const TextEntry& entry = MainTexts()[2 * section];
    QFont font = ProgramFont(std::max(6, m_sectionFont.pixelSize() + entry.value), true);
    font.setWeight(QFont::Black);
    CMyColorStatic* caption = m_sectionCaptions[static_cast<size_t>(section)];
    caption->setFont(font);
    caption->setText(ToQString(entry.text).toUpper());
  }
  const int language = g_nLanguage;
  for (int section = 0; section < kSectionCount; ++section) {
    bool centred = true;
    if (section >= 1 && section <= 3) {
      if (language < 0 || language > 7) {
        continue;  // an unknown language changes no alignment
      }
      // The table covers sections 1 to 3. Language 1 puts verification and settings at the top and
      // centres extension; sections 0 and 4 are centred in all languages.
      centred = kCentredByLanguage[language][section - 1];
    }
    m_sectionCaptions[static_cast<size_t>(section)]->setAlignment(Qt::AlignHCenter |
                                                                  (centred ? Qt::AlignVCenter : Qt::AlignTop));
  }
  m_f5Hint->setText(ToQString(g_pScreenTexts[ScreenTextKind::PropertyAbout][kF5HintText].text));
  update();
}

void CKorvandelDlg::OnSelectLanguage() {
  // Gives the chooser the same callback as a click on a flag, so both ways of changing the
  // language word the window alike.
  ChangeLanguageWithChooser(this, m_app, [this] { SetLanguageTexts(); });
}

void CKorvandelDlg::OnAbout() {
  CAboutDlg about(this);
  // Runs its own event loop until the box is closed, so the box can live on the stack.
  about.exec();
}

int CKorvandelDlg::CurrentPageId() const {
  return m_currentPage >= 0 ? m_pages[static_cast<size_t>(m_currentPage)].dialogId : -1;
}

// Gives null for a page that has not been shown yet, since pages are made on first use.
KorvandelPage* CKorvandelDlg::PageById(int dialogId) const {
  for (const PageEntry& entry : m_pages) {
    if (entry.dialogId == dialogId) {
      return entry.page;
    }
  }
  return nullptr;
}

bool CKorvandelDlg::SectionActive(Section section) const {
  // isHidden looks at the picture's own flag, so the answer also holds before the window is shown,
  // when isVisible would be false for all.
  return !m_activeImages[static_cast<size_t>(section)]->isHidden();
}

QRect CKorvandelDlg::SectionRect(Section section) const {
  // Both pictures of a section have the same geometry, and it stays valid while one of them is
  // hidden.
  return m_inactiveImages[static_cast<size_t>(section)]->geometry();
}

QString CKorvandelDlg::HeaderCaption() const { return m_header->text(); }

QString CKorvandelDlg::SectionCaption(Section section) const {
  return m_sectionCaptions[static_cast<size_t>(section)]->text();
}

Qt::Alignment CKorvandelDlg::SectionCaptionAlignment(Section section) const {
  return m_sectionCaptions[static_cast<size_t>(section)]->alignment();
}
