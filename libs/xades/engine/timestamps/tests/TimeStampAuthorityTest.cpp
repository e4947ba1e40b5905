// SignXadesT keeps a signature time stamp only when the engine's own verification accepts the
// authority that signed the token: a granted token over the right imprint from an authority
// under a root no store holds fails the call on both routes and leaves the document as it was,
// while the verification refuses that token's authority too; a trusted authority whose CRL is not
// at hand still stamps, its status being the verification's question with the CRLs then at hand;
// every failed stamp names its reason.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"
#include "TempDir.h"
#include "TrustedTestPki.h"
#include "common/Base64Text.h"
#include "tests/CurrentRouteForced.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "tests/TimeStampTestSupport.h"
#include "timestamps/TimeStampSteps.h"
#include "timestamps/tests/GenTimeToken.h"

namespace {

namespace fs = std::filesystem;
using tstest::CertificateAt;
using tstest::ImprintHexOf;
using tstest::TokenAt;
using engtest::ErrorText;
using engtest::Signed;
using tstest::Url;

constexpr char kAuthorityRefused[] =
    "SignXadesT - time-stamp authority not accepted: Issuer not found";

// How SignXadesT signs before it stamps: a new enveloping signature, or one enveloped into a
// loaded document (which the streaming route loads and digests unless the current route is
// forced).
struct Signing {
  const char* name;
  int32_t mode;
  const char* loaded;  // empty: nothing loaded
};
const Signing kSignings[] = {
    {"enveloping", 0x10, ""},
    {"enveloped", 0x11, "<deklaracja rok=\"2026\"><kwota>10</kwota></deklaracja>"},
};

class TimeStampAuthority : public tstest::SignerTimeStampTest {
 protected:
  // A fresh object with the signer chosen, one XML object to sign and the signing's document.
  void Prepare(KZ4XAdES& x, const Signing& signing) {
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SetXMLToSign(1, "", "<umowa nr=\"5/2026\"><strona>Jan</strona></umowa>"))
        << ErrorText(x);
    if (*signing.loaded != '\0') {
      ASSERT_TRUE(x.SetSignatureFile(1, signing.loaded)) << ErrorText(x);
    }
  }

  // Runs the check for every signing on both routes: the route the texts decide, then the
  // current route forced. tag names the row for the server.
  void OnEverySigningAndRoute(
      const std::function<void(const Signing&, bool forced, const std::string& tag)>& check) {
    for (const Signing& signing : kSignings) {
      for (const bool forced : {false, true}) {
        SCOPED_TRACE(std::string(signing.name) + (forced ? ", current route" : ", route decided"));
        std::optional<CurrentRouteForced> route;
        if (forced) {
          route.emplace();
        }
        check(signing, forced, std::string(signing.name) + (forced ? "-current" : "-decided"));
      }
    }
  }

  std::string TsaUrl(const std::string& tag) const { return Url(m_port, "/tsa/" + tag); }
  std::string UntrustedUrl(const std::string& tag) const {
    return Url(m_port, "/tsa/untrusted/" + tag);
  }

  // openssl's verdict on the token for the imprint against the anchor given.
  std::string VerifyAgainst(const tstest::Bytes& token, const std::string& imprint,
                            const fs::path& anchor) {
    const fs::path file = m_dir.WriteFile("verified.der", tstest::AsText(token));
    return kz4test::RunProcess({"openssl", "ts", "-verify", "-digest", imprint, "-in",
                                file.string(), "-token_in", "-CAfile", anchor.string()})
        .out;
  }

  // A signature by the test signer, made without a stamp.
  std::string SignedDocument() {
    KZ4XAdES x;
    Prepare(x, kSignings[0]);
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << ErrorText(x);
    return Signed(x);
  }
};

// A stamp that fails leaves the object as it was before the call on both routes (the loaded
// text byte for byte, the marks recorded and the streaming route's note), with 0xA0030002 and a
// text that says why.
TEST_F(TimeStampAuthority, FailedStampsNameTheirReasonAndLeaveTheDocument) {
  kz4test::TrustTestPki(m_pki);
  const struct {
    const char* name;
    std::function<std::string(const std::string& tag)> url;
    const char* text;
  } failures[] = {
      {"an authority under a root no store holds",
       [&](const std::string& tag) { return UntrustedUrl("fail-" + tag); }, kAuthorityRefused},
      {"the server refuses",
       [&](const std::string& tag) { return Url(m_port, "/tsa/status/2/" + tag); },
       "SignXadesT - the time-stamp server did not grant a time stamp"},
      {"a token over other data",
       [&](const std::string& tag) { return Url(m_port, "/tsa/other-data/" + tag); },
       "SignXadesT - the time-stamp server's answer cannot be read, or its token is not over "
       "this request (imprint, nonce) or not signed by the certificate it carries"},
      {"an answer that is not DER", [&](const std::string&) { return Url(m_port, "/garbage"); },
       "SignXadesT - the time-stamp server's answer cannot be read, or its token is not over "
       "this request (imprint, nonce) or not signed by the certificate it carries"},
      {"a closed port", [](const std::string&) { return std::string("http://127.0.0.1:1/tsa/x"); },
       "SignXadesT - the time-stamp request could not be made or sent, or the server did not "
       "answer"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    OnEverySigningAndRoute([&](const Signing& signing, bool forced, const std::string& tag) {
      KZ4XAdES x;
      Prepare(x, signing);
      const std::string before = Signed(x);
      const size_t marks = KZ4XAdESTestAccess::MarksLeft(x);
      const bool streamed = KZ4XAdESTestAccess::StoredByStreamingRoute(x);
      if (*signing.loaded != '\0') {
        EXPECT_EQ(streamed, !forced);  // the row reaches the streaming route
      }
      EXPECT_FALSE(x.SignXadesT(signing.mode, nullptr, failure.url(tag).c_str(), nullptr, nullptr));
      EXPECT_EQ(x.GetLastError(), KZ4ER_XML_NOT_CREATED);
      EXPECT_EQ(ErrorText(x), failure.text);
      EXPECT_EQ(Signed(x), before);
      EXPECT_EQ(KZ4XAdESTestAccess::MarksLeft(x), marks);
      EXPECT_EQ(KZ4XAdESTestAccess::StoredByStreamingRoute(x), streamed);
    });
  }
}

// The token refused is genuine: granted, over the SHA-1 of the signature value asked for, and
// verified by openssl against its own root, not against the test root. Put into the signature,
// VerifyXadesT accepts it and VerifyXadesTCertificate refuses its authority as the signing call
// did; a token of the trusted authority over the same value passes both. The modes that stamp a
// given document refuse it too and leave the caller's tree without a stamp.
TEST_F(TimeStampAuthority, TheRefusedTokenIsGenuineAndTheVerificationRefusesItsAuthority) {
  kz4test::TrustTestPki(m_pki);
  const std::string signedDocument = SignedDocument();
  const std::string imprint = tstest::Sha1Hex(CanonicalSignatureValue(signedDocument));

  KZ4XAdES refused;
  ASSERT_TRUE(refused.SetSignatureFile(1, signedDocument.c_str()));
  EXPECT_FALSE(
      refused.SignXadesT(0x20, nullptr, UntrustedUrl("genuine").c_str(), nullptr, nullptr));
  EXPECT_EQ(ErrorText(refused), kAuthorityRefused);
  EXPECT_EQ(Signed(refused), signedDocument);
  EXPECT_EQ(tstest::KeptQueryImprint(m_port, "genuine", m_dir).hex, imprint);
  const tstest::Bytes untrustedToken = tstest::AnsweredToken(m_port, "genuine", m_dir);
  ASSERT_FALSE(untrustedToken.empty());
  EXPECT_NE(
      VerifyAgainst(untrustedToken, imprint, m_pki / "untrusted-root.crt").find("Verification: OK"),
      std::string::npos);
  EXPECT_EQ(tstest::VerifyToken(m_pki, untrustedToken, imprint, m_dir).find("Verification: OK"),
            std::string::npos);

  KZ4XAdES trusted;
  ASSERT_TRUE(trusted.SetSignatureFile(1, signedDocument.c_str()));
  ASSERT_TRUE(
      trusted.SignXadesT(0x20, nullptr, TsaUrl("genuine-trusted").c_str(), nullptr, nullptr))
      << ErrorText(trusted);
  const std::string stamped = Signed(trusted);
  const struct {
    const char* name;
    std::string document;
    int32_t certificateResult;
    uint32_t code;
    const char* text;
  } stamps[] = {
      {"the trusted authority's token", stamped, 1, KZ4ER_OK, "Valid non-qualified certificate"},
      {"the refused token in its place",
       tstest::WithTokenText(stamped, kz4::xades::timestamp::TokenText(untrustedToken)), -1,
       KZ4ER_NO_ISSUER_CERTIFICATE, "Issuer not found"},
  };
  for (const auto& stamp : stamps) {
    SCOPED_TRACE(stamp.name);
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(1, stamp.document.c_str()));
    EXPECT_EQ(reader.VerifyXadesT(-1), 0);
    bool valid = false;
    EXPECT_EQ(reader.VerifyXadesTCertificate(0, "", &valid, false, false, false, -1),
              stamp.certificateResult);
    EXPECT_EQ(reader.GetLastError(), stamp.code);
    EXPECT_EQ(ErrorText(reader), stamp.text);
    EXPECT_EQ(valid, stamp.certificateResult == 1);
  }

  // The modes that stamp a document given to them.
  {
    KZ4XAdES x;
    std::string text = signedDocument;
    EXPECT_FALSE(
        x.SignXadesT(0x40, text.data(), UntrustedUrl("given-text").c_str(), nullptr, nullptr));
    EXPECT_EQ(ErrorText(x), kAuthorityRefused);
    EXPECT_EQ(Signed(x), signedDocument);  // the loaded text stays, as after any failure
  }
  {
    KZ4XAdES x;
    const signtest::ParsedDocument parsed(signedDocument);
    EXPECT_FALSE(x.SignXadesT(0x80, parsed.Document(), UntrustedUrl("given-tree").c_str(), nullptr,
                              nullptr));
    EXPECT_EQ(ErrorText(x), kAuthorityRefused);
    EXPECT_EQ(signtest::Find(parsed.Document(), "xades:SignatureTimeStamp"), nullptr);
  }
}

// The test PKI's authority, trusted with its CRLs at hand, stamps on both routes: openssl
// verifies the token for the imprint, xmlsec1, xadesjs and the engine accept the signature, and
// the verification accepts the authority.
TEST_F(TimeStampAuthority, ATrustedAuthorityStampsOnBothRoutes) {
  kz4test::TrustTestPki(m_pki);
  OnEverySigningAndRoute([&](const Signing& signing, bool, const std::string& tag) {
    const std::string stampTag = "trusted-" + tag;
    KZ4XAdES x;
    Prepare(x, signing);
    ASSERT_TRUE(x.SignXadesT(signing.mode, nullptr, TsaUrl(stampTag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    EXPECT_EQ(ErrorText(x), "");
    const std::string document = Signed(x);
    ExpectStamped(document, stampTag, "ZOLM-Signature-Id-1");
    EXPECT_EQ(x.GetXadesType(1, document.c_str(), 0), 2);
    bool valid = false;
    EXPECT_EQ(x.VerifyXadesTCertificate(0, "", &valid, false, false, false, -1), 1) << ErrorText(x);
  });
}

// The test PKI's authority trusted without its issuer's CRL in the store: SignXadesT stamps,
// since the authority's status is judged when the stamp is verified. At that moment the
// verification answers that no valid CRL is at hand (the program then fetches it); with the CRL
// installed it accepts the authority of the same stamps.
TEST_F(TimeStampAuthority, ATrustedAuthorityWhoseCrlIsNotAtHandStillStamps) {
  kz4test::TrustTestPki(m_pki, false);
  // The verification's judgement of the authority of each stamped document's signature time
  // stamp: its answer, code and text.
  const auto expectAuthority = [](const std::string& document, int32_t result, uint32_t code,
                                  const char* text) {
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(1, document.c_str()));
    EXPECT_EQ(reader.VerifyXadesT(-1), 0);
    bool valid = false;
    EXPECT_EQ(reader.VerifyXadesTCertificate(0, "", &valid, false, false, false, -1), result);
    EXPECT_EQ(reader.GetLastError(), code);
    EXPECT_EQ(ErrorText(reader), text);
    EXPECT_EQ(valid, result == 1);
  };
  std::vector<std::string> stamped;
  OnEverySigningAndRoute([&](const Signing& signing, bool, const std::string& tag) {
    KZ4XAdES x;
    Prepare(x, signing);
    ASSERT_TRUE(
        x.SignXadesT(signing.mode, nullptr, TsaUrl("no-crl-" + tag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    stamped.push_back(Signed(x));
    EXPECT_EQ(x.GetXadesType(1, stamped.back().c_str(), 0), 2);
    expectAuthority(stamped.back(), -1, KZ4ER_NO_VALID_CRL, "Valid crl not found");
  });
  ASSERT_EQ(stamped.size(), 4u);
  KZ4XAdES installer;
  ASSERT_TRUE(
      installer.InstallCRL(0, ("file://" + (m_pki / "crl-intermediate.crl.der").string()).c_str()))
      << ErrorText(installer);
  for (const std::string& document : stamped) {
    expectAuthority(document, 1, KZ4ER_OK, "Valid non-qualified certificate");
  }
}

// A token is judged at its own time: its authority at its genTime, a genTime later than now by
// more than five minutes refused, and a token with a second SignerInfo refused (openssl ts
// -verify refuses it too). The tokens stand in a stamp the test authority made, as VerifyXadesT-
// Certificate reads them.
TEST_F(TimeStampAuthority, TokensAreJudgedAtTheirOwnTime) {
  kz4test::TrustTestPki(m_pki);
  KZ4XAdES x;
  Prepare(x, kSignings[0]);
  ASSERT_TRUE(
      x.SignXadesT(kSignings[0].mode, nullptr, TsaUrl("own-time").c_str(), nullptr, nullptr))
      << ErrorText(x);
  const std::string document = Signed(x);
  const tstest::Bytes model = Base64TextToBytes(tstest::TokenTextOf(document));
  const kz4test::TempDir files;
  const std::time_t now = std::time(nullptr);
  const kz4::openssl::X509Ptr authority = CertificateAt(m_pki / "tsa.crt");
  ASSERT_TRUE(authority);
  std::time_t notBefore = 0;
  std::tm start{};
  ASSERT_EQ(ASN1_TIME_to_tm(X509_get0_notBefore(authority.get()), &start), 1);
  notBefore = ::timegm(&start);
  const struct {
    const char* name;
    std::time_t genTime;
    bool secondSigner;
    int32_t result;
    uint32_t code;
    const char* text;  // part of the record's text
  } rows[] = {
      {"genTime now", now, false, 1, KZ4ER_OK, ""},
      {"genTime a minute ahead, within the skew", now + 60, false, 1, KZ4ER_OK, ""},
      {"genTime a year ahead", now + 365 * 24 * 3600, false, -1, KZ4ER_CERTIFICATE_NOT_VALID,
       "dated later than now"},
      {"genTime a day before the authority's certificate", notBefore - 24 * 3600, false, -1,
       KZ4ER_CERTIFICATE_NOT_VALID_YET, "not valid yet"},
      {"a second SignerInfo", now, true, -1, KZ4ER_CERTIFICATE_NOT_FOUND, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const tstest::Bytes token = TokenAt(m_pki, model, row.genTime, row.secondSigner);
    ASSERT_FALSE(token.empty());
    // openssl's own verdict: one signer or none.
    const std::string verdict = tstest::VerifyToken(m_pki, token, ImprintHexOf(model), files);
    EXPECT_EQ(verdict.find("Verification: OK") != std::string::npos, !row.secondSigner) << verdict;
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(
        1, tstest::WithTokenText(document, kz4::xades::timestamp::TokenText(token)).c_str()));
    bool valid = false;
    EXPECT_EQ(reader.VerifyXadesTCertificate(0, "", &valid, false, false, false, -1), row.result)
        << ErrorText(reader);
    EXPECT_EQ(valid, row.result == 1);
    if (row.result != 1) {
      EXPECT_EQ(reader.GetLastError(), row.code) << ErrorText(reader);
      EXPECT_NE(ErrorText(reader).find(row.text), std::string::npos) << ErrorText(reader);
    }
  }
}

}  // namespace

namespace {

// An authority whose issuing CA only its token carries: with the root alone trusted the stamp is
// made and its authority accepted, as `openssl ts -verify` with the root alone accepts the token.
TEST_F(TimeStampAuthority, AnAuthorityWhoseCaOnlyTheTokenCarriesIsAcceptedWithTheRootAlone) {
  const auto root = kz4::certstore::FolderStore::Open("ROOT");
  const auto ca = kz4::certstore::FolderStore::Open("CA");
  ASSERT_TRUE(root != nullptr && ca != nullptr);
  const std::string rootDer = kz4test::ReadFileBytes(m_pki / "root.der");
  ASSERT_EQ(root->AddCertificate(kz4::certstore::CertContext::FromDer(
                                     std::vector<uint8_t>(rootDer.begin(), rootDer.end())),
                                 nullptr),
            kz4::certstore::StoreResult::Ok);
  for (const char* crl : {"crl-root.crl.der", "crl-intermediate.crl.der"}) {
    const std::string der = kz4test::ReadFileBytes(m_pki / crl);
    ASSERT_EQ(ca->AddCrl(kz4::certstore::CrlContext::FromDer(
                  std::vector<uint8_t>(der.begin(), der.end()))),
              kz4::certstore::StoreResult::Ok);
  }
  KZ4XAdES x;
  Prepare(x, kSignings[0]);
  ASSERT_TRUE(
      x.SignXadesT(kSignings[0].mode, nullptr, TsaUrl("carried-ca").c_str(), nullptr, nullptr))
      << ErrorText(x);
  const tstest::Bytes token = tstest::AnsweredToken(m_port, "carried-ca", m_dir);
  EXPECT_NE(VerifyAgainst(token, tstest::KeptQueryImprint(m_port, "carried-ca", m_dir).hex,
                          m_pki / "root.crt")
                .find("Verification: OK"),
            std::string::npos);

  KZ4XAdES reader;
  const std::string document = Signed(x);
  ASSERT_TRUE(reader.SetSignatureFile(1, document.c_str()));
  bool valid = false;
  EXPECT_EQ(reader.VerifyXadesTCertificate(0, "", &valid, true, false, true, -1), 1)
      << ErrorText(reader);
  EXPECT_TRUE(valid);
}

}  // namespace
