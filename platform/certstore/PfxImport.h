// Reading a PFX (PKCS#12) file: the certificate with its private key and the other certificates
// it carries, kept in memory, and optionally saved into the "MY" store with a new key container.
// Old files (RC2-40, 3DES) need OpenSSL's legacy provider, which is loaded on first use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "CertContext.h"
#include "OpenSslOwned.h"

namespace kz4::certstore {

enum class PfxResult {
  Ok,
  Malformed,      // not a PKCS#12 structure
  WrongPassword,  // the integrity check failed with the password given
  NoKey,          // readable, but without a private key and its certificate
  StoreError,     // the key or the certificate could not be saved
  // The MAC or a key derivation asks for more iterations than PfxMaxIterations() allows;
  // refused before the password is tried.
  TooManyIterations,
};

struct PfxContents {
  CertContextPtr certificate;  // the one that belongs to the key
  kz4::openssl::EvpPkeyPtr key;
  std::vector<CertContextPtr> others;  // the chain certificates in the file, as they come
  std::string keyContainer;            // set by ImportIntoMyStore
};

class PfxImport {
 public:
  // The password is UTF-8 (OpenSSL turns it into the BMPString the file's MAC is made with).
  // It is wiped (OPENSSL_cleanse) and cleared before this returns, whatever the outcome.
  static PfxResult Read(std::span<const uint8_t> pfx, std::string& password, PfxContents* out);

  // Read, then the key into a new key container, the certificate into "MY" with that
  // container as its key-container property, and the other certificates into "CA".
  static PfxResult ImportIntoMyStore(std::span<const uint8_t> pfx, std::string& password,
                                     PfxContents* out);

  // The store half of ImportIntoMyStore, for a certificate and key that came some other way: the
  // key into a new key container (set in contents.keyContainer), the certificate into "MY" with
  // that container, the others into "CA". A certificate that was there already keeps only the
  // new container: the key file of its old one is removed. Ok or StoreError.
  static PfxResult SaveIntoMyStore(PfxContents& contents);
  // For a key that came with certificates some other way (contents.key set): the first of them
  // the key belongs to becomes contents.certificate, the others, in order, contents.others.
  // False when the key belongs to none.
  static bool PairWithKey(std::vector<CertContextPtr> certificates, PfxContents& contents);
};

}  // namespace kz4::certstore
