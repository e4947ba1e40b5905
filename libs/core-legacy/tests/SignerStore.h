// A certificate store root of the test's own, made from the test PKI: "MY" holds the signer
// (with its private key), the intermediate and the root (without keys). The store root is put
// back when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace kz4test {

class SignerStore {
 public:
  explicit SignerStore(const std::filesystem::path& pki);
  ~SignerStore();
  SignerStore(const SignerStore&) = delete;
  SignerStore& operator=(const SignerStore&) = delete;

  const TempDir& Dir() const { return m_dir; }
  const std::filesystem::path& Pki() const { return m_pki; }
  // Upper-case hexadecimal SHA-1 thumbprint of a PKI certificate ("signer.der").
  std::string Sha1(const char* derName) const;
  std::vector<uint8_t> Der(const char* derName) const;

 private:
  std::filesystem::path m_pki;
  TempDir m_dir;
};

}  // namespace kz4test
