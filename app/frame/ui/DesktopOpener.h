// Hands a file to the desktop's default program (the desktop's opener run as a process, never a
// shell). Tests install an opener of their own to see what would be opened.
#pragma once

#include <QString>
#include <functional>
#include <string>

// What became of an opening, told once on the user-interface thread: whether the desktop opened
// the file.
using OpenOutcome = std::function<void(bool opened)>;
// Hands the file to the desktop and tells the outcome (when one is given) once it is known; it
// never waits for it.
using DesktopOpener = std::function<void(const QString& path, const OpenOutcome& outcome)>;

// Opens the file with the installed opener (by default OpenWithDesktopProcess); the outcome, when
// given, is told on the user-interface thread once known. Call it on that thread.
void OpenWithDesktop(const QString& path, const OpenOutcome& outcome = {});
// Installs an opener (an empty one puts the desktop back) and gives the previous one.
DesktopOpener InstallDesktopOpener(DesktopOpener opener);

// The help shipped with the program, in the current language: "help/korvandel-<code>.html" in the
// program folder ("pl", "en", ...), the English page where the help is not written in the
// language.
QString HelpFilePath();
