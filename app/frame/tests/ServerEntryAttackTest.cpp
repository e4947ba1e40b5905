// What a hostile server or file can make the server entry dialog's Test accept: CRLs made from
// the test PKI's genuine intermediate CRL and changed the ways an attacker would (another key
// under the same issuer name, a damaged signature, a changed revoked list, bytes around it,
// a redirect), OCSP answers replayed from an earlier exchange, and issuer files that are not one
// certificate. The tests run the dialog's own work (TestCrlServer, TestOcspServer) against the
// loopback HTTP server and OCSP responder with the test's own store.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QLabel>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <optional>

#include "CDialogAddCrl.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "FolderStore.h"
#include "OpenSslOwned.h"
#include "ServedFile.h"
#include "ServerEntryTest.h"
#include "TestEnv.h"
#include "Utf.h"

namespace {

using frametest::Bytes;
using frametest::CaStoreCrls;
using frametest::Child;
using frametest::ReadFile;
namespace fs = std::filesystem;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

kz4::openssl::X509CrlPtr ParseCrl(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return kz4::openssl::X509CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
}

std::string DerOf(X509_CRL* crl) {
  unsigned char* out = nullptr;
  const int length = i2d_X509_CRL(crl, &out);
  std::string der = length > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length)) : std::string();
  OPENSSL_free(out);
  return der;
}

// The genuine list signed again with a fresh key: same issuer name, same entries.
std::string SignedByAnotherKey(const std::string& genuine) {
  const kz4::openssl::X509CrlPtr crl = ParseCrl(genuine);
  const kz4::openssl::EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
  if (!crl || !key || X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) <= 0) {
    return {};
  }
  return DerOf(crl.get());
}

// The genuine list with one more revoked serial number and its old signature.
std::string WithAnotherRevokedEntry(const std::string& genuine) {
  const kz4::openssl::X509CrlPtr crl = ParseCrl(genuine);
  X509_REVOKED* entry = X509_REVOKED_new();
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_TIME* when = ASN1_TIME_set(nullptr, 1700000000);
  const bool made = crl && entry && serial && when && ASN1_INTEGER_set(serial, 0x7A7A) == 1 &&
                    X509_REVOKED_set_serialNumber(entry, serial) == 1 &&
                    X509_REVOKED_set_revocationDate(entry, when) == 1 &&
                    X509_CRL_add0_revoked(crl.get(), entry) == 1;
  ASN1_INTEGER_free(serial);
  ASN1_TIME_free(when);
  if (!made) {
    X509_REVOKED_free(entry);
    return {};
  }
  X509_CRL_sort(crl.get());
  return DerOf(crl.get());
}

// A certificate of a fresh key under the genuine issuer's name (in no store), and the genuine
// list signed again with that key.
std::pair<std::string, std::string> ForgedIssuerAndList(const std::string& issuerDer,
                                                        const std::string& genuine) {
  const auto* p = reinterpret_cast<const unsigned char*>(issuerDer.data());
  const kz4::openssl::X509Ptr real(d2i_X509(nullptr, &p, static_cast<long>(issuerDer.size())));
  const kz4::openssl::X509Ptr forged(X509_new());
  const kz4::openssl::EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
  const kz4::openssl::X509CrlPtr crl = ParseCrl(genuine);
  if (!real || !forged || !key || !crl || X509_set_version(forged.get(), X509_VERSION_3) != 1 ||
      X509_set_serialNumber(forged.get(), X509_get_serialNumber(real.get())) != 1 ||
      X509_set_subject_name(forged.get(), X509_get_subject_name(real.get())) != 1 ||
      X509_set_issuer_name(forged.get(), X509_get_subject_name(real.get())) != 1 ||
      X509_set1_notBefore(forged.get(), X509_get0_notBefore(real.get())) != 1 ||
      X509_set1_notAfter(forged.get(), X509_get0_notAfter(real.get())) != 1 ||
      X509_set_pubkey(forged.get(), key.get()) != 1 ||
      X509_sign(forged.get(), key.get(), EVP_sha256()) <= 0 ||
      X509_CRL_sign(crl.get(), key.get(), EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* out = nullptr;
  const int length = i2d_X509(forged.get(), &out);
  std::string certificate(reinterpret_cast<char*>(out), static_cast<size_t>(std::max(length, 0)));
  OPENSSL_free(out);
  return {certificate, DerOf(crl.get())};
}

std::string WithLastByteFlipped(std::string der) {
  der.back() = static_cast<char>(der.back() ^ 0x01);
  return der;
}

}  // namespace

class ServerEntryAttackTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 2);
    m_dialogs = std::make_unique<ScriptedDialogServices>();
    m_installed = std::make_unique<ScopedDialogServices>(*m_dialogs);
  }

  void cleanup() {
    m_installed.reset();
    m_dialogs.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void craftedCrl_data() {
    QTest::addColumn<QString>("made");
    QTest::addColumn<bool>("installed");  // the genuine list, and only its bytes, lands in "CA"
    QTest::newRow("genuine (control)") << "genuine" << true;
    QTest::newRow("same issuer name, another key") << "another key" << false;
    QTest::newRow("issuer file of a fresh key under the same name, list signed by it") << "forged issuer" << false;
    QTest::newRow("signature bit flipped") << "flipped" << false;
    QTest::newRow("revoked list changed, old signature") << "changed list" << false;
    QTest::newRow("DER with trailing bytes") << "trailing" << false;
    QTest::newRow("two lists one after the other") << "two lists" << false;
    QTest::newRow("PEM with text after the armour") << "pem junk" << true;
    QTest::newRow("PEM armour round a damaged list") << "pem flipped" << false;
    QTest::newRow("redirect to the list as a local file") << "redirect file" << false;
    QTest::newRow("redirect to the served list") << "redirect http" << true;
    QTest::newRow("body larger than announced and allowed") << "huge" << false;
  }

  // Only the bytes of a list the entry's issuer signed, unchanged, are installed; every other
  // list leaves the user's "CA" store as it was.
  void craftedCrl() {
    QFETCH(QString, made);
    QFETCH(bool, installed);
    const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts();
    if (!ports) {
      QSKIP("loopback HTTP server not running (KZ4_TEST_ENV)");
    }
    const fs::path pki = m_fixture->Pki();
    const std::string genuine = ReadFile(pki / "crl-intermediate.crl.der");
    const std::string pem = ReadFile(pki / "crl-intermediate.crl");
    QVERIFY(!genuine.empty() && !pem.empty());
    std::vector<uint8_t> issuer = Bytes(ReadFile(pki / "intermediate.der"));
    std::string body;
    if (made == "forged issuer") {
      const auto [certificate, list] = ForgedIssuerAndList(Text(issuer), genuine);
      QVERIFY(!certificate.empty() && !list.empty());
      issuer = Bytes(certificate);
      body = list;
    } else if (made == "genuine" || made == "redirect http") {
      body = genuine;
    } else if (made == "another key") {
      body = SignedByAnotherKey(genuine);
    } else if (made == "flipped") {
      body = WithLastByteFlipped(genuine);
    } else if (made == "changed list") {
      body = WithAnotherRevokedEntry(genuine);
    } else if (made == "trailing") {
      body = genuine + std::string("\0\0", 2);
    } else if (made == "two lists") {
      body = genuine + genuine;
    } else if (made == "pem junk") {
      body = pem + "\ntrailing text that is no part of the list\n";
    } else if (made == "pem flipped") {
      const QByteArray damaged = QByteArray::fromStdString(WithLastByteFlipped(genuine)).toBase64();
      body = "-----BEGIN X509 CRL-----\n" + damaged.toStdString() + "\n-----END X509 CRL-----\n";
    }
    std::unique_ptr<kz4test::ServedFile> served;
    std::string address;
    const std::string local = "http://127.0.0.1:" + std::to_string(ports->http);
    if (made == "redirect file") {
      address = local + "/redirect-to?file://" + (pki / "crl-intermediate.crl.der").string();
    } else if (made == "huge") {
      address = local + "/claims-huge";
    } else {
      QVERIFY2(!body.empty(), "the crafted list could not be made");
      QVERIFY(made == "genuine" || made == "redirect http" || body != genuine);
      served = std::make_unique<kz4test::ServedFile>("attack.crl", body);
      address = made == "redirect http" ? local + "/redirect-to?" + served->path() : local + served->path();
    }
    const std::vector<std::vector<uint8_t>> before = CaStoreCrls();
    const std::atomic<int32_t> stop{0};
    QCOMPARE(TestCrlServer(address, issuer, stop), installed);
    const std::vector<std::vector<uint8_t>> after = CaStoreCrls();
    if (installed) {
      QCOMPARE(after.size(), before.size() + 1);
      for (const std::vector<uint8_t>& crl : after) {
        if (std::find(before.begin(), before.end(), crl) == before.end()) {
          QCOMPARE(Text(crl), genuine);
        }
      }
    } else {
      QVERIFY(after == before);
    }
  }

  void replayedOcspAnswer_data() {
    QTest::addColumn<QString>("keptFor");   // the issuer the kept answer was asked about
    QTest::addColumn<QString>("testedFor");  // the issuer the replaying test asks about
    QTest::newRow("same issuer, earlier nonce") << "intermediate" << "intermediate";
    QTest::newRow("answer about another issuer") << "intermediate" << "root";
  }

  // An answer the responder gave to an earlier request is refused when it comes back to a new
  // test: the nonce, or the certificate asked about, does not match.
  void replayedOcspAnswer() {
    QFETCH(QString, keptFor);
    QFETCH(QString, testedFor);
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    if (!port) {
      QSKIP("loopback OCSP responder not running (KZ4_TEST_ENV)");
    }
    const fs::path pki = m_fixture->Pki();
    const std::string name = kz4test::UniqueName("kept");
    const std::string local = "http://127.0.0.1:" + std::to_string(*port);
    const std::vector<uint8_t> kept = Bytes(ReadFile(pki / (keptFor.toStdString() + ".der")));
    QVERIFY(TestOcspServer(local + "/ocsp/keep/" + name, kept));
    const std::vector<uint8_t> tested = Bytes(ReadFile(pki / (testedFor.toStdString() + ".der")));
    QVERIFY(!TestOcspServer(local + "/ocsp/replay/" + name, tested));
  }

  void issuerFileNotOneCertificate_data() {
    QTest::addColumn<QString>("content");
    QTest::newRow("two PEM certificates") << "root.crt+intermediate.crt";
    QTest::newRow("certificate DER and more") << "intermediate.der+root.der";
    QTest::newRow("PKCS#8 key") << "intermediate.p8.der";
    QTest::newRow("PEM private key") << "intermediate.key";
    QTest::newRow("certificate PEM with its private key after it") << "intermediate.crt+intermediate.key";
    QTest::newRow("PEM armour round a CRL") << "crl-intermediate.crl";
  }

  // A file that is not exactly one certificate gives no issuer: neither a name nor a thumbprint
  // that the test or the list could take for one; and a private key in it never reaches the log.
  void issuerFileNotOneCertificate() {
    QFETCH(QString, content);
    const fs::path pki = m_fixture->Pki();
    std::string bytes;
    for (const QString& part : content.split('+')) {
      bytes += ReadFile(pki / part.toStdString());
    }
    const fs::path file = m_fixture->Folders().root() / "issuer.cer";
    frametest::WriteBytes(file, bytes);
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindCrl;
    m_dialogs->AddFileAnswer(kz4::text::ToUtf16(file.string()));
    dialog.OnBnClickedButton1();
    QVERIFY(dialog.m_strIssuerSha1.empty());
    QVERIFY(dialog.m_strIssuerName.empty());
    QVERIFY(!dialog.HeldCertificate().HasCertificate());
    QCOMPARE(Child<QLabel>(&dialog, kAddCrlIssuerName)->text(), QString());
    const std::string key = ReadFile(pki / "intermediate.key");
    const std::string keyLine = key.substr(key.find('\n') + 1, 64);
    QVERIFY(keyLine.size() == 64);
    const std::string log = m_fixture->LogText();
    QVERIFY(log.find("start CDialogAddCrl::OnBnClickedButton1") != std::string::npos);
    QVERIFY2(log.find(keyLine) == std::string::npos, "the private key was written into the log");
  }

 private:
  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
};

QTEST_MAIN(ServerEntryAttackTest)
#include "ServerEntryAttackTest.moc"
