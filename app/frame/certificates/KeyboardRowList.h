// A list that tells which row the keyboard chose: the row an arrow, page or home key made
// current, or the current row on Space, so a row chosen by keyboard can be taken as a click on
// it is. Mouse clicks and rows set by the program report nothing.
#pragma once

#include <QTreeWidget>
#include <functional>

class KeyboardRowList final : public QTreeWidget {
 public:
  explicit KeyboardRowList(QWidget* parent) : QTreeWidget(parent) {}

  std::function<void(int row)> m_onKeyboardRow;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
