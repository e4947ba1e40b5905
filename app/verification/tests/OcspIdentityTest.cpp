// The identity and time of OCSP responses: answers of the loopback responder (DER and PEM), a
// failed status, and a response built here whose produced-at time has fractions of a second.
#include <gtest/gtest.h>
#include <openssl/ocsp.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "FrameFolders.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Parts = std::vector<std::string>;

// The tests expect this name from each successful response, whichever certificate was asked about.
const Parts kIntermediateName = {"C", "PL", "O", "KZ4 Test", "CN", "KZ4 Test Intermediate CA"};

Bytes ReadBytes(const fs::path& path) {
  const std::string text = kz4test::ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

// Empty when there is no port to ask; the tests that need the responder then skip instead of
// failing.
std::optional<int> OcspPort() { return verifytest::ServerPort("ocsp"); }

// The responder's answer about the certificate at the route, saved by the openssl client.
Bytes AskResponder(const fs::path& pki, const fs::path& dir, int port, const std::string& route,
                   const std::string& certificate) {
  // The last segment of the route is part of the file name, so answers from different routes do
  // not overwrite each other: "signer" at "/ocsp/unauthorized" is saved as signerunauthorized.der.
  const fs::path answer = dir / (certificate + route.substr(route.rfind('/') + 1) + ".der");
  const kz4test::ProcessResult run = kz4test::RunProcess(
      {"openssl", "ocsp", "-no_nonce", "-noverify", "-issuer", (pki / "intermediate.crt").string(),
       "-cert", (pki / (certificate + ".crt")).string(), "-url",
       "http://127.0.0.1:" + std::to_string(port) + route, "-respout", answer.string()});
  // The saved file decides, not the client's exit code, since a failed status is also an answer
  // the tests want. The client's error text is shown when no file was written.
  EXPECT_TRUE(fs::exists(answer)) << run.err;
  return ReadBytes(answer);
}

using verifytest::Hex;

// What OpenSSL reads from the response: the produced-at time as "YYYY-MM-DD hh:mm:ss" and the
// first single response's digests and serial contents as lower-case hexadecimal.
struct OpenSslView {
  std::string producedAt;
  std::string requestId;
};

// Gives the expected values independently of the code under test. Both fields stay empty when the
// bytes cannot be parsed or hold no basic response, so callers must check for that before
// comparing.
OpenSslView ReadWithOpenSsl(const Bytes& der) {
  const unsigned char* at = der.data();
  // Parsing moves the pointer forward, which is why it gets its own variable.
  OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &at, static_cast<long>(der.size()));
  OpenSslView view;
  // The basic response is owned here and freed below. The time, hashes and serial read from it are
  // borrowed, so they must be used before that.
  OCSP_BASICRESP* basic = response ? OCSP_response_get1_basic(response) : nullptr;
  if (basic != nullptr) {
    const ASN1_GENERALIZEDTIME* produced = OCSP_resp_get0_produced_at(basic);
    // Drops the closing Z: "20121105102030Z" becomes 14 digits, then "2012-11-05 10:20:30".
    const std::string t(reinterpret_cast<const char*>(produced->data),
                        static_cast<size_t>(produced->length) - 1);
    view.producedAt = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " +
                      t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12);
    ASN1_OCTET_STRING* nameHash = nullptr;
    ASN1_OCTET_STRING* keyHash = nullptr;
    ASN1_INTEGER* serial = nullptr;
    OCSP_id_get0_info(&nameHash, nullptr, &keyHash, &serial,
                      const_cast<OCSP_CERTID*>(OCSP_SINGLERESP_get0_id(OCSP_resp_get0(basic, 0))));
    unsigned char* serialDer = nullptr;
    // The serial is encoded again because its DER contents keep the leading zero byte that the
    // parsed integer does not store: 9C01 is encoded as 02 03 00 9C 01.
    const int serialLength = i2d_ASN1_INTEGER(serial, &serialDer);
    // Short serials: tag and one length byte before the contents.
    view.requestId = Hex(nameHash->data, static_cast<size_t>(nameHash->length)) +
                     Hex(keyHash->data, static_cast<size_t>(keyHash->length)) +
                     Hex(serialDer + 2, static_cast<size_t>(serialLength - 2));
    OPENSSL_free(serialDer);
    OCSP_BASICRESP_free(basic);
  }
  OCSP_RESPONSE_free(response);
  return view;
}

std::string Pem(const Bytes& der) {
  return "-----BEGIN OCSP RESPONSE-----\r\n" + EncodeBase64(der) +
         "\r\n-----END OCSP RESPONSE-----\r\n";
}

TEST(OcspIdentityTest, AnswersOfTheResponderInDerAndPem) {
  KZ4_REQUIRE_PKI(pki);
  const std::optional<int> port = OcspPort();
  if (!port) {
    GTEST_SKIP() << "loopback OCSP responder not running";
  }
  frametest::FrameFolders folders;
  kz4test::TempDir dir;
  const struct {
    const char* certificate;
    const char* route;
  } rows[] = {{"signer", "/ocsp"}, {"signer-revoked", "/ocsp"}, {"tsa", "/ocsp"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.certificate);
    const Bytes der = AskResponder(pki, dir.path(), *port, row.route, row.certificate);
    ASSERT_FALSE(der.empty());
    const OpenSslView expected = ReadWithOpenSsl(der);
    // Without this check, a response OpenSSL could not read would be compared with empty
    // expectations.
    ASSERT_FALSE(expected.requestId.empty());
    const std::string pem = Pem(der);
    // Each answer is read twice, as DER and as the same bytes in PEM armour, with the same results
    // expected. The revoked certificate is no special case: its response is still a successful
    // one.
    for (const Bytes& given : {der, Bytes(pem.begin(), pem.end())}) {
      Parts parts;
      std::string time;
      std::string requestId;
      ASSERT_EQ(AnalizeSign::GetIssuerNameFromOcsp(parts, time, requestId, given), 0);
      EXPECT_EQ(parts, kIntermediateName);
      EXPECT_EQ(time, expected.producedAt);
      EXPECT_EQ(requestId, expected.requestId);
    }
  }
}

TEST(OcspIdentityTest, FailedStatusAndBrokenInput) {
  KZ4_REQUIRE_PKI(pki);
  const std::optional<int> port = OcspPort();
  if (!port) {
    GTEST_SKIP() << "loopback OCSP responder not running";
  }
  frametest::FrameFolders folders;
  kz4test::TempDir dir;
  const Bytes unauthorized = AskResponder(pki, dir.path(), *port, "/ocsp/unauthorized", "signer");
  // A malformedRequest status (1) made by OpenSSL.
  OCSP_RESPONSE* malformed = OCSP_response_create(OCSP_RESPONSE_STATUS_MALFORMEDREQUEST, nullptr);
  unsigned char* malformedDer = nullptr;
  // OpenSSL allocates the buffer; the bytes are copied into the vector before it is freed. The
  // whole response is 30 03 0A 01 01, a status with no response bytes after it.
  const int malformedLength = i2d_OCSP_RESPONSE(malformed, &malformedDer);
  const Bytes malformedBytes(malformedDer, malformedDer + malformedLength);
  OPENSSL_free(malformedDer);
  OCSP_RESPONSE_free(malformed);
  // Characters of the base64 alphabet but no BEGIN line, and the first byte is 'M' where DER would
  // have 0x30.
  const std::string noArmour = "MIIB" + std::string(40, 'A');
  // Has the BEGIN line, but '!' is outside the base64 alphabet and the END line is missing.
  const std::string brokenArmour = "-----BEGIN OCSP RESPONSE-----\r\n!!!\r\n";
  const struct {
    const char* name;
    Bytes response;
  } rows[] = {
      {"unauthorized", unauthorized},
      {"malformedRequest", malformedBytes},
      {"malformedRequest as PEM", [&] {
         // Held in a variable so that both iterators belong to one string; two calls of Pem would
         // give iterators of two different strings.
         const std::string pem = Pem(malformedBytes);
         return Bytes(pem.begin(), pem.end());
       }()},
      {"empty", {}},
      {"not DER and no armour", Bytes(noArmour.begin(), noArmour.end())},
      {"broken armour", Bytes(brokenArmour.begin(), brokenArmour.end())},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Filled beforehand to show that a refused response clears all three outputs rather than
    // leaving old values in place.
    Parts parts{"kept?"};
    std::string time = "kept?";
    std::string requestId = "kept?";
    EXPECT_EQ(AnalizeSign::GetIssuerNameFromOcsp(parts, time, requestId, row.response), -1);
    EXPECT_TRUE(parts.empty() && time.empty() && requestId.empty());
  }
}

// DER built by hand: identifier, short or long definite length, contents.
Bytes Tlv(uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  const size_t n = contents.size();
  // Lengths below 128 take one byte: 20 is 14. Longer ones get a prefix with the number of length
  // bytes: 200 is 81 C8 and 300 is 82 01 2C. Contents above 65535 bytes do not fit these forms.
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)});
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}
// Joins encoded elements in order without a header of its own; callers wrap the result in Tlv.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A successful response whose produced-at time carries fractions of a second; it carries the
// test PKI's responder certificate, and is not signed (the reader does not check signatures).
TEST(OcspIdentityTest, FractionsOfASecondStay) {
  KZ4_REQUIRE_PKI(pki);
  frametest::FrameFolders folders;
  const Bytes certificate = ReadBytes(pki / "ocsp.der");
  const Bytes sha1 = Tlv(0x30, Cat({Tlv(0x06, {0x2B, 0x0E, 0x03, 0x02, 0x1A}), Tlv(0x05, {})}));
  // The two hashes have the length of a SHA-1 digest and different fill bytes, so a swapped order
  // would show in the request id.
  const Bytes nameHash(20, 0xA1);
  const Bytes keyHash(20, 0xB2);
  // The leading zero keeps the integer positive, as 9C has its top bit set. It must also appear in
  // the request id, which ends in "009c01".
  const Bytes serial{0x00, 0x9C, 0x01};
  const Bytes certId =
      Tlv(0x30, Cat({sha1, Tlv(0x04, nameHash), Tlv(0x04, keyHash), Tlv(0x02, serial)}));
  // The empty element tagged 0x80 is the "good" status. The time after it has no fraction, so it
  // cannot pass for the produced-at time checked below.
  const Bytes single =
      Tlv(0x30, Cat({certId, Tlv(0x80, {}), Tlv(0x18, Text("20121105102030Z"))}));
  // Tag 0xA2 identifies the responder by key hash, so this part holds no name, and the name
  // expected below can only come from the certificate added to the response.
  const Bytes tbs = Tlv(0x30, Cat({Tlv(0xA2, Tlv(0x04, Bytes(20, 0xC3))),
                                   Tlv(0x18, Text("20121105102030.125Z")), Tlv(0x30, single)}));
  const Bytes sha256Rsa = Tlv(
      0x30, Cat({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), Tlv(0x05, {})}));
  // The first of the 33 bytes is the bit string's count of unused bits; the other 32 stand where a
  // signature would be.
  const Bytes basic = Tlv(0x30, Cat({tbs, sha256Rsa, Tlv(0x03, Bytes(33, 0x00)),
                                     Tlv(0xA0, Tlv(0x30, certificate))}));
  const Bytes basicOid{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};
  // Status 0 means successful; the basic response travels inside an OCTET STRING next to the
  // identifier of its type.
  const Bytes response =
      Tlv(0x30, Cat({Tlv(0x0A, {0x00}),
                     Tlv(0xA0, Tlv(0x30, Cat({Tlv(0x06, basicOid), Tlv(0x04, basic)})))}));

  Parts parts;
  std::string time;
  std::string requestId;
  ASSERT_EQ(AnalizeSign::GetIssuerNameFromOcsp(parts, time, requestId, response), 0);
  // The fraction stays as it was encoded and only the closing Z is dropped.
  EXPECT_EQ(time, "2012-11-05 10:20:30.125");
  EXPECT_EQ(parts, kIntermediateName);
  EXPECT_EQ(requestId, Hex(nameHash.data(), nameHash.size()) +
                           Hex(keyHash.data(), keyHash.size()) + "009c01");
}

}  // namespace
