// Whether a configuration file or folder is one that nobody but its owner can have written, in
// the way OpenSSH judges a user's files: a user who can write the file, or any folder on the way
// to it, can put any content there. A program that may run as root reads a configuration the
// environment names (XDG_CONFIG_HOME, HOME) only when root alone can have written it, since root
// keeps the environment of the user it came from ("su" without "-" keeps XDG_CONFIG_HOME).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

namespace kz4::identity {

// True when the path is absolute, holds no ".." and no symbolic link, and it and every folder on
// the way are owned by root or by `owner` and writable by nobody else (neither group nor others).
// A folder on the way that has the sticky bit (/tmp) may be writable by others: they cannot
// replace what root or the owner keeps in it. A missing end is allowed when the last folder that
// exists is writable by nobody else: only root or the owner can make it. Anything but folders and
// one regular file at the end (a device, a pipe) is refused. The judgement of OpenTrustedPath
// (TrustedPath.h), for callers that open nothing: one that reads the path opens it there.
bool OnlyOwnerCanWrite(const std::filesystem::path& path, uid_t owner);

// The same judgement of one entry (as lstat or fstat gave it) inside a folder that passed:
// a folder or a regular file, owned by root or by `owner`, writable by nobody else.
bool OnlyOwnerCanWriteEntry(const struct stat& status, uid_t owner);

}  // namespace kz4::identity
