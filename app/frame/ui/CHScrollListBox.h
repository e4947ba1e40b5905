// A list whose horizontal scroll range follows the widest string its owner has reported.
#pragma once

#include <QListWidget>

class CHScrollListBox : public QListWidget {
 public:
  explicit CHScrollListBox(QWidget* parent = nullptr);

  // Called by the owner for every string it adds: the widest extent grows to the string's width
  // (text width + 3 border widths) when that is larger; it never shrinks.
  void UpdateHorizontalExtent(const QString& text);
  int WidestExtent() const { return m_nWidestExtent; }

 private:
  int m_nWidestExtent = 0;
};
