/*
 * Looks up commitment names in the PropertyAdvSign table: codes 1 to 6 read entries 27 to 32.
 */
#include "CommitmentTypeNames.h"

#include "CurrentScreenTexts.h"

std::u16string CommitmentTypeName(int code) {
  if (code < 1 || code > 6) {
    return {};
  }
  return g_pScreenTexts[ScreenTextKind::PropertyAdvSign][kFirstCommitmentTypeEntry + code - 1].text;
}
