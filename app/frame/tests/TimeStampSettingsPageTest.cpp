// The time-stamp settings page and its server dialog under the offscreen platform, with a
// main-window stand-in and scripted message boxes: adding, changing and deleting servers, the
// dialog's refusals and limits, saving TSA.xml and the change marker, the question on leaving,
// the passwords kept out of TSA.xml and the log and brought back by a fresh application object
// (private file, or the session keyring when run through run-with-keyring.sh), and a time stamp
// asked of the loopback server with what was read back. Run with the argument "screenshot" under
// xvfb-run, it writes pictures of the page and the dialog in Polish, English and Russian into
// the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "CDialogAddTSA.h"
#include "CPropageConfTSA.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "HttpSession.h"
#include "KZ4XAdES.h"
#include "LanguageTextLists.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPageChecks.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "ServedFile.h"
#include "SettingsHeadingStrip.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "TsaKeyring.h"
#include "TsaPasswordStore.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace {

using frametest::Child;
using frametest::Q;

const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropageConfTSA][entry]; }
const TextEntry& DialogText(int entry) { return g_pScreenTexts[ScreenTextKind::DialogAddTSA][entry]; }

// What the test types into the server dialog before it presses Save. Fields are applied in the
// order a user fills the dialog: address, authorisation, login, remember, passwords; a null
// text leaves that edit as the dialog opened it.
struct DialogInput {
  QString address;
  bool authorisation = false;
  QString login;
  bool remember = false;
  QString password;
  QString repeat;
  // Switches authorisation off again after everything was typed.
  bool untickAtEnd = false;
  // Presses Cancel instead of Save.
  bool cancel = false;
};

// What the dialog showed when it opened, and whether Save closed it.
struct DialogSeen {
  bool opened = false;
  QString address;
  QString login;
  bool authorisation = false;
  bool remember = false;
  QString password;
  QString repeat;
  bool loginEnabled = false;
  bool passwordEnabled = false;
  bool stayedOpen = false;
};

// Replaces the edit's text by typing, one key event per character (any character, as a
// keyboard layout of the language would give it).
void TypeInto(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  for (const QChar character : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
    QApplication::sendEvent(edit, &release);
  }
}

// Runs `handler`, which opens the server dialog modally, and drives the dialog with `input`.
DialogSeen DriveDialog(QWidget* context, const std::function<void()>& handler,
                       const DialogInput& input) {
  DialogSeen seen;
  // Stopped when the handler returns, so that a dialog that never opened leaves nothing behind.
  // It looks again until the dialog is up, whatever the handler shows or does before it.
  QTimer driver;
  driver.setInterval(10);
  QObject::connect(&driver, &QTimer::timeout, context, [&] {
    auto* dialog = dynamic_cast<CDialogAddTSA*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) {
      return;
    }
    driver.stop();
    seen.opened = true;
    seen.address = Child<QLineEdit>(dialog, kAddTsaAddress)->text();
    seen.login = Child<QLineEdit>(dialog, kAddTsaLogin)->text();
    seen.authorisation = Child<QCheckBox>(dialog, kAddTsaAuthorisation)->isChecked();
    seen.remember = Child<QCheckBox>(dialog, kAddTsaRemember)->isChecked();
    seen.password = Child<QLineEdit>(dialog, kAddTsaPassword)->text();
    seen.repeat = Child<QLineEdit>(dialog, kAddTsaRepeat)->text();
    seen.loginEnabled = Child<QLineEdit>(dialog, kAddTsaLogin)->isEnabled();
    seen.passwordEnabled = Child<QLineEdit>(dialog, kAddTsaPassword)->isEnabled();
    if (!input.address.isNull()) {
      TypeInto(Child<QLineEdit>(dialog, kAddTsaAddress), input.address);
    }
    auto* authorisation = Child<QCheckBox>(dialog, kAddTsaAuthorisation);
    if (authorisation->isChecked() != input.authorisation) {
      frametest::ClickCheck(*authorisation);
    }
    if (!input.login.isNull()) {
      TypeInto(Child<QLineEdit>(dialog, kAddTsaLogin), input.login);
    }
    auto* remember = Child<QCheckBox>(dialog, kAddTsaRemember);
    if (remember->isChecked() != input.remember) {
      // The box lies right of its text.
      QTest::mouseClick(remember, Qt::LeftButton, Qt::NoModifier,
                        QPoint(remember->width() - 8, remember->height() / 2));
    }
    if (!input.password.isNull()) {
      TypeInto(Child<QLineEdit>(dialog, kAddTsaPassword), input.password);
    }
    if (!input.repeat.isNull()) {
      TypeInto(Child<QLineEdit>(dialog, kAddTsaRepeat), input.repeat);
    }
    if (input.untickAtEnd) {
      frametest::ClickCheck(*authorisation);
    }
    if (input.cancel) {
      QTest::mouseClick(Child<QPushButton>(dialog, kAddTsaCancel), Qt::LeftButton);
      return;
    }
    QTest::mouseClick(Child<QPushButton>(dialog, kAddTsaSave), Qt::LeftButton);
    seen.stayedOpen = dialog->isVisible();
    if (seen.stayedOpen) {
      QTest::mouseClick(Child<QPushButton>(dialog, kAddTsaCancel), Qt::LeftButton);
    }
  });
  driver.start();
  handler();
  driver.stop();
  return seen;
}

QStringList Column(QTableWidget* list, int column) {
  QStringList cells;
  for (int row = 0; row < list->rowCount(); ++row) {
    const QTableWidgetItem* item = list->item(row, column);
    cells << (item == nullptr ? QString() : item->text());
  }
  return cells;
}

std::vector<std::u16string> U16(const QStringList& texts) {
  std::vector<std::u16string> out;
  for (const QString& text : texts) {
    out.push_back(text.toStdU16String());
  }
  return out;
}

std::string Get(int port, const std::string& path) {
  HttpSession session;
  std::vector<unsigned char> answer;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  if (session.Open(url.c_str()) != 0 || session.Request({}, answer, "", "GET") != 0) {
    return {};
  }
  return std::string(answer.begin(), answer.end());
}

// Every form in which a password might leak into a file: the text itself, and base64 of its
// UTF-8 and UTF-16LE bytes, whole and as the lines the settings files break them into.
std::vector<std::string> LeakForms(const std::u16string& password) {
  const std::string utf8 = kz4::text::ToUtf8(password);
  const QByteArray utf16(reinterpret_cast<const char*>(password.data()),
                         static_cast<qsizetype>(password.size() * 2));
  std::vector<std::string> forms = {utf8, QByteArray::fromStdString(utf8).toBase64().toStdString(),
                                    utf16.toBase64().toStdString()};
  const std::string wide = kz4::text::ToUtf8(EncodeWideText(password));
  for (size_t at = 0; at < wide.size();) {
    const size_t end = wide.find("\r\n", at);
    forms.push_back(wide.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? wide.size() : end + 2;
  }
  return forms;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::string Thumbprint(const std::filesystem::path& pki, const std::string& name) {
  std::string text = kz4test::OpensslField(pki, name, "sha1");
  std::erase(text, ' ');
  return text;
}

}  // namespace

class TimeStampSettingsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The test's folders take the bus away (the private file is the default store); a run
    // through run-with-keyring.sh gives one for the keyring rows.
    m_sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
  }

  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // Showing the page lists the application object's servers, logins in column 1 and no password
  // anywhere; the columns share the list's width three to one.
  void showListsServersWithoutPasswords() {
    CKorvandelApp& app = m_host->app;
    app.m_tsaUrls = {u"http://tsa.example.test/a", u"http://tsa.example.test/b"};
    app.m_tsaLogins = {u"jan", u""};
    app.m_tsaPasswords = {u"tajne-haslo", u""};
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    auto* list = Child<QTableWidget>(&page, kConfTsaList);
    QCOMPARE(Column(list, 0), (QStringList{"http://tsa.example.test/a", "http://tsa.example.test/b"}));
    QCOMPARE(Column(list, 1), (QStringList{"jan", ""}));
    QCOMPARE(list->columnCount(), 2);
    QVERIFY(!(Column(list, 0) + Column(list, 1)).join(' ').contains(QStringLiteral("tajne")));
    QVERIFY(list->showGrid());
    QVERIFY(list->selectionBehavior() == QAbstractItemView::SelectRows);
    const int inner = list->width() - 2 * list->frameWidth();
    QCOMPARE(list->columnWidth(0), inner * 3 / 4);
    QVERIFY(list->columnWidth(1) >= inner - inner * 3 / 4);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), Q(PageText(6).text));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), Q(PageText(7).text));
    page.close();
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
  }

  void addServer_data() {
    QTest::addColumn<bool>("authorisation");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("untick");
    QTest::addColumn<int>("refusal");  // DialogAddTSA entry shown, -1 none
    QTest::addColumn<QString>("storedLogin");
    QTest::addColumn<QString>("storedPassword");
    const QString url = QStringLiteral("http://tsa.example.test/ts");
    QTest::newRow("no authorisation") << false << url << QString() << false << QString() << QString() << false << -1 << "" << "";
    QTest::newRow("credentials typed, authorisation switched off")
        << true << url << "jan" << true << "tajne" << "tajne" << true << -1 << "" << "";
    QTest::newRow("remember unticked, passwords differ")
        << true << url << "jan" << false << "tajne" << "inne" << false << -1 << "jan" << "";
    QTest::newRow("remember unticked, passwords equal")
        << true << url << "jan" << false << "tajne" << "tajne" << false << -1 << "jan" << "";
    QTest::newRow("remember ticked, passwords equal")
        << true << url << "jan" << true << "tajne hasło" << "tajne hasło" << false << -1 << "jan" << "tajne hasło";
    QTest::newRow("remember ticked, passwords differ")
        << true << url << "jan" << true << "tajne" << "inne" << false << 10 << "" << "";
    QTest::newRow("remember ticked, one password differs by case")
        << true << url << "jan" << true << "Tajne" << "tajne" << false << 10 << "" << "";
    QTest::newRow("authorisation, no login") << true << url << "" << false << QString() << QString() << false << -1 << "" << "";
    QTest::newRow("empty address") << false << "" << QString() << false << QString() << QString() << false << 9 << "" << "";
    QTest::newRow("empty address, passwords differ")
        << true << "" << "jan" << true << "tajne" << "inne" << false << 9 << "" << "";
  }

  // Add: the dialog's refusals keep it open and add nothing; an accepted entry gets its login only
  // with authorisation and its password only when remembered; save stores what the list holds.
  void addServer() {
    QFETCH(bool, authorisation);
    QFETCH(QString, address);
    QFETCH(QString, login);
    QFETCH(bool, remember);
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(bool, untick);
    QFETCH(int, refusal);
    QFETCH(QString, storedLogin);
    QFETCH(QString, storedPassword);
    CKorvandelApp& app = m_host->app;
    app.m_tsaUrls = {u"http://tsa.example.test/first"};
    app.m_tsaLogins = {u""};
    app.m_tsaPasswords = {u""};
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    DialogInput input{address, authorisation, login, remember, password, repeat, untick, false};
    const DialogSeen seen = DriveDialog(&page, [&] { page.OnBnClickedButton3(); }, input);
    QVERIFY(seen.opened);
    // A new server starts empty, without authorisation, its credentials disabled.
    QCOMPARE(seen.address, QString());
    QCOMPARE(seen.login, QString());
    QVERIFY(!seen.authorisation && !seen.remember && !seen.loginEnabled && !seen.passwordEnabled);
    auto* list = Child<QTableWidget>(&page, kConfTsaList);
    const auto asked = m_host->dialogs.AskedSoFar();
    if (refusal >= 0) {
      QVERIFY(seen.stayedOpen);
      QCOMPARE(asked.size(), size_t{1});
      QCOMPARE(Q(asked[0].message.text), Q(DialogText(refusal).text));
      QCOMPARE(Q(asked[0].message.caption), QString());
      QVERIFY(asked[0].message.icon == MessageIcon::Error);
      QCOMPARE(list->rowCount(), 1);
      page.hide();  // nothing changed: nothing asked
      QCOMPARE(m_host->dialogs.AskedCount(), size_t{1});
      page.close();
      return;
    }
    QVERIFY(!seen.stayedOpen);
    QCOMPARE(asked.size(), size_t{0});
    QCOMPARE(Column(list, 0), (QStringList{"http://tsa.example.test/first", address}));
    QCOMPARE(Column(list, 1), (QStringList{"", storedLogin}));
    app.m_nTsaChanged = 0;
    QTest::mouseClick(Child<QPushButton>(&page, kConfTsaSave), Qt::LeftButton);
    QCOMPARE(app.m_nTsaChanged, 0x111);
    QCOMPARE(app.m_tsaUrls, U16({"http://tsa.example.test/first", address}));
    QCOMPARE(app.m_tsaLogins, U16({"", storedLogin}));
    QCOMPARE(app.m_tsaPasswords, U16({"", storedPassword}));
    // The next start reads the same entry back.
    CKorvandelApp next;
    next.LoadTSA();
    QCOMPARE(next.m_tsaUrls, app.m_tsaUrls);
    QCOMPARE(next.m_tsaLogins, app.m_tsaLogins);
    QCOMPARE(next.m_tsaPasswords, app.m_tsaPasswords);
    page.hide();
    page.close();
  }

  void dialogControls_data() {
    QTest::addColumn<int>("authorisation");
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("loginEnabled");
    QTest::addColumn<bool>("passwordEnabled");
    QTest::newRow("off, no login") << 0 << "" << false << false;
    QTest::newRow("on, no login") << 1 << "" << true << false;
    QTest::newRow("on with login") << 1 << "jan" << true << true;
    QTest::newRow("off with login") << 0 << "jan" << false << false;
  }

  // The credentials open enabled as the fields say; switching authorisation and typing or
  // erasing the login then enable and disable them.
  void dialogControls() {
    QFETCH(int, authorisation);
    QFETCH(QString, login);
    QFETCH(bool, loginEnabled);
    QFETCH(bool, passwordEnabled);
    CDialogAddTSA dialog;
    dialog.m_bAuthorisation = authorisation;
    dialog.m_strLogin = login.toStdU16String();
    dialog.m_strAddress = u"http://tsa.example.test";
    dialog.show();
    const auto state = [&dialog] {
      return std::pair{Child<QLineEdit>(&dialog, kAddTsaLogin)->isEnabled(),
                       Child<QLineEdit>(&dialog, kAddTsaPassword)->isEnabled()};
    };
    QCOMPARE(Child<QLineEdit>(&dialog, kAddTsaAddress)->text(), QStringLiteral("http://tsa.example.test"));
    QCOMPARE(Child<QLineEdit>(&dialog, kAddTsaLogin)->text(), login);
    QCOMPARE(state(), std::pair(loginEnabled, passwordEnabled));
    for (const char* name : {kAddTsaLoginCaption, kAddTsaPasswordCaption, kAddTsaRepeatCaption}) {
      QCOMPARE(Child<QWidget>(&dialog, name)->isEnabled(), loginEnabled);
    }
    for (const char* name : {kAddTsaRepeat, kAddTsaRemember}) {
      QCOMPARE(Child<QWidget>(&dialog, name)->isEnabled(), passwordEnabled);
    }
    auto* check = Child<QCheckBox>(&dialog, kAddTsaAuthorisation);
    frametest::ClickCheck(*check);
    const bool on = authorisation == 0;
    QCOMPARE(state(), std::pair(on, on && !login.isEmpty()));
    if (!on) {
      frametest::ClickCheck(*check);
    }
    // Authorisation on: the password controls follow the login.
    TypeInto(Child<QLineEdit>(&dialog, kAddTsaLogin), QStringLiteral("ewa"));
    QCOMPARE(state(), std::pair(true, true));
    TypeInto(Child<QLineEdit>(&dialog, kAddTsaLogin), QString());
    QCOMPARE(state(), std::pair(true, false));
    QVERIFY(!Child<QWidget>(&dialog, kAddTsaRemember)->isEnabled());
    frametest::ClickCheck(*check);
    QCOMPARE(state(), std::pair(false, false));
    dialog.close();
  }

  void editLimits_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("limit");
    QTest::newRow("address") << kAddTsaAddress << 260;
    QTest::newRow("login") << kAddTsaLogin << 32;
    QTest::newRow("password") << kAddTsaPassword << 32;
    QTest::newRow("repeated password") << kAddTsaRepeat << 32;
  }

  // The edits take no more than their limits: typing past them adds nothing, and the fields
  // read after OK hold the cut text.
  void editLimits() {
    QFETCH(QString, edit);
    QFETCH(int, limit);
    CDialogAddTSA dialog;
    dialog.m_bAuthorisation = 1;
    dialog.m_strLogin = u"jan";
    dialog.m_strAddress = u"http://tsa.example.test";
    dialog.show();
    auto* field = Child<QLineEdit>(&dialog, edit.toLatin1().constData());
    QCOMPARE(field->maxLength(), limit);
    QString typed;
    for (int i = 0; i < limit + 9; ++i) {
      typed += QChar(u"aąbcdęfgh"[i % 9]);
    }
    TypeInto(field, typed);
    QCOMPARE(field->text(), typed.left(limit));
    if (edit == QLatin1String(kAddTsaPassword) || edit == QLatin1String(kAddTsaRepeat)) {
      TypeInto(Child<QLineEdit>(&dialog, edit == QLatin1String(kAddTsaPassword) ? kAddTsaRepeat : kAddTsaPassword),
               typed.left(limit));
    }
    QTest::mouseClick(Child<QPushButton>(&dialog, kAddTsaSave), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::u16string expected = typed.left(limit).toStdU16String();
    const std::u16string& read = edit == QLatin1String(kAddTsaAddress)   ? dialog.m_strAddress
                                 : edit == QLatin1String(kAddTsaLogin)   ? dialog.m_strLogin
                                 : edit == QLatin1String(kAddTsaPassword) ? dialog.m_strPassword
                                                                          : dialog.m_strRepeatedPassword;
    QCOMPARE(read, expected);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
  }

  void changeServer_data() {
    QTest::addColumn<QString>("login");     // the entry's before the change
    QTest::addColumn<QString>("password");  // the entry's before the change
    QTest::addColumn<QString>("newAddress");
    QTest::addColumn<bool>("authorisation");
    QTest::addColumn<QString>("newLogin");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("storedAddress");
    QTest::addColumn<QString>("storedLogin");
    QTest::addColumn<QString>("storedPassword");
    const QString a = QStringLiteral("http://tsa.example.test/a");
    const QString b = QStringLiteral("http://tsa.example.test/b");
    const QString none;
    QTest::newRow("nothing retyped keeps the password")
        << "jan" << "stare" << none << true << none << false << none << none << false << a << "jan" << "stare";
    QTest::newRow("address changed, password kept")
        << "jan" << "stare" << b << true << none << false << none << none << false << b << "jan" << "stare";
    QTest::newRow("remember ticked, nothing typed keeps it")
        << "jan" << "stare" << none << true << none << true << none << none << false << a << "jan" << "stare";
    QTest::newRow("new password remembered")
        << "jan" << "stare" << none << true << none << true << "nowe" << "nowe" << false << a << "jan" << "nowe";
    QTest::newRow("new passwords not remembered, differing")
        << "jan" << "stare" << none << true << none << false << "nowe" << "inne" << false << a << "jan" << "";
    QTest::newRow("new passwords remembered, differing: refused")
        << "jan" << "stare" << none << true << none << true << "nowe" << "inne" << false << a << "jan" << "stare";
    QTest::newRow("login changed drops the password")
        << "jan" << "stare" << none << true << "ewa" << false << none << none << false << a << "ewa" << "";
    QTest::newRow("login changed, new password remembered")
        << "jan" << "stare" << none << true << "ewa" << true << "nowe" << "nowe" << false << a << "ewa" << "nowe";
    QTest::newRow("authorisation switched off")
        << "jan" << "stare" << none << false << none << false << none << none << false << a << "" << "";
    QTest::newRow("authorisation switched on")
        << "" << "" << none << true << "jan" << true << "haslo" << "haslo" << false << a << "jan" << "haslo";
    QTest::newRow("cancelled")
        << "jan" << "stare" << b << false << none << false << none << none << true << a << "jan" << "stare";
  }

  // Change: the dialog opens with the entry's address and login, authorisation on exactly with a
  // login, the passwords empty; the stored password stays while it is not typed again and the
  // login stays; switching authorisation off empties the login cell.
  void changeServer() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, newAddress);
    QFETCH(bool, authorisation);
    QFETCH(QString, newLogin);
    QFETCH(bool, remember);
    QFETCH(QString, typed);
    QFETCH(QString, repeat);
    QFETCH(bool, cancel);
    QFETCH(QString, storedAddress);
    QFETCH(QString, storedLogin);
    QFETCH(QString, storedPassword);
    CKorvandelApp& app = m_host->app;
    app.m_tsaUrls = {u"http://tsa.example.test/other", u"http://tsa.example.test/a"};
    app.m_tsaLogins = {u"x", login.toStdU16String()};
    app.m_tsaPasswords = {u"x-secret", password.toStdU16String()};
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    auto* list = Child<QTableWidget>(&page, kConfTsaList);
    list->selectRow(1);
    DialogInput input{newAddress, authorisation, newLogin, remember, typed, repeat, false, cancel};
    const DialogSeen seen = DriveDialog(&page, [&] { page.OnBnClickedButton1(); }, input);
    QVERIFY(seen.opened);
    QCOMPARE(seen.address, QStringLiteral("http://tsa.example.test/a"));
    QCOMPARE(seen.login, login);
    QCOMPARE(seen.authorisation, !login.isEmpty());
    QCOMPARE(seen.password, QString());
    QCOMPARE(seen.repeat, QString());
    QVERIFY(!seen.remember);
    QCOMPARE(seen.passwordEnabled, !login.isEmpty());
    QCOMPARE(Column(list, 0), (QStringList{"http://tsa.example.test/other", storedAddress}));
    QCOMPARE(Column(list, 1), (QStringList{"x", storedLogin}));
    QTest::mouseClick(Child<QPushButton>(&page, kConfTsaSave), Qt::LeftButton);
    QCOMPARE(app.m_tsaUrls, U16({"http://tsa.example.test/other", storedAddress}));
    QCOMPARE(app.m_tsaLogins, U16({"x", storedLogin}));
    QCOMPARE(app.m_tsaPasswords, U16({"x-secret", storedPassword}));
    CKorvandelApp next;
    next.LoadTSA();
    QCOMPARE(next.m_tsaPasswords, app.m_tsaPasswords);
    page.hide();
    page.close();
  }

  void withoutSelection_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("change");  // else delete
    QTest::newRow("change, empty list") << 0 << true;
    QTest::newRow("change, nothing selected") << 2 << true;
    QTest::newRow("delete, empty list") << 0 << false;
    QTest::newRow("delete, nothing selected") << 2 << false;
  }

  // Change and delete without a selected server show entry 8 under the program's title and
  // change nothing; no dialog opens.
  void withoutSelection() {
    QFETCH(int, rows);
    QFETCH(bool, change);
    CKorvandelApp& app = m_host->app;
    for (int i = 0; i < rows; ++i) {
      app.m_tsaUrls.push_back(u"http://tsa.example.test/" + kz4::text::ToUtf16(std::to_string(i)));
      app.m_tsaLogins.push_back(u"jan");
      app.m_tsaPasswords.push_back(u"tajne");
    }
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    const DialogSeen seen = DriveDialog(
        &page, [&] { change ? page.OnBnClickedButton1() : page.OnBnClickedButton4(); }, {});
    QVERIFY(!seen.opened);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(PageText(8).text));
    QCOMPARE(Q(asked[0].message.caption), QStringLiteral("Korvandel"));
    QVERIFY(asked[0].message.buttons == MessageButtons::Ok);
    QCOMPARE(Child<QTableWidget>(&page, kConfTsaList)->rowCount(), rows);
    page.hide();
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{1});
    page.close();
  }

  void deleteServer_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(MessageAnswer::Yes);
    QTest::newRow("no") << int(MessageAnswer::No);
  }

  // Delete asks entry 9 with the address; Yes removes the row and its entry, No keeps both.
  void deleteServer() {
    QFETCH(int, answer);
    CKorvandelApp& app = m_host->app;
    app.m_tsaUrls = {u"http://tsa.example.test/a", u"http://tsa.example.test/b", u"http://tsa.example.test/c"};
    app.m_tsaLogins = {u"a", u"b", u"c"};
    app.m_tsaPasswords = {u"pa", u"pb", u"pc"};
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    Child<QTableWidget>(&page, kConfTsaList)->selectRow(1);
    m_host->dialogs.AddMessageAnswer(static_cast<MessageAnswer>(answer));
    QTest::mouseClick(Child<QPushButton>(&page, kConfTsaDelete), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text),
             Q(FormatTexts(PageText(9).text, {u"http://tsa.example.test/b"})));
    QVERIFY(asked[0].message.text.find(u"http://tsa.example.test/b") != std::u16string::npos);
    QCOMPARE(Q(asked[0].message.caption), QString());
    QVERIFY(asked[0].message.buttons == MessageButtons::YesNo);
    QVERIFY(asked[0].message.icon == MessageIcon::Information);
    const bool removed = answer == int(MessageAnswer::Yes);
    auto* list = Child<QTableWidget>(&page, kConfTsaList);
    QCOMPARE(Column(list, 1), (removed ? QStringList{"a", "c"} : QStringList{"a", "b", "c"}));
    QTest::mouseClick(Child<QPushButton>(&page, kConfTsaSave), Qt::LeftButton);
    QCOMPARE(app.m_tsaLogins, removed ? U16({"a", "c"}) : U16({"a", "b", "c"}));
    QCOMPARE(app.m_tsaPasswords, removed ? U16({"pa", "pc"}) : U16({"pa", "pb", "pc"}));
    page.hide();
    page.close();
  }

  void saveOutcome_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("written") << true;
    QTest::newRow("no folder can be written") << false;
  }

  // Save hands the lists to the application object, writes TSA.xml and sets the change marker
  // for the three signing pages; the outcome is entry 11 or, when TSA.xml cannot be written,
  // entry 10 with the error icon (the application object keeps the new lists for the run).
  void saveOutcome() {
    QFETCH(bool, writable);
    if (!writable) {
      // The settings folders are files, here and beside the program: no TSA.xml can be written.
      frametest::WriteBytes(m_fixture->Folders().settings(), "not a folder");
      frametest::WriteBytes(m_fixture->Folders().program() / "korvandelData", "not a folder");
    }
    CKorvandelApp& app = m_host->app;
    app.m_nTsaChanged = 0;
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    DialogInput input{QStringLiteral("http://tsa.example.test/new"), true, QStringLiteral("jan"), true,
                      QStringLiteral("tajne"), QStringLiteral("tajne"), false, false};
    QVERIFY(DriveDialog(&page, [&] { page.OnBnClickedButton3(); }, input).opened);
    QTest::mouseClick(Child<QPushButton>(&page, kConfTsaSave), Qt::LeftButton);
    QCOMPARE(app.m_nTsaChanged, 0x111);
    QCOMPARE(app.m_tsaUrls, U16({"http://tsa.example.test/new"}));
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), Q(PageText(writable ? 11 : 10).text));
    QCOMPARE(Q(asked[0].message.caption), QString());
    QVERIFY(asked[0].message.icon == (writable ? MessageIcon::Information : MessageIcon::Error));
    QCOMPARE(std::filesystem::is_regular_file(m_fixture->Folders().settings() / "TSA.xml"), writable);
    page.hide();  // saved: nothing to ask
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{1});
    page.close();
  }

  void leavingWithChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asks");
    for (const char* change : {"add", "change", "delete", "password only"}) {
      QTest::addRow("%s, no", change) << change << int(MessageAnswer::No) << true;
      QTest::addRow("%s, yes", change) << change << int(MessageAnswer::Yes) << true;
    }
    QTest::newRow("nothing changed") << "" << int(MessageAnswer::Yes) << false;
    QTest::newRow("dialog cancelled") << "cancel" << int(MessageAnswer::Yes) << false;
  }

  // Leaving the page with changes asks entry 12 under entry 13; No leaves the application object
  // and TSA.xml alone and the next show lists the saved servers; Yes saves.
  void leavingWithChanges() {
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(bool, asks);
    CKorvandelApp& app = m_host->app;
    app.m_tsaUrls = {u"http://tsa.example.test/a", u"http://tsa.example.test/b"};
    app.m_tsaLogins = {u"jan", u""};
    app.m_tsaPasswords = {u"stare", u""};
    app.m_nTsaChanged = 0;
    const std::vector<std::u16string> urls = app.m_tsaUrls;
    const std::vector<std::u16string> passwords = app.m_tsaPasswords;
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    auto* list = Child<QTableWidget>(&page, kConfTsaList);
    DialogInput input{QStringLiteral("http://tsa.example.test/c"), false, QString(), false,
                      QString(), QString(), false, change == "cancel"};
    if (change == "add" || change == "cancel") {
      QVERIFY(DriveDialog(&page, [&] { page.OnBnClickedButton3(); }, input).opened);
    } else if (change == "change") {
      list->selectRow(1);
      QVERIFY(DriveDialog(&page, [&] { page.OnBnClickedButton1(); }, input).opened);
    } else if (change == "password only") {
      list->selectRow(0);
      DialogInput retyped{QString(), true, QString(), true, QStringLiteral("nowe"), QStringLiteral("nowe"), false, false};
      QVERIFY(DriveDialog(&page, [&] { page.OnBnClickedButton1(); }, retyped).opened);
      QCOMPARE(Column(list, 1), (QStringList{"jan", ""}));  // nothing to see, yet a change
    } else if (change == "delete") {
      list->selectRow(0);
      m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
      page.OnBnClickedButton4();
    }
    const size_t before = m_host->dialogs.AskedCount();
    m_host->dialogs.AddMessageAnswer(static_cast<MessageAnswer>(answer));
    page.hide();
    const auto asked = m_host->dialogs.AskedSoFar();
    const bool saved = asks && answer == int(MessageAnswer::Yes);
    // Yes saves as the save button does, with its message.
    QCOMPARE(asked.size() - before, size_t{asks ? 1u : 0u} + size_t{saved ? 1u : 0u});
    if (asks) {
      const MessageRequest& question = asked[before].message;
      QCOMPARE(Q(question.text), Q(PageText(12).text));
      QCOMPARE(Q(question.caption), Q(PageText(13).text));
      QVERIFY(question.buttons == MessageButtons::YesNo);
      QVERIFY(question.icon == MessageIcon::Question);
    }
    if (saved) {
      QCOMPARE(Q(asked.back().message.text), Q(PageText(11).text));
    }
    QCOMPARE(std::filesystem::exists(m_fixture->Folders().settings() / "TSA.xml"), saved);
    QCOMPARE(app.m_nTsaChanged, saved ? 0x111 : 0);
    if (asks && !saved) {
      QCOMPARE(app.m_tsaUrls, urls);
      QCOMPARE(app.m_tsaPasswords, passwords);
    }
    // The next show lists what the application object holds: the saved servers.
    page.show();
    QCOMPARE(U16(Column(list, 0)), app.m_tsaUrls);
    const size_t again = m_host->dialogs.AskedCount();
    page.hide();
    QCOMPARE(m_host->dialogs.AskedCount(), again);
    page.close();
  }

  void passwordsEndToEnd_data() {
    QTest::addColumn<bool>("keyring");
    QTest::newRow("private file") << false;
    QTest::newRow("session keyring") << true;
  }

  // A server added on the page with a remembered password: after the save neither TSA.xml nor
  // the program log holds the password in any form; a fresh application object reads it back
  // from the store, and a time stamp asked with what was read back reaches the loopback server
  // with the Authorization header of that login and password.
  void passwordsEndToEnd() {
    QFETCH(bool, keyring);
    if (keyring) {
      // Saving clears every password of the program from the keyring first: only the keyring
      // run-with-keyring.sh starts is used, never the one of the session a run was started from.
      if (!qEnvironmentVariableIsSet("KZ4_KEYRING_SESSION")) {
        QSKIP("the keyring run goes through run-with-keyring.sh, in a keyring of its own");
      }
      if (m_sessionBus.isEmpty()) {
        QFAIL("run-with-keyring.sh gave no session bus");
      }
      qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBus);
    }
    const std::optional<int> port = kz4test::ResponderPort("tsa");
    if (!port) {
      QSKIP("loopback time-stamp server not running (KZ4_TEST_ENV)");
    }
    // A tag of this run's own, so that no other run's request is taken for this one's.
    const std::string tag = kz4test::UniqueName(keyring ? "page-keyring" : "page-file");
    const QString address =
        QString::fromStdString("http://127.0.0.1:" + std::to_string(*port) + "/tsa/" + tag);
    const QString login = QStringLiteral("jan.kowalski");
    const QString password = QStringLiteral("Zażółć gęślą 42!");
    {
      CPropageConfTSA page(*m_host, nullptr);
      page.show();
      DialogInput input{address, true, login, true, password, password, false, false};
      const DialogSeen seen = DriveDialog(&page, [&] { page.OnBnClickedButton3(); }, input);
      QVERIFY(seen.opened && !seen.stayedOpen);
      QTest::mouseClick(Child<QPushButton>(&page, kConfTsaSave), Qt::LeftButton);
      QCOMPARE(Q(g_pScreenTexts[ScreenTextKind::PropageConfTSA][11].text),
               Q(m_host->dialogs.AskedSoFar().back().message.text));
      page.hide();
      page.close();
    }
    QCOMPARE(m_host->app.m_tsaPasswords, U16({password}));

    const std::string list = frametest::ReadBytes(m_fixture->Folders().settings() / "TSA.xml");
    const std::string log = m_fixture->LogText();
    // Both were written: the entry's address is in the list, the save in the log.
    QVERIFY2(list.find(kz4::text::ToUtf8(EncodeWideText(address.toStdU16String())).substr(0, 40)) !=
                 std::string::npos, list.c_str());
    QVERIFY(log.find("start SaveTSA") != std::string::npos);
    for (const std::string& form : LeakForms(password.toStdU16String())) {
      QVERIFY2(form.size() >= 8, form.c_str());
      QVERIFY2(list.find(form) == std::string::npos, form.c_str());
      QVERIFY2(log.find(form) == std::string::npos, form.c_str());
    }

    const std::string file = TsaPasswordFile::FilePath();
    if (keyring) {
      // The password lives in the keyring; no private file was made.
      QVERIFY(!std::filesystem::exists(file));
      std::unique_ptr<TsaKeyring> secrets = TsaKeyring::Connect();
      QVERIFY(secrets != nullptr);
      QCOMPARE(secrets->Find(address.toStdU16String(), login.toStdU16String()),
               std::optional<std::u16string>(password.toStdU16String()));
    } else {
      QVERIFY(std::filesystem::is_regular_file(file));
      QCOMPARE(ModeOf(file), mode_t{0600});
      QCOMPARE(ModeOf(std::filesystem::path(file).parent_path().string()), mode_t{0700});
    }

    // A fresh application object, as at the next start.
    CKorvandelApp next;
    QCOMPARE(next.LoadTSA(), 0);
    QCOMPARE(next.m_tsaUrls, U16({address}));
    QCOMPARE(next.m_tsaLogins, U16({login}));
    QCOMPARE(next.m_tsaPasswords, U16({password}));

    // A signature time-stamped at the server read back, with the login and password read back.
    const std::string url = NarrowFromWide(next.m_tsaUrls[0]);
    const std::string user = NarrowFromWide(next.m_tsaLogins[0]);
    const std::string secret = NarrowFromWide(next.m_tsaPasswords[0]);
    KZ4XAdES x;
    QVERIFY(x.SetCertificateSHA1_2(Thumbprint(m_fixture->Pki(), "signer").c_str()));
    QVERIFY(x.SetXMLToSign(1, "", "<umowa nr=\"7/2026\"><strona>Jan</strona></umowa>"));
    QVERIFY2(x.SignXadesT(0x10, nullptr, url.c_str(), user.c_str(), secret.c_str()),
             std::to_string(x.GetLastError()).c_str());
    const std::string headers = Get(*port, "/headers/" + tag);
    const QByteArray pair = (login + QLatin1Char(':') + password).toUtf8();
    const std::string expected = "Authorization: Basic " + pair.toBase64().toStdString() + "\n";
    QVERIFY2(headers.find(expected) != std::string::npos, headers.c_str());
  }

  void languageTexts_data() {
    QTest::addColumn<int>("language");
    for (int language = 0; language < 8; ++language) {
      QTest::addRow("%d", language) << language;
    }
  }

  // The page and the dialog show the language's entries, and every caption fits its control.
  void languageTexts() {
    QFETCH(int, language);
    frametest::UseLanguage(language);
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.HeadingStrip().Language(), language);
    QCOMPARE(Child<QLabel>(&page, kConfTsaListCaption)->text(), Q(PageText(1).text));
    QCOMPARE(Child<QPushButton>(&page, kConfTsaAdd)->text(), Q(PageText(2).text));
    QCOMPARE(Child<QPushButton>(&page, kConfTsaChange)->text(), Q(PageText(3).text));
    QCOMPARE(Child<QPushButton>(&page, kConfTsaDelete)->text(), Q(PageText(4).text));
    QCOMPARE(Child<QPushButton>(&page, kConfTsaSave)->text(), Q(PageText(5).text));
    auto* list = Child<QTableWidget>(&page, kConfTsaList);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), Q(PageText(6).text));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), Q(PageText(7).text));
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
      QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
    }
    CDialogAddTSA dialog(&page);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), Q(DialogText(0).text));
    const std::pair<const char*, int> captions[] = {
        {kAddTsaAddressCaption, 1}, {kAddTsaAuthorisation, 2}, {kAddTsaLoginCaption, 3},
        {kAddTsaRemember, 4},       {kAddTsaPasswordCaption, 5}, {kAddTsaRepeatCaption, 6},
        {kAddTsaSave, 7},           {kAddTsaCancel, 8}};
    for (const auto& [name, entry] : captions) {
      QWidget* control = Child<QWidget>(&dialog, name);
      const QString text = control->property("text").toString();
      QCOMPARE(text, Q(DialogText(entry).text));
      if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QVERIFY2(frametest::CaptionFits(*button), qPrintable(text));
      } else {
        QVERIFY2(control->fontMetrics().horizontalAdvance(text) <= control->width(), qPrintable(text));
      }
    }
    dialog.close();
    page.close();
  }

  // A language switch while the dialog is hidden reaches it when it is shown again.
  void dialogFollowsLanguageOnShow() {
    CDialogAddTSA dialog;
    dialog.show();
    QCOMPARE(dialog.windowTitle(), Q(DialogText(0).text));
    dialog.hide();
    frametest::UseLanguage(2);
    QCOMPARE(Child<QPushButton>(&dialog, kAddTsaCancel)->text(),
             Q(g_pLanguageTexts.Table(ScreenTextKind::DialogAddTSA, 0)[8].text));
    dialog.show();
    QCOMPARE(dialog.windowTitle(), Q(DialogText(0).text));
    QCOMPARE(Child<QPushButton>(&dialog, kAddTsaCancel)->text(), Q(DialogText(8).text));
    QVERIFY(Child<QPushButton>(&dialog, kAddTsaCancel)->text() !=
            Q(g_pLanguageTexts.Table(ScreenTextKind::DialogAddTSA, 0)[8].text));
    dialog.close();
  }

  void headingStrip_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("page");  // settings page shown, -1 none
    // Polish: signing 1-46, verification 46-114, time stamps 114-263, history 263-311.
    QTest::newRow("signing") << 20 << 0;
    QTest::newRow("verification") << 80 << 1;
    QTest::newRow("own heading") << 200 << -1;
    QTest::newRow("history") << 300 << 3;
  }

  // The heading strip marks this page and switches to the others.
  void headingStrip() {
    QFETCH(int, x);
    QFETCH(int, page);
    CPropageConfTSA settings(*m_host, nullptr);
    settings.show();
    QTest::mouseClick(&settings, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
    QCOMPARE(m_host->shownSettingsPages, page < 0 ? std::vector<int>() : std::vector<int>{page});
    QVERIFY(settings.HeadingStrip().HeadingFont(kHeadingTimeStamps).bold());
    QVERIFY(!settings.HeadingStrip().HeadingFont(kHeadingSigning).bold());
    settings.close();
  }

  // The program's pages include this one, on the settings frame.
  void registeredWithTheProgramPages() {
    QVERIFY(frametest::ProgramRegistersOnSettingsFrame<CPropageConfTSA>(kPageConfTSA, *m_host));
  }

  // The handlers' log lines, and no password among them.
  void logLines() {
    CPropageConfTSA page(*m_host, nullptr);
    page.show();
    DialogInput input{QStringLiteral("http://tsa.example.test"), true, QStringLiteral("jan"), true,
                      QStringLiteral("haslo-w-logu"), QStringLiteral("haslo-w-logu"), false, false};
    QVERIFY(DriveDialog(&page, [&] { page.OnBnClickedButton3(); }, input).opened);
    Child<QTableWidget>(&page, kConfTsaList)->selectRow(0);
    QVERIFY(DriveDialog(&page, [&] { page.OnBnClickedButton1(); }, DialogInput{QString(), true, QString(), false, QString(), QString(), false, true}).opened);
    QTest::mouseClick(Child<QPushButton>(&page, kConfTsaSave), Qt::LeftButton);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    page.OnBnClickedButton4();
    page.hide();
    const std::string log = m_fixture->LogText();
    size_t at = 0;
    for (const char* line :
         {"start CPropageConfTSA::OnShowWindow\r\n", "end CPropageConfTSA::OnShowWindow\r\n",
          "start CPropageConfTSA::OnBnClickedButton3\r\n", "start CDialogAddTSA::OnShowWindow\r\n",
          "start CDialogAddTSA::OnInitDialog\r\n", "end CDialogAddTSA::OnInitDialog\r\n",
          "end CDialogAddTSA::OnShowWindow\r\n", "start CDialogAddTSA::OnBnClickedCheck3\r\n",
          "end CDialogAddTSA::OnBnClickedCheck3\r\n", "start CDialogAddTSA::OnEnChangeLogin\r\n",
          "end CDialogAddTSA::OnEnChangeLogin\r\n", "start CDialogAddTSA::OnBnClickedOk\r\n",
          "end CDialogAddTSA::OnBnClickedOk\r\n", "end CPropageConfTSA::OnBnClickedButton3\r\n",
          "start CPropageConfTSA::OnBnClickedButton1\r\n", "start CDialogAddTSA::OnBnClickedCancel\r\n",
          "end CDialogAddTSA::OnBnClickedCancel\r\n", "end CPropageConfTSA::OnBnClickedButton1\r\n",
          "start CPropageConfTSA::OnBnClickedButton5\r\n", "start SaveTSA\r\n",
          "end CPropageConfTSA::OnBnClickedButton5\r\n", "start CPropageConfTSA::OnBnClickedButton4\r\n",
          "end CPropageConfTSA::OnBnClickedButton4\r\n", "start CPropageConfTSA::OnShowWindow\r\n",
          "end CPropageConfTSA::OnShowWindow\r\n"}) {
      at = log.find(line, at);
      QVERIFY2(at != std::string::npos, line);
    }
    QVERIFY(log.find("haslo-w-logu") == std::string::npos);
    page.close();
  }

  // Pictures of the page with three servers and of the dialog with authorisation on and every
  // field filled, in Polish, English and Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();  // as the program's application has it
    CKorvandelApp& app = m_host->app;
    app.m_tsaUrls = {u"http://time.certum.example/tsa", u"https://tsa.kir.example/rfc3161",
                     u"http://timestamp.example.test/signing/with/a/longer/path"};
    app.m_tsaLogins = {u"", u"jan.kowalski", u""};
    app.m_tsaPasswords = {u"", u"tajne", u""};
    for (const auto& [language, suffix] :
         {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      CPropageConfTSA page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      Child<QTableWidget>(&page, kConfTsaList)->selectRow(1);
      QVERIFY(page.grab().save(folder + QStringLiteral("/tsa-settings-%1.png").arg(QLatin1String(suffix))));
      CDialogAddTSA dialog(&page);
      dialog.m_strAddress = u"https://tsa.kir.example/rfc3161";
      dialog.m_bAuthorisation = 1;
      dialog.m_strLogin = u"jan.kowalski";
      dialog.m_strPassword = u"tajne";
      dialog.m_strRepeatedPassword = u"tajne";
      dialog.m_bRememberPassword = 1;
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      QVERIFY(dialog.grab().save(folder + QStringLiteral("/tsa-server-dialog-%1.png").arg(QLatin1String(suffix))));
      dialog.close();
      page.close();
    }
  }

 private:
  QByteArray m_sessionBus;
  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
};

QTEST_MAIN(TimeStampSettingsPageTest)
#include "TimeStampSettingsPageTest.moc"
