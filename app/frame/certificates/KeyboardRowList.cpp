/*
 * Lets QTreeWidget handle the key first, then reports the row if the current index changed or the
 * key was Space.
 */
#include "KeyboardRowList.h"

#include <QKeyEvent>

void KeyboardRowList::keyPressEvent(QKeyEvent* event) {
  const QPersistentModelIndex before = currentIndex();
  QTreeWidget::keyPressEvent(event);
  const QModelIndex after = currentIndex();
  const bool moved = after.isValid() && after != before;
  const bool chosen = after.isValid() && event->key() == Qt::Key_Space;
  if ((moved || chosen) && m_onKeyboardRow) {
    m_onKeyboardRow(after.row());
  }
}
