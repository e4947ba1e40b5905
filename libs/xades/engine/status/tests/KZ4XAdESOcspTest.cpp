// The OCSP exchange of KZ4XAdES against `openssl ocsp` answering on loopback from the test PKI's
// CA database, and against answers served as files by the loopback HTTP server.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "ServedFile.h"
#include "StatusTestSupport.h"

namespace {

using namespace statustest;

// Status starts at 99, a value no test here expects, so a call that leaves it unset fails the
// comparison. The answer stays empty unless the result is positive.
struct OcspCall {
  int32_t result = 0;
  int32_t status = 99;
  Bytes answer;
};

// Runs one exchange on a fresh object and keeps only the bytes the result counts. The answer has
// to fit the 409600 bytes: GetOcsp returns the length of the whole answer even when the buffer is
// too small, and that length is used here to cut the buffer.
OcspCall CallGetOcsp(const std::string& url, const Bytes& certificate, const Bytes& issuer) {
  KZ4XAdES x;
  OcspCall call;
  std::vector<unsigned char> buffer(409600, 0xEE);
  call.result =
      x.GetOcsp(url.c_str(), certificate.data(), static_cast<uint32_t>(certificate.size()),
                issuer.data(), static_cast<uint32_t>(issuer.size()), buffer.data(),
                static_cast<uint32_t>(buffer.size()), call.status);
  // Zero and negative results both leave the answer empty, so a later comparison of the result
  // with the answer's size passes for 0 and fails for a negative value.
  if (call.result > 0) {
    call.answer.assign(buffer.begin(), buffer.begin() + call.result);
  }
  // The exchange leaves the object's error record alone.
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  return call;
}

TEST(KZ4XAdESGetOcsp, AnswersOfTheResponder) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Bytes intermediate = ReadBytes(pki / "intermediate.der");
  // The responder has no entry for this certificate and answers "unknown", which GetOcsp reports
  // as status 2.
  const Issued unlisted = IssueUnderIntermediate(pki, dir, "Unlisted", "5EED5EED", "", "");
  // A complete OCSPResponse in DER: a SEQUENCE of 3 octets holding the ENUMERATED value 3,
  // tryLater. It carries no response body, so there is neither a certificate status nor a
  // signature to judge.
  const Bytes tryLater = {0x30, 0x03, 0x0A, 0x01, 0x03};
  const kz4test::ServedFile tryLaterFile("try-later.der", Text(tryLater));
  // A "good" over the revoked certificate, signed by a certificate the issuer gave for time
  // stamping, and one signed by a key under no CA of ours: openssl reads "good" in both.
  const Bytes forgedByTsa =
      ForgedGoodAnswer(pki, dir, pki / "signer-revoked.crt", pki / "tsa.crt", pki / "tsa.key");
  const Bytes forgedByStranger =
      ForgedGoodAnswer(pki, dir, pki / "signer-revoked.crt", pki / "untrusted-server.crt",
                       pki / "untrusted-server.key");
  // Both forgeries have to be readable answers that say "good". Otherwise the status -1 expected
  // below could come from broken bytes and would show nothing about how the signer is judged.
  ASSERT_EQ(OpensslCertStatus(dir, forgedByTsa), "good");
  ASSERT_EQ(OpensslCertStatus(dir, forgedByStranger), "good");
  const kz4test::ServedFile forgedTsaFile("forged-tsa.der", Text(forgedByTsa));
  const kz4test::ServedFile forgedStrangerFile("forged-stranger.der", Text(forgedByStranger));

  // One exchange and what is expected of it. GetOcsp's status is 0 for good, 1 for revoked, 2 for
  // unknown and -1 when there is no answer it accepts. A certificate on hold also gives 1, because
  // OCSP reports a hold as a revocation with its own reason.
  struct Case {
    const char* name;
    std::string url;
    Bytes certificate;
    int32_t status;
    const char* opensslStatus;  // what openssl reads from the answer; null: no OCSP answer
    Bytes servedAnswer;         // when the answer is a served file: its bytes
  };
  const Case cases[] = {
      {"good", Url(port, "/ocsp"), ReadBytes(pki / "signer.der"), 0, "good", {}},
      {"revoked", Url(port, "/ocsp"), ReadBytes(pki / "signer-revoked.der"), 1, "revoked", {}},
      {"on hold", Url(port, "/ocsp"), ReadBytes(pki / "signer-onhold.der"), 1, "revoked", {}},
      {"unknown", Url(port, "/ocsp"), unlisted.bytes, 2, "unknown", {}},
      {"signed by the issuer",
       Url(port, "/ocsp/issuer"),
       ReadBytes(pki / "signer.der"),
       0,
       "good",
       {}},
      {"try later", Url(port, tryLaterFile.path()), ReadBytes(pki / "signer.der"), -1, nullptr,
       tryLater},
      {"forged good, signer not delegated", Url(port, forgedTsaFile.path()),
       ReadBytes(pki / "signer-revoked.der"), -1, "good", forgedByTsa},
      {"forged good, signer of no CA", Url(port, forgedStrangerFile.path()),
       ReadBytes(pki / "signer-revoked.der"), -1, "good", forgedByStranger},
      {"closed port", "http://127.0.0.1:1/ocsp", ReadBytes(pki / "signer.der"), -1, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OcspCall call = CallGetOcsp(c.url, c.certificate, intermediate);
    EXPECT_EQ(call.status, c.status);
    // An exchange without an answer, such as the closed port, must return 0 here and not a
    // negative number; the failure shows in the status alone.
    EXPECT_EQ(call.result, static_cast<int32_t>(call.answer.size()));
    // The served bytes are tested first because the "try later" row has both served bytes and a
    // null openssl status. In the other order it would be expected to return 0, although its five
    // bytes are handed back.
    if (!c.servedAnswer.empty()) {
      EXPECT_EQ(call.answer, c.servedAnswer);  // handed back as received, believed or not
    } else if (c.opensslStatus == nullptr) {
      EXPECT_EQ(call.result, 0);
    }
    // For the forged rows this runs as well as the byte comparison: openssl reads "good" in the
    // very bytes for which GetOcsp gave status -1.
    if (c.opensslStatus != nullptr) {
      EXPECT_EQ(OpensslCertStatus(dir, call.answer), c.opensslStatus);
    }
  }
}

TEST(KZ4XAdESGetOcsp, ArgumentsAndBuffer) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const Bytes signer = ReadBytes(pki / "signer.der");
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  KZ4XAdES x;
  int32_t status = 7;
  // Missing certificates or lengths: -1, status -1, nothing asked.
  const std::string neverAsked = "/ocsp/keep/" + kz4test::UniqueName("never-asked");
  // The path is unique to this run, so a mention of it in the responder's log could come only from
  // the calls below that must send nothing.
  const std::string url = Url(port, neverAsked);
  struct Missing {
    const char* name;
    const char* address;
    const unsigned char* certificate;
    uint32_t certificateLength;
    const unsigned char* issuer;
    uint32_t issuerLength;
  };
  // Each row lacks one thing. "Issuer length 0" keeps a valid pointer, so the length has to be
  // checked apart from the pointer.
  const Missing missing[] = {
      {"no issuer", url.c_str(), signer.data(), static_cast<uint32_t>(signer.size()), nullptr, 0},
      {"issuer length 0", url.c_str(), signer.data(), static_cast<uint32_t>(signer.size()),
       issuer.data(), 0},
      {"no certificate", url.c_str(), nullptr, 0, issuer.data(),
       static_cast<uint32_t>(issuer.size())},
      {"no address", nullptr, signer.data(), static_cast<uint32_t>(signer.size()), issuer.data(),
       static_cast<uint32_t>(issuer.size())},
  };
  for (const Missing& m : missing) {
    SCOPED_TRACE(m.name);
    // Set back to 7 for each row, so that the -1 read afterwards was written by this call and not
    // left by the row before.
    status = 7;
    EXPECT_EQ(x.GetOcsp(m.address, m.certificate, m.certificateLength, m.issuer, m.issuerLength,
                        nullptr, 0, status),
              -1);
    EXPECT_EQ(status, -1);
  }
  EXPECT_FALSE(OcspLogMentions(neverAsked));

  // Bytes that give no request: status -2, nothing sent.
  const Bytes notACertificate = {0x30, 0x03, 0x02, 0x01, 0x05};
  // Unlike a missing argument, these bytes are well-formed DER, a SEQUENCE holding the INTEGER 5,
  // but no certificate. The result is therefore 0 and not -1, and status -2 tells the case apart
  // from a failed exchange.
  EXPECT_EQ(x.GetOcsp(url.c_str(), notACertificate.data(), 5, issuer.data(),
                      static_cast<uint32_t>(issuer.size()), nullptr, 0, status),
            0);
  EXPECT_EQ(status, -2);
  EXPECT_FALSE(OcspLogMentions(neverAsked));

  // Status only, then a buffer one byte short (untouched), then one that holds the answer.
  const std::string okUrl = Url(port, "/ocsp");
  // With no buffer the return value is still the length of the answer, and the status is judged as
  // usual. The buffers below are sized from it.
  const int32_t length =
      x.GetOcsp(okUrl.c_str(), signer.data(), static_cast<uint32_t>(signer.size()), issuer.data(),
                static_cast<uint32_t>(issuer.size()), nullptr, 0, status);
  ASSERT_GT(length, 0);
  EXPECT_EQ(status, 0);
  std::vector<unsigned char> shortBuffer(static_cast<size_t>(length) - 1, 0xEE);
  const int32_t again =
      x.GetOcsp(okUrl.c_str(), signer.data(), static_cast<uint32_t>(signer.size()), issuer.data(),
                static_cast<uint32_t>(issuer.size()), shortBuffer.data(),
                static_cast<uint32_t>(shortBuffer.size()), status);
  // The result is the length needed, not the count of bytes copied: a buffer of length - 1 bytes
  // gets a larger number back. A caller has to compare the result with its buffer size before
  // using the bytes.
  EXPECT_GT(again, static_cast<int32_t>(shortBuffer.size()));
  EXPECT_EQ(shortBuffer, std::vector<unsigned char>(shortBuffer.size(), 0xEE));
  EXPECT_EQ(status, 0);
  // The 64 spare bytes leave room behind the answer, so the byte at index copied exists and should
  // still hold the 0xEE fill.
  std::vector<unsigned char> buffer(static_cast<size_t>(length) + 64, 0xEE);
  const int32_t copied =
      x.GetOcsp(okUrl.c_str(), signer.data(), static_cast<uint32_t>(signer.size()), issuer.data(),
                static_cast<uint32_t>(issuer.size()), buffer.data(),
                static_cast<uint32_t>(buffer.size()), status);
  ASSERT_GT(copied, 0);
  EXPECT_EQ(buffer[0], 0x30);                            // an OCSPResponse SEQUENCE
  EXPECT_EQ(buffer[static_cast<size_t>(copied)], 0xEE);  // nothing written past the answer
}

// A server test passes the same certificate as certificate and issuer: the responder answers,
// but an answer about such a CertID is signed by nobody that certificate delegated.
TEST(KZ4XAdESGetOcsp, SameCertificateAsIssuer) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const Bytes signer = ReadBytes(pki / "signer.der");
  const OcspCall call = CallGetOcsp(Url(port, "/ocsp"), signer, signer);
  // The two checks keep delivery and trust apart: bytes did arrive, so the result is positive, yet
  // the status is -1 because their signer is not accepted.
  EXPECT_GT(call.result, 0);
  EXPECT_EQ(call.status, -1);
}

// The CertID fields of openssl's own request for the certificate, as `openssl asn1parse` shows
// them: the two hashes and the serial's content octets (zero-padded to the INTEGER's length).
std::vector<std::string> OpensslCertIdFields(const fs::path& pki, const fs::path& certificate,
                                             const kz4test::TempDir& dir) {
  const fs::path request = dir.path() / "openssl-request.der";
  // A nonce would put a further OCTET STRING into the request, and the loop below would collect it
  // as a fourth field.
  Tool({"openssl", "ocsp", "-no_nonce", "-issuer", (pki / "intermediate.crt").string(), "-cert",
        certificate.string(), "-reqout", request.string()});
  const std::string dump =
      Tool({"openssl", "asn1parse", "-inform", "DER", "-in", request.string()});
  std::vector<std::string> fields;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    // The last colon is needed because a dump line has earlier ones, the first right after the
    // offset. The value follows the last.
    const size_t colon = line.rfind(':');
    // The value starts 11 characters on, the length of "[HEX DUMP]:". Fields are gathered in the
    // order of the CertID: issuer name hash, issuer key hash, serial.
    if (line.find("OCTET STRING") != std::string::npos) {
      fields.push_back(line.substr(line.find("[HEX DUMP]:") + 11));
    } else if (line.find("INTEGER") != std::string::npos) {
      // The leading space keeps the search from stopping at "hl=", the header length. The number
      // conversion skips the padding blanks after "l=" and ends at the next word.
      const size_t l = line.find(" l=");
      const size_t octets = std::stoul(line.substr(l + 3));
      std::string hex = line.substr(colon + 1);
      // The dump omits leading zero octets, which DER adds when the top bit of a positive number
      // is set. For l=3 and the text "8F01", 2 * 3 - 4 = 2 zeros go in front, giving "008F01".
      hex.insert(0, 2 * octets - hex.size(), '0');
      fields.push_back(hex);
    }
  }
  return fields;
}

// What the second reading returned. After a failed first reading only the result is set and both
// vectors stay empty.
struct CertIdTexts {
  int32_t result = 0;
  std::vector<std::string> texts;
  std::vector<int32_t> sizes;
};

// The reader asked twice as a caller does: for the sizes, then with buffers of those sizes.
template <typename Read>
CertIdTexts AskTwice(Read read) {
  CertIdTexts out;
  int32_t sizes[3] = {0, 0, 0};
  // The reader takes the sizes by reference. Given null buffers and sizes of 0, it copies nothing
  // and fills in the sizes needed.
  const int32_t first = read(nullptr, sizes[0], nullptr, sizes[1], nullptr, sizes[2]);
  if (first < 0) {
    out.result = first;
    return out;
  }
  // The return value counts the texts copied, so a successful question for sizes alone gives 0.
  EXPECT_EQ(first, 0);
  std::string buffers[3];
  for (int k = 0; k < 3; ++k) {
    // The sizes leave out the terminating null, so each buffer gets one character more: 41 for a
    // hash of 40 digits. The 'x' fill would show up in the text if the terminator were not
    // written.
    buffers[k].assign(static_cast<size_t>(sizes[k]) + 1, 'x');
  }
  out.result =
      read(buffers[0].data(), sizes[0], buffers[1].data(), sizes[1], buffers[2].data(), sizes[2]);
  for (int k = 0; k < 3; ++k) {
    out.texts.push_back(buffers[k].c_str());
    out.sizes.push_back(sizes[k]);
  }
  return out;
}

TEST(KZ4XAdESOcspData, RequestAndResponseNameTheSameCertId) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  for (const char* name : {"signer", "signer-revoked", "tsa"}) {
    SCOPED_TRACE(name);
    const Bytes certificate = ReadBytes(pki / (std::string(name) + ".der"));
    const std::vector<std::string> expected =
        OpensslCertIdFields(pki, pki / (std::string(name) + ".crt"), dir);
    // Stops the test before expected[2] is read below, should the dump have yielded fewer fields.
    ASSERT_EQ(expected.size(), 3u);
    KZ4XAdES x;
    const CertIdTexts request =
        AskTwice([&](char* a, int32_t& as, char* b, int32_t& bs, char* c, int32_t& cs) {
          return x.GetDataFromOcspRequest(certificate.data(),
                                          static_cast<int32_t>(certificate.size()), issuer.data(),
                                          static_cast<int32_t>(issuer.size()), a, as, b, bs, c, cs);
        });
    EXPECT_EQ(request.result, 3);
    EXPECT_EQ(request.texts, expected);
    // Each SHA-1 hash has 20 octets and so 40 hex digits. The serial's size varies with the
    // certificate and is taken from openssl's text.
    EXPECT_EQ(request.sizes,
              (std::vector<int32_t>{40, 40, static_cast<int32_t>(expected[2].size())}));

    const OcspCall call = CallGetOcsp(Url(port, "/ocsp"), certificate, issuer);
    ASSERT_GT(call.result, 0);
    // The responder repeats the CertID it was asked about, so the three texts read from its answer
    // must equal those of the request.
    const CertIdTexts response =
        AskTwice([&](char* a, int32_t& as, char* b, int32_t& bs, char* c, int32_t& cs) {
          return x.GetDataFromOcspResponse(
              call.answer.data(), static_cast<int32_t>(call.answer.size()), a, as, b, bs, c, cs);
        });
    EXPECT_EQ(response.result, 3);
    EXPECT_EQ(response.texts, request.texts);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  }
}

TEST(KZ4XAdESOcspData, BuffersAndFailures) {
  KZ4_REQUIRE_PKI(pki);
  const Bytes certificate = ReadBytes(pki / "signer.der");
  const Bytes issuer = ReadBytes(pki / "intermediate.der");
  KZ4XAdES x;
  // A buffer too small for the serial is not written; the count says two were copied.
  char name[41];
  char key[41];
  char serial[8] = "keep";
  // The sizes passed in count characters without the terminating null: 40 for an array of 41, and
  // 7 for the serial's array of 8.
  int32_t nameSize = 40;
  int32_t keySize = 40;
  int32_t serialSize = 7;
  EXPECT_EQ(x.GetDataFromOcspRequest(certificate.data(), static_cast<int32_t>(certificate.size()),
                                     issuer.data(), static_cast<int32_t>(issuer.size()), name,
                                     nameSize, key, keySize, serial, serialSize),
            2);
  EXPECT_STREQ(serial, "keep");
  // The size still comes back as the length needed, so the caller can retry with a larger buffer.
  // The two texts that fit are copied regardless.
  EXPECT_GT(serialSize, 7);
  EXPECT_EQ(std::string(name).size(), 40u);

  // Inputs that give no texts: -1, sizes untouched.
  const Bytes tryLater = {0x30, 0x03, 0x0A, 0x01, 0x03};
  const Bytes garbage = {'n', 'o', 't', ' ', 'D', 'E', 'R'};
  struct Case {
    const char* label;
    const Bytes* response;
  };
  // "Try later" is valid DER but names no certificate, so being parseable is not enough to give
  // texts.
  for (const Case& c :
       {Case{"try later", &tryLater}, Case{"not DER", &garbage}, Case{"no response", nullptr}}) {
    SCOPED_TRACE(c.label);
    int32_t sizes[3] = {5, 6, 7};
    EXPECT_EQ(x.GetDataFromOcspResponse(c.response ? c.response->data() : nullptr,
                                        c.response ? static_cast<int32_t>(c.response->size()) : 0,
                                        nullptr, sizes[0], nullptr, sizes[1], nullptr, sizes[2]),
              -1);
    // Folds the three sizes into one number: 5 * 100 + 6 * 10 + 7 = 567.
    EXPECT_EQ(sizes[0] * 100 + sizes[1] * 10 + sizes[2], 567);
  }
  int32_t sizes[3] = {5, 6, 7};
  EXPECT_EQ(x.GetDataFromOcspRequest(garbage.data(), static_cast<int32_t>(garbage.size()),
                                     issuer.data(), static_cast<int32_t>(issuer.size()), nullptr,
                                     sizes[0], nullptr, sizes[1], nullptr, sizes[2]),
            -1);
  EXPECT_EQ(
      x.GetDataFromOcspRequest(certificate.data(), static_cast<int32_t>(certificate.size()),
                               nullptr, 0, nullptr, sizes[0], nullptr, sizes[1], nullptr, sizes[2]),
      -1);
  // Both failed request readings above share this array, so the one check covers the unreadable
  // certificate and the missing issuer.
  EXPECT_EQ(sizes[0] * 100 + sizes[1] * 10 + sizes[2], 567);
}

}  // namespace
