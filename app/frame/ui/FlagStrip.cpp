/*
 * Maps points to languages and flags to rectangles.
 */
#include "FlagStrip.h"

int LanguageAtPoint(QPoint point) {
  if (point.y() < kFlagTop || point.y() > kFlagBottom) {
    return -1;
  }
  for (const FlagPlace& place : kFlagPlaces) {
    if (point.x() >= place.left && point.x() <= place.right) {
      return place.language;
    }
  }
  return -1;
}

QRect FlagRect(const FlagPlace& place) {
  // Both corners are included: columns 555 to 577 give width 23.
  return QRect(QPoint(place.left, kFlagTop), QPoint(place.right, kFlagBottom));
}
