// The signature-file choosers and the folder chooser of the screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// Save chooser for a signature file, opened on the proposed name: 1 with the chosen full path,
// 0 on cancel (the path unchanged).
int SelectSaveXadesFile(std::u16string_view proposedName, std::u16string& outPath);
// Save chooser (opened on the proposed path when one is given), then the text written to the
// chosen file (replacing it whole): the result of writing, 0 on cancel. The chosen path goes to
// `outPath` when one is given.
int SaveTextAsXades(std::u16string* outPath, std::u16string_view text,
                    std::u16string_view proposedPath = {});
// Open chooser with the filter (the signature filter when empty) and caption: 1 when the chosen
// file opens and is not empty. The path and name are filled whenever a file was chosen; on
// cancel they stay unchanged.
int SelectOpenFile(std::u16string& outPath, std::u16string& outName, std::u16string_view filter,
                   std::u16string_view caption);
// Open chooser with the default extension and filter (the signature ones when empty): 1 when the
// chosen file is not empty and was read into `out`.
int SelectAndReadFile(std::vector<uint8_t>& out, std::u16string& outPath, std::u16string_view defaultExtension,
                      std::u16string_view filter, std::u16string& outName);
// Folder chooser: the chosen folder, or empty on cancel. A choice that is no folder shows the
// error message of the shared texts and gives empty.
std::u16string BrowseForFolder(std::u16string_view title, QWidget* owner);
