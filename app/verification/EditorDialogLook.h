// How the validation-data editor and its item dialogs look: a fixed-size modal window on the
// program's panel colour, and push buttons with room for their captions.
#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QPalette>
#include <QPushButton>

#include "FrameColors.h"

inline constexpr int kCaptionMargin = 12;

// A fixed-size modal dialog with a title bar and a close button, on the panel colour.
inline void SetUpEditorDialog(QDialog& dialog) {
  dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setModal(true);
  QPalette background = dialog.palette();
  background.setColor(QPalette::Window, PanelColor());
  dialog.setPalette(background);
  dialog.setAutoFillBackground(true);
}

// Every push button's minimum width: its caption with a margin on both sides. Some styles size a
// button to its text with only a few pixels beside it, which cuts long captions at the bevel.
inline void MakeRoomForCaptions(QDialog& dialog) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) +
                            2 * kCaptionMargin);
  }
}
