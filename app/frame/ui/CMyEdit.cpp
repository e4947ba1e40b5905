/*
 * Keeps the edit box's base colour in step with its enabled state. The constructor and each
 * enabled change go through ApplyBackground, which picks the colour, finds or makes its brush and
 * writes it to the palette.
 */
#include "CMyEdit.h"

#include <QEvent>
#include <QPalette>

CMyEdit::CMyEdit(QWidget* parent) : QLineEdit(parent) { ApplyBackground(); }

QColor CMyEdit::BackgroundColor() const { return isEnabled() ? QColor(Qt::white) : PanelColor(); }

void CMyEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  // The setPalette in ApplyBackground sends a palette change back into this handler; testing the
  // type keeps that from recursing.
  if (event->type() == QEvent::EnabledChange) {
    ApplyBackground();
  }
}

void CMyEdit::ApplyBackground() {
  const QColor colour = BackgroundColor();
  auto brush = m_brushes.find(colour.rgb());
  if (brush == m_brushes.end()) {
    brush = m_brushes.emplace(colour.rgb(), QBrush(colour)).first;
  }
  QPalette colours = palette();
  // The disabled state reads the Disabled group; both groups get the present colour.
  colours.setBrush(QPalette::Active, QPalette::Base, brush->second);
  colours.setBrush(QPalette::Inactive, QPalette::Base, brush->second);
  colours.setBrush(QPalette::Disabled, QPalette::Base, brush->second);
  setPalette(colours);
  if (isVisible()) {
    update();
  }
}
