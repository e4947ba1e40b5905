// The main window's property sheet object. No page is ever added to it and its window is never
// made; the main window asks it only for its page count. Its one behaviour of its own is the
// background colour of the settings pages.
#pragma once

#include <QBrush>
#include <QColor>

class QWidget;

class CMyPropertySheet {
 public:
  // RGB 212, 208, 200.
  static QColor BackgroundColor();

  int GetPageCount() const { return 0; }
  // Gives the control the background (brush, pen and background colour of its drawing) of the
  // settings pages and returns the sheet's brush.
  const QBrush& OnCtlColor(QWidget& control) const;

 private:
  QBrush m_brush{BackgroundColor()};
};
