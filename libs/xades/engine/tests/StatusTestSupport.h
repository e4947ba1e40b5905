// Helpers of the certificate-status, trusted-list and OCSP tests: certificates issued by the
// test PKI's intermediate CA with addresses of the loopback servers, OCSP answers made with the
// openssl command, and the request log of the loopback OCSP responder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProtocolTestSupport.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace statustest {

namespace fs = std::filesystem;
using prototest::Bytes;
using prototest::ReadBytes;
using prototest::Tool;

inline std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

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
inline bool OcspLogMentions(const std::string& path) {
  const auto env = kz4test::TestEnvDir();
  if (!env) {
    return false;
  }
  std::ifstream in(*env / "servers" / "ocsp.log");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" " + path + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

inline std::string Url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace statustest
