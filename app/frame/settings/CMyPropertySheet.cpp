/*
 * Paints a widget in the settings background by changing its palette and turning on automatic
 * filling, without which a child widget would not paint the colour itself.
 */
#include "CMyPropertySheet.h"

#include <QPalette>
#include <QWidget>

#include "FrameColors.h"

QColor CMyPropertySheet::BackgroundColor() { return PanelColor(); }

const QBrush& CMyPropertySheet::OnCtlColor(QWidget& control) const {
  QPalette palette = control.palette();
  palette.setBrush(QPalette::Window, m_brush);
  palette.setColor(QPalette::Button, BackgroundColor());
  control.setPalette(palette);
  control.setAutoFillBackground(true);
  return m_brush;
}
