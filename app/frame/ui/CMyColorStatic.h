// A static text whose owner sets its colours: text colour, background colour, whether the
// background is filled and whether the control is transparent (never filled, so whatever lies
// beneath shows through).
#pragma once

#include <QColor>
#include <QLabel>

class CMyColorStatic : public QLabel {
 public:
  explicit CMyColorStatic(QWidget* parent = nullptr);

  // Applies the colour fields; owners call it after changing them.
  void ApplyColors();
  // Whether the last paint filled the control with the background colour.
  bool FilledOnLastPaint() const { return m_filledOnLastPaint; }

  QColor m_textColor;        // starts as the window-text colour
  QColor m_backColor;        // starts as the button-face colour
  bool m_bFillBackground = false;
  bool m_bTransparent = false;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_filledOnLastPaint = false;
};
