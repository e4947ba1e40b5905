// Room for a push button's caption: some styles size a button to its text with only a few
// pixels beside it, which cuts long captions at the bevel.
#pragma once

#include <QFontMetrics>
#include <QPushButton>

inline constexpr int kCaptionMargin = 12;

// The button's minimum width: its caption with a margin on both sides.
inline void MakeRoomForCaption(QPushButton& button) {
  button.setMinimumWidth(button.fontMetrics().horizontalAdvance(button.text()) + 2 * kCaptionMargin);
}
