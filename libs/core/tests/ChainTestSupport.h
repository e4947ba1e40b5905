// Shared set-up of the validity, carried-certificate and trusted-list tests: stores in a
// temporary folder, a carried-certificate folder, environment settings, times relative to now,
// and small CAs made with openssl.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FileTime.h"
#include "KZ4Certificate.h"
#include "StoreTestRoot.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace kz4test {

using Bytes = std::vector<uint8_t>;

// Now plus the days, as a file time.
kz4::win::FileTime DaysFromNow(double days);

// The stores of one test, and an empty carried-certificate folder of its own (the product's
// table must not decide a test's outcome).
class ChainStores {
 public:
  ChainStores();
  // Adds the DER certificate file to the user part of the store ("CA", "ROOT").
  void AddCertificate(const std::string& store, const std::filesystem::path& der) const;
  // Adds the DER CRL file to "CA".
  void AddCrl(const std::filesystem::path& der) const;
  const std::filesystem::path& CarriedDir() const { return m_carried.path(); }

 private:
  StoreTestRoot m_root;
  TempDir m_carried;
  ScopedEnv m_carriedEnv;
};

// A CA with a key of its own (P-256), made with openssl in a temporary folder.
class MiniCa {
 public:
  // Self-signed with the subject in openssl's "/K=v" form.
  explicit MiniCa(const std::string& subject);
  // A certificate issued by this CA (valid now .. now+30d) with the extension lines given;
  // returns its DER file.
  std::filesystem::path Issue(const std::string& name, const std::string& subject,
                              const std::string& extensions = "") const;
  const std::filesystem::path& der() const { return m_der; }
  const std::filesystem::path& pem() const { return m_pem; }
  const std::filesystem::path& dir() const { return m_dir.path(); }

 private:
  TempDir m_dir;
  std::filesystem::path m_key;
  std::filesystem::path m_pem;
  std::filesystem::path m_der;
};

// Issues a certificate with `issuerCrt` and `issuerKey` (PEM files) for the key `subjectKey`;
// the DER certificate is written to `outDer`.
void IssueWith(const std::filesystem::path& issuerCrt, const std::filesystem::path& issuerKey,
               const std::filesystem::path& subjectKey, const std::string& subject,
               const std::string& extensions, const std::filesystem::path& outDer);

std::string Base64Of(const Bytes& der);

// The object's error description ("" when it has none).
std::string Description(const KZ4Certificate& cert);
std::string Description(const KZ4Error& record);

}  // namespace kz4test
