// What the signing pages' tests share: the test's store, folders and main-window stand-in, the
// loopback servers' addresses and logs, signers whose certificates name the loopback OCSP
// responder, signature files made by the engine, the history as read back, and the independent
// checks of a written signature file (xmlsec1 by signature Id, xadesjs, the engine).
#pragma once

#include <QObject>
#include <QString>
#include <QTest>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "AnalizeSign.h"
#include "CertificateScreens.h"
#include "HistoryStore.h"
#include "MyCertificate.h"
#include "ScopedEnv.h"
#include "SignStage.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "ValidationDataTestSupport.h"

namespace signingpagetest {

namespace fs = std::filesystem;

inline std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// True when the loopback time-stamp authority's log names the path.
inline bool TsaLogMentions(const std::string& path) {
  const auto env = kz4test::TestEnvDir();
  return env && frametest::ReadFile(*env / "servers" / "tsa.log").find(path) != std::string::npos;
}

inline std::vector<std::string> SignatureIds(const std::string& text) {
  std::vector<std::string> ids;
  const std::regex signature("<ds:Signature [^>]*Id=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), signature); it != std::sregex_iterator(); ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

// The signing certificate as a page takes it from the chooser.
inline CertDescription DescriptionOf(const std::vector<uint8_t>& der) {
  MyCertificate certificate;
  return certificate.GetCertificate(der);
}

// What the history holds.
inline std::vector<HistoryEntry> HistoryEntries() {
  std::vector<HistoryDayFile> files;
  std::vector<HistoryEntry> entries;
  HistoryReadJob job;
  job.files = &files;
  job.entries = &entries;
  ReadMyFile(&job);
  return entries;
}

// A folder in which no file can be made or replaced while the object lives: read-only for a
// user, immutable for root (whom permissions do not stop).
class UnwritableFolder {
 public:
  explicit UnwritableFolder(fs::path folder) : m_folder(std::move(folder)) {
    m_done = ::geteuid() == 0 ? SetImmutable(true) : Chmod(fs::perms::owner_read | fs::perms::owner_exec);
  }
  ~UnwritableFolder() {
    if (::geteuid() == 0) {
      SetImmutable(false);
    } else {
      Chmod(fs::perms::owner_all);
    }
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool Done() const { return m_done; }

 private:
  bool Chmod(fs::perms perms) {
    std::error_code error;
    fs::permissions(m_folder, perms, error);
    return !error;
  }
  bool SetImmutable(bool on) {
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }

  fs::path m_folder;
  bool m_done = false;
};

// While it lives, stage workers cannot start: the starter fails as std::thread does when the
// system gives no thread.
class NoWorkerThreads {
 public:
  NoWorkerThreads() {
    SetSignStageThreadStarter([](std::function<void()>) -> std::thread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
  }
  ~NoWorkerThreads() { SetSignStageThreadStarter({}); }
  NoWorkerThreads(const NoWorkerThreads&) = delete;
  NoWorkerThreads& operator=(const NoWorkerThreads&) = delete;
};

// The texts of the messages asked so far, in order.
inline std::vector<std::u16string> AskedTexts(const ScriptedDialogServices& dialogs) {
  std::vector<std::u16string> texts;
  for (const ScriptedDialogServices::Asked& asked : dialogs.AskedSoFar()) {
    if (asked.kind == ScriptedDialogServices::Asked::Kind::Message) {
      texts.push_back(asked.message.text);
    }
  }
  return texts;
}

inline bool Contains(const std::vector<std::u16string>& texts, const std::u16string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }
inline std::u16string U16(const fs::path& path) { return kz4::text::ToUtf16(path.string()); }


// The fixture, the main-window stand-in with boxes answered by script and the history switched
// on, a work folder, and the helpers of a signing page's test.
class SigningPageTestBase : public QObject {
 protected:
  // For init(): skips the test when the test PKI was not made.
  bool OpenFixture() {
    m_fixture = frametest::OpenFixture(0);
    if (!m_fixture) {
      return false;
    }
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_host->app.m_bRegisterHistory = 1;
    m_host->app.m_bXmlComments = 1;
    m_work = std::make_unique<kz4test::TempDir>();
    return true;
  }

  // For cleanup().
  void CloseFixture() {
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
  }

  // The address of the loopback time-stamp authority under the tag.
  static std::string ServerUrl(const std::string& tag) {
    const std::optional<int> port = kz4test::ResponderPort("tsa");
    return "http://127.0.0.1:" + std::to_string(port ? *port : 1) + "/tsa/" + tag;
  }

  // Three servers of the loopback authority, "<tag>-0" to "<tag>-2".
  bool UseStampServers(const std::string& tag) {
    if (!kz4test::ResponderPort("tsa")) {
      return false;
    }
    SetServers({{ServerUrl(tag + "-0"), "", ""}, {ServerUrl(tag + "-1"), "", ""}, {ServerUrl(tag + "-2"), "", ""}});
    return true;
  }

  // A signer made now under the test PKI's intermediate, whose certificate names the loopback
  // OCSP responder, with its key in "MY"; the test PKI's CRLs in "CA". Its DER, empty on failure.
  std::vector<uint8_t> StoreValidationDataSigner() {
    const std::optional<int> ocsp = kz4test::ResponderPort("ocsp");
    if (!ocsp) {
      return {};
    }
    m_xlSigner = xltest::MakeSigner(m_fixture->Pki(), m_work->path(), "Podpis Prosty", xltest::IndexEntry::kGood, *ocsp);
    const auto my = kz4::certstore::FolderStore::Open("MY");
    const auto ca = kz4::certstore::FolderStore::Open("CA");
    if (!my || !ca) {
      return {};
    }
    const xltest::Bytes der = xltest::ReadBytes(m_xlSigner.der);
    const auto certificate = kz4::certstore::CertContext::FromDer(der);
    const xltest::Bytes key = xltest::ReadBytes(m_xlSigner.keyDer);
    const unsigned char* p = key.data();
    kz4::openssl::EvpPkeyPtr pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size())));
    if (!certificate || !pkey || my->AddCertificate(certificate, nullptr) != kz4::certstore::StoreResult::Ok ||
        !kz4::certstore::KeyStore::Save("kz4-simple-signer", pkey.get()) ||
        my->SetProperty(*certificate, kz4::certstore::CertProperty::KeyContainer, "kz4-simple-signer") !=
            kz4::certstore::StoreResult::Ok) {
      return {};
    }
    for (const char* crl : {"crl-intermediate.crl.der", "crl-root.crl.der"}) {
      if (ca->AddCrl(kz4::certstore::CrlContext::FromDer(xltest::ReadBytes(m_fixture->Pki() / crl))) !=
          kz4::certstore::StoreResult::Ok) {
        return {};
      }
    }
    return std::vector<uint8_t>(der.begin(), der.end());
  }

  // A signature file of `count` signatures by the certificate, each over a small XML object, the
  // first with a time stamp.
  bool WriteSignatures(const fs::path& path, int count, const std::vector<uint8_t>& der) {
    std::string document;
    std::u16string thumbprint;
    for (const char16_t unit : DescriptionOf(der).hash) {
      if (unit != u' ') {
        thumbprint += unit;
      }
    }
    for (int i = 0; i < count; ++i) {
      KZ4XAdES x;
      const std::string object = "<Zalacznik nr=\"" + std::to_string(i + 1) + "\"/>";
      if (!x.SetXMLToSign(1, "", object.c_str()) || !x.SetCertificateSHA1_2(NarrowFromWide(thumbprint).c_str())) {
        return false;
      }
      if (i > 0 && !x.SetSignatureFile(1, document.c_str())) {
        return false;
      }
      if (!x.SignEx(0, "", "", i > 0 ? 1 | 4 : 1, 0, 2)) {
        return false;
      }
      document = engtest::Signed(x);
    }
    // The first signature time-stamped by the loopback authority, as a file signed before may be.
    KZ4XAdES stamping;
    if (!stamping.SetSignatureFile(1, document.c_str()) ||
        !stamping.XadesTSign(0, "", ServerUrl(RandomTag("earlier")).c_str(), nullptr, nullptr)) {
      return false;
    }
    document = engtest::Signed(stamping);
    frametest::WriteBytes(path, document);
    return true;
  }

  // xmlsec1 verifies each signature (the test root trusted), xadesjs each one, and the engine
  // each one with the referenced files beside the signature file. xadesjs is left out for an
  // explicit policy: it cannot read a SigPolicyQualifier (XMLJS0018), so xmlsec1 and the engine
  // judge that signature.
  void CheckVerifies(const fs::path& file, const std::vector<std::string>& ids, bool withXadesjs = true) {
    QVERIFY(!ids.empty());
    // Files signed by reference lie beside the signature file under their decoded names.
    const std::string text = frametest::ReadFile(file);
    std::vector<std::string> urlMaps;
    std::vector<std::pair<std::string, fs::path>> referenced;  // as the reference names it, the file
    const std::regex reference("<ds:Reference [^>]*URI=\"([^\"#][^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
      // xmlsec1 matches the map against the unescaped address.
      const std::string name = NarrowFromWide(PercentDecode(U16(std::string((*it)[1]))));
      urlMaps.insert(urlMaps.end(), {"--url-map:" + name, (file.parent_path() / name).string()});
      referenced.emplace_back((*it)[1], file.parent_path() / name);
    }
    for (const std::string& id : ids) {
      std::vector<std::string> argv = {"xmlsec1",         "--verify",
                                       "--trusted-pem",   (m_fixture->Pki() / "root.crt").string(),
                                       "--untrusted-pem", (m_fixture->Pki() / "intermediate.crt").string(),
                                       "--id-attr:Id",    std::string(xltest::kXadesNs) + ":SignedProperties",
                                       "--id-attr:Id",    std::string(xltest::kDsigNs) + ":Object",
                                       "--id-attr:Id",    std::string(xltest::kDsigNs) + ":Signature",
                                       "--node-id",       id};
      argv.insert(argv.end(), urlMaps.begin(), urlMaps.end());
      argv.push_back(file.string());
      const kz4test::ProcessResult xmlsec = kz4test::RunProcess(argv);
      QVERIFY2(xmlsec.exitCode == 0, (id + ": " + xmlsec.err).c_str());
    }
    const kz4test::ProcessResult xadesjs = kz4test::RunProcess(
        {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs-files.mjs", file.string()});
    if (withXadesjs && xadesjs.exitCode != xltest::kNoRegistry) {
      QVERIFY2(xadesjs.exitCode == 0, (xadesjs.out + xadesjs.err).c_str());
    }
    AnalizeSign engine;
    engine.m_strSignaturePath = U16(file);
    QCOMPARE(engine.SetSign(0, U16("file://" + file.string())), 0);
    QCOMPARE(engine.GetNumberOfSign(), static_cast<int>(ids.size()));
    QCOMPARE(engine.ReadSignedFile(), 0);
    // The analysis lists the files of signature 0; those of the signatures after it are named.
    for (const auto& [name, path] : referenced) {
      engine.SetSignedFile(U16(path), U16(name));
    }
    for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
      const int verified = engine.VerifySignature(i);
      ErrorDescription error;
      engine.GetErrorDesc(error);
      QVERIFY2(verified == 0, NarrowFromWide(error.libraryText + u" " + error.hexCode).c_str());
    }
  }

  // The X-L values of a request of kind 1 or 4: the test PKI's chain for the signer and for the
  // authority, the CRL of each certificate's issuer, the loopback responder's good answer.
  void CheckValidationValues(const std::string& text) {
    AnalizeSign values(1, U16(text));
    const std::vector<std::string> certificates = {"signer", "intermediate.der", "root.der",
                                                   "tsa.der", "intermediate.der", "root.der"};
    QCOMPARE(values.GetCertificates(), static_cast<int>(certificates.size()));
    for (size_t i = 0; i < certificates.size(); ++i) {
      const xltest::Bytes der = xltest::ReadBytes(certificates[i] == "signer" ? m_xlSigner.der
                                                                               : m_fixture->Pki() / certificates[i]);
      QVERIFY(values.Certificates()[i].der == std::vector<uint8_t>(der.begin(), der.end()));
    }
    const std::vector<std::string> crls = {"crl-intermediate.crl.der", "crl-root.crl.der", "crl-root.crl.der",
                                           "crl-intermediate.crl.der", "crl-root.crl.der", "crl-root.crl.der"};
    QCOMPARE(values.GetCRLs(), static_cast<int>(crls.size()));
    for (size_t i = 0; i < crls.size(); ++i) {
      const xltest::Bytes der = xltest::ReadBytes(m_fixture->Pki() / crls[i]);
      QVERIFY(values.Crls()[i].der == std::vector<uint8_t>(der.begin(), der.end()));
      QCOMPARE(values.Crls()[i].kind, static_cast<int32_t>(i));
    }
    QCOMPARE(values.GetOCSPs(), 1);
    QCOMPARE(values.Ocsps()[0].kind, 0);
    QVERIFY(kz4test::OcspServerLogMentions(m_xlSigner.ocspPath));
    const fs::path answer = m_work->WriteFile("answer.der", std::string(values.Ocsps()[0].der.begin(),
                                                                        values.Ocsps()[0].der.end()));
    const kz4test::ProcessResult read =
        kz4test::RunProcess({"openssl", "ocsp", "-respin", answer.string(), "-resp_text", "-noverify"});
    QVERIFY(read.out.find("Cert Status: good") != std::string::npos);
    QVERIFY(read.out.find("Serial Number: " + m_xlSigner.serialHex) != std::string::npos);
  }

  struct Server {
    std::string url;
    std::string login;
    std::string password;
  };

  void SetServers(const std::vector<Server>& servers) {
    CKorvandelApp& app = m_host->app;
    std::lock_guard<std::mutex> lock(app.m_serverListsLock);
    app.m_tsaUrls.clear();
    app.m_tsaLogins.clear();
    app.m_tsaPasswords.clear();
    for (const Server& server : servers) {
      app.m_tsaUrls.push_back(kz4::text::ToUtf16(server.url));
      app.m_tsaLogins.push_back(kz4::text::ToUtf16(server.login));
      app.m_tsaPasswords.push_back(kz4::text::ToUtf16(server.password));
    }
  }


  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
  xltest::Signer m_xlSigner;
};

}  // namespace signingpagetest
