// The hash algorithm table and its lookups.
#include "HashAlgorithms.h"

#include <openssl/evp.h>

#include <array>

#include "XmlUris.h"

namespace kz4::hash {
namespace {

// The SHA-1 methods are named in the XML-DSig namespace itself.
constexpr auto kSha1DigestUri = kz4::uri::Join(kz4::uri::kXmlDsig, "sha1");
constexpr auto kRsaSha1Uri = kz4::uri::Join(kz4::uri::kXmlDsig, "rsa-sha1");

// Drops the joined array's last element, its terminating zero; with it in the view, no comparison
// with a plain URI text would match. The view points into a namespace constant, so it stays valid.
constexpr std::string_view TextOf(const auto& joined) { return {joined.data(), joined.size() - 1}; }

// SHA-1 must stay the first row, because SelectableHashOrSha1 falls back to front().
constexpr std::array<HashAlgorithm, 5> kHashAlgorithms = {{
    {kSha1, true, 20, TextOf(kSha1DigestUri), TextOf(kRsaSha1Uri), EVP_sha1},
    {std::nullopt, false, 28, "http://www.w3.org/2001/04/xmldsig-more#sha224",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", EVP_sha224},
    {kSha256, true, 32, "http://www.w3.org/2001/04/xmlenc#sha256",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", EVP_sha256},
    {kSha384, false, 48, "http://www.w3.org/2001/04/xmldsig-more#sha384",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", EVP_sha384},
    {kSha512, true, 64, "http://www.w3.org/2001/04/xmlenc#sha512",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", EVP_sha512},
}};

// The first matching row wins, so codes, lengths and URIs have to stay unique across the rows. The
// pointer leads into the constant table and is not to be freed.
template <typename Matches>
const HashAlgorithm* FirstWhere(Matches matches) {
  for (const HashAlgorithm& algorithm : kHashAlgorithms) {
    if (matches(algorithm)) {
      return &algorithm;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const HashAlgorithm> AllHashAlgorithms() { return kHashAlgorithms; }

const HashAlgorithm* HashOfType(int32_t hashType) {
  // An empty optional equals no number, so the row without a code is not found here, whatever code
  // is asked for.
  return FirstWhere([hashType](const HashAlgorithm& a) { return a.hashType == hashType; });
}

const HashAlgorithm* HashOfDigestUri(std::string_view uri) {
  return FirstWhere([uri](const HashAlgorithm& a) { return a.digestUri == uri; });
}

const HashAlgorithm* HashOfSignatureUri(std::string_view uri) {
  return FirstWhere([uri](const HashAlgorithm& a) { return a.signatureUri == uri; });
}

const HashAlgorithm* HashOfLength(size_t length) {
  return FirstWhere([length](const HashAlgorithm& a) { return a.length == length; });
}

const HashAlgorithm* SelectableHashOfType(int32_t hashType) {
  const HashAlgorithm* algorithm = HashOfType(hashType);
  // Code 2 (SHA-384) has a row but is not selectable, so it gives null here although HashOfType
  // finds it.
  return algorithm != nullptr && algorithm->selectable ? algorithm : nullptr;
}

const HashAlgorithm& SelectableHashOrSha1(int32_t hashType) {
  const HashAlgorithm* algorithm = SelectableHashOfType(hashType);
  return algorithm != nullptr ? *algorithm : kHashAlgorithms.front();
}

std::optional<int32_t> SelectableHashTypeOfLength(size_t length) {
  const HashAlgorithm* algorithm = HashOfLength(length);
  // Length 32 gives code 1; lengths 28 and 48 find a row but give none, as neither is selectable.
  if (algorithm == nullptr || !algorithm->selectable) {
    return std::nullopt;
  }
  return algorithm->hashType;
}

}  // namespace kz4::hash
