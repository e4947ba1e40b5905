// Whom a program that may run as root can trust at a path the environment names: the path is
// walked from "/" one name at a time by descriptor (openat with O_NOFOLLOW), each folder and the
// end judged on the descriptor opened, and the end handed back open, so that the file or folder
// read is the one judged and its name is never opened again. The judgement is OpenSSH's for a
// user's files: a user who can write the end or any folder on the way can put any content there.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "JudgedDescriptor.h"

namespace kz4::files {

enum class PathTrust {
  kTrusted,  // the end and every folder on the way are root's or the owner's and nobody else may
             // write them (a sticky folder on the way may be shared)
  kMissing,  // a name is missing where only root or the owner could make it: nothing is open
  kRefused,  // a link, ".." or a relative path, another user's entry, an entry others may write,
             // a missing name in a shared folder, anything but folders and a regular file, or a
             // regular file with more than one name (a hard link), unless it is root's own in a
             // folder of root's nobody else may write
};

// The end of a judged path, open for reading (a folder as O_DIRECTORY) while the object lives.
using TrustedPath = JudgedDescriptor<PathTrust, PathTrust::kRefused>;

// Walks the absolute path and opens its end when root or `owner` alone can have written it.
TrustedPath OpenTrustedPath(const std::filesystem::path& path, uid_t owner);

// The same walk for a folder to make or remove things in: the end may be a sticky folder (/tmp),
// in which others cannot replace what root or the owner keeps. kTrusted with the folder open, or
// kRefused (a missing folder too).
TrustedPath OpenTrustedFolder(const std::filesystem::path& path, uid_t owner);

// As OpenTrustedFolder, a missing folder on the way made with `mode` (taken only when it then is
// root's or the owner's).
TrustedPath OpenOrMakeTrustedFolder(const std::filesystem::path& path, uid_t owner, mode_t mode);

// Why the judging walk refuses the path, naming the entry on the way that it stops at and the
// reason ("/var/run is a symbolic link"), for a message after an open was refused; empty when the
// walk passes every entry (a missing end included) and the end is no folder others may write
// without the sticky bit. The judgement is the open's alone; this only tells it.
std::string TrustedPathRefusal(const std::filesystem::path& path, uid_t owner);

}  // namespace kz4::files
