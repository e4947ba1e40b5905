// The one table of the hash algorithms the suite knows: per algorithm its hash type code, digest
// length, XML-DSig DigestMethod and RSA SignatureMethod URIs and OpenSSL's message digest, with
// lookups by code, by URI and by length. Every other place that needs one of these facts asks
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct evp_md_st;

namespace kz4::hash {

// Hash type codes of the process-wide hash choice, the digest helpers and the signature reader.
inline constexpr int32_t kSha1 = 0;
inline constexpr int32_t kSha256 = 1;
inline constexpr int32_t kSha384 = 2;
inline constexpr int32_t kSha512 = 3;

struct HashAlgorithm {
  // The hash type code; none for an algorithm only a signing-certificate digest may name. The
  // signature reader implements exactly the algorithms that have a code.
  std::optional<int32_t> hashType;
  // Whether the hash choice takes the code and the code-driven digest helpers compute it.
  bool selectable;
  size_t length;  // bytes of a digest value
  // The URIs view string literals, so data() is a terminated text.
  std::string_view digestUri;           // DigestMethod
  std::string_view signatureUri;        // SignatureMethod of RSA PKCS#1 v1.5 with this hash
  const evp_md_st* (*messageDigest)();  // OpenSSL's digest
};

// Every row of the table.
std::span<const HashAlgorithm> AllHashAlgorithms();

// The algorithm of a hash type code; null for an unknown code.
const HashAlgorithm* HashOfType(int32_t hashType);
// The algorithm a DigestMethod Algorithm names exactly; null for any other text.
const HashAlgorithm* HashOfDigestUri(std::string_view uri);
// The algorithm of an RSA SignatureMethod Algorithm; null for any other text (HMAC, DSA...).
const HashAlgorithm* HashOfSignatureUri(std::string_view uri);
// The algorithm whose digest values have this length; null for any other length.
const HashAlgorithm* HashOfLength(size_t length);

// The algorithm of a code the hash choice takes; null for any other code.
const HashAlgorithm* SelectableHashOfType(int32_t hashType);
// The algorithm of a code the hash choice takes; SHA-1, the signer's default, for any other code.
const HashAlgorithm& SelectableHashOrSha1(int32_t hashType);
// The code of the selectable algorithm whose digests have this length; none for another length.
std::optional<int32_t> SelectableHashTypeOfLength(size_t length);

}  // namespace kz4::hash
