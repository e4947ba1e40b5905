// Where a signature's reference to a file of its own folder points on this disk.
#pragma once

#include <string>

// The folder of a signature file: everything up to and including the last "/" or "\"; empty
// when the path has neither.
std::u16string SignatureFolder(const std::u16string& signaturePath);

// The reference's name with its %XX escapes decoded, read as UTF-8 or, when that is not valid
// UTF-8, as Windows-1250 (signatures made on Windows).
std::u16string DecodedReferenceName(const std::u16string& reference);

// "file:///" followed by folder + decoded name when that regular file exists and stays inside
// the folder (the name is relative, has no ".." step and no symbolic link leads out); else the
// empty text, and the user is asked for the file later.
std::u16string ReferencedFileAddress(const std::u16string& folder, const std::u16string& reference);

// Whether the reference is written as an address with a scheme ("file:///...", "http://..."),
// which the engine would read by itself when no file is registered under that name.
bool ReferenceNamesAnAddress(const std::u16string& reference);

// The address the engine reads a local file by: "file:///" and the path, whose own leading "/"
// is the third one; a text that already is a "file:///" or "http://" address stays as it is.
std::u16string LocalFileAddress(const std::u16string& path);
