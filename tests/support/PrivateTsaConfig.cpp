/*
 * Copies the configuration text with its serial line pointed at a counter file in the caller's
 * folder, then writes that counter and the copy side by side. Without a serial line it records a
 * test failure and answers the original's path.
 */
#include "PrivateTsaConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempDir.h"

namespace kz4test {

namespace {

void Write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) {
    ADD_FAILURE() << "cannot write " << file;
  }
}

}  // namespace

std::filesystem::path PrivateTsaConfig(const std::filesystem::path& pki,
                                       const std::filesystem::path& folder) {
  std::string config = ReadFileBytes(pki / "tsa.cnf");
  const size_t serialLine = config.find("\nserial");
  if (serialLine == std::string::npos) {
    ADD_FAILURE() << "no serial line in " << pki / "tsa.cnf";
    return pki / "tsa.cnf";
  }
  // The match starts at the line break before "serial", so the search and the replacement begin
  // one character later and both line breaks stay.
  const size_t lineEnd = config.find('\n', serialLine + 1);
  config.replace(serialLine + 1, lineEnd - serialLine - 1,
                 "serial = " + (folder / "tsaserial").string());
  Write(folder / "tsaserial", "01\n");
  Write(folder / "tsa.cnf", config);
  return folder / "tsa.cnf";
}

}  // namespace kz4test
