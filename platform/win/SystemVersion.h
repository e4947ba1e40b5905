// The system's version report, as the Windows version query gives it to programs that tell
// systems apart. Linux reports itself as the NT family (version 0.0), named by the kernel; the
// setting KZ4_WINDOWS_VERSION makes the report that of a Windows version instead (tests):
// "win32s", "9x:MAJOR.MINOR", "nt:MAJOR.MINOR", or "none" for a system that gives no version.
#pragma once

#include <optional>
#include <string>

namespace kz4::win {

enum class SystemPlatform { Win32s, Windows9x, WindowsNT };

struct SystemVersion {
  SystemPlatform platform = SystemPlatform::WindowsNT;
  unsigned major = 0;
  unsigned minor = 0;
  // The kernel's name and release ("Linux 6.1.0-13-amd64") when the report is Linux's own, else
  // empty.
  std::string linuxName;
};

// Empty when no version can be told (the setting says "none" or cannot be read).
std::optional<SystemVersion> ReadSystemVersion();

}  // namespace kz4::win
