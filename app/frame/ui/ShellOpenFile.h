// Opening a document with the desktop's default program, and the bridge to the print library.
#pragma once

#include <string_view>

#include "DesktopOpener.h"

// Hands the file to the desktop's default program: non-zero when it was handed over, 0 when the
// file is a program (executable, shared library, script, Windows program) or a desktop entry,
// which are never started this way. Whether the desktop opened it is told to `outcome`, when one
// is given, once the desktop's opener has ended (see OpenWithDesktop). The working folder has no
// meaning for the desktop's opener and is not used.
int ShellOpenFile(std::u16string_view file, std::u16string_view workingFolder,
                  const OpenOutcome& outcome = {});
// Whether ShellOpenFile refuses the file.
bool IsRefusedForOpening(std::u16string_view file);

// The print library's file name in the program folder and its entry.
inline constexpr char kPrintLibraryName[] = "Prentix.dll";
inline constexpr char kPrintEntryName[] = "KZ4DocPrint";

// Prints the signed document through the print library, loaded by absolute path from the
// program folder for this call only: the entry's result when 0 or more; -1 without the library,
// -2 without the entry, -3 when the entry failed by an exception, the entry's negative result
// minus 3 otherwise.
int PrintSignedDocument(std::u16string_view documentPath, std::u16string_view footer);
