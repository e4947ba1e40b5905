#include "CDialogDescHtml.h"

#include <QPalette>
#include <QTextBrowser>

#include "AppLog.h"
#include "NamedWidget.h"
#include "QtText.h"

namespace {

constexpr int kTimerPeriodMs = 100;

// The page: an empty white body that scrolls, holding the inner HTML.
std::u16string Page(const std::u16string& innerHtml) {
  return u"<html><body id=\"" + std::u16string(kDialogDescHtmlElement) +
         u"\" bgcolor=\"#FFFFFF\" style=\"background-color:#FFFFFF; overflow:auto\">" +
         innerHtml + u"</body></html>";
}

}  // namespace

CDialogDescHtml::CDialogDescHtml(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromLatin1(kDialogDescHtml));
  m_timer.setInterval(kTimerPeriodMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

void CDialogDescHtml::OnInitDialog() {
  WriteAppLog(u"start CDialogDescHtml::OnInitDialog");
  if (m_browser == nullptr) {
    m_browser = MakeNamed<QTextBrowser>(kDialogDescHtmlBrowser, this);
    // Links in a report are names, not places to go.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    QPalette palette = m_browser->palette();
    palette.setColor(QPalette::Base, Qt::white);
    m_browser->setPalette(palette);
    m_browser->setGeometry(rect());
  }
  WriteAppLog(u"end CDialogDescHtml::OnInitDialog");
}

void CDialogDescHtml::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The page loads after the view is on screen, as a browser's page does; a text offered in the
  // meantime waits for it.
  if (!m_bPageLoaded && !m_bPageLoadQueued) {
    m_bPageLoadQueued = true;
    QTimer::singleShot(0, this, [this] { LoadPage(); });
  }
}

void CDialogDescHtml::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_browser != nullptr) {
    m_browser->setGeometry(rect());
  }
}

void CDialogDescHtml::LoadPage() {
  m_bPageLoadQueued = false;
  if (m_browser == nullptr) {
    OnInitDialog();
  }
  m_browser->setHtml(ToQString(Page(m_strInnerHtml)));
  m_bPageLoaded = true;
}

int CDialogDescHtml::SetHtml(const std::u16string& html) {
  if (!isVisible()) {
    return 1;
  }
  if (!m_bPageLoaded) {
    m_strPending = html;
    m_timer.start();
    return -1;
  }
  m_strInnerHtml = html;
  m_browser->setHtml(ToQString(Page(m_strInnerHtml)));
  // A text placed now is newer than the one kept: the retry must not bring the older one back.
  m_strPending.clear();
  m_timer.stop();
  return 0;
}

void CDialogDescHtml::OnTimer() {
  const std::u16string pending = m_strPending;
  if (SetHtml(pending) >= 0) {
    m_timer.stop();
  }
}
