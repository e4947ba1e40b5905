#include "CComboItem.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include "CEditList.h"

CComboItem::CComboItem(CEditList& list, int row, int column, const QStringList& choices)
    : QComboBox(list.viewport()), m_list(list), m_choices(choices), m_nColumn(column), m_nRow(row) {
  setProperty("controlId", kComboItemId);
  setFont(list.font());
  setMaxVisibleItems(30);
  addItems(m_choices);
  // Escape in the dropped list closes it without a choice, as Escape in the box does.
  view()->installEventFilter(this);
}

bool CComboItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    m_bCancelled = true;
  }
  return QComboBox::eventFilter(watched, event);
}

void CComboItem::keyPressEvent(QKeyEvent* event) {
  if (!m_list.EditorKey(event->key(), m_bCancelled)) {
    QComboBox::keyPressEvent(event);
  }
}

void CComboItem::hidePopup() {
  QComboBox::hidePopup();
  // Closing the dropped list ends the choice, once the choice made in it (if any) has reached
  // the box: the dropped list tells the box only after it has closed.
  QTimer::singleShot(0, this, [this] {
    if (!m_bEnded) {
      m_list.setFocus(Qt::OtherFocusReason);
      EndChoice();
    }
  });
}

void CComboItem::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // The dropped list takes the focus while it is open; that is part of the choice.
  if (event->reason() != Qt::PopupFocusReason && !view()->isVisible()) {
    EndChoice();
  }
}

void CComboItem::EndChoice() {
  if (m_bEnded) {
    return;
  }
  m_bEnded = true;
  const int chosen = currentIndex();
  if (chosen >= 0) {
    m_list.OnEndLabelEdit(m_nRow, m_nColumn, m_bCancelled ? std::nullopt : std::optional<QString>(currentText()));
  }
  hide();
  deleteLater();
}
