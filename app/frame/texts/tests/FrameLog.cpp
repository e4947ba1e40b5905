/*
 * Switches the program log on through its globals and joins all regular files below the documents
 * folder, in no specified order; a missing folder gives an empty text.
 */
#include "FrameLog.h"

#include "ProgramValues.h"

namespace kz4test {

void SwitchFrameLogOn() {
  g_szLogFileName.clear();
  g_bLogEnabled = 1;
}

std::string FrameLogText(const frametest::FrameFolders& folders) {
  std::string text;
  if (!std::filesystem::exists(folders.documents())) {
    return text;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.documents())) {
    if (entry.is_regular_file()) {
      text += frametest::ReadBytes(entry.path());
    }
  }
  return text;
}

}  // namespace kz4test
