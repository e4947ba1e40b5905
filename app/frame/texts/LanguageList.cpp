/*
 * Exchanges 1 and 2, so applying it twice restores the value.
 */
#include "LanguageList.h"

int LanguageListPosition(int languageOrPosition) {
  if (languageOrPosition == 1) {
    return 2;
  }
  if (languageOrPosition == 2) {
    return 1;
  }
  return languageOrPosition;
}
