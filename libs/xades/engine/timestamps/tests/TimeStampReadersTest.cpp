// The readers of a stored time stamp (the authority's certificate, the time, its addresses) and
// the status of the authority's certificate, against openssl's reading of the same token.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "ChainTestSupport.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "ServedFile.h"
#include "tests/TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using tstest::Bytes;
namespace fs = std::filesystem;

// genTime as openssl's text prints it: "Dec  2 16:57:00 2026 GMT".
std::string AsOpensslText(const std::string& genTime) {
  std::tm tm{};
  EXPECT_TRUE(strptime(genTime.c_str(), "%Y%m%d%H%M%S", &tm) != nullptr) << genTime;
  char text[64];
  std::strftime(text, sizeof text, "%b %e %H:%M:%S %Y GMT", &tm);
  return text;
}

// A time-stamping certificate issued by the test PKI's intermediate CA with the serial given
// (borrowing it makes the CA's CRL speak of it), valid for days from now (negative: expired),
// with that extended key usage (empty: none).
struct Authority {
  fs::path crt;
  fs::path key;
};
Authority IssueAuthority(const fs::path& pki, const kz4test::TempDir& dir, const std::string& name,
                         const std::string& serialHex, int days,
                         const std::string& extendedKeyUsage = "critical,timeStamping") {
  Authority made{dir.path() / (name + ".crt"), dir.path() / (name + ".key")};
  const fs::path csr = dir.path() / (name + ".csr");
  signtest::RunOk({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                   "-out", made.key.string()});
  signtest::RunOk({"openssl", "req", "-new", "-key", made.key.string(), "-subj",
                   "/C=PL/O=KZ4 Test/CN=" + name, "-out", csr.string()});
  const fs::path ext = dir.WriteFile(
      name + ".ext", std::string("basicConstraints=critical,CA:FALSE\n"
                                 "keyUsage=critical,digitalSignature,nonRepudiation\n"
                                 "authorityKeyIdentifier=keyid:always\n") +
                         (extendedKeyUsage.empty() ? ""
                                                   : "extendedKeyUsage=" + extendedKeyUsage + "\n"));
  signtest::RunOk({"openssl", "x509", "-req", "-in", csr.string(), "-CA",
                   (pki / "intermediate.crt").string(), "-CAkey",
                   (pki / "intermediate.key").string(), "-set_serial", "0x" + serialHex, "-days",
                   std::to_string(days), "-extfile", ext.string(), "-out", made.crt.string()});
  return made;
}

// The serial of a certificate of the test PKI as openssl prints it.
std::string SerialOf(const fs::path& pki, const std::string& name) {
  std::string out = signtest::RunOk(
      {"openssl", "x509", "-in", (pki / (name + ".crt")).string(), "-noout", "-serial"});
  out = out.substr(out.find('=') + 1);
  out.erase(out.find_last_not_of("\r\n") + 1);
  return out;
}

// The test PKI's root and intermediate with their CRLs in the stores.
void TrustTestPki(const kz4test::ChainStores& stores, const fs::path& pki) {
  stores.AddCertificate("ROOT", pki / "root.der");
  stores.AddCertificate("CA", pki / "intermediate.der");
  stores.AddCrl(pki / "crl-root.crl.der");
  stores.AddCrl(pki / "crl-intermediate.crl.der");
}

class TimeStampReaders : public tstest::TimeStampTest {
 protected:
  void SetUp() override {
    tstest::TimeStampTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    const signtest::SignerStore store(m_pki);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(m_pki / "signer.der").c_str()));
    ASSERT_TRUE(x.SetXMLToSign(1, "", "<wniosek>7</wniosek>"));
    ASSERT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << ErrorText(x);
    m_plain = Signed(x);
    const kz4test::TestPkiTrustedWhile trusted(m_pki);  // a stamp is written only so
    ASSERT_TRUE(x.XadesTSign(0, "", tstest::Url(m_port, "/tsa/" + m_tag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    m_stamped = Signed(x);
  }

  // The server keeps the last answer per tag and tests run side by side (also the same test from
  // two runs on one server), so each run stamps under a tag of its own.
  const std::string m_tag = kz4test::UniqueName(
      std::string("readers-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string m_plain;
  std::string m_stamped;
};

TEST_F(TimeStampReaders, CertificateTimeAndAddressesOfTheToken) {
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, m_stamped.c_str()));
  const Bytes tsa = signtest::ReadBytes(m_pki / "tsa.der");

  // DER: the length alone, then exactly that size; one less copies nothing.
  const int32_t length = x.ReadXadesTCertificate(nullptr, 0, 1, -1, false);
  ASSERT_EQ(length, static_cast<int32_t>(tsa.size()));
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  Bytes buffer(tsa.size() + 1, 0xEE);
  EXPECT_EQ(x.ReadXadesTCertificate(buffer.data(), length - 1, 0, -1, false), length);
  EXPECT_EQ(buffer, Bytes(tsa.size() + 1, 0xEE));
  EXPECT_EQ(x.ReadXadesTCertificate(buffer.data(), length, 0, -1, false), length);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), tsa);
  EXPECT_EQ(buffer.back(), 0xEE);

  // Base64: the encoder's bound, then the text (no terminator), at most the bound.
  const int32_t bound = x.ReadXadesTCertificate(nullptr, 0, 0, -1, true);
  ASSERT_GT(bound, length);
  std::string text(static_cast<size_t>(bound) + 1, '#');
  EXPECT_EQ(x.ReadXadesTCertificate(reinterpret_cast<unsigned char*>(text.data()), bound - 1, 0, -1,
                                    true),
            bound);
  EXPECT_EQ(text, std::string(static_cast<size_t>(bound) + 1, '#'));
  const int32_t written =
      x.ReadXadesTCertificate(reinterpret_cast<unsigned char*>(text.data()), bound, 0, -1, true);
  ASSERT_GT(written, 0);
  ASSERT_LE(written, bound);
  EXPECT_EQ(text[static_cast<size_t>(written)], '#');
  EXPECT_EQ(Base64TextToBytes(text.substr(0, static_cast<size_t>(written))), tsa);

  // The time: the signing time among the token signer's attributes, as openssl reads it from the
  // answer the server sent (openssl ts sets it apart from genTime, so the two can differ by a
  // second).
  const int32_t timeLength = x.GetDateTimeStamp(nullptr, 0, 0, -1);
  ASSERT_EQ(timeLength, 15);
  std::string time(16, '#');
  EXPECT_EQ(x.GetDateTimeStamp(time.data(), timeLength - 1, 0, -1), timeLength);
  EXPECT_EQ(time, std::string(16, '#'));
  EXPECT_EQ(x.GetDateTimeStamp(time.data(), timeLength, 0, -1), timeLength);
  EXPECT_EQ(time.back(), '\0');
  time.pop_back();
  const fs::path reply =
      m_dir.WriteFile("reply.tsr", tstest::AsText(tstest::Fetch(m_port, "/tsa-reply/" + m_tag)));
  const fs::path token = m_dir.path() / "token.der";
  signtest::RunOk(
      {"openssl", "ts", "-reply", "-in", reply.string(), "-token_out", "-out", token.string()});
  const std::string shown = signtest::RunOk(
      {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", token.string()});
  const size_t signingTime = shown.find("object: signingTime");
  ASSERT_NE(signingTime, std::string::npos) << shown;
  const size_t value = shown.find("UTCTIME:", signingTime);
  ASSERT_NE(value, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(value, shown.find('\n', value) - value), "UTCTIME:" + AsOpensslText(time))
      << shown;
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);

  // The addresses named in the authority's certificate, as openssl reads them.
  const std::string ocsp = signtest::RunOk(
      {"openssl", "x509", "-in", (m_pki / "tsa.crt").string(), "-noout", "-ocsp_uri"});
  std::string address(128, '#');
  const int32_t ocspLength = x.GetXadesTOcspAddress(nullptr, 0, 1, -1);
  ASSERT_GT(ocspLength, 0);
  EXPECT_EQ(x.GetXadesTOcspAddress(address.data(), ocspLength, 0, -1), ocspLength);
  EXPECT_EQ(address.substr(0, static_cast<size_t>(ocspLength)) + "\n", ocsp);
  const int32_t crlLength = x.GetXadesTCrlAddress(address.data(), 127, 0, -1);
  ASSERT_GT(crlLength, 0);
  const std::string crl = address.substr(0, static_cast<size_t>(crlLength));
  EXPECT_NE(signtest::RunOk({"openssl", "x509", "-in", (m_pki / "tsa.crt").string(), "-noout",
                             "-ext", "crlDistributionPoints"})
                .find("URI:" + crl + "\n"),
            std::string::npos);
}

TEST_F(TimeStampReaders, NothingToRead) {
  KZ4XAdES fresh;
  char buffer[8] = "#######";
  // Nothing loaded yet: an empty time, nothing copied.
  EXPECT_EQ(fresh.GetDateTimeStamp(buffer, 7, 0, -1), 0);
  EXPECT_EQ(std::string(buffer), "#######");
  EXPECT_EQ(fresh.ReadXadesTCertificate(nullptr, 0, 1, -1, false), -1);
  EXPECT_EQ(fresh.GetLastError(), KZ4ER_BAD_DATA);

  KZ4XAdES plain;
  ASSERT_TRUE(plain.SetSignatureFile(1, m_plain.c_str()));
  EXPECT_EQ(plain.ReadXadesTCertificate(nullptr, 0, 1, -1, false), -1);
  EXPECT_EQ(plain.GetLastError(), KZ4ER_BAD_DATA);
  EXPECT_EQ(plain.GetDateTimeStamp(nullptr, 0, 1, -1), -1);
  EXPECT_EQ(plain.GetXadesTCrlAddress(nullptr, 0, 1, -1), -1);
  EXPECT_EQ(plain.GetXadesTOcspAddress(nullptr, 0, 1, -1), -1);
  EXPECT_EQ(plain.VerifyXadesTCertificate(0, nullptr, nullptr, false, false, true, -1), -1);
  EXPECT_EQ(plain.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);

  KZ4XAdES stamped;
  ASSERT_TRUE(stamped.SetSignatureFile(1, m_stamped.c_str()));
  EXPECT_EQ(stamped.ReadXadesTCertificate(nullptr, 0, 1, 0, false), -1);  // no archive stamp
  EXPECT_EQ(stamped.GetLastError(), KZ4ER_BAD_DATA);

  // An authority certificate without an OCSP address.
  const Authority bare = IssueAuthority(m_pki, m_dir, "bare-tsa", "7A01", 30);
  tstest::OfflineAuthority authority(m_pki);
  const std::string withBare = tstest::WithTokenText(
      m_stamped, BytesToBase64Text(authority.TokenOver("x", "-sha1", bare.crt, bare.key)));
  ASSERT_TRUE(stamped.SetSignatureFile(1, withBare.c_str()));
  EXPECT_EQ(stamped.GetXadesTOcspAddress(nullptr, 0, 1, -1), 0);
  EXPECT_EQ(stamped.GetXadesTCrlAddress(nullptr, 0, 1, -1), 0);
}

TEST_F(TimeStampReaders, AuthorityCertificateStatus) {
  tstest::OfflineAuthority authority(m_pki);
  const Authority expired = IssueAuthority(m_pki, m_dir, "expired-tsa", "7A02", -1);
  const Authority revoked =
      IssueAuthority(m_pki, m_dir, "revoked-tsa", SerialOf(m_pki, "signer-revoked"), 30);
  const Authority notTsa = IssueAuthority(m_pki, m_dir, "plain-signer", "7A03", 30, "");
  // A genuine TSTInfo signed again by a certificate that is not a time-stamping one (openssl's
  // time-stamp responder refuses such a signer, its CMS signer does not).
  const fs::path token = m_dir.WriteFile(
      "genuine.der", tstest::AsText(Base64TextToBytes(tstest::TokenTextOf(m_stamped))));
  const fs::path tstInfo = m_dir.path() / "tstinfo.der";
  signtest::RunOk({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                   token.string(), "-out", tstInfo.string()});
  const fs::path resigned = m_dir.path() / "resigned.der";
  signtest::RunOk({"openssl", "cms", "-sign", "-binary", "-nodetach", "-nosmimecap",
                   "-econtent_type", "id-smime-ct-TSTInfo", "-in", tstInfo.string(), "-signer",
                   notTsa.crt.string(), "-inkey", notTsa.key.string(), "-outform", "DER", "-out",
                   resigned.string()});
  const auto stampedBy = [&](const Authority& a) {
    return tstest::WithTokenText(
        m_stamped, BytesToBase64Text(authority.TokenOver("x", "-sha1", a.crt, a.key)));
  };

  const kz4test::ChainStores stores;
  TrustTestPki(stores, m_pki);

  struct Case {
    const char* name;
    std::string document;
    const char* date;
    bool chain;
    int32_t result;
    uint32_t code;
  };
  const Case cases[] = {
      {"good, whole chain", m_stamped, nullptr, true, 1, KZ4ER_OK},
      {"good, the certificate only", m_stamped, "", false, 1, KZ4ER_OK},
      {"expired", stampedBy(expired), nullptr, true, -1, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED},
      {"revoked through the installed CRL", stampedBy(revoked), nullptr, false, -1,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED},
      {"not a time-stamping certificate",
       tstest::WithTokenText(m_stamped, BytesToBase64Text(signtest::ReadBytes(resigned))), nullptr,
       true, -1, KZ4ER_CERTIFICATE_NOT_VALID},
      {"month 13", m_stamped, "2026-13-01", true, 0, KZ4ER_INVALID_ARGUMENT},
      {"30 February", m_stamped, "2026-02-30", true, 0, KZ4ER_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str()));
    bool valid = false;
    EXPECT_EQ(x.VerifyXadesTCertificate(0, c.date, &valid, false, false, c.chain, -1), c.result)
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), c.code) << ErrorText(x);
    EXPECT_EQ(valid, c.result == 1);
  }
  // The re-signed token itself verifies (no trust decision there); only its signer is refused.
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(
      1,
      tstest::WithTokenText(m_stamped, BytesToBase64Text(signtest::ReadBytes(resigned))).c_str()));
  EXPECT_EQ(x.VerifyXadesT(-1), 0);
}

// RFC 3161 asks the authority's certificate for one extended key usage, critical, naming time
// stamping alone; every stamp's authority is judged so, not only the first one's. The tokens
// themselves hold throughout: only their authorities are refused.
TEST_F(TimeStampReaders, EveryStampsAuthorityNeedsACriticalTimeStampingPurposeAlone) {
  tstest::OfflineAuthority authority(m_pki);
  const Authority sound = IssueAuthority(m_pki, m_dir, "sound-tsa", "7A05", 30);
  // openssl ts -reply signs with this one itself: it knows no bit for the unregistered purpose.
  const Authority unregistered = IssueAuthority(m_pki, m_dir, "unregistered-purpose-tsa", "7A06",
                                                30, "critical,timeStamping,1.3.6.1.4.1.99999.1");
  const std::string value = CanonicalSignatureValue(m_stamped);
  ASSERT_FALSE(value.empty());
  const auto stampedBy = [&](const Authority& a) {
    return tstest::WithTokenText(
        m_stamped, BytesToBase64Text(authority.TokenOver(value, "-sha1", a.crt, a.key)));
  };
  // XadesTSign on the document at the address, the test PKI trusted; nothing when it refuses.
  const auto stamp = [&](const std::string& document, const std::string& url) {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
    return x.XadesTSign(0, "", url.c_str(), nullptr, nullptr) ? std::optional(Signed(x))
                                                              : std::nullopt;
  };
  // The document with a further signature time stamp from the test PKI's authority.
  const auto stampedAgain = [&](const std::string& document, const std::string& tag) {
    return stamp(document, tstest::Url(m_port, "/tsa/" + tag)).value_or("");
  };
  // The same with a stamp of the responder's authority at the route, which XadesTSign refuses.
  const auto stampedByRefused = [&](const std::string& document, const std::string& route,
                                    const std::string& tag) {
    return tstest::StampedByRefusedAuthority(
        m_port, m_dir, document, route, tag,
        [&](const std::string& url) { return stamp(document, url); });
  };
  const std::string notCritical =
      stampedByRefused(m_plain, "signer/tsa-noncritical/", "eku-noncritical");
  const std::string extraPurpose =
      stampedByRefused(m_plain, "signer/tsa-extra-purpose/", "eku-extra-purpose");

  const kz4test::ChainStores stores;
  TrustTestPki(stores, m_pki);

  const struct {
    const char* name;
    std::string document;
    int stamps;
    int32_t result;
    uint32_t code;
  } cases[] = {
      {"the test PKI's authority: critical, time stamping only", m_stamped, 1, 1, KZ4ER_OK},
      {"made in the test: critical, time stamping only", stampedBy(sound), 1, 1, KZ4ER_OK},
      {"responder's authority: time stamping not critical", notCritical, 1, -1,
       KZ4ER_CERTIFICATE_NOT_VALID},
      {"responder's authority: time stamping and code signing", extraPurpose, 1, -1,
       KZ4ER_CERTIFICATE_NOT_VALID},
      {"made in the test: time stamping and an unregistered purpose", stampedBy(unregistered), 1,
       -1, KZ4ER_CERTIFICATE_NOT_VALID},
      {"two stamps of the test PKI's authority", stampedAgain(m_stamped, "eku-two-sound"), 2, 1,
       KZ4ER_OK},
      {"first stamp sound, the second's authority not critical",
       stampedByRefused(m_stamped, "signer/tsa-noncritical/", "eku-second-noncritical"), 2, -1,
       KZ4ER_CERTIFICATE_NOT_VALID},
      {"first stamp sound, the second's authority with another purpose",
       stampedByRefused(m_stamped, "signer/tsa-extra-purpose/", "eku-second-extra"), 2, -1,
       KZ4ER_CERTIFICATE_NOT_VALID},
      {"first stamp's authority not critical, the second sound",
       stampedAgain(notCritical, "eku-first-noncritical"), 2, -1, KZ4ER_CERTIFICATE_NOT_VALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(tstest::ElementText(c.document, "EncapsulatedTimeStamp", c.stamps - 1).empty(),
              false);
    ASSERT_EQ(tstest::ElementText(c.document, "EncapsulatedTimeStamp", c.stamps), "");
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str()));
    for (const bool chain : {true, false}) {
      bool valid = false;
      EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, chain, -1), c.result)
          << ErrorText(x);
      EXPECT_EQ(x.GetLastError(), c.code) << ErrorText(x);
      EXPECT_EQ(ErrorText(x).find("Certificate not valid for time stamping") != std::string::npos,
                c.code == KZ4ER_CERTIFICATE_NOT_VALID)
          << ErrorText(x);
      EXPECT_EQ(valid, c.result == 1);
    }
    EXPECT_EQ(x.VerifyXadesT(-1), 0);
  }
}

}  // namespace
