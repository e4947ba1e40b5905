// The CRL and OCSP switches of VerifyCertificate, InstallCRL and SetOCSPAddress against the
// loopback OCSP responder, which also serves the CRLs and crafted answers the certificates name.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CertificateAddressRule.h"
#include "ChainTestSupport.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "ServedFile.h"
#include "UntrustedRoot.h"
#include "tests/SignatureFixtures.h"
#include "StatusTestSupport.h"

namespace {

using namespace statustest;
using kz4test::ChainStores;

// Asks twice: the first call, with a null buffer, only learns the size, and the second fills a
// string of that size. Going back through c_str() cuts the text at its first NUL, so a terminator
// counted in the size does not spoil comparisons with the engine's text.
std::string CoreDescription(KZ4Certificate& c) {
  uint32_t size = 0;
  c.GetLastErrorDescription(&size, nullptr);
  std::string text(size, '\0');
  c.GetLastErrorDescription(&size, text.data());
  return std::string(text.c_str());
}

// The CRL of the certificate's issuer that the CA store holds, empty when there is none.
Bytes StoredCrlOf(const Bytes& certificate) {
  // The same two-step read as above, with the size taken first. A failed call or a size of zero
  // gives an empty result, which differs from the CRL bytes the tests compare with, so "nothing
  // stored" reads as "not installed".
  KZ4Certificate held(certificate.data(), static_cast<uint32_t>(certificate.size()));
  int size = 0;
  if (!held.GetCRL(nullptr, &size) || size <= 0) {
    return {};
  }
  Bytes crl(static_cast<size_t>(size));
  held.GetCRL(crl.data(), &size);
  return crl;
}

// The verdict with the error code read straight after it, before another call on the same object
// can change that code.
struct Outcome {
  bool valid = false;
  uint32_t code = 0;
};

// Puts the certificate into the object through a signature made around it, then verifies with the
// two switches and flags 0. Pairs registered earlier with SetOCSPAddress stay in force across this
// call, which the tests of registered responders rely on.
Outcome Check(KZ4XAdES& x, const Bytes& certificate, int32_t crl, int32_t ocsp) {
  EXPECT_TRUE(x.SetSignatureFile(1, SignatureOf(certificate).c_str()));
  int32_t status = 0;
  Outcome outcome;
  outcome.valid = x.VerifyCertificate(0, nullptr, crl, ocsp, 0, &status);
  outcome.code = x.GetLastError();
  return outcome;
}

// Each certificate borrows a serial from one the CA already knows, so the same CRL clears one
// row's certificate and lists another's. The expectations cover both the verdict and whether the
// CRL ended up in the store.
TEST(KZ4XAdESStatusSwitches, CrlSwitchInstallsTheNamedCrl) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Bytes crlDer = ReadBytes(pki / "crl-intermediate.crl.der");
  const kz4test::ServedFile served("intermediate.crl", Text(crlDer));
  const std::string web = Url(port, served.path());
  // Points at the same CRL bytes that are served over http, so when the last row fails it is the
  // kind of address that is refused, not the content.
  const std::string local = "file://" + (pki / "crl-intermediate.crl.der").string();
  struct Case {
    const char* label;
    const char* borrowed;  // whose serial the certificate carries
    std::string crlUrl;
    int32_t crl;
    bool valid;
    uint32_t code;
    bool installed;
  };
  // The switch is read as a bit mask: 2 is binary 10, bit 0 is clear, and the row ends like switch
  // 0. In the revoked row the CRL is installed although the verdict is negative, since it is the
  // installed list that names the certificate.
  const Case cases[] = {
      {"switch off", "signer", web, 0, false, KZ4ER_NO_VALID_CRL, false},
      {"only bit 0 counts", "signer", web, 2, false, KZ4ER_NO_VALID_CRL, false},
      {"fetched and installed", "signer", web, 1, true, KZ4ER_OK, true},
      {"fetched, lists the certificate", "signer-revoked", web, 1, false,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, true},
      // An address in a received certificate is never read as a local file.
      {"file address refused", "signer", local, 1, false, KZ4ER_NO_VALID_CRL, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The stores are set up anew for each row. A CRL left over from the "fetched and installed"
    // row would otherwise make the later "file address refused" row find one and pass as valid.
    const ChainStores stores;
    FillChain(stores, pki, false);
    const Issued issued = IssueUnderIntermediate(pki, dir, "Crl Switch " + std::to_string(k++),
                                                 SerialOf(pki, c.borrowed), c.crlUrl, "");
    KZ4XAdES x;
    const Outcome outcome = Check(x, issued.bytes, c.crl, 0);
    EXPECT_EQ(outcome.valid, c.valid);
    EXPECT_EQ(outcome.code, c.code);
    // Compares whole contents, so "installed" means exactly the served list, and some other CRL of
    // the same issuer would not count.
    EXPECT_EQ(StoredCrlOf(issued.bytes) == crlDer, c.installed);
  }
}

// While a web page's call runs, the host holds a rule under which a certificate's CRL and OCSP
// addresses are asked only once its chain reaches a trusted root: a certificate under a CA the
// user does not trust (a root only in "CA", or no root at all) sends nothing anywhere, the same
// certificate under the trusted root still gets its CRL fetched and its responder asked, and
// without the rule (the program's own verification) nothing changes.
TEST(KZ4XAdESStatusSwitches, UnderTheCertificateAddressRuleOnlyATrustedChainNamesAddresses) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Bytes crlDer = ReadBytes(pki / "crl-intermediate.crl.der");
  enum class Chain { Trusted, RootOnlyInCa, NoRoot };
  struct Case {
    const char* label;
    Chain chain;
    bool rule;
    bool asked;
  };
  // The last row is the control for the second: the chain is the same and only the rule is absent.
  // Since its addresses are asked, the silence in the second row comes from the rule and not from
  // the incomplete trust.
  const Case cases[] = {
      {"trusted chain under the rule", Chain::Trusted, true, true},
      {"root only in CA under the rule", Chain::RootOnlyInCa, true, false},
      {"no root under the rule", Chain::NoRoot, true, false},
      {"root only in CA without the rule", Chain::RootOnlyInCa, false, true},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ChainStores stores;
    if (c.chain == Chain::Trusted) {
      FillChain(stores, pki, false);
    } else {
      // The issuer is at hand in both untrusted chains, so they differ from the trusted one in the
      // root alone.
      stores.AddCertificate("CA", pki / "intermediate.der");
      if (c.chain == Chain::RootOnlyInCa) {
        stores.AddCertificate("CA", pki / "root.der");
      }
    }
    const kz4test::ServedFile served("address-rule.crl", Text(crlDer));
    // The log is searched by path, so a name new to each row keeps a request made by an earlier
    // row from counting here.
    const std::string responder = "/ocsp/keep/" + kz4test::UniqueName("address-rule");
    const Issued issued = IssueUnderIntermediate(pki, dir, "Address Rule " + std::to_string(k++),
                                                 SerialOf(pki, "signer"), Url(port, served.path()),
                                                 Url(port, responder));
    // Held in an optional declared outside the if, so that a rule, once made, is still alive when
    // Check runs below. It ends with the iteration and does not reach the next row.
    std::optional<kz4::http::CertificateAddressRule> rule;
    if (c.rule) {
      rule.emplace([](std::span<const unsigned char> certificate) {
        return kz4::certstore::ReachesTrustedRoot(certificate);
      });
    }
    KZ4XAdES x;
    // Both switches are on, so both addresses in the certificate are candidates. The verdict is
    // not compared here; the responder's log shows what was asked.
    Check(x, issued.bytes, 1, 1);
    EXPECT_EQ(OcspLogMentions(served.path()), c.asked);
    EXPECT_EQ(OcspLogMentions(responder), c.asked);
    if (c.chain == Chain::Trusted) {
      EXPECT_EQ(StoredCrlOf(issued.bytes), crlDer);
    }
  }
}

TEST(KZ4XAdESStatusSwitches, OcspSwitchAsksTheRightResponder) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Bytes signer = ReadBytes(pki / "signer.der");
  struct Case {
    const char* label;
    const char* borrowed;
    int32_t ocsp;
    bool registerOwn;    // a pair for this certificate with another responder path
    bool registerOther;  // a pair for another certificate only
    bool valid;
    uint32_t code;
    bool askedOwn;
    bool askedRegistered;
  };
  // A registered pair works independently of the switch: with ocsp 0 the registered responder is
  // still asked, and with ocsp 1 it is asked instead of the certificate's own. The switch decides
  // only whether the address inside the certificate is used when no pair fits.
  const Case cases[] = {
      {"good from its own responder", "signer", 1, false, false, true, KZ4ER_OK, true, false},
      {"switch off: nobody asked", "signer", 0, false, false, false, KZ4ER_NO_VALID_CRL, false,
       false},
      {"registered responder wins", "signer", 1, true, false, true, KZ4ER_OK, false, true},
      {"registered responder asked with the switch off", "signer", 0, true, false, true, KZ4ER_OK,
       false, true},
      {"pairs of other certificates only", "signer", 1, false, true, true, KZ4ER_OK, true, false},
      {"revoked answer makes it revoked without a CRL", "signer-revoked", 1, false, false, false,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, true, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ChainStores stores;
    FillChain(stores, pki, false);
    // Two separate paths on one responder, so the log can tell which address was used while the
    // answers come from the same source.
    const std::string own = "/ocsp/keep/" + kz4test::UniqueName("own");
    const std::string registered = "/ocsp/keep/" + kz4test::UniqueName("registered");
    const Issued issued = IssueUnderIntermediate(pki, dir, "Ocsp Switch " + std::to_string(k++),
                                                 SerialOf(pki, c.borrowed), "", Url(port, own));
    KZ4XAdES x;
    if (c.registerOwn) {
      const std::string pem = kz4test::ReadFileBytes(issued.pem);
      ASSERT_TRUE(x.SetOCSPAddress(4, pem.c_str(), Url(port, registered).c_str()));
    }
    if (c.registerOther) {
      // The other certificate is signer.der, whose serial the judged certificate borrows in this
      // row. The pair must still not apply, so matching on the serial alone would fail here.
      ASSERT_TRUE(
          x.SetOCSPAddress(4, kz4test::Base64Of(signer).c_str(), Url(port, registered).c_str()));
    }
    const Outcome outcome = Check(x, issued.bytes, 0, c.ocsp);
    EXPECT_EQ(outcome.valid, c.valid);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(OcspLogMentions(own), c.askedOwn);
    EXPECT_EQ(OcspLogMentions(registered), c.askedRegistered);
  }
}

// A "good" that nobody authorised to answer for the issuer signed never outweighs the CRL, and
// never stands in for it.
TEST(KZ4XAdESStatusSwitches, ForgedGoodOverRevoked) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const Issued revoked = IssueUnderIntermediate(pki, dir, "Forged Over Revoked",
                                                SerialOf(pki, "signer-revoked"), "", "");
  const Bytes forged = ForgedGoodAnswer(pki, dir, revoked.pem, pki / "tsa.crt", pki / "tsa.key");
  // openssl reads a well-formed "good" from the forged answer, so the refusals below come from the
  // check of its signer and not from an unreadable file.
  ASSERT_EQ(OpensslCertStatus(dir, forged), "good");
  const kz4test::ServedFile served("forged-good.der", Text(forged));
  // With the CRL the certificate is revoked; without it the verdict is "no valid CRL", the same as
  // if no answer had come.
  for (const bool withCrl : {true, false}) {
    SCOPED_TRACE(withCrl ? "CRL installed" : "no CRL");
    const ChainStores stores;
    FillChain(stores, pki, withCrl);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetOCSPAddress(4, kz4test::ReadFileBytes(revoked.pem).c_str(),
                                 Url(port, served.path()).c_str()));
    const Outcome outcome = Check(x, revoked.bytes, 0, 1);
    EXPECT_FALSE(outcome.valid);
    EXPECT_EQ(outcome.code, withCrl ? KZ4ER_CERTIFICATE_NOT_VALID_REVOKED : KZ4ER_NO_VALID_CRL);
  }
}

TEST(KZ4XAdESStatusSwitches, SetOcspAddressModes) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const Bytes signer = ReadBytes(pki / "signer.der");
  const std::string pem = kz4test::ReadFileBytes(pki / "signer.crt");
  const kz4test::ServedFile servedDer("signer.der", Text(signer));
  const std::string fileDer = "file://" + (pki / "signer.der").string();
  const std::string filePem = "file://" + (pki / "signer.crt").string();
  // The return value and the error code are separate expectations: the row "base64 of no
  // certificate: kept" returns true and still leaves KZ4ER_BAD_DATA.
  struct Case {
    const char* label;
    int32_t mode;
    std::string certificate;
    bool result;
    uint32_t code;
    std::string text;
  };
  // Mode 4 takes the certificate as text, PEM or bare base64, and mode 5 takes an address to read
  // it from. 0x10 is a flag that clears the pairs and can be combined: 0x14 is 0x10 plus 4, which
  // clears first and then registers. The texts are compared exactly, including their trailing
  // position numbers, which tell apart failures sharing one code.
  const Case cases[] = {
      {"clear only", 0x10, "", true, KZ4ER_OK, ""},
      {"nothing to register", 0, "", true, KZ4ER_OK, ""},
      {"unknown mode", 3, pem, false, KZ4ER_INVALID_ARGUMENT, ""},
      {"PEM text", 4, pem, true, KZ4ER_OK, ""},
      {"PEM text, pairs cleared first", 0x14, pem, true, KZ4ER_OK, ""},
      {"base64 text", 4, kz4test::Base64Of(signer), true, KZ4ER_OK, ""},
      {"armour without its end", 4, "-----BEGIN CERTIFICATE-----\nMIIB", false, KZ4ER_BAD_DATA,
       "Error file format - kz4certificate-1.162"},
      {"no base64 at all", 4, "!!!!", false, KZ4ER_BAD_DATA,
       "Error file format - kz4certificate-1.175"},
      {"base64 of no certificate: kept", 4, "aGVsbG8gd29ybGQ=", true, KZ4ER_BAD_DATA, ""},
      {"DER file", 5, fileDer, true, KZ4ER_OK, ""},
      {"PEM file", 5, filePem, true, KZ4ER_OK, ""},
      {"missing file", 5, "file:///no/such/certificate.der", false, KZ4ER_FILE_NOT_FOUND,
       "Unable to read file - kz4certificate-1.95"},
      {"DER over http", 5, Url(port, servedDer.path()), true, KZ4ER_OK, ""},
      {"nobody listening", 5, "http://127.0.0.1:1/c.der", false, KZ4ER_FILE_NOT_FOUND,
       "Unable to read file - kz4certificate-1.114"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    KZ4XAdES x;
    // The responder address uses the same port as the "nobody listening" row, yet registering
    // succeeds, so it does not depend on the responder answering.
    EXPECT_EQ(x.SetOCSPAddress(c.mode, c.certificate.c_str(), "http://127.0.0.1:1/ocsp"), c.result);
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(Description(x), c.text);
  }
}

// Registering again replaces the address; 0x10 forgets every pair.
TEST(KZ4XAdESStatusSwitches, PairsReplacedAndCleared) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const kz4test::TempDir dir;
  const ChainStores stores;
  FillChain(stores, pki, false);
  const std::string own = "/ocsp/keep/" + kz4test::UniqueName("own");
  const std::string first = "/ocsp/keep/" + kz4test::UniqueName("first");
  const std::string second = "/ocsp/keep/" + kz4test::UniqueName("second");
  const Issued issued =
      IssueUnderIntermediate(pki, dir, "Pairs", SerialOf(pki, "signer"), "", Url(port, own));
  const std::string pem = kz4test::ReadFileBytes(issued.pem);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetOCSPAddress(4, pem.c_str(), Url(port, first).c_str()));
  ASSERT_TRUE(x.SetOCSPAddress(4, pem.c_str(), Url(port, second).c_str()));
  // Both switches are off and no CRL is at hand, so this verdict can only come from the registered
  // responder.
  EXPECT_TRUE(Check(x, issued.bytes, 0, 0).valid);
  EXPECT_FALSE(OcspLogMentions(first));
  EXPECT_TRUE(OcspLogMentions(second));
  // Has to stand before the last check below, which does ask this address: the log keeps earlier
  // requests.
  EXPECT_FALSE(OcspLogMentions(own));
  // Clearing alone needs neither certificate nor address, so both may be null.
  ASSERT_TRUE(x.SetOCSPAddress(0x10, nullptr, nullptr));
  EXPECT_EQ(Check(x, issued.bytes, 0, 0).code, KZ4ER_NO_VALID_CRL);  // nobody asked now
  EXPECT_TRUE(Check(x, issued.bytes, 0, 1).valid);                   // its own responder
  EXPECT_TRUE(OcspLogMentions(own));
}

TEST(KZ4XAdESStatusSwitches, InstallCrlCopiesTheCoreOutcome) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_RESPONDER(port, "ocsp");
  const Bytes crlDer = ReadBytes(pki / "crl-intermediate.crl.der");
  const kz4test::ServedFile servedPem("intermediate-crl.pem",
                                      kz4test::ReadFileBytes(pki / "crl-intermediate.crl"));
  struct Case {
    const char* label;
    uint32_t mode;
    std::string source;
    bool issuerInStores;
    bool result;
    bool installed;
  };
  // The row with mode 9 uses the address that succeeds in the second row, so the mode is the only
  // reason for its failure. "Issuer unknown" likewise repeats the first row's file with empty
  // stores.
  const Case cases[] = {
      {"local DER", 0, "file://" + (pki / "crl-intermediate.crl.der").string(), true, true, true},
      {"PEM over http", 0, Url(port, servedPem.path()), true, true, true},
      {"issuer unknown", 0, "file://" + (pki / "crl-intermediate.crl.der").string(), false, false,
       false},
      {"missing file", 0, "file:///no/such/list.crl", true, false, false},
      {"mode out of range", 9, Url(port, servedPem.path()), true, false, false},
  };
  const Bytes signer = ReadBytes(pki / "signer.der");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ChainStores stores;
    if (c.issuerInStores) {
      stores.AddCertificate("ROOT", pki / "root.der");
      stores.AddCertificate("CA", pki / "intermediate.der");
    }
    KZ4XAdES x;
    EXPECT_EQ(x.InstallCRL(c.mode, c.source.c_str()), c.result);
    // The PEM row is also compared with the DER bytes, so the store must hold the decoded form.
    // This check comes before the core's own call below, which could install the CRL itself and
    // hide a failure of the engine.
    EXPECT_EQ(StoredCrlOf(signer) == crlDer, c.installed);
    // The same call on the core's object gives the code and text the engine copied.
    KZ4Certificate core;
    core.InstallCRL(c.mode, c.source.c_str());
    EXPECT_EQ(x.GetLastError(), c.result ? KZ4ER_OK : core.GetLastError());
    EXPECT_EQ(Description(x), CoreDescription(core));
    // Without this, a failure that left both objects reporting KZ4ER_OK would pass the comparison
    // above.
    if (!c.result) {
      EXPECT_NE(x.GetLastError(), KZ4ER_OK);
    }
  }
}

}  // namespace
