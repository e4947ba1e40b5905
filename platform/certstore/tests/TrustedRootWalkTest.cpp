// The walk from a certificate to a root of "ROOT": it anchors only through certificates within
// their dates now and issuers that are CAs within their path-length limits, as the verification
// and `openssl verify` (run beside each row) judge them,
// while the untrusted-root hint still names the root a chain reaches. Each row is a chain made in
// the process (P-256 keys, dates relative to now), its CA certificates stored as the row says.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "CertContext.h"
#include "FolderStore.h"
#include "MadeCertificates.h"
#include "StoreTestRoot.h"
#include "UntrustedRoot.h"

namespace {

using kz4test::Issue;
using kz4test::Made;
using kz4test::Profile;
using kz4test::Store;

constexpr Profile kCa = kz4test::kCaProfile;
constexpr Profile kLeaf = kz4test::kLeafProfile;

// A row's chain: the certificate walked from, and the root the hint names (empty: none).
struct Chain {
  std::vector<uint8_t> leaf;
  std::vector<uint8_t> hintedRoot;
};

struct Row {
  const char* name;
  Chain (*make)();
  bool trusted;
};

// The certificates the store holds now, DER.
std::vector<std::vector<uint8_t>> StoredDers(const char* name) {
  std::vector<std::vector<uint8_t>> ders;
  const auto store = kz4::certstore::FolderStore::Open(name);
  for (const kz4::certstore::CertContextPtr& cert : store ? store->Snapshot().Certificates()
                                                          : std::vector<kz4::certstore::CertContextPtr>()) {
    ders.push_back(cert->Der());
  }
  return ders;
}

// root -> ca -> leaf, the root in `rootStore`, the CA in "CA", each made with its profile.
Chain ThreeLevels(const Profile& root, const Profile& ca, const Profile& leaf, const char* rootStore = "ROOT") {
  const Made madeRoot = Issue("Root", root, nullptr);
  const Made madeCa = Issue("CA", ca, &madeRoot);
  const Made madeLeaf = Issue("Leaf", leaf, &madeCa);
  Store(rootStore, madeRoot);
  Store("CA", madeCa);
  return {madeLeaf.der, std::string(rootStore) == "ROOT" ? std::vector<uint8_t>() : madeRoot.der};
}

const Row kRows[] = {
    {"a CA under a trusted root", [] { return ThreeLevels(kCa, kCa, kLeaf); }, true},
    {"the root expired", [] { return ThreeLevels({"critical,CA:TRUE", "critical,keyCertSign", -400, -1}, kCa, kLeaf); },
     false},
    {"the root not yet valid", [] { return ThreeLevels({"critical,CA:TRUE", "critical,keyCertSign", 1, 400}, kCa, kLeaf); },
     false},
    {"the CA expired", [] { return ThreeLevels(kCa, {"critical,CA:TRUE", "critical,keyCertSign", -60, -1}, kLeaf); },
     false},
    {"the CA not yet valid", [] { return ThreeLevels(kCa, {"critical,CA:TRUE", "critical,keyCertSign", 1, 60}, kLeaf); },
     false},
    {"the certificate expired", [] { return ThreeLevels(kCa, kCa, {"CA:FALSE", "digitalSignature", -30, -1}); }, false},
    {"the certificate not yet valid", [] { return ThreeLevels(kCa, kCa, {"CA:FALSE", "digitalSignature", 1, 30}); },
     false},
    {"the CA says CA:FALSE", [] { return ThreeLevels(kCa, {"critical,CA:FALSE", "critical,keyCertSign", -30, 365}, kLeaf); },
     false},
    {"the CA has no basicConstraints", [] { return ThreeLevels(kCa, {nullptr, "critical,keyCertSign", -30, 365}, kLeaf); },
     false},
    {"the CA's keyUsage has no keyCertSign",
     [] { return ThreeLevels(kCa, {"critical,CA:TRUE", "critical,digitalSignature", -30, 365}, kLeaf); }, false},
    {"a root with pathlen 0 above a CA",
     [] { return ThreeLevels({"critical,CA:TRUE,pathlen:0", "critical,keyCertSign", -30, 365}, kCa, kLeaf); },
     false},
    {"a CA with pathlen 0 above the certificate",
     [] { return ThreeLevels(kCa, {"critical,CA:TRUE,pathlen:0", "critical,keyCertSign", -30, 365}, kLeaf); },
     true},
    {"the CA has no keyUsage", [] { return ThreeLevels(kCa, {"critical,CA:TRUE", nullptr, -30, 365}, kLeaf); }, true},
    {"the root says CA:FALSE", [] { return ThreeLevels({"critical,CA:FALSE", nullptr, -30, 365}, kCa, kLeaf); }, false},
    {"an end entity's key signed it",
     [] { return ThreeLevels(kCa, {"critical,CA:FALSE", "critical,digitalSignature", -30, 365}, kLeaf); }, false},
    // The hint judges nothing: it still names the root a chain reaches only through "CA".
    {"the root only in CA, the CA expired",
     [] { return ThreeLevels(kCa, {"critical,CA:TRUE", "critical,keyCertSign", -60, -1}, kLeaf, "CA"); }, false},
    {"an expired root and its renewal under one name and key",
     [] {
       const Made old = Issue("Root", {"critical,CA:TRUE", "critical,keyCertSign", -800, -1}, nullptr);
       const Made renewed = Issue("Root", kCa, nullptr, &old, 2);
       const Made leaf = Issue("Leaf", kLeaf, &renewed);
       Store("ROOT", old);
       Store("ROOT", renewed);
       return Chain{leaf.der, {}};
     },
     true},
    {"a certificate of ROOT itself", [] {
       const Made own = Issue("Own", kLeaf, nullptr);
       Store("ROOT", own);
       return Chain{own.der, {}};
     },
     true},
    {"an expired certificate of ROOT itself", [] {
       const Made own = Issue("Own", {"CA:FALSE", nullptr, -30, -1}, nullptr);
       Store("ROOT", own);
       return Chain{own.der, {}};
     },
     false},
};

TEST(TrustedRootWalkTest, ARootAnchorsOnlyThroughCertificatesInTheirDatesAndIssuersThatAreCas) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const kz4test::StoreTestRoot stores;
    const Chain chain = row.make();
    ASSERT_FALSE(chain.leaf.empty());
    EXPECT_EQ(kz4::certstore::ReachesTrustedRoot(chain.leaf), row.trusted);
    EXPECT_EQ(kz4::certstore::UntrustedRootOf(chain.leaf), chain.hintedRoot);
    const kz4test::OpenSslVerdict openssl =
        kz4test::OpenSslVerify(StoredDers("ROOT"), StoredDers("CA"), chain.leaf);
    EXPECT_EQ(openssl.ok, row.trusted) << openssl.output;
  }
}

}  // namespace

namespace {

// Certificates a signature carries link a chain as intermediates and never anchor it, as
// `openssl verify -untrusted` with them beside "CA" judges.
TEST(TrustedRootWalkTest, CarriedCertificatesLinkAChainButAnchorNone) {
  struct CarriedRow {
    const char* name;
    bool rootStored;  // the root in "ROOT"; else only carried
    bool caStored;    // the CA in "CA"; else only carried
    bool trusted;
  };
  const CarriedRow rows[] = {
      {"the CA only carried, under a trusted root", true, false, true},
      {"the CA stored, the root only carried", false, true, false},
      {"the CA and the root only carried", false, false, false},
      {"nothing carried, the CA stored", true, true, true},
  };
  for (const CarriedRow& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4test::StoreTestRoot stores;
    const Made root = Issue("Root", kCa, nullptr);
    const Made ca = Issue("CA", kCa, &root);
    const Made leaf = Issue("Leaf", kLeaf, &ca);
    std::vector<std::vector<uint8_t>> carried;
    if (row.rootStored) {
      Store("ROOT", root);
    } else {
      carried.push_back(root.der);
    }
    if (row.caStored) {
      Store("CA", ca);
    } else {
      carried.push_back(ca.der);
    }
    EXPECT_EQ(kz4::certstore::ReachesTrustedRoot(leaf.der, carried), row.trusted);
    std::vector<std::vector<uint8_t>> untrusted = StoredDers("CA");
    untrusted.insert(untrusted.end(), carried.begin(), carried.end());
    const kz4test::OpenSslVerdict openssl = kz4test::OpenSslVerify(StoredDers("ROOT"), untrusted, leaf.der);
    EXPECT_EQ(openssl.ok, row.trusted) << openssl.output;
  }
}

}  // namespace
