/*
 * Runs the file and folder choosers and, depending on the entry, writes, checks or reads the
 * chosen file. The file entries return 0 on cancel before touching their outputs, and otherwise
 * fill the path first, so a path can be set although the result reports a failure.
 */
#include "FileChoosers.h"

#include <QFileInfo>

#include "CMyFileDialog.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileUtilities.h"
#include "ProgramValues.h"
#include "QtText.h"

namespace {

constexpr int kNotAFolderEntry = 9;

// Returns an owned copy, so the result does not depend on the lifetime of either view.
std::u16string OrDefault(std::u16string_view given, std::u16string_view fallback) {
  return std::u16string(given.empty() ? fallback : given);
}

}  // namespace

int SelectSaveXadesFile(std::u16string_view proposedName, std::u16string& outPath) {
  CMyFileDialog dialog(false, kXadesExtension, std::u16string(proposedName), kXadesFilter);
  if (!dialog.DoModal()) {
    return 0;
  }
  outPath = dialog.GetPathName();
  return 1;
}

int SaveTextAsXades(std::u16string* outPath, std::u16string_view text,
                    std::u16string_view proposedPath) {
  CMyFileDialog dialog(false, kXadesExtension, std::u16string(proposedPath), kXadesFilter);
  if (!dialog.DoModal()) {
    return 0;
  }
  const std::u16string path = dialog.GetPathName();
  if (outPath != nullptr) {
    *outPath = path;
  }
  // The result is the write's own; by now outPath already names the file, even if writing fails.
  return WriteTextFile(kBaseAbsolute, path, u"", text, 0);
}

int SelectOpenFile(std::u16string& outPath, std::u16string& outName, std::u16string_view filter,
                   std::u16string_view caption) {
  CMyFileDialog dialog(true, kXadesExtension, u"", OrDefault(filter, kXadesFilter));
  // A view need not end in a null character, so a named copy supplies the C string and keeps it
  // alive while the dialog runs.
  const std::u16string captionText(caption);
  dialog.SetCaption(captionText.c_str());
  if (!dialog.DoModal()) {
    return 0;
  }
  outPath = dialog.GetPathName();
  outName = dialog.GetFileName();
  // The text is read only for the result and then dropped.
  std::u16string ignored;
  return ReadTextFile(kBaseAbsolute, outPath, u"", ignored, 1);
}

int SelectAndReadFile(std::vector<uint8_t>& out, std::u16string& outPath, std::u16string_view defaultExtension,
                      std::u16string_view filter, std::u16string& outName) {
  CMyFileDialog dialog(true, OrDefault(defaultExtension, kXadesExtension), u"", OrDefault(filter, kXadesFilter));
  if (!dialog.DoModal()) {
    return 0;
  }
  outPath = dialog.GetPathName();
  outName = dialog.GetFileName();
  return ReadWholeFile(u"", out, kBaseAbsolute, outPath);
}

std::u16string BrowseForFolder(std::u16string_view title, QWidget* owner) {
  DialogServices& dialogs = CurrentDialogServices();
  const std::optional<std::u16string> chosen = dialogs.ChooseFolder({std::u16string(title), owner});
  if (!chosen) {
    return {};
  }
  // Cancel has already returned silently; a chosen but empty path gets the error message, as a
  // path that is no directory does. The caller receives an empty string in all these cases.
  if (chosen->empty() || !QFileInfo(ToQString(*chosen)).isDir()) {
    dialogs.Message({g_pScreenTexts[ScreenTextKind::CommonMessages][kNotAFolderEntry].text, kProgramTitle,
                     MessageButtons::Ok, MessageIcon::Error, owner});
    return {};
  }
  return *chosen;
}
