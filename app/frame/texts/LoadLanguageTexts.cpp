/*
 * Fills the shared language tables from text.dat at start-up and turns an empty result into an
 * error message and a false return.
 */
#include "LoadLanguageTexts.h"

#include <vector>

#include "AppLog.h"
#include "FileUtilities.h"
#include "LanguageBlockReader.h"

void LoadLanguageTexts() {
  WriteAppLog(u"start load language");
  // A missing or unreadable file reads as no bytes.
  std::vector<uint8_t> bytes;
  ReadWholeFile(u"text.dat", bytes, kBaseProgramFolder, u"");
  WriteAppLog(u"text.dat is loaded");
  kz4::texts::AppendLanguageBlocks(bytes, g_pLanguageTexts);
  WriteAppLog(u"end load language");
}

bool LoadLanguageTextsOrReport(const std::function<void(const std::u16string&)>& showError) {
  LoadLanguageTexts();
  // Counts the shared lists, so languages added by an earlier call also pass.
  if (g_pLanguageTexts.LanguageCount() > 0) {
    return true;
  }
  showError(kNoLanguageTextsMessage);
  return false;
}
