/*
 * Builds the about page at fixed pixel positions: a sunken frame, a white panel, a picture and
 * text labels on top. The constructor makes the controls and then fills in the texts through two
 * helpers, one for the page's own texts and one for the version and build date lines. Showing the
 * page runs the first helper again, and a language change runs both.
 */
#include "CPropertyAbout.h"

#include <QFrame>
#include <QLabel>

#include "CMyColorStatic.h"
#include "CurrentScreenTexts.h"
#include "FrameColors.h"
#include "ProgramLook.h"
#include "ProgramPictures.h"
#include "ProgramVersion.h"
#include "QtText.h"

namespace {

// Entries 0 to 2 index the PropertyAbout texts, 13 and 14 the CommonMessages texts; each must go
// through its matching helper below.
constexpr int kTitleEntry = 0;
constexpr int kHelpLinkEntry = 1;
constexpr int kDescriptionEntry = 2;
constexpr int kVersionEntry = 13;
constexpr int kBuildDateEntry = 14;
constexpr int kBasePixels = 14;
const QColor kLinkBlue(0, 0, 170);

QString AboutText(int entry) { return ToQString(g_pScreenTexts[ScreenTextKind::PropertyAbout][entry].text); }
QString CommonText(int entry) { return ToQString(g_pScreenTexts[ScreenTextKind::CommonMessages][entry].text); }

// The label belongs to its parent. m_bFillBackground stays false, so the white set here is not
// painted; the ground seen behind the text is that of m_panel.
CMyColorStatic* MakeText(QWidget* parent, const char* name, const QRect& place, const QColor& text,
                         Qt::Alignment alignment, const QFont& font) {
  auto* label = new CMyColorStatic(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(place);
  label->m_textColor = text;
  label->m_backColor = Qt::white;
  label->ApplyColors();
  label->setAlignment(alignment);
  label->setFont(font);
  return label;
}

}  // namespace

CPropertyAbout::CPropertyAbout(QWidget* parent) : KorvandelPage(parent) {
  // Mouse events pass by the page and its children to the widget beneath, so the link label gets
  // no clicks of its own.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, PanelColor());
  setPalette(ground);
  resize(597, 494);

  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setGeometry(4, 4, 589, 486);
  // Siblings made later are stacked higher, so the panel has to come after the frame and before
  // the picture and texts. It leaves two pixels of the frame visible on each side.
  m_panel = new CMyColorStatic(this);
  m_panel->setGeometry(6, 6, 585, 482);
  m_panel->m_backColor = Qt::white;
  m_panel->m_textColor = Qt::black;
  m_panel->m_bFillBackground = true;
  m_panel->ApplyColors();
  auto* picture = new QLabel(this);
  picture->setGeometry(24, 24, 120, 120);
  picture->setPixmap(AboutPicture(QSize(120, 120)));

  QFont base(QString::fromLatin1(kProgramFontFamily));
  base.setPixelSize(kBasePixels);
  QFont bold = base;
  bold.setWeight(QFont::Bold);
  QFont titleFont = base;
  // 14 * 1.8 = 25.2, cut to 25 pixels.
  const int titlePixels = static_cast<int>(kBasePixels * 1.8);
  titleFont.setPixelSize(titlePixels);
  QFont productFont = base;
  // Scaled from the title size already cut: 25 * 1.8 = 45 pixels.
  productFont.setPixelSize(static_cast<int>(titlePixels * 1.8));
  QFont linkFont = base;
  linkFont.setUnderline(true);

  m_title = MakeText(this, kAboutTitleName, QRect(150, 34, 430, 34), Qt::black, Qt::AlignCenter, titleFont);
  m_product = MakeText(this, kAboutProductName, QRect(150, 72, 430, 56), kLinkBlue, Qt::AlignCenter, productFont);
  m_product->setText(QStringLiteral("Korvandel"));
  m_version = MakeText(this, kAboutVersionLineName, QRect(40, 176, 520, 22), Qt::black,
                       Qt::AlignLeft | Qt::AlignVCenter, bold);
  m_buildDate = MakeText(this, kAboutBuildDateName, QRect(40, 202, 520, 22), Qt::black,
                         Qt::AlignLeft | Qt::AlignVCenter, bold);
  m_description = MakeText(this, kAboutDescriptionName, QRect(40, 244, 520, 150), Qt::black,
                           Qt::AlignLeft | Qt::AlignTop, bold);
  m_description->setWordWrap(true);
  m_hidden = MakeText(this, "aboutHidden", QRect(40, 400, 10, 10), Qt::black, Qt::AlignLeft, base);
  m_hidden->hide();
  m_helpLink = MakeText(this, kAboutHelpLinkName, QRect(290, 446, 280, 24), kLinkBlue,
                        Qt::AlignRight | Qt::AlignVCenter, linkFont);
  // Both helpers write through the label pointers, so they can run only once the labels exist.
  SetShownTexts();
  SetVersionTexts();
}

// The rectangle is in the page's coordinates; a caller working in another widget's coordinates has
// to translate it.
QRect CPropertyAbout::HelpLinkRect() const { return m_helpLink->geometry(); }

void CPropertyAbout::showEvent(QShowEvent* event) {
  SetShownTexts();
  KorvandelPage::showEvent(event);
}

void CPropertyAbout::SetShownTexts() {
  m_description->setText(AboutText(kDescriptionEntry));
  m_title->setText(AboutText(kTitleEntry));
  m_helpLink->setText(AboutText(kHelpLinkEntry));
}

void CPropertyAbout::SetVersionTexts() {
  // Nothing is put between caption and value, so any gap must be part of the caption text.
  m_version->setText(CommonText(kVersionEntry) + ToQString(kProgramVersion));
  m_buildDate->setText(CommonText(kBuildDateEntry) + ToQString(kProgramBuildDate));
}

void CPropertyAbout::SetLanguageTexts() {
  SetShownTexts();
  SetVersionTexts();
}
