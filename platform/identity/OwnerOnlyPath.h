// Whether a configuration file or folder is one that nobody but its owner can have written, in
// the way OpenSSH judges a user's files: a user who can write the file, or any folder on the way
// to it, can put any content there.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace kz4::identity {

// True when the path is absolute, holds no ".." and no symbolic link, and it and every folder on
// the way are owned by root or by `owner` and writable by nobody else (neither group nor others).
// A folder on the way that has the sticky bit (/tmp) may be writable by others: they cannot
// replace what root or the owner keeps in it. A missing end is allowed when the last folder that
// exists is writable by nobody else: only root or the owner can make it. Anything but folders and
// one regular file at the end (a device, a pipe) is refused.
bool OnlyOwnerCanWrite(const std::filesystem::path& path, uid_t owner);

// Whether a file or folder that the environment names as the user's configuration may be read:
// always for an ordinary user, who reads their own; when the process acts as root only when
// nobody but root can have written it (OnlyOwnerCanWrite with root as the owner), since root
// keeps the environment of the user it came from ("su" without "-" keeps XDG_CONFIG_HOME).
bool MayTakeUserConfiguration(const std::filesystem::path& path);

}  // namespace kz4::identity
