// The verification settings page under the offscreen platform, with a main-window stand-in and
// scripted message boxes: loading on show, the two duplicate rules and the empty-field messages
// of both lists, thumbprints read back upper-case without blanks, lock cells across language
// switches, the question on leaving and the keep flag, saving Verify.xml and reading it back,
// entries added by verification meanwhile, the Delete key, the selection messages, the texts of
// all eight languages. Run with the argument "screenshot" under xvfb-run, it writes pictures of
// the page in Polish, English and Russian into the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>
#include <thread>

#include "CComboItem.h"
#include "CDialogAddCrl.h"
#include "CEditList.h"
#include "CPropageConfVerify.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "LanguageTextLists.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPageChecks.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace {

using frametest::Child;
using frametest::Q;

using Entries = CPropageConfVerify::ServerEntries;

struct Row {
  QString issuer;
  QString url;
  QString sha1;
  int lock;
  bool operator==(const Row&) const = default;
};

const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropageConfVerify][entry]; }

Entries EntriesOf(const std::vector<Row>& rows) {
  Entries entries;
  for (const Row& row : rows) {
    entries.issuers.push_back(row.issuer.toStdU16String());
    entries.urls.push_back(row.url.toStdU16String());
    entries.sha1.push_back(row.sha1.toStdU16String());
    entries.locks.push_back(row.lock);
  }
  return entries;
}

void SetCrl(CKorvandelApp& app, const Entries& entries) {
  app.m_crlIssuers = entries.issuers;
  app.m_crlUrls = entries.urls;
  app.m_crlSha1 = entries.sha1;
  app.m_crlLocks.assign(entries.locks.begin(), entries.locks.end());
}

void SetOcsp(CKorvandelApp& app, const Entries& entries) {
  app.m_ocspIssuers = entries.issuers;
  app.m_ocspUrls = entries.urls;
  app.m_ocspSha1 = entries.sha1;
  app.m_ocspLocks.assign(entries.locks.begin(), entries.locks.end());
}

Entries CrlOf(const CKorvandelApp& app) {
  return Entries{app.m_crlIssuers, app.m_crlUrls, app.m_crlSha1, std::vector<int>(app.m_crlLocks.begin(), app.m_crlLocks.end())};
}

Entries OcspOf(const CKorvandelApp& app) {
  return Entries{app.m_ocspIssuers, app.m_ocspUrls, app.m_ocspSha1,
                 std::vector<int>(app.m_ocspLocks.begin(), app.m_ocspLocks.end())};
}

const QString kSha1A = QStringLiteral("0A1B2C3D4E5F60718293A4B5C6D7E8F901234567");
const QString kSha1B = QStringLiteral("89ABCDEF0123456789ABCDEF0123456789ABCDEF");

// Two CRL and two OCSP servers of the test's authorities.
std::vector<Row> CrlRows() {
  return {{"KZ4 Test Intermediate CA", "http://127.0.0.1:8080/intermediate.crl", kSha1A, 0},
          {"KZ4 Test Root CA", "http://127.0.0.1:8080/root.crl", kSha1B, 1}};
}

std::vector<Row> OcspRows() {
  return {{"KZ4 Test Intermediate CA", "http://127.0.0.1:8081/ocsp", kSha1A, 1},
          {"KZ4 Test Root CA", "http://127.0.0.1:8081/root-ocsp", kSha1B, 0}};
}

// The thumbprint as the libraries take it: 40 upper-case hexadecimal digits.
QString Thumbprint(const std::filesystem::path& pki, const std::string& name) {
  return QString::fromStdString(kz4test::OpensslField(pki, name, "sha1")).remove(QLatin1Char(' '));
}

QString Formatted(std::u16string text, std::initializer_list<QString> args) {
  for (const QString& arg : args) {
    const size_t at = text.find(u"%s");
    text.replace(at, 2, arg.toStdU16String());
  }
  return Q(text);
}

QString Formatted(int entry, std::initializer_list<QString> args) { return Formatted(PageText(entry).text, args); }

}  // namespace

Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(std::vector<Row>)

class VerificationSettingsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_fixture = frametest::OpenFixture(0);
    if (!m_fixture) {
      QSKIP("test PKI not made (KZ4_TEST_ENV)");
    }
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
  }

  void cleanup() {
    m_page.reset();
    m_installed.reset();
    m_host.reset();
    m_fixture.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  void showLoadsTheApplicationsValues_data() {
    QTest::addColumn<int>("tslMode");
    QTest::addColumn<int>("useOcsp");
    QTest::newRow("national list, OCSP on") << 0 << 1;
    QTest::newRow("list of lists, OCSP off") << 1 << 0;
    QTest::newRow("list of the program") << 2 << 1;
  }

  // Showing the page fills both lists (lock words for the flags), the OCSP switch and the
  // trusted-list source from the application object.
  void showLoadsTheApplicationsValues() {
    QFETCH(int, tslMode);
    QFETCH(int, useOcsp);
    CKorvandelApp& app = m_host->app;
    SetCrl(app, EntriesOf(CrlRows()));
    SetOcsp(app, EntriesOf(OcspRows()));
    app.m_nTslMode = tslMode;
    app.m_bUseOcsp = useOcsp;
    ShowPage();
    QCOMPARE(ShownRows(kConfVerifyCrlList), CrlRows());
    QCOMPARE(ShownRows(kConfVerifyOcspList), OcspRows());
    QCOMPARE(Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp)->isChecked(), useOcsp != 0);
    const char* radios[] = {kConfVerifyTslNational, kConfVerifyTslEuropean, kConfVerifyTslBuiltIn};
    for (int source = 0; source < 3; ++source) {
      QCOMPARE(Child<QRadioButton>(m_page.get(), radios[source])->isChecked(), source == tslMode);
    }
    auto* list = Child<CEditList>(m_page.get(), kConfVerifyCrlList);
    QCOMPARE(list->horizontalHeaderItem(3)->text(), Q(PageText(11).text));
    HidePage();
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
  }

  void duplicateRules_data() {
    QTest::addColumn<std::vector<Row>>("rows");
    QTest::addColumn<bool>("refused");
    QTest::newRow("one thumbprint, both unlocked")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 0}, {"Beta", "http://a/2", kSha1A, 0}} << true;
    QTest::newRow("one thumbprint, one locked, other addresses")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 1}, {"Beta", "http://a/2", kSha1A, 0}} << false;
    QTest::newRow("one thumbprint and address, different locks")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 0}, {"Beta", "http://a/1", kSha1A, 1}} << true;
    QTest::newRow("one thumbprint and address, both locked")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 1}, {"Beta", "http://a/1", kSha1A, 1}} << false;
    QTest::newRow("one thumbprint, both locked, other addresses")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 1}, {"Beta", "http://a/2", kSha1A, 1}} << false;
    QTest::newRow("one address, other thumbprints, different locks")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 0}, {"Beta", "http://a/1", kSha1B, 1}} << false;
    QTest::newRow("one thumbprint written in two ways, both unlocked")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 0}, {"Beta", "http://a/2", kSha1A.toLower().insert(2, ' '), 0}}
        << true;
    QTest::newRow("third row repeats the first")
        << std::vector<Row>{{"Alfa", "http://a/1", kSha1A, 0}, {"Beta", "http://a/2", kSha1B, 0}, {"Gamma", "http://a/3", kSha1A, 0}}
        << true;
  }

  // Rows of one thumbprint both unlocked, or at one address with different locks, are refused
  // naming both issuers (CRL entry 19, OCSP entry 23) and nothing reaches the application object
  // or Verify.xml; other rows are saved.
  void duplicateRules() {
    QFETCH(std::vector<Row>, rows);
    QFETCH(bool, refused);
    for (const bool crl : {true, false}) {
      m_host = std::make_unique<frametest::RecordingPageHost>();
      m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
      std::filesystem::remove(m_fixture->Folders().settings() / "Verify.xml");
      CKorvandelApp& app = m_host->app;
      ShowPage();
      SetRows(crl ? kConfVerifyCrlList : kConfVerifyOcspList, rows);
      QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
      const auto asked = m_host->dialogs.AskedSoFar();
      QCOMPARE(asked.size(), size_t{1});
      const MessageRequest& message = asked[0].message;
      if (refused) {
        const QString last = rows.size() == 3 ? rows[2].issuer : rows[1].issuer;
        QCOMPARE(Q(message.text), Formatted(crl ? 19 : 23, {rows[0].issuer, last}));
        QCOMPARE(Q(message.caption), Q(PageText(15).text));
        QVERIFY(message.buttons == MessageButtons::Ok);
        QVERIFY(app.m_crlIssuers.empty() && app.m_ocspIssuers.empty());
        QVERIFY(!std::filesystem::exists(m_fixture->Folders().settings() / "Verify.xml"));
      } else {
        QCOMPARE(Q(message.text), Q(PageText(25).text));
        QVERIFY(message.icon == MessageIcon::Information);
        QCOMPARE(crl ? CrlOf(app).issuers.size() : OcspOf(app).issuers.size(), rows.size());
        QVERIFY(std::filesystem::exists(m_fixture->Folders().settings() / "Verify.xml"));
      }
      m_page.reset();
    }
  }

  void emptyFieldMessages_data() {
    QTest::addColumn<bool>("crl");
    QTest::addColumn<Row>("row");
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("named");
    QTest::newRow("CRL without issuer") << true << Row{"", "http://a/1", kSha1B, 0} << 16 << false;
    QTest::newRow("CRL without address") << true << Row{"Alfa", "", kSha1B, 0} << 17 << true;
    QTest::newRow("CRL without thumbprint") << true << Row{"Alfa", "http://a/1", "", 0} << 18 << true;
    QTest::newRow("CRL with a thumbprint of blanks") << true << Row{"Alfa", "http://a/1", "   ", 0} << 18 << true;
    QTest::newRow("OCSP without issuer") << false << Row{"", "http://a/1", kSha1A, 1} << 20 << false;
    QTest::newRow("OCSP without address") << false << Row{"Alfa", "", kSha1A, 1} << 21 << true;
    QTest::newRow("OCSP without thumbprint") << false << Row{"Alfa", "http://a/1", "", 0} << 22 << true;
  }

  // An entry without issuer, address or thumbprint is refused with its list's message, the
  // address and thumbprint messages naming the issuer; the CRL list is checked first.
  void emptyFieldMessages() {
    QFETCH(bool, crl);
    QFETCH(Row, row);
    QFETCH(int, entry);
    QFETCH(bool, named);
    ShowPage();
    SetRows(kConfVerifyCrlList, crl ? std::vector<Row>{CrlRows()[0], row} : CrlRows());
    // A faulty OCSP list behind a faulty CRL list is not reported.
    SetRows(kConfVerifyOcspList, crl ? std::vector<Row>{{"", "", "", 0}} : std::vector<Row>{row});
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), named ? Formatted(entry, {row.issuer}) : Q(PageText(entry).text));
    QCOMPARE(Q(asked[0].message.caption), Q(PageText(15).text));
    QVERIFY(m_host->app.m_crlIssuers.empty());
  }

  // Stored thumbprints with blanks or lower-case letters are read back as 40 upper-case digits:
  // leaving the page counts that as a change, and Yes saves them so.
  void thumbprintsReadBackUpperCaseWithoutBlanks() {
    CKorvandelApp& app = m_host->app;
    const QString spaced = QStringLiteral("0a 1b 2c 3d 4e 5f 60 71 82 93 a4 b5 c6 d7 e8 f9 01 23 45 67");
    SetCrl(app, EntriesOf({{"Alfa", "http://a/1", spaced, 0}}));
    SetOcsp(app, EntriesOf({{"Beta", "http://b/1", kSha1B.toLower(), 1}}));
    ShowPage();
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    HidePage();
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(PageText(14).text));
    QCOMPARE(Q(app.m_crlSha1.at(0)), kSha1A);
    QCOMPARE(Q(app.m_ocspSha1.at(0)), kSha1B);
    CKorvandelApp next;
    next.LoadCrl();
    QCOMPARE(Q(next.m_crlSha1.at(0)), kSha1A);
    QCOMPARE(Q(next.m_ocspSha1.at(0)), kSha1B);
  }

  // F5 through all eight languages and back: the lock cells show each language's words, the
  // drop-down offers them, and the flags read back unchanged.
  void lockCellsKeepTheirFlagsAcrossLanguageSwitches() {
    CKorvandelApp& app = m_host->app;
    SetCrl(app, EntriesOf(CrlRows()));
    SetOcsp(app, EntriesOf(OcspRows()));
    ShowPage();
    for (const int language : {1, 2, 3, 4, 5, 6, 7, 0}) {
      frametest::UseLanguage(language);
      m_page->SetLanguageTexts();  // as the window does for its visible page on F5
      for (const auto& [list, rows] : {std::pair{kConfVerifyCrlList, CrlRows()}, std::pair{kConfVerifyOcspList, OcspRows()}}) {
        QCOMPARE(ShownRows(list), rows);
        auto* view = Child<CEditList>(m_page.get(), list);
        QCOMPARE(view->horizontalHeaderItem(1)->text(), Q(PageText(9).text));
      }
      OpenLockDropDown(kConfVerifyCrlList, 0);
      auto* combo = dynamic_cast<CComboItem*>(Child<CEditList>(m_page.get(), kConfVerifyCrlList)->OpenEditor());
      QVERIFY(combo != nullptr);
      QCOMPARE(combo->itemText(0), Q(PageText(13).text));
      QCOMPARE(combo->itemText(1), Q(PageText(12).text));
      QCOMPARE(combo->currentIndex(), 0);
      combo->hidePopup();
      QTRY_VERIFY_WITH_TIMEOUT(Child<CEditList>(m_page.get(), kConfVerifyCrlList)->OpenEditor() == nullptr, kz4test::kWaitDeadlineMs);
    }
    // The flags saved are the ones loaded.
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    QCOMPARE(CrlOf(app), EntriesOf(CrlRows()));
    QCOMPARE(OcspOf(app), EntriesOf(OcspRows()));
  }

  // A lock chosen in its cell's drop-down is saved as that flag.
  void lockChosenInTheCellIsSaved() {
    CKorvandelApp& app = m_host->app;
    SetOcsp(app, EntriesOf(OcspRows()));
    ShowPage();
    ChooseLock(kConfVerifyOcspList, 0, 0);  // "Nie"
    ChooseLock(kConfVerifyOcspList, 1, 1);  // "Tak"
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    QCOMPARE(app.m_ocspLocks, (std::vector<int32_t>{0, 1}));
  }

  void leavingAsksWhenAnythingDiffers_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("asks");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("CRL lock") << "crlLock" << true;
    QTest::newRow("OCSP lock") << "ocspLock" << true;
    QTest::newRow("OCSP row deleted") << "ocspDelete" << true;
    QTest::newRow("CRL row deleted") << "crlDelete" << true;
    QTest::newRow("OCSP switch") << "useOcsp" << true;
    QTest::newRow("trusted-list source") << "tsl" << true;
  }

  // Leaving with any change asks entry 14 under entry 15: No leaves the application object and
  // Verify.xml alone and the next show loads the saved values again; Yes saves the change.
  void leavingAsksWhenAnythingDiffers() {
    QFETCH(QString, change);
    QFETCH(bool, asks);
    CKorvandelApp& app = m_host->app;
    SetCrl(app, EntriesOf(CrlRows()));
    SetOcsp(app, EntriesOf(OcspRows()));
    app.m_bUseOcsp = 1;
    app.m_nTslMode = 1;
    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
      std::filesystem::remove(m_fixture->Folders().settings() / "Verify.xml");
      ShowPage();
      MakeChange(change);
      // What the page shows when it is left: what Yes saves.
      const std::vector<Row> shownCrl = ShownRows(kConfVerifyCrlList);
      const std::vector<Row> shownOcsp = ShownRows(kConfVerifyOcspList);
      const int shownUseOcsp = Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp)->isChecked() ? 1 : 0;
      const int shownSource = ShownTslSource();
      const size_t before = m_host->dialogs.AskedCount();
      m_host->dialogs.AddMessageAnswer(answer);
      HidePage();
      const auto asked = m_host->dialogs.AskedSoFar();
      QCOMPARE(asked.size() - before, size_t{asks ? 1u : 0u});
      const bool written = std::filesystem::exists(m_fixture->Folders().settings() / "Verify.xml");
      if (!asks) {
        QVERIFY(!written);
        break;
      }
      const MessageRequest& question = asked.back().message;
      QCOMPARE(Q(question.text), Q(PageText(14).text));
      QCOMPARE(Q(question.caption), Q(PageText(15).text));
      QVERIFY(question.buttons == MessageButtons::YesNo);
      QVERIFY(question.icon == MessageIcon::Question);
      QCOMPARE(written, answer == MessageAnswer::Yes);
      if (answer == MessageAnswer::No) {
        QCOMPARE(CrlOf(app), EntriesOf(CrlRows()));
        QCOMPARE(OcspOf(app), EntriesOf(OcspRows()));
        QCOMPARE(app.m_bUseOcsp, 1);
        QCOMPARE(app.m_nTslMode, 1);
        // The next show has the saved values again: leaving once more asks nothing.
        m_page->show();
        QCOMPARE(ShownRows(kConfVerifyCrlList), CrlRows());
        QCOMPARE(ShownRows(kConfVerifyOcspList), OcspRows());
        const size_t again = m_host->dialogs.AskedCount();
        m_page->hide();
        QCOMPARE(m_host->dialogs.AskedCount(), again);
      } else {
        QVERIFY(CrlOf(app) != EntriesOf(CrlRows()) || OcspOf(app) != EntriesOf(OcspRows()) ||
                app.m_bUseOcsp != 1 || app.m_nTslMode != 1);
        QCOMPARE(CrlOf(app), EntriesOf(shownCrl));
        QCOMPARE(OcspOf(app), EntriesOf(shownOcsp));
        QCOMPARE(app.m_bUseOcsp, shownUseOcsp);
        QCOMPARE(app.m_nTslMode, shownSource);
        // Verify.xml holds the same: a fresh application object reads it back.
        CKorvandelApp next;
        QCOMPARE(next.LoadCrl(), 1);
        QCOMPARE(CrlOf(next), EntriesOf(shownCrl));
        QCOMPARE(OcspOf(next), EntriesOf(shownOcsp));
        QCOMPARE(next.m_bUseOcsp, shownUseOcsp);
        QCOMPARE(next.m_nTslMode, shownSource);
        m_page->show();
        const size_t again = m_host->dialogs.AskedCount();
        m_page->hide();
        QCOMPARE(m_host->dialogs.AskedCount(), again);
      }
      m_page.reset();
    }
  }

  // The main window closing asks as leaving does while the page is shown, and not at all once
  // the page was left.
  void closingTheWindowAsksWhileShown() {
    SetCrl(m_host->app, EntriesOf(CrlRows()));
    ShowPage();
    frametest::ClickCheck(*Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    m_page->OfferToSaveBeforeClosing();
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{1});
    QCOMPARE(m_host->app.m_bUseOcsp, 1);
    frametest::ClickCheck(*Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    HidePage();
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{2});
    m_page->OfferToSaveBeforeClosing();
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{2});
    QCOMPARE(m_host->app.m_bUseOcsp, 1);
  }

  // Yes with an invalid list shows the refusal and keeps the edited rows for the next show; the
  // application object is untouched until the rows are put right and saved.
  void invalidListAfterYesKeepsItsRows() {
    CKorvandelApp& app = m_host->app;
    const std::vector<Row> rows = {{"Alfa", "http://a/1", kSha1A, 1}, {"Beta", "http://a/2", kSha1A, 0}};
    SetCrl(app, EntriesOf(rows));
    ShowPage();
    ChooseLock(kConfVerifyCrlList, 0, 0);  // both unlocked now: duplicates
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    HidePage();
    auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(Q(asked[1].message.text), Formatted(19, {"Alfa", "Beta"}));
    QCOMPARE(CrlOf(app), EntriesOf(rows));
    m_page->show();
    std::vector<Row> edited = rows;
    edited[0].lock = 0;
    QCOMPARE(ShownRows(kConfVerifyCrlList), edited);
    // Put right (the second locked as well) and saved.
    ChooseLock(kConfVerifyCrlList, 1, 1);
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    edited[1].lock = 1;
    QCOMPARE(CrlOf(app), EntriesOf(edited));
  }

  // What the page saves into Verify.xml, a fresh application object reads back: both lists with
  // their locks, the OCSP switch and the trusted-list source.
  void verifyXmlReadsBackIntoTheListsSaved() {
    ShowPage();
    SetRows(kConfVerifyCrlList, CrlRows());
    SetRows(kConfVerifyOcspList, OcspRows());
    frametest::ClickCheck(*Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp));
    frametest::ClickCheck(*Child<QRadioButton>(m_page.get(), kConfVerifyTslBuiltIn));
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    CKorvandelApp next;
    QCOMPARE(next.LoadCrl(), 1);
    QCOMPARE(CrlOf(next), EntriesOf(CrlRows()));
    QCOMPARE(OcspOf(next), EntriesOf(OcspRows()));
    QCOMPARE(next.m_bUseOcsp, 1);
    QCOMPARE(next.m_nTslMode, 2);
  }

  // Verify.xml cannot be written: entry 24 with the error icon; the application object already
  // holds the new lists.
  void failedWriteIsReported() {
    // korvandelData is a file in both places the settings may go.
    std::filesystem::remove_all(m_fixture->Folders().settings());
    frametest::WriteBytes(m_fixture->Folders().settings(), "not a folder");
    frametest::WriteBytes(m_fixture->Folders().program() / "korvandelData", "not a folder");
    ShowPage();
    SetRows(kConfVerifyCrlList, CrlRows());
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(PageText(24).text));
    QVERIFY(asked[0].message.caption.empty());
    QVERIFY(asked[0].message.icon == MessageIcon::Error);
    QCOMPARE(CrlOf(m_host->app), EntriesOf(CrlRows()));
  }

  void entriesAddedByVerificationAreKept_data() {
    QTest::addColumn<bool>("keptPage");  // the page kept its rows from a failed leave
    QTest::newRow("page shown") << false;
    QTest::newRow("page kept from a failed leave") << true;
  }

  // Servers that verification adds to the application object (under its lock, on its thread)
  // after the page loaded are still there after the page saves, and in Verify.xml.
  void entriesAddedByVerificationAreKept() {
    QFETCH(bool, keptPage);
    CKorvandelApp& app = m_host->app;
    SetCrl(app, EntriesOf(CrlRows()));
    SetOcsp(app, EntriesOf(OcspRows()));
    ShowPage();
    if (keptPage) {
      SetRows(kConfVerifyCrlList, {CrlRows()[0], {"", "http://x", kSha1B, 0}});
      m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
      HidePage();
      QCOMPARE(m_host->dialogs.AskedCount(), size_t{2});
    }
    const Row addedCrl{"KZ4 Test Other CA", "http://127.0.0.1:8080/other.crl", QStringLiteral("1111111111111111111111111111111111111111"), 0};
    const Row addedOcsp{"KZ4 Test Other CA", "http://127.0.0.1:8081/other", QStringLiteral("1111111111111111111111111111111111111111"), 0};
    std::thread verification([&app, &addedCrl, &addedOcsp] {
      const std::lock_guard<std::mutex> lists(app.m_serverListsLock);
      app.m_crlIssuers.push_back(addedCrl.issuer.toStdU16String());
      app.m_crlUrls.push_back(addedCrl.url.toStdU16String());
      app.m_crlSha1.push_back(addedCrl.sha1.toStdU16String());
      app.m_crlLocks.push_back(0);
      app.m_ocspIssuers.push_back(addedOcsp.issuer.toStdU16String());
      app.m_ocspUrls.push_back(addedOcsp.url.toStdU16String());
      app.m_ocspSha1.push_back(addedOcsp.sha1.toStdU16String());
      app.m_ocspLocks.push_back(0);
    });
    verification.join();
    if (keptPage) {
      m_page->show();
    }
    // The user's change: the first CRL row (back) as it was, the OCSP switch on.
    SetRows(kConfVerifyCrlList, {CrlRows()[0]});
    frametest::ClickCheck(*Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp));
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    QCOMPARE(CrlOf(app), EntriesOf({CrlRows()[0], addedCrl}));
    QCOMPARE(OcspOf(app), EntriesOf({OcspRows()[0], OcspRows()[1], addedOcsp}));
    QCOMPARE(app.m_bUseOcsp, 1);
    QCOMPARE(ShownRows(kConfVerifyCrlList), (std::vector<Row>{CrlRows()[0], addedCrl}));
    CKorvandelApp next;
    next.LoadCrl();
    QCOMPARE(CrlOf(next), EntriesOf({CrlRows()[0], addedCrl}));
    QCOMPARE(OcspOf(next), EntriesOf({OcspRows()[0], OcspRows()[1], addedOcsp}));
  }

  void entryDialogAddsAndChanges_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("editedRow");  // -1: add
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("ok");
    QTest::newRow("CRL added") << kConfVerifyCrlList << -1 << false << true;
    QTest::newRow("OCSP added, locked") << kConfVerifyOcspList << -1 << true << true;
    QTest::newRow("CRL changed") << kConfVerifyCrlList << 1 << false << true;
    QTest::newRow("OCSP changed") << kConfVerifyOcspList << 0 << false << true;
    QTest::newRow("OCSP add cancelled") << kConfVerifyOcspList << -1 << true << false;
    QTest::newRow("CRL change cancelled") << kConfVerifyCrlList << 0 << false << false;
  }

  // Add and Edit run the entry dialog with the list's title and kind (the changed row filled
  // in); OK appends or replaces the row with the issuer read from the certificate file, the
  // address and the lock; Cancel changes nothing. A lock chosen in a cell before stays.
  void entryDialogAddsAndChanges() {
    QFETCH(QString, list);
    QFETCH(int, editedRow);
    QFETCH(bool, lock);
    QFETCH(bool, ok);
    const bool crl = list == kConfVerifyCrlList;
    ShowPageWithBothLists();
    const QByteArray name = list.toLatin1();
    std::vector<Row> rows = crl ? CrlRows() : OcspRows();
    // The other row's lock is changed in its cell first.
    const int other = editedRow == 0 ? 1 : 0;
    ChooseLock(name.constData(), other, 1 - rows[other].lock);
    rows[other].lock = 1 - rows[other].lock;
    if (editedRow >= 0) {
      ClickCell(*Child<CEditList>(m_page.get(), name.constData()), editedRow, 0);
    }
    const QString address = crl ? QStringLiteral("http://127.0.0.1:8080/crl/intermediate.crl")
                                : QStringLiteral("http://127.0.0.1:8081/ocsp/intermediate");
    m_host->dialogs.AddFileAnswer(kz4::text::ToUtf16((m_fixture->Pki() / "intermediate.der").string()));
    bool drove = false;
    QTimer::singleShot(0, m_page.get(), [&] {
      auto* dialog = dynamic_cast<CDialogAddCrl*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        return;
      }
      // A failed check returns early: the dialog is closed all the same, so that exec() returns.
      const QPointer<CDialogAddCrl> opened = dialog;
      const auto closeOnExit = qScopeGuard([&opened] {
        if (opened != nullptr && opened->isVisible()) {
          opened->reject();
        }
      });
      drove = true;
      QCOMPARE(dialog->windowTitle(), Q(PageText(crl ? 26 : 27).text));
      QCOMPARE(dialog->m_nKind, crl ? kAddCrlKindCrl : kAddCrlKindOcsp);
      QCOMPARE(dialog->m_nEditedRow, editedRow);
      auto* edit = Child<QLineEdit>(dialog, kAddCrlAddress);
      QCOMPARE(edit->text(), editedRow >= 0 ? rows[static_cast<size_t>(editedRow)].url : QString());
      if (!ok) {
        QTest::mouseClick(Child<QPushButton>(dialog, kAddCrlCancel), Qt::LeftButton);
        return;
      }
      QTest::mouseClick(Child<QPushButton>(dialog, kAddCrlFromFile), Qt::LeftButton);
      edit->setText(address);
      if (!crl && lock != Child<QCheckBox>(dialog, kAddCrlLock)->isChecked()) {
        Child<QCheckBox>(dialog, kAddCrlLock)->click();
      }
      QTest::mouseClick(Child<QPushButton>(dialog, kAddCrlOk), Qt::LeftButton);
    });
    const char* button = editedRow >= 0 ? (crl ? kConfVerifyCrlEdit : kConfVerifyOcspEdit)
                                        : (crl ? kConfVerifyCrlAdd : kConfVerifyOcspAdd);
    QTest::mouseClick(Child<QPushButton>(m_page.get(), button), Qt::LeftButton);
    QVERIFY(drove);
    if (ok) {
      // A CRL entry keeps its lock (a new one has none); an OCSP entry takes the box's.
      const int crlLock = editedRow >= 0 ? rows[static_cast<size_t>(editedRow)].lock : 0;
      const Row entry{"KZ4 Test Intermediate CA", address, Thumbprint(m_fixture->Pki(), "intermediate"),
                      crl ? crlLock : (lock ? 1 : 0)};
      if (editedRow >= 0) {
        rows[static_cast<size_t>(editedRow)] = entry;
      } else {
        rows.push_back(entry);
      }
    }
    QCOMPARE(ShownRows(name.constData()), rows);
    for (const auto& asked : m_host->dialogs.AskedSoFar()) {
      QVERIFY(asked.kind != ScriptedDialogServices::Asked::Kind::Message);
    }
  }

  // The entry dialog checks a new entry against the rows as the page shows them: an issuer whose
  // row was unlocked in its cell cannot get a second unlocked entry.
  void entryDialogChecksTheRowsShown() {
    SetCrl(m_host->app, EntriesOf({{"KZ4 Test Intermediate CA", "http://127.0.0.1:8080/a.crl",
                                    Thumbprint(m_fixture->Pki(), "intermediate"), 1}}));
    ShowPage();
    ChooseLock(kConfVerifyCrlList, 0, 0);
    m_host->dialogs.AddFileAnswer(kz4::text::ToUtf16((m_fixture->Pki() / "intermediate.der").string()));
    bool refused = false;
    QTimer::singleShot(0, m_page.get(), [&] {
      auto* dialog = dynamic_cast<CDialogAddCrl*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        return;
      }
      QTest::mouseClick(Child<QPushButton>(dialog, kAddCrlFromFile), Qt::LeftButton);
      Child<QLineEdit>(dialog, kAddCrlAddress)->setText(QStringLiteral("http://127.0.0.1:8080/b.crl"));
      const size_t before = m_host->dialogs.AskedCount();
      QTest::mouseClick(Child<QPushButton>(dialog, kAddCrlOk), Qt::LeftButton);
      const auto asked = m_host->dialogs.AskedSoFar();
      refused = dialog->isVisible() && asked.size() == before + 1 &&
                Q(asked.back().message.text) ==
                    Formatted(g_pScreenTexts[ScreenTextKind::DialogAddCrl][15].text, {"KZ4 Test Intermediate CA"});
      dialog->reject();
    });
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifyCrlAdd), Qt::LeftButton);
    QVERIFY(refused);
    QCOMPARE(Child<CEditList>(m_page.get(), kConfVerifyCrlList)->rowCount(), 1);
  }

  void deleteAsksFirst_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<int>("answer");
    QTest::newRow("CRL button, Yes") << kConfVerifyCrlList << false << int(MessageAnswer::Yes);
    QTest::newRow("CRL Delete key, Yes") << kConfVerifyCrlList << true << int(MessageAnswer::Yes);
    QTest::newRow("CRL Delete key, No") << kConfVerifyCrlList << true << int(MessageAnswer::No);
    QTest::newRow("OCSP Delete key, Yes") << kConfVerifyOcspList << true << int(MessageAnswer::Yes);
    QTest::newRow("OCSP button, No") << kConfVerifyOcspList << false << int(MessageAnswer::No);
  }

  // Deleting the selected entry, by its button or by the Delete key on the list, asks entry 29
  // naming its issuer; Yes removes the row (a lock chosen in another row stays), No keeps it.
  void deleteAsksFirst() {
    QFETCH(QString, list);
    QFETCH(bool, byKey);
    QFETCH(int, answer);
    const bool crl = list == kConfVerifyCrlList;
    ShowPageWithBothLists();
    const QByteArray name = list.toLatin1();
    std::vector<Row> rows = crl ? CrlRows() : OcspRows();
    ChooseLock(name.constData(), 0, rows[0].lock == 1 ? 0 : 1);
    rows[0].lock = 1 - rows[0].lock;
    auto* view = Child<CEditList>(m_page.get(), name.constData());
    ClickCell(*view, 1, 0);
    m_host->dialogs.AddMessageAnswer(MessageAnswer(answer));
    if (byKey) {
      QTest::keyClick(view, Qt::Key_Delete);
    } else {
      QTest::mouseClick(Child<QPushButton>(m_page.get(), crl ? kConfVerifyCrlDelete : kConfVerifyOcspDelete), Qt::LeftButton);
    }
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Formatted(29, {rows[1].issuer}));
    QVERIFY(asked[0].message.caption.empty());
    QVERIFY(asked[0].message.buttons == MessageButtons::YesNo);
    QVERIFY(asked[0].message.icon == MessageIcon::Question);
    if (MessageAnswer(answer) == MessageAnswer::Yes) {
      rows.pop_back();
    }
    QCOMPARE(ShownRows(name.constData()), rows);
  }

  void withoutSelection_data() {
    QTest::addColumn<QString>("button");
    for (const char* button : {kConfVerifyCrlEdit, kConfVerifyCrlDelete, kConfVerifyOcspEdit, kConfVerifyOcspDelete}) {
      QTest::newRow(button) << QString::fromLatin1(button);
    }
  }

  // Edit and delete without a selected row show entry 28 under the program's title and change
  // nothing.
  void withoutSelection() {
    QFETCH(QString, button);
    ShowPageWithBothLists();
    QTest::mouseClick(Child<QPushButton>(m_page.get(), button.toLatin1().constData()), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(PageText(28).text));
    QCOMPARE(Q(asked[0].message.caption), QStringLiteral("Korvandel"));
    QCOMPARE(ShownRows(kConfVerifyCrlList), CrlRows());
    QCOMPARE(ShownRows(kConfVerifyOcspList), OcspRows());
  }

  void languageTextsAndPlaces_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  // The captions are the language's entries (the trusted-list group keeps its Polish texts);
  // every control lies inside the page and every caption fits its control.
  void languageTextsAndPlaces() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    UseProgramFont();  // as the program's application has it
    SetCrl(m_host->app, EntriesOf(CrlRows()));
    ShowPage();
    QCOMPARE(Child<QLabel>(m_page.get(), kConfVerifyCrlCaption)->text(), Q(PageText(1).text));
    QCOMPARE(Child<QLabel>(m_page.get(), kConfVerifyOcspCaption)->text(), Q(PageText(5).text));
    QCOMPARE(Child<QPushButton>(m_page.get(), kConfVerifyCrlAdd)->text(), Q(PageText(2).text));
    QCOMPARE(Child<QPushButton>(m_page.get(), kConfVerifyOcspEdit)->text(), Q(PageText(3).text));
    QCOMPARE(Child<QPushButton>(m_page.get(), kConfVerifyCrlDelete)->text(), Q(PageText(4).text));
    QCOMPARE(Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp)->text(), Q(PageText(6).text));
    QCOMPARE(Child<QPushButton>(m_page.get(), kConfVerifySave)->text(), Q(PageText(7).text));
    // The trusted-list caption and choices are the four lines of entry 0, the Polish ones the
    // template's own.
    const QStringList tsl = Q(PageText(0).text).split(QStringLiteral("\r\n"));
    QCOMPARE(tsl.size(), 4);
    QCOMPARE(Child<QLabel>(m_page.get(), kConfVerifyTslCaption)->text(), tsl[0]);
    QCOMPARE(Child<QRadioButton>(m_page.get(), kConfVerifyTslNational)->text(), tsl[1]);
    QCOMPARE(Child<QRadioButton>(m_page.get(), kConfVerifyTslEuropean)->text(), tsl[2]);
    QCOMPARE(Child<QRadioButton>(m_page.get(), kConfVerifyTslBuiltIn)->text(), tsl[3]);
    if (language == 0) {
      QCOMPARE(tsl[0], QStringLiteral("Listy TSL (wystawcy certfiatów kwalifikowanych)"));
      QCOMPARE(tsl[1], QStringLiteral("Korzystaj z krajowej listy TSL publikowanej przez NCCERT"));
      QCOMPARE(tsl[3], QStringLiteral("Korzystaj z listy TSL dołączonej do programu"));
    }
    QCOMPARE(Child<QWidget>(m_page.get(), kConfVerifyCrlCaption)->width(), PageText(1).value);
    QCOMPARE(Child<QWidget>(m_page.get(), kConfVerifyOcspCaption)->width(), PageText(5).value);
    const QRect page(QPoint(0, 0), m_page->size());
    for (QWidget* child : m_page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      QVERIFY2(page.contains(child->geometry()), qPrintable(child->objectName()));
    }
    for (QAbstractButton* button : m_page->findChildren<QAbstractButton*>()) {
      QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
    }
    for (QLabel* label : m_page->findChildren<QLabel*>()) {
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
    }
    for (const char* list : {kConfVerifyCrlList, kConfVerifyOcspList}) {
      QHeaderView* header = Child<CEditList>(m_page.get(), list)->horizontalHeader();
      for (int column = 0; column < 4; ++column) {
        const QString heading = Child<CEditList>(m_page.get(), list)->horizontalHeaderItem(column)->text();
        QVERIFY2(header->fontMetrics().horizontalAdvance(heading) + 8 <= header->sectionSize(column), qPrintable(heading));
      }
    }
  }

  // The program's pages include this one, on the settings frame.
  void registeredWithTheProgramPages() {
    QVERIFY(frametest::ProgramRegistersOnSettingsFrame<CPropageConfVerify>(kPageConfVerify, *m_host));
  }

  // A click on another page's heading switches to it.
  void headingStripSwitchesPages() {
    ShowPage();
    QTest::mouseClick(m_page.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QCOMPARE(m_host->shownSettingsPages, std::vector<int>{0});
  }

  // The handlers' log lines.
  void logLines() {
    ShowPage();
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifySave), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(m_page.get(), kConfVerifyOcspDelete), Qt::LeftButton);
    HidePage();
    const std::string log = m_fixture->LogText();
    size_t at = 0;
    for (const char* line : {"start CPropageConfVerify::OnShowWindow\r\n", "end CPropageConfVerify::OnShowWindow\r\n",
                             "start CPropageConfVerify::OnBnClickedButton4\r\n", "start SaveCrl\r\n",
                             "end CPropageConfVerify::OnBnClickedButton4\r\n",
                             "start CPropageConfVerify::OnBnClickedButton6\r\n", "end CPropageConfVerify::OnBnClickedButton6\r\n",
                             "start CPropageConfVerify::OnShowWindow\r\n", "end CPropageConfVerify::OnShowWindow\r\n"}) {
      at = log.find(line, at);
      QVERIFY2(at != std::string::npos, line);
    }
  }

  // Pictures of the page with rows in both lists in Polish, English and Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    CKorvandelApp& app = m_host->app;
    SetCrl(app, EntriesOf({CrlRows()[0], CrlRows()[1], {"KZ4 Test Other CA", "file:///var/lib/korvandel/other.crl", kSha1A, 0}}));
    SetOcsp(app, EntriesOf(OcspRows()));
    app.m_bUseOcsp = 1;
    app.m_nTslMode = 1;
    for (const auto& [language, file] : {std::pair{0, "verification-settings-pl.png"}, std::pair{2, "verification-settings-en.png"},
                                         std::pair{1, "verification-settings-ru.png"}}) {
      frametest::UseLanguage(language);
      ShowPage();
      QVERIFY(QTest::qWaitForWindowExposed(m_page.get(), kz4test::kWaitDeadlineMs));
      QVERIFY(m_page->grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
      m_page.reset();
    }
  }

 private:
  void ShowPage() {
    m_page = std::make_unique<CPropageConfVerify>(*m_host, nullptr);
    m_page->show();
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page.get(), kz4test::kWaitDeadlineMs));
  }

  // The application object holds the usual CRL and OCSP rows and the page shows them.
  void ShowPageWithBothLists() {
    SetCrl(m_host->app, EntriesOf(CrlRows()));
    SetOcsp(m_host->app, EntriesOf(OcspRows()));
    ShowPage();
  }

  void HidePage() { m_page->hide(); }

  std::vector<Row> ShownRows(const char* name) const {
    const CEditList* list = Child<CEditList>(m_page.get(), name);
    std::vector<Row> rows;
    for (int row = 0; row < list->rowCount(); ++row) {
      const QString lock = list->CellText(row, 3);
      rows.push_back(Row{list->CellText(row, 0), list->CellText(row, 1), list->CellText(row, 2),
                         lock == Q(PageText(12).text) ? 1 : lock == Q(PageText(13).text) ? 0 : -1});
    }
    return rows;
  }

  // The trusted-list source checked on the page (0 national, 1 list of lists, 2 the program's);
  // -1 when none is.
  int ShownTslSource() const {
    const char* radios[] = {kConfVerifyTslNational, kConfVerifyTslEuropean, kConfVerifyTslBuiltIn};
    for (int source = 0; source < 3; ++source) {
      if (Child<QRadioButton>(m_page.get(), radios[source])->isChecked()) {
        return source;
      }
    }
    return -1;
  }

  // Puts rows into a list view as a user's edits would leave them.
  void SetRows(const char* name, const std::vector<Row>& rows) {
    CEditList* list = Child<CEditList>(m_page.get(), name);
    list->setRowCount(0);
    for (size_t row = 0; row < rows.size(); ++row) {
      const int at = list->InsertRow(static_cast<int>(row), rows[row].issuer);
      list->SetCellText(at, 1, rows[row].url);
      list->SetCellText(at, 2, rows[row].sha1);
      list->SetCellText(at, 3, Q(PageText(rows[row].lock == 1 ? 12 : 13).text));
    }
  }

  void ClickCell(CEditList& list, int row, int column) {
    const QModelIndex index = list.model()->index(row, column);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualRect(index).center());
  }

  void OpenLockDropDown(const char* name, int row) {
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page.get(), kz4test::kWaitDeadlineMs));
    ClickCell(*Child<CEditList>(m_page.get(), name), row, 3);
  }

  // Chooses the lock word at `choice` (0 unlocked, 1 locked) in the row's drop-down.
  void ChooseLock(const char* name, int row, int choice) {
    CEditList* list = Child<CEditList>(m_page.get(), name);
    OpenLockDropDown(name, row);
    auto* combo = dynamic_cast<CComboItem*>(list->OpenEditor());
    QVERIFY(combo != nullptr);
    QAbstractItemView* dropped = combo->view();
    QTest::mouseClick(dropped->viewport(), Qt::LeftButton, Qt::NoModifier,
                      dropped->visualRect(dropped->model()->index(choice, 0)).center());
    QTRY_VERIFY_WITH_TIMEOUT(list->OpenEditor() == nullptr, kz4test::kWaitDeadlineMs);
    QCOMPARE(list->CellText(row, 3), Q(PageText(choice == 1 ? 12 : 13).text));
  }

  void MakeChange(const QString& change) {
    if (change == "crlLock") {
      ChooseLock(kConfVerifyCrlList, 1, 0);
    } else if (change == "ocspLock") {
      ChooseLock(kConfVerifyOcspList, 1, 1);
    } else if (change == "ocspDelete" || change == "crlDelete") {
      const bool crl = change == "crlDelete";
      ClickCell(*Child<CEditList>(m_page.get(), crl ? kConfVerifyCrlList : kConfVerifyOcspList), 0, 0);
      m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
      QTest::mouseClick(Child<QPushButton>(m_page.get(), crl ? kConfVerifyCrlDelete : kConfVerifyOcspDelete), Qt::LeftButton);
    } else if (change == "useOcsp") {
      frametest::ClickCheck(*Child<QCheckBox>(m_page.get(), kConfVerifyUseOcsp));
    } else if (change == "tsl") {
      frametest::ClickCheck(*Child<QRadioButton>(m_page.get(), kConfVerifyTslNational));
    }
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<CPropageConfVerify> m_page;
};

QTEST_MAIN(VerificationSettingsPageTest)
#include "VerificationSettingsPageTest.moc"
