/*
 * Finds a certificate in the "MY" store from typed or pasted thumbprint text. LookUpByThumbprint
 * turns the text into bytes, and the number of bytes picks the hash that each candidate is
 * compared by. The first match ends the walk and is handed out as a fresh context.
 */
#include "ThumbprintLookup.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>

#include "FolderStore.h"

namespace kz4::core {

namespace {

std::optional<uint8_t> HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return static_cast<uint8_t>(c - u'0');
  }
  if (c >= u'a' && c <= u'f') {
    return static_cast<uint8_t>(c - u'a' + 10);
  }
  if (c >= u'A' && c <= u'F') {
    return static_cast<uint8_t>(c - u'A' + 10);
  }
  return std::nullopt;
}

// SHA-1 (20 bytes) or MD5 (16 bytes) of the certificate; empty for any other length.
std::vector<uint8_t> HashOfLength(const kz4::certstore::CertContext& cert, size_t length) {
  const EVP_MD* md = nullptr;
  if (length == 20) {
    md = EVP_sha1();
  } else if (length == 16) {
    md = EVP_md5();
  } else {
    return {};
  }
  std::vector<uint8_t> hash(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (X509_digest(cert.Certificate(), md, hash.data(), &size) != 1) {
    return {};
  }
  hash.resize(size);
  return hash;
}

}  // namespace

std::vector<uint8_t> ThumbprintBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  // A skipped character leaves the waiting digit in place. "a 9:4f3" gives A9 and 4F: `a` waits
  // across the blank for `9`, and the last `3` finds no partner.
  int high = -1;  // the first digit of a pair, -1 while none is waiting
  for (const char16_t c : text) {
    const auto digit = HexDigit(c);
    if (!digit) {
      continue;
    }
    if (high >= 0) {
      bytes.push_back(static_cast<uint8_t>((high << 4) | *digit));
      high = -1;
    } else {
      high = *digit;
    }
  }
  return bytes;
}

int LookUpByThumbprint(std::u16string_view thumbprint, int anyCertificate,
                       kz4::certstore::CertContextPtr* out) {
  using kz4::certstore::CertProperty;
  if (out == nullptr) {
    return kLookupNoDigits;
  }
  // The store is opened before the text is read, so a closed store is reported even for text
  // without digits.
  const auto store = kz4::certstore::FolderStore::Open("MY");
  if (!store) {
    return kLookupStoreClosed;
  }
  const std::vector<uint8_t> wanted = ThumbprintBytes(thumbprint);
  if (wanted.empty()) {
    return kLookupNoDigits;
  }
  for (const auto& cert : store->Snapshot().Certificates()) {
    if (anyCertificate == 0 && !store->GetProperty(*cert, CertProperty::KeyContainer)) {
      continue;
    }
    const auto hash = HashOfLength(*cert, wanted.size());
    // An empty hash means a length that is neither 16 nor 20, or a failed digest.
    if (hash.empty() || hash != wanted) {
      continue;
    }
    auto copy = kz4::certstore::CertContext::FromDer(cert->Der());
    // A match whose DER cannot be read again ends the search; later certificates are not tried.
    if (!copy) {
      return kLookupNotFound;
    }
    *out = std::move(copy);
    return kLookupFound;
  }
  return kLookupNotFound;
}

}  // namespace kz4::core
