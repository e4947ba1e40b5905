// Where the main window's controls lie, in client pixels.
#pragma once

#include <QRect>
#include <QSize>

#include "ProgramPictures.h"

namespace layout {

inline constexpr QSize kWindowSize(775, 650);
inline constexpr QRect kBanner(0, 0, 775, 112);
inline constexpr QRect kMenuButton(747, 4, 24, 24);
inline constexpr QRect kF5Hint(555, 56, 205, 18);
inline constexpr QRect kHeader(166, 118, 597, 26);
inline constexpr QRect kPageFrame(166, 146, 597, 494);
inline constexpr QRect kLeftStrip(0, 112, 4, 538);
inline constexpr QRect kBottomStrip(0, 644, 775, 6);
inline constexpr QRect kRightStrip(771, 112, 4, 538);
// The base pixel size of the header and section caption fonts.
inline constexpr int kSectionFontPixels = 14;

inline constexpr int kSectionTop = 120;
inline constexpr int kSectionPitch = 104;

inline QRect SectionImage(int section) {
  return QRect(QPoint(12, kSectionTop + section * kSectionPitch), kSectionImageSize);
}
inline QRect SectionCaption(int section) { return QRect(4, kSectionTop + section * kSectionPitch + 66, 152, 36); }

}  // namespace layout
