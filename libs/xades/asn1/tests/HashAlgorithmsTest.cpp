/*
 * Checks the table of hash algorithms against a separately written list of expected rows. Each row
 * is first found by its digest URI, and the lookups by signature URI, length and type number must
 * then return that same object, not just an equal one. The selectable variants must hide rows not
 * marked selectable, and OpenSSL confirms the digest behind each row. A second test tries keys
 * that must find nothing.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <optional>
#include <string>

#include "HashAlgorithms.h"

namespace {

using kz4::hash::HashAlgorithm;

// The type number and the selectable flag are independent: SHA-224 has no number at all, while
// SHA-384 has number 2 and still is not selectable.
struct ExpectedHash {
  std::optional<int32_t> hashType;
  bool selectable;
  size_t length;
  const char* digestUri;
  const char* signatureUri;
  int nid;  // OpenSSL's identifier of the digest
};

// The lengths are all different, which is what lets a length alone identify a row. The URIs follow
// no single pattern: SHA-384 has its digest URI under xmldsig-more, SHA-256 and SHA-512 under
// xmlenc.
constexpr ExpectedHash kExpected[] = {
    {0, true, 20, "http://www.w3.org/2000/09/xmldsig#sha1",
     "http://www.w3.org/2000/09/xmldsig#rsa-sha1", NID_sha1},
    {std::nullopt, false, 28, "http://www.w3.org/2001/04/xmldsig-more#sha224",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", NID_sha224},
    {1, true, 32, "http://www.w3.org/2001/04/xmlenc#sha256",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", NID_sha256},
    {2, false, 48, "http://www.w3.org/2001/04/xmldsig-more#sha384",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", NID_sha384},
    {3, true, 64, "http://www.w3.org/2001/04/xmlenc#sha512",
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", NID_sha512},
};

TEST(HashAlgorithmsTest, EveryRowIsFoundEveryWay) {
  // The loop visits only the expected rows, so a row added to the table alone would go unnoticed
  // without this count.
  ASSERT_EQ(kz4::hash::AllHashAlgorithms().size(), std::size(kExpected));
  for (const ExpectedHash& row : kExpected) {
    SCOPED_TRACE(row.digestUri);
    const HashAlgorithm* byUri = kz4::hash::HashOfDigestUri(row.digestUri);
    ASSERT_NE(byUri, nullptr);
    EXPECT_EQ(byUri->hashType, row.hashType);
    EXPECT_EQ(byUri->selectable, row.selectable);
    EXPECT_EQ(byUri->length, row.length);
    EXPECT_EQ(byUri->signatureUri, row.signatureUri);
    // The URIs are handed out as terminated texts.
    EXPECT_STREQ(byUri->digestUri.data(), row.digestUri);
    EXPECT_STREQ(byUri->signatureUri.data(), row.signatureUri);
    ASSERT_NE(byUri->messageDigest, nullptr);
    EXPECT_EQ(EVP_MD_get_type(byUri->messageDigest()), row.nid);
    EXPECT_EQ(static_cast<size_t>(EVP_MD_get_size(byUri->messageDigest())), row.length);

    EXPECT_EQ(kz4::hash::HashOfSignatureUri(row.signatureUri), byUri);
    EXPECT_EQ(kz4::hash::HashOfLength(row.length), byUri);
    // Length 32 gives type 1, but 48 gives nothing although SHA-384 has a type number, because the
    // row is not selectable.
    EXPECT_EQ(kz4::hash::SelectableHashTypeOfLength(row.length),
              row.selectable ? row.hashType : std::nullopt);
    if (row.hashType.has_value()) {
      EXPECT_EQ(kz4::hash::HashOfType(*row.hashType), byUri);
      EXPECT_EQ(kz4::hash::SelectableHashOfType(*row.hashType), row.selectable ? byUri : nullptr);
      // This lookup returns a reference, so addresses are compared. Type 3 gives its own row; type
      // 2 is not selectable and falls back to the SHA-1 row.
      EXPECT_EQ(&kz4::hash::SelectableHashOrSha1(*row.hashType),
                row.selectable ? byUri : kz4::hash::HashOfType(0));
    }
  }
}

TEST(HashAlgorithmsTest, UnknownKeysFindNothing) {
  // Just below and just above the known numbers 0 to 3, and the largest int32_t.
  for (const int32_t type : {-1, 4, 0x7fffffff}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(kz4::hash::HashOfType(type), nullptr);
    EXPECT_EQ(kz4::hash::SelectableHashOfType(type), nullptr);
    // An unknown type gives the SHA-1 row here, where the two pointer lookups give null.
    EXPECT_EQ(kz4::hash::SelectableHashOrSha1(type).hashType, 0);
  }
  // URIs are compared exactly: no other case, no trailing text, no signature URI as a digest.
  for (const char* uri :
       {"", "http://www.w3.org/2000/09/xmldsig#SHA1", "http://www.w3.org/2001/04/xmlenc#sha256 ",
        "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
        "http://www.w3.org/2000/09/xmldsig#hmac-sha1",
        "http://www.w3.org/2001/04/xmldsig-more#md5"}) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(kz4::hash::HashOfDigestUri(uri), nullptr);
  }
  // A digest URI is not taken as a signature URI, and known hashes combined with DSA, ECDSA or
  // HMAC find nothing, since the rows hold RSA URIs.
  for (const char* uri :
       {"", "http://www.w3.org/2000/09/xmldsig#sha1", "http://www.w3.org/2000/09/xmldsig#dsa-sha1",
        "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256",
        "http://www.w3.org/2000/09/xmldsig#hmac-sha1"}) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(kz4::hash::HashOfSignatureUri(uri), nullptr);
  }
  // Lengths must match exactly: 21 is one more than SHA-1's, and 63 and 65 stand on either side of
  // SHA-512's.
  for (const size_t length : {size_t{0}, size_t{16}, size_t{21}, size_t{63}, size_t{65}}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(kz4::hash::HashOfLength(length), nullptr);
    EXPECT_EQ(kz4::hash::SelectableHashTypeOfLength(length), std::nullopt);
  }
}

}  // namespace
