// The grey panel look the program's pages and small dialogs share.
#pragma once

#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

// Fills the page with the panel grey; labels, frames, boxes and buttons draw black on it (edits
// and lists keep their own colours).
void UsePanelLook(QWidget& page);
// A fixed-size modal window with title, system menu and close button, filled with the panel
// grey.
void UseSmallDialogLook(QDialog& dialog);
// The buttons in order at the right end of a row.
QHBoxLayout* RightAlignedButtons(std::initializer_list<QPushButton*> buttons);
