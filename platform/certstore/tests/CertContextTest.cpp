// Certificate and CRL contexts, the in-memory store and the simple display name, over the test
// PKI and over certificates made here with the openssl command.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CertContext.h"
#include "CertStore.h"
#include "CrlContext.h"
#include "NameStrings.h"
#include "OpenSslOutput.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertStore;
using kz4::certstore::CrlContext;

// ReadFileBytes hands the bytes back in a std::string; copying through the iterator pair keeps
// zero bytes, which DER often contains, where a conversion from a C string would stop at the first
// one.
std::vector<uint8_t> ReadDer(const std::filesystem::path& path) {
  const std::string bytes = kz4test::ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Takes the bytes by value, so the caller's vector stays whole for the other rows. The outer DER
// length then promises one byte more than is there. The input must not be empty, because pop_back
// on an empty vector is undefined.
std::vector<uint8_t> Truncated(std::vector<uint8_t> der) {
  der.pop_back();
  return der;
}

// Works on a copy, like Truncated. The outer DER length still ends where it did before, so a
// parser that reads one structure and stops would be content; only a check that the whole input
// was used up can refuse this.
std::vector<uint8_t> WithTrailingByte(std::vector<uint8_t> der) {
  der.push_back(0x00);
  return der;
}

// The first byte is 'n' (0x6E), not the SEQUENCE tag 0x30 that both certificates and CRLs begin
// with, so parsing fails at the very start.
std::vector<uint8_t> Garbage() {
  const std::string_view text = "not a certificate at all";
  return {text.begin(), text.end()};
}

// ---------------------------------------------------------------------------------------------
// Certificates

TEST(CertContextTest, FromDerKeepsTheBytes) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* name : {"root.der", "intermediate.der", "signer.der"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> der = ReadDer(pki / name);
    // Without this stop, an empty read would show up below as a certificate that the decoder
    // refused.
    ASSERT_FALSE(der.empty());
    const auto cert = CertContext::FromDer(der);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->Der(), der);
    ASSERT_NE(cert->Certificate(), nullptr);
    // The parsed form is the same certificate: it encodes back to the same bytes.
    EXPECT_EQ(kz4::openssl::DerBytes(i2d_X509, cert->Certificate()), der);
  }
}

TEST(CertContextTest, FromDerRefusesWhatIsNotOneCertificate) {
  KZ4_REQUIRE_PKI(pki);
  // The damaged rows are all derived from this one good certificate, so a refusal can only come
  // from the one byte added or removed.
  const std::vector<uint8_t> der = ReadDer(pki / "signer.der");
  const std::string pem = kz4test::ReadFileBytes(pki / "signer.crt");
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The rows fail at different depths. Garbage breaks at the first tag and the truncated copy at
  // the outer length, while the trailing byte leaves a complete certificate in front. The CRL goes
  // furthest: it is valid DER whose outer shape, a signed body, an algorithm and a signature, is
  // that of a certificate too, so only the inner fields give it away.
  const Row rows[] = {
      {"empty", {}},
      {"garbage", Garbage()},
      {"trailing byte", WithTrailingByte(der)},
      {"last byte missing", Truncated(der)},
      {"PEM text", {pem.begin(), pem.end()}},
      {"a CRL", ReadDer(pki / "crl-intermediate.crl.der")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CertContext::FromDer(row.bytes), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// CRLs

TEST(CrlContextTest, FromDerKeepsTheBytes) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* crl;
    const char* issuer;
  };
  // Pairs each list with the certificate whose subject must equal the list's issuer; swapping the
  // two issuers would make both rows fail.
  const Row rows[] = {
      {"crl-intermediate.crl.der", "intermediate.der"},
      {"crl-root.crl.der", "root.der"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.crl);
    const std::vector<uint8_t> der = ReadDer(pki / row.crl);
    const auto crl = CrlContext::FromDer(der);
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(crl->Der(), der);
    ASSERT_NE(crl->Crl(), nullptr);
    const auto issuer = CertContext::FromDer(ReadDer(pki / row.issuer));
    ASSERT_NE(issuer, nullptr);
    // X509_NAME_cmp returns 0 for equal names. Both names are internal pointers that belong to crl
    // and issuer, so the two contexts must stay alive during the comparison.
    EXPECT_EQ(X509_NAME_cmp(X509_CRL_get_issuer(crl->Crl()),
                            X509_get_subject_name(issuer->Certificate())),
              0);
  }
}

TEST(CrlContextTest, FromDerRefusesWhatIsNotOneCrl) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = ReadDer(pki / "crl-intermediate.crl.der");
  const std::string pem = kz4test::ReadFileBytes(pki / "crl-intermediate.crl");
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Mirrors the certificate table, with the last row turned round: here a well-formed certificate
  // must be refused as a CRL.
  const Row rows[] = {
      {"empty", {}},
      {"garbage", Garbage()},
      {"trailing byte", WithTrailingByte(der)},
      {"last byte missing", Truncated(der)},
      {"PEM text", {pem.begin(), pem.end()}},
      {"a certificate", ReadDer(pki / "signer.der")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CrlContext::FromDer(row.bytes), nullptr);
  }
}

// ---------------------------------------------------------------------------------------------
// Store

TEST(CertStoreTest, KeepsInsertionOrderAndRefusesDuplicates) {
  KZ4_REQUIRE_PKI(pki);
  CertStore store;
  // This is neither alphabetical order (intermediate, root, signer) nor the order of the chain, so
  // a store that sorted its contents would fail the check below.
  const char* const order[] = {"signer.der", "root.der", "intermediate.der"};
  for (const char* name : order) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(store.AddCertificate(CertContext::FromDer(ReadDer(pki / name))));
  }
  // A second context made from the same bytes is a duplicate.
  EXPECT_FALSE(store.AddCertificate(CertContext::FromDer(ReadDer(pki / "root.der"))));
  // A null context is refused with false and takes no place in the list: the size below is still
  // 3.
  EXPECT_FALSE(store.AddCertificate(nullptr));

  // Has to be an ASSERT, because the loop below indexes elements 0 to 2.
  ASSERT_EQ(store.Certificates().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(store.Certificates()[i]->Der(), ReadDer(pki / order[i]));
  }
  // Certificates and CRLs are kept in separate lists, so adding one kind must leave the other
  // empty.
  EXPECT_TRUE(store.Crls().empty());
}

TEST(CertStoreTest, KeepsCrlsInInsertionOrderAndRefusesDuplicates) {
  KZ4_REQUIRE_PKI(pki);
  CertStore store;
  // The reverse of alphabetical order, so sorting by file name would be noticed.
  const char* const order[] = {"crl-root.crl.der", "crl-intermediate.crl.der"};
  for (const char* name : order) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(store.AddCrl(CrlContext::FromDer(ReadDer(pki / name))));
  }
  // The list is read and parsed again, which makes a new context object; it counts as a duplicate
  // by its content and not by its address.
  EXPECT_FALSE(store.AddCrl(CrlContext::FromDer(ReadDer(pki / "crl-root.crl.der"))));
  EXPECT_FALSE(store.AddCrl(nullptr));

  ASSERT_EQ(store.Crls().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(store.Crls()[i]->Der(), ReadDer(pki / order[i]));
  }
  EXPECT_TRUE(store.Certificates().empty());
}

TEST(CertStoreTest, ContextOutlivesTheStore) {
  KZ4_REQUIRE_PKI(pki);
  // Declared outside the inner block so that it outlives the store. After the block the bytes and
  // the display name must still be readable through this pointer alone.
  kz4::certstore::CertContextPtr kept;
  {
    CertStore store;
    ASSERT_TRUE(store.AddCertificate(CertContext::FromDer(ReadDer(pki / "signer.der"))));
    // front() needs a non-empty list, which the ASSERT on the add guarantees.
    kept = store.Certificates().front();
  }
  EXPECT_EQ(kept->Der(), ReadDer(pki / "signer.der"));
  EXPECT_EQ(kz4::certstore::SimpleDisplayName(*kept), "Jan Kowalski");
}

// ---------------------------------------------------------------------------------------------
// Simple display name

TEST(SimpleDisplayNameTest, TestPki) {
  KZ4_REQUIRE_PKI(pki);
  struct Row {
    const char* file;
    const char* name;
  };
  const Row rows[] = {
      {"root.der", "KZ4 Test Root CA"},
      {"intermediate.der", "KZ4 Test Intermediate CA"},
      {"signer.der", "Jan Kowalski"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const auto cert = CertContext::FromDer(ReadDer(pki / row.file));
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(kz4::certstore::SimpleDisplayName(*cert), row.name);
  }
}

// A self-signed certificate with an EC key, made with openssl req; nothing when openssl fails.
// A string mask other than the empty one ("pkix", "default") lets openssl choose BMPString or
// T61String for names that are not plain ASCII instead of UTF8String.
std::optional<std::vector<uint8_t>> MakeCertificate(const kz4test::TempDir& dir,
                                                    const std::string& subject,
                                                    const std::string& altNames,
                                                    const std::string& stringMask) {
  // The paths are the same for each call with the same dir, so a later call overwrites the key and
  // certificate of an earlier one. That does no harm because the certificate is returned as a copy
  // of its bytes.
  const std::string key = (dir.path() / "key.pem").string();
  const std::string out = (dir.path() / "cert.der").string();
  std::vector<std::string> argv = {"openssl", "req"};
  // Only a non-empty mask gets a config file of its own. The empty [dn] section is there for
  // distinguished_name to refer to; the name itself comes from -subj.
  if (!stringMask.empty()) {
    const auto config = dir.WriteFile(
        "req.cnf", "[req]\ndistinguished_name = dn\nstring_mask = " + stringMask + "\n[dn]\n");
    argv.insert(argv.end(), {"-config", config.string()});
  }
  // With -subj and -nodes openssl asks for neither a name nor a passphrase, so the run needs no
  // terminal. Without -utf8 it would take the subject's bytes as Latin-1 and spoil the names that
  // are not ASCII.
  argv.insert(argv.end(),
              {"-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-utf8",
               "-days", "1", "-subj", subject, "-keyout", key, "-out", out, "-outform", "DER"});
  // The extension is added only when there is something to put in it, since openssl rejects a
  // subjectAltName without a value.
  if (!altNames.empty()) {
    argv.push_back("-addext");
    argv.push_back("subjectAltName=" + altNames);
  }
  const auto result = kz4test::RunProcess(argv);
  // An ASSERT cannot be used in a function that returns a value. ADD_FAILURE records the error
  // text and goes on, and the caller stops on the missing result.
  if (result.exitCode != 0) {
    ADD_FAILURE() << "openssl req failed: " << result.err;
    return std::nullopt;
  }
  return ReadDer(out);
}

TEST(SimpleDisplayNameTest, ChoosesCnThenOuThenOThenEmail) {
  if (kz4test::RunProcess({"openssl", "version"}).exitCode != 0) {
    GTEST_SKIP() << "the openssl command is not available";
  }
  kz4test::TempDir dir;
  struct Row {
    const char* name;
    std::string subject;
    std::string altNames;
    std::string expected;
    std::string stringMask = "";
    int cnType = V_ASN1_UTF8STRING;  // how the first CN must be encoded, when there is one
  };
  // The UTF8String and BMPString rows share one subject and one expected name, so only the
  // encoding inside the certificate differs. In the T61String row the accented letter is C3 B3 in
  // the subject, the single byte F3 in the certificate, and must come out as C3 B3 again.
  const Row rows[] = {
      {"CN wins over everything", "/C=PL/O=Org/OU=Unit/CN=Common Name/emailAddress=e@x.pl",
       "email:s@x.pl", "Common Name"},
      {"first of two CNs, first in the name", "/CN=First/CN=Second/C=PL", "", "First"},
      {"CN as UTF8String", "/C=PL/CN=Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85",
       "", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85"},
      {"CN as BMPString", "/C=PL/CN=Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85",
       "", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85", "pkix",
       V_ASN1_BMPSTRING},
      {"CN as T61String (Latin-1)", "/C=PL/CN=J\xC3\xB3zef W\xC3\xB3jcik", "",
       "J\xC3\xB3zef W\xC3\xB3jcik", "default", V_ASN1_T61STRING},
      {"no CN: OU", "/C=PL/O=Org/OU=Unit/emailAddress=e@x.pl", "email:s@x.pl", "Unit"},
      {"no CN: first of two OUs", "/C=PL/O=Org/OU=First Unit/OU=Second Unit", "", "First Unit"},
      {"only O", "/C=PL/O=Org", "", "Org"},
      {"only emailAddress, before the SAN", "/C=PL/emailAddress=e@x.pl", "email:s@x.pl", "e@x.pl"},
      {"only a SAN e-mail", "/C=PL", "email:a@b.pl", "a@b.pl"},
      {"SAN e-mail after a DNS name", "/C=PL", "DNS:x.pl,email:a@b.pl,email:c@d.pl", "a@b.pl"},
      {"SAN without e-mail", "/C=PL", "DNS:x.pl", ""},
      {"none of them", "/C=PL/L=Warszawa", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto der = MakeCertificate(dir, row.subject, row.altNames, row.stringMask);
    ASSERT_TRUE(der.has_value());
    const auto cert = CertContext::FromDer(*der);
    ASSERT_NE(cert, nullptr);
    X509_NAME* subject = X509_get_subject_name(cert->Certificate());
    // Starting from -1 searches from the first entry, so this is the first CN in encoding order;
    // the result is negative when the subject has no CN.
    const int cn = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (cn >= 0) {
      // Confirms that openssl really chose the encoding the row is about. Otherwise the BMPString
      // and T61String rows could pass on a plain UTF8String.
      EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, cn))),
                row.cnType);
    }
    EXPECT_EQ(kz4::certstore::SimpleDisplayName(*cert), row.expected);
  }
}

}  // namespace
