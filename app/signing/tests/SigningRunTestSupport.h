// What the signing pages' run tests share besides SigningPageTestSupport.h: the fixture of one
// test (store, folders, a main-window stand-in whose boxes are answered by script, the history
// switched on, a work folder), the loopback authority as three servers, signers whose
// certificates name the loopback OCSP responder, signature files made by the engine, and the
// checks of a written signature file with the files it references beside it.
#pragma once

#include <QObject>
#include <QTest>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CertificateScreens.h"
#include "SigningPageTestSupport.h"

namespace pagetest {

// The signing certificate as a page takes it from the chooser.
inline CertDescription DescriptionOf(const std::vector<uint8_t>& der) {
  MyCertificate certificate;
  return certificate.GetCertificate(der);
}

class SigningPageTest : public QObject {
 protected:
  // For init(): false when the test PKI was not made (the test then skips).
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
  // withCrls false: no CRL installed, so only the signer's certificate gets a revocation value
  // (its responder's answer).
  std::vector<uint8_t> StoreValidationDataSigner(bool withCrls = true) {
    return pagetest::StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Podpis Prosty", m_xlSigner,
                                               withCrls);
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
  // authority (which shares the signer's CAs), each certificate and CRL held once and the CRL of
  // each certificate's issuer listed at it, the loopback responder's good answer.
  void CheckValidationValues(const std::string& text) {
    QCOMPARE(xltest::Occurrences(text, "EncapsulatedX509Certificate Id="), size_t{4});
    QCOMPARE(xltest::Occurrences(text, "EncapsulatedCRLValue Id="), size_t{2});
    AnalizeSign values(1, U16(text));
    const std::vector<std::string> certificates = {"signer", "intermediate.der", "root.der", "tsa.der"};
    QCOMPARE(values.GetCertificates(), static_cast<int>(certificates.size()));
    for (size_t i = 0; i < certificates.size(); ++i) {
      const xltest::Bytes der = xltest::ReadBytes(certificates[i] == "signer" ? m_xlSigner.der
                                                                               : m_fixture->Pki() / certificates[i]);
      QVERIFY(values.Certificates()[i].der == std::vector<uint8_t>(der.begin(), der.end()));
    }
    const std::vector<std::string> crls = {"crl-intermediate.crl.der", "crl-root.crl.der", "crl-root.crl.der",
                                           "crl-intermediate.crl.der"};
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

  void SetServers(const std::vector<Server>& servers) { pagetest::SetServers(m_host->app, servers); }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
  xltest::Signer m_xlSigner;
};

}  // namespace pagetest
