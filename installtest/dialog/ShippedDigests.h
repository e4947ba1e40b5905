// The digests the shipped libraries must have, built into the program: the shipped folder is
// checked against them, never against digests read from a file beside the libraries.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kz4::installtest {

class CInstallChecker;

// The built-in digest of a shipped library's file name (40 upper-case hexadecimal digits), or
// nothing for a name the program does not ship.
using ShippedDigestLookup = std::function<std::optional<std::string>(std::string_view fileName)>;

// The program's own table, generated when the libraries were built.
std::optional<std::string> BuiltInShippedDigest(std::string_view fileName);

// Replaces the digests of the checker's file list by the built-in ones; false when a listed name
// has none.
bool ApplyShippedDigests(CInstallChecker& checker, const ShippedDigestLookup& lookup);

}  // namespace kz4::installtest
