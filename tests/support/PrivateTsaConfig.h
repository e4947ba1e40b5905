// A copy of the test authority's `openssl ts -reply` configuration with a serial counter of its
// own. Every reply advances the counter file; tests that reply offline while the loopback "tsa"
// server (or another test) replies too must not share it: a torn read of the counter makes
// openssl answer a rejection instead of a token.
#pragma once

#include <filesystem>

namespace kz4test {

// Writes tsa.cnf and tsaserial into the folder and answers the configuration's path.
std::filesystem::path PrivateTsaConfig(const std::filesystem::path& pki,
                                       const std::filesystem::path& folder);

}  // namespace kz4test
