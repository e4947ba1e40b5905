#include "PrivateTsaConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace kz4test {

std::filesystem::path PrivateTsaConfig(const std::filesystem::path& pki, const TempDir& dir) {
  std::string config = ReadFileBytes(pki / "tsa.cnf");
  const size_t serialLine = config.find("\nserial");
  if (serialLine == std::string::npos) {
    ADD_FAILURE() << "no serial line in " << pki / "tsa.cnf";
    return pki / "tsa.cnf";
  }
  const size_t lineEnd = config.find('\n', serialLine + 1);
  config.replace(serialLine + 1, lineEnd - serialLine - 1,
                 "serial = " + (dir.path() / "tsaserial").string());
  dir.WriteFile("tsaserial", ReadFileBytes(pki / "tsaserial"));
  return dir.WriteFile("tsa.cnf", config);
}

}  // namespace kz4test
