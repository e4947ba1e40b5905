// KZ4Certificate validity: IsValid over the test PKI (chain, CRLs, flags, step counter and the
// order of the decisions), IsValid2, CheckCertAndPath and the CRL members.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CertContext.h"
#include "ChainTestSupport.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "ServedFile.h"
#include "TestCertificates.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Bytes;
using kz4test::ChainStores;
using kz4test::Description;
using kz4test::ReadBytes;

// Which parts of the test PKI the stores hold.
enum Parts : unsigned {
  // Each part is a bit of its own, so a row can join parts with | and take one out with & ~:
  // kFullChain & ~kRootCrl keeps everything but the root's CRL.
  kRootInRoot = 1,
  kRootInCa = 2,
  kIntermediateInCa = 4,
  kRootCrl = 8,
  kIntermediateCrl = 16,
  // Comes to 1 + 4 + 8 + 16 = 29. kRootInCa is left out on purpose: the rows that use it show that
  // a root found only in "CA" anchors nothing.
  kFullChain = kRootInRoot | kIntermediateInCa | kRootCrl | kIntermediateCrl,
};

// Only adds, never removes, so the table tests build new ChainStores for each row before calling
// it. Parts whose bit is not set are simply missing from the stores, which is how the rows provoke
// a missing issuer or CRL.
void FillStores(const ChainStores& stores, const fs::path& pki, unsigned parts) {
  if (parts & kRootInRoot) stores.AddCertificate("ROOT", pki / "root.der");
  if (parts & kRootInCa) stores.AddCertificate("CA", pki / "root.der");
  if (parts & kIntermediateInCa) stores.AddCertificate("CA", pki / "intermediate.der");
  if (parts & kRootCrl) stores.AddCrl(pki / "crl-root.crl.der");
  if (parts & kIntermediateCrl) stores.AddCrl(pki / "crl-intermediate.crl.der");
}

// One IsValid call with its input and everything it reports: the return value, the error code, the
// step counter and the end of the description.
struct ValidityCase {
  const char* label;
  const char* cert;  // file of the test PKI, without ".der"
  unsigned parts;    // what the stores hold
  // Negative values lie before now, and fractions matter: for a revocation made a day ago, -1.5
  // falls before it and -0.5 after it.
  double days;       // check time, days from now
  // As the rows use them, 0x1 judges one level only, 0x10 asks for no CRL and 0x100 ignores the
  // validity periods. They combine: 0x110 accepts an expired certificate without requiring a CRL.
  // Under 0x10 a CRL that is present still counts, so a revoked certificate is refused.
  int flags;
  // A certificate in this list passes without a CRL for its own level: with the root's CRL
  // missing, the signer is refused at level 2 unless the intermediate is listed.
  const char* callerList;  // a file of the test PKI whose DER is the caller's list, or null
  bool result;
  uint32_t code;
  // The level that fails is counted too: a missing intermediate CRL stops at 1, a missing root CRL
  // at 2. A signer under the intermediate gives 2 because the root above them is not counted, yet
  // the root checked by itself gives 1.
  int steps;         // levels checked
  // With null the test does not look at the description at all, so such a row says nothing about
  // its content.
  const char* text;  // end of the description, or null when none is expected
};

// The check time stays inside every period the row does not test: CRLs run 7 days
// (intermediate) and 30 days (root) from now, the signers 730 days.
const ValidityCase kValidityCases[] = {
    {"two levels, both CRLs", "signer", kFullChain, 0, 0, nullptr, true, KZ4ER_OK, 2, nullptr},
    {"no CRL of the intermediate's issuer", "signer", kFullChain & ~kRootCrl, 0, 0, nullptr, false,
     KZ4ER_NO_VALID_CRL, 2, nullptr},
    {"no root CRL, intermediate in the caller's list", "signer", kFullChain & ~kRootCrl, 0, 0,
     "intermediate", true, KZ4ER_OK, 2, nullptr},
    {"no intermediate CRL", "signer", kFullChain & ~kIntermediateCrl, 0, 0, nullptr, false,
     KZ4ER_NO_VALID_CRL, 1, nullptr},
    {"no intermediate CRL, signer in the caller's list", "signer", kFullChain & ~kIntermediateCrl,
     0, 0, "signer", true, KZ4ER_OK, 2, nullptr},
    {"revoked", "signer-revoked", kFullChain, 0, 0, nullptr, false,
     KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, 1, "Certyficate not valid revoked"},
    {"on hold", "signer-onhold", kFullChain, 0, 0, nullptr, false,
     KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, 1, "Certyficate not valid onhold"},
    {"intermediate CRL expired at the check time", "signer", kFullChain, 10, 0, nullptr, false,
     KZ4ER_NO_VALID_CRL, 1, nullptr},
    // A list issued after the check time names every revocation before it, with its date.
    {"check time before the CRLs were issued", "signer", kFullChain, -1, 0, nullptr, true,
     KZ4ER_OK, 2, nullptr},
    {"revoked a day ago, checked before the revocation", "signer-revoked", kFullChain, -1.5, 0,
     nullptr, true, KZ4ER_OK, 2, nullptr},
    {"revoked a day ago, checked after it, before the CRL", "signer-revoked", kFullChain, -0.5, 0,
     nullptr, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, 1, "Certyficate not valid revoked"},
    {"on hold since a day ago, checked before the hold", "signer-onhold", kFullChain, -1.5, 0,
     nullptr, true, KZ4ER_OK, 2, nullptr},
    // A list issued after the certificate expired need not name it any more.
    {"expired certificate checked within its period, lists issued after it", "signer-expired",
     kFullChain, -45, 0, nullptr, false, KZ4ER_NO_VALID_CRL, 1, nullptr},
    {"expired certificate", "signer-expired", kFullChain, 0, 0, nullptr, false,
     KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, 1, "Certyficate not valid expired"},
    {"expired certificate, periods ignored, no CRL required", "signer-expired", kFullChain, 0,
     0x110, nullptr, true, KZ4ER_OK, 2, nullptr},
    {"expired certificate, periods ignored, CRL required", "signer-expired",
     kFullChain & ~kIntermediateCrl, 0, 0x100, nullptr, false, KZ4ER_NO_VALID_CRL, 1, nullptr},
    {"not yet valid", "signer-notyet", kFullChain, 0, 0, nullptr, false,
     KZ4ER_CERTIFICATE_NOT_VALID_YET, 1, "Certyficate not valid yet"},
    {"no issuer", "signer", kRootInRoot | kRootCrl | kIntermediateCrl, 0, 0, nullptr, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, 1, "No issuer certyficate"},
    {"root only in CA ends no chain", "signer",
     kRootInCa | kIntermediateInCa | kRootCrl | kIntermediateCrl, 0, 0, nullptr, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, 2, "No issuer certyficate"},
    // One level judged, yet its issuer from "CA" still needs an anchor above it; that comes
    // before the level's CRL.
    {"root only in CA, one level only (0x1)", "signer",
     kRootInCa | kIntermediateInCa | kRootCrl | kIntermediateCrl, 0, 0x1, nullptr, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, 1, "No issuer certyficate"},
    {"root only in CA, one level, no intermediate CRL", "signer", kRootInCa | kIntermediateInCa,
     0, 0x1, nullptr, false, KZ4ER_NO_ISSUER_CERTIFICATE, 1, "No issuer certyficate"},
    {"root only in CA, one level, no CRL required (0x11)", "signer",
     kRootInCa | kIntermediateInCa, 0, 0x11, nullptr, false, KZ4ER_NO_ISSUER_CERTIFICATE, 1,
     "No issuer certyficate"},
    {"one level only (0x1)", "signer", kFullChain & ~kRootCrl, 0, 0x1, nullptr, true, KZ4ER_OK, 1,
     nullptr},
    {"one level, no CRL required (0x11)", "signer", kRootInRoot | kIntermediateInCa, 0, 0x11,
     nullptr, true, KZ4ER_OK, 1, nullptr},
    {"no CRLs at all, none required (0x10)", "signer", kRootInRoot | kIntermediateInCa, 0, 0x10,
     nullptr, true, KZ4ER_OK, 2, nullptr},
    {"the root itself", "root", kRootInRoot, 0, 0x10, nullptr, true, KZ4ER_OK, 1, nullptr},
    // The order of the decisions: no issuer, then no valid CRL, then revoked, then on hold.
    {"revoked, but no issuer", "signer-revoked", kRootInRoot | kIntermediateCrl, 0, 0, nullptr,
     false, KZ4ER_NO_ISSUER_CERTIFICATE, 1, nullptr},
    {"revoked, but no valid CRL", "signer-revoked", kFullChain, 10, 0, nullptr, false,
     KZ4ER_NO_VALID_CRL, 1, nullptr},
    {"revoked, no CRL required, the CRL still counts", "signer-revoked", kFullChain, 0, 0x10,
     nullptr, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, 1, nullptr},
    {"on hold, no issuer", "signer-onhold", kRootInRoot | kIntermediateCrl, 0, 0, nullptr, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, 1, nullptr},
};

// Runs each row on its own stores and its own object, so neither a stored CRL nor an error code
// can carry over from one row to the next.
TEST(KZ4CertificateValidityTest, IsValidTable) {
  KZ4_REQUIRE_PKI(pki);
  for (const ValidityCase& row : kValidityCases) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    FillStores(stores, pki, row.parts);
    const Bytes der = ReadBytes(pki / (std::string(row.cert) + ".der"));
    KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
    std::vector<std::vector<unsigned char>> list;
    if (row.callerList != nullptr) {
      list.push_back(ReadBytes(pki / (std::string(row.callerList) + ".der")));
    }
    const kz4::win::FileTime when = kz4test::DaysFromNow(row.days);
    // No row expects -1, so a call that leaves the counter unwritten fails the comparison below.
    int steps = -1;
    // Without a caller's list a null pointer is passed, not an empty vector. The last argument, 0,
    // judges against the stores and not against a trusted list.
    EXPECT_EQ(cert.IsValid(&when, row.callerList ? &list : nullptr, row.flags, &steps, 0),
              row.result);
    EXPECT_EQ(cert.GetLastError(), row.code);
    EXPECT_EQ(steps, row.steps);
    if (row.text != nullptr) {
      const std::string description = Description(cert);
      // The description carries a source line number after this prefix. Only the start and the end
      // are compared, so moving code inside the class does not break the test.
      EXPECT_TRUE(description.rfind("KZ4Certificate::CheckCertificate,line ", 0) == 0)
          << description;
      EXPECT_TRUE(description.ends_with(std::string(" - ") + row.text)) << description;
    }
  }
}

// An object without a certificate is refused before any level is judged, so the description names
// IsValid itself and not CheckCertificate as in the table.
TEST(KZ4CertificateValidityTest, IsValidWithoutCertificate) {
  KZ4Certificate cert;
  // Starts at a value other than 0 to show that the counter is reset even when the call fails at
  // once.
  int steps = 5;
  EXPECT_FALSE(cert.IsValid(nullptr, nullptr, 0, &steps, 0));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  EXPECT_EQ(steps, 0);
  const std::string description = Description(cert);
  EXPECT_TRUE(description.rfind("KZ4Certificate::IsValid,line ", 0) == 0) << description;
  EXPECT_TRUE(description.ends_with(" - invalid argument")) << description;
}

// A null time means now, and the step counter may be null as well.
TEST(KZ4CertificateValidityTest, IsValidAtNowWhenNoTimeGiven) {
  KZ4_REQUIRE_PKI(pki);
  const ChainStores stores;
  FillStores(stores, pki, kFullChain);
  // The expired certificate is what gives this test its force: if a null time skipped the period
  // check, it would come out valid like the signer.
  for (const char* name : {"signer", "signer-expired"}) {
    SCOPED_TRACE(name);
    const Bytes der = ReadBytes(pki / (std::string(name) + ".der"));
    KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
    const bool valid = cert.IsValid(nullptr, nullptr, 0, nullptr, 0);
    EXPECT_EQ(valid, std::string(name) == "signer");
    EXPECT_EQ(cert.GetLastError(), valid ? KZ4ER_OK : KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED);
  }
}

// Two CAs in "CA" that certify each other make a loop without an anchor.
TEST(KZ4CertificateValidityTest, CrossCertifiedLoopHasNoIssuer) {
  // The leaf is issued by A. Its issuer is found as A certified by B, whose issuer is B certified
  // by A, which leads back to A, so the search upwards never meets an anchor.
  kz4test::MiniCa a("/CN=KZ4 Loop A");
  kz4test::MiniCa b("/CN=KZ4 Loop B");
  const ChainStores stores;
  const fs::path aByB = a.dir() / "a-by-b.der";
  const fs::path bByA = b.dir() / "b-by-a.der";
  // The new certificate keeps A's name and A's key and only the issuer changes, so signatures made
  // by A still verify with it. The second call does the same for B.
  kz4test::IssueWith(b.pem(), b.dir() / "ca.key", a.dir() / "ca.key", "/CN=KZ4 Loop A",
                     "basicConstraints=critical,CA:TRUE", aByB);
  kz4test::IssueWith(a.pem(), a.dir() / "ca.key", b.dir() / "ca.key", "/CN=KZ4 Loop B",
                     "basicConstraints=critical,CA:TRUE", bByA);
  // The self-signed certificates of A and B stay out of the stores, and nothing is put in "ROOT";
  // either one there could end the loop.
  stores.AddCertificate("CA", aByB);
  stores.AddCertificate("CA", bByA);
  const Bytes leaf = ReadBytes(a.Issue("leaf", "/CN=KZ4 Loop Leaf"));
  KZ4Certificate cert(leaf.data(), static_cast<uint32_t>(leaf.size()));
  int steps = 0;
  // No CRL is stored, so 0x10 keeps the lack of one from deciding the result. The call must also
  // return at all, which an unbounded walk would not.
  EXPECT_FALSE(cert.IsValid(nullptr, nullptr, 0x10, &steps, 0));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_NO_ISSUER_CERTIFICATE);
  // More than 2 shows that the walk went past the leaf and the first CA into the loop. Where
  // exactly it gives up is left open, so the limit can change without breaking this test.
  EXPECT_GT(steps, 2);
}

// IsValid2 takes nothing but a time, so there are no flags, caller's list or step counter here.
struct IsValid2Case {
  const char* label;
  const char* cert;
  unsigned parts;
  double days;
  bool result;
  uint32_t code;
  // The whole description, compared exactly and empty on success, unlike the table for IsValid,
  // which checks only its start and end.
  const char* text;
};

// Only the certificate's own level needs a CRL: the stores without the root's CRL, which make
// IsValid with flags 0 fail at level 2, pass here. The chain above still has to reach "ROOT", as
// the last row shows. At 10 days the 7-day intermediate CRL has run out while the signer has not.
const IsValid2Case kIsValid2Cases[] = {
    {"valid", "signer", kFullChain, 0, true, KZ4ER_OK, ""},
    {"only the held level needs a CRL", "signer", kFullChain & ~kRootCrl, 0, true, KZ4ER_OK, ""},
    {"expired", "signer-expired", kFullChain, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED,
     "Certificate expired"},
    {"not yet valid", "signer-notyet", kFullChain, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_YET,
     "Certificate not valid yet"},
    {"no issuer", "signer", kRootInRoot | kIntermediateCrl, 0, false, KZ4ER_NO_ISSUER_CERTIFICATE,
     "No issuer certificate in CA/ROOT store"},
    {"no valid CRL", "signer", kFullChain, 10, false, KZ4ER_NO_VALID_CRL, "No valid CRL"},
    {"revoked", "signer-revoked", kFullChain, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED,
     "Certificate revoked"},
    {"on hold", "signer-onhold", kFullChain, 0, false, KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD,
     "Certificate on hold"},
    {"issuer from Root", "intermediate", kRootInRoot | kRootCrl, 0, true, KZ4ER_OK, ""},
    {"issuer from CA under a root only in CA", "signer",
     kRootInCa | kIntermediateInCa | kRootCrl | kIntermediateCrl, 0, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, "No issuer certificate in CA/ROOT store"},
};

TEST(KZ4CertificateValidityTest, IsValid2Table) {
  KZ4_REQUIRE_PKI(pki);
  for (const IsValid2Case& row : kIsValid2Cases) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    FillStores(stores, pki, row.parts);
    const Bytes der = ReadBytes(pki / (std::string(row.cert) + ".der"));
    KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
    const kz4::win::FileTime when = kz4test::DaysFromNow(row.days);
    EXPECT_EQ(cert.IsValid2(&when), row.result);
    EXPECT_EQ(cert.GetLastError(), row.code);
    EXPECT_EQ(Description(cert), row.text);
  }
  // The missing certificate is reported although the time is null too.
  KZ4Certificate empty;
  EXPECT_FALSE(empty.IsValid2(nullptr));
  EXPECT_EQ(empty.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  EXPECT_EQ(Description(empty), "Certificate not found");
}

// The certificate is handed in as a context while the object holds none. The test fills no stores,
// so the signer passes without an issuer or a CRL being supplied here.
TEST(KZ4CertificateValidityTest, CheckCertAndPath) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* cert;
    bool result;
    uint32_t code;
    const char* text;
  };
  const Row rows[] = {
      {"signer", true, KZ4ER_OK, nullptr},
      {"signer-expired", false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED,
       "Certyficate not valid expired"},
      {"signer-notyet", false, KZ4ER_CERTIFICATE_NOT_VALID_YET, "Certyficate not valid yet"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cert);
    const auto context =
        kz4::certstore::CertContext::FromDer(ReadBytes(pki / (std::string(row.cert) + ".der")));
    // Stops the test on a file that does not parse, before the context is used below.
    ASSERT_TRUE(context);
    KZ4Certificate cert;
    const kz4::win::FileTime now = kz4test::DaysFromNow(0);
    EXPECT_EQ(cert.CheckCertAndPath(&now, context.get()), row.result);
    EXPECT_EQ(cert.GetLastError(), row.code);
    if (row.text != nullptr) {
      const std::string description = Description(cert);
      EXPECT_TRUE(description.rfind("KZ4Certificate::CheckCertAndPath,line ", 0) == 0);
      EXPECT_TRUE(description.ends_with(std::string(" - ") + row.text)) << description;
    }
  }
}

// True needs a listed certificate whose reason is the hold: one revoked for another reason and one
// not listed at all both give false.
TEST(KZ4CertificateValidityTest, CertVerifyCRLOnHold) {
  KZ4_REQUIRE_PKI(pki);
  const auto crl = kz4::certstore::CrlContext::FromDer(ReadBytes(pki / "crl-intermediate.crl.der"));
  ASSERT_TRUE(crl);
  struct Row {
    const char* cert;
    bool onHold;
  };
  // signer-revoked is listed with keyCompromise (0A 01 01), signer not at all.
  const Row rows[] = {{"signer-onhold", true}, {"signer-revoked", false}, {"signer", false}};
  // One object that holds no certificate serves all rows, since the certificate and the CRL are
  // both arguments.
  KZ4Certificate holder;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cert);
    const auto cert =
        kz4::certstore::CertContext::FromDer(ReadBytes(pki / (std::string(row.cert) + ".der")));
    EXPECT_EQ(holder.CertVerifyCRLOnHold(cert.get(), crl.get()), row.onHold);
  }
  // A null certificate gives false and leaves the error code at KZ4ER_OK, so a caller cannot tell
  // it from a certificate that is not on hold.
  EXPECT_FALSE(holder.CertVerifyCRLOnHold(nullptr, crl.get()));
  EXPECT_EQ(holder.GetLastError(), KZ4ER_OK);
}

TEST(KZ4CertificateValidityTest, GetCrlOfTheIssuer) {
  KZ4_REQUIRE_PKI(pki);
  const ChainStores stores;
  // Both CRLs are stored, so the comparison of bytes further down also proves that the one chosen
  // is that of the signer's issuer.
  FillStores(stores, pki, kFullChain);
  const Bytes crl = ReadBytes(pki / "crl-intermediate.crl.der");
  const Bytes der = ReadBytes(pki / "signer.der");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));

  // The size is read and written: with 0 the call returns true, stores the needed length and
  // copies nothing. The second call passes that length back and gets the bytes.
  int size = 0;
  std::vector<unsigned char> buffer(crl.size(), 0xEE);
  EXPECT_TRUE(cert.GetCRL(buffer.data(), &size));
  EXPECT_EQ(size, static_cast<int>(crl.size()));
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char c) { return c == 0xEE; }));
  EXPECT_TRUE(cert.GetCRL(buffer.data(), &size));
  EXPECT_EQ(buffer, crl);
  // Without a size there is no way to ask or to answer, so the call fails even though the buffer
  // is large enough.
  EXPECT_FALSE(cert.GetCRL(buffer.data(), nullptr));

  // The root's CRL for the intermediate; none for a certificate without an issuer in the stores.
  const Bytes intermediate = ReadBytes(pki / "intermediate.der");
  KZ4Certificate ca(intermediate.data(), static_cast<uint32_t>(intermediate.size()));
  // Still holds the length of the intermediate's CRL from above, so it is set back to 0 to ask for
  // a length again, this time with a null buffer.
  size = 0;
  EXPECT_TRUE(ca.GetCRL(nullptr, &size));
  EXPECT_EQ(size, static_cast<int>(ReadBytes(pki / "crl-root.crl.der").size()));
  // This CA is not added to the stores, so its leaf has no issuer there and no CRL can be found
  // for it.
  kz4test::MiniCa stranger("/CN=KZ4 Stranger");
  const Bytes other = ReadBytes(stranger.Issue("leaf", "/CN=KZ4 Stranger Leaf"));
  KZ4Certificate lost(other.data(), static_cast<uint32_t>(other.size()));
  EXPECT_FALSE(lost.GetCRL(nullptr, &size));
}

// The CRL a distribution point names is fetched from the loopback server and kept only when
// the certificate's issuer signed it.
TEST(KZ4CertificateValidityTest, GetCRLsForCertificate) {
  KZ4_REQUIRE_PKI(pki);
  KZ4_REQUIRE_HTTP(ports);
  struct Row {
    const char* label;
    const char* served;  // CRL file served at the distribution point
    bool kept;
  };
  const Row rows[] = {
      {"the issuer's CRL", "crl-intermediate.crl.der", true},
      {"a CRL of another issuer", "crl-root.crl.der", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    // The intermediate's CRL is left out, so the stores start with one CRL, the root's, and the
    // certificate cannot pass until the right one is fetched.
    FillStores(stores, pki, kRootInRoot | kIntermediateInCa | kRootCrl);
    const kz4test::ServedFile crl("dp.crl", kz4test::ReadFileBytes(pki / row.served));
    const std::string address = "http://127.0.0.1:" + std::to_string(ports.http) + crl.path();
    kz4test::TempDir dir;
    const fs::path der = dir.path() / "dp.der";
    // Signed with the intermediate's key, so the intermediate's CRL is the right one for it. The
    // first address is one where the test serves nothing: the fetch has to go on to the second.
    kz4test::IssueWith(pki / "intermediate.crt", pki / "intermediate.key", pki / "signer.key",
                       "/C=PL/O=KZ4 Test/CN=KZ4 Distribution Point",
                       "crlDistributionPoints=URI:http://127.0.0.1:1/none.crl,URI:" + address, der);
    const Bytes bytes = ReadBytes(der);
    KZ4Certificate cert(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Shows that the CRL is missing beforehand, so a later success can only come from the fetch.
    // With 0x1 only this level is judged.
    EXPECT_FALSE(cert.IsValid(nullptr, nullptr, 0x1, nullptr, 0));
    EXPECT_EQ(cert.GetLastError(), KZ4ER_NO_VALID_CRL);

    // True in both rows, even when the fetched CRL is not kept: the return value does not say that
    // a usable CRL is now stored.
    EXPECT_TRUE(cert.GetCRLsForCertificate());
    EXPECT_EQ(cert.IsValid(nullptr, nullptr, 0x1, nullptr, 0), row.kept);
    EXPECT_EQ(cert.GetLastError(), row.kept ? KZ4ER_OK : KZ4ER_NO_VALID_CRL);
    // The root's CRL alone makes 1; the intermediate's, once kept, makes 2. A refused CRL leaves
    // the count at 1.
    EXPECT_EQ(kz4::certstore::FolderStore::Open("CA")->Snapshot().Crls().size(),
              row.kept ? 2u : 1u);
  }
  // A certificate that names no distribution point.
  const Bytes root = ReadBytes(pki / "root.der");
  KZ4Certificate cert(root.data(), static_cast<uint32_t>(root.size()));
  EXPECT_FALSE(cert.GetCRLsForCertificate());
}

}  // namespace
