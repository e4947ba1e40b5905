// The program's certificate viewer under the offscreen platform, over a store of the test PKI:
// the show buttons of the chooser and of the signing settings page open it on their
// certificate, cert.xml still written; its fields as the chooser describes them and as openssl
// prints them (serial number, extensions), the chain from the root down, the PEM text selected
// and copied; a cert.xml without a certificate opens nothing; the program installs the viewer
// while its main window runs. Run with the argument "screenshot" under xvfb-run, it writes
// pictures of the viewer in Polish, English and Russian into the folder
// KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <utility>

#include "CDialogSelectCert.h"
#include "CPropageConfSign.h"
#include "CertificateScreens.h"
#include "CertificateViewer.h"
#include "CertificateViewerDialog.h"
#include "CKorvandelDlg.h"
#include "KorvandelStartup.h"
#include "PageRegistry.h"
#include "ProgramPages.h"
#include "CurrentScreenTexts.h"
#include "MadeCertificates.h"
#include "MyCertificate.h"
#include "QtText.h"
#include "QtCertificateViewer.h"
#include "RunProcess.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace {

using frametest::Child;
using frametest::Q;

constexpr int kFirstExtension = static_cast<int>(CertViewerRow::FirstExtension);

std::string Openssl(const std::vector<std::string>& args) {
  const kz4test::ProcessResult result = kz4test::RunProcess(args);
  return result.exitCode == 0 ? result.out : "openssl failed: " + result.err;
}

// The extensions "openssl x509 -text" prints: each heading line (without the ": " openssl ends
// a non-critical one with) and its value lines without their indentation.
std::vector<std::pair<QString, QString>> OpensslExtensions(const std::filesystem::path& der) {
  const QString text = QString::fromStdString(
      Openssl({"openssl", "x509", "-inform", "DER", "-in", der.string(), "-noout", "-text"}));
  std::vector<std::pair<QString, QString>> extensions;
  bool inside = false;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const int indent = static_cast<int>(line.size() - QString(line).remove(QRegularExpression(QStringLiteral("^ +"))).size());
    const QString trimmed = line.trimmed();
    if (trimmed == QLatin1String("X509v3 extensions:")) {
      inside = true;
    } else if (inside && !trimmed.isEmpty() && indent < 12) {
      break;
    } else if (inside && indent == 12) {
      QString heading = trimmed;
      if (heading.endsWith(QLatin1Char(':'))) {
        heading.chop(1);
      }
      extensions.emplace_back(heading, QString());
    } else if (inside && indent > 12 && !extensions.empty() && !trimmed.isEmpty()) {
      QString& value = extensions.back().second;
      value += (value.isEmpty() ? QString() : QStringLiteral("\n")) + trimmed;
    }
  }
  return extensions;
}

QStringList Column(QTreeWidget* list, int column, int from, int to) {
  QStringList values;
  for (int row = from; row < to; ++row) {
    values << list->topLevelItem(row)->text(column);
  }
  return values;
}

QString CommonText(int entry) { return Q(g_pScreenTexts[ScreenTextKind::CommonMessages][entry].text); }
QString ChooserText(int entry) { return Q(g_pScreenTexts[ScreenTextKind::DialogSelectCert][entry].text); }

}  // namespace

class CertificateViewerDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 2);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_viewer = std::make_unique<ScopedQtCertificateViewer>();
  }

  void cleanup() {
    m_viewer.reset();
    m_installed.reset();
    m_host.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void chooserShowOpensTheViewer_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("commonName");
    QTest::newRow("signer") << 0 << "signer" << "Jan Kowalski";
    QTest::newRow("tsa") << 1 << "tsa" << "KZ4 Test TSA";
  }

  // The chooser's Show opens the viewer over the chooser on the certificate held, with the
  // chooser's own field texts, and writes cert.xml as before.
  void chooserShowOpensTheViewer() {
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, commonName);
    CDialogSelectCert chooser;
    chooser.OnInitDialog();
    chooser.show();
    auto* certificates = Child<QTreeWidget>(&chooser, kSelectCertList);
    QTest::mouseClick(certificates->viewport(), Qt::LeftButton, Qt::NoModifier,
                      certificates->visualItemRect(certificates->topLevelItem(row)).center());
    QVERIFY(m_viewer->Viewer().LastOpened() == nullptr);
    QTest::mouseClick(Child<QPushButton>(&chooser, kSelectCertShow), Qt::LeftButton);
    CertificateViewerDialog* viewer = m_viewer->Viewer().LastOpened();
    QVERIFY(viewer != nullptr);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->parentWidget(), static_cast<QWidget*>(&chooser));
    QCOMPARE(viewer->Der(), m_fixture->Der(name.toStdString()));
    // The first six fields as the chooser's field list shows them.
    auto* chooserFields = Child<QTreeWidget>(&chooser, kSelectCertFields);
    auto* fields = Child<QTreeWidget>(viewer, kCertViewerFields);
    QCOMPARE((QStringList{fields->topLevelItem(0)->text(1), fields->topLevelItem(1)->text(1),
                          fields->topLevelItem(3)->text(1), fields->topLevelItem(4)->text(1),
                          fields->topLevelItem(5)->text(1), fields->topLevelItem(6)->text(1)}),
             Column(chooserFields, 1, 0, 6));
    CheckViewer(*viewer, name.toStdString(), commonName);
    const std::vector<uint8_t> der = m_fixture->Der(name.toStdString());
    QCOMPARE(QString::fromStdString(frametest::ReadBytes(m_fixture->Folders().settings() / "cert.xml")),
             Q(EncodeBase64W(der.data(), static_cast<int>(der.size()))));
    // Close ends the viewer and leaves the chooser.
    QTest::mouseClick(Child<QDialogButtonBox>(viewer, kCertViewerButtons)->button(QDialogButtonBox::Close),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_viewer->Viewer().LastOpened() == nullptr, kz4test::kWaitDeadlineMs);
    QVERIFY(chooser.isVisible());
    chooser.close();
  }

  // The signing settings page's Show opens the viewer on the page's certificate.
  void signingPageShowOpensTheViewer() {
    CKorvandelApp& app = m_host->app;
    app.m_bUseDefaultCert = 1;
    QString thumbprint = QString::fromStdString(kz4test::OpensslField(m_fixture->Pki(), "signer", "sha1"));
    app.m_strDefaultCertHash = ToU16(thumbprint.remove(QLatin1Char(' ')));
    app.m_defaultCertDer = m_fixture->Der("signer");
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    QTest::mouseClick(Child<QPushButton>(&page, kConfSignShow), Qt::LeftButton);
    CertificateViewerDialog* viewer = m_viewer->Viewer().LastOpened();
    QVERIFY(viewer != nullptr);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->Der(), m_fixture->Der("signer"));
    CheckViewer(*viewer, "signer", QStringLiteral("Jan Kowalski"));
    viewer->close();
    QTRY_VERIFY_WITH_TIMEOUT(m_viewer->Viewer().LastOpened() == nullptr, kz4test::kWaitDeadlineMs);
    page.close();
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
  }

  void fileWithoutCertificateOpensNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("base64 of no certificate") << "QUJD";
    QTest::newRow("broken armour") << "-----BEGIN CERTIFICATE-----\r\nMIIB";
  }

  // cert.xml is written, but what it holds is no certificate: no viewer opens.
  void fileWithoutCertificateOpensNothing() {
    QFETCH(QString, text);
    QCOMPARE(SaveCert(ToU16(text)), 1);
    QVERIFY(m_viewer->Viewer().LastOpened() == nullptr);
    QVERIFY(m_fixture->LogText().find("end QtCertificateViewer::Show no certificate") != std::string::npos);
  }

  // A self-signed certificate with an extension openssl has no printer for: the chain is the
  // certificate alone, the extension shows as openssl dumps its bytes.
  void unknownExtensionAndSelfSigned() {
    frametest::CertificateRecipe recipe;
    recipe.subject = {{"CN", "Samodzielny"}};
    recipe.extensions = {{"keyUsage", "critical,digitalSignature"}, {"1.2.3.4", "critical,DER:05:00"}};
    const frametest::MadeCertificate made = frametest::MakeCertificate(recipe);
    QVERIFY(!made.der.empty());
    const std::filesystem::path file = m_fixture->Folders().root() / "made.der";
    frametest::WriteBytes(file, std::string(made.der.begin(), made.der.end()));
    CertificateViewerDialog viewer(made.der, {m_fixture->Der("root"), m_fixture->Der("intermediate")});
    viewer.show();
    auto* fields = Child<QTreeWidget>(&viewer, kCertViewerFields);
    QCOMPARE(fields->topLevelItem(static_cast<int>(CertViewerRow::ChainPosition))->text(1),
             QStringLiteral("Samodzielny"));
    const auto extensions = OpensslExtensions(file);
    QCOMPARE(extensions.size(), size_t{2});
    QCOMPARE(extensions[1].first, QStringLiteral("1.2.3.4: critical"));
    QCOMPARE(fields->topLevelItemCount(), kFirstExtension + 2);
    for (int index = 0; index < 2; ++index) {
      QCOMPARE(fields->topLevelItem(kFirstExtension + index)->text(0), extensions[static_cast<size_t>(index)].first);
      QCOMPARE(fields->topLevelItem(kFirstExtension + index)->text(1), extensions[static_cast<size_t>(index)].second);
    }
    viewer.close();
  }

  // The program installs its viewer for as long as its main window runs: cert.xml written
  // then opens the viewer over the window; after the window, nothing is installed.
  void programInstallsTheViewer() {
    m_viewer.reset();
    const std::vector<uint8_t> der = m_fixture->Der("tsa");
    const std::u16string text = EncodeBase64W(der.data(), static_cast<int>(der.size()));
    PageRegistry pages;
    RegisterProgramPages(pages);
    CKorvandelApp app;
    bool opened = false;
    QTimer::singleShot(0, [&] {
      // A failed check returns early: the viewer and the window are closed all the same, so that
      // the program's run returns.
      const QPointer<QWidget> modal = QApplication::activeModalWidget();
      const auto closeOnExit = qScopeGuard([&modal] {
        if (modal == nullptr) {
          return;
        }
        for (CertificateViewerDialog* viewer : modal->findChildren<CertificateViewerDialog*>()) {
          if (viewer->isVisible()) {
            viewer->close();
          }
        }
        if (modal->isVisible()) {
          modal->close();
        }
      });
      auto* window = dynamic_cast<CKorvandelDlg*>(modal.data());
      QVERIFY(window != nullptr);
      QCOMPARE(SaveCert(text), 1);
      auto* viewer = window->findChild<CertificateViewerDialog*>();
      opened = viewer != nullptr && viewer->isVisible() && viewer->Der() == der;
      if (viewer != nullptr) {
        viewer->close();
      }
      window->close();
    });
    QCOMPARE(RunKorvandel(app, ParseCommandLine(u""), pages), 0);
    QVERIFY(opened);
    QCOMPARE(SaveCert(text), 1);
    for (QWidget* window : QApplication::topLevelWidgets()) {
      QVERIFY(dynamic_cast<CertificateViewerDialog*>(window) == nullptr || !window->isVisible());
    }
  }

  // The labels follow the language the viewer opens in.
  void labelsInTheLanguage_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::newRow(qPrintable(QString::number(language))) << language;
    }
  }

  void labelsInTheLanguage() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    CertificateViewerDialog viewer(m_fixture->Der("tsa"), {});
    viewer.show();
    QCOMPARE(viewer.windowTitle(), QStringLiteral("KZ4 Test TSA"));
    auto* fields = Child<QTreeWidget>(&viewer, kCertViewerFields);
    QCOMPARE(fields->headerItem()->text(0), ChooserText(7));
    QCOMPARE(fields->headerItem()->text(1), ChooserText(8));
    QCOMPARE(Column(fields, 0, 0, kFirstExtension),
             QStringList({ChooserText(4), ChooserText(5), CommonText(5), ChooserText(9), ChooserText(6),
                          Q(LineOfText(g_pScreenTexts[ScreenTextKind::DialogSelectCert][10].text, 0)),
                          ChooserText(11), CommonText(6)}));
    for (const QString& label : Column(fields, 0, 0, kFirstExtension)) {
      QVERIFY(!label.isEmpty());
    }
    // Without the stores' certificates the chain starts at the certificate's issuer.
    QCOMPARE(fields->topLevelItem(static_cast<int>(CertViewerRow::ChainPosition))->text(1),
             QStringLiteral("KZ4 Test Intermediate CA \u2192 KZ4 Test TSA"));
    viewer.close();
  }

  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    for (const auto& [language, file] : {std::pair{0, "viewer-pl.png"}, std::pair{2, "viewer-en.png"},
                                         std::pair{1, "viewer-ru.png"}}) {
      frametest::UseLanguage(language);
      MyCertificate certificate;
      certificate.SetCertificate(m_fixture->Der("tsa"));
      const std::vector<uint8_t>& der = certificate.Der();
      QCOMPARE(SaveCert(EncodeBase64W(der.data(), static_cast<int>(der.size()))), 1);
      CertificateViewerDialog* viewer = m_viewer->Viewer().LastOpened();
      QVERIFY(viewer != nullptr);
      QVERIFY(QTest::qWaitForWindowExposed(viewer, kz4test::kWaitDeadlineMs));
      viewer->OnClickField(kFirstExtension);
      for (QPushButton* button : viewer->findChildren<QPushButton*>()) {
        QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
      }
      QVERIFY(viewer->grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
      viewer->close();
      QTRY_VERIFY_WITH_TIMEOUT(m_viewer->Viewer().LastOpened() == nullptr, kz4test::kWaitDeadlineMs);
    }
  }

 private:
  // The viewer's fields against openssl's print of the test PKI's certificate NAME: subject
  // and issuer as the chooser words them, serial number, validity, thumbprint, the chain from
  // the root, the extensions; the PEM text selected and copied.
  void CheckViewer(CertificateViewerDialog& viewer, const std::string& name, const QString& commonName) {
    const std::filesystem::path& pki = m_fixture->Pki();
    auto* fields = Child<QTreeWidget>(&viewer, kCertViewerFields);
    auto value = [fields](CertViewerRow row) { return fields->topLevelItem(static_cast<int>(row))->text(1); };
    MyCertificate expected;
    const CertDescription description = expected.GetCertificate(m_fixture->Der(name));
    QCOMPARE(value(CertViewerRow::Subject), Q(description.subject));
    QCOMPARE(value(CertViewerRow::Issuer), Q(description.issuer));
    QVERIFY(value(CertViewerRow::Subject).contains(commonName));
    QCOMPARE(value(CertViewerRow::SerialNumber), QString::fromStdString(kz4test::OpensslField(pki, name, "serial")));
    QCOMPARE(value(CertViewerRow::ValidFrom), QString::fromStdString(kz4test::OpensslField(pki, name, "shownstartdate")));
    QCOMPARE(value(CertViewerRow::ValidTo), QString::fromStdString(kz4test::OpensslField(pki, name, "shownenddate")));
    QCOMPARE(value(CertViewerRow::HashAlgorithm), QStringLiteral("SHA1"));
    QCOMPARE(value(CertViewerRow::Thumbprint), QString::fromStdString(kz4test::OpensslField(pki, name, "sha1")));
    const QString root = QString::fromStdString(kz4test::OpensslField(pki, "intermediate", "issuerCN"));
    const QString intermediate = QString::fromStdString(kz4test::OpensslField(pki, name, "issuerCN"));
    QCOMPARE(value(CertViewerRow::ChainPosition),
             root + QStringLiteral(" \u2192 ") + intermediate + QStringLiteral(" \u2192 ") + commonName);

    const auto extensions = OpensslExtensions(pki / (name + ".der"));
    QVERIFY(extensions.size() >= 3);
    QCOMPARE(fields->topLevelItemCount(), kFirstExtension + static_cast<int>(extensions.size()));
    for (size_t index = 0; index < extensions.size(); ++index) {
      const QTreeWidgetItem* item = fields->topLevelItem(kFirstExtension + static_cast<int>(index));
      QCOMPARE(item->text(0), extensions[index].first);
      QCOMPARE(item->text(1), extensions[index].second);
    }
    // A click on an extension shows its whole value in the box below.
    auto* box = Child<QPlainTextEdit>(&viewer, kCertViewerValue);
    QTest::mouseClick(fields->viewport(), Qt::LeftButton, Qt::NoModifier,
                      fields->visualItemRect(fields->topLevelItem(kFirstExtension)).center());
    QCOMPARE(box->toPlainText(), extensions.front().second);

    const QString pem = QString::fromStdString(Openssl(
        {"openssl", "x509", "-inform", "DER", "-in", (pki / (name + ".der")).string(), "-outform", "PEM"}));
    QVERIFY(pem.startsWith(QStringLiteral("-----BEGIN CERTIFICATE-----\n")));
    auto* pemBox = Child<QPlainTextEdit>(&viewer, kCertViewerPem);
    QCOMPARE(pemBox->toPlainText(), pem);
    // The whole text is selected, so Ctrl+C copies it.
    QCOMPARE(pemBox->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), pem);
    QApplication::clipboard()->clear();
    pemBox->setFocus();
    QTest::keyClick(pemBox, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), pem);
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<ScopedQtCertificateViewer> m_viewer;
};

QTEST_MAIN(CertificateViewerDialogTest)
#include "CertificateViewerDialogTest.moc"
