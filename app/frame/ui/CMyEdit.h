// An edit box that is white while enabled and grey (212, 208, 200) while disabled, and repaints
// in the new colour as soon as it is enabled or disabled.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <map>

#include "FrameColors.h"


class CMyEdit : public QLineEdit {
 public:
  explicit CMyEdit(QWidget* parent = nullptr);

  // The background colour of the present state.
  QColor BackgroundColor() const;
  // How many background brushes the control has made: one per colour, on first use.
  size_t BrushCount() const { return m_brushes.size(); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ApplyBackground();

  std::map<QRgb, QBrush> m_brushes;
};
