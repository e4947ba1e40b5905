// OpenSSL output buffers taken over by the helpers: DER encodings, UTF-8 texts, decimal texts and
// certificate contexts, checked against the files the openssl command wrote.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CertContext.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::CertContext;
using kz4::openssl::DerBytes;

std::vector<uint8_t> ReadDer(const std::filesystem::path& path) {
  const std::string bytes = kz4test::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Null when the bytes do not parse, which the callers assert against before use. Bytes after the
// certificate would go unnoticed here.
kz4::openssl::X509Ptr Parse(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  return kz4::openssl::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

const char* const kCertificates[] = {"root.der", "intermediate.der", "signer.der"};

TEST(OpenSslOutputTest, DerBytesGivesWhatOpensslWrote) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* name : kCertificates) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> der = ReadDer(pki / name);
    const auto cert = Parse(der);
    ASSERT_NE(cert, nullptr);
    // DerBytes gives an optional, which equals the vector only when it holds a value with the same
    // bytes, so a failed encoding fails here too.
    EXPECT_EQ(DerBytes(i2d_X509, cert.get()), der);
  }
  // A name encodes the same wherever it stands: the signer's issuer is the intermediate's subject.
  const auto signer = Parse(ReadDer(pki / "signer.der"));
  const auto intermediate = Parse(ReadDer(pki / "intermediate.der"));
  ASSERT_NE(signer, nullptr);
  ASSERT_NE(intermediate, nullptr);
  const auto issuer = DerBytes(i2d_X509_NAME, X509_get_issuer_name(signer.get()));
  // Two empty optionals compare equal, so without this check the next comparison would pass even
  // if neither name had been encoded.
  ASSERT_TRUE(issuer.has_value());
  EXPECT_EQ(issuer, DerBytes(i2d_X509_NAME, X509_get_subject_name(intermediate.get())));
  // The counter-check: a different name has to give different bytes.
  EXPECT_NE(issuer, DerBytes(i2d_X509_NAME, X509_get_subject_name(signer.get())));
}

TEST(OpenSslOutputTest, DerBytesRefusesNull) {
  // A bare nullptr has no pointee type to deduce, so the calls name it.
  EXPECT_EQ(DerBytes<X509>(i2d_X509, nullptr), std::nullopt);
  EXPECT_EQ(DerBytes<X509_NAME>(i2d_X509_NAME, nullptr), std::nullopt);
  EXPECT_EQ(DerBytes<ASN1_INTEGER>(i2d_ASN1_INTEGER, nullptr), std::nullopt);
}

TEST(OpenSslOutputTest, Utf8TextTable) {
  struct Case {
    int type;
    std::string stored;
    std::optional<std::string> expected;
  };
  // Strings with a zero byte are built with an explicit length, as a plain literal would end
  // there. The BMPString row is 01 41 00 78: U+0141 becomes C5 81 and U+0078 becomes 78.
  const Case cases[] = {
      {V_ASN1_UTF8STRING, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"},
      {V_ASN1_PRINTABLESTRING, "Kowalski", "Kowalski"},
      // BMPString holds UTF-16BE: "Ł" is 0x0141.
      {V_ASN1_BMPSTRING, std::string("\x01\x41\x00x", 4), "\xC5\x81x"},
      {V_ASN1_UTF8STRING, "", ""},
      // An odd number of bytes is no BMPString.
      {V_ASN1_BMPSTRING, std::string("\x01", 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASN1_STRING* value = ASN1_STRING_type_new(c.type);
    ASSERT_NE(value, nullptr);
    // Copies the bytes without checking them against the type, so the one-byte BMPString is stored
    // as it is and the refusal has to come from Utf8Text.
    ASSERT_EQ(ASN1_STRING_set(value, c.stored.data(), static_cast<int>(c.stored.size())), 1);
    EXPECT_EQ(kz4::openssl::Utf8Text(value), c.expected);
    // Utf8Text only reads the string; freeing it stays with the test.
    ASN1_STRING_free(value);
  }
  EXPECT_EQ(kz4::openssl::Utf8Text(nullptr), std::nullopt);
}

TEST(OpenSslOutputTest, TakeTextOfDecimal) {
  BIGNUM* number = nullptr;
  // BN_dec2bn allocates the number because the pointer is null. The value is beyond 64 bits, so
  // the text cannot have passed through a built-in integer.
  ASSERT_GT(BN_dec2bn(&number, "-1234567890123456789012345"), 0);
  // BN_bn2dec returns an allocated string that its caller must free; TakeText takes that duty
  // over, and the test keeps no pointer to it. Null is what BN_bn2dec returns on failure, hence
  // the check below.
  EXPECT_EQ(kz4::openssl::TakeText(BN_bn2dec(number)), "-1234567890123456789012345");
  BN_free(number);
  EXPECT_EQ(kz4::openssl::TakeText(nullptr), std::nullopt);
}

TEST(OpenSslOutputTest, CertContextFromX509) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* name : kCertificates) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> der = ReadDer(pki / name);
    const auto cert = Parse(der);
    ASSERT_NE(cert, nullptr);
    const auto context = CertContext::FromX509(cert.get());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Der(), der);
    // `cert` is still used after FromX509, so the context must not have taken it over. X509_cmp
    // gives 0 for equal certificates.
    EXPECT_EQ(X509_cmp(context->Certificate(), cert.get()), 0);
  }
  EXPECT_EQ(CertContext::FromX509(nullptr), nullptr);
}

}  // namespace
