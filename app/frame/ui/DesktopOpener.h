// Hands a file to the desktop's default program (xdg-open through QDesktopServices, never a
// shell). Tests install an opener of their own to see what would be opened.
#pragma once

#include <QString>
#include <functional>
#include <string>

using DesktopOpener = std::function<bool(const QString& path)>;

// Opens the file with the installed opener (by default QDesktopServices::openUrl); true when the
// desktop accepted it.
bool OpenWithDesktop(const QString& path);
// Installs an opener (an empty one puts the desktop back) and gives the previous one.
DesktopOpener InstallDesktopOpener(DesktopOpener opener);

// The help shipped with the program, in the current language: "help/korvandel-<code>.html" in the
// program folder ("pl", "en", ...), the English page where the help is not written in the
// language.
QString HelpFilePath();
