// Set-up shared by the certificate status tests: the test PKI's root in "ROOT" and its
// intermediate in "CA" of a store of the test's own, an empty carried-certificate folder, the
// frame's folders with an application object whose "Verify.xml" the checks write, scripted
// message boxes, the analysis object's language texts, and the expected bytes of "Verify.xml".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CertContext.h"
#include "ChainTestSupport.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FolderStore.h"
#include "FrameFolders.h"
#include "AnalizeSign.h"
#include "KorvandelApp.h"
#include "ScopedEnv.h"
#include "ScriptedDialogServices.h"
#include "SignedFixtures.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"

namespace verifytest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One entry of a server list as "Verify.xml" stores it.
struct ServerEntry {
  std::u16string issuer;
  std::u16string url;
  std::u16string sha1;
  int32_t lock = 0;
};

// The moment as the page's verification date takes it: "yyyy-mm-dd hh:mm:ss" in UTC.
inline std::string DateText(std::time_t at) {
  std::tm calendar{};
  gmtime_r(&at, &calendar);
  char date[20];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &calendar);
  return date;
}

// Base64 of the text's UTF-16LE bytes, as the settings files store texts.
inline std::string StoredText(const std::u16string& text) {
  Bytes bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return EncodeBase64(bytes);
}

// The bytes "Verify.xml" must hold for the source, the OCSP switch and the two lists.
inline std::string ExpectedVerifyXml(int tslMode, int useOcsp, const std::vector<ServerEntry>& crl,
                                     const std::vector<ServerEntry>& ocsp) {
  auto entries = [](const char* element, const std::vector<ServerEntry>& list) {
    std::string text;
    for (const ServerEntry& entry : list) {
      text += std::string("<") + element + " Issuer=\"" + StoredText(entry.issuer) + "\" SHA1=\"" +
              NarrowFromWide(entry.sha1) + "\" Lock=\"" + (entry.lock == 1 ? "1" : "0") + "\"" +
              (entry.url.empty() ? std::string("/>")
                                 : ">" + StoredText(entry.url) + "</" + element + ">") +
              "\r\n";
    }
    return text;
  };
  const std::string use = std::string("<OcspList Use=\"") + (useOcsp != 0 ? "1" : "0") + "\"";
  return "<Verify>\r\n<TSLList>" + std::to_string(tslMode) + "</TSLList>\r\n" +
         (crl.empty() ? std::string("<CrlList/>\r\n")
                      : "<CrlList>\r\n" + entries("Crl", crl) + "</CrlList>\r\n") +
         (ocsp.empty() ? use + "/>\r\n"
                       : use + ">\r\n" + entries("Ocsp", ocsp) + "</OcspList>\r\n") +
         "</Verify>\r\n";
}

class CertificateStatusFixture : public SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    AddToStore("ROOT", Pki("root.der"));
    AddToStore("CA", Pki("intermediate.der"));
    m_intermediateSha1 = WideFromNarrow(signtest::Sha1Thumbprint(m_pki / "intermediate.der"));
    // The language texts the message boxes show; kept for the run, the current table refers
    // to it. Entry N is field 3N.
    static ScreenTexts table = [] {
      ScreenTexts texts(ScreenTextKind::AnalizeSignMessages);
      for (int entry = 0; entry <= 9; ++entry) {
        texts.SetField(3 * entry, u"tekst " + WideFromNarrow(std::to_string(entry)));
      }
      return texts;
    }();
    g_pScreenTexts.Set(ScreenTextKind::AnalizeSignMessages, table);
  }

  // A BES by the test PKI's certificate <name> (added to "MY" with its key).
  std::string SignedBy(const std::string& name) {
    if (name != "signer") {
      m_store->Add(m_pki, name, "container-" + name);
    }
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>"));
    EXPECT_TRUE(x.SetCertificateSHA1_2(signtest::Sha1Thumbprint(m_pki / (name + ".der")).c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // The document stamped by the loopback authority, with the certificates and CRLs (files of
  // the test PKI) as its X-L values.
  std::u16string WithValues(const std::string& document, int tsaPort,
                            const std::vector<std::string>& certificates,
                            const std::vector<std::string>& crls,
                            const std::vector<Bytes>& ocsps = {}) {
    const std::string stamped = Stamped(document, tsaPort, verifytest::RandomTag("status"));
    std::string block = "<xades:CertificateValues>";
    for (const std::string& file : certificates) {
      block += "<xades:EncapsulatedX509Certificate>" + EncodeBase64(Pki(file)) +
               "</xades:EncapsulatedX509Certificate>";
    }
    block += "</xades:CertificateValues><xades:RevocationValues>";
    if (!crls.empty() || ocsps.empty()) {
      block += "<xades:CRLValues>";
      for (const std::string& file : crls) {
        block += "<xades:EncapsulatedCRLValue>" + EncodeBase64(Pki(file)) +
                 "</xades:EncapsulatedCRLValue>";
      }
      block += "</xades:CRLValues>";
    }
    if (!ocsps.empty()) {
      block += "<xades:OCSPValues>";
      for (const Bytes& answer : ocsps) {
        block += "<xades:EncapsulatedOCSPValue>" + EncodeBase64(answer) +
                 "</xades:EncapsulatedOCSPValue>";
      }
      block += "</xades:OCSPValues>";
    }
    block += "</xades:RevocationValues>";
    AnalizeSign analysis;
    EXPECT_EQ(analysis.SetSign(1, WideFromNarrow(stamped)), 0);
    EXPECT_EQ(analysis.InsertDataInXadesXL(WideFromNarrow(block)), 0);
    return analysis.GetSign();
  }

  Bytes Pki(const std::string& file) const { return signtest::ReadBytes(m_pki / file); }
  std::string PkiText(const std::string& file) const {
    return kz4test::ReadFileBytes(m_pki / file);
  }

  static void AddToStore(const std::string& store, const Bytes& der) {
    auto opened = kz4::certstore::FolderStore::Open(store);
    ASSERT_NE(opened, nullptr);
    const auto certificate = kz4::certstore::CertContext::FromDer(der);
    ASSERT_NE(certificate, nullptr);
    opened->AddCertificate(certificate, nullptr);
  }

  // Number of CRLs in the user's "CA" store.
  static size_t CrlsInCa() {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    return ca ? ca->Snapshot().Crls().size() : 0;
  }

  // "Verify.xml" as written, or nothing when it was never written.
  std::optional<std::string> VerifyXml() const {
    const fs::path file = m_folders.settings() / "Verify.xml";
    if (!fs::exists(file)) {
      return std::nullopt;
    }
    return frametest::ReadBytes(file);
  }

  // Puts the lists into the application object and saves them, as a loaded "Verify.xml" would
  // hold them.
  void SetServers(const std::vector<ServerEntry>& crl, const std::vector<ServerEntry>& ocsp) {
    m_app.m_crlIssuers.clear();
    m_app.m_crlUrls.clear();
    m_app.m_crlSha1.clear();
    m_app.m_crlLocks.clear();
    m_app.m_ocspIssuers.clear();
    m_app.m_ocspUrls.clear();
    m_app.m_ocspSha1.clear();
    m_app.m_ocspLocks.clear();
    for (const ServerEntry& entry : crl) {
      m_app.m_crlIssuers.push_back(entry.issuer);
      m_app.m_crlUrls.push_back(entry.url);
      m_app.m_crlSha1.push_back(entry.sha1);
      m_app.m_crlLocks.push_back(entry.lock);
    }
    for (const ServerEntry& entry : ocsp) {
      m_app.m_ocspIssuers.push_back(entry.issuer);
      m_app.m_ocspUrls.push_back(entry.url);
      m_app.m_ocspSha1.push_back(entry.sha1);
      m_app.m_ocspLocks.push_back(entry.lock);
    }
  }

  // A certificate issued by the test PKI's intermediate for the signer's key, with the
  // extension lines given (openssl's configuration form), as DER. Its random serial number is
  // not in the intermediate's database.
  Bytes IssuedByIntermediate(const std::string& name, const std::string& extensions) {
    const fs::path out = m_dir.path() / (name + ".der");
    kz4test::IssueWith(m_pki / "intermediate.crt", m_pki / "intermediate.key",
                       m_pki / "signer.key", "/C=PL/O=KZ4 Test/CN=" + name, extensions, out);
    return signtest::ReadBytes(out);
  }

  static inline const std::u16string kIntermediateName = u"KZ4 Test Intermediate CA";

  frametest::FrameFolders m_folders;
  CKorvandelApp m_app;
  kz4test::TempDir m_carried;
  kz4test::ScopedEnv m_carriedEnv{"KZ4_CORE_RESOURCE_DIR", m_carried.path().string()};
  ScriptedDialogServices m_dialogs;
  ScopedDialogServices m_installed{m_dialogs};
  std::u16string m_intermediateSha1;
};

}  // namespace verifytest
