// KZ4Certificate::IsValid over certification paths that only X.509's rules decide: issuers that
// are no CA, path-length limits, renewed CAs beside their expired copies, and intermediates a
// signature carries. Each row is judged by `openssl verify` too, with the same anchors and
// intermediates, and both must give the row's verdict.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "CertificateCheckFlags.h"
#include "ChainTestSupport.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "MadeCertificates.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"

namespace {

using kz4test::Issue;
using kz4test::kCaProfile;
using kz4test::kLeafProfile;
using kz4test::Made;
using kz4test::Profile;
using Der = std::vector<uint8_t>;

using kz4::core::kCheckNoCrlRequired;

// A row's chain: the certificate judged and what the stores hold or the signature carries.
struct Chain {
  Der leaf;
  std::vector<Der> roots;    // "ROOT", in this order
  std::vector<Der> cas;      // "CA", in this order
  std::vector<Der> carried;  // offered as the signature's own certificates
};

constexpr Profile kExpiredCa{"critical,CA:TRUE", "critical,keyCertSign,cRLSign", -800, -1};

// root -> ca -> issuer -> leaf, root in "ROOT", ca and issuer in "CA".
Chain UnderIssuer(const Profile& issuer) {
  const Made root = Issue("Root", kCaProfile, nullptr);
  const Made ca = Issue("CA", kCaProfile, &root);
  const Made made = Issue("Issuer", issuer, &ca);
  const Made leaf = Issue("Leaf", kLeafProfile, &made);
  return {leaf.der, {root.der}, {ca.der, made.der}, {}};
}

// root -> ca1 -> ca2 -> leaf with the root's and ca1's profiles given.
Chain FourLevels(const Profile& rootProfile, const Profile& ca1Profile) {
  const Made root = Issue("Root", rootProfile, nullptr);
  const Made ca1 = Issue("CA1", ca1Profile, &root);
  const Made ca2 = Issue("CA2", kCaProfile, &ca1);
  const Made leaf = Issue("Leaf", kLeafProfile, &ca2);
  return {leaf.der, {root.der}, {ca1.der, ca2.der}, {}};
}

Chain OrdinaryChain() {
  const Made root = Issue("Root", kCaProfile, nullptr);
  const Made ca = Issue("CA", kCaProfile, &root);
  const Made leaf = Issue("Leaf", kLeafProfile, &ca);
  return {leaf.der, {root.der}, {ca.der}, {}};
}

// The root renewed under its name and key; the expired copy is met first.
Chain RenewedRoot() {
  const Made old = Issue("Root", kExpiredCa, nullptr);
  const Made renewed = Issue("Root", kCaProfile, nullptr, &old, 2);
  const Made ca = Issue("CA", kCaProfile, &renewed);
  const Made leaf = Issue("Leaf", kLeafProfile, &ca);
  return {leaf.der, {old.der, renewed.der}, {ca.der}, {}};
}

// The intermediate renewed under its name and key; the expired copy is met first.
Chain RenewedIntermediate() {
  const Made root = Issue("Root", kCaProfile, nullptr);
  const Made old = Issue("CA", kExpiredCa, &root);
  const Made renewed = Issue("CA", kCaProfile, &root, &old, 2);
  const Made leaf = Issue("Leaf", kLeafProfile, &renewed);
  return {leaf.der, {root.der}, {old.der, renewed.der}, {}};
}

// Only the root is trusted; the signature carries the intermediates.
Chain CarriedIntermediate() {
  Chain chain = OrdinaryChain();
  chain.carried = chain.cas;
  chain.cas.clear();
  return chain;
}

// The signature carries its CA and an end-entity certificate of that CA that signed the leaf.
Chain CarriedEndEntityAsIssuer() {
  Chain chain = UnderIssuer({"critical,CA:FALSE", "critical,digitalSignature,keyCertSign", -1, 30});
  chain.carried = chain.cas;
  chain.cas.clear();
  return chain;
}

// The expired intermediate stays in "CA"; the signature carries its renewed copy.
Chain RenewedIntermediateCarried() {
  Chain chain = RenewedIntermediate();
  chain.carried = {chain.cas.back()};
  chain.cas.pop_back();
  return chain;
}

// The signature carries a self-signed certificate under the trusted root's name with a key of
// its own, and the leaf that key signed.
Chain CarriedRootNamesake() {
  const Made root = Issue("Root", kCaProfile, nullptr);
  const Made namesake = Issue("Root", kCaProfile, nullptr, nullptr, 2);
  const Made leaf = Issue("Leaf", kLeafProfile, &namesake);
  return {leaf.der, {root.der}, {}, {namesake.der}};
}

// root -> ca -> leaf, only the root trusted, the signature carrying the CA: policy rows.
Chain UnderPolicyCa(const Profile& ca, const Profile& leaf) {
  const Made root = Issue("Root", kCaProfile, nullptr);
  const Made made = Issue("CA", ca, &root);
  const Made signer = Issue("Leaf", leaf, &made);
  return {signer.der, {root.der}, {}, {made.der}};
}

// The made certificate with one more extension of an arbitrary private OID (its value a DER NULL),
// signed again by `signer` (itself for a root): critical or not as asked.
Der WithPrivateExtension(const Made& made, const Made& signer, bool critical) {
  const unsigned char* p = made.der.data();
  const kz4::openssl::X509Ptr certificate(
      d2i_X509(nullptr, &p, static_cast<long>(made.der.size())));
  const kz4::openssl::Owned<ASN1_OBJECT, ASN1_OBJECT_free> oid(
      OBJ_txt2obj("1.3.6.1.4.1.55555.9", 1));
  const kz4::openssl::Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> value(
      ASN1_OCTET_STRING_new());
  const unsigned char null[] = {0x05, 0x00};
  if (!certificate || !oid || !value ||
      ASN1_OCTET_STRING_set(value.get(), null, sizeof null) != 1) {
    return {};
  }
  const kz4::openssl::Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
      X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), critical ? 1 : 0, value.get()));
  if (!extension || X509_add_ext(certificate.get(), extension.get(), -1) != 1 ||
      X509_sign(certificate.get(), signer.key.get(), EVP_sha256()) <= 0) {
    return {};
  }
  return kz4::openssl::DerBytes(i2d_X509, certificate.get()).value_or(Der{});
}

// root -> ca -> leaf with the private extension in the leaf or in the root.
Chain WithExtensionIn(bool inRoot, bool critical) {
  const Made root = Issue("Root", kCaProfile, nullptr);
  const Made ca = Issue("CA", kCaProfile, &root);
  const Made leaf = Issue("Leaf", kLeafProfile, &ca);
  return {inRoot ? leaf.der : WithPrivateExtension(leaf, ca, critical),
          {inRoot ? WithPrivateExtension(root, root, critical) : root.der},
          {ca.der},
          {}};
}

constexpr char kAnyPolicy[] = "2.5.29.32.0";
constexpr char kSomePolicy[] = "1.3.6.1.4.1.55555.1";
constexpr Profile kExplicitPolicyCa{
    "critical,CA:TRUE", "critical,keyCertSign,cRLSign", -30, 365, kSomePolicy,
    "requireExplicitPolicy:0"};
constexpr Profile kNoAnyPolicyCa{
    "critical,CA:TRUE", "critical,keyCertSign,cRLSign", -30, 365, kAnyPolicy, nullptr, "0"};
constexpr Profile kNoAnyExplicitCa{"critical,CA:TRUE",    "critical,keyCertSign,cRLSign", -30, 365,
                                   kAnyPolicy, "requireExplicitPolicy:0", "0"};
constexpr Profile kLeafWithout = kLeafProfile;
constexpr Profile kLeafAny{"critical,CA:FALSE", "critical,digitalSignature,nonRepudiation", -1, 30,
                           kAnyPolicy};
constexpr Profile kLeafOther{"critical,CA:FALSE", "critical,digitalSignature,nonRepudiation", -1,
                             30, "1.3.6.1.4.1.55555.2"};
constexpr Profile kLeafSome{"critical,CA:FALSE", "critical,digitalSignature,nonRepudiation", -1,
                            30, kSomePolicy};

struct Row {
  const char* label;
  Chain (*make)();
  bool valid;
  uint32_t code;        // the verdict's code
  const char* refused;  // the certificate the description names as refused, or null
  // The issuer RefusedIssuer names: `refused` for an issuer that may not issue, else none.
  bool mayNotIssue = false;
  // The objection a refusal that names no issuer tells.
  const char* objection = ": no explicit policy";
};

const Row kRows[] = {
    {"an ordinary chain", OrdinaryChain, true, KZ4ER_OK, nullptr},
    {"issued by an end entity (CA:FALSE, keyCertSign)",
     [] {
       return UnderIssuer({"critical,CA:FALSE", "critical,digitalSignature,keyCertSign", -1, 30});
     },
     false, KZ4ER_CERTIFICATE_NOT_VALID, "CN=Issuer", true},
    {"issued by a certificate without basicConstraints but with keyCertSign",
     [] {
       return UnderIssuer({nullptr, "critical,digitalSignature,keyCertSign", -1, 30});
     },
     false, KZ4ER_CERTIFICATE_NOT_VALID, "CN=Issuer", true},
    {"issued by a certificate without basicConstraints or keyUsage",
     [] {
       return UnderIssuer({nullptr, nullptr, -1, 30});
     },
     false, KZ4ER_CERTIFICATE_NOT_VALID, "CN=Issuer", true},
    {"issued by a CA whose keyUsage lacks keyCertSign",
     [] {
       return UnderIssuer({"critical,CA:TRUE", "critical,digitalSignature,cRLSign", -30, 365});
     },
     false, KZ4ER_CERTIFICATE_NOT_VALID, "CN=Issuer", true},
    {"below a root with pathlen 0",
     [] {
       return FourLevels({"critical,CA:TRUE,pathlen:0", "critical,keyCertSign", -30, 365},
                         kCaProfile);
     },
     false, KZ4ER_CERTIFICATE_NOT_VALID, "CN=Root", false, ": path length constraint exceeded"},
    {"below an intermediate with pathlen 0",
     [] {
       return FourLevels(kCaProfile,
                         {"critical,CA:TRUE,pathlen:0", "critical,keyCertSign", -30, 365});
     },
     false, KZ4ER_CERTIFICATE_NOT_VALID, "CN=CA1", false, ": path length constraint exceeded"},
    {"pathlen 1 where one CA follows",
     [] {
       return FourLevels(kCaProfile,
                         {"critical,CA:TRUE,pathlen:1", "critical,keyCertSign", -30, 365});
     },
     true, KZ4ER_OK, nullptr},
    // A critical extension X.509 does not handle refuses the certificate, in the leaf or the
    // root; the same extension not critical is ignored.
    {"a leaf with an unknown critical extension", [] { return WithExtensionIn(false, true); },
     false, KZ4ER_CERTIFICATE_NOT_VALID, "CN=Leaf", false, ": unhandled critical extension"},
    {"a root with an unknown critical extension", [] { return WithExtensionIn(true, true); }, false,
     KZ4ER_CERTIFICATE_NOT_VALID, "CN=Root", false, ": unhandled critical extension"},
    {"a leaf with an unknown extension not critical", [] { return WithExtensionIn(false, false); },
     true, KZ4ER_OK, nullptr},
    {"a root with an unknown extension not critical", [] { return WithExtensionIn(true, false); },
     true, KZ4ER_OK, nullptr},
    {"a renewed root beside its expired copy", RenewedRoot, true, KZ4ER_OK, nullptr},
    {"a renewed intermediate beside its expired copy", RenewedIntermediate, true, KZ4ER_OK,
     nullptr},
    {"the root only expired",
     [] {
       const Made root = Issue("Root", kExpiredCa, nullptr);
       const Made leaf = Issue("Leaf", kLeafProfile, &root);
       return Chain{leaf.der, {root.der}, {}, {}};
     },
     false, KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, nullptr},
    {"the intermediate carried by the signature, only the root trusted", CarriedIntermediate, true,
     KZ4ER_OK, nullptr},
    {"a carried end-entity certificate offered as an issuer", CarriedEndEntityAsIssuer, false,
     KZ4ER_CERTIFICATE_NOT_VALID, "CN=Issuer", true},
    {"an expired intermediate in CA, its renewed copy carried", RenewedIntermediateCarried, true,
     KZ4ER_OK, nullptr},
    {"a carried namesake of the trusted root with another key", CarriedRootNamesake, false,
     KZ4ER_NO_ISSUER_CERTIFICATE, nullptr},
    {"a carried root is no anchor",
     [] {
       Chain chain = OrdinaryChain();
       chain.carried = {chain.roots.front(), chain.cas.front()};
       chain.roots.clear();
       chain.cas.clear();
       return chain;
     },
     false, KZ4ER_NO_ISSUER_CERTIFICATE, nullptr},
    // RFC 5280's policy rules, the CA carried by the signature.
    {"a CA requiring an explicit policy, the leaf without policies",
     [] { return UnderPolicyCa(kExplicitPolicyCa, kLeafWithout); }, false,
     KZ4ER_CERTIFICATE_NOT_VALID, "CN=Leaf"},
    {"a CA requiring an explicit policy, the leaf under the CA's policy",
     [] { return UnderPolicyCa(kExplicitPolicyCa, kLeafSome); }, true, KZ4ER_OK, nullptr},
    {"anyPolicy inhibited and an explicit policy required, the leaf with anyPolicy only",
     [] { return UnderPolicyCa(kNoAnyExplicitCa, kLeafAny); }, false, KZ4ER_CERTIFICATE_NOT_VALID,
     "CN=Leaf"},
    {"anyPolicy inhibited, no explicit policy required, the leaf with anyPolicy only",
     [] { return UnderPolicyCa(kNoAnyPolicyCa, kLeafAny); }, true, KZ4ER_OK, nullptr},
    {"the leaf with a policy, the CAs without any (as many issued certificates are)",
     [] { return UnderPolicyCa(kCaProfile, kLeafSome); }, true, KZ4ER_OK, nullptr},
    {"a CA requiring an explicit policy, the leaf under another policy",
     [] { return UnderPolicyCa(kExplicitPolicyCa, kLeafOther); }, false,
     KZ4ER_CERTIFICATE_NOT_VALID, "CN=Leaf"},
};

TEST(KZ4CertificatePathTest, PathsAsX509JudgesThemBesideOpenSslVerify) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    const kz4test::ChainStores stores;
    const Chain chain = row.make();
    ASSERT_FALSE(chain.leaf.empty());
    for (const Der& root : chain.roots) {
      kz4test::Store("ROOT", {"", nullptr, root});
    }
    for (const Der& ca : chain.cas) {
      kz4test::Store("CA", {"", nullptr, ca});
    }
    KZ4Certificate cert(chain.leaf.data(), static_cast<uint32_t>(chain.leaf.size()));
    cert.OfferIntermediates(chain.carried);
    EXPECT_EQ(cert.IsValid(nullptr, nullptr, kCheckNoCrlRequired, nullptr, 0), row.valid);
    EXPECT_EQ(cert.GetLastError(), row.code);
    const std::string description = kz4test::Description(cert);
    if (row.refused != nullptr) {
      EXPECT_NE(description.find(std::string(", ") + row.refused + ": "), std::string::npos)
          << description;
    }
    EXPECT_EQ(cert.RefusedIssuer(), row.mayNotIssue ? row.refused : "");
    if (row.code == KZ4ER_CERTIFICATE_NOT_VALID && !row.mayNotIssue) {
      EXPECT_NE(description.find(row.objection), std::string::npos) << description;
    }

    std::vector<Der> intermediates = chain.cas;
    intermediates.insert(intermediates.end(), chain.carried.begin(), chain.carried.end());
    const kz4test::OpenSslVerdict openssl =
        kz4test::OpenSslVerify(chain.roots, intermediates, chain.leaf);
    EXPECT_EQ(openssl.ok, row.valid) << openssl.output;
  }
}

// The same chain judged by IsValid2 (one level) and by IsValid (all levels) gets one path: an
// issuer that may not issue makes the certificate not valid, not one without an issuer.
TEST(KZ4CertificatePathTest, OneLevelRefusesAnIssuerThatIsNoCa) {
  const kz4test::ChainStores stores;
  const Chain chain = UnderIssuer({"critical,CA:FALSE", "critical,keyCertSign", -1, 30});
  kz4test::Store("ROOT", {"", nullptr, chain.roots.front()});
  for (const Der& ca : chain.cas) {
    kz4test::Store("CA", {"", nullptr, ca});
  }
  KZ4Certificate cert(chain.leaf.data(), static_cast<uint32_t>(chain.leaf.size()));
  EXPECT_FALSE(cert.IsValid2(nullptr));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_NOT_VALID);
  EXPECT_NE(kz4test::Description(cert).find("CN=Issuer: "), std::string::npos);
  EXPECT_EQ(cert.RefusedIssuer(), "CN=Issuer");
  EXPECT_FALSE(cert.IsValid(nullptr, nullptr, kCheckNoCrlRequired | 0x1, nullptr, 0));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_NOT_VALID);
  EXPECT_EQ(cert.RefusedIssuer(), "CN=Issuer");
  // A valid path afterwards leaves no refused issuer behind.
  const Der& ca = chain.cas.front();
  ASSERT_TRUE(cert.SetCertificate(ca.data(), static_cast<uint32_t>(ca.size())));
  EXPECT_TRUE(cert.IsValid(nullptr, nullptr, kCheckNoCrlRequired, nullptr, 0));
  EXPECT_EQ(cert.RefusedIssuer(), "");
}

}  // namespace
