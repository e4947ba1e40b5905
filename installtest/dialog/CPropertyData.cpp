/*
 * Keeps the log as a string and shows a converted copy of it in the editor. Every change to the
 * string ends in ShowText, which replaces the editor's whole content, and the show and hide events
 * carry the scroll position across a change of page.
 */
#include "CPropertyData.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "NamedWidget.h"

namespace kz4::installtest {

CPropertyData::CPropertyData(QWidget* parent) : QWidget(parent) {
  m_edit = MakeNamed<QPlainTextEdit>(kLogEditName, this);
  m_edit->setReadOnly(true);
  m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_edit);
}

void CPropertyData::SetLogText(std::string text) {
  m_text = std::move(text);
  ShowText();
}

void CPropertyData::AppendLog(std::string_view text) {
  m_text += text;
  ShowText();
}

void CPropertyData::ShowText() {
  // The editor shows lines, not the CR LF pairs the log is kept in.
  QString shown = QString::fromStdString(m_text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Replacing the text resets the scroll bar, so its value is read before and put back after; new
  // log lines therefore do not move the view unless ScrollToEnd is called.
  const int position = m_edit->verticalScrollBar()->value();
  m_edit->setPlainText(shown);
  m_edit->verticalScrollBar()->setValue(position);
}

void CPropertyData::ScrollToEnd() {
  m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

void CPropertyData::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_edit->verticalScrollBar()->setValue(m_firstVisibleLine);
}

void CPropertyData::hideEvent(QHideEvent* event) {
  m_firstVisibleLine = m_edit->verticalScrollBar()->value();
  QWidget::hideEvent(event);
}

}  // namespace kz4::installtest
