// The orderings of validation data over items built here: chains, CRLs by issuer and OCSP
// responses by request identifier (computed by OpenSSL for the test PKI's certificates).
#include <gtest/gtest.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "ValidationDataOrder.h"
#include "VerificationTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Parts = std::vector<std::string>;

// The parts run as a flat list, each attribute type followed by its value. Only the CN varies, so
// two names built here are equal exactly when their cn is equal.
Parts Name(const std::string& cn) { return {"C", "PL", "O", "KZ4 Test", "CN", cn}; }

// The two-byte DER is a stand-alone marker, not a parseable certificate: the tag makes it unique,
// so an item can be picked out by its bytes. An empty subject or issuer gives no parts at all, not
// a name with an empty CN.
ValidationDataItem Certificate(uint8_t tag, const std::string& subject, const std::string& issuer) {
  ValidationDataItem item;
  item.index = tag;
  item.der = Bytes{0x30, tag};
  item.subjectParts = subject.empty() ? Parts() : Name(subject);
  item.issuerParts = issuer.empty() ? Parts() : Name(issuer);
  return item;
}

// What the expectations compare: index tells which input item it is, kind is the value the
// ordering gave it.
struct Placed {
  int32_t index;
  int32_t kind;
  bool operator==(const Placed&) const = default;
};
// Keeps the list's order, so one vector comparison checks the sequence, the kinds and which items
// were dropped or repeated.
std::vector<Placed> Placement(const ValidationDataList& list) {
  std::vector<Placed> placed;
  for (const ValidationDataItem& item : list) {
    placed.push_back({item.index, item.kind});
  }
  return placed;
}
// GoogleTest finds this by argument-dependent lookup and prints failures as {index, kind}; it has
// to stay in the namespace of Placed.
void PrintTo(const Placed& placed, std::ostream* out) {
  *out << "{" << placed.index << ", " << placed.kind << "}";
}

TEST(ValidationDataOrderTest, CertificateChains) {
  const ValidationDataItem signer = Certificate(1, "Signer", "Int");
  const ValidationDataItem intermediate = Certificate(2, "Int", "Root");
  const ValidationDataItem root = Certificate(3, "Root", "Root");
  const ValidationDataItem tsa = Certificate(4, "TSA", "TSA Root");
  const ValidationDataItem tsaRoot = Certificate(5, "TSA Root", "TSA Root");
  // Bears the same subject as tsa but is issued by Root, so its chain runs into a certificate that
  // the signer's chain already holds.
  const ValidationDataItem tsaUnderRoot = Certificate(6, "TSA", "Root");
  const ValidationDataItem other = Certificate(7, "Other", "Nobody");
  // Not const, because its DER is cleared below; index 8 must then be absent from the result.
  ValidationDataItem empty = Certificate(8, "Empty", "Nobody");
  empty.der.clear();
  const ValidationDataItem unnamedTsa = Certificate(9, "", "");
  const ValidationDataItem unnamedIssuer = Certificate(10, "", "");
  // In the expected pairs kind 0 is the signer, 1 the authority, 2 an issuer above either of them,
  // 3 a self-issued root and -1 a certificate in neither chain. The unnamed issuer gets 2, not 3,
  // although its subject equals its issuer, since both are empty.
  const struct {
    const char* name;
    ValidationDataList input;
    Bytes signerDer;
    Bytes tsaDer;
    std::vector<Placed> placed;
  } rows[] = {
      {"two chains, shuffled", {tsaRoot, root, tsa, intermediate, signer}, signer.der, tsa.der,
       {{1, 0}, {2, 2}, {3, 3}, {4, 1}, {5, 3}}},
      {"shared root stays in the signer chain", {root, tsaUnderRoot, intermediate, signer},
       signer.der, tsaUnderRoot.der, {{1, 0}, {2, 2}, {3, 3}, {6, 1}}},
      {"missing issuer, then the unrelated", {other, intermediate, signer}, signer.der, {},
       {{1, 0}, {2, 2}, {7, -1}}},
      {"empty DER dropped", {empty, signer, other}, signer.der, {}, {{1, 0}, {7, -1}}},
      {"no signer: all others", {intermediate, root}, {}, {}, {{2, -1}, {3, -1}}},
      {"authority chain links empty names, no empty root", {unnamedIssuer, unnamedTsa}, {},
       unnamedTsa.der, {{9, 1}, {10, 2}}},
  };
  for (const auto& row : rows) {
    // Names the row in a failure message; EXPECT_EQ lets the remaining rows run.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Placement(OrderCertificateItems(row.input, row.signerDer, row.tsaDer)), row.placed);
  }
}

// Without DER the item keeps its issuer but has no bytes, which the ordering is expected to drop.
ValidationDataItem Crl(uint8_t tag, const std::string& issuer, bool withDer = true) {
  ValidationDataItem item;
  item.index = tag;
  if (withDer) {
    item.der = Bytes{0x30, tag};
  }
  item.issuerParts = issuer.empty() ? Parts() : Name(issuer);
  return item;
}

TEST(ValidationDataOrderTest, CrlsAtTheirCertificates) {
  // Ordered: signer (by Int), intermediate (by Root), root, authority (by Int). The root's own
  // CRL is the one the intermediate took: it stands once in the values and is listed again at
  // the root, which it covers too.
  ValidationDataList certificates = {Certificate(1, "Signer", "Int"),
                                     Certificate(2, "Int", "Root"),
                                     Certificate(3, "Root", "Root"), Certificate(4, "TSA", "Int")};
  // Three usable CRLs name Int, but only two certificates are issued by it: CRL 1 goes to the
  // signer, CRL 3 to the authority, and CRL 4 is left over. CRL 5 has no DER and must vanish.
  const ValidationDataList crls = {Crl(0, "Other"), Crl(1, "Int"), Crl(2, "Root"), Crl(3, "Int"),
                                   Crl(4, "Int"), Crl(5, "Int", false), Crl(6, "")};
  // Here kind is the position of the covered certificate in the list, from 0. CRLs that cover none
  // follow in input order, numbered downwards: 0, 4 and 6 get -1, -2 and -3.
  EXPECT_EQ(Placement(OrderCrlItems(crls, certificates)),
            (std::vector<Placed>{{1, 0}, {2, 1}, {2, 2}, {3, 3}, {0, -1}, {4, -2}, {6, -3}}));
  // Without the authority, the second CRL of Int covers nothing.
  certificates.pop_back();
  EXPECT_EQ(Placement(OrderCrlItems({Crl(1, "Int"), Crl(3, "Int")}, certificates)),
            (std::vector<Placed>{{1, 0}, {3, -1}}));
}

Bytes FileBytes(const std::filesystem::path& path) {
  const std::string text = kz4test::ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

std::string Hex(const unsigned char* bytes, int length) {
  return verifytest::Hex(bytes, static_cast<size_t>(length));
}

// A response item whose request identifier OpenSSL computes for the certificate and issuer.
ValidationDataItem Response(uint8_t tag, const Bytes& certificateDer, const Bytes& issuerDer,
                            bool otherSerial = false) {
  // d2i_X509 moves the pointer past what it parsed, so it works on a copy that is set anew for the
  // issuer.
  const unsigned char* at = certificateDer.data();
  X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(certificateDer.size()));
  at = issuerDer.data();
  X509* issuer = d2i_X509(nullptr, &at, static_cast<long>(issuerDer.size()));
  // A null digest makes OpenSSL use SHA-1 for the name and key hashes.
  OCSP_CERTID* id = OCSP_cert_to_id(nullptr, certificate, issuer);
  ASN1_OCTET_STRING* nameHash = nullptr;
  ASN1_OCTET_STRING* keyHash = nullptr;
  ASN1_INTEGER* serial = nullptr;
  // These pointers still belong to id, so their bytes must be copied into the item before id is
  // freed.
  OCSP_id_get0_info(&nameHash, nullptr, &keyHash, &serial, id);
  unsigned char* serialDer = nullptr;
  const int serialLength = i2d_ASN1_INTEGER(serial, &serialDer);
  ValidationDataItem item;
  item.index = tag;
  item.der = Bytes{0x30, tag};
  // Skips the tag and length octets, leaving the serial's content; this holds while the content is
  // under 128 bytes, where the length takes one octet.
  std::string serialHex = Hex(serialDer + 2, serialLength - 2);
  if (otherSerial) {
    // Always yields a different digit, so both hashes still match and the serial alone tells the
    // identifiers apart.
    serialHex.back() = serialHex.back() == '0' ? '1' : '0';
  }
  item.issuerParts = {Hex(nameHash->data, nameHash->length), Hex(keyHash->data, keyHash->length),
                      serialHex, "2026-01-01 00:00:00"};
  OPENSSL_free(serialDer);
  OCSP_CERTID_free(id);
  X509_free(issuer);
  X509_free(certificate);
  return item;
}

TEST(ValidationDataOrderTest, OcspResponsesByRequestIdentifier) {
  KZ4_REQUIRE_PKI(pki);
  const Bytes signerDer = FileBytes(pki / "signer.der");
  const Bytes intermediateDer = FileBytes(pki / "intermediate.der");
  const Bytes rootDer = FileBytes(pki / "root.der");
  // The names are what links each certificate to its issuer, while the real DER put in next is
  // what the request identity is computed from.
  ValidationDataItem signer = Certificate(1, "Jan Kowalski", "KZ4 Test Intermediate CA");
  signer.der = signerDer;
  signer.kind = 0;
  ValidationDataItem intermediate =
      Certificate(2, "KZ4 Test Intermediate CA", "KZ4 Test Root CA");
  intermediate.der = intermediateDer;
  intermediate.kind = 2;
  ValidationDataItem root = Certificate(3, "KZ4 Test Root CA", "KZ4 Test Root CA");
  root.der = rootDer;
  root.kind = 3;
  const ValidationDataList certificates = {signer, intermediate, root};

  // Has the same identifier as response 13, so only its missing DER keeps it from pairing with the
  // signer.
  ValidationDataItem empty = Response(14, signerDer, intermediateDer);
  empty.der.clear();
  const ValidationDataList responses = {
      Response(10, signerDer, intermediateDer, true),  // serial differs: pairs with nothing
      Response(11, rootDer, rootDer),                  // the root answers for itself
      Response(12, intermediateDer, rootDer),
      Response(13, signerDer, intermediateDer),
      empty,
  };
  KZ4XAdES engine;
  const auto identity = [&](const Bytes& certificate, const Bytes& issuer) {
    return EngineOcspRequestIdentity(engine, certificate, issuer);
  };
  // Kind is again the certificate's position, and the result follows the certificates rather than
  // the order of the responses.
  EXPECT_EQ(Placement(OrderOcspItems(responses, certificates, identity)),
            (std::vector<Placed>{{13, 0}, {12, 1}, {11, 2}, {10, -1}}));
  // A certificate whose issuer is not listed gets no response.
  EXPECT_EQ(Placement(OrderOcspItems({Response(13, signerDer, intermediateDer)},
                                     {signer, root}, identity)),
            (std::vector<Placed>{{13, -1}}));
  // The authority's issuer stands once, in the signer's chain, before the authority: its
  // response is found for it wherever that issuer stands.
  ValidationDataItem tsa = Certificate(4, "KZ4 Test TSA", "KZ4 Test Intermediate CA");
  tsa.der = FileBytes(pki / "tsa.der");
  tsa.kind = 1;
  // The authority is at position 3 and its issuer at position 1, hence {15, 3}, though response 15
  // is given first.
  EXPECT_EQ(Placement(OrderOcspItems({Response(15, tsa.der, intermediateDer), Response(13, signerDer, intermediateDer),
                                      Response(12, intermediateDer, rootDer)},
                                     {signer, intermediate, root, tsa}, identity)),
            (std::vector<Placed>{{13, 0}, {12, 1}, {15, 3}}));
}

}  // namespace
