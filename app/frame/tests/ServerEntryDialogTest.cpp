// The CRL and OCSP server entry dialog under the offscreen platform, with the test's own store
// ("MY" signer, tsa, signer-expired; "CA" the intermediate; "ROOT" the root), scripted message
// boxes and file choosers, and the loopback HTTP server and OCSP responder: the issuer from a
// file or from the stores, the lock box, the duplicate rule and the empty fields on OK, and the
// Test button against real servers, run in the dialog's worker. Run with the argument
// "screenshot" under xvfb-run, it writes pictures of the dialog in Polish, English and Russian
// into the folder KZ4_CERTIFICATE_SCREENSHOTS names.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "CDialogAddCrl.h"
#include "CDialogSelectCert.h"
#include "CertificateScreens.h"
#include "ClosedPort.h"
#include "CrlContext.h"
#include "CurrentScreenTexts.h"
#include "FolderStore.h"
#include "ProgramLook.h"
#include "ProgramValues.h"
#include "ScopedHttpSettings.h"
#include "ServedFile.h"
#include "ServerEntryTest.h"
#include "SilentServer.h"
#include "TestEnv.h"
#include "Utf.h"
#include "WaitDeadline.h"

// Skips the test when the loopback HTTP server does not run.
#define KZ4_REQUIRE_HTTP_QT(portsVar)                                            \
  const auto portsVar##Opt = ::kz4test::HttpPorts();                             \
  if (!portsVar##Opt) QSKIP("loopback HTTP server not running (KZ4_TEST_ENV)"); \
  const ::kz4test::HttpServerPorts portsVar = *portsVar##Opt

namespace {

using frametest::Bytes;
using frametest::CaStoreCrls;
using frametest::Child;
using frametest::ReadFile;
using frametest::Q;
namespace fs = std::filesystem;

constexpr int kWorkerDeadlineMs = kz4test::kRunDeadlineMs;

const std::u16string& DialogText(int entry) {
  return g_pScreenTexts[ScreenTextKind::DialogAddCrl][entry].text;
}

std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }

// The thumbprint as the libraries take it: 40 upper-case hexadecimal digits.
std::u16string Thumbprint(const fs::path& pki, const std::string& name) {
  std::string text;
  for (const char c : kz4test::OpensslField(pki, name, "sha1")) {
    if (c != ' ') {
      text += c;
    }
  }
  return U16(text);
}

std::string Local(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The four lists of one kind that the verification settings page hands the dialog.
struct ServerLists {
  std::vector<std::u16string> issuers;
  std::vector<std::u16string> urls;
  std::vector<std::u16string> sha1;
  std::vector<int> locks;

  void Add(std::u16string issuer, std::u16string url, std::u16string thumbprint, int lock) {
    issuers.push_back(std::move(issuer));
    urls.push_back(std::move(url));
    sha1.push_back(std::move(thumbprint));
    locks.push_back(lock);
  }
  void Lend(CDialogAddCrl& dialog) const {
    dialog.m_pIssuers = &issuers;
    dialog.m_pUrls = &urls;
    dialog.m_pSha1 = &sha1;
    dialog.m_pLocks = &locks;
  }
};

}  // namespace

class ServerEntryDialogTest : public QObject {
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

  void issuerFromFile_data() {
    QTest::addColumn<QString>("content");  // file of the test PKI, or a made-up content
    QTest::addColumn<QString>("issuer");   // the expected issuer; empty: the file is refused
    QTest::addColumn<QString>("name");
    QTest::newRow("DER") << "intermediate.der" << "intermediate" << "KZ4 Test Intermediate CA";
    QTest::newRow("PEM") << "root.crt" << "root" << "KZ4 Test Root CA";
    QTest::newRow("base64 without armour") << "base64:tsa.der" << "tsa" << "KZ4 Test TSA";
    QTest::newRow("empty file") << "empty" << "" << "";
    QTest::newRow("no certificate") << "text" << "" << "";
    QTest::newRow("a CRL") << "crl-intermediate.crl.der" << "" << "";
  }

  // A certificate file in DER, PEM or plain base64 gives the issuer's name and thumbprint; an
  // empty file or one without a certificate is refused with entry 10 (caption entry 11) and
  // leaves no issuer, neither in the fields nor shown.
  void issuerFromFile() {
    QFETCH(QString, content);
    QFETCH(QString, issuer);
    QFETCH(QString, name);
    const fs::path pki = m_fixture->Pki();
    std::string bytes;
    if (content == "empty") {
      bytes.clear();
    } else if (content == "text") {
      bytes = "not a certificate\n";
    } else if (content.startsWith("base64:")) {
      const std::string der = ReadFile(pki / content.mid(7).toStdString());
      bytes = QByteArray::fromStdString(der).toBase64().toStdString();
    } else {
      bytes = ReadFile(pki / content.toStdString());
    }
    const fs::path file = m_fixture->Folders().root() / "issuer.cer";
    frametest::WriteBytes(file, bytes);

    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindOcsp;
    // A held issuer first, so that a refused file visibly drops it.
    PickFile(dialog, pki / "signer.der");
    QCOMPARE(dialog.m_strIssuerSha1, Thumbprint(pki, "signer"));
    PickFile(dialog, file);
    auto* shown = Child<QLabel>(&dialog, kAddCrlIssuerName);
    if (issuer.isEmpty()) {
      const ScriptedDialogServices::Asked asked = m_dialogs->AskedSoFar().back();
      QVERIFY(asked.kind == ScriptedDialogServices::Asked::Kind::Message);
      QVERIFY(asked.message.text == DialogText(10));
      QVERIFY(asked.message.caption == DialogText(11));
      QVERIFY(asked.message.icon == MessageIcon::Error);
      QVERIFY(dialog.m_strIssuerSha1.empty());
      QVERIFY(dialog.m_strIssuerName.empty());
      QCOMPARE(shown->text(), QString());
      QVERIFY(!dialog.HeldCertificate().HasCertificate());
    } else {
      QCOMPARE(dialog.m_strIssuerSha1, Thumbprint(pki, issuer.toStdString()));
      QCOMPARE(dialog.HeldCertificate().Der(), Bytes(ReadFile(pki / (issuer.toStdString() + ".der"))));
      QCOMPARE(shown->text(), name);
      QCOMPARE(Q(dialog.m_strIssuerName), shown->text());
    }
    // Cancelling the chooser keeps what is there.
    const std::u16string before = dialog.m_strIssuerSha1;
    m_dialogs->AddFileAnswer(std::nullopt);
    const size_t asked = m_dialogs->AskedCount();
    dialog.OnBnClickedButton1();
    QCOMPARE(m_dialogs->AskedCount(), asked + 1);  // the chooser only
    QVERIFY(dialog.m_strIssuerSha1 == before);
  }

  // The chooser offers the certificates of "MY", "CA" and "ROOT" together; the chosen one
  // becomes the issuer; Cancel changes nothing.
  void issuerFromStores() {
    const fs::path pki = m_fixture->Pki();
    CDialogAddCrl dialog;
    QStringList offered;
    ChooseInStores(dialog, QStringLiteral("KZ4 Test Root CA"), &offered);
    QCOMPARE(offered, (QStringList{"Jan Kowalski", "KZ4 Test TSA", "Jan Kowalski Expired",
                                   "KZ4 Test Intermediate CA", "KZ4 Test Root CA"}));
    QVERIFY(dialog.m_strIssuerSha1 == Thumbprint(pki, "root"));
    QCOMPARE(Child<QLabel>(&dialog, kAddCrlIssuerName)->text(), QStringLiteral("KZ4 Test Root CA"));
    ChooseInStores(dialog, QString(), nullptr);
    QVERIFY(dialog.m_strIssuerSha1 == Thumbprint(pki, "root"));
    ChooseInStores(dialog, QStringLiteral("KZ4 Test Intermediate CA"), nullptr);
    QVERIFY(dialog.m_strIssuerSha1 == Thumbprint(pki, "intermediate"));
    QVERIFY(dialog.m_strIssuerName == u"KZ4 Test Intermediate CA");
    QCOMPARE(m_dialogs->AskedCount(), size_t{0});
  }

  // An issuer is found by its thumbprint in "MY", "CA" or "ROOT"; one in no store is not.
  void issuerByThumbprint() {
    const fs::path pki = m_fixture->Pki();
    for (const char* name : {"tsa", "intermediate", "root"}) {
      const auto found = FindIssuerByThumbprint(Thumbprint(pki, name));
      QVERIFY2(found.has_value(), name);
      QCOMPARE(*found, Bytes(ReadFile(pki / (std::string(name) + ".der"))));
    }
    QVERIFY(!FindIssuerByThumbprint(Thumbprint(pki, "ocsp")).has_value());
    QVERIFY(!FindIssuerByThumbprint(u"").has_value());
  }

  void lockBox_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("editedLock");  // -1: a new entry
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<int>("returnedLock");
    QTest::newRow("new CRL entry") << kAddCrlKindCrl << -1 << false << false << 0;
    QTest::newRow("locked CRL entry changed") << kAddCrlKindCrl << 1 << false << false << 1;
    QTest::newRow("unlocked CRL entry changed") << kAddCrlKindCrl << 0 << false << false << 0;
    QTest::newRow("new OCSP entry") << kAddCrlKindOcsp << -1 << false << true << 0;
    QTest::newRow("new OCSP entry locked") << kAddCrlKindOcsp << -1 << true << true << 1;
    QTest::newRow("locked OCSP entry unlocked") << kAddCrlKindOcsp << 1 << true << true << 0;
  }

  // CRL entries never show the lock box: a new one comes back unlocked, a changed one with its
  // own flag; OCSP entries show it and return what it says.
  void lockBox() {
    QFETCH(int, kind);
    QFETCH(int, editedLock);
    QFETCH(bool, tick);
    QFETCH(bool, boxShown);
    QFETCH(int, returnedLock);
    const fs::path pki = m_fixture->Pki();
    ServerLists lists;
    lists.Add(u"KZ4 Test Intermediate CA", u"http://127.0.0.1/crl/intermediate.crl",
              Thumbprint(pki, "intermediate"), editedLock < 0 ? 0 : editedLock);
    CDialogAddCrl dialog;
    dialog.m_strTitle = u"Server";
    dialog.m_nKind = kind;
    lists.Lend(dialog);
    dialog.m_nEditedRow = editedLock < 0 ? -1 : 0;
    dialog.open();
    auto* box = Child<QCheckBox>(&dialog, kAddCrlLock);
    QCOMPARE(box->isVisible(), boxShown);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Server"));
    QCOMPARE(Child<QLabel>(&dialog, kAddCrlAddressCaption)->text(), QStringLiteral("Server"));
    if (editedLock < 0) {
      PickFile(dialog, pki / "root.der");
      Child<QLineEdit>(&dialog, kAddCrlAddress)->setText(QStringLiteral("http://127.0.0.1/other"));
    } else {
      QCOMPARE(Child<QLabel>(&dialog, kAddCrlIssuerName)->text(), QStringLiteral("KZ4 Test Intermediate CA"));
      QCOMPARE(Child<QLineEdit>(&dialog, kAddCrlAddress)->text(),
               QStringLiteral("http://127.0.0.1/crl/intermediate.crl"));
      QCOMPARE(box->isChecked(), editedLock == 1);
    }
    if (tick) {
      frametest::ClickCheck(*box);
    }
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddCrlOk), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.m_nLock, returnedLock);
    QCOMPARE(m_dialogs->AskedCount(), size_t(editedLock < 0 ? 1 : 0));  // the file chooser
    if (editedLock >= 0) {
      QVERIFY(dialog.m_strIssuerSha1 == Thumbprint(pki, "intermediate"));
      QVERIFY(dialog.m_strIssuerName == u"KZ4 Test Intermediate CA");
      QVERIFY(dialog.m_strAddress == u"http://127.0.0.1/crl/intermediate.crl");
    }
  }

  void duplicateRule_data() {
    QTest::addColumn<QString>("rowIssuer");  // the existing row: its certificate ...
    QTest::addColumn<QString>("rowAddress");
    QTest::addColumn<int>("rowLock");
    QTest::addColumn<QString>("newAddress");  // the new entry, issuer intermediate
    QTest::addColumn<bool>("newLock");
    QTest::addColumn<bool>("edited");  // the existing row is the one being changed
    QTest::addColumn<bool>("refused");
    QTest::newRow("same issuer, both unlocked") << "intermediate" << "http://a/" << 0 << "http://b/" << false << false << true;
    QTest::newRow("same issuer, row locked, other address") << "intermediate" << "http://a/" << 1 << "http://b/" << false << false << false;
    QTest::newRow("same issuer, row locked, same address") << "intermediate" << "http://a/" << 1 << "http://a/" << false << false << true;
    QTest::newRow("same issuer, new locked, other address") << "intermediate" << "http://a/" << 0 << "http://b/" << true << false << false;
    QTest::newRow("same issuer, both locked, same address") << "intermediate" << "http://a/" << 1 << "http://a/" << true << false << false;
    QTest::newRow("other issuer, same address, locks differ") << "root" << "http://a/" << 0 << "http://a/" << true << false << true;
    QTest::newRow("other issuer, same address, same lock") << "root" << "http://a/" << 0 << "http://a/" << false << false << false;
    QTest::newRow("address differs in case only") << "root" << "http://a/" << 0 << "HTTP://A/" << true << false << false;
    QTest::newRow("the edited row itself") << "intermediate" << "http://a/" << 0 << "http://a/" << true << true << false;
  }

  // OK refuses an entry that repeats a row of the caller's list (entry 15 naming that row's
  // issuer) and keeps the dialog open; the row being changed does not count.
  void duplicateRule() {
    QFETCH(QString, rowIssuer);
    QFETCH(QString, rowAddress);
    QFETCH(int, rowLock);
    QFETCH(QString, newAddress);
    QFETCH(bool, newLock);
    QFETCH(bool, edited);
    QFETCH(bool, refused);
    const fs::path pki = m_fixture->Pki();
    ServerLists lists;
    lists.Add(u"Another CA", u"http://elsewhere/", Thumbprint(pki, "tsa"), 0);
    lists.Add(u"Existing " + rowIssuer.toStdU16String(), rowAddress.toStdU16String(),
              Thumbprint(pki, rowIssuer.toStdString()), rowLock);
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindOcsp;
    lists.Lend(dialog);
    dialog.m_nEditedRow = edited ? 1 : -1;
    dialog.open();
    PickFile(dialog, pki / "intermediate.der");
    Child<QLineEdit>(&dialog, kAddCrlAddress)->setText(newAddress);
    Child<QCheckBox>(&dialog, kAddCrlLock)->setChecked(newLock);
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddCrlOk), Qt::LeftButton);
    QCOMPARE(dialog.isVisible(), refused);
    if (refused) {
      const ScriptedDialogServices::Asked asked = m_dialogs->AskedSoFar().back();
      QVERIFY(asked.kind == ScriptedDialogServices::Asked::Kind::Message);
      QCOMPARE(Q(asked.message.text), Q(DialogText(15)).replace("%s", "Existing " + rowIssuer));
      QVERIFY(asked.message.caption == u"Korvandel");
      dialog.reject();
    } else {
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(m_dialogs->AskedCount(), size_t{1});  // the file chooser
      QVERIFY(dialog.m_strIssuerSha1 == Thumbprint(pki, "intermediate"));
      QCOMPARE(Q(dialog.m_strAddress), newAddress);
      QCOMPARE(dialog.m_nLock, newLock ? 1 : 0);
    }
  }

  void emptyFields_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("issuer");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("entry");
    QTest::newRow("CRL, nothing") << kAddCrlKindCrl << false << "" << 12;
    QTest::newRow("CRL, no issuer") << kAddCrlKindCrl << false << "http://a/" << 12;
    QTest::newRow("CRL, no address") << kAddCrlKindCrl << true << "" << 13;
    QTest::newRow("OCSP, no issuer") << kAddCrlKindOcsp << false << "http://a/" << 12;
    QTest::newRow("OCSP, no address") << kAddCrlKindOcsp << true << "" << 14;
  }

  // OK without an issuer shows entry 12, without an address entry 13 (CRL) or 14 (OCSP), with
  // the application's title as caption; the dialog stays open with what was entered.
  void emptyFields() {
    QFETCH(int, kind);
    QFETCH(bool, issuer);
    QFETCH(QString, address);
    QFETCH(int, entry);
    CDialogAddCrl dialog;
    dialog.m_nKind = kind;
    dialog.open();
    if (issuer) {
      PickFile(dialog, m_fixture->Pki() / "intermediate.der");
    }
    Child<QLineEdit>(&dialog, kAddCrlAddress)->setText(address);
    const size_t before = m_dialogs->AskedCount();
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddCrlOk), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(m_dialogs->AskedCount(), before + 1);
    const ScriptedDialogServices::Asked asked = m_dialogs->AskedSoFar().back();
    QVERIFY(asked.message.text == DialogText(entry));
    QVERIFY(asked.message.caption == u"Korvandel");
    QVERIFY(asked.message.buttons == MessageButtons::Ok);
    QCOMPARE(Child<QLineEdit>(&dialog, kAddCrlAddress)->text(), address);
    dialog.reject();
  }

  void crlTest_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("issuer");  // "file:NAME" picked from a file, "sha1:NAME" by thumbprint
    QTest::addColumn<QString>("installed");  // the CRL file expected in "CA"; empty: none
    QTest::newRow("intermediate's CRL, DER over HTTP") << "served:crl-intermediate.crl.der" << "file:intermediate" << "crl-intermediate.crl.der";
    QTest::newRow("intermediate's CRL, PEM over HTTP") << "served:crl-intermediate.crl" << "file:intermediate" << "crl-intermediate.crl.der";
    QTest::newRow("intermediate's CRL, local file") << "file:crl-intermediate.crl" << "file:intermediate" << "crl-intermediate.crl.der";
    QTest::newRow("issuer by thumbprint in CA") << "served:crl-intermediate.crl.der" << "sha1:intermediate" << "crl-intermediate.crl.der";
    QTest::newRow("root's CRL, issuer by thumbprint in ROOT") << "served:crl-root.crl.der" << "sha1:root" << "crl-root.crl.der";
    QTest::newRow("root's CRL for the intermediate") << "served:crl-root.crl.der" << "file:intermediate" << "";
    QTest::newRow("intermediate's CRL for the root") << "served:crl-intermediate.crl" << "sha1:root" << "";
    QTest::newRow("not found (404)") << "missing" << "file:intermediate" << "";
    QTest::newRow("not a CRL") << "served:intermediate.der" << "file:intermediate" << "";
    QTest::newRow("closed port") << "closed" << "file:intermediate" << "";
    QTest::newRow("no address") << "none" << "file:intermediate" << "";
    QTest::newRow("issuer in no store") << "served:crl-intermediate.crl.der" << "sha1:ocsp" << "";
    QTest::newRow("no issuer") << "served:crl-intermediate.crl.der" << "none" << "";
  }

  // Test of a CRL entry reads the list from the address, and installs it into "CA" only when
  // the entry's issuer signed it: entry 16 then; any other list, or none, gives entry 17 and
  // leaves the store as it was.
  void crlTest() {
    QFETCH(QString, source);
    QFETCH(QString, issuer);
    QFETCH(QString, installed);
    const fs::path pki = m_fixture->Pki();
    std::unique_ptr<kz4test::ServedFile> served;
    std::string address;
    if (source.startsWith("served:")) {
      KZ4_REQUIRE_HTTP_QT(ports);
      served = std::make_unique<kz4test::ServedFile>(
          "entry.crl", ReadFile(pki / source.mid(7).toStdString()));
      address = Local(ports.http, served->path());
    } else if (source.startsWith("file:")) {
      address = "file://" + (pki / source.mid(5).toStdString()).string();
    } else if (source == "missing") {
      KZ4_REQUIRE_HTTP_QT(ports);
      address = Local(ports.http, "/files/" + kz4test::UniqueName("missing.crl"));
    } else if (source == "closed") {
      address = Local(kz4test::ClosedPort(), "/crl/intermediate.crl");
    }
    ServerLists lists;
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindCrl;
    SetIssuer(dialog, lists, issuer);
    dialog.open();
    Child<QLineEdit>(&dialog, kAddCrlAddress)->setText(QString::fromStdString(address));
    const std::vector<std::vector<uint8_t>> before = CaStoreCrls();
    const ScriptedDialogServices::Asked asked = RunTest(dialog);
    const std::vector<std::vector<uint8_t>> after = CaStoreCrls();
    if (installed.isEmpty()) {
      QVERIFY(asked.message.text == DialogText(17));
      QVERIFY(asked.message.icon == MessageIcon::Error);
      QVERIFY(after == before);
    } else {
      QVERIFY(asked.message.text == DialogText(16));
      QVERIFY(asked.message.icon == MessageIcon::Information);
      QCOMPARE(after.size(), before.size() + 1);
      QVERIFY(std::find(after.begin(), after.end(), Bytes(ReadFile(pki / installed.toStdString()))) != after.end());
    }
    QVERIFY(asked.message.caption.empty());
    dialog.reject();
  }

  void ocspTest_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<int>("entry");
    QTest::newRow("delegated responder") << "/ocsp" << "stores:KZ4 Test Intermediate CA" << 21;
    QTest::newRow("signed by the issuer") << "/ocsp/issuer" << "file:intermediate" << 21;
    QTest::newRow("issuer by thumbprint") << "/ocsp" << "sha1:intermediate" << 21;
    QTest::newRow("signed by a certificate not for OCSP") << "/ocsp/foreign" << "file:intermediate" << 22;
    QTest::newRow("unauthorized") << "/ocsp/unauthorized" << "file:intermediate" << 22;
    QTest::newRow("rubbish") << "/garbage" << "file:intermediate" << 22;
    QTest::newRow("server error") << "/error" << "file:intermediate" << 22;
    QTest::newRow("closed port") << "closed" << "file:intermediate" << 22;
  }

  // Test of an OCSP entry asks the responder about the issuer certificate: any status in an
  // answer that passes the checks gives entry 21, anything else entry 22.
  void ocspTest() {
    QFETCH(QString, route);
    QFETCH(QString, issuer);
    QFETCH(int, entry);
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    if (!port) {
      QSKIP("loopback OCSP responder not running (KZ4_TEST_ENV)");
    }
    ServerLists lists;
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindOcsp;
    SetIssuer(dialog, lists, issuer);
    dialog.open();
    const std::string address =
        route == "closed" ? Local(kz4test::ClosedPort(), "/ocsp") : Local(*port, route.toStdString());
    Child<QLineEdit>(&dialog, kAddCrlAddress)->setText(QString::fromStdString(address));
    const ScriptedDialogServices::Asked asked = RunTest(dialog);
    QVERIFY2(asked.message.text == DialogText(entry), qPrintable(Q(asked.message.text)));
    QVERIFY(asked.message.icon == (entry == 21 ? MessageIcon::Information : MessageIcon::Error));
    QVERIFY(asked.message.caption.empty());
    dialog.reject();
  }

  void ocspTestWithoutIssuer_data() {
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<int>("entry");
    QTest::newRow("no thumbprint") << "none" << 18;
    QTest::newRow("thumbprint in no store") << "sha1:ocsp" << 19;
  }

  // Without a thumbprint, or with one that no store holds, the OCSP test says so and sends
  // nothing.
  void ocspTestWithoutIssuer() {
    QFETCH(QString, issuer);
    QFETCH(int, entry);
    const std::optional<int> port = kz4test::ResponderPort("ocsp");
    if (!port) {
      QSKIP("loopback OCSP responder not running (KZ4_TEST_ENV)");
    }
    ServerLists lists;
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindOcsp;
    SetIssuer(dialog, lists, issuer);
    dialog.open();
    const std::string path = "/ocsp/keep/" + kz4test::UniqueName("never-sent");
    Child<QLineEdit>(&dialog, kAddCrlAddress)->setText(QString::fromStdString(Local(*port, path)));
    const size_t before = m_dialogs->AskedCount();
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddCrlTest), Qt::LeftButton);
    // Refused at once, on the user-interface thread: no worker was started.
    QVERIFY(!dialog.TestRunning());
    QCOMPARE(m_dialogs->AskedCount(), before + 1);
    const ScriptedDialogServices::Asked asked = m_dialogs->AskedSoFar().back();
    QVERIFY(asked.message.text == DialogText(entry));
    QVERIFY(asked.message.caption == u"Korvandel");
    QVERIFY(!kz4test::OcspServerLogMentions(path));
    dialog.reject();
  }

  // While a test runs the dialog shows its progress and stays usable; Cancel ends the download
  // in flight and returns once the worker has been joined, and no message follows the closed
  // dialog. That the stop then keeps the list out of the store is shown on the worker's function
  // itself below.
  void closingStopsTheTest() {
    // A server that never answers, under HTTP deadlines of two minutes: the test waits however
    // late the presses come on a busy machine, and only the stop ends its wait sooner.
    const kz4test::SilentServer silent;
    QVERIFY(silent.Port() != 0);
    const kz4test::ScopedHttpSettings patient([](kz4::http::HttpSettings& settings) {
      settings.deadlineSeconds = settings.stallTimeoutSeconds = kz4test::kRunDeadlineMs / 1000;
    });
    ServerLists lists;
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindCrl;
    SetIssuer(dialog, lists, QStringLiteral("file:intermediate"));
    dialog.open();
    Child<QLineEdit>(&dialog, kAddCrlAddress)
        ->setText(QString::fromStdString(silent.Url("/crl/intermediate.crl")));
    const size_t before = m_dialogs->AskedCount();
    const std::vector<std::vector<uint8_t>> crls = CaStoreCrls();
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddCrlTest), Qt::LeftButton);
    QVERIFY(dialog.TestRunning());
    QVERIFY(Child<QProgressBar>(&dialog, kAddCrlProgress)->isVisible());
    QVERIFY(!Child<QPushButton>(&dialog, kAddCrlTest)->isEnabled());
    QVERIFY(silent.WaitForClient(kz4test::kWaitDeadline));
    // The dialog still answers: another field can be typed in while the worker waits.
    QTest::keyClicks(Child<QLineEdit>(&dialog, kAddCrlAddress), "x");
    const auto pressed = std::chrono::steady_clock::now();
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddCrlCancel), Qt::LeftButton);
    QVERIFY2(std::chrono::steady_clock::now() - pressed < kz4test::kWaitDeadline,
             "Cancel waited for the download's own deadline");
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.TestRunning());
    QCoreApplication::processEvents();
    QCOMPARE(m_dialogs->AskedCount(), before);
    QVERIFY(CaStoreCrls() == crls);
  }

  void stoppedCrlTestInstallsNothing_data() {
    QTest::addColumn<bool>("stopped");
    QTest::newRow("stop set") << true;
    QTest::newRow("stop clear") << false;
  }

  // The worker's CRL test with the stop already set reads the list its issuer signed but
  // installs nothing and says so; with the stop clear the same list is installed.
  void stoppedCrlTestInstallsNothing() {
    QFETCH(bool, stopped);
    KZ4_REQUIRE_HTTP_QT(ports);
    const fs::path pki = m_fixture->Pki();
    const std::string crl = ReadFile(pki / "crl-intermediate.crl.der");
    kz4test::ServedFile served("stopped.crl", crl);
    const std::vector<uint8_t> issuer = Bytes(ReadFile(pki / "intermediate.der"));
    const std::vector<std::vector<uint8_t>> before = CaStoreCrls();
    QVERIFY(std::find(before.begin(), before.end(), Bytes(crl)) == before.end());
    const std::atomic<int32_t> stop{stopped ? 1 : 0};
    QCOMPARE(TestCrlServer(Local(ports.http, served.path()), issuer, stop), !stopped);
    const std::vector<std::vector<uint8_t>> after = CaStoreCrls();
    if (stopped) {
      QVERIFY(after == before);
    } else {
      QCOMPARE(after.size(), before.size() + 1);
      QVERIFY(std::find(after.begin(), after.end(), Bytes(crl)) != after.end());
    }
  }

  // A passed test leaves the progress hidden and Test enabled again, for the next test.
  void testCanRunAgain() {
    KZ4_REQUIRE_HTTP_QT(ports);
    ServerLists lists;
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindCrl;
    SetIssuer(dialog, lists, QStringLiteral("file:intermediate"));
    dialog.open();
    kz4test::ServedFile served("again.crl", ReadFile(m_fixture->Pki() / "crl-intermediate.crl.der"));
    Child<QLineEdit>(&dialog, kAddCrlAddress)->setText(QString::fromStdString(Local(ports.http, served.path())));
    for (int run = 0; run < 2; ++run) {
      const ScriptedDialogServices::Asked asked = RunTest(dialog);
      QVERIFY(asked.message.text == DialogText(16));
      QVERIFY(!Child<QProgressBar>(&dialog, kAddCrlProgress)->isVisible());
      QVERIFY(Child<QPushButton>(&dialog, kAddCrlTest)->isEnabled());
    }
    dialog.reject();
  }

  void languageTexts_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  // Captions in every language, each whole on its control.
  void languageTexts() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindOcsp;
    dialog.m_strTitle = u"Adres URI serwera OCSP";
    dialog.open();
    QCOMPARE(Child<QLabel>(&dialog, kAddCrlIssuerCaption)->text(), Q(DialogText(1)));
    QCOMPARE(Child<QPushButton>(&dialog, kAddCrlTest)->text(), Q(DialogText(3)));
    QCOMPARE(Child<QCheckBox>(&dialog, kAddCrlLock)->text(), Q(DialogText(4)));
    QCOMPARE(Child<QLabel>(&dialog, kAddCrlFromFileCaption)->text(), Q(DialogText(5)));
    QCOMPARE(Child<QLabel>(&dialog, kAddCrlFromStoresCaption)->text(), Q(DialogText(6)));
    QCOMPARE(Child<QPushButton>(&dialog, kAddCrlFromFile)->text(), Q(DialogText(7)));
    QCOMPARE(Child<QPushButton>(&dialog, kAddCrlFromStores)->text(), Q(DialogText(7)));
    QCOMPARE(Child<QPushButton>(&dialog, kAddCrlOk)->text(), Q(DialogText(8)));
    QCOMPARE(Child<QPushButton>(&dialog, kAddCrlCancel)->text(), Q(DialogText(9)));
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
      QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
    }
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
      if (!label->wordWrap() && label->objectName() != QLatin1String(kAddCrlIssuerName)) {
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
      }
    }
    dialog.reject();
  }

  // The handlers' log lines.
  void logLines() {
    CDialogAddCrl dialog;
    dialog.m_nKind = kAddCrlKindOcsp;
    dialog.open();
    PickFile(dialog, m_fixture->Pki() / "intermediate.der");
    dialog.OnBnClickedOk();
    dialog.OnBnClickedCancel();
    const std::string log = m_fixture->LogText();
    size_t at = 0;
    for (const char* line : {"start CDialogAddCrl::OnInitDialog\r\n", "end CDialogAddCrl::OnInitDialog\r\n",
                             "start CDialogAddCrl::OnShowWindow\r\n", "end CDialogAddCrl::OnShowWindow\r\n",
                             "start CDialogAddCrl::OnBnClickedButton1\r\n", "end CDialogAddCrl::OnBnClickedButton1\r\n",
                             "start CDialogAddCrl::OnBnClickedOk\r\n", "end CDialogAddCrl::OnBnClickedOk\r\n",
                             "start CDialogAddCrl::OnBnClickedCancel\r\n", "end CDialogAddCrl::OnBnClickedCancel\r\n"}) {
      at = log.find(line, at);
      QVERIFY2(at != std::string::npos, line);
    }
  }

  // Pictures of a CRL entry and an OCSP entry with an issuer picked, in Polish, English and
  // Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    // The titles come from the verification settings page; these stand in for them.
    struct Picture {
      int language;
      const char* suffix;
      const char16_t* crlTitle;
      const char16_t* ocspTitle;
    };
    for (const Picture& picture : {Picture{0, "pl", u"Adres URI skad ma byc pobierana lista CRL", u"Adres URI serwera OCSP"},
                                   Picture{2, "en", u"URI from which the CRL is downloaded", u"URI of the OCSP server"},
                                   Picture{1, "ru", u"Адрес URI для загрузки списка CRL", u"Адрес URI сервера OCSP"}}) {
      frametest::UseLanguage(picture.language);
      const char* suffix = picture.suffix;
      for (const int kind : {kAddCrlKindCrl, kAddCrlKindOcsp}) {
        CDialogAddCrl dialog;
        dialog.m_nKind = kind;
        dialog.m_strTitle = kind == kAddCrlKindCrl ? picture.crlTitle : picture.ocspTitle;
        dialog.open();
        PickFile(dialog, m_fixture->Pki() / "intermediate.der");
        Child<QLineEdit>(&dialog, kAddCrlAddress)
            ->setText(kind == kAddCrlKindCrl ? QStringLiteral("http://127.0.0.1/crl/intermediate.crl")
                                             : QStringLiteral("http://127.0.0.1/ocsp"));
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
        const QString file = QStringLiteral("server-entry-%1-%2.png")
                                 .arg(kind == kAddCrlKindCrl ? "crl" : "ocsp", suffix);
        QVERIFY(dialog.grab().save(folder + QLatin1Char('/') + file));
        dialog.reject();
      }
    }
  }

 private:
  // Answers the file chooser with the path and presses the file button.
  void PickFile(CDialogAddCrl& dialog, const fs::path& path) {
    m_dialogs->AddFileAnswer(U16(path.string()));
    dialog.OnBnClickedButton1();
  }

  // Presses the stores button and, in the chooser, the row of that subject (Cancel for none);
  // `offered` receives the subjects the chooser listed.
  void ChooseInStores(CDialogAddCrl& dialog, const QString& subject, QStringList* offered) {
    bool drove = false;
    QTimer::singleShot(0, &dialog, [&] {
      auto* chooser = dynamic_cast<CDialogSelectCert*>(QApplication::activeModalWidget());
      drove = chooser != nullptr;
      if (chooser == nullptr) {
        return;
      }
      auto* list = Child<QTreeWidget>(chooser, kSelectCertList);
      QTreeWidgetItem* wanted = nullptr;
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (offered != nullptr) {
          offered->push_back(list->topLevelItem(row)->text(0));
        }
        if (list->topLevelItem(row)->text(0) == subject) {
          wanted = list->topLevelItem(row);
        }
      }
      if (wanted == nullptr) {
        chooser->reject();
        return;
      }
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                        list->visualItemRect(wanted).center());
      QTest::mouseClick(Child<QPushButton>(chooser, kSelectCertChoose), Qt::LeftButton);
    });
    dialog.OnBnClickedButton2();
    QVERIFY(drove);
  }

  // The issuer as the case gives it: "file:NAME" picked from the certificate file,
  // "stores:SUBJECT" chosen in the stores, "sha1:NAME" only as the thumbprint of the row being
  // changed, "none" no issuer at all.
  void SetIssuer(CDialogAddCrl& dialog, ServerLists& lists, const QString& issuer) {
    const fs::path pki = m_fixture->Pki();
    if (issuer.startsWith("file:")) {
      PickFile(dialog, pki / (issuer.mid(5).toStdString() + ".der"));
    } else if (issuer.startsWith("stores:")) {
      ChooseInStores(dialog, issuer.mid(7), nullptr);
    } else if (issuer.startsWith("sha1:")) {
      lists.Add(u"Stored issuer", u"", Thumbprint(pki, issuer.mid(5).toStdString()), 0);
      lists.Lend(dialog);
      dialog.m_nEditedRow = 0;
    }
  }

  // Presses Test and waits for the test's message; the worker has then ended.
  ScriptedDialogServices::Asked RunTest(CDialogAddCrl& dialog) {
    const size_t before = m_dialogs->AskedCount();
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddCrlTest), Qt::LeftButton);
    const bool answered =
        QTest::qWaitFor([&] { return m_dialogs->AskedCount() > before; }, kWorkerDeadlineMs);
    if (!answered || dialog.TestRunning()) {
      QTest::qFail("the test gave no message", __FILE__, __LINE__);
      return {};
    }
    return m_dialogs->AskedSoFar().back();
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
};

QTEST_MAIN(ServerEntryDialogTest)
#include "ServerEntryDialogTest.moc"
