// A place of the main window that the keyboard reaches: Tab brings the focus to it, the arrow
// keys move the focus along its row (the sections, or the flags), and Enter, Return or Space
// choose it. It draws a dotted frame while it has the focus and lets mouse clicks through to the
// window, which takes them by their client pixels.
#pragma once

#include <QWidget>
#include <functional>

class KeyboardChoice final : public QWidget {
 public:
  KeyboardChoice(const QRect& place, std::function<void()> choose, QWidget* parent);

  // The places the arrow keys move to; null at the ends of the row.
  void SetNeighbours(KeyboardChoice* previous, KeyboardChoice* next);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  std::function<void()> m_choose;
  KeyboardChoice* m_previous = nullptr;
  KeyboardChoice* m_next = nullptr;
};
