// A test PKI shaped as most users' is, made once per test binary by
// tests/pki/make-shared-root-pki.sh: root -> issuing CA -> signers, and the same root -> the
// time-stamp authority; both CAs answer OCSP through the loopback responder's /authority/ routes
// (openssl ocsp from their databases) and have CRLs (one of the issuing CA's ended a day ago).
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CertContext.h"
#include "CrlContext.h"
#include "FolderStore.h"
#include "KeyStore.h"
#include "OpenSslOwned.h"
#include "RunProcess.h"
#include "TestEnv.h"
#include "ValidationDataTestSupport.h"

namespace sharedroot {

namespace fs = std::filesystem;

class SharedRootPki {
 public:
  // Made under the test environment's authorities folder, named by `name`; nothing when the
  // environment or the loopback responder is missing or a step fails.
  static std::optional<SharedRootPki> Make(const std::string& name) {
    const std::optional<fs::path> env = kz4test::TestEnvDir();
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    if (!env || !port) {
      return std::nullopt;
    }
    SharedRootPki pki;
    pki.m_dir = *env / "authorities" / name;
    pki.m_origin = "http://127.0.0.1:" + std::to_string(*port);
    pki.m_path = "/authority/" + name;
    if (!pki.Script({"make", pki.m_dir.string(), pki.m_origin + pki.m_path})) {
      return std::nullopt;
    }
    return pki;
  }

  // A signer under the issuing CA (its certificate names the issuing CA's responder unless
  // withOcsp is false); false when it could not be made.
  bool MakeSigner(const std::string& name, const std::string& commonName, bool withOcsp = true) const {
    std::vector<std::string> args = {"signer", m_dir.string(), name, commonName};
    if (!withOcsp) {
      args.push_back("noocsp");
    }
    return Script(args);
  }

  // From now on the issuing CA's responder says the signer was revoked at that moment.
  bool Revoke(const std::string& name, std::time_t at) const {
    std::tm calendar{};
    char text[16];
    return gmtime_r(&at, &calendar) != nullptr &&
           std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &calendar) == 13 &&
           Script({"revoke", m_dir.string(), name, text});
  }

  // Both CAs' CRLs issued again from their databases, naming every revocation so far.
  bool IssueCrls() const { return Script({"crls", m_dir.string()}); }

  // Into the current user's stores: the root into "ROOT", the issuing CA and the CRLs named
  // (files of the PKI's folder) into "CA", the signer with its key into "MY"; what is there
  // already stays. The signer's DER, empty on failure.
  std::vector<uint8_t> Install(const std::string& signer, const std::vector<std::string>& crls) const {
    const auto my = kz4::certstore::FolderStore::Open("MY");
    const auto ca = kz4::certstore::FolderStore::Open("CA");
    const auto root = kz4::certstore::FolderStore::Open("ROOT");
    const xltest::Bytes der = Bytes(signer + ".der");
    const auto certificate = kz4::certstore::CertContext::FromDer(der);
    const xltest::Bytes key = Bytes(signer + ".p8.der");
    const unsigned char* p = key.data();
    kz4::openssl::EvpPkeyPtr pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size())));
    const std::string container = "kz4-shared-root-" + signer;
    if (!my || !ca || !root || !certificate || !pkey ||
        !Added(root->AddCertificate(kz4::certstore::CertContext::FromDer(Bytes("root/ca.der")), nullptr)) ||
        !Added(ca->AddCertificate(kz4::certstore::CertContext::FromDer(Bytes("issuing/ca.der")), nullptr)) ||
        !Added(my->AddCertificate(certificate, nullptr)) || !kz4::certstore::KeyStore::Save(container, pkey.get()) ||
        my->SetProperty(*certificate, kz4::certstore::CertProperty::KeyContainer, container) !=
            kz4::certstore::StoreResult::Ok) {
      return {};
    }
    for (const std::string& crl : crls) {
      if (!Added(ca->AddCrl(kz4::certstore::CrlContext::FromDer(Bytes(crl))))) {
        return {};
      }
    }
    return std::vector<uint8_t>(der.begin(), der.end());
  }

  // The address of the PKI's time-stamp authority under the tag, and its path as the loopback
  // responder logs it.
  std::string TsaUrl(const std::string& tag) const { return m_origin + TsaPath(tag); }
  std::string TsaPath(const std::string& tag) const { return m_path + "/tsa/" + tag; }
  // The responder path of a CA ("root", "issuing"), as the loopback responder logs it.
  std::string ResponderPath(const std::string& ca) const { return m_path + "/" + ca + "/ocsp"; }
  xltest::Bytes Bytes(const std::string& file) const { return xltest::ReadBytes(m_dir / file); }
  const fs::path& Dir() const { return m_dir; }

 private:
  bool Script(std::vector<std::string> args) const {
    args.insert(args.begin(), {"bash", std::string(KZ4_SHARED_ROOT_PKI_SCRIPT)});
    const kz4test::ProcessResult run = kz4test::RunProcess(args);
    if (run.exitCode != 0) {
      std::fprintf(stderr, "%s", run.err.c_str());
    }
    return run.exitCode == 0;
  }
  static bool Added(kz4::certstore::StoreResult result) {
    return result == kz4::certstore::StoreResult::Ok || result == kz4::certstore::StoreResult::AlreadyPresent;
  }

  fs::path m_dir;
  std::string m_origin;  // scheme, host and port of the loopback responder
  std::string m_path;    // the PKI's routes on it
};

}  // namespace sharedroot
