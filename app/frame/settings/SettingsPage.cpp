#include "SettingsPage.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QShowEvent>

#include "DialogServices.h"
#include "PageHost.h"
#include "SettingsHeadingStrip.h"

SettingsPage::SettingsPage(PageHost& host, QWidget* parent, int ownHeading, int width)
    : KorvandelPage(parent), m_host(host), m_ownHeading(ownHeading) {
  m_sheet.OnCtlColor(*this);
  m_banner = new SettingsHeadingStrip(ownHeading, this);
  m_banner->setGeometry(0, 0, width, kHeadingStripHeight);
}

void SettingsPage::SetHeadingLanguage(int language) { m_banner->SetLanguage(language); }

void SettingsPage::showEvent(QShowEvent* event) {
  KorvandelPage::showEvent(event);
  // The page is loaded when it is shown, not when the main window comes back from the taskbar.
  if (!event->spontaneous()) {
    OnShowWindow(true);
  }
}

void SettingsPage::hideEvent(QHideEvent* event) {
  KorvandelPage::hideEvent(event);
  // Leaving the page offers to save; the main window asks before it closes (a window hidden by
  // the window manager asks nothing).
  if (!event->spontaneous() && isHidden()) {
    OnShowWindow(false);
  }
}

void SettingsPage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    OnLButtonDown(at.x(), at.y());
  }
  KorvandelPage::mousePressEvent(event);
}

void SettingsPage::OnLButtonDown(int x, int y) {
  const std::optional<int> heading = HeadingAt(m_banner->Language(), x, y);
  if (heading && *heading != m_ownHeading) {
    m_host.ShowSettingsPage(*heading);
  }
}

void SettingsPage::OfferToSaveBeforeClosing() {
  if (isVisible()) {
    OfferToSave();
  }
}

bool SettingsPage::AskToSave(const std::u16string& question, const std::u16string& caption) {
  return m_host.Dialogs().Message(MessageRequest{question, caption, MessageButtons::YesNo,
                                                 MessageIcon::Question, this}) == MessageAnswer::Yes;
}
