// A store root of a test's own for the chooser: the test PKI's certificates placed in "MY",
// "CA" and "ROOT" as a case asks, keys saved for those that should have one, and no system part.
// Also small readers of what the openssl command says about a certificate.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace kz4test {

struct ChooserStoreLayout {
  std::vector<std::string> my;       // PKI names (signer, tsa, ...) in store order
  std::vector<std::string> withKey;  // those of `my` whose key is saved
  std::vector<std::string> ca;
  std::vector<std::string> root;
};

class ChooserTestStore {
 public:
  ChooserTestStore(const std::filesystem::path& pki, const ChooserStoreLayout& layout);
  ~ChooserTestStore();
  ChooserTestStore(const ChooserTestStore&) = delete;
  ChooserTestStore& operator=(const ChooserTestStore&) = delete;

  // False when a certificate or key could not be placed; `Error()` then says which.
  bool Ok() const { return m_error.empty(); }
  const std::string& Error() const { return m_error; }
  const TempDir& Dir() const { return m_dir; }
  std::vector<uint8_t> Der(const std::string& name) const;

 private:
  std::filesystem::path m_pki;
  TempDir m_dir;
  std::string m_error;
};

// The whole file, empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// What `openssl x509` prints for one field of NAME.der: "subject" or "issuer" as
// "C=PL, O=..., CN=..." (the encoded order), "startdate"/"enddate" as "YYYY-MM-DD hh:mm:ss" UTC,
// "shownstartdate"/"shownenddate" as the pages show them (kz4test::ShownLocalTime),
// "sha1" as the fingerprint with a blank after each byte, "issuerCN" as the issuer's common name.
std::string OpensslField(const std::filesystem::path& pki, const std::string& name,
                         const std::string& field);

// The password of a PFX file of the test PKI, from pfx-passwords.txt.
std::string PfxPassword(const std::filesystem::path& pki, const std::string& file);

}  // namespace kz4test
