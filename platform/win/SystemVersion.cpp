/*
 * Reports a system version from one of two sources. The setting KZ4_WINDOWS_VERSION comes first
 * and is parsed strictly; without it, uname supplies the kernel's name and the version stays 0.0
 * of the NT family.
 */
#include "SystemVersion.h"

#include <sys/utsname.h>

#include <charconv>
#include <string_view>

#include "LibrarySettings.h"

namespace kz4::win {
namespace {

bool ReadNumber(std::string_view text, unsigned& out) {
  if (text.empty()) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be digits: from_chars stops at the x of "5x", so end falls short and the
  // number is refused.
  return error == std::errc() && end == text.data() + text.size();
}

// "9x:4.10" or "nt:5.1".
std::optional<SystemVersion> ParseWindowsVersion(std::string_view text) {
  SystemVersion version;
  if (text == "win32s") {
    version.platform = SystemPlatform::Win32s;
    version.major = 3;
    return version;
  }
  const size_t colon = text.find(':');
  const size_t dot = text.find('.');
  // "none" has no colon and ends here with an empty result.
  if (colon == std::string_view::npos || dot == std::string_view::npos || dot < colon) {
    return std::nullopt;
  }
  const std::string_view family = text.substr(0, colon);
  if (family == "9x") {
    version.platform = SystemPlatform::Windows9x;
  } else if (family == "nt") {
    version.platform = SystemPlatform::WindowsNT;
  } else {
    return std::nullopt;
  }
  // In "nt:5.1" the colon is at 2 and the dot at 4, giving "5" and "1". "nt:5.1.2" fails, as its
  // minor part is "1.2".
  if (!ReadNumber(text.substr(colon + 1, dot - colon - 1), version.major) ||
      !ReadNumber(text.substr(dot + 1), version.minor)) {
    return std::nullopt;
  }
  return version;
}

}  // namespace

std::optional<SystemVersion> ReadSystemVersion() {
  // A setting that cannot be parsed gives no version; it does not fall back to uname.
  if (const std::optional<std::string> setting = kz4::settings::Lookup("KZ4_WINDOWS_VERSION")) {
    return ParseWindowsVersion(*setting);
  }
  utsname names{};
  if (::uname(&names) != 0) {
    return std::nullopt;
  }
  SystemVersion version;
  version.linuxName = std::string(names.sysname) + " " + names.release;
  return version;
}

}  // namespace kz4::win
