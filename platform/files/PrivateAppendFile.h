// A log or output file opened for appending by a program that may write where others can name
// files (a documents folder, a folder a page names, a job folder): a link planted under the
// name is not followed, a pipe planted there is not waited on, and anything but a regular file
// is refused. A file made new is its owner's alone (0600).
#pragma once

namespace kz4::files {

// The open descriptor (close-on-exec, blocking again), which the caller closes; -1 when the name
// is taken by a link, a pipe, a folder or anything but a regular file, or cannot be opened.
int OpenPrivateAppend(const char* path);

}  // namespace kz4::files
