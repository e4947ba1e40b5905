// The in-place drop-down of the editable list, opened on one cell with its choices dropped
// down. A choice ends the edit when the drop-down loses the focus; Escape, or closing the list
// with nothing chosen, leaves the cell as it was. The drop-down then deletes itself.
#pragma once

#include <QComboBox>
#include <QStringList>

class CEditList;

inline constexpr int kComboItemId = 4661;

class CComboItem final : public QComboBox {
 public:
  CComboItem(CEditList& list, int row, int column, const QStringList& choices);

  int Row() const { return m_nRow; }
  int Column() const { return m_nColumn; }
  bool Cancelled() const { return m_bCancelled; }

  void hidePopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Tells the list the choice (none when cancelled) when one was made, and goes away.
  void EndChoice();

  CEditList& m_list;
  QStringList m_choices;
  int m_nColumn;
  int m_nRow;
  bool m_bCancelled = false;
  bool m_bEnded = false;
};
