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
#include <QFontMetrics>
#include <QHeaderView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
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

#include "MomentTexts.h"
#include "AnalizeSign.h"
#include "CDialogEditXL.h"
#include "CDialogEditXL2.h"
#include "CDialogEditXLCrl.h"
#include "CDialogEditXLOcsp.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "EngineReasonText.h"
#include "EngineTestText.h"
#include "KZ4ErrorCodes.h"
#include "FolderStore.h"
#include "KZ4XAdES.h"
#include "ProgramLook.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "QtTranslations.h"
#include "ServedFile.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "ValidationDataTestSupport.h"
#include "VerificationPageSupport.h"
#include "ValidationValuesText.h"
#include "WaitDeadline.h"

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

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(" \r\n") + 1);
  return text;
}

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

// The moment as the editor shows every time: on the computer's clock, with its offset.
QString Shown(const Moment& m) {
  std::tm calendar{};
  calendar.tm_year = m.year - 1900;
  calendar.tm_mon = m.month - 1;
  calendar.tm_mday = m.day;
  calendar.tm_hour = m.hour;
  calendar.tm_min = m.minute;
  calendar.tm_sec = m.second;
  return Q(MomentText(::timegm(&calendar)));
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
    m_editor.reset();
    m_analysis.reset();
    m_installed.reset();
    m_dialogs.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void ids_data() {
    // Certificates and values by kind, "x" for an entry without bytes, "=" after a kind for an
    // entry with the bytes of the entry before it; the Ids written.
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
    QTest::newRow("a CRL and a certificate listed again are written once")
        << 1 << "0,2,3,1,3=" << "0,1,2=,3" << ""
        << "Id-CERT-1,Id-CERT-1-0-SIGNER,Id-CERT-1-1,Id-CERT-1-2-ROOT,Id-CERT-1-3-TSA,Id-REV-1,"
           "Id-CRL-1-0-SIGNER,Id-CRL-1-1,Id-CRL-1-3-TSA";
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
      for (QString kind : kinds.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ValidationDataItem item;
        if (kind != QLatin1String("x")) {
          const bool again = kind.endsWith(QLatin1Char('='));
          kind.remove(QLatin1Char('='));
          item.kind = kind.toInt();
          item.der = again && !list.empty()
                         ? list.back().der
                         : std::vector<uint8_t>{0x04, 0x01, static_cast<uint8_t>(list.size())};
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

  // Every cell of a document with both chains, a certificate of no chain, a CRL and an OCSP
  // answer of no certificate; then the row commands without a selected row.
  void cellsAndNoSelection() {
    const Bytes forged = ForeignCrl(Pki("intermediate.der"), 9);
    const Bytes signerAnswer = OcspAnswer("signer.der");
    const Bytes revokedAnswer = OcspAnswer("signer-revoked.der");
    QVERIFY(!forged.empty() && !signerAnswer.empty() && !revokedAnswer.empty());
    OpenEditor(XlDocument("<Faktura/>",
                          {{Pki("signer-expired.der"), Pki("tsa.der"), Pki("root.der"),
                            Pki("signer.der"), Pki("intermediate.der")},
                           {Pki("crl-root.crl.der"), forged, Pki("crl-intermediate.crl.der")},
                           {signerAnswer, revokedAnswer}}));
    const QString noCertificate = Q(EditorText(17));
    const QString noCrl = Q(EditorText(16));
    const QString noOcsp = Q(EditorText(21));
    const QStringList expected[] = {
        {"Jan Kowalski", "KZ4 Test Intermediate CA", Q(EditorText(22)), NextUpdate(Pki("crl-intermediate.crl.der")), ProducedAt(signerAnswer)},
        {"KZ4 Test Intermediate CA", "KZ4 Test Root CA", Q(CertificateText(25)), NextUpdate(Pki("crl-root.crl.der")), noOcsp},
        // A CRL held once shows at every certificate it covers.
        {"KZ4 Test Root CA", "KZ4 Test Root CA", Q(CertificateText(26)), NextUpdate(Pki("crl-root.crl.der")), noOcsp},
        {"KZ4 Test TSA", "KZ4 Test Intermediate CA", Q(EditorText(23)), NextUpdate(Pki("crl-intermediate.crl.der")), noOcsp},
        {"Jan Kowalski Expired", "KZ4 Test Intermediate CA", Q(EditorText(15)),
         NextUpdate(Pki("crl-intermediate.crl.der")), noOcsp},
        {noCertificate, "", "", NextUpdate(forged), ""},
        {noCertificate, "", "", "", ProducedAt(revokedAnswer)},
    };
    QTreeWidget* list = List();
    QCOMPARE(list->topLevelItemCount(), 7);
    for (int row = 0; row < 7; ++row) {
      QStringList cells;
      for (int column = 0; column < 5; ++column) {
        cells.push_back(list->topLevelItem(row)->text(column));
      }
      QCOMPARE(cells, expected[row]);
    }
    QCOMPARE(m_editor->CrlMap(), (std::vector<int>{0, 1, 2, 3, 4, 5, -1}));
    QCOMPARE(m_editor->OcspMap(), (std::vector<int>{0, -1, -1, -1, -1, -1, 1}));

    for (const char* button : {kEditXLEditCertificate, kEditXLEditCrl, kEditXLEditOcsp, kEditXLDelete}) {
      const size_t asked = m_dialogs->AskedCount();
      QTest::mouseClick(Child<QPushButton>(m_editor.get(), button), Qt::LeftButton);
      QCOMPARE(m_dialogs->AskedCount(), asked + 1);
      const MessageRequest request = m_dialogs->AskedSoFar().back().message;
      QVERIFY2(request.text == EditorText(20), button);
      QVERIFY(request.caption.empty());
      QVERIFY(request.buttons == MessageButtons::Ok);
      QCOMPARE(list->topLevelItemCount(), 7);
    }
    QCOMPARE(m_analysis->Certificates().size(), size_t(5));
    QCOMPARE(m_analysis->Crls().size(), size_t(6));
    QCOMPARE(m_analysis->Ocsps().size(), size_t(2));
    m_editor->reject();
  }

  void rolesInTheScreensLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("roles");  // signer, intermediate, root, time-stamp authority
    QTest::newRow("Polish") << 0 << QStringList{"podpisujący", "pośredni", "główny", "wystawca znacznika czasu"};
    QTest::newRow("English") << 2 << QStringList{"signer", "intermediate", "root", "time-stamp authority"};
    QTest::newRow("Russian") << 1 << QStringList{"подписант", "промежуточный", "корневой", "служба штампов"};
  }

  // The role column speaks the screen's language.
  void rolesInTheScreensLanguage() {
    QFETCH(int, language);
    QFETCH(QStringList, roles);
    frametest::UseLanguage(language);
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("tsa.der"), Pki("root.der"), Pki("intermediate.der")},
                                         {},
                                         {}}));
    QStringList shown;
    for (int row = 0; row < List()->topLevelItemCount(); ++row) {
      shown.push_back(List()->topLevelItem(row)->text(kEditXLColumnRole));
    }
    QCOMPARE(shown, roles);
    m_editor->reject();
  }

  // Deleting a CRL of no certificate takes its row away; deleting a certificate's row empties
  // the certificate, its CRL and its OCSP answer, and Save writes none of them; a CRL that still
  // covers another row's certificate stays, written once.
  void deleteRules() {
    const Bytes forged = ForeignCrl(Pki("intermediate.der"), 9);
    const Bytes signerAnswer = OcspAnswer("signer.der");
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der"), Pki("tsa.der")},
                                         {forged, Pki("crl-intermediate.crl.der"), Pki("crl-root.crl.der")},
                                         {signerAnswer}}));
    QTreeWidget* list = List();
    QCOMPARE(list->topLevelItemCount(), 5);
    QCOMPARE(list->topLevelItem(4)->text(0), Q(EditorText(17)));
    const std::u16string& question = g_pScreenTexts[ScreenTextKind::DialogAddCrl][2].text;
    DeleteRow(4);
    // A CRL no other row holds goes with its row, as the question says.
    QCOMPARE(m_dialogs->AskedSoFar().back().message.text, LineOfText(question, 0));
    QCOMPARE(list->topLevelItemCount(), 4);
    // The intermediate's CRL at the signer and the authority, the root's at the intermediate
    // and the root.
    QCOMPARE(m_analysis->Crls().size(), size_t(4));
    QVERIFY(std::none_of(m_analysis->Crls().begin(), m_analysis->Crls().end(),
                         [&](const ValidationDataItem& crl) { return crl.der == forged; }));

    // The signer's row: its certificate, CRL and answer go; the authority's row holds the same
    // CRL, which stays, and the question says so.
    DeleteRow(0);
    QCOMPARE(m_dialogs->AskedSoFar().back().message.text, LineOfText(question, 1));
    QCOMPARE(list->topLevelItemCount(), 3);
    const std::vector<Bytes> left{Pki("crl-intermediate.crl.der"), Pki("crl-root.crl.der"), Pki("crl-root.crl.der")};
    const std::vector<Bytes> shown = Ders(m_analysis->Crls());
    QVERIFY(std::is_permutation(shown.begin(), shown.end(), left.begin(), left.end()));
    QVERIFY(m_analysis->Ocsps().empty());
    for (int row = 0; row < 3; ++row) {
      QVERIFY(list->topLevelItem(row)->text(0) != QLatin1String("Jan Kowalski"));
    }
    const std::vector<Bytes> kept = Ders(m_analysis->Certificates());
    m_editor->OnBnClickedCancel3();
    QCOMPARE(m_editor->result(), int(QDialog::Accepted));
    const std::string saved = NarrowFromWide(m_analysis->GetSign());
    QCOMPARE(xltest::Occurrences(saved, "EncapsulatedX509Certificate Id="), size_t(3));
    QCOMPARE(xltest::Occurrences(saved, "OCSPValues"), size_t(0));
    QCOMPARE(xltest::Occurrences(saved, "EncapsulatedCRLValue Id="), size_t(2));
    CheckSaved(saved, {kept, Ders(m_analysis->Crls()), {}});
  }

  // Delete asks first, in the editor's words: No (or closing the box) keeps the row and its
  // data, Yes empties them.
  void deleteAsksFirst_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("rowsLeft");
    QTest::addColumn<bool>("signerLeft");
    QTest::newRow("No") << int(MessageAnswer::No) << 3 << true;
    QTest::newRow("box closed") << int(MessageAnswer::Cancel) << 3 << true;
    QTest::newRow("Yes") << int(MessageAnswer::Yes) << 2 << false;
  }
  void deleteAsksFirst() {
    QFETCH(int, answer);
    QFETCH(int, rowsLeft);
    QFETCH(bool, signerLeft);
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der")}, {}, {}}));
    m_dialogs->AddMessageAnswer(static_cast<MessageAnswer>(answer));
    const size_t asked = m_dialogs->AskedCount();
    PressOnRow(kEditXLDelete, 0);
    QCOMPARE(m_dialogs->AskedCount(), asked + 1);
    const MessageRequest request = m_dialogs->AskedSoFar().back().message;
    // The signer's row holds no CRL, so the whole question is asked.
    QCOMPARE(request.text, LineOfText(g_pScreenTexts[ScreenTextKind::DialogAddCrl][2].text, 0));
    QCOMPARE(request.caption, EditorText(0));
    QCOMPARE(request.buttons, MessageButtons::YesNo);
    QCOMPARE(List()->topLevelItemCount(), rowsLeft);
    QCOMPARE(List()->topLevelItem(0)->text(0) == QLatin1String("Jan Kowalski"), signerLeft);
    m_editor->reject();
  }

  // An answer emptied by Delete is not written; the answers after it are.
  void emptiedOcspSkipped() {
    const Bytes signerAnswer = OcspAnswer("signer.der");
    const Bytes revokedAnswer = OcspAnswer("signer-revoked.der");
    const Bytes onHoldAnswer = OcspAnswer("signer-onhold.der");
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der")},
                                         {},
                                         {signerAnswer, revokedAnswer, onHoldAnswer}}));
    QTreeWidget* list = List();
    QCOMPARE(list->topLevelItemCount(), 5);
    QCOMPARE(m_editor->OcspMap(), (std::vector<int>{0, -1, -1, 1, 2}));
    DeleteRow(3);
    QCOMPARE(list->topLevelItemCount(), 4);
    m_editor->OnBnClickedCancel3();
    QCOMPARE(m_editor->result(), int(QDialog::Accepted));
    const std::string saved = NarrowFromWide(m_analysis->GetSign());
    const std::vector<std::string> ocspIds = xltest::IdsStartingWith(saved, "Id-OCSP");
    QCOMPARE(ocspIds, (std::vector<std::string>{"Id-OCSP-1-0-SIGNER", "Id-OCSP-0-1-1"}));
    QVERIFY(xltest::ValueOfId(saved, "Id-OCSP-1-0-SIGNER") == signerAnswer);
    QVERIFY(xltest::ValueOfId(saved, "Id-OCSP-0-1-1") == onHoldAnswer);
    CheckSaved(saved, {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der")}, {}, {signerAnswer, onHoldAnswer}});
  }

  void noCertificateLeft_data() {
    QTest::addColumn<bool>("crlLeft");
    QTest::addColumn<QString>("answers");  // Y / N per question asked
    QTest::newRow("nothing left: no question") << false << "";
    QTest::newRow("a CRL left, kept by No, then dropped by Yes") << true << "NY";
  }

  // With no certificate left Save removes every value; revocation values that would go with them
  // are dropped only after the user agreed.
  void noCertificateLeft() {
    QFETCH(bool, crlLeft);
    QFETCH(QString, answers);
    const Bytes foreign = ForeignCrl(Pki("root.der"), 9);
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der")}, crlLeft ? std::vector<Bytes>{foreign} : std::vector<Bytes>{}, {}}));
    DeleteRow(0);
    QCOMPARE(List()->topLevelItemCount(), crlLeft ? 1 : 0);
    const std::u16string before = m_analysis->GetSign();
    for (const QChar answer : answers) {
      m_dialogs->AddMessageAnswer(answer == QLatin1Char('Y') ? MessageAnswer::Yes : MessageAnswer::No);
    }
    const size_t asked = m_dialogs->AskedCount();
    if (answers.startsWith(QLatin1Char('N'))) {
      m_editor->OnBnClickedCancel3();
      QVERIFY(m_editor->isVisible());
      QVERIFY(m_analysis->GetSign() == before);
    }
    m_editor->OnBnClickedCancel3();
    QCOMPARE(m_editor->result(), int(QDialog::Accepted));
    QCOMPARE(m_dialogs->AskedCount(), asked + static_cast<size_t>(answers.size()));
    // The questions Save asked, after the one Delete asked.
    const std::vector<ScriptedDialogServices::Asked> all = m_dialogs->AskedSoFar();
    for (auto question = all.begin() + static_cast<std::ptrdiff_t>(asked); question != all.end(); ++question) {
      QVERIFY(question->message.text == CertificateText(5));
      QVERIFY(question->message.caption == EditorText(0));
      QVERIFY(question->message.buttons == MessageButtons::YesNo);
      QVERIFY(question->message.icon == MessageIcon::Question);
    }
    const std::string saved = NarrowFromWide(m_analysis->GetSign());
    QCOMPARE(xltest::Occurrences(saved, "CertificateValues"), size_t(0));
    QCOMPARE(xltest::Occurrences(saved, "RevocationValues"), size_t(0));
    CheckSaved(saved, {});
  }

  // Values an archive time stamp covers cannot be taken out: Save says so, in the words of the
  // extension page's note rather than as a failure without words, and closes with Cancel, the
  // document unchanged.
  void saveRefusedUnderArchiveStamp() {
    const std::string document = XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der")}, {}, {}});
    QVERIFY(!document.empty());
    KZ4XAdES archiving;
    const std::string url = "http://127.0.0.1:" + std::to_string(*kz4test::ResponderPort("tsa")) +
                            "/tsa/" + RandomTag("archive");
    QVERIFY(archiving.SignXadesA(1, document.c_str(), url.c_str(), nullptr, nullptr));
    OpenEditor(engtest::Signed(archiving));
    const std::u16string before = m_analysis->GetSign();
    m_editor->OnBnClickedCancel3();
    QCOMPARE(m_editor->result(), int(QDialog::Rejected));
    QCOMPARE(m_dialogs->AskedCount(), size_t(1));
    const MessageRequest error = m_dialogs->AskedSoFar().back().message;
    QVERIFY(error.text == g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][0].text);
    QVERIFY(error.text != EngineReasonText(KZ4ER_INTERNAL_ERROR));
    QVERIFY(error.caption == EditorText(0));
    QVERIFY(error.icon == MessageIcon::Error);
    QVERIFY(m_analysis->GetSign() == before);
  }

  // Add: the certificate dialog reads a PEM file, shows it and saves it into the new entry; the
  // editor orders it in as the chain's root and Save writes it. Add cancelled adds nothing.
  void addCertificate() {
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der")}, {}, {}}));
    QCOMPARE(List()->topLevelItemCount(), 2);
    bool opened = false;
    WhenModal<CDialogEditXL2>(this, opened, [](CDialogEditXL2& dialog) { dialog.OnBnClickedCancel(); });
    QTest::mouseClick(Child<QPushButton>(m_editor.get(), kEditXLAdd), Qt::LeftButton);
    QVERIFY(opened);
    QCOMPARE(List()->topLevelItemCount(), 2);
    QCOMPARE(m_analysis->Certificates().size(), size_t(2));

    m_dialogs->AddFileAnswer(U16((m_pki / "root.crt").string()));
    QStringList shown;
    WhenModal<CDialogEditXL2>(this, opened, [&](CDialogEditXL2& dialog) {
      QTest::mouseClick(Child<QPushButton>(&dialog, kItemFetch), Qt::LeftButton);
      for (const char* name : {kItemText1, kItemText2, kItemText3}) {
        shown.push_back(Child<QLabel>(&dialog, name)->text());
      }
      QTest::mouseClick(Child<QPushButton>(&dialog, kItemSave), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(m_editor.get(), kEditXLAdd), Qt::LeftButton);
    QVERIFY(opened);
    QCOMPARE(shown, (QStringList{"KZ4 Test Root CA", "KZ4 Test Root CA", Validity("root.der")}));
    const MessageRequest saved = m_dialogs->AskedSoFar().back().message;
    QVERIFY(saved.text == CertificateText(12));
    QVERIFY(saved.caption == CertificateText(13));
    QVERIFY(saved.icon == MessageIcon::Information);
    QCOMPARE(List()->topLevelItemCount(), 3);
    QCOMPARE(List()->topLevelItem(2)->text(kEditXLColumnRole), Q(CertificateText(26)));
    m_editor->OnBnClickedCancel3();
    QCOMPARE(m_editor->result(), int(QDialog::Accepted));
    CheckSaved(NarrowFromWide(m_analysis->GetSign()),
               {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der")}, {}, {}});
  }

  void revocationForRowWithout_data() {
    QTest::addColumn<bool>("saved");  // Save pressed in the CRL dialog, else Cancel
    QTest::newRow("CRL loaded and saved") << true;
    QTest::newRow("CRL loaded, dialog cancelled") << false;
  }

  // A CRL loaded from a file for a certificate row that had none is saved into a new entry: the
  // dialog closes, the row shows the CRL and Save writes it. Cancelled, no entry is left behind.
  void revocationForRowWithout() {
    QFETCH(bool, saved);
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der")}, {}, {}}));
    QCOMPARE(m_editor->CrlMap(), (std::vector<int>{-1, -1, -1}));
    m_dialogs->AddFileAnswer(U16((m_pki / "crl-intermediate.crl.der").string()));
    bool opened = false;
    bool closedBySave = false;
    WhenModal<CDialogEditXLCrl>(this, opened, [&](CDialogEditXLCrl& dialog) {
      Child<QComboBox>(&dialog, kItemSource)->setCurrentIndex(kItemSourceFile);
      QTest::mouseClick(Child<QPushButton>(&dialog, kItemFetch), Qt::LeftButton);
      QVERIFY(dialog.m_buffer == Pki("crl-intermediate.crl.der"));
      if (saved) {
        QTest::mouseClick(Child<QPushButton>(&dialog, kItemSave), Qt::LeftButton);
        closedBySave = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
      }
    });
    PressOnRow(kEditXLEditCrl, 0);
    QVERIFY(opened);
    QCOMPARE(closedBySave, saved);
    if (!saved) {
      QVERIFY(m_analysis->Crls().empty());
      QCOMPARE(List()->topLevelItem(0)->text(kEditXLColumnCrl), Q(EditorText(16)));
      return;
    }
    const MessageRequest confirmation = m_dialogs->AskedSoFar().back().message;
    QVERIFY(confirmation.text == CrlText(23));
    QVERIFY(confirmation.icon == MessageIcon::Information);
    QVERIFY(Ders(m_analysis->Crls()) == std::vector<Bytes>{Pki("crl-intermediate.crl.der")});
    // Ordered to the certificate its issuer signed: the signer's row.
    QCOMPARE(m_editor->CrlMap()[0], 0);
    QCOMPARE(List()->topLevelItem(0)->text(kEditXLColumnCrl), NextUpdate(Pki("crl-intermediate.crl.der")));
    m_editor->OnBnClickedCancel3();
    QCOMPARE(m_editor->result(), int(QDialog::Accepted));
    CheckSaved(NarrowFromWide(m_analysis->GetSign()),
               {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der")}, {Pki("crl-intermediate.crl.der")}, {}});
  }

  void certificateFromFile_data() {
    QTest::addColumn<QString>("content");  // der, pem, base64, garbage, missing
    QTest::addColumn<bool>("chosen");      // the file chooser answered, else cancelled
    QTest::addColumn<int>("message");      // text of the message, -1 none
    QTest::newRow("DER chosen") << "der" << true << -1;
    QTest::newRow("base64 chosen") << "base64" << true << -1;
    QTest::newRow("PEM typed, chooser cancelled") << "pem" << false << -1;
    QTest::newRow("no certificate") << "garbage" << true << 16;
    QTest::newRow("missing file typed") << "missing" << false << 18;
  }

  // The file source: what the chooser gives, else the typed address, read and shown; a file that
  // cannot be read keeps the value held before.
  void certificateFromFile() {
    QFETCH(QString, content);
    QFETCH(bool, chosen);
    QFETCH(int, message);
    const fs::path file = m_fixture->Folders().root() / ("value-" + content.toStdString() + ".cer");
    const Bytes der = Pki("signer.der");
    if (content == QLatin1String("der")) {
      frametest::WriteBytes(file, Text(der));
    } else if (content == QLatin1String("base64")) {
      frametest::WriteBytes(file, kz4test::RunProcess({"openssl", "base64"}, Text(der)).out);
    } else if (content == QLatin1String("pem")) {
      frametest::WriteBytes(file, frametest::ReadFile(m_pki / "signer.crt"));
    } else if (content == QLatin1String("garbage")) {
      frametest::WriteBytes(file, "not a certificate");
    }
    CDialogEditXL2 dialog;
    dialog.m_buffer = Pki("tsa.der");
    dialog.open();
    QCOMPARE(Child<QLabel>(&dialog, kItemText1)->text(), QStringLiteral("KZ4 Test TSA"));
    QCOMPARE(Child<QComboBox>(&dialog, kItemSource)->currentIndex(), kItemSourceFile);
    if (chosen) {
      m_dialogs->AddFileAnswer(U16(file.string()));
    } else {
      m_dialogs->AddFileAnswer(std::nullopt);
      Child<QLineEdit>(&dialog, kItemAddress)->setText(QString::fromStdString("file://" + file.string()));
    }
    dialog.OnBnClickedButton1();
    const std::vector<ScriptedDialogServices::Asked> asked = m_dialogs->AskedSoFar();
    QVERIFY(asked.front().kind == ScriptedDialogServices::Asked::Kind::OpenFile);
    QVERIFY(asked.front().file.filter == u"cer (*.cer)|*.cer|*.*|*.*|");
    if (message < 0) {
      QCOMPARE(asked.size(), size_t(1));
      QVERIFY(dialog.m_buffer == der);
      QCOMPARE(Child<QLabel>(&dialog, kItemText1)->text(), QStringLiteral("Jan Kowalski"));
      QCOMPARE(Child<QLabel>(&dialog, kItemText2)->text(), QStringLiteral("KZ4 Test Intermediate CA"));
      QCOMPARE(Child<QLabel>(&dialog, kItemText3)->text(), Validity("signer.der"));
    } else {
      QCOMPARE(asked.size(), size_t(2));
      QVERIFY(asked.back().message.text == CertificateText(message));
      QVERIFY(asked.back().message.caption == CertificateText(17));
      QVERIFY(asked.back().message.icon == MessageIcon::Error);
      // A file that cannot be opened keeps the value; one that holds no certificate drops it.
      QVERIFY(dialog.m_buffer == (content == QLatin1String("missing") ? Pki("tsa.der") : Bytes()));
    }
    dialog.reject();
  }

  // Saving the value the entry holds closes the certificate dialog at once and leaves the CRL
  // dialog open; Delete asks with the name pairs, last first, and empties the entry on Yes.
  void saveSameAndDelete() {
    ValidationDataItem certificate{0, 0, Pki("signer.der"), {}, {}, {"C", "PL", "O", "KZ4 Test", "CN", "Jan Kowalski"}, {}};
    {
      CDialogEditXL2 dialog;
      dialog.SetEntry(&certificate);
      dialog.open();
      dialog.OnBnClickedOk();
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QVERIFY(!dialog.isVisible());
    }
    ValidationDataItem crl{0, 0, Pki("crl-intermediate.crl.der"), {}, {}, {}, {}};
    {
      CDialogEditXLCrl dialog;
      dialog.SetEntry(&crl);
      dialog.open();
      dialog.OnBnClickedOk();
      QVERIFY(dialog.isVisible());
      dialog.reject();
    }
    QCOMPARE(m_dialogs->AskedCount(), size_t(0));

    CDialogEditXL2 dialog;
    dialog.SetEntry(&certificate);
    dialog.open();
    m_dialogs->AddMessageAnswer(MessageAnswer::No);
    m_dialogs->AddMessageAnswer(MessageAnswer::Yes);
    QTest::mouseClick(Child<QPushButton>(&dialog, kItemDelete), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY(certificate.der == Pki("signer.der"));
    const MessageRequest question = m_dialogs->AskedSoFar().back().message;
    QVERIFY(question.text ==
            CertificateText(14) + u"CN = 'Jan Kowalski'\r\nO = 'KZ4 Test'\r\nC = 'PL'\r\n?");
    QVERIFY(question.caption == CertificateText(15));
    QVERIFY(question.buttons == MessageButtons::YesNo);
    QVERIFY(question.icon == MessageIcon::Question);
    QTest::mouseClick(Child<QPushButton>(&dialog, kItemDelete), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(certificate.der.empty() && certificate.subjectParts.empty());
    QCOMPARE(certificate.kind, -1);

    // The CRL dialog asks with the CRL issuer's pairs.
    CDialogEditXLCrl crlDialog;
    crlDialog.SetEntry(&crl);
    crlDialog.open();
    m_dialogs->AddMessageAnswer(MessageAnswer::No);
    crlDialog.OnBnClickedDelete();
    QVERIFY(m_dialogs->AskedSoFar().back().message.text ==
            CrlText(21) + u"CN = 'KZ4 Test Intermediate CA'\r\nO = 'KZ4 Test'\r\nC = 'PL'\r\n?");
    crlDialog.reject();
  }

  void fetchOverHttp_data() {
    QTest::addColumn<bool>("crl");
    QTest::addColumn<QString>("served");  // test PKI file, or empty: nothing at the address
    QTest::addColumn<int>("message");
    QTest::newRow("certificate") << false << "signer.der" << -1;
    QTest::newRow("CRL") << true << "crl-intermediate.crl.der" << -1;
    QTest::newRow("certificate not there") << false << "" << 20;
    QTest::newRow("CRL not there") << true << "" << 16;
  }

  // The HTTP source of the certificate and CRL dialogs, against the loopback HTTP server.
  void fetchOverHttp() {
    QFETCH(bool, crl);
    QFETCH(QString, served);
    QFETCH(int, message);
    const auto ports = kz4test::HttpPorts();
    if (!ports) {
      QSKIP("loopback HTTP server not running (KZ4_TEST_ENV)");
    }
    const std::string bytes = served.isEmpty() ? std::string() : frametest::ReadFile(m_pki / served.toStdString());
    kz4test::ServedFile file(crl ? "fetched.crl" : "fetched.cer", bytes);
    const std::string path = served.isEmpty() ? "/files/" + RandomTag("absent") : file.path();
    std::unique_ptr<ValidationItemDialog> dialog;
    if (crl) {
      dialog = std::make_unique<CDialogEditXLCrl>();
    } else {
      dialog = std::make_unique<CDialogEditXL2>();
    }
    dialog->open();
    Child<QComboBox>(dialog.get(), kItemSource)->setCurrentIndex(kItemSourceHttp);
    Child<QLineEdit>(dialog.get(), kItemAddress)
        ->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(ports->http) + path));
    QTest::mouseClick(Child<QPushButton>(dialog.get(), kItemFetch), Qt::LeftButton);
    QVERIFY(kz4test::HttpServerLogMentions(path));
    if (message < 0) {
      QCOMPARE(m_dialogs->AskedCount(), size_t(0));
      QVERIFY(dialog->m_buffer == Bytes(bytes.begin(), bytes.end()));
      const QString first = Child<QLabel>(dialog.get(), kItemText1)->text();
      if (crl) {
        QCOMPARE(first, QStringLiteral("KZ4 Test Intermediate CA"));
        QCOMPARE(Child<QLabel>(dialog.get(), kItemText2)->text(), CrlDate(Pki(served.toStdString()), "-lastupdate", "lastUpdate="));
        QCOMPARE(Child<QLabel>(dialog.get(), kItemText3)->text(), CrlDate(Pki(served.toStdString()), "-nextupdate", "nextUpdate="));
      } else {
        QCOMPARE(first, QStringLiteral("Jan Kowalski"));
      }
    } else {
      QCOMPARE(m_dialogs->AskedCount(), size_t(1));
      const MessageRequest error = m_dialogs->AskedSoFar().back().message;
      QVERIFY(error.text == (crl ? CrlText(message) : CertificateText(message)));
      QVERIFY(error.caption == (crl ? CrlText(15) : CertificateText(17)));
      QVERIFY(error.icon == MessageIcon::Error);
      QVERIFY(dialog->m_buffer.empty());
    }
    dialog->reject();
  }

  // The OCSP server source asks nothing before a certificate and its issuer are chosen; then it
  // asks the loopback responder about them, shows the answer and saves it into the entry.
  void ocspFromServer() {
    const auto port = kz4test::ResponderPort("ocsp");
    if (!port) {
      QSKIP("loopback OCSP responder not running (KZ4_TEST_ENV)");
    }
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der")}, {}, {}}));
    const std::string path = "/ocsp/keep/" + RandomTag("editor");
    ValidationDataItem entry{0, -1, {}, {}, {}, {}, {}};
    CDialogEditXLOcsp dialog(m_editor.get());
    dialog.SetEntry(&entry);
    dialog.SetCertificateNames({u"Jan Kowalski", u"KZ4 Test Intermediate CA", u"KZ4 Test Root CA"});
    dialog.open();
    auto* subject = Child<QComboBox>(&dialog, kItemSubject);
    auto* issuer = Child<QComboBox>(&dialog, kItemIssuer);
    QCOMPARE(subject->count(), 3);
    QCOMPARE(issuer->itemText(2), QStringLiteral("KZ4 Test Root CA"));
    QCOMPARE(Child<QComboBox>(&dialog, kItemSource)->currentIndex(), kItemSourceHttp);
    Child<QLineEdit>(&dialog, kItemAddress)
        ->setText(QString::fromStdString("http://127.0.0.1:" + std::to_string(*port) + path));
    QTest::mouseClick(Child<QPushButton>(&dialog, kItemFetch), Qt::LeftButton);
    QCOMPARE(m_dialogs->AskedCount(), size_t(1));
    QVERIFY(m_dialogs->AskedSoFar().back().message.text == OcspText(15));
    QVERIFY(m_dialogs->AskedSoFar().back().message.caption == OcspText(13));
    subject->setCurrentIndex(0);
    QTest::mouseClick(Child<QPushButton>(&dialog, kItemFetch), Qt::LeftButton);
    QCOMPARE(m_dialogs->AskedCount(), size_t(2));
    QVERIFY(m_dialogs->AskedSoFar().back().message.text == OcspText(16));
    QVERIFY(!kz4test::OcspServerLogMentions(path));

    issuer->setCurrentIndex(1);
    QTest::mouseClick(Child<QPushButton>(&dialog, kItemFetch), Qt::LeftButton);
    QCOMPARE(m_dialogs->AskedCount(), size_t(2));
    QVERIFY(kz4test::OcspServerLogMentions(path));
    QVERIFY(!dialog.m_buffer.empty());
    QCOMPARE(Child<QLabel>(&dialog, kItemText1)->text(), QStringLiteral("KZ4 Test Intermediate CA"));
    QCOMPARE(Child<QLabel>(&dialog, kItemText2)->text(), ProducedAtShown(dialog.m_buffer));
    QCOMPARE(Child<QLabel>(&dialog, kItemText3)->text().toUpper().remove(QRegularExpression("^(00)+")),
             SerialOf("signer"));

    QTest::mouseClick(Child<QPushButton>(&dialog, kItemSave), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(m_dialogs->AskedSoFar().back().message.text == OcspText(21));
    QVERIFY(entry.der == dialog.m_buffer);
    QCOMPARE(entry.issuerParts.size(), size_t(4));
    QCOMPARE(QString::fromStdString(entry.issuerParts[3]), ProducedAt(entry.der));
    m_editor->reject();
  }

  void install_data() {
    QTest::addColumn<QString>("value");  // test PKI file, or "forged"
    QTest::addColumn<bool>("crl");
    QTest::addColumn<bool>("installed");
    QTest::newRow("certificate") << "tsa.der" << false << true;
    QTest::newRow("CRL of the intermediate") << "crl-intermediate.crl.der" << true << true;
    QTest::newRow("CRL signed by a foreign key") << "forged" << true << false;
  }

  // Install puts the value into the current user's "CA" store, never into "ROOT"; a CRL that no
  // certificate of the stores signed is refused.
  void install() {
    QFETCH(QString, value);
    QFETCH(bool, crl);
    QFETCH(bool, installed);
    const Bytes der = value == QLatin1String("forged") ? ForeignCrl(Pki("intermediate.der"), 9)
                                                       : Pki(value.toStdString());
    const auto rootBefore = StoreContents("ROOT");
    const auto caBefore = StoreContents("CA");
    std::unique_ptr<ValidationItemDialog> dialog;
    if (crl) {
      dialog = std::make_unique<CDialogEditXLCrl>();
    } else {
      dialog = std::make_unique<CDialogEditXL2>();
    }
    dialog->m_buffer = der;
    dialog->open();
    QTest::mouseClick(Child<QPushButton>(dialog.get(), kItemInstall), Qt::LeftButton);
    QCOMPARE(m_dialogs->AskedCount(), size_t(1));
    const MessageRequest told = m_dialogs->AskedSoFar().back().message;
    const auto text = [crl](int certificateEntry, int crlEntry) {
      return crl ? CrlText(crlEntry) : CertificateText(certificateEntry);
    };
    QVERIFY(told.text == (installed ? text(23, 13) : text(22, 11)));
    QVERIFY(told.caption == text(24, 12));
    QVERIFY(told.icon == (installed ? MessageIcon::Information : MessageIcon::Error));
    QVERIFY(StoreContents("ROOT") == rootBefore);
    std::vector<Bytes> caAfter = StoreContents("CA");
    QCOMPARE(caAfter.size(), caBefore.size() + (installed ? 1 : 0));
    QCOMPARE(std::find(caAfter.begin(), caAfter.end(), der) != caAfter.end(), installed);
    dialog->reject();
  }

  void languageTexts_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  // Titles and captions in every language, each whole on its control.
  void languageTexts() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    CDialogEditXL editor;
    editor.open();
    QCOMPARE(editor.windowTitle(), Q(EditorText(0)));
    QCOMPARE(Child<QGroupBox>(&editor, kEditXLGroup)->title(), Q(EditorText(1)));
    const std::pair<const char*, int> buttons[] = {{kEditXLEditCertificate, 2}, {kEditXLEditCrl, 3},
                                                   {kEditXLEditOcsp, 4}, {kEditXLAdd, 5},
                                                   {kEditXLDelete, 6}, {kEditXLSave, 7}, {kEditXLCancel, 8}};
    for (const auto& [name, entry] : buttons) {
      QCOMPARE(Child<QPushButton>(&editor, name)->text(), Q(EditorText(entry)));
    }
    auto* list = Child<QTreeWidget>(&editor, kEditXLList);
    const QFontMetrics headingMetrics(list->header()->font());
    for (int column = 0; column < 5; ++column) {
      const QString heading = list->headerItem()->text(column);
      QCOMPARE(heading, Q(EditorText(9 + column)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      // Each line of a heading, with the section's margins, stands whole in its column.
      for (const QString& line : heading.split(QLatin1Char('\n'))) {
        QVERIFY2(headingMetrics.horizontalAdvance(line) + 8 <= list->header()->sectionSize(column), qPrintable(line));
      }
    }
    CheckFits(editor);
    editor.reject();

    CDialogEditXL2 certificate;
    CDialogEditXLCrl crl;
    CDialogEditXLOcsp ocsp(nullptr);
    const struct {
      ValidationItemDialog* dialog;
      ScreenTextKind kind;
      std::vector<std::pair<const char*, int>> controls;
    } dialogs[] = {
        {&certificate, ScreenTextKind::DialogEditXL2,
         {{kItemCaption1, 2}, {kItemCaption2, 3}, {kItemCaption3, 4}, {kItemFetch, 6}, {kItemShow, 7},
          {kItemInstall, 8}, {kItemSave, 9}, {kItemDelete, 10}, {kItemCancel, 11}}},
        {&crl, ScreenTextKind::DialogEditXLCrl,
         {{kItemCaption1, 2}, {kItemCaption2, 3}, {kItemCaption3, 4}, {kItemShow, 5}, {kItemInstall, 6},
          {kItemFetch, 7}, {kItemSave, 8}, {kItemDelete, 9}, {kItemCancel, 10}}},
        {&ocsp, ScreenTextKind::DialogEditXLOcsp,
         {{kItemCaption1, 2}, {kItemCaption2, 3}, {kItemCaption3, 4}, {kItemSubjectCaption, 6},
          {kItemIssuerCaption, 7}, {kItemFetch, 8}, {kItemSave, 9}, {kItemDelete, 10}, {kItemCancel, 11}}},
    };
    for (const auto& item : dialogs) {
      const auto text = [&](int entry) { return Q(g_pScreenTexts[item.kind][entry].text); };
      item.dialog->open();
      QCOMPARE(item.dialog->windowTitle(), text(0));
      QCOMPARE(Child<QGroupBox>(item.dialog, kItemDataGroup)->title(), text(1));
      for (const auto& [name, entry] : item.controls) {
        auto* control = item.dialog->findChild<QWidget*>(QLatin1String(name));
        const QString shown = qobject_cast<QLabel*>(control) != nullptr
                                  ? qobject_cast<QLabel*>(control)->text()
                                  : qobject_cast<QPushButton*>(control)->text();
        // A caption's entry may carry further lines for its dialog's own texts.
        QCOMPARE(shown, Q(LineOfText(g_pScreenTexts[item.kind][entry].text, 0)));
      }
      CheckFits(*item.dialog);
      item.dialog->reject();
    }
  }

  // The handlers' log lines.
  void logLines() {
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der")}, {}, {}}));
    DeleteRow(0);
    m_editor->OnBnClickedCancel();
    CDialogEditXL2 dialog;
    dialog.open();
    dialog.OnBnClickedOk();
    dialog.OnBnClickedCancel();
    const std::string log = m_fixture->LogText();
    size_t at = 0;
    for (const char* line : {"start CDialogEditXL::OnInitDialog", "start AnalizeSign::GetCertificates",
                             "start CDialogEditXL::OnBnClickedButton13", "end CDialogEditXL::OnBnClickedButton13",
                             "start CDialogEditXL::OnBnClickedCancel", "end CDialogEditXL::OnBnClickedCancel",
                             "start CDialogEditXL2::OnBnClickedOk", "end CDialogEditXL2::OnBnClickedOk",
                             "start CDialogEditXL2::OnBnClickedCancel", "end CDialogEditXL2::OnBnClickedCancel"}) {
      at = log.find(line, at);
      QVERIFY2(at != std::string::npos, line);
    }
  }

  void timesInTheComputersZone_data() {
    QTest::addColumn<QString>("tz");
    QTest::addColumn<QStringList>("offsets");  // the zone's offsets (winter, summer)
    QTest::newRow("New York") << "America/New_York" << QStringList{"UTC-05:00", "UTC-04:00"};
    QTest::newRow("Tokyo") << "Asia/Tokyo" << QStringList{"UTC+09:00"};
    QTest::newRow("UTC") << "UTC" << QStringList{"UTC"};
  }

  // Every time the item dialogs show is on the computer's clock with its offset, as the
  // verification page shows its times: the CRL's dates, the certificate's validity (each moment
  // with its own), the answer's production time; the list's cells stay UTC under headings that
  // say so.
  void timesInTheComputersZone() {
    QFETCH(QString, tz);
    QFETCH(QStringList, offsets);
    const verifypagetest::ScopedZone inZone(tz.toLatin1().constData());
    const Bytes crlBytes = Pki("crl-intermediate.crl.der");
    const Bytes answer = OcspAnswer("signer.der");
    QVERIFY(!answer.empty());
    OpenEditor(XlDocument("<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der")}, {crlBytes}, {answer}}));
    const auto zoned = [&offsets](const QString& text) {
      return std::any_of(offsets.begin(), offsets.end(), [&text](const QString& offset) { return text.endsWith(offset); });
    };
    // The list's cells are UTC, as their columns' headings say.
    QCOMPARE(List()->topLevelItem(0)->text(kEditXLColumnCrl), NextUpdate(crlBytes));
    QCOMPARE(List()->topLevelItem(0)->text(kEditXLColumnOcsp), ProducedAt(answer));
    QVERIFY(List()->headerItem()->text(kEditXLColumnCrl).contains(QLatin1String("(UTC)")));
    QVERIFY(List()->headerItem()->text(kEditXLColumnOcsp).contains(QLatin1String("(UTC)")));
    ValidationDataItem certificate = m_analysis->Certificates()[0];
    ValidationDataItem crl = m_analysis->Crls()[0];
    ValidationDataItem ocsp = m_analysis->Ocsps()[0];
    CDialogEditXLCrl crlDialog(m_editor.get());
    crlDialog.SetEntry(&crl);
    crlDialog.open();
    const QString thisUpdate = Child<QLabel>(&crlDialog, kItemText2)->text();
    const QString nextUpdate = Child<QLabel>(&crlDialog, kItemText3)->text();
    QCOMPARE(thisUpdate, CrlDate(crlBytes, "-lastupdate", "lastUpdate="));
    QCOMPARE(nextUpdate, CrlDate(crlBytes, "-nextupdate", "nextUpdate="));
    QVERIFY2(zoned(thisUpdate) && zoned(nextUpdate), qPrintable(thisUpdate + " | " + nextUpdate));
    // With its hour's leading zero.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC")).match(thisUpdate).hasMatch(),
             qPrintable(thisUpdate));
    crlDialog.reject();
    CDialogEditXL2 certificateDialog(m_editor.get());
    certificateDialog.SetEntry(&certificate);
    certificateDialog.open();
    const QString validity = Child<QLabel>(&certificateDialog, kItemText3)->text();
    QCOMPARE(validity, Validity("signer.der"));
    QVERIFY2(zoned(validity) && validity.count(QStringLiteral(" UTC")) == 2, qPrintable(validity));
    certificateDialog.reject();
    CDialogEditXLOcsp ocspDialog(m_editor.get(), m_editor.get());
    ocspDialog.SetEntry(&ocsp);
    ocspDialog.open();
    const QString producedAt = Child<QLabel>(&ocspDialog, kItemText2)->text();
    QCOMPARE(producedAt, ProducedAtShown(answer));
    QVERIFY2(zoned(producedAt), qPrintable(producedAt));
    ocspDialog.reject();
    m_editor->reject();
  }

  // Pictures of the editor with rows and of each item dialog with a value, in Polish, English
  // and Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    const std::string document = XlDocument(
        "<Faktura/>", {{Pki("signer.der"), Pki("intermediate.der"), Pki("root.der"), Pki("tsa.der"), Pki("signer-expired.der")},
                       {Pki("crl-intermediate.crl.der"), Pki("crl-root.crl.der"), ForeignCrl(Pki("intermediate.der"), 9)},
                       {OcspAnswer("signer.der"), OcspAnswer("signer-revoked.der")}});
    QVERIFY(!document.empty());
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      OpenEditor(document);
      QVERIFY(QTest::qWaitForWindowExposed(m_editor.get(), kz4test::kWaitDeadlineMs));
      List()->setCurrentItem(List()->topLevelItem(0));
      QVERIFY(m_editor->grab().save(folder + QStringLiteral("/xl-editor-%1.png").arg(suffix)));
      ValidationDataItem certificate = m_analysis->Certificates()[0];
      ValidationDataItem crl = m_analysis->Crls()[0];
      ValidationDataItem ocsp = m_analysis->Ocsps()[0];
      CDialogEditXL2 certificateDialog(m_editor.get());
      certificateDialog.SetEntry(&certificate);
      CDialogEditXLCrl crlDialog(m_editor.get());
      crlDialog.SetEntry(&crl);
      CDialogEditXLOcsp ocspDialog(m_editor.get(), m_editor.get());
      ocspDialog.SetEntry(&ocsp);
      ocspDialog.SetCertificateNames({u"Jan Kowalski", u"KZ4 Test Intermediate CA", u"KZ4 Test Root CA"});
      const std::pair<ValidationItemDialog*, const char*> pictures[] = {
          {&certificateDialog, "certificate"}, {&crlDialog, "crl"}, {&ocspDialog, "ocsp"}};
      for (const auto& [dialog, name] : pictures) {
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, kz4test::kWaitDeadlineMs));
        QVERIFY(dialog->grab().save(folder + QStringLiteral("/xl-item-%1-%2.png").arg(name, suffix)));
        dialog->reject();
      }
      // The question Delete asks, drawn as the program's box draws it.
      m_dialogs->AddMessageAnswer(MessageAnswer::No);
      PressOnRow(kEditXLDelete, 0);
      const MessageRequest asked = m_dialogs->AskedSoFar().back().message;
      QCOMPARE(asked.buttons, MessageButtons::YesNo);
      LoadQtTranslations(language);
      QMessageBox box(QMessageBox::Question, Q(asked.caption), Q(asked.text), QMessageBox::Yes | QMessageBox::No);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
      QVERIFY(box.grab().save(folder + QStringLiteral("/xl-editor-delete-%1.png").arg(suffix)));
      box.close();
      m_editor->reject();
    }
    LoadQtTranslations(0);
  }

 private:
  Bytes Pki(const std::string& name) const { return FileBytes(m_pki / name); }

  QTreeWidget* List() const { return Child<QTreeWidget>(m_editor.get(), kEditXLList); }

  // The editor on the document, shown.
  void OpenEditor(const std::string& document) {
    QVERIFY(!document.empty());
    m_editor.reset();
    m_analysis = std::make_unique<AnalizeSign>();
    QCOMPARE(m_analysis->SetSign(1, U16(document)), 0);
    m_editor = std::make_unique<CDialogEditXL>();
    m_editor->SetAnalysis(m_analysis.get());
    m_editor->open();
  }

  // Selects the row and presses the button.
  void PressOnRow(const char* button, int row) {
    List()->setCurrentItem(List()->topLevelItem(row));
    QTest::mouseClick(Child<QPushButton>(m_editor.get(), button), Qt::LeftButton);
  }

  // Presses Delete on the row and answers its question with Yes.
  void DeleteRow(int row) {
    m_dialogs->AddMessageAnswer(MessageAnswer::Yes);
    PressOnRow(kEditXLDelete, row);
  }

  // The loopback responder's answer about the test PKI certificate (issued by the intermediate).
  Bytes OcspAnswer(const std::string& certificate) {
    const auto port = kz4test::ResponderPort("ocsp");
    if (!port) {
      return {};
    }
    const Bytes subject = Pki(certificate);
    const Bytes issuer = Pki("intermediate.der");
    const std::string url =
        "http://127.0.0.1:" + std::to_string(*port) + "/ocsp/keep/" + RandomTag("answer");
    Bytes answer(64 * 1024);
    int32_t status = -1;
    KZ4XAdES asking;
    const int32_t length = asking.GetOcsp(url.c_str(), subject.data(), static_cast<uint32_t>(subject.size()),
                                          issuer.data(), static_cast<uint32_t>(issuer.size()), answer.data(),
                                          static_cast<uint32_t>(answer.size()), status);
    answer.resize(static_cast<size_t>(std::max(length, 0)));
    return answer;
  }

  // openssl's words on a value written to a file of the test.
  std::string Openssl(const Bytes& value, std::vector<std::string> argv) {
    const fs::path file = m_fixture->Folders().root() / RandomTag("value");
    frametest::WriteBytes(file, Text(value));
    std::replace(argv.begin(), argv.end(), std::string("FILE"), file.string());
    return kz4test::RunProcess(argv).out;
  }

  // The editor's CRL cell: the next update as openssl reads it (UTC, as its column's heading says).
  QString NextUpdate(const Bytes& crl) {
    return Formatted("%.04d-%.02d-%.02d %.02d:%.02d:%.02d",
                     OpensslMoment(AfterLabel(Openssl(crl, {"openssl", "crl", "-inform", "DER", "-in", "FILE", "-noout", "-nextupdate"}), "nextUpdate=")));
  }

  // A CRL date as the CRL dialog shows it.
  QString CrlDate(const Bytes& crl, const char* option, const char* label) {
    return Shown(OpensslMoment(AfterLabel(Openssl(crl, {"openssl", "crl", "-inform", "DER", "-in", "FILE", "-noout", option}), label)));
  }

  // An answer's produced-at time as the editor shows it.
  QString ProducedAtShown(const Bytes& answer) {
    return Q(ShownDateText(ProducedAt(answer).toStdU16String()));
  }

  // An answer's produced-at time as openssl reads it, in the form of the analysis object.
  QString ProducedAt(const Bytes& answer) {
    return Formatted("%.04d-%.02d-%.02d %.02d:%.02d:%.02d",
                     OpensslMoment(AfterLabel(Openssl(answer, {"openssl", "ocsp", "-respin", "FILE", "-resp_text", "-noverify"}), "Produced At: ")));
  }

  // The certificate dialog's validity text of a test PKI certificate, from openssl's dates.
  QString Validity(const std::string& name) {
    const std::string out = Openssl(Pki(name), {"openssl", "x509", "-inform", "DER", "-in", "FILE", "-noout", "-startdate", "-enddate"});
    // The word between the dates is the window's language's: the validity caption's second line.
    const QString to = Q(LineOfText(g_pScreenTexts[ScreenTextKind::DialogEditXL2][4].text, 1));
    return Shown(OpensslMoment(AfterLabel(out, "notBefore="))) + QLatin1Char('\n') + to + QLatin1Char(' ') +
           Shown(OpensslMoment(AfterLabel(out, "notAfter=")));
  }

  // The serial number of a test PKI certificate, as the PKI script listed it.
  QString SerialOf(const std::string& name) {
    return QString::fromStdString(Trimmed(AfterLabel(frametest::ReadFile(m_pki / "serials.txt"), name + "="))).toUpper();
  }

  // The DER of every certificate and CRL of a store of the current user.
  static std::vector<Bytes> StoreContents(const char* name) {
    std::vector<Bytes> contents;
    if (const auto store = kz4::certstore::FolderStore::Open(name)) {
      for (const auto& certificate : store->Snapshot().Certificates()) {
        contents.push_back(certificate->Der());
      }
      for (const auto& crl : store->Snapshot().Crls()) {
        contents.push_back(crl->Der());
      }
    }
    return contents;
  }

  // Every caption shows whole.
  static void CheckFits(QWidget& window) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
      QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
    }
    for (QLabel* label : window.findChildren<QLabel*>()) {
      if (!label->text().isEmpty() && label->frameStyle() == QFrame::NoFrame) {
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
      }
    }
    for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
      QVERIFY2(group->fontMetrics().horizontalAdvance(group->title()) < group->width(), qPrintable(group->title()));
    }
  }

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
  std::unique_ptr<AnalizeSign> m_analysis;
  std::unique_ptr<CDialogEditXL> m_editor;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
  fs::path m_pki;
  std::string m_thumbprint;
};

QTEST_MAIN(ValidationDataEditorTest)
#include "ValidationDataEditorTest.moc"
