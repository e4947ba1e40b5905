// The walk from a certificate to a root of "ROOT": it anchors only through certificates within
// their dates now and issuers that are CAs, as the verification and `openssl verify` judge them,
// while the untrusted-root hint still names the root a chain reaches. Each row is a chain made in
// the process (P-256 keys, dates relative to now), its CA certificates stored as the row says.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <optional>
#include <string>
#include <vector>

#include "CertContext.h"
#include "FolderStore.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "StoreTestRoot.h"
#include "UntrustedRoot.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::FolderStore;
using ExtensionPtr = kz4::openssl::Owned<X509_EXTENSION, X509_EXTENSION_free>;

constexpr long kDay = 24 * 60 * 60;

// What a made certificate says of itself: its extensions as openssl's configuration writes them
// (nullptr: left out) and its dates in days from now.
struct Profile {
  const char* basicConstraints;
  const char* keyUsage;
  long fromDays;
  long toDays;
};

constexpr Profile kCa{"critical,CA:TRUE", "critical,keyCertSign,cRLSign", -30, 365};
constexpr Profile kLeaf{"critical,CA:FALSE", "critical,digitalSignature,nonRepudiation", -1, 30};

struct Made {
  std::string name;
  kz4::openssl::EvpPkeyPtr key;
  std::vector<uint8_t> der;
};

bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  if (value == nullptr) {
    return true;
  }
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  const ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A certificate "CN=<name>" with a new key (or `sameKeyAs`'s), signed by `issuer` (by itself
// without one); empty DER when it could not be made.
Made Issue(const std::string& name, const Profile& profile, const Made* issuer, const Made* sameKeyAs = nullptr,
           long serial = 1) {
  Made made{name, kz4::openssl::EvpPkeyPtr(EVP_EC_gen("P-256")), {}};
  if (sameKeyAs != nullptr) {
    made.key.reset(EVP_PKEY_dup(sameKeyAs->key.get()));
  }
  kz4::openssl::X509Ptr certificate(X509_new());
  kz4::openssl::X509Ptr issuerCertificate;
  if (issuer != nullptr) {
    const unsigned char* p = issuer->der.data();
    issuerCertificate.reset(d2i_X509(nullptr, &p, static_cast<long>(issuer->der.size())));
  }
  X509* signer = issuerCertificate ? issuerCertificate.get() : certificate.get();
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  const bool named = X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                                reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0) == 1;
  const bool made_ =
      made.key && certificate && named && X509_set_version(certificate.get(), 2) == 1 &&
      ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial) == 1 &&
      X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), profile.fromDays * kDay) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), profile.toDays * kDay) != nullptr &&
      X509_set_pubkey(certificate.get(), made.key.get()) == 1 &&
      AddExtension(certificate.get(), signer, NID_basic_constraints, profile.basicConstraints) &&
      AddExtension(certificate.get(), signer, NID_key_usage, profile.keyUsage) &&
      X509_sign(certificate.get(), issuer != nullptr ? issuer->key.get() : made.key.get(), EVP_sha256()) > 0;
  if (made_) {
    made.der = kz4::openssl::DerBytes(i2d_X509, certificate.get()).value_or(std::vector<uint8_t>());
  }
  return made;
}

void Store(const char* store, const Made& made) {
  const auto opened = FolderStore::Open(store);
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(opened->AddCertificate(CertContext::FromDer(made.der), nullptr), kz4::certstore::StoreResult::Ok)
      << made.name;
}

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
  }
}

}  // namespace
