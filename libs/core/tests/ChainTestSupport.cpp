/*
 * Issues test certificates by running the openssl command and fills certificate stores with them.
 * A MiniCa makes its key and self-signed certificate when constructed; Issue then signs further
 * ones through IssueWith, which also accepts another issuer's files. The resulting DER files can
 * be handed to ChainStores, which parses them and adds them to stores opened by name.
 */
#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "Base64.h"
#include "CertContext.h"
#include "ErrorRecordText.h"
#include "FolderStore.h"
#include "TestCertificates.h"

namespace kz4test {

namespace fs = std::filesystem;

// Fractions of a day count, but the offset is cut to whole seconds: 0.5 adds 43200 seconds and -1
// takes away 86400.
kz4::win::FileTime DaysFromNow(double days) {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  return *kz4::win::FileTimeFromUnix(
      static_cast<std::time_t>(seconds.count() + static_cast<long long>(days * 86400)));
}

// m_carried is declared before m_carriedEnv, so the folder exists when its path goes into the
// variable, and the setting is destroyed before the folder.
ChainStores::ChainStores() : m_carriedEnv("KZ4_CORE_RESOURCE_DIR", m_carried.path().string()) {}

// A failed ASSERT leaves only this function; the calling test is marked failed but runs on.
void ChainStores::AddCertificate(const std::string& store, const fs::path& der) const {
  const auto opened = kz4::certstore::FolderStore::Open(store);
  ASSERT_TRUE(opened);
  const auto cert = kz4::certstore::CertContext::FromDer(ReadBytes(der));
  ASSERT_TRUE(cert) << der;
  ASSERT_EQ(opened->AddCertificate(cert, nullptr), kz4::certstore::StoreResult::Ok);
}

void ChainStores::AddCrl(const fs::path& der) const {
  const auto opened = kz4::certstore::FolderStore::Open("CA");
  ASSERT_TRUE(opened);
  const auto crl = kz4::certstore::CrlContext::FromDer(ReadBytes(der));
  ASSERT_TRUE(crl) << der;
  ASSERT_EQ(opened->AddCrl(crl), kz4::certstore::StoreResult::Ok);
}

void IssueWith(const fs::path& issuerCrt, const fs::path& issuerKey, const fs::path& subjectKey,
               const std::string& subject, const std::string& extensions, const fs::path& outDer) {
  const fs::path csr = outDer.string() + ".csr";
  TempDir scratch;
  const fs::path extFile = scratch.WriteFile("ext.cnf", "[e]\n" + extensions + "\n");
  OpenSsl({"req", "-new", "-key", subjectKey.string(), "-subj", subject, "-out", csr.string()});
  // The serial's decimal digits are read as hexadecimal: a remainder of 23456 gives 123456 and so
  // the serial 0x123456.
  std::vector<std::string> args{"x509",        "-req",
                                "-in",         csr.string(),
                                "-CA",         issuerCrt.string(),
                                "-CAkey",      issuerKey.string(),
                                "-set_serial", "0x" + std::to_string(100000 + std::rand() % 900000),
                                "-days",       "30",
                                "-outform",    "DER",
                                "-out",        outDer.string()};
  if (!extensions.empty()) {
    args.insert(args.end(), {"-extfile", extFile.string(), "-extensions", "e"});
  }
  OpenSsl(args);
}

// The key must exist before the certificate is signed with it, and the DER file is converted from
// the PEM one, so both hold the same certificate.
MiniCa::MiniCa(const std::string& subject)
    : m_key(m_dir.path() / "ca.key"),
      m_pem(m_dir.path() / "ca.pem"),
      m_der(m_dir.path() / "ca.der") {
  OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
           m_key.string()});
  OpenSsl({"req", "-x509", "-new", "-key", m_key.string(), "-subj", subject, "-days", "30",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign", "-out", m_pem.string()});
  OpenSsl({"x509", "-in", m_pem.string(), "-outform", "DER", "-out", m_der.string()});
}

// The name picks the files in the CA's folder, so it must differ between certificates and must not
// be "ca", which would overwrite the CA's own key and DER file.
fs::path MiniCa::Issue(const std::string& name, const std::string& subject,
                       const std::string& extensions) const {
  const fs::path key = m_dir.path() / (name + ".key");
  OpenSsl(
      {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key.string()});
  const fs::path der = m_dir.path() / (name + ".der");
  IssueWith(m_pem, m_key, key, subject, extensions, der);
  return der;
}

std::string Base64Of(const Bytes& der) { return kz4::base64::Encode(der); }

std::string Description(const KZ4Certificate& cert) { return ErrorRecordText(cert); }

std::string Description(const KZ4Error& record) { return ErrorRecordText(record); }

}  // namespace kz4test
