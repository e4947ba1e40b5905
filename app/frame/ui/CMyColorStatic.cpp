/*
 * Keeps a label's colours in public fields, copies them into the palette on request and fills the
 * ground itself at paint time, before QLabel draws the text.
 */
#include "CMyColorStatic.h"

#include <QPainter>
#include <QPalette>

CMyColorStatic::CMyColorStatic(QWidget* parent)
    : QLabel(parent),
      m_textColor(palette().color(QPalette::WindowText)),
      m_backColor(palette().color(QPalette::Button)) {
  // The label never paints its own background: the fill below is the only one.
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  ApplyColors();
}

void CMyColorStatic::ApplyColors() {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, m_textColor);
  colours.setColor(QPalette::Text, m_textColor);
  colours.setColor(QPalette::Window, m_backColor);
  setPalette(colours);
  update();
}

void CMyColorStatic::paintEvent(QPaintEvent* event) {
  // Transparency wins: with both flags set nothing is filled, and FilledOnLastPaint reports false.
  m_filledOnLastPaint = m_bFillBackground && !m_bTransparent;
  if (m_filledOnLastPaint) {
    QPainter painter(this);
    painter.fillRect(rect(), m_backColor);
  }
  QLabel::paintEvent(event);
}
