// Certificates made at test time with the openssl command, in a folder of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace kz4test {

// Runs openssl with the arguments; fails the calling test and returns "" when it does not exit 0.
std::string OpenSsl(const std::vector<std::string>& args, const std::string& input = {});

struct MadeCertificate {
  std::filesystem::path pem;
  std::vector<uint8_t> der;
};

class TestCertificates {
 public:
  TestCertificates();

  // A self-signed certificate (P-256 key) with the subject in openssl's "/K=v" form (multi-valued
  // RDNs allowed), only the extensions given (lines of an openssl extension section) and the
  // serial given in hex.
  MadeCertificate Make(const std::string& name, const std::string& subject,
                       const std::string& extensions, const std::string& serialHex = "01");

  const TempDir& dir() const { return m_dir; }

 private:
  TempDir m_dir;
  std::filesystem::path m_key;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace kz4test
