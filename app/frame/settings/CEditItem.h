// The in-place edit box of the editable list, opened on one cell: Enter ends the edit, Escape
// cancels it (the cell keeps the text it had), a text past the maximum length reverts to the last
// accepted one. The edit ends when the box loses the focus; the box then deletes itself.
#pragma once

#include <QLineEdit>
#include <string>

class CEditList;

inline constexpr int kEditItemId = 4660;

class CEditItem final : public QLineEdit {
 public:
  CEditItem(CEditList& list, int row, int column, const QString& text, int maxLength);

  int Row() const { return m_nRow; }
  int Column() const { return m_nColumn; }
  bool Cancelled() const { return m_bCancelled; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void OnTextChanged(const QString& text);
  void WidenToText();

  CEditList& m_list;
  int m_nRow;
  int m_nColumn;
  int m_nMaxLength;   // -1: no limit
  QString m_strText;  // the last accepted text
  QString m_strBefore;  // the cell's text when the edit began
  bool m_bCancelled = false;
  bool m_bEnded = false;
};
