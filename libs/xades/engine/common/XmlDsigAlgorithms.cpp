// The XML-DSig algorithms the verifier implements: the digests of the hash algorithm table that
// have a hash type code, the canonicalisation methods and the transforms.
#include "XmlDsigAlgorithms.h"

#include <openssl/evp.h>

#include <array>
#include <string>

#include "XmlUris.h"

namespace {

// Turns algorithm URIs, hash type codes and digest lengths into the digests and canonicalisations
// the verifier can carry out, and builds the names its texts use for them. Each digest look-up
// asks the hash algorithm table for a row and passes it to Implemented, which swaps it for the
// matching entry of a list built once. Null runs through that chain as the answer for anything
// unknown, so callers must test the pointer. The pointers lead to static storage and are not owned
// by the caller.
constexpr std::array<XmlDsigCanonicalization, 4> kCanonicalizations = {{
    {kz4::uri::kC14n, false, false},
    {kz4::uri::kC14nWithComments, false, true},
    {kz4::uri::kExclusiveC14n, true, false},
    {kz4::uri::kExclusiveC14nWithComments, true, true},
}};

constexpr std::string_view kAncestorFilter = "not(ancestor-or-self::";

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  // A non-blank exists here, so the search from the end cannot fail: " a b " gives first 1 and
  // last 3, hence three characters, "a b".
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A qualified name as far as the filter needs one: no blanks, brackets, quotes or operators.
bool IsPlainName(std::string_view name) {
  // Refusing brackets and blanks keeps out longer expressions that share the filter's start and
  // end: "not(ancestor-or-self::a) or (b)" would leave "a) or (b" as the name. The colon is
  // allowed, for prefixed names.
  return !name.empty() && name.find_first_of(" \t\r\n()[]/|'\"=<>!@*,") == std::string_view::npos;
}

// The digests the reader implements: the table's rows that have a hash type code.
const std::vector<XmlDsigDigest>& ImplementedDigests() {
  // Filled on the first call and unchanged afterwards, so pointers to its elements stay valid.
  static const std::vector<XmlDsigDigest> digests = [] {
    std::vector<XmlDsigDigest> typed;
    for (const kz4::hash::HashAlgorithm& row : kz4::hash::AllHashAlgorithms()) {
      if (row.hashType.has_value()) {
        typed.push_back(XmlDsigDigest{row});
      }
    }
    return typed;
  }();
  return digests;
}

// The implemented digest of a row of the table; null for none or a row the reader lacks.
const XmlDsigDigest* Implemented(const kz4::hash::HashAlgorithm* row) {
  for (const XmlDsigDigest& digest : ImplementedDigests()) {
    // The list holds copies, so rows are matched by hash type code, not by address.
    if (row != nullptr && row->hashType.has_value() && digest.hashType == row->hashType) {
      return &digest;
    }
  }
  return nullptr;
}

}  // namespace

const EVP_MD* MessageDigestOf(int32_t hashType) {
  const XmlDsigDigest* digest = DigestOfHashType(hashType);
  return digest == nullptr ? nullptr : digest->messageDigest();
}

const XmlDsigDigest* DigestOfUri(std::string_view uri) {
  return Implemented(kz4::hash::HashOfDigestUri(uri));
}

const XmlDsigDigest* DigestOfSignatureUri(std::string_view uri) {
  return Implemented(kz4::hash::HashOfSignatureUri(uri));
}

const XmlDsigDigest* DigestOfLength(size_t length) {
  return Implemented(kz4::hash::HashOfLength(length));
}

std::string DigestNameOf(const XmlDsigDigest& digest) {
  const std::string_view uri = digest.digestUri;
  // Without a "#", rfind gives npos and adding 1 wraps to 0, which keeps the whole URI.
  const std::string_view fragment = uri.substr(uri.rfind('#') + 1);
  std::string name;
  for (const char c : fragment) {
    // A hyphen goes in only where a digit follows a non-digit: "sha256" becomes "SHA-256", with
    // none between 2, 5 and 6.
    if (c >= '0' && c <= '9' && !name.empty() && !(name.back() >= '0' && name.back() <= '9')) {
      name += '-';
    }
    name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return name;
}

std::string DigestNameOfLength(size_t length) {
  const XmlDsigDigest* digest = DigestOfLength(length);
  return digest == nullptr ? std::string("SHA-1") : DigestNameOf(*digest);
}

const XmlDsigDigest* DigestOfHashType(int32_t hashType) {
  return Implemented(kz4::hash::HashOfType(hashType));
}

std::vector<unsigned char> DigestBytes(const XmlDsigDigest& digest, const unsigned char* data,
                                       size_t length) {
  const EVP_MD* md = digest.messageDigest();
  std::vector<unsigned char> out(digest.length);
  unsigned int written = 0;
  const unsigned char empty = 0;
  // For empty input data may be null, so the address of a real byte is passed with length 0.
  if (md == nullptr ||
      EVP_Digest(length == 0 ? &empty : data, length, out.data(), &written, md, nullptr) != 1 ||
      written != digest.length) {
    return {};
  }
  return out;
}

const XmlDsigCanonicalization* CanonicalizationOfUri(std::string_view uri) {
  for (const XmlDsigCanonicalization& canonicalization : kCanonicalizations) {
    if (canonicalization.uri == uri) {
      return &canonicalization;
    }
  }
  return nullptr;
}

std::string EnvelopedFilterName(std::string_view xpath) {
  const std::string_view expression = TrimBlanks(xpath);
  // The prefix ends in "::", so the closing bracket lies behind it and the length computed below
  // cannot underflow. "not(ancestor-or-self::ds:Signature)" has 35 characters, less 22 and 1
  // leaves the 12 of "ds:Signature".
  if (!expression.starts_with(kAncestorFilter) || !expression.ends_with(")")) {
    return {};
  }
  const std::string_view name = TrimBlanks(
      expression.substr(kAncestorFilter.size(), expression.size() - kAncestorFilter.size() - 1));
  return IsPlainName(name) ? std::string(name) : std::string();
}

std::string RefusedAlgorithmName(std::string_view uri) {
  std::string_view family;
  const size_t fragment = uri.find('#');
  const std::string_view name =
      fragment == std::string_view::npos ? std::string_view() : uri.substr(fragment + 1);
  // Only the part after "#" decides here: "urn:x#ecdsa-sha256" gives "ECDSA (urn:x#ecdsa-sha256)".
  if (name.starts_with("ecdsa-")) {
    family = "ECDSA";
  } else if (name.ends_with("-rsa-MGF1") || name == "rsa-pss") {
    // RFC 6931's "sha256-rsa-MGF1" and its kin, and XML Signature 1.1's "rsa-pss".
    family = "RSASSA-PSS";
  } else if (uri == kz4::uri::kC14n11) {
    family = "Canonical XML 1.1";
  } else if (uri == kz4::uri::kC14n11WithComments) {
    family = "Canonical XML 1.1 with comments";
  } else if (uri == kz4::uri::kXPathFilter2) {
    family = "XPath Filter 2.0";
  }
  return family.empty() ? std::string(uri) : std::string(family) + " (" + std::string(uri) + ")";
}

bool IsImplementedTransform(std::string_view algorithm, std::string_view xpath) {
  if (algorithm == kz4::uri::kEnvelopedSignature || algorithm == kz4::uri::kBase64Transform ||
      CanonicalizationOfUri(algorithm) != nullptr) {
    return true;
  }
  // An empty filter name means the expression has another form; xpath plays no part for the other
  // transforms.
  return algorithm == kz4::uri::kXPathTransform && !EnvelopedFilterName(xpath).empty();
}
