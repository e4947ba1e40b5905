// A time-stamp token dated before its authority was revoked: RFC 3161 section 4 keeps such a
// token valid at any later time unless the revocation tells of a compromised key. The test PKI's
// intermediate CA issues a CRL (made here) that revokes the authority a day ago with the row's
// reason; tokens of that authority with a genTime of the row's are judged by the engine at their
// genTime and at a date after the revocation, beside `openssl ts -verify -crl_check`, which
// judges the token's signer at one time, without its revocation's date or reason.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ChainTestSupport.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "OpenSslOwned.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TrustedTestPki.h"
#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "tests/TimeStampTestSupport.h"
#include "timestamps/TimeStampSteps.h"
#include "timestamps/tests/GenTimeToken.h"

namespace {

namespace fs = std::filesystem;
using engtest::ErrorText;
using engtest::Signed;

constexpr int kNoReason = -1;
constexpr std::time_t kDay = 24 * 3600;

// A CRL of the test PKI's intermediate CA, issued now and in force for a week, that revokes the
// certificate at `revokedAt` with the reason (kNoReason: no reason code extension). DER.
std::vector<unsigned char> CrlRevoking(const fs::path& pki, const X509* revoked,
                                       std::time_t revokedAt, int reason) {
  const kz4::openssl::X509Ptr issuer = tstest::CertificateAt(pki / "intermediate.crt");
  const kz4::openssl::EvpPkeyPtr key = tstest::KeyAt(pki / "intermediate.key");
  kz4::openssl::X509CrlPtr crl(X509_CRL_new());
  std::unique_ptr<X509_REVOKED, decltype(&X509_REVOKED_free)> entry(X509_REVOKED_new(),
                                                                    &X509_REVOKED_free);
  const std::time_t now = std::time(nullptr);
  const std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> thisUpdate(
      ASN1_TIME_set(nullptr, now - 60), &ASN1_TIME_free);
  const std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> nextUpdate(
      ASN1_TIME_set(nullptr, now + 7 * kDay), &ASN1_TIME_free);
  const std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> when(
      ASN1_TIME_set(nullptr, revokedAt), &ASN1_TIME_free);
  if (!issuer || !key || !crl || !entry || !thisUpdate || !nextUpdate || !when ||
      X509_CRL_set_version(crl.get(), 1) != 1 ||
      X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.get())) != 1 ||
      X509_CRL_set1_lastUpdate(crl.get(), thisUpdate.get()) != 1 ||
      X509_CRL_set1_nextUpdate(crl.get(), nextUpdate.get()) != 1 ||
      X509_REVOKED_set_serialNumber(
          entry.get(), const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(revoked))) != 1 ||
      X509_REVOKED_set_revocationDate(entry.get(), when.get()) != 1) {
    return {};
  }
  if (reason != kNoReason) {
    const std::unique_ptr<ASN1_ENUMERATED, decltype(&ASN1_ENUMERATED_free)> code(
        ASN1_ENUMERATED_new(), &ASN1_ENUMERATED_free);
    if (!code || ASN1_ENUMERATED_set(code.get(), reason) != 1 ||
        X509_REVOKED_add1_ext_i2d(entry.get(), NID_crl_reason, code.get(), 0, 0) != 1) {
      return {};
    }
  }
  if (X509_CRL_add0_revoked(crl.get(), entry.get()) != 1) {
    return {};
  }
  entry.release();
  if (X509_CRL_sort(crl.get()) != 1 || X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &der);
  std::vector<unsigned char> bytes(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return bytes;
}

// The bytes as a PEM block of the kind, appended to the file.
void AppendPem(const fs::path& file, const fs::path& derFile, const char* kind) {
  const std::string pem =
      kz4test::RunProcess({"openssl", kind, "-inform", "DER", "-in", derFile.string()}).out;
  std::ofstream(file, std::ios::app) << pem;
}

std::string DateText(std::time_t moment) {
  std::tm calendar{};
  char text[32] = {};
  gmtime_r(&moment, &calendar);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
  return text;
}

class RevokedAuthority : public tstest::SignerTimeStampTest {};

// Each row: the revocation's reason, the token's genTime, and what the engine says at that
// genTime and at a date after the revocation. `openssl ts -verify -crl_check_all` judges the
// authority at one time (-attime) by lists in force then: at the genTime it has none ("CRL is
// not yet valid"), and at a time the list is in force it says "certificate revoked" for every
// row: it reads neither the revocation's date against the genTime nor its reason.
TEST_F(RevokedAuthority, ATokenBeforeTheRevocationStandsUnlessTheKeyWasCompromised) {
  kz4test::TrustTestPki(m_pki);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
  ASSERT_TRUE(x.SetXMLToSign(1, "", "<umowa nr=\"8/2026\"><strona>Ewa</strona></umowa>"));
  ASSERT_TRUE(x.SignXadesT(0x10, nullptr, tstest::Url(m_port, "/tsa/revoked-authority").c_str(),
                           nullptr, nullptr))
      << ErrorText(x);
  const std::string document = Signed(x);
  const tstest::Bytes model = Base64TextToBytes(tstest::TokenTextOf(document));
  const kz4::openssl::X509Ptr authority = tstest::CertificateAt(m_pki / "tsa.crt");
  ASSERT_TRUE(authority);
  const std::time_t now = std::time(nullptr);
  const std::time_t revokedAt = now - kDay;
  // A date after the revocation, and after the CRL was issued.
  const std::time_t later = now + 60;
  const struct {
    const char* name;
    int reason;
    std::time_t genTime;
    int32_t result;  // at the genTime, and at a date after the revocation
    uint32_t code;
  } rows[] = {
      {"no reason code, token two days before", kNoReason, now - 2 * kDay, 1, KZ4ER_OK},
      {"no reason code, token a second before", kNoReason, revokedAt - 1, 1, KZ4ER_OK},
      {"no reason code, token at the revocation", kNoReason, revokedAt, -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED},
      {"no reason code, token after the revocation", kNoReason, now - kDay / 4, -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED},
      {"unspecified (0), token before", 0, now - 2 * kDay, 1, KZ4ER_OK},
      {"superseded (4), token before", 4, now - 2 * kDay, 1, KZ4ER_OK},
      {"cessationOfOperation (5), token before", 5, now - 2 * kDay, 1, KZ4ER_OK},
      {"keyCompromise (1), token before", 1, now - 2 * kDay, -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED},
      {"cACompromise (2), token before", 2, now - 2 * kDay, -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED},
  };
  const kz4test::TempDir files;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4test::ChainStores stores;
    stores.AddCertificate("ROOT", m_pki / "root.der");
    stores.AddCertificate("CA", m_pki / "intermediate.der");
    stores.AddCrl(m_pki / "crl-root.crl.der");
    const std::vector<unsigned char> crl =
        CrlRevoking(m_pki, authority.get(), revokedAt, row.reason);
    ASSERT_FALSE(crl.empty());
    const fs::path crlFile = files.WriteFile("authority.crl.der", tstest::AsText(crl));
    stores.AddCrl(crlFile);
    const tstest::Bytes token = tstest::TokenAt(m_pki, model, row.genTime, false);
    ASSERT_FALSE(token.empty());

    // openssl: the root, the intermediate and both CRLs trusted, the revocation checked.
    const fs::path anchors = files.path() / "anchors.pem";
    fs::remove(anchors);
    AppendPem(anchors, m_pki / "root.der", "x509");
    AppendPem(anchors, m_pki / "intermediate.der", "x509");
    AppendPem(anchors, m_pki / "crl-root.crl.der", "crl");
    AppendPem(anchors, crlFile, "crl");
    const fs::path tokenFile = files.WriteFile("token.der", tstest::AsText(token));
    // At the genTime no list was in force yet; at a time one is, every row is "revoked".
    const auto openssl = [&](std::time_t at) {
      const kz4test::ProcessResult run = kz4test::RunProcess(
          {"openssl", "ts", "-verify", "-digest", tstest::ImprintHexOf(model), "-in",
           tokenFile.string(), "-token_in", "-CAfile", anchors.string(), "-crl_check_all",
           "-attime", std::to_string(at)});
      return run.out + run.err;
    };
    EXPECT_NE(openssl(row.genTime).find("CRL is not yet valid"), std::string::npos);
    EXPECT_NE(openssl(now).find("certificate revoked"), std::string::npos);

    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(
        1, tstest::WithTokenText(document, kz4::xades::timestamp::TokenText(token)).c_str()));
    for (const std::string& date : {std::string(), DateText(later)}) {
      SCOPED_TRACE("date '" + date + "'");
      bool valid = false;
      EXPECT_EQ(reader.VerifyXadesTCertificate(0, date.c_str(), &valid, false, false, false, -1),
                row.result)
          << ErrorText(reader);
      EXPECT_EQ(valid, row.result == 1);
      EXPECT_EQ(reader.GetLastError(), row.code) << ErrorText(reader);
      // The revocation that left the token standing is told, with its reason.
      EXPECT_EQ(reader.LaterRevocation().has_value(), row.result == 1);
      if (reader.LaterRevocation()) {
        EXPECT_EQ(reader.LaterRevocation()->at, revokedAt);
        EXPECT_EQ(reader.LaterRevocation()->reason, row.reason);
      }
    }
  }
}

}  // namespace
