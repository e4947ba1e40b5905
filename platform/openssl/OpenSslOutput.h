// OpenSSL's own output buffers (i2d encodings, UTF-8 conversions, decimal texts) taken over the
// moment they appear: each helper copies the result into a value of ours and frees OpenSSL's
// buffer on every way out, so no caller frees one by hand.
#pragma once

#include <openssl/asn1.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kz4::openssl {

namespace detail {

// Frees an OpenSSL allocation whose length is known, wiping it first (the encodings may hold
// private keys).
struct ClearingFree {
  size_t length = 0;
  void operator()(unsigned char* bytes) const { OPENSSL_clear_free(bytes, length); }
};

inline void FreeText(char* text) { OPENSSL_free(text); }

}  // namespace detail

// The DER encoding an i2d function gives for the object; nothing for a null object or a failed
// encoding. OpenSSL's buffer is wiped and freed before this returns.
template <typename T>
std::optional<std::vector<uint8_t>> DerBytes(int (*encode)(const T*, unsigned char**),
                                             const T* object) {
  if (object == nullptr) {
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  const int length = encode(object, &der);
  const std::unique_ptr<unsigned char, detail::ClearingFree> owner(
      der, detail::ClearingFree{length > 0 ? static_cast<size_t>(length) : 0});
  if (length <= 0 || der == nullptr) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(der, der + length);
}

// The string's characters as UTF-8 (ASN1_STRING_to_UTF8); nothing when OpenSSL cannot convert
// them.
inline std::optional<std::string> Utf8Text(const ASN1_STRING* value) {
  unsigned char* utf8 = nullptr;
  const int length = value != nullptr ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
  const std::unique_ptr<char, void (*)(char*)> owner(reinterpret_cast<char*>(utf8),
                                                      detail::FreeText);
  if (length < 0 || utf8 == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
}

// Takes over a NUL-terminated text OpenSSL allocated (BN_bn2dec and the like); nothing for null.
inline std::optional<std::string> TakeText(char* text) {
  const std::unique_ptr<char, void (*)(char*)> owner(text, detail::FreeText);
  if (text == nullptr) {
    return std::nullopt;
  }
  return std::string(text);
}

}  // namespace kz4::openssl
