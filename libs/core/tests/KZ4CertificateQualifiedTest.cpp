// KZ4Certificate and the CA certificates the library carries (resources 5001 to 5036; the tests
// name a folder of their own): the qualified test, the issuer searches, FindCertificate and
// ChangeCertificateToIssuer.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CertContext.h"
#include "ChainTestSupport.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "TestCertificates.h"
#include "QcStatementsDer.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Bytes;
using kz4test::ChainStores;
using kz4test::Description;
using kz4test::ReadBytes;

// The SHA-1 thumbprint, computed here from the file's bytes.
Bytes Sha1(const Bytes& der) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(der.data(), der.size(), digest.data(), &length, EVP_sha1(), nullptr);
  digest.resize(length);
  return digest;
}

void Place(const ChainStores& stores, int id, const fs::path& from, const char* extension) {
  fs::copy_file(from, stores.CarriedDir() / (std::to_string(id) + extension));
}

// A CA that only the carried set knows, with a qualified certificate for signatures it issued
// (QcCompliance, QcType esign) and one declaring no QC statements.
struct CarriedCa {
  kz4test::MiniCa ca{"/C=PL/O=KZ4 Carried/CN=KZ4 Carried Qualified CA"};
  fs::path leaf = ca.Issue("leaf", "/C=PL/O=KZ4 Carried/CN=Anna Nowak", qcder::ESignLine());
  fs::path plainLeaf = ca.Issue("plain", "/C=PL/O=KZ4 Carried/CN=Anna Plain");
};

struct PlacementCase {
  const char* label;
  int id;                 // where the CA is carried
  const char* extension;  // ".der", or ".pem" for PEM text
  bool qualified;         // isQualified(0) of the leaf
  bool issuerFound;       // FindIssuerCertificate(null) of the leaf
};

const PlacementCase kPlacements[] = {
    {"qualified CA at 5014", 5014, ".der", true, true},
    {"first resource", 5001, ".der", true, true},
    {"last qualified resource", 5031, ".der", true, true},
    {"root at 5032: issuer, not qualified", 5032, ".der", false, true},
    {"PEM text is passed over", 5009, ".pem", false, false},
    {"carried but never read", 5033, ".der", false, false},
};

TEST(KZ4CertificateQualifiedTest, PlacementTable) {
  const CarriedCa carried;
  const Bytes leaf = ReadBytes(carried.leaf);
  const Bytes caDer = ReadBytes(carried.ca.der());
  for (const PlacementCase& row : kPlacements) {
    SCOPED_TRACE(row.label);
    const ChainStores stores;
    Place(stores, row.id,
          row.extension == std::string(".pem") ? carried.ca.pem() : carried.ca.der(),
          row.extension);
    KZ4Certificate cert(leaf.data(), static_cast<uint32_t>(leaf.size()));
    EXPECT_EQ(cert.isQualified(0), row.qualified);
    EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
    const kz4::certstore::CertContextPtr issuer = cert.FindIssuerCertificate(nullptr);
    ASSERT_EQ(issuer != nullptr, row.issuerFound);
    if (issuer) {
      EXPECT_EQ(issuer->Der(), caDer);
    }
    // Mode 0 of the validity check takes the carried certificates too: the chain ends at the
    // carried CA, and the result says whether it is qualified.
    int steps = 0;
    EXPECT_EQ(cert.IsValid(nullptr, nullptr, 0x10, &steps, 0), row.issuerFound);
    EXPECT_EQ(cert.GetLastError(), !row.issuerFound ? KZ4ER_NO_ISSUER_CERTIFICATE
                                   : row.qualified  ? KZ4ER_CERTIFICATE_QUALIFIED
                                                    : KZ4ER_OK);
    EXPECT_EQ(steps, 1);
    // A certificate that declares no QcCompliance is not qualified, whoever carries its issuer;
    // the validity check says the same.
    const Bytes plain = ReadBytes(carried.plainLeaf);
    KZ4Certificate plainCert(plain.data(), static_cast<uint32_t>(plain.size()));
    EXPECT_FALSE(plainCert.isQualified(0));
    EXPECT_EQ(plainCert.IsValid(nullptr, nullptr, 0x10, nullptr, 0), row.issuerFound);
    EXPECT_EQ(plainCert.GetLastError(),
              row.issuerFound ? KZ4ER_OK : KZ4ER_NO_ISSUER_CERTIFICATE);
  }
}

TEST(KZ4CertificateQualifiedTest, PkiSignerUnderCarriedIntermediateIsQualified) {
  KZ4_REQUIRE_PKI(pki);
  const ChainStores stores;
  stores.AddCertificate("ROOT", pki / "root.der");
  stores.AddCertificate("CA", pki / "intermediate.der");
  stores.AddCrl(pki / "crl-root.crl.der");
  stores.AddCrl(pki / "crl-intermediate.crl.der");
  const Bytes der = ReadBytes(pki / "signer.der");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  EXPECT_TRUE(cert.IsValid(nullptr, nullptr, 0, nullptr, 0));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);

  Place(stores, 5014, pki / "intermediate.der", ".der");
  EXPECT_TRUE(cert.IsValid(nullptr, nullptr, 0, nullptr, 0));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_QUALIFIED);
  EXPECT_TRUE(cert.IsValid2(nullptr));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_CERTIFICATE_QUALIFIED);
}

TEST(KZ4CertificateQualifiedTest, WithoutResources) {
  const CarriedCa carried;
  const Bytes leaf = ReadBytes(carried.leaf);
  const ChainStores stores;
  const kz4test::ScopedEnv missing("KZ4_CORE_RESOURCE_DIR",
                                   (stores.CarriedDir() / "not-there").string());
  KZ4Certificate cert(leaf.data(), static_cast<uint32_t>(leaf.size()));
  EXPECT_FALSE(cert.isQualified(0));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_INTERNAL_ERROR);
  EXPECT_EQ(Description(cert), "Unable to load qualified certificates");

  // The store given is searched first; the resources are not read when it has the issuer.
  stores.AddCertificate("CA", carried.ca.der());
  const auto ca = kz4::certstore::FolderStore::Open("CA");
  KZ4Certificate fresh(leaf.data(), static_cast<uint32_t>(leaf.size()));
  const kz4::certstore::CertContextPtr issuer = fresh.FindIssuerCertificate(ca.get());
  ASSERT_TRUE(issuer);
  EXPECT_EQ(issuer->Der(), ReadBytes(carried.ca.der()));
  EXPECT_EQ(fresh.GetLastError(), KZ4ER_OK);
  // Not in the store and no resources: null with the same code.
  kz4test::MiniCa stranger("/CN=KZ4 Stranger");
  const Bytes strangerLeaf = ReadBytes(stranger.Issue("leaf", "/CN=KZ4 Stranger Leaf"));
  KZ4Certificate lost(strangerLeaf.data(), static_cast<uint32_t>(strangerLeaf.size()));
  EXPECT_EQ(lost.FindIssuerCertificate(ca.get()), nullptr);
  EXPECT_EQ(lost.GetLastError(), KZ4ER_INTERNAL_ERROR);
  int length = 0;
  EXPECT_EQ(lost.FindCertificate(Sha1(ReadBytes(carried.ca.der())), length), nullptr);
}

TEST(KZ4CertificateQualifiedTest, NoCertificateHeld) {
  const ChainStores stores;
  KZ4Certificate cert;
  EXPECT_FALSE(cert.isQualified(0));
  EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(cert.FindIssuerCertificate(nullptr), nullptr);
}

TEST(KZ4CertificateQualifiedTest, FindCertificateByThumbprint) {
  KZ4_REQUIRE_PKI(pki);
  const CarriedCa carried;
  const ChainStores stores;
  Place(stores, 5032, pki / "root.der", ".der");
  Place(stores, 5014, carried.ca.der(), ".der");
  Place(stores, 5009, pki / "intermediate.crt", ".pem");
  Place(stores, 5033, pki / "signer.der", ".der");

  struct Row {
    const char* label;
    fs::path file;  // the certificate whose thumbprint is asked for
    bool found;
  };
  const Row rows[] = {
      {"root at 5032", pki / "root.der", true},
      {"CA at 5014", carried.ca.der(), true},
      {"PEM at 5009", pki / "intermediate.der", false},
      {"5033 is not read", pki / "signer.der", false},
  };
  KZ4Certificate cert;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Bytes der = ReadBytes(row.file);
    int length = -1;
    const unsigned char* found = cert.FindCertificate(Sha1(der), length);
    ASSERT_EQ(found != nullptr, row.found);
    if (found != nullptr) {
      ASSERT_EQ(length, static_cast<int>(der.size()));
      EXPECT_EQ(Bytes(found, found + length), der);
    }
  }
  int length = 0;
  Bytes shortPrint = Sha1(ReadBytes(pki / "root.der"));
  shortPrint.pop_back();
  EXPECT_EQ(cert.FindCertificate(shortPrint, length), nullptr);
}

TEST(KZ4CertificateQualifiedTest, ChangeCertificateToIssuer) {
  KZ4_REQUIRE_PKI(pki);
  const ChainStores stores;
  stores.AddCertificate("ROOT", pki / "root.der");
  stores.AddCertificate("CA", pki / "intermediate.der");
  const Bytes der = ReadBytes(pki / "signer.der");
  KZ4Certificate cert(der.data(), static_cast<uint32_t>(der.size()));
  ASSERT_TRUE(cert.ChangeCertificateToIssuer());
  Bytes held(4096);
  held.resize(static_cast<size_t>(cert.GetCertificateContext(held.data(), 4096)));
  EXPECT_EQ(held, ReadBytes(pki / "intermediate.der"));
  ASSERT_TRUE(cert.ChangeCertificateToIssuer());
  held.resize(4096);
  held.resize(static_cast<size_t>(cert.GetCertificateContext(held.data(), 4096)));
  EXPECT_EQ(held, ReadBytes(pki / "root.der"));
  // The root is its own issuer.
  EXPECT_TRUE(cert.ChangeCertificateToIssuer());
  EXPECT_EQ(cert.GetLastError(), KZ4ER_OK);

  // An issuer only the carried set holds.
  const CarriedCa carried;
  Place(stores, 5020, carried.ca.der(), ".der");
  const Bytes leaf = ReadBytes(carried.leaf);
  KZ4Certificate carriedLeaf(leaf.data(), static_cast<uint32_t>(leaf.size()));
  ASSERT_TRUE(carriedLeaf.ChangeCertificateToIssuer());
  held.resize(4096);
  held.resize(static_cast<size_t>(carriedLeaf.GetCertificateContext(held.data(), 4096)));
  EXPECT_EQ(held, ReadBytes(carried.ca.der()));

  // No issuer anywhere: false, the held certificate and the error record unchanged.
  kz4test::MiniCa stranger("/CN=KZ4 Stranger");
  const Bytes strangerLeaf = ReadBytes(stranger.Issue("leaf", "/CN=KZ4 Stranger Leaf"));
  KZ4Certificate lost(strangerLeaf.data(), static_cast<uint32_t>(strangerLeaf.size()));
  EXPECT_FALSE(lost.ChangeCertificateToIssuer());
  EXPECT_EQ(lost.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(lost.GetCertificateContext(nullptr, 0), static_cast<int>(strangerLeaf.size()));
}

}  // namespace
