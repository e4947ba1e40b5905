// Digests by hash type code, file and address digests, and random bytes for the protocol clients
// and the signature engine. Hash type codes: 0 SHA-1, 1 SHA-256, 3 SHA-512; any other code (2
// included) selects no algorithm and gives an empty digest.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The digest of the bytes; empty for an unsupported type or a failed SHA-1 computation.
std::vector<unsigned char> ComputeDigest(const unsigned char* data, size_t length, int hashType);
// As ComputeDigest; a failed SHA-1 computation also writes "Sha1 error" into errorText.
std::vector<unsigned char> ComputeDigestEx(const unsigned char* data, size_t length,
                                           std::string& errorText, int hashType);

// The whole file, read as a document's file is (a regular file, at most the HTTP layer's body
// cap): 0 success, -1 not opened (missing, or not a regular file: a device, FIFO, /proc or /sys
// file), -3 empty (or too long), -4 short read, -5 failure.
int ReadLocalFile(const char* path, std::vector<unsigned char>& bytes);

// Digest of a local file (a path, without "file:///"), a regular file as ReadLocalFile reads,
// read in pieces whatever its length (a file signed or verified by reference is never held
// whole); empty with the reason on failure.
std::vector<unsigned char> ComputeFileDigest(const char* path, std::string& errorText,
                                             int hashType);

// As ComputeFileDigest, for a file that stands for a document that is elsewhere read whole (a
// signature policy): longer than the HTTP layer's body cap is refused as too long, as that read
// would refuse it.
std::vector<unsigned char> ComputeDocumentFileDigest(const char* path, std::string& errorText,
                                                     int hashType);

// Digest of the content behind an "http://" or "https://" address; empty with the reason on
// failure. The error text is emptied once the content has been fetched.
std::vector<unsigned char> ReadFileOrUrl(const char* address, std::string& errorText, int hashType);

// n bytes from the system's random generator (zero bytes if it fails).
std::vector<unsigned char> GenerateRandomBytes(size_t n);
