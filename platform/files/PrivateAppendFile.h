// A log or output file opened for appending by a program that may write where others can name
// files (a documents folder, a folder a page names, a job folder): a link planted under the
// name is not followed, a pipe planted there is not waited on, and anything but a regular file
// of this user's own with a single link is refused and left untouched. The file is its owner's
// alone (0600): one made new, and one that was there before, whatever its mode was.
#pragma once

namespace kz4::files {

// The open descriptor (close-on-exec, blocking again), which the caller closes; the file it
// names is set to 0600 through the descriptor, so the file made owner-only is the file written.
// -1 when the name is taken by a link, a pipe, a folder, another user's file, a file with a
// second link or anything but a regular file, or cannot be opened or made owner-only.
int OpenPrivateAppend(const char* path);

// The same for the file `name` inside the folder open as `folderFd`, which the caller checked:
// the file is found from that descriptor, never from the folder's name again.
int OpenPrivateAppendAt(int folderFd, const char* name);

// A new owner-only file made for appending, never an existing one; -1 when the name is taken.
int CreatePrivateFile(const char* path);

}  // namespace kz4::files
