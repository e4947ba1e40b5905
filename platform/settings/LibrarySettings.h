// Settings of the libraries that a user or an administrator may change without rebuilding: the
// trusted-list addresses and signers, the HTTP trust file and limits, the folder of carried CA
// certificates, and the bounds on outside input.
//
// A setting is looked up by its name (for example "KZ4_HTTP_MAX_BODY") in this order:
//   1. the environment variable of that name;
//   2. the user's file: $XDG_CONFIG_HOME/korvandel/libraries.conf (~/.config/... without it);
//      a process acting as root reads it only when nobody but root can have written it or any
//      folder on the way (see EffectiveUser.h), so root takes no setting from another user;
//   3. the system-wide file: /etc/korvandel/libraries.conf (KZ4_SYSTEM_SETTINGS_FILE names
//      another one, for tests and relocated installations).
// The files hold "NAME=value" lines; blank lines and lines starting with "#" are ignored and
// blanks around name and value are dropped. An empty value counts as not set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kz4::settings {

std::optional<std::string> Lookup(std::string_view name);

// A whole decimal number above zero; anything else (text, signs, overflow) counts as not set.
std::optional<uint64_t> LookupPositive(std::string_view name);

// The user's and the system's settings files, in the order they are consulted; no user's file
// (an empty path) when the process acts as root and another user may have written it.
std::filesystem::path UserSettingsFile();
std::filesystem::path SystemSettingsFile();

}  // namespace kz4::settings
