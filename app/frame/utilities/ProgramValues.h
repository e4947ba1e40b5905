// Values that every part of the program reads: its folders, the log switch and lock, and the
// interface language. Each is set once at start-up, before any worker thread exists.
#pragma once

#include <mutex>
#include <string>

// The program's name as its message boxes carry it in their caption.
inline constexpr char16_t kProgramTitle[] = u"Korvandel";

// Folder of the running executable, without a trailing separator.
extern std::u16string g_szProgramDir;
// The user's data folder followed by "/Korvandel"; empty until InitUserFolders found it.
extern std::u16string g_szDataDir;
// The user's documents folder; empty until InitUserFolders found it. The log lies below it.
extern std::u16string g_szDocumentsDir;
// This run's log file; empty until the first log line is written. Written only under g_logLock.
extern std::u16string g_szLogFileName;
// Serialises log lines.
extern std::mutex g_logLock;
// The program log is on (set from the command line only).
extern int g_bLogEnabled;
// Interface language 0 to 7, the block order of the language texts.
extern int g_nLanguage;
// Language of the last selection; -1 so that the first selection always takes place.
extern int g_nLastLanguage;

// The folder of the running executable (from /proc/self/exe), without a trailing separator;
// empty when it cannot be found.
std::u16string ExecutableFolder();
