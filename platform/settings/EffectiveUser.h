// Who the process acts as. A program that may run as root (the installation checker, the
// registration tools, the package's scripts, the web host) takes no settings, library folders or
// programs from a file another user can write; what it reads from the folders the environment
// names (XDG_CONFIG_HOME, HOME) depends on this. Tests make the process act as another user,
// root in particular, without being it. The state lives in this shared library, once per process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace kz4::settings {

// The effective user id, or the one a test set.
uid_t EffectiveUser();

// True when EffectiveUser() is root.
bool ActsAsRoot();

// Whether a file or folder that the environment names as the user's configuration may be read:
// always for an ordinary user, who reads their own; when the process acts as root only when
// nobody but root can have written it (see OwnerOnlyPath.h).
bool MayTakeUserConfiguration(const std::filesystem::path& path);

// The file MayTakeUserConfiguration judges, opened for reading in the same walk (when acting as
// root, from "/" by descriptor with no link followed, see TrustedPath.h), so that the bytes read
// are those of the file judged: its descriptor, or -1 with `refused` telling whether it was
// refused rather than not there.
int OpenUserConfiguration(const std::filesystem::path& path, bool& refused);

// Tests only: EffectiveUser() answers `user` from now on; nothing returns to the real one.
void SetEffectiveUserForTests(std::optional<uid_t> user);

}  // namespace kz4::settings
