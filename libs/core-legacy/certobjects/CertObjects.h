// The certificate-object layer the older core selects certificates through: a store, its
// certificate collections (search by SHA-1 thumbprint, by private key, and the selection
// dialog), one certificate's private key and display, and base64 utilities. It is its own
// library (libKZ4CertObjects.so), loaded by the older core by absolute path from its own folder;
// a program without it has no certificate objects, and the older core's members say so.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "CertContext.h"
#include "KeyHandle.h"

namespace kz4::certobjects {

// An ordered collection of certificates (store order).
class Certificates {
 public:
  virtual ~Certificates() = default;
  virtual size_t Count() const = 0;
  // Null past the end.
  virtual kz4::certstore::CertContextPtr Item(size_t index) const = 0;
  // The certificates whose SHA-1 thumbprint the hexadecimal text names (letter case, blanks and
  // colons do not matter); valid and invalid certificates alike.
  virtual std::unique_ptr<Certificates> FindBySha1(std::u16string_view thumbprint) const = 0;
  // The certificates that have a private key in the stores.
  virtual std::unique_ptr<Certificates> FindWithPrivateKey() const = 0;
  // Only the certificates valid now.
  virtual std::unique_ptr<Certificates> ValidOnly() const = 0;
  // The selection dialog over the collection, single choice: a collection of the chosen
  // certificate, or null when the user cancels or no dialog can be shown.
  virtual std::unique_ptr<Certificates> Select(std::u16string_view title,
                                               std::u16string_view prompt) const = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual std::unique_ptr<Certificates> AllCertificates() const = 0;
};

class Library {
 public:
  virtual ~Library() = default;
  // The current user's store of that name, read-only; null when it cannot be opened.
  virtual std::unique_ptr<Store> OpenStore(std::string_view name) = 0;
  // The certificate's private key from the key folder; empty when it has none.
  virtual kz4::certstore::KeyHandle PrivateKey(const kz4::certstore::CertContext& cert) = 0;
  // Shows the certificate; false when no window can be shown.
  virtual bool Display(const kz4::certstore::CertContext& cert) = 0;
  // Base64 of the text's UTF-8 bytes (CR LF line breaks), and back.
  virtual std::u16string Base64Encode(std::u16string_view text) = 0;
  virtual std::u16string Base64Decode(std::u16string_view text) = 0;
};

}  // namespace kz4::certobjects

// The library's one entry point: its process-wide object, owned by the library.
extern "C" {
typedef kz4::certobjects::Library* (*KZ4CertObjectsEntry)();
}
inline constexpr const char* kKZ4CertObjectsEntryName = "KZ4CertObjectsLibrary";
