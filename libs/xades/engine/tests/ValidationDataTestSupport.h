// Fixtures of the validation-data tests: signers made at test time under the test PKI's
// intermediate (with an OCSP address of the loopback responder that names the test), a store root
// holding the chain and its CRLs, signing with the engine, time-stamp tokens from the test
// authority, and the independent checks (xmlsec1, xadesjs, xmllint, openssl).
#pragma once

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "CertContext.h"
#include "CrlContext.h"
#include "EngineTestText.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "KeyStore.h"
#include "OpenSslOwned.h"
#include "PrivateTsaConfig.h"
#include "RunProcess.h"
#include "StoreLocations.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace xltest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline const std::string kXadesSchema = std::string(KZ4_SCHEMA_DIR) + "/XAdES.xsd";
inline constexpr char kDsigNs[] = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr char kXadesNs[] = "http://uri.etsi.org/01903/v1.3.2#";
inline constexpr int kNoRegistry = 77;  // run-xadesjs.sh: npm cannot reach its registry

inline Bytes ReadBytes(const fs::path& path) {
  const std::string text = kz4test::ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

// Standard output of the tool; fails the test when it does not exit with 0.
inline std::string Tool(const std::vector<std::string>& argv, std::string_view input = {}) {
  const kz4test::ProcessResult result = kz4test::RunProcess(argv, input);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << " " << argv[1] << ": " << result.err;
  return result.out;
}

inline std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of("\r\n ") + 1);
  return text;
}

// `openssl dgst -sha1 -binary | base64` of the file.
inline std::string Sha1Base64Of(const fs::path& file) {
  const std::string digest = Tool({"openssl", "dgst", "-sha1", "-binary", file.string()});
  return Trimmed(Tool({"openssl", "base64", "-A"}, digest));
}

// The port of the loopback OCSP responder, or nothing when it does not run.
inline std::optional<int> OcspPort() { return kz4test::ResponderPort("ocsp"); }

// True when the OCSP responder's log names the path (each signer has a path of its own).
inline bool OcspResponderAsked(const std::string& path) {
  const auto env = kz4test::TestEnvDir();
  return env && kz4test::ReadFileBytes(*env / "servers" / "ocsp.log").find(path) != std::string::npos;
}

// A certificate with its key and the facts the tests compare with.
struct Signer {
  fs::path pem;
  fs::path der;
  fs::path keyDer;
  std::string serialHex;  // as the CA database writes it
  std::string ocspPath;   // the responder path in its authority information access
};

inline std::string RandomHex(size_t bytes) {
  std::random_device random;
  std::string hex;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes; ++i) {
    // A first octet of 0x10 to 0x7F: positive, no leading zero digit, and short enough (8
    // octets) for xmllint's xs:integer, which stops at 24 digits.
    const unsigned value = i == 0 ? 0x10 + random() % 0x70 : random() & 0xFF;
    hex += kDigits[value >> 4];
    hex += kDigits[value & 0xF];
  }
  return hex;
}

enum class IndexEntry { kGood, kRevoked, kNone };

// A signing certificate issued by the test PKI's intermediate (or self-signed when selfSigned),
// written into the intermediate's database as good or revoked so the responder answers for it.
inline Signer MakeSigner(const fs::path& pki, const fs::path& dir, const std::string& name,
                         IndexEntry entry, int ocspPort, bool selfSigned = false,
                         const std::string& serialHex = RandomHex(8)) {
  std::string tag = name;
  std::replace(tag.begin(), tag.end(), ' ', '-');
  Signer made{dir / (name + ".pem"), dir / (name + ".der"), dir / (name + ".p8.der"), serialHex,
              "/ocsp/keep/" + tag + "-" + RandomHex(6)};
  const fs::path key = dir / (name + ".key");
  const fs::path extensions = dir / (name + ".ext");
  // A subject of its own: a database whose copy lacks unique_subject = no must still load.
  const std::string subject = "/C=PL/O=KZ4 Test/CN=" + name + " " + serialHex;
  // A serial written with a "-" before its hex is negative.
  const std::string serialArgument =
      serialHex.starts_with('-') ? "-0x" + serialHex.substr(1) : "0x" + serialHex;
  std::ofstream(extensions) << "keyUsage=critical,digitalSignature,nonRepudiation\n"
                            << "crlDistributionPoints=URI:http://127.0.0.1/crl/intermediate.crl\n"
                            << "authorityInfoAccess=OCSP;URI:http://127.0.0.1:" << ocspPort
                            << made.ocspPath << "\n";
  Tool({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
        key.string()});
  if (selfSigned) {
    Tool({"openssl", "req", "-x509", "-new", "-key", key.string(), "-subj", subject, "-days", "30",
          "-set_serial", serialArgument, "-config", "/dev/null", "-out", made.pem.string()});
  } else {
    const fs::path request = dir / (name + ".csr");
    Tool({"openssl", "req", "-new", "-key", key.string(), "-subj", subject, "-config", "/dev/null",
          "-out", request.string()});
    Tool({"openssl", "x509", "-req", "-in", request.string(), "-CA",
          (pki / "intermediate.crt").string(), "-CAkey", (pki / "intermediate.key").string(),
          "-set_serial", serialArgument, "-days", "30", "-extfile", extensions.string(), "-out",
          made.pem.string()});
  }
  Tool({"openssl", "x509", "-in", made.pem.string(), "-outform", "DER", "-out", made.der.string()});
  Tool({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in", key.string(), "-outform", "DER", "-out",
        made.keyDer.string()});
  if (entry != IndexEntry::kNone) {
    // One line appended at once: the responder reads the database anew for every request.
    const std::string expiry = "491231235959Z";
    const std::string line = (entry == IndexEntry::kGood ? "V\t" + expiry + "\t\t"
                                                         : "R\t" + expiry + "\t240101000000Z\t") +
                             serialHex + "\tunknown\t" + subject + "\n";
    std::ofstream(pki / "ca" / "index.txt", std::ios::app) << line << std::flush;
  }
  return made;
}

// A store root of the test's own: the signer with its key in "MY", the chain and the CRLs of the
// test PKI in "CA" and "Root" (the intermediate only when asked).
class ChainStore {
 public:
  ChainStore(const fs::path& pki, const Signer& signer, bool withIntermediate = true,
             bool signerAsCa = false) {
    kz4::certstore::SetStoreRoot(m_dir.path() / "stores");
    const auto my = kz4::certstore::FolderStore::Open("MY");
    const auto ca = kz4::certstore::FolderStore::Open("CA");
    const auto root = kz4::certstore::FolderStore::Open("ROOT");
    EXPECT_TRUE(my && ca && root);
    const auto certificate = kz4::certstore::CertContext::FromDer(ReadBytes(signer.der));
    EXPECT_EQ(my->AddCertificate(certificate, nullptr), kz4::certstore::StoreResult::Ok);
    const Bytes key = ReadBytes(signer.keyDer);
    const unsigned char* p = key.data();
    kz4::openssl::EvpPkeyPtr pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size())));
    EXPECT_TRUE(kz4::certstore::KeyStore::Save("kz4-xl-signer", pkey.get()));
    EXPECT_EQ(my->SetProperty(*certificate, kz4::certstore::CertProperty::KeyContainer,
                              "kz4-xl-signer"),
              kz4::certstore::StoreResult::Ok);
    if (signerAsCa) {
      EXPECT_EQ(ca->AddCertificate(certificate, nullptr), kz4::certstore::StoreResult::Ok);
    }
    if (withIntermediate) {
      EXPECT_EQ(ca->AddCertificate(
                    kz4::certstore::CertContext::FromDer(ReadBytes(pki / "intermediate.der")),
                    nullptr),
                kz4::certstore::StoreResult::Ok);
    }
    EXPECT_EQ(root->AddCertificate(kz4::certstore::CertContext::FromDer(ReadBytes(pki / "root.der")),
                                   nullptr),
              kz4::certstore::StoreResult::Ok);
    for (const char* crl : {"crl-intermediate.crl.der", "crl-root.crl.der"}) {
      EXPECT_EQ(ca->AddCrl(kz4::certstore::CrlContext::FromDer(ReadBytes(pki / crl))),
                kz4::certstore::StoreResult::Ok);
    }
  }
  ~ChainStore() { kz4::certstore::SetStoreRoot(std::nullopt); }
  ChainStore(const ChainStore&) = delete;
  ChainStore& operator=(const ChainStore&) = delete;

 private:
  kz4test::TempDir m_dir;
};

inline std::string Sha1Thumbprint(const fs::path& der) {
  std::string out = Tool({"openssl", "x509", "-inform", "DER", "-in", der.string(), "-noout",
                          "-fingerprint", "-sha1"});
  out = out.substr(out.find('=') + 1);
  std::erase(out, ':');
  return Trimmed(out);
}

// An enveloping XAdES-BES signature over a small XML document, made by the engine.
inline std::string SignWith(const Signer& signer) {
  KZ4XAdES x;
  EXPECT_TRUE(x.SetCertificateSHA1_2(Sha1Thumbprint(signer.der).c_str()));
  EXPECT_TRUE(x.SetXMLToSign(1, "", "<faktura nr=\"7\"><kwota>1000 PLN</kwota></faktura>"))
      << engtest::ErrorText(x);
  EXPECT_TRUE(x.Sign(0, 0)) << engtest::ErrorText(x);
  return engtest::Signed(x);
}

// The Id of the first Signature element of the text.
inline std::string SignatureId(const std::string& text, size_t from = 0) {
  const size_t at = text.find("Id=\"ZOLM-Signature-Id-", from);
  if (at == std::string::npos) {
    return {};
  }
  const size_t start = at + 4;
  return text.substr(start, text.find('"', start) - start);
}

// The text with the unsigned signature properties given put into the first signature's
// QualifyingProperties (they are not signed, so the signature stays valid).
inline std::string WithUnsigned(std::string text, const std::string& properties) {
  const std::string end = "</xades:QualifyingProperties>";
  const size_t at = text.find(end);
  EXPECT_NE(at, std::string::npos);
  text.insert(at, "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" + properties +
                      "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>");
  return text;
}

// A time-stamp token of the test authority (its chain included) over the bytes.
inline Bytes TimeStampToken(const fs::path& pki, const fs::path& dir, const std::string& data) {
  const fs::path input = dir / "stamped.bin";
  std::ofstream(input, std::ios::binary) << data;
  const fs::path query = dir / "query.tsq";
  const fs::path token = dir / "token.der";
  Tool({"openssl", "ts", "-query", "-data", input.string(), "-sha1", "-cert", "-out",
        query.string()});
  Tool({"openssl", "ts", "-reply", "-config", kz4test::PrivateTsaConfig(pki, dir).string(), "-queryfile",
        query.string(), "-token_out", "-out", token.string()});
  return ReadBytes(token);
}

inline std::string SignatureTimeStamp(const Bytes& token) {
  return "<xades:SignatureTimeStamp><xades:EncapsulatedTimeStamp>" + BytesToBase64Text(token) +
         "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>";
}

// Every Id attribute value of the text that starts with the prefix, in document order.
inline std::vector<std::string> IdsStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> ids;
  const std::regex id("Id=\"(" + prefix + "[^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

// The decoded text of the element that carries the Id.
inline Bytes ValueOfId(const std::string& text, const std::string& id) {
  const size_t at = text.find("Id=\"" + id + "\"");
  if (at == std::string::npos) {
    return {};
  }
  const size_t start = text.find('>', at) + 1;
  // The digits of a character reference ("&#13;") are no base64 text.
  const std::string value = std::regex_replace(text.substr(start, text.find('<', start) - start),
                                               std::regex("&#(x[0-9A-Fa-f]+|[0-9]+);"), "");
  return Base64TextToBytes(value);
}

// The texts of every element of that qualified name, in document order.
inline std::vector<std::string> ElementTexts(const std::string& text, const std::string& name) {
  std::vector<std::string> texts;
  const std::regex element("<" + name + "(?: [^>]*)?>([^<]*)</" + name + ">");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
       it != std::sregex_iterator(); ++it) {
    texts.push_back((*it)[1]);
  }
  return texts;
}

inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// xmlsec1 --verify of the signature with that Id, the test root trusted.
inline kz4test::ProcessResult XmlsecVerify(const fs::path& pki, const fs::path& file,
                                           const std::string& signatureId,
                                           const std::vector<std::string>& trusted = {}) {
  std::vector<std::string> argv = {"xmlsec1",         "--verify",
                                   "--trusted-pem",   (pki / "root.crt").string(),
                                   "--untrusted-pem", (pki / "intermediate.crt").string(),
                                   "--id-attr:Id",    std::string(kXadesNs) + ":SignedProperties",
                                   "--id-attr:Id",    std::string(kDsigNs) + ":Object",
                                   "--id-attr:Id",    std::string(kDsigNs) + ":Signature",
                                   "--node-id",       signatureId};
  for (const std::string& pem : trusted) {
    argv.insert(argv.end(), {"--trusted-pem", pem});
  }
  argv.push_back(file.string());
  return kz4test::RunProcess(argv);
}

inline kz4test::ProcessResult XadesjsVerify(const fs::path& file) {
  return kz4test::RunProcess(
      {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
}

inline int XmllintSchema(const std::string& text) {
  const auto result = kz4test::RunProcess(
      {"xmllint", "--noout", "--nonet", "--schema", kXadesSchema, "-"}, text);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.exitCode;
}

// The test PKI, the loopback OCSP responder's port and a temporary folder of the test's own;
// skipped with a reason when a fixture is missing.
class PkiAndResponder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    const auto port = OcspPort();
    if (!pki || !port) {
      GTEST_SKIP() << "test PKI or loopback OCSP responder missing (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_port = *port;
  }

  fs::path m_pki;
  int m_port = 0;
  kz4test::TempDir m_dir;
};

}  // namespace xltest

#define KZ4_REQUIRE_OCSP(portVar)                                                          \
  const auto portVar##Opt = ::xltest::OcspPort();                                          \
  if (!portVar##Opt) GTEST_SKIP() << "loopback OCSP responder not running (KZ4_TEST_ENV)"; \
  const int portVar = *portVar##Opt
