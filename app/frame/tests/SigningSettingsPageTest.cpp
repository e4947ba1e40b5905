// The signing settings page under the offscreen platform, with a main-window stand-in that
// records page switches and scripted message boxes: loading on show, choosing a certificate,
// saving conf.xml and the change marker, the question on leaving, the heading strip. Run with
// the argument "screenshot" under xvfb-run, it writes pictures of the page in Polish, English and
// Russian into the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "CDialogSelectCert.h"
#include "CPropageConfSign.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPageChecks.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "SettingsHeadingStrip.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace {

using frametest::Child;
using frametest::Q;

QString Label(QWidget* page, const char* name) { return Child<QLabel>(page, name)->text(); }

// The table is read anew at each call, so a test that switches the language first compares the
// page with that language's entries.
const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropageConfSign][entry]; }

// Fills the two "%s" places of an entry from left to right; the entry must hold both. The second
// search starts behind the inserted text: with the first place at 3 and a ten-character date it
// starts at 13, so nothing inside the first value can be taken for the second place.
QString Formatted(int entry, const QString& from, const QString& to) {
  QString format = Q(PageText(entry).text);
  const int first = format.indexOf(QStringLiteral("%s"));
  format.replace(first, 2, from);
  format.replace(format.indexOf(QStringLiteral("%s"), first + from.size()), 2, to);
  return format;
}

// The thumbprint as the libraries take it: 40 upper-case hexadecimal digits.
std::string Thumbprint(const std::filesystem::path& pki, const std::string& name) {
  std::string text;
  // Only spaces are dropped. The case and number of the digits stay as OpensslField gives them,
  // and saveAndChangeMarker checks that 40 are left for the certificates it saves.
  for (const char c : kz4test::OpensslField(pki, name, "sha1")) {
    if (c != ' ') {
      text += c;
    }
  }
  return text;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name, and init and cleanup run around each row, so a row
// starts with a new fixture, host and application object. The tests build their page themselves,
// after setting the application values and the language it has to show.
class SigningSettingsPageTest : public QObject {
  Q_OBJECT

 private slots:
  // The order matters: the dialog services are installed from the host's own dialogs object, so
  // the host has to exist first. Emptying m_saveResults lets a test compare the whole list with
  // the saves of its own row.
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 2);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_host->app.m_showSaveResult = [this](bool saved) { m_saveResults.push_back(saved); };
    m_saveResults.clear();
  }

  // Takes things down in the reverse of init: the installed services refer to the host's dialogs
  // and must go before the host. Qt Test calls this after a failed row too. The pages are locals
  // of the tests and are gone by now, so a window still open here fails the row.
  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // The digest values 0, 1 and 3 select SHA-1, SHA-256 and SHA-512. The value 2 belongs to none of
  // them and has to fall back to the SHA-1 radio.
  void showLoadsWorkingCopies_data() {
    QTest::addColumn<int>("useCertificate");
    QTest::addColumn<int>("hashType");
    QTest::addColumn<int>("useFolder");
    QTest::addColumn<int>("noComments");
    QTest::addColumn<QString>("checkedRadio");
    QTest::newRow("all on, SHA-256") << 1 << 1 << 1 << 1 << kConfSignSha256;
    QTest::newRow("all off, SHA-512") << 0 << 3 << 0 << 0 << kConfSignSha512;
    QTest::newRow("SHA-1") << 1 << 0 << 0 << 1 << kConfSignSha1;
    QTest::newRow("unknown digest value") << 0 << 2 << 1 << 0 << kConfSignSha1;
  }

  // Showing the page loads the application object's values: checks, enabled controls, digest
  // radio, folder; the default certificate's names and validity line when it is used.
  void showLoadsWorkingCopies() {
    QFETCH(int, useCertificate);
    QFETCH(int, hashType);
    QFETCH(int, useFolder);
    QFETCH(int, noComments);
    QFETCH(QString, checkedRadio);
    CKorvandelApp& app = m_host->app;
    app.m_bUseDefaultCert = useCertificate;
    // Thumbprint and DER are set together in the rows with the certificate switched off as well,
    // so those rows prove that a stored certificate is not shown while it is unused.
    app.m_strDefaultCertHash = kz4::text::ToUtf16(Thumbprint(m_fixture->Pki(), "signer"));
    app.m_defaultCertDer = m_fixture->Der("signer");
    app.m_nHashType = hashType;
    app.m_bUseDefaultFolder = useFolder;
    app.m_strDefaultFolder = u"/home/jan/podpisane/";
    app.m_bXmlComments = noComments;
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    QCOMPARE(Child<QCheckBox>(&page, kConfSignUseCertificate)->isChecked(), useCertificate != 0);
    for (const char* name : {kConfSignChoose, kConfSignShow, kConfSignSubject, kConfSignIssuer,
                             kConfSignValidity}) {
      QCOMPARE(Child<QWidget>(&page, name)->isEnabled(), useCertificate != 0);
    }
    QCOMPARE(Child<QCheckBox>(&page, kConfSignUseFolder)->isChecked(), useFolder != 0);
    QCOMPARE(Child<QLineEdit>(&page, kConfSignFolder)->isEnabled(), useFolder != 0);
    QCOMPARE(Child<QPushButton>(&page, kConfSignBrowse)->isEnabled(), useFolder != 0);
    // The folder text is loaded whether or not the folder is in use; the flag decides only whether
    // the edit and its button are enabled.
    QCOMPARE(Child<QLineEdit>(&page, kConfSignFolder)->text(), QStringLiteral("/home/jan/podpisane/"));
    QCOMPARE(Child<QCheckBox>(&page, kConfSignNoComments)->isChecked(), noComments != 0);
    for (const char* radio : {kConfSignSha1, kConfSignSha256, kConfSignSha512}) {
      QCOMPARE(Child<QRadioButton>(&page, radio)->isChecked(), checkedRadio == QLatin1String(radio));
    }
    if (useCertificate != 0) {
      QCOMPARE(Label(&page, kConfSignSubject), QStringLiteral("Jan Kowalski"));
      QCOMPARE(Label(&page, kConfSignIssuer), QStringLiteral("KZ4 Test Intermediate CA"));
      // The first ten characters of openssl's dates are the part the page shows; entry 5 is the
      // format for them, while entry 4 stands alone when no certificate is used.
      QCOMPARE(Label(&page, kConfSignValidity),
               Formatted(5, QString::fromStdString(kz4test::OpensslField(m_fixture->Pki(), "signer", "startdate").substr(0, 10)),
                         QString::fromStdString(kz4test::OpensslField(m_fixture->Pki(), "signer", "enddate").substr(0, 10))));
    } else {
      QCOMPARE(Label(&page, kConfSignSubject), QString());
      QCOMPARE(Label(&page, kConfSignValidity), Q(PageText(4).text));
    }
    page.close();
    // Closing an unchanged page must not ask about saving. That includes the row with digest 2:
    // showing it as SHA-1 does not count as a change by the user.
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
  }

  // Choosing a certificate shows its names and validity; nothing reaches the application object
  // until it is saved.
  void choosingFillsNamesAndValidity() {
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    QVERIFY(Label(&page, kConfSignSubject).isEmpty());
    // Row 1 of the signing list is the "tsa" certificate, row 0 the "signer", as the expected
    // names here and in saveAndChangeMarker show.
    ChooseInDialog(page, 1);
    QCOMPARE(Label(&page, kConfSignSubject), QStringLiteral("KZ4 Test TSA"));
    QCOMPARE(Label(&page, kConfSignIssuer), QStringLiteral("KZ4 Test Intermediate CA"));
    const std::string from = kz4test::OpensslField(m_fixture->Pki(), "tsa", "startdate").substr(0, 10);
    const std::string to = kz4test::OpensslField(m_fixture->Pki(), "tsa", "enddate").substr(0, 10);
    QCOMPARE(Label(&page, kConfSignValidity),
             Formatted(5, QString::fromStdString(from), QString::fromStdString(to)));
    QCOMPARE(page.HeldCertificate().Der(), m_fixture->Der("tsa"));
    // The page keeps its choice in its own held certificate. Both application fields must still be
    // empty here, because only saving copies the choice over.
    QVERIFY(m_host->app.m_strDefaultCertHash.empty());
    QVERIFY(m_host->app.m_defaultCertDer.empty());
    // Cancelling the chooser keeps the held certificate.
    ChooseInDialog(page, -1);
    QCOMPARE(page.HeldCertificate().Der(), m_fixture->Der("tsa"));
    // Show writes cert.xml and opens the viewer on it.
    frametest::RecordingViewer viewer;
    // The recording viewer has to exist before the click, since it is what catches the viewer
    // call. One entry in its list means that the button opened the viewer once.
    QTest::mouseClick(Child<QPushButton>(&page, kConfSignShow), Qt::LeftButton);
    QCOMPARE(viewer.shown.size(), size_t{1});
    QVERIFY(std::filesystem::exists(m_fixture->Folders().settings() / "cert.xml"));
    page.hide();
    page.close();
  }

  // The marker depends on the state before and after: 3 when the default certificate in use
  // becomes another one, 0 when the save leaves it as it was or switches it off.
  void saveAndChangeMarker_data() {
    QTest::addColumn<int>("appUse");
    QTest::addColumn<QString>("appCertificate");
    QTest::addColumn<bool>("pageUse");
    QTest::addColumn<int>("chooseRow");  // signing list: 0 signer, 1 tsa; -1 choose nothing
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("certChanged");
    QTest::newRow("new certificate") << 1 << "signer" << true << 1 << "tsa" << 3;
    QTest::newRow("same again") << 1 << "signer" << true << -1 << "signer" << 0;
    // Picking the certificate that is already held must count as no change, although the user went
    // through the chooser.
    QTest::newRow("same chosen again") << 1 << "signer" << true << 0 << "signer" << 0;
    // The stored and the chosen certificate are the same here, yet the marker is set, because the
    // certificate was not in use before the save.
    QTest::newRow("switched on") << 0 << "signer" << true << 0 << "signer" << 3;
    // With the certificate switched off, the page loads none, so switching it on without choosing
    // saves an empty thumbprint over the stored one. That counts as a change; in the next row
    // nothing was stored, empty stays empty and the marker remains 0.
    QTest::newRow("on with none, one stored before") << 0 << "signer" << true << -1 << "" << 3;
    QTest::newRow("on with none, none stored") << 0 << "" << true << -1 << "" << 0;
    QTest::newRow("switched off") << 1 << "signer" << false << -1 << "signer" << 0;
  }

  // Save writes conf.xml with the 40-digit thumbprint, keeps the DER in the application object
  // and sets the change marker only for a new default certificate.
  void saveAndChangeMarker() {
    QFETCH(int, appUse);
    QFETCH(QString, appCertificate);
    QFETCH(bool, pageUse);
    QFETCH(int, chooseRow);
    QFETCH(QString, saved);
    QFETCH(int, certChanged);
    CKorvandelApp& app = m_host->app;
    app.m_bUseDefaultCert = appUse;
    // An empty name leaves thumbprint and DER as the new application object has them, which is the
    // case of nothing stored.
    if (!appCertificate.isEmpty()) {
      app.m_strDefaultCertHash = kz4::text::ToUtf16(Thumbprint(m_fixture->Pki(), appCertificate.toStdString()));
      app.m_defaultCertDer = m_fixture->Der(appCertificate.toStdString());
    }
    // Starts from 0 so that a 3 found after the save can only come from the page.
    app.m_nCertChanged = 0;
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    auto* use = Child<QCheckBox>(&page, kConfSignUseCertificate);
    // A click toggles the box, so it is made only when the loaded state differs from the wanted
    // one. In the "switched off" row the box is loaded checked and one click clears it.
    if (use->isChecked() != pageUse) {
      frametest::ClickCheck(*use);
    }
    if (chooseRow >= 0) {
      ChooseInDialog(page, chooseRow);
    }
    QTest::mouseClick(Child<QPushButton>(&page, kConfSignSave), Qt::LeftButton);
    const std::string thumbprint = saved.isEmpty() ? "" : Thumbprint(m_fixture->Pki(), saved.toStdString());
    QCOMPARE(app.m_nCertChanged, certChanged);
    QCOMPARE(app.m_bUseDefaultCert, pageUse ? 1 : 0);
    // Switched off, the held certificate is still the one saved.
    QCOMPARE(kz4::text::ToUtf8(app.m_strDefaultCertHash), thumbprint);
    const std::vector<uint8_t> der = saved.isEmpty() ? std::vector<uint8_t>() : m_fixture->Der(saved.toStdString());
    QCOMPARE(app.m_defaultCertDer, der);
    const std::string conf = frametest::ReadBytes(m_fixture->Folders().settings() / "conf.xml");
    // The flag goes into the attribute and the thumbprint into the element. "switched off" expects
    // cert="0" with the signer's thumbprint still inside; "on with none" expects cert="1" with an
    // empty element. Only this piece is searched for, so the other elements of conf.xml do not
    // matter.
    const std::string expected = std::string("<conf cert=\"") + (pageUse ? "1" : "0") + "\">" +
                                 kz4::text::ToUtf8(app.m_strDefaultCertHash) + "</conf>";
    QVERIFY2(conf.find(expected) != std::string::npos, conf.c_str());
    // Exactly one entry, and it is true: the page reported its save once, and as successful.
    QCOMPARE(m_saveResults, std::vector<bool>{true});
    // The saved default certificate is what the program finds again at its next start.
    if (pageUse && !saved.isEmpty()) {
      QCOMPARE(thumbprint.size(), size_t{40});
      // A second application object reads the conf.xml just written. It has only the thumbprint
      // from there, so getting the same DER back shows that the certificate can be found by it.
      CKorvandelApp next;
      QCOMPARE(next.LoadSign(), 1);
      QCOMPARE(next.m_defaultCertDer, der);
    }
    page.close();
  }

  void folderSavedWithSeparator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("without separator") << "/home/jan/podpisane" << "/home/jan/podpisane/";
    QTest::newRow("with separator") << "/home/jan/" << "/home/jan/";
    QTest::newRow("empty") << "" << "";
  }

  // A folder is saved with a trailing "/", an empty one stays empty; conf.xml gives it back.
  void folderSavedWithSeparator() {
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    // The box starts unchecked in a new application object, so this one click switches the folder
    // on; the check that follows would fail if it had gone the other way.
    frametest::ClickCheck(*Child<QCheckBox>(&page, kConfSignUseFolder));
    QVERIFY(Child<QLineEdit>(&page, kConfSignFolder)->isEnabled());
    Child<QLineEdit>(&page, kConfSignFolder)->setText(typed);
    QTest::mouseClick(Child<QPushButton>(&page, kConfSignSave), Qt::LeftButton);
    QCOMPARE(Q(m_host->app.m_strDefaultFolder), saved);
    QCOMPARE(m_host->app.m_bUseDefaultFolder, 1);
    // Reading conf.xml into a fresh object shows that the separator was written to the file and
    // not only added in memory: "/home/jan/podpisane" comes back as "/home/jan/podpisane/".
    CKorvandelApp next;
    next.LoadSign();
    QCOMPARE(Q(next.m_strDefaultFolder), saved);
    page.close();
  }

  // The folder chooser opens with its title and a chosen folder fills the edit; a cancelled one
  // leaves it.
  void folderChooser() {
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    Child<QLineEdit>(&page, kConfSignFolder)->setText(QStringLiteral("/before"));
    const std::filesystem::path chosen = m_fixture->Folders().root() / "wybrany";
    std::filesystem::create_directories(chosen);
    // The answers are used in the order they are added: the first chooser is cancelled, the second
    // returns the folder. The edit holds "/before" so that a cancel that cleared or replaced the
    // text would show.
    m_host->dialogs.AddFolderAnswer(std::nullopt);
    m_host->dialogs.AddFolderAnswer(kz4::text::ToUtf16(chosen.string()));
    // Calls the handler directly, because the browse button is disabled while the folder is not in
    // use and a mouse click would then do nothing.
    page.OnBnClickedButton4();
    QCOMPARE(Child<QLineEdit>(&page, kConfSignFolder)->text(), QStringLiteral("/before"));
    page.OnBnClickedButton4();
    QCOMPARE(Child<QLineEdit>(&page, kConfSignFolder)->text(), QString::fromStdString(chosen.string()));
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(Q(asked[0].folder.title), Q(g_pScreenTexts[ScreenTextKind::CommonMessages][11].text));
    QCOMPARE(asked[0].folder.owner, static_cast<QWidget*>(&page));
    page.close();
  }

  // The first column is the key that MakeChange acts on; an empty key changes nothing on the page.
  void leavingWithChangesAsks_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("asks");
    QTest::newRow("nothing changed") << "" << false;
    QTest::newRow("folder text") << "folder" << true;
    QTest::newRow("digest") << "digest" << true;
    QTest::newRow("comments") << "comments" << true;
    QTest::newRow("use folder") << "useFolder" << true;
    QTest::newRow("use certificate") << "useCertificate" << true;
    QTest::newRow("another certificate") << "certificate" << true;
  }

  // Leaving the page with changes asks entry 14 under entry 13; No leaves the application object
  // (digest included) and conf.xml alone, Yes saves.
  void leavingWithChangesAsks() {
    QFETCH(QString, change);
    QFETCH(bool, asks);
    CKorvandelApp& app = m_host->app;
    app.m_bUseDefaultCert = 1;
    app.m_strDefaultCertHash = kz4::text::ToUtf16(Thumbprint(m_fixture->Pki(), "signer"));
    app.m_defaultCertDer = m_fixture->Der("signer");
    app.m_bUseDefaultFolder = 1;
    app.m_strDefaultFolder = u"/home/jan/";
    // No comes first because it must leave the application object untouched, so the Yes round
    // begins with the same values and makes the same change again.
    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
      // Removed in each round, so that a conf.xml found after leaving was written by this round's
      // answer.
      std::filesystem::remove(m_fixture->Folders().settings() / "conf.xml");
      // The record of questions runs on over both rounds, so the number asked is taken as a
      // difference from here.
      const size_t askedBefore = m_host->dialogs.AskedCount();
      CPropageConfSign page(*m_host, nullptr);
      page.show();
      MakeChange(page, change);
      m_host->dialogs.AddMessageAnswer(answer);
      // Hiding the page is what counts as leaving it. The answer has to be queued before this
      // call, because the question is asked during it.
      page.hide();
      const auto asked = m_host->dialogs.AskedSoFar();
      QCOMPARE(asked.size() - askedBefore, size_t{asks ? 1u : 0u});
      const bool written = std::filesystem::exists(m_fixture->Folders().settings() / "conf.xml");
      // Without a change the answer plays no part, so one round is enough.
      if (!asks) {
        QVERIFY(!written);
        break;
      }
      const auto& question = asked.back().message;
      QCOMPARE(Q(question.text), Q(PageText(14).text));
      QCOMPARE(Q(question.caption), Q(PageText(13).text));
      QVERIFY(question.buttons == MessageButtons::YesNo);
      QVERIFY(question.icon == MessageIcon::Question);
      QCOMPARE(written, answer == MessageAnswer::Yes);
      if (answer == MessageAnswer::No) {
        // The test set no digest itself, so the default must still be there, also in the row that
        // picked SHA-512 on the page.
        QCOMPARE(app.m_nHashType, kDefaultHashType);
        QCOMPARE(app.m_bXmlComments, 0);
        QCOMPARE(Q(app.m_strDefaultFolder), QStringLiteral("/home/jan/"));
        QCOMPARE(app.m_bUseDefaultCert, 1);
        QCOMPARE(kz4::text::ToUtf8(app.m_strDefaultCertHash), Thumbprint(m_fixture->Pki(), "signer"));
      } else {
        // Yes saved the change: leaving again asks nothing.
        page.show();
        const size_t before = m_host->dialogs.AskedCount();
        page.hide();
        QCOMPARE(m_host->dialogs.AskedCount(), before);
      }
      page.close();
    }
  }

  // The points lie just inside and exactly on the ends, which belong to no heading. In Polish x
  // 115 is time stamps but 114 is nothing, and 310 is history but 311 is nothing; in height, rows
  // 3 and 18 react while 2 and 19 do not.
  void headingStripSwitchesPages_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("page");  // settings page shown, -1 none
    // Polish: signing 1-46, verification 46-114, time stamps 114-263, history 263-311.
    QTest::newRow("pl verification") << 0 << 80 << 10 << 1;
    QTest::newRow("pl time stamps") << 0 << 115 << 3 << 2;
    QTest::newRow("pl history") << 0 << 310 << 18 << 3;
    QTest::newRow("pl own heading") << 0 << 20 << 10 << -1;
    QTest::newRow("pl on A") << 0 << 46 << 10 << -1;
    QTest::newRow("pl on B") << 0 << 114 << 10 << -1;
    QTest::newRow("pl on D") << 0 << 311 << 10 << -1;
    QTest::newRow("pl past D") << 0 << 330 << 10 << -1;
    QTest::newRow("pl on y 2") << 0 << 80 << 2 << -1;
    QTest::newRow("pl on y 19") << 0 << 80 << 19 << -1;
    // English: signing 1-60, verification 60-123, time stamps 123-243, history 243-293.
    QTest::newRow("en verification") << 2 << 61 << 10 << 1;
    QTest::newRow("en time stamps") << 2 << 242 << 10 << 2;
    QTest::newRow("en history") << 2 << 244 << 10 << 3;
    QTest::newRow("en on C") << 2 << 243 << 10 << -1;
    QTest::newRow("en own heading") << 2 << 59 << 10 << -1;
    QTest::newRow("en on x 1") << 2 << 1 << 10 << -1;
    QTest::newRow("en history, right of C") << 2 << 250 << 10 << 3;
    QTest::newRow("en past D") << 2 << 300 << 10 << -1;
  }

  // A click on another page's heading switches to it through the main window; the own heading,
  // the extents' ends and the rows outside the strip do nothing.
  void headingStripSwitchesPages() {
    QFETCH(int, language);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, page);
    frametest::UseLanguage(language);
    CPropageConfSign settings(*m_host, nullptr);
    settings.show();
    QCOMPARE(settings.HeadingStrip().Language(), language);
    // QTest sends the click straight to the widget it is given, so the page itself has to handle
    // it, and x and y are page coordinates.
    QTest::mouseClick(&settings, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QCOMPARE(m_host->shownSettingsPages, page < 0 ? std::vector<int>() : std::vector<int>{page});
    settings.close();
  }

  void headingStripDrawnAtExtents_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  // Each language's banner draws its headings' dividers at that language's extents, the own
  // heading in the page colour, and nothing of the strip past the last heading.
  void headingStripDrawnAtExtents() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    // Only the strip is drawn into the picture, so the pixel positions below count from the
    // strip's own corner.
    const QImage banner = page.HeadingStrip().grab().toImage();
    const HeadingExtents e = HeadingExtentsOf(language);
    const QColor pageColour(212, 208, 200);
    for (const int divider : {e.a, e.b, e.c, e.d}) {
      QCOMPARE(banner.pixelColor(divider, 10), pageColour);
      // Two pixels right of a divider the next heading begins and must not have the page colour;
      // the last divider has no heading after it and is exempt. With the Polish extents 46, 114,
      // 263 and 311 the points tested are 48, 116 and 265.
      QVERIFY(banner.pixelColor(divider + 2, 4) != pageColour || divider == e.d);
    }
    QCOMPARE(banner.pixelColor(3, 4), pageColour);  // own heading
    // Two pixels before the end of the verification heading, so still within a heading that is not
    // the page's own.
    QVERIFY(banner.pixelColor(e.b - 2, 4) != pageColour);
    QVERIFY(banner.pixelColor(e.d + 3, 10) != pageColour);
    page.close();
  }

  void headingStripOneSizeClearOfSeparators_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  // The four headings are drawn in one font size, each text inside its extent and at least two
  // pixels clear of the separator lines at both of its ends.
  void headingStripOneSizeClearOfSeparators() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    const SettingsHeadingStrip& strip = page.HeadingStrip();
    const HeadingExtents e = HeadingExtentsOf(language);
    // Heading n lies between bounds[n] and bounds[n + 1]; the strip starts at 1, hence five bounds
    // for four headings.
    const int bounds[] = {1, e.a, e.b, e.c, e.d};
    const qreal size = strip.HeadingFont(0).pointSizeF();
    // The lower limit also catches a font sized in pixels, for which pointSizeF gives -1.
    QVERIFY(size >= 5 && size <= 9);
    for (int heading = 0; heading < 4; ++heading) {
      QCOMPARE(strip.HeadingFont(heading).pointSizeF(), size);
      QCOMPARE(strip.HeadingFont(heading).bold(), heading == kHeadingSigning);
      const QRect text = strip.HeadingTextRect(heading);
      // QRect::right() is the last column inside the rectangle, so both ends are compared alike.
      // The Polish verification heading between 46 and 114 may reach from 48 to 112.
      QVERIFY2(text.left() >= bounds[heading] + 2 && text.right() <= bounds[heading + 1] - 2,
               qPrintable(QStringLiteral("heading %1: %2 to %3 between %4 and %5")
                              .arg(heading).arg(text.left()).arg(text.right())
                              .arg(bounds[heading]).arg(bounds[heading + 1])));
      QVERIFY(text.top() >= 2 && text.bottom() <= 19);
    }
    page.close();
  }

  void languageTextsAndPlaces_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  // The captions are the language's entries; the value-dependent controls lie where the
  // entries' values put them.
  void languageTextsAndPlaces() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    QCOMPARE(Child<QCheckBox>(&page, kConfSignUseCertificate)->text(), Q(PageText(1).text));
    QCOMPARE(Child<QPushButton>(&page, kConfSignChoose)->text(), Q(PageText(6).text));
    QCOMPARE(Child<QPushButton>(&page, kConfSignShow)->text(), Q(PageText(7).text));
    QCOMPARE(Child<QRadioButton>(&page, kConfSignSha512)->text(), Q(PageText(11).text));
    QCOMPARE(Child<QCheckBox>(&page, kConfSignUseFolder)->text(), Q(PageText(12).text));
    QCOMPARE(Child<QPushButton>(&page, kConfSignSave)->text(), Q(PageText(13).text));
    // The entry's value is a layout number, not a text. Half of it, in whole numbers, moves both
    // buttons: 100 or 101 puts them at x 142 and 222, leaving 3 pixels between them at a width of
    // 77.
    const int subject = PageText(2).value;
    QCOMPARE(Child<QWidget>(&page, kConfSignUseCertificate)->geometry(), QRect(27, 47, PageText(1).value, 16));
    QCOMPARE(Child<QWidget>(&page, kConfSignChoose)->geometry(), QRect(subject / 2 + 92, 163, 77, 23));
    QCOMPARE(Child<QWidget>(&page, kConfSignShow)->geometry(), QRect(subject / 2 + 172, 163, 77, 23));
    QCOMPARE(Child<QWidget>(&page, kConfSignUseFolder)->geometry(), QRect(27, 338, PageText(12).value, 16));
    // Every caption fits its control.
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
      QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
    }
    page.close();
  }

  // The program's pages include this one, on the settings frame.
  void registeredWithTheProgramPages() {
    QVERIFY(frametest::ProgramRegistersOnSettingsFrame<CPropageConfSign>(kPageConfSign, *m_host));
  }

  // The handlers' log lines.
  void logLines() {
    CPropageConfSign page(*m_host, nullptr);
    page.show();
    frametest::ClickCheck(*Child<QCheckBox>(&page, kConfSignUseCertificate));
    frametest::ClickCheck(*Child<QCheckBox>(&page, kConfSignUseFolder));
    QTest::mouseClick(Child<QPushButton>(&page, kConfSignSave), Qt::LeftButton);
    page.OnBnClickedButton3();
    const std::string log = m_fixture->LogText();
    size_t at = 0;
    // Each search starts where the previous line was found, so the lines must come in this order,
    // though others may stand between them. "start SaveSign" between the start and end of
    // OnBnClickedButton1 shows that the save runs inside that handler.
    for (const char* line : {"start CPropageConfSign::OnShowWindow\r\n", "end CPropageConfSign::OnShowWindow\r\n",
                             "start CPropageConfSign::OnBnClickedCheck4\r\n", "end CPropageConfSign::OnBnClickedCheck4\r\n",
                             "start CPropageConfSign::OnBnClickedCheck8\r\n", "end CPropageConfSign::OnBnClickedCheck8\r\n",
                             "start CPropageConfSign::OnBnClickedButton1\r\n", "start SaveSign\r\n",
                             "end CPropageConfSign::OnBnClickedButton1\r\n",
                             "start CPropageConfSign::OnBnClickedButton3\r\n", "end CPropageConfSign::OnBnClickedButton3\r\n"}) {
      at = log.find(line, at);
      QVERIFY2(at != std::string::npos, line);
    }
    page.close();
  }

  // Pictures of the page with the default certificate in Polish, English and Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    // Must come before the pages are built, so that they are laid out and drawn with this font.
    UseProgramFont();  // as the program's application has it
    CKorvandelApp& app = m_host->app;
    app.m_bUseDefaultCert = 1;
    app.m_strDefaultCertHash = kz4::text::ToUtf16(Thumbprint(m_fixture->Pki(), "signer"));
    app.m_defaultCertDer = m_fixture->Der("signer");
    app.m_bUseDefaultFolder = 1;
    app.m_strDefaultFolder = u"/home/jan/Dokumenty/podpisane/";
    app.m_nHashType = 1;
    // Pairs of language number and file name: 0 is Polish, 1 Russian, 2 English. The picture
    // format follows from the ".png" ending.
    for (const auto& [language, file] : {std::pair{0, "signing-settings-pl.png"}, std::pair{2, "signing-settings-en.png"},
                                  std::pair{1, "signing-settings-ru.png"}}) {
      frametest::UseLanguage(language);
      CPropageConfSign page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      QVERIFY(page.grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
      page.close();
    }
  }

 private:
  // Clicks "Change" and, in the chooser, the row (or Cancel for -1) and Choose.
  void ChooseInDialog(CPropageConfSign& page, int row) {
    bool drove = false;
    // The chooser is modal and blocks the handler called below, so the clicks are queued first and
    // run from the chooser's own event loop. The lambda may refer to drove and row because this
    // method does not return before the handler does.
    QTimer::singleShot(0, &page, [&] {
      auto* chooser = dynamic_cast<CDialogSelectCert*>(QApplication::activeModalWidget());
      // Stays false if the active modal window is not the chooser. The check at the end then
      // fails, rather than the test going on as if a choice had been made.
      drove = chooser != nullptr;
      if (chooser == nullptr) {
        return;
      }
      if (row < 0) {
        chooser->reject();
        return;
      }
      auto* list = Child<QTreeWidget>(chooser, kSelectCertList);
      // An item view takes its mouse events on the viewport, and visualItemRect gives viewport
      // coordinates, so the click has to go there and not to the tree widget itself.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                        list->visualItemRect(list->topLevelItem(row)).center());
      QTest::mouseClick(Child<QPushButton>(chooser, kSelectCertChoose), Qt::LeftButton);
    });
    // Called directly and not by a click, since the button is disabled while the default
    // certificate is switched off. It returns once the chooser is closed.
    page.OnBnClickedButton5();
    QVERIFY(drove);
  }

  // Each change has to end in a value other than the one leavingWithChangesAsks put into the
  // application object: "/home/jan/inny" against "/home/jan/", row 1 against the stored signer,
  // and a click that flips a box. An unknown or empty key does nothing.
  void MakeChange(CPropageConfSign& page, const QString& change) {
    if (change == "folder") {
      Child<QLineEdit>(&page, kConfSignFolder)->setText(QStringLiteral("/home/jan/inny"));
    } else if (change == "digest") {
      frametest::ClickCheck(*Child<QRadioButton>(&page, kConfSignSha512));
    } else if (change == "comments") {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kConfSignNoComments));
    } else if (change == "useFolder") {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kConfSignUseFolder));
    } else if (change == "useCertificate") {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kConfSignUseCertificate));
    } else if (change == "certificate") {
      ChooseInDialog(page, 1);
    }
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  // Keeps the host's scripted dialogs in place for as long as it lives. Declared after m_host, it
  // is also destroyed before it if cleanup has not run.
  std::unique_ptr<ScopedDialogServices> m_installed;
  // The results the page reported through m_showSaveResult, in the order of the saves.
  std::vector<bool> m_saveResults;
};

// Supplies main() with the QApplication the widgets need. The .moc file is included below because
// a Q_OBJECT class is declared in a .cpp here.
QTEST_MAIN(SigningSettingsPageTest)
#include "SigningSettingsPageTest.moc"
