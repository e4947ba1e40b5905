// The digest of a local file named by a "file:///" address, read in pieces so that a file of any
// length is digested in the same small memory. For the verifier, whose outside references name
// files that may be far larger than any document (the HTTP body cap bounds what is held whole,
// not what is digested in pieces).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/XmlDsigAlgorithms.h"

// Nothing when the address is no "file:///" address (the caller reads it as it reads the web);
// else the file's digest, empty when the file cannot be read (not a regular file) or is empty.
std::optional<std::vector<unsigned char>> DigestOfAddressedFile(const std::string& address,
                                                                const XmlDsigDigest& digest);
