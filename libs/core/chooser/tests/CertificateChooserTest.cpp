// The certificate chooser window under the offscreen platform, over store roots of the tests'
// own filled from the test PKI: what it lists and shows, what "OK", "Anuluj" and the close box
// return through KZ4Capicom::selectCertificate, and PFX files taken through the file dialog and
// the password window.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <optional>

#include "CertContext.h"
#include "CertificateChooser.h"
#include "ChooserDriver.h"
#include "ChooserTestStore.h"
#include "ChooserWindow.h"
#include "KZ4Capicom.h"
#include "KZ4ErrorCodes.h"
#include "KeyHandle.h"
#include "PasswordWindow.h"
#include "StoreLocations.h"
#include "TestEnv.h"
#include "Variant.h"

using kz4::certstore::CertContextPtr;
using kz4::certstore::KeyHandle;
using kz4test::ChooserStoreLayout;
using kz4test::ChooserTestStore;

namespace {

// Title and prompt that SelectInWindow hands to selectCertificate in every run; the cases compare
// neither with what the window shows.
constexpr char kTitle[] = "ZOLM - v1.0";
constexpr char kPrompt[] = "Wybierz certyfikat który będzie uzywany do złożenia podpisu.";
// The code expected together with result 0 when a window closes without a certificate. It is a
// uint32_t like Selection::code, so QCOMPARE gets two values of one type.
constexpr uint32_t kSelectionFailed = KZ4ER_CERTIFICATE_SELECTION;

// MY: signer and tsa with keys, then intermediate and root without; CA: intermediate; ROOT: root.
ChooserStoreLayout FullLayout() {
  // The order of the first list is the row order the cases count on: signer is row 0, tsa row 1,
  // intermediate row 2 and root row 3. With anyCertificate 0 only the two entries that have keys
  // are listed, so rows 2 and 3 exist only with anyCertificate 1.
  return {{"signer", "tsa", "intermediate", "root"}, {"signer", "tsa"}, {"intermediate"}, {"root"}};
}

// What one run leaves behind, kept so that a case can check it after the window is gone. `result`
// starts at -1, which is neither the 1 of a choice nor the 0 of a closed window, so a value that
// was not set cannot pass for either.
struct Selection {
  long result = -1;
  uint32_t code = 0;
  std::string text;
  CertContextPtr certificate;
  KeyHandle key;
  // Steps report here instead of using QVERIFY, because a QVERIFY inside the lambda would return
  // from the lambda only and the case would run on.
  QString failure;  // of the driving steps
};

// KZ4Capicom::selectCertificate in window mode, as KZ4Certificate::SelectCertificate calls it,
// with the steps driving the window meanwhile.
Selection SelectInWindow(int anyCertificate, std::function<void(QWidget*, QString*)> steps) {
  Selection s;
  // The steps are handed over before the call below, since selectCertificate returns only with the
  // outcome, when there is no window left to drive. They write through the pointer to `s.failure`,
  // so `s` has to stay in place until that call is over.
  kz4test::DriveChooser(std::move(steps), &s.failure);
  KZ4Capicom capicom;
  s.result = capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_KEY_USAGE,
                                       kz4::win::Variant::FromInteger(0), kTitle, kPrompt,
                                       &s.certificate, &s.key, anyCertificate);
  // Code and text are members of `capicom`, which dies with this function, so they are copied out
  // for the case.
  s.code = capicom.m_errorCode;
  s.text = capicom.m_errorText;
  return s;
}

// EVP_PKEY_eq returns 1 for equal keys, 0 for different ones and a negative number when the keys
// cannot be compared, so only `== 1` counts as a match. A null key or certificate gives false
// before OpenSSL is called. X509_get0_pubkey lends the certificate's own key, which must not be
// freed here.
bool KeyBelongsTo(const KeyHandle& key, const CertContextPtr& cert) {
  return key && cert && EVP_PKEY_eq(key.get(), X509_get0_pubkey(cert->Certificate())) == 1;
}

// Looks through the whole tree below `parent` by object name and type, and gives nullptr when
// either does not match or `parent` is null. The names are the constants of ChooserWindow.h and
// PasswordWindow.h, so a renamed child must keep its constant in step.
template <class T>
T* Child(QWidget* parent, const char* name) {
  return parent == nullptr ? nullptr : parent->findChild<T*>(QString::fromLatin1(name));
}

// fromStdString reads the bytes as UTF-8, which keeps the Polish letters of names and passwords
// whole.
QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Fails the steps with a message; returns false so that steps can `return` on it.
bool Check(bool condition, const QString& what, QString* failure) {
  // Only the first failure is kept, because later ones are often just its consequences. The
  // message is built before the call even when the condition holds, so the expressions in it must
  // be valid in that case too.
  if (!condition && failure->isEmpty()) {
    *failure = what;
  }
  // Returns this condition alone, not whether the steps have failed so far: after an earlier
  // failure a step that holds still gives true and the steps go on.
  return condition;
}

// Selects the row, waits until the worker has filled its details (the six rows and the issuer
// search), checks "Wystawca" when `issuer` is given, and shows the value of the first detail row.
// A click on a detail row made before the fill ended would cut the issuer search short.
bool ShowDetailsOf(QWidget* chooser, int row, QString* failure, const QString& issuer = {}) {
  // The three children are tested together below before anything uses them; the `||` chain stops
  // at the first check that fails, so the wait never runs on a null list.
  auto* list = Child<QTreeWidget>(chooser, kz4::core::kChooserCertificateList);
  auto* details = Child<QTreeWidget>(chooser, kz4::core::kChooserDetailList);
  auto* value = Child<QPlainTextEdit>(chooser, kz4::core::kChooserValueBox);
  if (!Check(list && details && value, "chooser children missing", failure) ||
      !Check(kz4test::WaitUntil([&] { return list->topLevelItemCount() > row; }),
             "certificate list not filled", failure)) {
    return false;
  }
  // The rows come from the worker as queued calls, so the click has to follow the wait above:
  // until then the row may not exist.
  kz4test::ClickRow(list, row);
  if (!Check(kz4test::AwaitWorker(chooser), "the worker did not end its work on the click",
             failure) ||
      !Check(details->topLevelItemCount() == 6, "detail rows not shown", failure)) {
    return false;
  }
  // Detail row 1 is "Wystawca". An empty `issuer` skips this check, so a caller that expects no
  // issuer at all has to compare the text itself, as issuerRow does.
  if (!issuer.isEmpty() && !Check(details->topLevelItem(1)->text(1) == issuer,
                                  "Wystawca: " + details->topLevelItem(1)->text(1), failure)) {
    return false;
  }
  // Any text in the box is enough here. Callers that care which value is shown click the detail
  // row themselves and wait for the exact text.
  kz4test::ClickRow(details, 0);
  return Check(kz4test::WaitUntil([&] { return !value->toPlainText().isEmpty(); }),
               "value of the first detail row not shown", failure);
}

// Waits until the button is enabled, because a disabled button ignores clicks, and "OK" becomes
// enabled only by an update queued from the worker. True means that the click was sent. Since "OK"
// and "Anuluj" end the chooser, the steps make such a click their last action.
bool Click(QWidget* chooser, const char* name, QString* failure) {
  auto* button = Child<QPushButton>(chooser, name);
  if (!Check(button != nullptr, QStringLiteral("no button ") + name, failure) ||
      !Check(kz4test::WaitUntil([&] { return button->isEnabled(); }),
             QStringLiteral("button not enabled: ") + name, failure)) {
    return false;
  }
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

}  // namespace

// Each private slot is a case run by QTest, and a slot named with `_data` at the end supplies the
// rows for the slot of the same name, which then runs once per row. The cases with a window fill a
// store, pass their steps to SelectInWindow and check `failure` before the result, so that a step
// that went wrong is reported by its own message and not as a wrong outcome.
class CertificateChooserTest : public QObject {
  Q_OBJECT

 private:
  // Empty until the first RequirePki. The cases dereference it only after that call has returned
  // true.
  std::optional<std::filesystem::path> m_pki;

  // Gives a bool and leaves the skipping to the caller, because QSKIP returns from the function it
  // stands in: here it would leave this helper and the case would run on without the PKI.
  bool RequirePki() {
    m_pki = kz4test::PkiDir();
    return m_pki.has_value();
  }

 private slots:
  // QTest calls this slot by its name after each case and each data row, also after one that
  // failed, so a window left open is blamed on the case that left it and not on the next one.
  void cleanup() {
    // No case may leave a window behind.
    QVERIFY(kz4test::VisibleChooser() == nullptr);
    QVERIFY(kz4test::VisiblePasswordWindow() == nullptr);
  }

  // The text is cut at each comma with its blank and the parts are joined again in the opposite
  // order. A single part and an empty text come back as they were, with no separator added.
  void reverseNameParts_data() {
    QTest::addColumn<QString>("converted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("three parts") << "C=PL, O=Org, CN=Signer"
                                 << "CN=Signer, O=Org, C=PL";
    QTest::newRow("one part") << "CN=Signer"
                              << "CN=Signer";
    QTest::newRow("empty") << ""
                           << "";
    // The cut takes no notice of quotes: O="A, B", CN=X falls into three parts, O="A then B" then
    // CN=X, and they come back in reverse with the quotation marks pulled apart.
    QTest::newRow("quoted comma splits") << "O=\"A, B\", CN=X"
                                         << "CN=X, B\", O=\"A";
  }
  void reverseNameParts() {
    QFETCH(QString, converted);
    QFETCH(QString, shown);
    QCOMPARE(Utf8(kz4::core::CertificateChooser::ReverseNameParts(converted.toStdString())), shown);
  }

  void fitValueText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fitted");
    // A line fits when it has at most 10 characters.
    QTest::newRow("fits already") << "abc def"
                                  << "abc def";
    QTest::newRow("one character") << "x"
                                   << "x";
    // "aaa bbb " has 8 characters and "ccc" would make it 11, so the break comes before "ccc". The
    // blank stays at the end of its line and the newline is added after it, so removing the
    // newlines restores the text.
    QTest::newRow("broken at blanks") << "aaa bbb ccc ddd eee"
                                      << "aaa bbb \nccc ddd \neee";
    // With 16 characters and no blank there is nowhere to break, so the text comes back whole
    // although it does not fit.
    QTest::newRow("single long word stays") << "abcdefghijklmnop"
                                            << "abcdefghijklmnop";
    // The first word alone has 12 characters and does not fit, and the blank after it is not used
    // as a break point either: the text stays on one line.
    QTest::newRow("long first word: no break point") << "abcdefghijkl mn"
                                                     << "abcdefghijkl mn";
    // "AB CD EF " has 9 characters and the next pair would make 11, so each full line holds three
    // pairs. The blank at the very end is kept too.
    QTest::newRow("hash text") << "AB CD EF 01 23 45 67 89 "
                               << "AB CD EF \n01 23 45 \n67 89 ";
  }
  void fitValueText() {
    QFETCH(QString, text);
    QFETCH(QString, fitted);
    // The measure of a line is passed in as a function, so the rule of 10 characters needs neither
    // a window nor a font. detailsOfChosenRow checks the same breaking against the real font of
    // the box.
    QCOMPARE(kz4::core::CertificateChooser::FitValueText(
                 text, [](const QString& line) { return line.size() <= 10; }),
             fitted);
  }

  // The rows, columns and texts of a new window; closing it returns nothing.
  void listsCertificates_data() {
    // `listed` holds PKI names, not the texts on show; the case works those out from the
    // certificates. The store is the same for both rows, so the difference comes from
    // anyCertificate alone: 0 leaves out the entries of "MY" without a key.
    QTest::addColumn<int>("anyCertificate");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("with a private key") << 0 << QStringList{"signer", "tsa"};
    QTest::newRow("any certificate") << 1 << QStringList{"signer", "tsa", "intermediate", "root"};
  }
  void listsCertificates() {
    QFETCH(int, anyCertificate);
    QFETCH(QStringList, listed);
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    // The store is declared before the run and lives to the end of the case, so its roots are
    // there for as long as the window reads them.
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    QStringList names, issuers, expiries;
    for (const QString& name : listed) {
      const std::string subject = kz4test::OpensslField(*m_pki, name.toStdString(), "subject");
      // Takes what follows the last "CN=": in "C=PL, O=Org, CN=Signer" it is found at 13, and from
      // 16 on the text is "Signer". CN has to be the last part of the subject, because everything
      // behind it is taken.
      names << Utf8(subject.substr(subject.rfind("CN=") + 3));
      issuers << Utf8(kz4test::OpensslField(*m_pki, name.toStdString(), "issuerCN"));
      expiries << Utf8(kz4test::OpensslField(*m_pki, name.toStdString(), "shownenddate"));
    }
    const Selection s = SelectInWindow(anyCertificate, [&](QWidget* chooser, QString* failure) {
      auto* list = Child<QTreeWidget>(chooser, kz4::core::kChooserCertificateList);
      auto* details = Child<QTreeWidget>(chooser, kz4::core::kChooserDetailList);
      // Rows are inserted one by one, so the columns can be compared only after the full number
      // has arrived.
      if (!Check(list && details, "lists missing", failure) ||
          !Check(kz4test::WaitUntil([&] { return list->topLevelItemCount() == listed.size(); }),
                 "certificate list not filled", failure)) {
        return;
      }
      // Only the start of the object name is fixed here; whatever follows it is left open.
      Check(chooser->objectName().startsWith("ZOLMSelectCertificate"), "class name", failure);
      // From here on the results of Check are not used to return early: the steps must get to
      // `chooser->close()` at the end so that selectCertificate can return, and the first failure
      // is kept anyway.
      Check(kz4test::ColumnTexts(list, 0) == names, "subject names", failure);
      Check(kz4test::ColumnTexts(list, 1) == issuers, "issuer names", failure);
      Check(kz4test::ColumnTexts(list, 2) == expiries, "expiry texts", failure);
      const QTreeWidgetItem* header = list->headerItem();
      Check(header->text(0) == "Nazwa" && header->text(1) == "Wystawca" &&
                header->text(2) == QString::fromUtf8("Data wygaśnięcia"),
            "certificate list columns", failure);
      Check(details->headerItem()->text(0) == "Atrybut" &&
                details->headerItem()->text(1) == QString::fromUtf8("Wartości"),
            "detail list columns", failure);
      Check(!Child<QPushButton>(chooser, kz4::core::kChooserOkButton)->isEnabled(),
            "OK enabled before a choice", failure);
      Check(!Child<QPushButton>(chooser, kz4::core::kChooserFileButton)->isEnabled(),
            "file button enabled before the box is ticked", failure);
      Check(Child<QCheckBox>(chooser, kz4::core::kChooserFileCheckBox)->text() ==
                QString::fromUtf8("Pobierz certyfikat i klucz prywatny z pliku"),
            "check box text", failure);
      chooser->close();
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    // A window closed without a choice has row -1, which selectCertificate turns into result 0
    // with an error code and text of its own.
    QCOMPARE(s.result, 0L);
    QCOMPARE(s.code, kSelectionFailed);
    QCOMPARE(s.text, std::string("SIGN - certificate not selected"));
    QVERIFY(s.certificate == nullptr);
  }

  // The six detail rows of the signer, the issuer found in "CA", and a value shown in the box.
  void detailsOfChosenRow() {
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    // In the order of the detail rows. The steps below use the index as the row number: entry 1 is
    // the issuer they wait for and entry 5 the hash they look for in the box.
    const QStringList expected = {
        Utf8(kz4test::OpensslField(*m_pki, "signer", "subject")),
        Utf8(kz4test::OpensslField(*m_pki, "intermediate", "subject")),
        Utf8(kz4test::OpensslField(*m_pki, "signer", "shownstartdate")),
        Utf8(kz4test::OpensslField(*m_pki, "signer", "shownenddate")),
        "SHA1",
        Utf8(kz4test::OpensslField(*m_pki, "signer", "sha1")),
    };
    const QStringList attributes = {"Nazwa",
                                    "Wystawca",
                                    "Data wystawienia",
                                    QString::fromUtf8("Data wygaśnięcia"),
                                    QString::fromUtf8("Algorytm skrótu"),
                                    QString::fromUtf8("Skrót")};
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      if (!ShowDetailsOf(chooser, 0, failure, expected[1])) {
        return;
      }
      auto* details = Child<QTreeWidget>(chooser, kz4::core::kChooserDetailList);
      Check(kz4test::ColumnTexts(details, 0) == attributes, "attribute names", failure);
      Check(kz4test::ColumnTexts(details, 1) == expected,
            "detail values: " + kz4test::ColumnTexts(details, 1).join(" | "), failure);
      // The hash, wider than the box, is broken at blanks into lines that fit.
      auto* value = Child<QPlainTextEdit>(chooser, kz4::core::kChooserValueBox);
      // The box still holds the value of detail row 0 from ShowDetailsOf, so the wait below asks
      // for the exact hash and not just for some text. Breaks are added to the text and replace
      // nothing, so it is compared with the newlines removed.
      kz4test::ClickRow(details, 5);
      Check(kz4test::WaitUntil(
                [&] { return QString(value->toPlainText()).remove('\n') == expected[5]; }),
            "hash not shown in the value box: " + value->toPlainText(), failure);
      const QFontMetrics metrics(value->font());
      // The document keeps its margin on both sides, so text has less room than the viewport: with
      // a viewport of 200 pixels and a margin of 4, a line may take 192.
      const int room = value->viewport()->width() - 2 * int(value->document()->documentMargin());
      const QStringList lines = value->toPlainText().split('\n');
      // Without this check the loop below would also pass on a hash that was never broken in a box
      // wide enough for it.
      Check(lines.size() > 1, "the hash was not broken into lines", failure);
      for (const QString& line : lines) {
        Check(metrics.horizontalAdvance(line) <= room, "a line wider than the box: " + line,
              failure);
      }
      Click(chooser, kz4::core::kChooserCancelButton, failure);
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.result, 0L);
    QCOMPARE(s.code, kSelectionFailed);
  }

  // Rows clicked one right after another: the details end as those of the last row alone.
  void quickClicksShowLastRow() {
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    const QString tsa = Utf8(kz4test::OpensslField(*m_pki, "tsa", "subject"));
    const QString tsaHash = Utf8(kz4test::OpensslField(*m_pki, "tsa", "sha1"));
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      auto* list = Child<QTreeWidget>(chooser, kz4::core::kChooserCertificateList);
      auto* details = Child<QTreeWidget>(chooser, kz4::core::kChooserDetailList);
      auto* value = Child<QPlainTextEdit>(chooser, kz4::core::kChooserValueBox);
      if (!Check(kz4test::WaitUntil([&] { return list->topLevelItemCount() == 2; }),
                 "certificate list not filled", failure)) {
        return;
      }
      // Six clicks without a wait between them, so new selections come in while the worker may
      // still be busy with earlier ones. The last click is on row 1, the tsa.
      for (int i = 0; i < 3; ++i) {
        kz4test::ClickRow(list, 0);
        kz4test::ClickRow(list, 1);
      }
      // The rows on show are the last click's only once the worker has taken it and handled it:
      // before that they may be those of an earlier click, and a click on a detail row would cut
      // the last fill short.
      if (!Check(kz4test::AwaitWorker(chooser), "the worker did not end its work on the clicks",
                 failure)) {
        return;
      }
      // Name and hash are the first and the last detail row. Both must belong to the tsa, so a
      // list mixed from two fills does not pass.
      if (!Check(details->topLevelItemCount() == 6 && details->topLevelItem(0)->text(1) == tsa &&
                     details->topLevelItem(5)->text(1) == tsaHash,
                 "details of the last row not shown: " +
                     kz4test::ColumnTexts(details, 1).join(" | "),
                 failure)) {
        return;
      }
      kz4test::ClickRow(details, 5);
      Check(kz4test::WaitUntil(
                [&] { return QString(value->toPlainText()).remove('\n') == tsaHash; }),
            "value of the last detail row not shown: " + value->toPlainText(), failure);
      Click(chooser, kz4::core::kChooserOkButton, failure);
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.result, 1L);
    QVERIFY(s.certificate->Der() == store.Der("tsa"));
  }

  // "Wystawca" shows the certificate of "CA" or "ROOT" whose key verifies the row's signature.
  void issuerRow_data() {
    // Rows count with anyCertificate 1 over the "MY" of the case: signer is 0, tsa 1 and
    // intermediate 2.
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("ca");
    QTest::addColumn<QStringList>("root");
    QTest::addColumn<QString>("issuer");  // PKI name, empty for none
    QTest::newRow("signer, intermediate in CA")
        << 0 << QStringList{"intermediate"} << QStringList{"root"} << "intermediate";
    // The intermediate is in "MY" here, yet no issuer is expected: "MY" is not searched, and the
    // root in "ROOT" did not sign the signer itself.
    QTest::newRow("signer, intermediate nowhere")
        << 0 << QStringList{} << QStringList{"root"} << "";
    // Neither certificate in "CA" verifies the intermediate's signature, so the search has to go
    // through all of "CA" and on into "ROOT".
    QTest::newRow("intermediate, root only in ROOT after all of CA")
        << 2 << QStringList{"tsa", "signer"} << QStringList{"root"} << "root";
    QTest::newRow("intermediate, root nowhere") << 2 << QStringList{"tsa"} << QStringList{} << "";
  }
  void issuerRow() {
    QFETCH(int, row);
    QFETCH(QStringList, ca);
    QFETCH(QStringList, root);
    QFETCH(QString, issuer);
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    // The last two lists, "CA" and "ROOT", start empty and are filled from the data row. "MY"
    // stays the same, so only they decide which issuer is found.
    ChooserStoreLayout layout{{"signer", "tsa", "intermediate"}, {"signer", "tsa"}, {}, {}};
    for (const QString& n : ca) layout.ca.push_back(n.toStdString());
    for (const QString& n : root) layout.root.push_back(n.toStdString());
    const ChooserTestStore store(*m_pki, layout);
    QVERIFY2(store.Ok(), store.Error().c_str());
    const QString expected =
        issuer.isEmpty() ? QString()
                         : Utf8(kz4test::OpensslField(*m_pki, issuer.toStdString(), "subject"));
    const Selection s = SelectInWindow(1, [&](QWidget* chooser, QString* failure) {
      if (!ShowDetailsOf(chooser, row, failure, expected)) {
        return;
      }
      auto* details = Child<QTreeWidget>(chooser, kz4::core::kChooserDetailList);
      // Compared again for the rows without an issuer, which ShowDetailsOf lets through unchecked.
      // The worker has ended its search by then, so an empty text means that none was found and
      // not that none was found yet.
      Check(details->topLevelItem(1)->text(1) == expected,
            "Wystawca: " + details->topLevelItem(1)->text(1), failure);
      chooser->close();
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.result, 0L);
  }

  // "OK" returns the chosen row's certificate with the key the store keeps for it.
  void okReturnsChosenCertificate_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::newRow("first row") << 0 << "signer";
    QTest::newRow("second row") << 1 << "tsa";
  }
  void okReturnsChosenCertificate() {
    QFETCH(int, row);
    QFETCH(QString, name);
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    // `1 - row` names the other row, 1 for row 0 and 0 for row 1, which works only because the
    // list has exactly two rows here.
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      // Point at the other row first: "OK" takes the row chosen last.
      if (ShowDetailsOf(chooser, 1 - row, failure) && ShowDetailsOf(chooser, row, failure)) {
        Click(chooser, kz4::core::kChooserOkButton, failure);
      }
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.result, 1L);
    QCOMPARE(s.code, KZ4ER_OK);
    QCOMPARE(s.text, std::string());
    // Checked on its own first, because the next line dereferences the certificate and a null one
    // would end the whole test program instead of failing this case.
    QVERIFY(s.certificate != nullptr);
    QVERIFY(s.certificate->Der() == store.Der(name.toStdString()));
    // The certificate may be right while the key comes from the neighbouring row, so the pair is
    // checked as well.
    QVERIFY(KeyBelongsTo(s.key, s.certificate));
  }

  // Every way of closing without "OK" returns nothing, also after a row was chosen.
  void closingWithoutOk_data() {
    // Two flags give all four combinations of choosing a row or not and of closing by the close
    // box or by "Anuluj"; each must end with the same result, code and text.
    QTest::addColumn<bool>("chooseFirst");
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("close box after a choice") << true << true;
    QTest::newRow("Anuluj after a choice") << true << false;
    QTest::newRow("close box, nothing chosen") << false << true;
    QTest::newRow("Anuluj, nothing chosen") << false << false;
  }
  void closingWithoutOk() {
    QFETCH(bool, chooseFirst);
    QFETCH(bool, closeBox);
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      if (chooseFirst && !ShowDetailsOf(chooser, 0, failure)) {
        return;
      }
      if (closeBox) {
        chooser->close();
      } else {
        Click(chooser, kz4::core::kChooserCancelButton, failure);
      }
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.result, 0L);
    QCOMPARE(s.code, kSelectionFailed);
    QCOMPARE(s.text, std::string("SIGN - certificate not selected"));
    QVERIFY(s.certificate == nullptr);
    QVERIFY(s.key == nullptr);
  }

  // No certificate with a key: an empty list, "OK" disabled and clicking it does nothing.
  void emptyStoreLeavesOkDisabled() {
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    // "MY" is not empty: it holds two certificates without keys, which anyCertificate 0 leaves
    // out. The list is empty because of that filter.
    const ChooserTestStore store(*m_pki, {{"intermediate", "root"}, {}, {}, {}});
    QVERIFY2(store.Ok(), store.Error().c_str());
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      auto* ok = Child<QPushButton>(chooser, kz4::core::kChooserOkButton);
      auto* list = Child<QTreeWidget>(chooser, kz4::core::kChooserCertificateList);
      // Clicked directly and not through Click, which would wait for the button to become enabled
      // and report a failure when it does not.
      QTest::mouseClick(ok, Qt::LeftButton);
      Check(kz4test::VisibleChooser() == chooser, "a disabled OK closed the window", failure);
      Check(list->topLevelItemCount() == 0, "the list is not empty", failure);
      Check(!ok->isEnabled(), "OK enabled", failure);
      chooser->close();
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.result, 0L);
    QCOMPARE(s.code, kSelectionFailed);
  }

  // A PFX file through the file dialog and the password window, with wrong passwords first.
  void pfxImport_data() {
    // The wrong passwords are typed in their order, each into the same window, before the right
    // one, which the case reads from the PKI.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("wrongPasswords");
    QTest::newRow("signer.pfx") << "signer.pfx" << QStringList{};
    QTest::newRow("signer-pl.pfx, wrong then right") << "signer-pl.pfx" << QStringList{"wrong"};
    // The same words with plain letters, and then an empty password, must both be refused, so the
    // Polish letters have to reach the PFX check unchanged.
    QTest::newRow("signer-pl.pfx, without the Polish letters")
        << "signer-pl.pfx" << QStringList{"zazolc gesla", ""};
    QTest::newRow("signer-legacy.pfx") << "signer-legacy.pfx" << QStringList{};
  }
  void pfxImport() {
    QFETCH(QString, file);
    QFETCH(QStringList, wrongPasswords);
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    // The store offers nothing: the certificate can only come from the file.
    const ChooserTestStore store(*m_pki, {{"root"}, {}, {}, {}});
    QVERIFY2(store.Ok(), store.Error().c_str());
    const QString password = Utf8(kz4test::PfxPassword(*m_pki, file.toStdString()));
    // An empty password would mean that the PKI names none for this file; the case stops here
    // instead of failing later at the window.
    QVERIFY(!password.isEmpty());
    const QString path = QString::fromStdString((*m_pki / file.toStdString()).string());
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      auto* box = Child<QCheckBox>(chooser, kz4::core::kChooserFileCheckBox);
      // The file button is disabled until this box is ticked; Click then waits for it to become
      // enabled.
      QTest::mouseClick(box, Qt::LeftButton);
      // The answer has to be arranged before the click that opens the dialog.
      kz4test::AnswerNextFileDialog(path);
      if (!Click(chooser, kz4::core::kChooserFileButton, failure) ||
          !Check(kz4test::WaitUntil([] { return kz4test::VisiblePasswordWindow() != nullptr; }),
                 "no password window", failure)) {
        return;
      }
      QWidget* window = kz4test::VisiblePasswordWindow();
      auto* edit = Child<QLineEdit>(window, kz4::core::kPasswordBox);
      Check(edit->echoMode() == QLineEdit::Password, "password shown in clear", failure);
      for (const QString& wrong : wrongPasswords) {
        // A fresh record for each attempt, so a message seen for an earlier password cannot count
        // for this one. It is read right after the click, so the message box has to appear and be
        // answered while the click is being handled.
        kz4test::SeenMessage seen;
        kz4test::AnswerNextMessageBox(&seen);
        edit->setText(wrong);
        QTest::mouseClick(Child<QPushButton>(window, kz4::core::kPasswordOkButton), Qt::LeftButton);
        Check(seen.seen && seen.text == "Hasło (lub plik) jest niepoprawne" &&
                  seen.icon == QMessageBox::Critical && seen.title.isEmpty(),
              "wrong password message: " + seen.text, failure);
        // The pointer is compared, not just visibility: a wrong password must leave the same
        // window open and not bring up a new one.
        Check(kz4test::VisiblePasswordWindow() == window, "password window closed", failure);
        Check(edit->text().isEmpty(), "the typed password stayed in the box", failure);
      }
      // With the right password the steps end here. No "OK" of the chooser is clicked, since the
      // import itself closes the chooser.
      edit->setText(password);
      QTest::mouseClick(Child<QPushButton>(window, kz4::core::kPasswordOkButton), Qt::LeftButton);
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    // ResultRow stays -1 after an import, just as after "Anuluj", yet the selection counts as
    // made; here result 1 comes with the certificate of the file and not with a row.
    QCOMPARE(s.result, 1L);
    QCOMPARE(s.code, KZ4ER_OK);
    QVERIFY(s.certificate != nullptr);
    QVERIFY(s.certificate->Der() == store.Der("signer"));
    QVERIFY(KeyBelongsTo(s.key, s.certificate));
  }

  // A file gone before "OK": the message, the password window closed, the chooser still usable.
  void pfxFileUnreadable() {
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    // A copy in the store's own folder, so that removing it below leaves the PKI file in place for
    // the other cases.
    const auto copy = store.Dir().WriteFile("gone.pfx", kz4test::ReadBytes(*m_pki / "signer.pfx"));
    kz4test::SeenMessage seen;
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      QTest::mouseClick(Child<QCheckBox>(chooser, kz4::core::kChooserFileCheckBox), Qt::LeftButton);
      kz4test::AnswerNextFileDialog(QString::fromStdString(copy.string()));
      if (!Click(chooser, kz4::core::kChooserFileButton, failure) ||
          !Check(kz4test::WaitUntil([] { return kz4test::VisiblePasswordWindow() != nullptr; }),
                 "no password window", failure)) {
        return;
      }
      // Removed after it was picked and before "OK": the file is read only when the password is
      // confirmed, so the error shows up then and not at the file dialog.
      std::filesystem::remove(copy);
      QWidget* window = kz4test::VisiblePasswordWindow();
      kz4test::AnswerNextMessageBox(&seen);
      Child<QLineEdit>(window, kz4::core::kPasswordBox)->setText("test1234");
      QTest::mouseClick(Child<QPushButton>(window, kz4::core::kPasswordOkButton), Qt::LeftButton);
      Check(kz4test::WaitUntil([] { return kz4test::VisiblePasswordWindow() == nullptr; }),
            "password window still open", failure);
      Check(kz4test::VisibleChooser() == chooser, "chooser closed", failure);
      // Rows can still be chosen after the failed import, and "OK" returns the signer from the
      // store, since the file is gone.
      if (ShowDetailsOf(chooser, 0, failure)) {
        Click(chooser, kz4::core::kChooserOkButton, failure);
      }
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, QString::fromUtf8("Błąd odczytu pliku"));
    QVERIFY(seen.title.isEmpty());
    QCOMPARE(s.result, 1L);
    QVERIFY(s.certificate->Der() == store.Der("signer"));
  }

  // Closing the password window either way leaves the chooser open and usable.
  void passwordWindowClosed_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Anuluj") << false;
    QTest::newRow("close box") << true;
  }
  void passwordWindowClosed() {
    QFETCH(bool, closeBox);
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    const QString path = QString::fromStdString((*m_pki / "signer.pfx").string());
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      QTest::mouseClick(Child<QCheckBox>(chooser, kz4::core::kChooserFileCheckBox), Qt::LeftButton);
      kz4test::AnswerNextFileDialog(path);
      if (!Click(chooser, kz4::core::kChooserFileButton, failure) ||
          !Check(kz4test::WaitUntil([] { return kz4test::VisiblePasswordWindow() != nullptr; }),
                 "no password window", failure)) {
        return;
      }
      QWidget* window = kz4test::VisiblePasswordWindow();
      if (closeBox) {
        window->close();
      } else {
        QTest::mouseClick(Child<QPushButton>(window, kz4::core::kPasswordCancelButton),
                          Qt::LeftButton);
      }
      // The password window deletes itself when it closes, so `window` must not be used from here
      // on; the wait asks for any visible password window instead.
      Check(kz4test::WaitUntil([] { return kz4test::VisiblePasswordWindow() == nullptr; }),
            "password window still open", failure);
      // Row 1 is the tsa while the picked file holds the signer, so the result below also shows
      // that nothing of the abandoned import is left.
      if (ShowDetailsOf(chooser, 1, failure)) {
        Click(chooser, kz4::core::kChooserOkButton, failure);
      }
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QCOMPARE(s.result, 1L);
    QVERIFY(s.certificate->Der() == store.Der("tsa"));
    QVERIFY(KeyBelongsTo(s.key, s.certificate));
  }

  // "MY" cannot be opened: the message box, then -2 (and the selection fails).
  void storeThatCannotBeOpened() {
    const kz4test::TempDir dir;
    // The store root is a plain file where a folder is needed, so "MY" cannot be opened. `dir`
    // owns the file and outlives the run.
    kz4::certstore::SetStoreRoot(dir.WriteFile("not-a-folder", "x"));
    kz4test::SeenMessage seen;
    kz4test::AnswerNextMessageBox(&seen);
    CertContextPtr cert;
    KeyHandle key;
    kz4::core::CertificateChooser chooser;
    // Run is called directly, because its own code for a closed store is compared here, while
    // selectCertificate reports only its own result.
    const int result = chooser.Run(&cert, &key, 0);
    // Reset before the first comparison: a failing QCOMPARE returns at once and would leave the
    // later cases with this root.
    kz4::certstore::SetStoreRoot(std::nullopt);
    QCOMPARE(result, kz4::core::kChooserStoreClosed);
    QVERIFY(seen.seen);
    QCOMPARE(seen.text, QString::fromUtf8("Brak dostępu do magazynu z certyfikatami."));
    QCOMPARE(seen.title, QStringLiteral("Certyfikat"));
    QCOMPARE(seen.icon, QMessageBox::Information);
    QVERIFY(cert == nullptr);
  }

  // A picture of the window with two certificates, the first chosen and its hash shown. Runs
  // only where a screenshot is asked for (the xvfb-run test sets KZ4_CHOOSER_SCREENSHOT).
  void screenshot() {
    const QString target = qEnvironmentVariable("KZ4_CHOOSER_SCREENSHOT");
    if (target.isEmpty()) QSKIP("KZ4_CHOOSER_SCREENSHOT not set");
    if (!RequirePki()) QSKIP("test PKI not made (KZ4_TEST_ENV)");
    const ChooserTestStore store(*m_pki, FullLayout());
    QVERIFY2(store.Ok(), store.Error().c_str());
    // Set inside the steps but compared after the run, once a failure of the steps has been ruled
    // out.
    QSize grabbed;
    const Selection s = SelectInWindow(0, [&](QWidget* chooser, QString* failure) {
      if (!ShowDetailsOf(chooser, 0, failure)) {
        return;
      }
      auto* details = Child<QTreeWidget>(chooser, kz4::core::kChooserDetailList);
      auto* value = Child<QPlainTextEdit>(chooser, kz4::core::kChooserValueBox);
      kz4test::ClickRow(details, 5);
      const QString hash = details->topLevelItem(5)->text(1);
      Check(kz4test::WaitUntil([&] { return QString(value->toPlainText()).remove('\n') == hash; }),
            "hash not shown", failure);
      std::filesystem::create_directories(
          std::filesystem::path(target.toStdString()).parent_path());
      // grab() renders the widget itself, so nothing lying over it gets into the picture. The
      // pixmap's size is in device pixels, and the 604 by 372 expected below therefore holds at a
      // scale factor of 1.
      const QPixmap picture = chooser->grab();
      grabbed = picture.size();
      Check(picture.save(target, "PNG"), "cannot save " + target, failure);
      Click(chooser, kz4::core::kChooserCancelButton, failure);
    });
    QVERIFY2(s.failure.isEmpty(), qPrintable(s.failure));
    QVERIFY(std::filesystem::file_size(target.toStdString()) > 0);
    QCOMPARE(grabbed, QSize(604, 372));
  }
};

// Makes a main that creates the application object the widgets need and then runs the slots. The
// class with Q_OBJECT is declared in this .cpp, so the code moc makes for it has to be included
// after the class.
QTEST_MAIN(CertificateChooserTest)
#include "CertificateChooserTest.moc"
