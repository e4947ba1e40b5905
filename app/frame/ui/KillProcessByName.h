// The log switch's clean-up: ends running "cmd.exe" processes of the user who runs the program.
#pragma once

// Result codes of KillProcessByName.
inline constexpr int kKillDone = 0;               // one matching process was ended
inline constexpr int kKillFailed = 602;           // signalling a matching process failed
inline constexpr int kKillNoneRunning = 603;      // no process of that name is running
inline constexpr int kKillOpenFailed = 604;       // a matching process could not be opened
inline constexpr int kKillListFailed = 701;       // the process list could not be read

// Ends one running process named "cmd.exe" (compared without regard to case), looking only at
// processes owned by the real user id of this one: its name is the base name of its executable,
// else its command name. Processes already ended and waiting to be reaped are not counted.
int KillProcessByName();
