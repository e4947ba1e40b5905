// The banner's strip of language flags: where each flag lies, in client pixels of the main
// window, and which language a point selects.
#pragma once

#include <QPoint>
#include <QRect>
#include <array>

struct FlagPlace {
  int language;  // language index, the block order of the language texts
  int left;      // first and last column of the flag, both included
  int right;
};

// Left to right: Polski, English, Русский, Français, Deutsch, Български, Italiano, Español.
inline constexpr std::array<FlagPlace, 8> kFlagPlaces{{{0, 555, 577},
                                                      {2, 579, 603},
                                                      {1, 605, 628},
                                                      {3, 630, 654},
                                                      {4, 656, 680},
                                                      {5, 682, 707},
                                                      {6, 709, 732},
                                                      {7, 734, 759}}};
inline constexpr int kFlagTop = 39;
inline constexpr int kFlagBottom = 51;

// The language whose flag holds the point (edges included); -1 between flags or off the strip.
int LanguageAtPoint(QPoint point);
// A flag's rectangle.
QRect FlagRect(const FlagPlace& place);
