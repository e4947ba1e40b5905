// The files korvandel-certs reads: regular files only, of bounded size; certificates and
// revocation lists in PEM or DER, private keys in PEM (an encrypted one asks for its password).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CertsExit.h"
#include "CrlContext.h"
#include "PfxImport.h"

class InputFiles {
 public:
  // Larger files are refused: no certificate, key or list of ours comes near it.
  static constexpr uintmax_t kMaxFileSize = 64ull * 1024 * 1024;

  // The file's bytes; nothing, with the failure in `outcome`, for a file that is missing, not a
  // regular file, too large or unreadable.
  static std::optional<std::vector<uint8_t>> Read(const std::string& path, CertsOutcome& outcome);

  // Every certificate of a PEM file in order, or the one certificate of a DER file; empty, with
  // the failure in `outcome`, when the file holds none or is broken.
  static std::vector<kz4::certstore::CertContextPtr> Certificates(const std::string& path,
                                                                  CertsOutcome& outcome);

  // The revocation list of a PEM or DER file; null, with the failure in `outcome`, otherwise.
  static kz4::certstore::CrlContextPtr Crl(const std::string& path, CertsOutcome& outcome);

  // The private key of a PEM file (PKCS#8, encrypted PKCS#8 or traditional); its password is
  // asked for only when the key is encrypted. Set into `contents.key`; false, with the failure in
  // `outcome`, otherwise.
  static bool PrivateKey(const std::string& path, kz4::certstore::PfxContents& contents,
                         CertsOutcome& outcome);
};
