// Helpers of the certificate-status, trusted-list and OCSP tests: certificates issued by the
// test PKI's intermediate CA with addresses of the loopback servers, OCSP answers made with the
// openssl command, and the request log of the loopback OCSP responder.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChainTestSupport.h"
#include "KZ4XAdES.h"
#include "ProtocolTestSupport.h"
#include "tests/SignatureFixtures.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace statustest {

namespace fs = std::filesystem;
using prototest::Bytes;
using prototest::ReadBytes;
using prototest::Tool;

inline std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A signature document whose signer's certificate is der; its value is not checked by the status
// and trusted-list members, so it carries none.
inline std::string SignatureOf(const Bytes& der, const std::string& attributes = "",
                               const std::string& objects = "") {
  return sigfix::Signature(
      "ds:", attributes, sigfix::Reference("ds:", " URI=\"file:///tmp/a.txt\""),
      "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>" + kz4test::Base64Of(der) +
          "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>" + objects);
}

// The object's error description ("" when it has none).
inline std::string Description(KZ4XAdES& x) {
  uint32_t size = 0;
  x.GetLastErrorDescription(&size, nullptr);
  std::string text(size, '\0');
  x.GetLastErrorDescription(&size, text.data());
  return std::string(text.c_str());
}

// The serial of a certificate of the test PKI as openssl prints it (upper-case hex).
inline std::string SerialOf(const fs::path& pki, const std::string& name) {
  std::ifstream in(pki / "serials.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + "=", 0) == 0) {
      return line.substr(name.size() + 1);
    }
  }
  ADD_FAILURE() << "no serial for " << name;
  return {};
}

// The root and the intermediate in the stores, with the root's CRL; the intermediate's CRL too
// when asked.
inline void FillChain(const kz4test::ChainStores& stores, const fs::path& pki,
                      bool intermediateCrl) {
  stores.AddCertificate("ROOT", pki / "root.der");
  stores.AddCertificate("CA", pki / "intermediate.der");
  stores.AddCrl(pki / "crl-root.crl.der");
  if (intermediateCrl) {
    stores.AddCrl(pki / "crl-intermediate.crl.der");
  }
}

struct Issued {
  fs::path pem;
  fs::path der;
  Bytes bytes;
};

// A certificate issued by the intermediate CA with the serial (hex) given, so that the CA's
// database and CRL speak of it as of the certificate whose serial it borrows; the CRL and OCSP
// addresses are written into it when not empty. Valid from now for 30 days.
inline Issued IssueUnderIntermediate(const fs::path& pki, const kz4test::TempDir& dir,
                                     const std::string& name, const std::string& serialHex,
                                     const std::string& crlUrl, const std::string& ocspUrl) {
  const fs::path key = dir.path() / (name + ".key");
  const fs::path csr = dir.path() / (name + ".csr");
  const fs::path ext = dir.path() / (name + ".ext");
  Issued made{dir.path() / (name + ".crt"), dir.path() / (name + ".der"), {}};
  Tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
        key.string()});
  Tool({"openssl", "req", "-new", "-key", key.string(), "-subj", "/C=PL/O=KZ4 Test/CN=" + name,
        "-out", csr.string()});
  std::ostringstream extensions;
  extensions << "basicConstraints=critical,CA:FALSE\n"
             << "keyUsage=critical,digitalSignature,nonRepudiation\n"
             << "authorityKeyIdentifier=keyid:always\n";
  if (!crlUrl.empty()) {
    extensions << "crlDistributionPoints=URI:" << crlUrl << "\n";
  }
  if (!ocspUrl.empty()) {
    extensions << "authorityInfoAccess=OCSP;URI:" << ocspUrl << "\n";
  }
  std::ofstream(ext) << extensions.str();
  Tool({"openssl", "x509", "-req", "-in", csr.string(), "-CA", (pki / "intermediate.crt").string(),
        "-CAkey", (pki / "intermediate.key").string(), "-set_serial", "0x" + serialHex, "-days",
        "30", "-extfile", ext.string(), "-out", made.pem.string()});
  Tool({"openssl", "x509", "-in", made.pem.string(), "-outform", "DER", "-out", made.der.string()});
  made.bytes = ReadBytes(made.der);
  return made;
}

// An OCSP answer about the certificate made with openssl from a copy of the CA database in
// which every certificate is valid, signed by the named certificate of the test PKI (or by one
// at signerCrt/signerKey): a forged "good".
inline Bytes ForgedGoodAnswer(const fs::path& pki, const kz4test::TempDir& dir,
                              const fs::path& certificate, const fs::path& signerCrt,
                              const fs::path& signerKey) {
  std::ifstream in(pki / "ca" / "index.txt");
  std::ostringstream all;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("R\t", 0) == 0) {
      // R, expiry, revocation, rest: becomes V, expiry, empty, rest.
      const size_t expiryEnd = line.find('\t', 2);
      const size_t revocationEnd = line.find('\t', expiryEnd + 1);
      line = "V\t" + line.substr(2, expiryEnd - 2) + "\t" + line.substr(revocationEnd);
    }
    all << line << "\n";
  }
  const fs::path index = dir.WriteFile("forged-index.txt", all.str());
  const fs::path request = dir.path() / "forged-req.der";
  const fs::path answer = dir.path() / "forged-resp.der";
  Tool({"openssl", "ocsp", "-no_nonce", "-issuer", (pki / "intermediate.crt").string(), "-cert",
        certificate.string(), "-reqout", request.string()});
  Tool({"openssl", "ocsp", "-index", index.string(), "-CA", (pki / "intermediate.crt").string(),
        "-rsigner", signerCrt.string(), "-rkey", signerKey.string(), "-reqin", request.string(),
        "-respout", answer.string(), "-nmin", "60"});
  return ReadBytes(answer);
}

inline X509* ReadPemCertificate(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  X509* certificate = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
  if (file) std::fclose(file);
  return certificate;
}

inline EVP_PKEY* ReadPemKey(const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  EVP_PKEY* key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
  if (file) std::fclose(file);
  return key;
}

// What a crafted answer says and how it is dated; times are seconds from now.
struct AnswerShape {
  int status = V_OCSP_CERTSTATUS_GOOD;
  long thisUpdateSeconds = 0;
  std::optional<long> nextUpdateSeconds = 86400;  // nothing: the answer has no nextUpdate
  std::optional<Bytes> nonce;                     // nothing: the answer carries no nonce
  std::string signer = "ocsp";                    // certificate and key files of the test PKI
  std::string issuer = "intermediate";            // certificate file of the one that issued it
};

// An OCSP answer about `about` made with OpenSSL's own calls, so that its dates and nonce can be
// any the test needs; a revoked one names keyCompromise a day ago.
inline Bytes CraftedAnswer(const fs::path& pki, const fs::path& about, const AnswerShape& shape) {
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(ReadPemCertificate(about),
                                                                X509_free);
  const std::unique_ptr<X509, decltype(&X509_free)> issuer(
      ReadPemCertificate(pki / (shape.issuer + ".crt")), X509_free);
  const std::unique_ptr<X509, decltype(&X509_free)> responder(
      ReadPemCertificate(pki / (shape.signer + ".crt")), X509_free);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      ReadPemKey(pki / (shape.signer + ".key")), EVP_PKEY_free);
  EXPECT_TRUE(certificate && issuer && responder && key);
  if (!certificate || !issuer || !responder || !key) {
    return {};
  }
  OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), certificate.get(), issuer.get());
  const std::unique_ptr<OCSP_BASICRESP, decltype(&OCSP_BASICRESP_free)> basic(OCSP_BASICRESP_new(),
                                                                              OCSP_BASICRESP_free);
  ASN1_TIME* thisUpdate = X509_gmtime_adj(nullptr, shape.thisUpdateSeconds);
  ASN1_TIME* nextUpdate =
      shape.nextUpdateSeconds ? X509_gmtime_adj(nullptr, *shape.nextUpdateSeconds) : nullptr;
  ASN1_TIME* revokedAt = X509_gmtime_adj(nullptr, -86400);
  const bool revoked = shape.status == V_OCSP_CERTSTATUS_REVOKED;
  EXPECT_NE(OCSP_basic_add1_status(basic.get(), id, shape.status,
                                   revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : 0,
                                   revoked ? revokedAt : nullptr, thisUpdate, nextUpdate),
            nullptr);
  if (shape.nonce) {
    Bytes nonce = *shape.nonce;
    EXPECT_EQ(OCSP_basic_add1_nonce(basic.get(), nonce.data(), static_cast<int>(nonce.size())), 1);
  }
  EXPECT_EQ(OCSP_basic_sign(basic.get(), responder.get(), key.get(), EVP_sha256(), nullptr, 0), 1);
  const std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> response(
      OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()), OCSP_RESPONSE_free);
  ASN1_TIME_free(thisUpdate);
  ASN1_TIME_free(nextUpdate);
  ASN1_TIME_free(revokedAt);
  OCSP_CERTID_free(id);
  unsigned char* der = nullptr;
  const int length = i2d_OCSP_RESPONSE(response.get(), &der);
  Bytes bytes(der, der + std::max(length, 0));
  OPENSSL_free(der);
  return bytes;
}

// The certificate status line openssl reads from an answer, without checking who signed it.
inline std::string OpensslCertStatus(const kz4test::TempDir& dir, const Bytes& answer) {
  const fs::path file = dir.WriteFile("status-answer.der", Text(answer));
  const std::string text =
      Tool({"openssl", "ocsp", "-respin", file.string(), "-resp_text", "-noverify"});
  const size_t at = text.find("Cert Status: ");
  return at == std::string::npos ? std::string()
                                 : text.substr(at + 13, text.find('\n', at) - at - 13);
}

// True when the loopback OCSP responder's request log names the path.
inline bool OcspLogMentions(const std::string& path) { return kz4test::OcspServerLogMentions(path); }

inline std::string Url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace statustest
