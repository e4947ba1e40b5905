// The one table of XML-DSig algorithm URIs the verifier implements.
#include "XmlDsigAlgorithms.h"

#include <openssl/evp.h>

#include <array>

namespace {

// The lookups return pointers into this table, which stay valid for the whole run. Each length
// must equal the output size of the digest MessageDigestOf gives for the same hash type, or
// DigestBytes returns nothing. The lengths must also differ from one another, because
// DigestOfLength stops at the first match.
constexpr std::array<XmlDsigDigest, 4> kDigests = {{
    {"http://www.w3.org/2000/09/xmldsig#sha1", "http://www.w3.org/2000/09/xmldsig#rsa-sha1", 20,
     kReaderHashSha1},
    {"http://www.w3.org/2001/04/xmlenc#sha256",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", 32, kReaderHashSha256},
    {"http://www.w3.org/2001/04/xmldsig-more#sha384",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", 48, kReaderHashSha384},
    {"http://www.w3.org/2001/04/xmlenc#sha512",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", 64, kReaderHashSha512},
}};

// The flags say whether the form is exclusive and whether it keeps comments. URIs are compared
// whole, so the "#" that ends the plain exclusive URI is part of the match.
constexpr std::array<XmlDsigCanonicalization, 4> kCanonicalizations = {{
    {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", false, false},
    {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", false, true},
    {"http://www.w3.org/2001/10/xml-exc-c14n#", true, false},
    {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", true, true},
}};

constexpr std::string_view kAncestorFilter = "not(ancestor-or-self::";

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  // A non-blank exists here, so the second search cannot fail. For " ab " first is 1 and the last
  // non-blank is 2, giving 2 - 1 + 1 = 2 characters.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A qualified name as far as the filter needs one: no blanks, brackets, quotes or operators.
bool IsPlainName(std::string_view name) {
  // Refusing these characters keeps longer expressions out: "not(ancestor-or-self::a) or not(b)"
  // has the right start and end, but leaves "a) or not(b" as the name, which fails on its bracket
  // and blanks.
  return !name.empty() && name.find_first_of(" \t\r\n()[]/|'\"=<>!@*,") == std::string_view::npos;
}

}  // namespace

const EVP_MD* MessageDigestOf(int32_t hashType) {
  switch (hashType) {
    case kReaderHashSha1:
      return EVP_sha1();
    case kReaderHashSha256:
      return EVP_sha256();
    case kReaderHashSha384:
      return EVP_sha384();
    case kReaderHashSha512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

const XmlDsigDigest* DigestOfUri(std::string_view uri) {
  for (const XmlDsigDigest& digest : kDigests) {
    if (digest.digestUri == uri) {
      return &digest;
    }
  }
  return nullptr;
}

const XmlDsigDigest* DigestOfSignatureUri(std::string_view uri) {
  for (const XmlDsigDigest& digest : kDigests) {
    if (digest.signatureUri == uri) {
      return &digest;
    }
  }
  return nullptr;
}

const XmlDsigDigest* DigestOfLength(size_t length) {
  for (const XmlDsigDigest& digest : kDigests) {
    if (digest.length == length) {
      return &digest;
    }
  }
  return nullptr;
}

const XmlDsigDigest* DigestOfHashType(int32_t hashType) {
  for (const XmlDsigDigest& digest : kDigests) {
    if (digest.hashType == hashType) {
      return &digest;
    }
  }
  return nullptr;
}

std::vector<unsigned char> DigestBytes(const XmlDsigDigest& digest, const unsigned char* data,
                                       size_t length) {
  const EVP_MD* md = MessageDigestOf(digest.hashType);
  std::vector<unsigned char> out(digest.length);
  unsigned int written = 0;
  // Empty input may come with a null pointer, so the address of this byte is passed with a count
  // of zero; the result is the digest of no bytes, not a failure.
  const unsigned char empty = 0;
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
  if (!expression.starts_with(kAncestorFilter) || !expression.ends_with(")")) {
    return {};
  }
  // The prefix ends in ":" and the expression in ")", so they cannot overlap and the subtraction
  // cannot wrap. For "not(ancestor-or-self::ds:Signature)" it is 35 - 22 - 1 = 12, the length of
  // "ds:Signature".
  const std::string_view name = TrimBlanks(
      expression.substr(kAncestorFilter.size(), expression.size() - kAncestorFilter.size() - 1));
  return IsPlainName(name) ? std::string(name) : std::string();
}

bool IsImplementedTransform(std::string_view algorithm, std::string_view xpath) {
  if (algorithm == kEnvelopedSignatureTransform || algorithm == kBase64Transform ||
      CanonicalizationOfUri(algorithm) != nullptr) {
    return true;
  }
  // An XPath transform counts as implemented only when its expression is the one form
  // EnvelopedFilterName reads; for the algorithms above, xpath is ignored.
  return algorithm == kXPathTransform && !EnvelopedFilterName(xpath).empty();
}
