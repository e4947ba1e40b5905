// Folders a program that may run as root keeps for itself where others may also write (a log
// root in a shared folder, a store's key folder, a registry hive): each is opened one name at a
// time by descriptor (openat with O_NOFOLLOW, the folder read through the entry's own descriptor),
// so that no link is followed and the folder judged is the folder used, and its
// mode is set through that descriptor, so that no other folder or file is changed in its place.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "JudgedDescriptor.h"

namespace kz4::files {

enum class FolderTrust {
  kOwn,     // the effective user's own, writable by nobody else; set to the mode asked for
  kShared,  // root's or the user's folder with the sticky bit, taken as it is: others may add to
            // it but cannot replace what one keeps in it
  kLink,    // a symbolic link stands under the name
  kNotAFolder,    // something other than a folder stands under the name
  kOtherOwner,    // another user's folder
  kOpenToOthers,  // the user's own, but its group or others may write in it
  kFailed,        // it could not be made, opened or set
};

// An open folder (its descriptor closed with the object) or why it was refused.
using OpenedFolder = JudgedDescriptor<FolderTrust, FolderTrust::kFailed>;

// Opens the folder `name` (one name, no '/') inside the folder open as `parentFd`, making it with
// `mode` when it is missing. A folder of the effective user's own that nobody else may write is
// narrowed to `mode` through its descriptor, its owner keeping full rights (an earlier version
// may have left it readable by others; one kept narrower than `mode` stays so);
// where `sharedAllowed`, a sticky folder of root's or the user's is taken as it is (/tmp). Every
// other folder, a link and anything but a folder are refused, their trust saying why.
OpenedFolder OpenOwnFolderAt(int parentFd, const char* name, mode_t mode,
                             bool sharedAllowed = false);

// The same for the last folder of a path: the folders before it are made where missing and
// opened as the path names them (whoever chose the path chose them); only the last is judged.
// Root, whose paths may come from another user's environment, reaches them by the judging walk
// of TrustedPath.h instead: only through root's own folders, with no link followed.
OpenedFolder OpenOwnFolder(const std::filesystem::path& path, mode_t mode,
                           bool sharedAllowed = false);

// Why a folder of that trust was refused, as a phrase ("is a link"); empty for kOwn and kShared.
const char* FolderRefusalText(FolderTrust trust);

}  // namespace kz4::files
