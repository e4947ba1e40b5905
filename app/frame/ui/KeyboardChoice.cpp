/*
 * Turns key presses into a call of the stored callback or a focus move to a linked neighbour, and
 * repaints whenever focus arrives or leaves.
 */
#include "KeyboardChoice.h"

#include <QKeyEvent>
#include <QPainter>

KeyboardChoice::KeyboardChoice(const QRect& place, std::function<void()> choose, QWidget* parent)
    : QWidget(parent), m_choose(std::move(choose)) {
  setGeometry(place);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // With no background filled in, whatever the parent paints beneath stays visible around the
  // frame and while the widget is unfocused.
  setAttribute(Qt::WA_NoSystemBackground);
}

void KeyboardChoice::SetNeighbours(KeyboardChoice* previous, KeyboardChoice* next) {
  m_previous = previous;
  m_next = next;
}

void KeyboardChoice::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (m_choose) {
        m_choose();
      }
      return;
    case Qt::Key_Up:
    case Qt::Key_Left:
      if (m_previous != nullptr) {
        m_previous->setFocus(Qt::OtherFocusReason);
      }
      // Returning without the base call leaves the event accepted, so an arrow key at the end of
      // the row does not travel on to the parent.
      return;
    case Qt::Key_Down:
    case Qt::Key_Right:
      if (m_next != nullptr) {
        m_next->setFocus(Qt::OtherFocusReason);
      }
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void KeyboardChoice::paintEvent(QPaintEvent* /*event*/) {
  if (!hasFocus()) {
    return;
  }
  QPainter painter(this);
  QPen pen(QColor(32, 32, 32));
  pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  // A one-pixel outline covers one pixel more than the rectangle's size: a 24 by 24 widget draws
  // 23 by 23, or its right and bottom edges would be clipped.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void KeyboardChoice::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void KeyboardChoice::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}
