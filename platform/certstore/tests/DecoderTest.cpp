// The certificate and private key decoders: the same results as OpenSSL's d2i_X509 and
// EVP_PKCS82PKEY, for keys of the test PKI and for keys made here of other algorithms, and bytes
// read before give the very certificate again.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CertificateDecoder.h"
#include "OpenSslOutput.h"
#include "PrivateKeyDecoder.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::CertificateDecoder;
using kz4::certstore::PrivateKeyDecoder;

std::vector<uint8_t> ReadDer(const std::filesystem::path& path) {
  const std::string bytes = kz4test::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// BIO_new_mem_buf does not copy, so pem must live until the key has been read. The result is null
// when the text holds no readable key, and the test asserts on that. No passphrase callback is
// given, so the key file is expected to be unencrypted.
kz4::openssl::EvpPkeyPtr ReadPemKey(const std::filesystem::path& path) {
  const std::string pem = kz4test::ReadFileBytes(path);
  kz4::openssl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return kz4::openssl::EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// A failed encoding becomes an empty vector, which cannot equal the non-empty DER it is compared
// with, so it shows up as an ordinary mismatch.
std::vector<uint8_t> CertificateEncoding(const X509* certificate) {
  return kz4::openssl::DerBytes(i2d_X509, certificate).value_or(std::vector<uint8_t>());
}

std::vector<uint8_t> PrivateEncoding(const EVP_PKEY* key) {
  return kz4::openssl::DerBytes(i2d_PrivateKey, key).value_or(std::vector<uint8_t>());
}

kz4::openssl::EvpPkeyPtr RsaPssKey() {
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  // The chain stops at the first step that fails, while key is still null, so there is nothing to
  // free. On success the new key passes to the returned pointer.
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) != 1 ||
      EVP_PKEY_generate(context.get(), &key) != 1) {
    return nullptr;
  }
  return kz4::openssl::EvpPkeyPtr(key);
}

TEST(CertificateDecoderTest, GivesWhatD2iGivesAndTheSameCertificateAgain) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* name : {"root.der", "intermediate.der", "signer.der"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> der = ReadDer(pki / name);
    // d2i_X509 moves the pointer it is given past what it has read, so it gets a separate
    // variable.
    const unsigned char* cursor = der.data();
    const kz4::openssl::X509Ptr expected(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    ASSERT_NE(expected, nullptr);

    const CertificateDecoder::Decoded first = CertificateDecoder::Decode(der);
    const CertificateDecoder::Decoded second = CertificateDecoder::Decode(der);
    ASSERT_NE(first.certificate, nullptr);
    EXPECT_EQ(first.length, der.size());
    EXPECT_EQ(X509_cmp(first.certificate.get(), expected.get()), 0);
    EXPECT_EQ(CertificateEncoding(first.certificate.get()), der);
    // Compares addresses, not contents: the second call must return the same object. first still
    // holds it, so a new object could not have landed at that address.
    EXPECT_EQ(second.certificate.get(), first.certificate.get());
    EXPECT_EQ(second.length, first.length);
  }
}

TEST(CertificateDecoderTest, TrailingBytesAreReportedAndOtherBytesAreNotTakenForKeptOnes) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = ReadDer(pki / "signer.der");
  // Decodes the unchanged bytes first, so that the variants below meet a decoder that has already
  // seen the certificate they resemble.
  ASSERT_NE(CertificateDecoder::Decode(der).certificate, nullptr);

  std::vector<uint8_t> trailing = der;
  trailing.push_back(0x00);
  const CertificateDecoder::Decoded withTrailing = CertificateDecoder::Decode(trailing);
  ASSERT_NE(withTrailing.certificate, nullptr);
  // The length is that of the certificate, not of the input: for n bytes of DER plus one extra, it
  // is n. Comparing it with the input size is how a caller finds trailing bytes.
  EXPECT_EQ(withTrailing.length, der.size());

  std::vector<uint8_t> truncated = der;
  truncated.pop_back();
  EXPECT_EQ(CertificateDecoder::Decode(truncated).certificate, nullptr);
  std::vector<uint8_t> changed = der;
  changed[changed.size() - 1] ^= 0x01;  // a signature byte: still a certificate, another one
  const CertificateDecoder::Decoded other = CertificateDecoder::Decode(changed);
  ASSERT_NE(other.certificate, nullptr);
  // The encoding must include the flipped bit, which shows that the earlier certificate was not
  // handed out for these bytes.
  EXPECT_EQ(CertificateEncoding(other.certificate.get()), changed);
  EXPECT_EQ(CertificateDecoder::Decode({}).certificate, nullptr);
  // The refused inputs can leave entries in OpenSSL's error queue, which belongs to the thread and
  // would still be there for a later test.
  ERR_clear_error();
}

TEST(PrivateKeyDecoderTest, GivesTheKeyEvpPkcs82PkeyGives) {
  KZ4_REQUIRE_PKI(pki);
  std::vector<kz4::openssl::EvpPkeyPtr> keys;
  keys.push_back(ReadPemKey(pki / "signer.key"));
  keys.push_back(kz4::openssl::EvpPkeyPtr(EVP_EC_gen("P-256")));
  keys.push_back(kz4::openssl::EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")));
  keys.push_back(RsaPssKey());
  for (const kz4::openssl::EvpPkeyPtr& key : keys) {
    ASSERT_NE(key, nullptr);
    SCOPED_TRACE(EVP_PKEY_get0_type_name(key.get()));
    const kz4::openssl::Pkcs8InfoPtr info(EVP_PKEY2PKCS8(key.get()));
    ASSERT_NE(info, nullptr);
    // Both sides start from the same PKCS#8 structure, so a difference can only come from the
    // decoding.
    const kz4::openssl::EvpPkeyPtr expected(EVP_PKCS82PKEY(info.get()));
    ASSERT_NE(expected, nullptr);

    const kz4::openssl::EvpPkeyPtr decoded = PrivateKeyDecoder::FromPrivateKeyInfo(info.get());
    ASSERT_NE(decoded, nullptr);
    // EVP_PKEY_eq also has negative results for keys it cannot compare, hence the check for
    // exactly 1. It looks at the public part; the private encodings are compared below.
    EXPECT_EQ(EVP_PKEY_eq(decoded.get(), expected.get()), 1);
    // The id tells RSA-PSS from plain RSA, although both kinds hold the same sort of numbers.
    EXPECT_EQ(EVP_PKEY_get_id(decoded.get()), EVP_PKEY_get_id(expected.get()));
    EXPECT_EQ(PrivateEncoding(decoded.get()), PrivateEncoding(expected.get()));
  }
  EXPECT_EQ(PrivateKeyDecoder::FromPrivateKeyInfo(nullptr), nullptr);
}

}  // namespace
