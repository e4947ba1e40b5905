/*
 * Edits one cell of a CEditList in place, copying each accepted change straight into the cell.
 * Enter and Escape only move the focus to the list; losing the focus is what ends the edit,
 * restores the old text if cancelled, and reports to the list.
 */
#include "CEditItem.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "CEditList.h"

CEditItem::CEditItem(CEditList& list, int row, int column, const QString& text, int maxLength)
    : QLineEdit(list.viewport()),
      m_list(list),
      m_nRow(row),
      m_nColumn(column),
      m_nMaxLength(maxLength),
      m_strText(text),
      m_strBefore(text) {
  setProperty("controlId", kEditItemId);
  setFont(list.font());
  setText(text);
  // Connected after setText, so opening the box does not write to the cell.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& now) { OnTextChanged(now); });
}

void CEditItem::keyPressEvent(QKeyEvent* event) {
  if (!m_list.EditorKey(event->key(), m_bCancelled)) {
    QLineEdit::keyPressEvent(event);
  }
}

void CEditItem::OnTextChanged(const QString& text) {
  // With a limit of 3, typing "d" after "abc" gives 4 characters; setText("abc") re-enters,
  // passes, and the outer call stops.
  if (m_nMaxLength >= 0 && text.size() > m_nMaxLength) {
    setText(m_strText);  // comes back here with the last accepted text
    return;
  }
  m_strText = text;
  WidenToText();
  m_list.SetCellText(m_nRow, m_nColumn, text);
}

void CEditItem::WidenToText() {
  const QMargins margins = textMargins() + contentsMargins();
  const int needed = QFontMetrics(m_list.font()).horizontalAdvance(text()) + 5 + margins.left() +
                     margins.right() + 4;
  // The box never shrinks: 80 wide at x = 150 in a viewport of 300, it grows to at most 150.
  if (width() < needed) {
    resize(std::max(width(), std::min(needed, m_list.viewport()->width() - x())), height());
  }
}

void CEditItem::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The box's own context menu takes the focus for a while; the edit goes on.
  if (m_bEnded || event->reason() == Qt::PopupFocusReason) {
    return;
  }
  // Set before the callbacks, since they or hide() may cause another focus loss.
  m_bEnded = true;
  if (m_bCancelled) {
    m_list.SetCellText(m_nRow, m_nColumn, m_strBefore);
  }
  m_list.OnEndLabelEdit(m_nRow, m_nColumn, m_bCancelled ? std::nullopt : std::optional<QString>(text()));
  hide();
  deleteLater();
}
