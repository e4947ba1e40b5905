// The algorithms the verifier implements, named by their XML-DSig URIs: digests and RSA
// signature methods (the hash algorithm table's rows that have a hash type code),
// canonicalisation methods and transforms. A URI outside them is not implemented and its
// signature is refused, never read as some other algorithm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HashAlgorithms.h"

// A digest the verifier implements: a row of the hash algorithm table that has a hash type code.
// A type of its own, as the exported class names it.
struct XmlDsigDigest : kz4::hash::HashAlgorithm {};

// The digest a DigestMethod Algorithm names; null for any other text.
const XmlDsigDigest* DigestOfUri(std::string_view uri);
// The digest of an RSA SignatureMethod Algorithm; null for any other text (HMAC, DSA, ECDSA...).
const XmlDsigDigest* DigestOfSignatureUri(std::string_view uri);
// The digest whose values have this length; null for any other length.
const XmlDsigDigest* DigestOfLength(size_t length);
// How a text names the digest: its URI's name after the "#", the letters capitalised and set
// apart from the number ("SHA-1", "SHA-256").
std::string DigestNameOf(const XmlDsigDigest& digest);
// The name of the digest whose values have this length; "SHA-1" for any other length.
std::string DigestNameOfLength(size_t length);
// The digest of the reader's hash type code; null for an unknown code.
const XmlDsigDigest* DigestOfHashType(int32_t hashType);

// OpenSSL's message digest of the reader's hash type code; null for an unknown code.
const evp_md_st* MessageDigestOf(int32_t hashType);

// The digest of the bytes with the algorithm; empty when the digest cannot be made.
std::vector<unsigned char> DigestBytes(const XmlDsigDigest& digest, const unsigned char* data,
                                       size_t length);

// Canonical XML 1.0 or Exclusive Canonical XML 1.0, each with or without comments.
struct XmlDsigCanonicalization {
  std::string_view uri;
  bool exclusive;
  bool withComments;
};
// The canonicalisation a CanonicalizationMethod or Transform Algorithm names; null otherwise.
const XmlDsigCanonicalization* CanonicalizationOfUri(std::string_view uri);

// The qualified name NAME of an XPath expression "not(ancestor-or-self::NAME)" (blanks around
// the expression and the name allowed); empty for any other expression.
std::string EnvelopedFilterName(std::string_view xpath);

// How a failure text names an algorithm the verifier refuses: the family of a known one it does
// not implement ("ECDSA", "RSASSA-PSS", "Canonical XML 1.1", "XPath Filter 2.0") followed by its
// URI in brackets, so that a reader of the text sees what was refused; the URI alone for any
// other.
std::string RefusedAlgorithmName(std::string_view uri);

// Whether a Transform Algorithm is one the verifier carries out: the enveloped-signature
// transform, base64, a canonicalisation, or XPath holding the enveloped filter
// "not(ancestor-or-self::NAME)" (xpath is the text of the transform's XPath element).
bool IsImplementedTransform(std::string_view algorithm, std::string_view xpath);
