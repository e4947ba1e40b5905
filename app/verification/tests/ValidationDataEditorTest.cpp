// The validation-data editor and its item dialogs under the offscreen platform, with the test's
// own store ("MY" signer, tsa; "CA" the intermediate; "ROOT" the root), scripted message boxes
// and file choosers, signatures made by the engine and stamped by the loopback time-stamp
// authority, OCSP answers of the loopback responder and files of the loopback HTTP server. Every
// document the editor saves is checked by xmlsec1 and xadesjs and read back by the analysis
// object. Run with the argument "screenshot" under xvfb-run, it writes pictures of the editor and
// of each item dialog in Polish, English and Russian into the folder KZ4_CERTIFICATE_SCREENSHOTS
// names.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CDialogEditXL.h"
#include "CDialogEditXL2.h"
#include "CDialogEditXLCrl.h"
#include "CDialogEditXLOcsp.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "EngineTestText.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "ProgramLook.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ServedFile.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "ValidationDataTestSupport.h"
#include "ValidationValuesText.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using frametest::Child;
using frametest::Q;

const std::u16string& EditorText(int entry) {
  return g_pScreenTexts[ScreenTextKind::DialogEditXL][entry].text;
}
const std::u16string& CertificateText(int entry) {
  return g_pScreenTexts[ScreenTextKind::DialogEditXL2][entry].text;
}
const std::u16string& CrlText(int entry) {
  return g_pScreenTexts[ScreenTextKind::DialogEditXLCrl][entry].text;
}
const std::u16string& OcspText(int entry) {
  return g_pScreenTexts[ScreenTextKind::DialogEditXLOcsp][entry].text;
}

std::u16string U16(const std::string& text) { return WideFromNarrow(text); }

std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

Bytes FileBytes(const fs::path& path) {
  const std::string text = frametest::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Base64 as openssl writes it on one line, with CR LF after every 76 characters.
std::string Base64Lines(const Bytes& der) {
  const kz4test::ProcessResult encoded = kz4test::RunProcess({"openssl", "base64", "-A"}, Text(der));
  const std::string line = encoded.out.substr(0, encoded.out.find_last_not_of("\r\n") + 1);
  std::string lines;
  for (size_t at = 0; at < line.size(); at += 76) {
    lines += line.substr(at, 76);
    if (at + 76 <= line.size()) {
      lines += "\r\n";
    }
  }
  return lines;
}

// An element of the values text as the editor writes it.
std::string Element(const std::string& name, const std::string& id, const std::string& content) {
  return "<xades:" + name + (id.empty() ? "" : " Id=\"" + id + "\"") + ">" + content + "</xades:" +
         name + ">";
}

// Empty when the texts are equal; else both texts from a little before their first difference.
std::string Difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return {};
  }
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  const size_t from = at > 40 ? at - 40 : 0;
  return "at " + std::to_string(at) + "\nactual:   " + actual.substr(from, 120) +
         "\nexpected: " + expected.substr(from, 120);
}

// The month number of openssl's three-letter month names.
int MonthNumber(const std::string& name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    if (name == kMonths[m]) {
      return m + 1;
    }
  }
  return 0;
}

// openssl's "Mon DD hh:mm:ss YYYY GMT" as the numbers of a date.
struct Moment {
  int year, month, day, hour, minute, second;
};
Moment OpensslMoment(const std::string& text) {
  std::istringstream in(text);
  std::string month;
  Moment moment{};
  char colon = 0;
  in >> month >> moment.day >> moment.hour >> colon >> moment.minute >> colon >> moment.second >>
      moment.year;
  moment.month = MonthNumber(month);
  return moment;
}

// The text after "label" up to the end of its line in openssl's output.
std::string AfterLabel(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  if (at == std::string::npos) {
    return {};
  }
  const size_t start = at + label.size();
  return out.substr(start, out.find('\n', start) - start);
}

QString Formatted(const char* format, const Moment& m) {
  char text[64];
  std::snprintf(text, sizeof text, format, m.year, m.month, m.day, m.hour, m.minute, m.second);
  return QString::fromLatin1(text);
}

// A CRL with that issuer name, signed by a key made for it (no certificate of any store has it).
Bytes ForeignCrl(const Bytes& issuerCertificate, int nextUpdateDays) {
  const unsigned char* at = issuerCertificate.data();
  X509* issuer = d2i_X509(nullptr, &at, static_cast<long>(issuerCertificate.size()));
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509_CRL* crl = X509_CRL_new();
  Bytes der;
  if (issuer != nullptr && key != nullptr && crl != nullptr) {
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer));
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, static_cast<long>(nextUpdateDays) * 86400);
    X509_CRL_set1_lastUpdate(crl, now);
    X509_CRL_set1_nextUpdate(crl, next);
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    if (X509_CRL_sign(crl, key, EVP_sha256()) > 0) {
      unsigned char* out = nullptr;
      const int length = i2d_X509_CRL(crl, &out);
      der.assign(out, out + std::max(length, 0));
      OPENSSL_free(out);
    }
  }
  X509_CRL_free(crl);
  EVP_PKEY_free(key);
  X509_free(issuer);
  return der;
}

// What a document's validation values hold.
struct Values {
  std::vector<Bytes> certificates;
  std::vector<Bytes> crls;
  std::vector<Bytes> ocsps;
};

std::string ValuesBlock(const Values& values) {
  std::string block = "<xades:CertificateValues>";
  for (const Bytes& der : values.certificates) {
    block += Element("EncapsulatedX509Certificate", "", EncodeBase64(der));
  }
  block += "</xades:CertificateValues>";
  if (values.crls.empty() && values.ocsps.empty()) {
    return block;
  }
  block += "<xades:RevocationValues>";
  if (!values.crls.empty()) {
    block += "<xades:CRLValues>";
    for (const Bytes& der : values.crls) {
      block += Element("EncapsulatedCRLValue", "", EncodeBase64(der));
    }
    block += "</xades:CRLValues>";
  }
  if (!values.ocsps.empty()) {
    block += "<xades:OCSPValues>";
    for (const Bytes& der : values.ocsps) {
      block += Element("EncapsulatedOCSPValue", "", EncodeBase64(der));
    }
    block += "</xades:OCSPValues>";
  }
  return block + "</xades:RevocationValues>";
}

// The validation values part of a document: from its CertificateValues to the end of its
// RevocationValues (or of its CertificateValues when it has no RevocationValues).
std::string ValuesPart(const std::string& document) {
  const size_t start = document.find("<xades:CertificateValues");
  if (start == std::string::npos) {
    return {};
  }
  std::string end = "</xades:RevocationValues>";
  size_t stop = document.find(end, start);
  if (stop == std::string::npos) {
    end = "</xades:CertificateValues>";
    stop = document.find(end, start);
  }
  return stop == std::string::npos ? std::string() : document.substr(start, stop + end.size() - start);
}

std::vector<Bytes> Ders(const std::vector<ValidationDataItem>& items) {
  std::vector<Bytes> ders;
  for (const ValidationDataItem& item : items) {
    ders.push_back(item.der);
  }
  return ders;
}

// Runs `drive` on the modal dialog that the next call opens; `opened` tells whether it ran.
template <class Dialog>
void WhenModal(QObject* context, bool& opened, std::function<void(Dialog&)> drive) {
  QTimer::singleShot(0, context, [&opened, drive] {
    auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
    opened = dialog != nullptr;
    if (dialog != nullptr) {
      drive(*dialog);
      if (dialog->isVisible()) {
        dialog->reject();
      }
    }
  });
}

}  // namespace

class ValidationDataEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 2);
    m_pki = m_fixture->Pki();
    m_dialogs = std::make_unique<ScriptedDialogServices>();
    m_installed = std::make_unique<ScopedDialogServices>(*m_dialogs);
    m_thumbprint = xltest::Sha1Thumbprint(m_pki / "signer.der");
  }

  void cleanup() {
    m_installed.reset();
    m_dialogs.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void ids_data() {
    // Certificates and values by kind, "x" for an entry without bytes; the Ids written.
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("certificates");
    QTest::addColumn<QString>("crls");
    QTest::addColumn<QString>("ocsps");
    QTest::addColumn<QString>("written");
    QTest::newRow("chain with the signer's CRL")
        << 1 << "0,2,3" << "0" << ""
        << "Id-CERT-1,Id-CERT-1-0-SIGNER,Id-CERT-1-1,Id-CERT-1-2-ROOT,Id-REV-1,Id-CRL-1-0-SIGNER";
    QTest::newRow("number 2") << 2 << "0,3" << "" << "1"
                              << "Id-CERT-2,Id-CERT-2-0-SIGNER,Id-CERT-2-1-ROOT,Id-REV-2,Id-OCSP-2-1-ROOT";
    QTest::newRow("authority and a certificate of no chain")
        << 1 << "1,-1" << "1" << "0" << "Id-CERT-1,Id-CERT-1-0-TSA,Id-CERT-0-1-1,Id-REV-1,Id-CRL-1-1,Id-OCSP-1-0-TSA";
    QTest::newRow("values of no certificate")
        << 1 << "0" << "-1,-2" << "-1" << "Id-CERT-1,Id-CERT-1-0-SIGNER,Id-REV-1,Id-CRL-0-1-0,Id-CRL-0-1-1,Id-OCSP-0-1-0";
    QTest::newRow("two CRLs of one certificate")
        << 1 << "0,2" << "0,0" << "" << "Id-CERT-1,Id-CERT-1-0-SIGNER,Id-CERT-1-1,Id-REV-1,Id-CRL-1-0-SIGNER,Id-CRL-0-1-1";
    QTest::newRow("entries without bytes keep the others' Ids")
        << 1 << "0,x,3" << "" << "0,x,-1"
        << "Id-CERT-1,Id-CERT-1-0-SIGNER,Id-CERT-1-2-ROOT,Id-REV-1,Id-OCSP-1-0-SIGNER,Id-OCSP-0-1-2";
    QTest::newRow("no revocation values") << 1 << "2" << "x" << "x" << "Id-CERT-1,Id-CERT-1-0";
  }

  // The Ids of every arrangement, in the order the document is asked about them.
  void ids() {
    QFETCH(int, number);
    QFETCH(QString, certificates);
    QFETCH(QString, crls);
    QFETCH(QString, ocsps);
    QFETCH(QString, written);
    const auto items = [](const QString& kinds) {
      std::vector<ValidationDataItem> list;
      for (const QString& kind : kinds.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ValidationDataItem item;
        if (kind != QLatin1String("x")) {
          item.kind = kind.toInt();
          item.der = {0x30, 0x00};
        }
        list.push_back(item);
      }
      return list;
    };
    const ValidationValueIds ids =
        MakeValidationValueIds(number, items(certificates), items(crls), items(ocsps));
    QStringList names;
    for (const std::string& id : ids.Written()) {
      names.push_back(QString::fromStdString(id));
    }
    QCOMPARE(names.join(QLatin1Char(',')), written);
  }

  void valuesText_data() {
    QTest::addColumn<QString>("prefix");
    QTest::newRow("xades") << "xades";
    QTest::newRow("no prefix") << "";
  }

  // The text of a chain with its CRL, an OCSP answer of no certificate and a CRL without bytes.
  void valuesText() {
    QFETCH(QString, prefix);
    const Bytes signer = FileBytes(m_pki / "signer.der");
    const Bytes root = FileBytes(m_pki / "root.der");
    const Bytes crl = FileBytes(m_pki / "crl-intermediate.crl.der");
    std::vector<ValidationDataItem> certificates(2);
    certificates[0] = {0, 0, signer, {}, {}, {}, {}};
    certificates[1] = {1, 3, root, {}, {}, {}, {}};
    std::vector<ValidationDataItem> crls(2);
    crls[0] = {0, -1, {}, {}, {}, {}, {}};
    crls[1] = {1, 0, crl, {}, {}, {}, {}};
    std::vector<ValidationDataItem> ocsps(1);
    ocsps[0] = {0, -1, signer, {}, {}, {}, {}};
    const ValidationValueIds ids = MakeValidationValueIds(3, certificates, crls, ocsps);
    std::string expected =
        "<xades:CertificateValues Id=\"Id-CERT-3\">" +
        Element("EncapsulatedX509Certificate", "Id-CERT-3-0-SIGNER", Base64Lines(signer)) +
        Element("EncapsulatedX509Certificate", "Id-CERT-3-1-ROOT", Base64Lines(root)) +
        "</xades:CertificateValues><xades:RevocationValues Id=\"Id-REV-3\"><xades:CRLValues>" +
        Element("EncapsulatedCRLValue", "Id-CRL-3-0-SIGNER", Base64Lines(crl)) +
        "</xades:CRLValues><xades:OCSPValues>" +
        Element("EncapsulatedOCSPValue", "Id-OCSP-0-3-0", Base64Lines(signer)) +
        "</xades:OCSPValues></xades:RevocationValues>";
    if (prefix.isEmpty()) {
      expected = std::regex_replace(expected, std::regex("(</?)xades:"), "$1");
    }
    const std::string difference = Difference(
        ValidationValuesXml(prefix.toStdString(), ids, certificates, crls, ocsps), expected);
    QVERIFY2(difference.empty(), difference.c_str());
  }

  void saveGolden_data() {
    QTest::addColumn<bool>("idTaken");
    QTest::addColumn<int>("number");
    QTest::newRow("Ids free: 1") << false << 1;
    QTest::newRow("Id-CERT-1-0-SIGNER taken: 2") << true << 2;
  }

  // Save replaces the values (stored in an order of their own) by the ordered chain with its
  // CRL under Ids of the first free number; the file verifies and reads back.
  void saveGolden() {
    QFETCH(bool, idTaken);
    QFETCH(int, number);
    const Bytes signer = FileBytes(m_pki / "signer.der");
    const Bytes intermediate = FileBytes(m_pki / "intermediate.der");
    const Bytes root = FileBytes(m_pki / "root.der");
    const Bytes crl = FileBytes(m_pki / "crl-intermediate.crl.der");
    const std::string content = idTaken ? "<Faktura Id=\"Id-CERT-1-0-SIGNER\"><Kwota>1</Kwota></Faktura>"
                                        : "<Faktura><Kwota>1</Kwota></Faktura>";
    const std::string document = XlDocument(content, {{root, signer, intermediate}, {crl}, {}});
    QVERIFY(!document.empty());
    AnalizeSign analysis;
    QCOMPARE(analysis.SetSign(1, U16(document)), 0);
    CDialogEditXL editor;
    editor.SetAnalysis(&analysis);
    editor.open();
    QCOMPARE(Child<QTreeWidget>(&editor, kEditXLList)->topLevelItemCount(), 3);
    editor.OnBnClickedCancel3();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(m_dialogs->AskedCount(), size_t(0));

    const std::string saved = NarrowFromWide(analysis.GetSign());
    const std::string n = std::to_string(number);
    const std::string expected =
        "<xades:CertificateValues Id=\"Id-CERT-" + n + "\">" +
        Element("EncapsulatedX509Certificate", "Id-CERT-" + n + "-0-SIGNER", Base64Lines(signer)) +
        Element("EncapsulatedX509Certificate", "Id-CERT-" + n + "-1", Base64Lines(intermediate)) +
        Element("EncapsulatedX509Certificate", "Id-CERT-" + n + "-2-ROOT", Base64Lines(root)) +
        "</xades:CertificateValues><xades:RevocationValues Id=\"Id-REV-" + n + "\"><xades:CRLValues>" +
        Element("EncapsulatedCRLValue", "Id-CRL-" + n + "-0-SIGNER", Base64Lines(crl)) +
        "</xades:CRLValues></xades:RevocationValues>";
    // The engine reads the document again after the insertion: XML parsing makes each CR LF of
    // the base64 lines one LF.
    const std::string difference =
        Difference(ValuesPart(saved), std::regex_replace(expected, std::regex("\r\n"), "\n"));
    QVERIFY2(difference.empty(), difference.c_str());
    QCOMPARE(xltest::Occurrences(saved, "OCSPValues"), size_t(0));
    CheckSaved(saved, {{signer, intermediate, root}, {crl}, {}});
  }

 private:
  // A XAdES-T of the test signer over the content, stamped by the loopback authority, with the
  // validation values inserted as given; empty when a fixture is missing.
  std::string XlDocument(const std::string& content, const Values& values) {
    const auto tsa = kz4test::ResponderPort("tsa");
    if (!tsa) {
      return {};
    }
    KZ4XAdES signing;
    if (!signing.SetXMLToSign(1, "", content.c_str()) ||
        !signing.SetCertificateSHA1_2(m_thumbprint.c_str()) || !signing.SignEx(0, "", "", 1, 0, 2)) {
      return {};
    }
    KZ4XAdES stamping;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(*tsa) + "/tsa/" + RandomTag("xleditor");
    if (!stamping.SetSignatureFile(1, engtest::Signed(signing).c_str()) ||
        !stamping.SignXadesT(0x20, nullptr, url.c_str(), nullptr, nullptr)) {
      return {};
    }
    AnalizeSign inserting;
    if (inserting.SetSign(1, U16(engtest::Signed(stamping))) != 0 ||
        inserting.InsertDataInXadesXL(U16(ValuesBlock(values))) != 0) {
      return {};
    }
    return NarrowFromWide(inserting.GetSign());
  }

  // The saved document verifies with xmlsec1 and xadesjs, and its values read back as given.
  void CheckSaved(const std::string& saved, const Values& values) {
    const fs::path file = m_fixture->Folders().root() / (RandomTag("saved") + ".xades");
    frametest::WriteBytes(file, saved);
    const std::string id = xltest::SignatureId(saved);
    const kz4test::ProcessResult xmlsec = xltest::XmlsecVerify(m_pki, file, id);
    QVERIFY2(xmlsec.exitCode == 0, xmlsec.err.c_str());
    const kz4test::ProcessResult xadesjs = xltest::XadesjsVerify(file);
    if (xadesjs.exitCode != xltest::kNoRegistry) {
      QVERIFY2(xadesjs.exitCode == 0, (xadesjs.out + xadesjs.err).c_str());
    }
    AnalizeSign reading;
    QCOMPARE(reading.SetSign(1, U16(saved)), 0);
    QCOMPARE(reading.VerifySignature(0), 0);
    reading.GetCertificates();
    reading.GetCRLs();
    reading.GetOCSPs();
    QVERIFY(Ders(reading.Certificates()) == values.certificates);
    QVERIFY(Ders(reading.Crls()) == values.crls);
    QVERIFY(Ders(reading.Ocsps()) == values.ocsps);
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
  fs::path m_pki;
  std::string m_thumbprint;
};

QTEST_MAIN(ValidationDataEditorTest)
#include "ValidationDataEditorTest.moc"
