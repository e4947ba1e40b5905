// The program's certificate chooser under the offscreen platform, over a store of the test PKI:
// clicks and keys, sorting, the critical-extension row and question, OK, Show and a caller's
// list; the word on how to add a certificate over an empty list, and a certificate added with
// korvandel-certs showing up. Run with the argument "screenshot" under xvfb-run, it writes
// pictures of the chooser in Polish and English, and of its empty list in Polish, English and
// Russian, into the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "CDialogSelectCert.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "MadeCertificates.h"
#include "MyCertificate.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "StoreLocations.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "WaitDeadline.h"

namespace {

using frametest::Child;
using frametest::Q;

QTreeWidget* Certificates(CDialogSelectCert& dialog) { return Child<QTreeWidget>(&dialog, kSelectCertList); }
QTreeWidget* Fields(CDialogSelectCert& dialog) { return Child<QTreeWidget>(&dialog, kSelectCertFields); }
QPushButton* Choose(CDialogSelectCert& dialog) { return Child<QPushButton>(&dialog, kSelectCertChoose); }
QPushButton* Show(CDialogSelectCert& dialog) { return Child<QPushButton>(&dialog, kSelectCertShow); }

// A mouse click on a row of a list, or below its last row for -1.
void ClickRow(QTreeWidget* list, int row) {
  QPoint at;
  if (row >= 0) {
    at = list->visualItemRect(list->topLevelItem(row)).center();
  } else {
    const int count = list->topLevelItemCount();
    const QRect last = count > 0 ? list->visualItemRect(list->topLevelItem(count - 1)) : QRect();
    at = QPoint(10, last.bottom() + 10);
    QVERIFY(at.y() < list->viewport()->height());
  }
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void ClickHeader(QTreeWidget* list, int column) {
  QHeaderView* header = list->header();
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                  header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

QStringList FieldValues(CDialogSelectCert& dialog) {
  QStringList values;
  for (int row = 0; row < Fields(dialog)->topLevelItemCount(); ++row) {
    values << Fields(dialog)->topLevelItem(row)->text(1);
  }
  return values;
}

QStringList Column(CDialogSelectCert& dialog, int column) {
  QStringList values;
  for (int row = 0; row < Certificates(dialog)->topLevelItemCount(); ++row) {
    values << Certificates(dialog)->topLevelItem(row)->text(column);
  }
  return values;
}

QLabel* EmptyHint(CDialogSelectCert& dialog) { return Child<QLabel>(&dialog, kSelectCertEmptyHint); }

// The hint as the current language words it, with the label's line breaks.
QString EmptyHintText() {
  return Q(g_pScreenTexts[ScreenTextKind::CommonMessages][kSelectCertEmptyHintEntry].text)
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// True when the label shows its whole text: the height its text needs at its width fits it.
bool HintFits(const QLabel& label) {
  return label.isVisible() && label.heightForWidth(label.width()) <= label.height() &&
         label.height() > 0;
}

// The stores of the test point at an empty folder while the object lives, for this process and
// for the programs it starts.
class EmptyStores {
 public:
  EmptyStores() : m_env("KZ4_STORE_DIR", Root().string()) { kz4::certstore::SetStoreRoot(Root()); }
  ~EmptyStores() { kz4::certstore::SetStoreRoot(m_previous); }
  EmptyStores(const EmptyStores&) = delete;
  EmptyStores& operator=(const EmptyStores&) = delete;
  std::filesystem::path Root() const { return m_dir.path() / "stores"; }

 private:
  std::filesystem::path m_previous = kz4::certstore::StoreRoot();
  kz4test::TempDir m_dir;
  kz4test::ScopedEnv m_env;
};

CertListEntry Entry(const std::u16string& subject, const std::u16string& issuer,
                    const std::u16string& validTo, std::vector<uint8_t> der) {
  return CertListEntry{subject, issuer, validTo, std::move(der)};
}

}  // namespace

class CertificateChooserDialogTest : public QObject {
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

  // Without a caller's list the signing certificates are offered; the columns and labels are
  // the current language's.
  void signingListAndTexts() {
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    QCOMPARE(Column(dialog, 0), QStringList({"Jan Kowalski", "KZ4 Test TSA"}));
    QCOMPARE(Column(dialog, 1), QStringList({"KZ4 Test Intermediate CA", "KZ4 Test Intermediate CA"}));
    const ScreenTexts& texts = g_pScreenTexts[ScreenTextKind::DialogSelectCert];
    QCOMPARE(dialog.windowTitle(), Q(texts[0].text));
    QCOMPARE(Choose(dialog)->text(), Q(texts[1].text));
    QCOMPARE(Show(dialog)->text(), Q(texts[2].text));
    QCOMPARE(Child<QPushButton>(&dialog, kSelectCertCancel)->text(), Q(texts[3].text));
    QTreeWidgetItem* headings = Certificates(dialog)->headerItem();
    QCOMPARE(headings->text(0), Q(texts[4].text));
    QCOMPARE(headings->text(1), Q(texts[5].text));
    QCOMPARE(headings->text(2), Q(texts[6].text));
    QCOMPARE(Fields(dialog)->headerItem()->text(0), Q(texts[7].text));
    QCOMPARE(Fields(dialog)->headerItem()->text(1), Q(texts[8].text));
    const int labels[] = {4, 5, 9, 6, 10, 11};
    for (int row = 0; row < 6; ++row) {
      // Entry 10 holds the thumbprint algorithm's label as its first line.
      QCOMPARE(Fields(dialog)->topLevelItem(row)->text(0), Q(LineOfText(texts[labels[row]].text, 0)));
    }
    QCOMPARE(Fields(dialog)->topLevelItem(6)->text(0), Q(g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][41].text));
    QVERIFY(!Choose(dialog)->isEnabled());
    QVERIFY(!Show(dialog)->isEnabled());
    dialog.close();
  }

  // The critical-extensions row speaks the current language, as the rows above it do.
  void criticalRowFollowsTheLanguage() {
    for (const auto& [language, label] : {std::pair{0, "Rozszerzenia krytyczne"}, std::pair{2, "Critical extensions"},
                                          std::pair{1, "Критические расширения"}}) {
      frametest::UseLanguage(language);
      CDialogSelectCert dialog;
      dialog.OnInitDialog();
      QCOMPARE(Fields(dialog)->topLevelItem(6)->text(0), QString::fromUtf8(label));
    }
    frametest::UseLanguage(2);
  }

  // A mouse click describes the certificate and enables Choose and Show; the value box shows
  // the subject.
  void mouseClickDescribes() {
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    ClickRow(Certificates(dialog), 1);
    MyCertificate expected;
    const CertDescription description = expected.GetCertificate(m_fixture->Der("tsa"));
    QCOMPARE(FieldValues(dialog),
             QStringList({Q(description.subject), Q(description.issuer), Q(description.validFrom),
                          Q(description.validTo), "SHA1", Q(description.hash),
                          "keyUsage, basicConstraints, extKeyUsage"}));
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("tsa"));
    QVERIFY(Choose(dialog)->isEnabled());
    QVERIFY(Show(dialog)->isEnabled());
    QCOMPARE(Child<QPlainTextEdit>(&dialog, kSelectCertValue)->toPlainText(), Q(description.subject));
    // A click on a field shows its value; below the fields, nothing.
    ClickRow(Fields(dialog), 5);
    QCOMPARE(Child<QPlainTextEdit>(&dialog, kSelectCertValue)->toPlainText(), Q(description.hash));
    ClickRow(Fields(dialog), -1);
    QCOMPARE(Child<QPlainTextEdit>(&dialog, kSelectCertValue)->toPlainText(), QString());
    dialog.close();
  }

  // The certificate the caller uses is chosen and described when the list opens, Choose and Show
  // on; one the list does not hold, or none, leaves no row chosen.
  void certificateInUseChosen_data() {
    QTest::addColumn<QString>("inUse");  // fixture certificate, empty for none
    QTest::addColumn<int>("row");        // the row chosen, -1 none
    QTest::newRow("the signer") << "signer" << 0;
    QTest::newRow("the authority") << "tsa" << 1;
    QTest::newRow("one the list does not hold") << "root" << -1;
    QTest::newRow("none") << "" << -1;
  }
  void certificateInUseChosen() {
    QFETCH(QString, inUse);
    QFETCH(int, row);
    CDialogSelectCert dialog;
    if (!inUse.isEmpty()) {
      dialog.m_inUseDer = m_fixture->Der(inUse.toStdString());
    }
    dialog.OnInitDialog();
    dialog.show();
    QTreeWidgetItem* current = Certificates(dialog)->currentItem();
    QCOMPARE(current != nullptr ? Certificates(dialog)->indexOfTopLevelItem(current) : -1, row);
    QCOMPARE(Choose(dialog)->isEnabled(), row >= 0);
    QCOMPARE(Show(dialog)->isEnabled(), row >= 0);
    if (row >= 0) {
      QCOMPARE(dialog.m_cert.Der(), dialog.m_inUseDer);
      MyCertificate expected;
      QCOMPARE(FieldValues(dialog).front(), Q(expected.GetCertificate(dialog.m_inUseDer).subject));
    }
    dialog.close();
  }

  // A row chosen with the keyboard is held and described as a clicked one, so Choose follows
  // it: Down to the second row, then Up and Space back on the first, and Choose returns it.
  void keyboardChoosesTheRow() {
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    QTreeWidget* list = Certificates(dialog);
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QVERIFY(!Choose(dialog)->isEnabled());
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentItem(), list->topLevelItem(1));
    QVERIFY(Choose(dialog)->isEnabled());
    QVERIFY(Show(dialog)->isEnabled());
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("tsa"));
    MyCertificate expected;
    QCOMPARE(FieldValues(dialog).first(), Q(expected.GetCertificate(m_fixture->Der("tsa")).subject));
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("signer"));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("signer"));
    // Selecting a row from the program (as after a sort) still describes nothing.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("signer"));
    QTest::mouseClick(Choose(dialog), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("signer"));
  }

  // A click below the rows empties rows 0 to 5, keeps row 6 and the held certificate, and
  // disables both buttons.
  void clickBelowTheRows() {
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    ClickRow(Certificates(dialog), 0);
    QCOMPARE(FieldValues(dialog).at(6), QStringLiteral("keyUsage, basicConstraints"));
    ClickRow(Certificates(dialog), -1);
    QStringList expected(6, QString());
    expected << QStringLiteral("keyUsage, basicConstraints");
    QCOMPARE(FieldValues(dialog), expected);
    QVERIFY(!Choose(dialog)->isEnabled());
    QVERIFY(!Show(dialog)->isEnabled());
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("signer"));
    dialog.close();
  }

  void criticalExtensionRow_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QString>("row");
    // Certificates made here with exactly these critical extensions.
    QTest::newRow("signer: key usage") << "" << QStringList{"keyUsage"} << "keyUsage";
    QTest::newRow("root: key usage, basic constraints")
        << "" << QStringList{"keyUsage", "basicConstraints"} << "keyUsage, basicConstraints";
    QTest::newRow("time-stamp authority: key usage, extended key usage")
        << "" << QStringList{"extendedKeyUsage", "keyUsage"} << "keyUsage, extKeyUsage";
    QTest::newRow("key usage and policies")
        << "" << QStringList{"certificatePolicies", "keyUsage"} << "keyUsage, certPolicies";
    QTest::newRow("no critical extension") << "" << QStringList{} << "";
    // The test PKI's certificates: their basic constraints are critical too.
    QTest::newRow("PKI signer") << "signer" << QStringList{} << "keyUsage, basicConstraints";
    QTest::newRow("PKI root") << "root" << QStringList{} << "keyUsage, basicConstraints";
    QTest::newRow("PKI time-stamp authority")
        << "tsa" << QStringList{} << "keyUsage, basicConstraints, extKeyUsage";
  }

  // Row 6 names the critical extensions of the clicked certificate in the table's order.
  void criticalExtensionRow() {
    QFETCH(QString, name);
    QFETCH(QStringList, extensions);
    QFETCH(QString, row);
    std::vector<uint8_t> der;
    if (name.isEmpty()) {
      const std::map<QString, std::string> values = {
          {"keyUsage", "critical,digitalSignature"},
          {"basicConstraints", "critical,CA:TRUE"},
          {"extendedKeyUsage", "critical,timeStamping"},
          {"certificatePolicies", "critical,DER:30:07:30:05:06:03:2A:03:04"}};
      // A non-critical extension as well, which row 6 leaves out.
      frametest::CertificateRecipe recipe{{{"CN", "Made"}}, -60, 3600, {{"subjectKeyIdentifier", "hash"}}};
      for (const QString& extension : extensions) {
        recipe.extensions.emplace_back(extension.toStdString(), values.at(extension));
      }
      der = frametest::MakeCertificate(recipe).der;
    } else {
      der = m_fixture->Der(name.toStdString());
    }
    CDialogSelectCert dialog;
    dialog.m_entries = {Entry(u"x", u"y", u"2030-01-01 00:00:00", der)};
    dialog.OnInitDialog();
    dialog.show();
    ClickRow(Certificates(dialog), 0);
    QCOMPARE(FieldValues(dialog).at(6), row);
    QVERIFY(Choose(dialog)->isEnabled());
    QCOMPARE(m_dialogs->AskedCount(), size_t{0});
    dialog.close();
  }

  void headerSorts_data() {
    QTest::addColumn<bool>("fieldHeader");
    QTest::newRow("certificate list header") << false;
    QTest::newRow("field list header") << true;
  }

  // Clicks on a column header sort ascending, descending, ascending; equal keys (letter case
  // aside) swap at every sort; either list's header sorts the certificate list.
  void headerSorts() {
    QFETCH(bool, fieldHeader);
    CDialogSelectCert dialog;
    dialog.m_entries = {Entry(u"beta", u"I2", u"2031-01-01 00:00:00", {1}),
                        Entry(u"Alpha", u"I1", u"2030-01-01 00:00:00", {2}),
                        Entry(u"gamma", u"I3", u"2029-01-01 00:00:00", {3}),
                        Entry(u"alpha", u"I0", u"2032-01-01 00:00:00", {4})};
    dialog.OnInitDialog();
    dialog.show();
    QTreeWidget* header = fieldHeader ? Fields(dialog) : Certificates(dialog);
    const QStringList expected[] = {{"alpha", "Alpha", "beta", "gamma"},
                                    {"gamma", "beta", "Alpha", "alpha"},
                                    {"alpha", "Alpha", "beta", "gamma"}};
    for (const QStringList& order : expected) {
      ClickHeader(header, 0);
      QCOMPARE(Column(dialog, 0), order);
    }
    // The issuer column keeps its own turn: its first click sorts ascending.
    ClickHeader(header, 1);
    QCOMPARE(Column(dialog, 1), QStringList({"I0", "I1", "I2", "I3"}));
    dialog.close();
  }

  // The end of validity sorts by date, the texts being fixed-width dates.
  void validToSortsByDate() {
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    const std::vector<CertListEntry> mine = MyCertificate::GetCertificates(u"MY");
    dialog.m_entries = {mine[0], MyCertificate::GetCertificates(u"ROOT").front(), mine[2]};
    dialog.OnHdnItemclickList1(2);
    QCOMPARE(Column(dialog, 0),
             QStringList({"Jan Kowalski Expired", "Jan Kowalski", "KZ4 Test Root CA"}));
    dialog.OnHdnItemclickList1(2);
    QCOMPARE(Column(dialog, 0),
             QStringList({"KZ4 Test Root CA", "Jan Kowalski", "Jan Kowalski Expired"}));
    QCOMPARE(dialog.m_bSortDescending[2], 0);
  }

  // After a sort no row is selected, the buttons stay and OK returns the certificate clicked
  // before the sort.
  void okAfterSortReturnsTheClickedCertificate() {
    CDialogSelectCert dialog;
    bool drove = false;
    QTimer::singleShot(0, &dialog, [&] {
      // A failed check returns early: the dialog is closed all the same, so that exec() returns.
      const auto closeOnExit = qScopeGuard([&dialog] {
        if (dialog.isVisible()) {
          dialog.reject();
        }
      });
      drove = QApplication::activeModalWidget() == &dialog;
      ClickRow(Certificates(dialog), 1);
      ClickHeader(Certificates(dialog), 0);
      ClickHeader(Certificates(dialog), 0);
      QVERIFY(Certificates(dialog)->selectedItems().isEmpty());
      QVERIFY(Choose(dialog)->isEnabled());
      QTest::mouseClick(Choose(dialog), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(drove);
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("tsa"));
    QCOMPARE(Q(dialog.m_description.subject), QStringLiteral("C=PL, O=KZ4 Test, CN=KZ4 Test TSA"));
  }

  // An entry that does not decode describes nothing and leaves Choose and Show disabled, so OK
  // cannot return the certificate clicked before it.
  void undecodableEntryOffersNothing() {
    CDialogSelectCert dialog;
    dialog.m_entries = {Entry(u"good", u"i", u"2030-01-01 00:00:00", m_fixture->Der("signer")),
                        Entry(u"broken", u"i", u"2030-01-01 00:00:00", {0x30, 0x00})};
    dialog.OnInitDialog();
    dialog.show();
    ClickRow(Certificates(dialog), 0);
    QVERIFY(Choose(dialog)->isEnabled());
    ClickRow(Certificates(dialog), 1);
    QVERIFY(!Choose(dialog)->isEnabled());
    QVERIFY(!Show(dialog)->isEnabled());
    QVERIFY(!dialog.m_cert.HasCertificate());
    QCOMPARE(FieldValues(dialog),
             QStringList({"", "", "", "", "", "", Q(g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][42].text)}));
    dialog.close();
  }

  // An unknown critical extension raises the question: No empties the description, disables
  // the buttons and leaves the fields as they were; Yes describes it. At OK, No keeps the dialog
  // open and Yes closes it.
  void unknownCriticalExtension() {
    const frametest::MadeCertificate odd = frametest::MakeCertificate(
        {{{"CN", "Odd Extension"}}, -60, 3600, {{"1.2.3.4.5", "critical,DER:05:00"}}});
    CDialogSelectCert dialog;
    dialog.m_entries = {Entry(u"signer", u"i", u"2030-01-01 00:00:00", m_fixture->Der("signer")),
                        Entry(u"odd", u"i", u"2030-01-01 00:00:00", odd.der)};
    bool drove = false;
    QStringList afterNo;
    QStringList afterSigner;
    bool enabledAfterNo = true;
    bool openAfterNo = false;
    QTimer::singleShot(0, &dialog, [&] {
      drove = QApplication::activeModalWidget() == &dialog;
      ClickRow(Certificates(dialog), 0);
      afterSigner = FieldValues(dialog);
      m_dialogs->AddMessageAnswer(MessageAnswer::No);
      ClickRow(Certificates(dialog), 1);
      afterNo = FieldValues(dialog);
      enabledAfterNo = Choose(dialog)->isEnabled() || Show(dialog)->isEnabled();
      m_dialogs->AddMessageAnswer(MessageAnswer::Yes);
      ClickRow(Certificates(dialog), 1);
      m_dialogs->AddMessageAnswer(MessageAnswer::No);
      QTest::mouseClick(Choose(dialog), Qt::LeftButton);
      openAfterNo = dialog.isVisible();
      m_dialogs->AddMessageAnswer(MessageAnswer::Yes);
      QTest::mouseClick(Choose(dialog), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(drove);
    QCOMPARE(afterNo, afterSigner);
    QVERIFY(!enabledAfterNo);
    QVERIFY(openAfterNo);
    QCOMPARE(dialog.m_cert.Der(), odd.der);
    QCOMPARE(Q(dialog.m_description.subject), QStringLiteral("CN=Odd Extension"));
    const auto asked = m_dialogs->AskedSoFar();
    QCOMPARE(asked.size(), size_t{4});
    for (const auto& question : asked) {
      QCOMPARE(Q(question.message.text), Q(kUnknownExtensionQuestion));
      QCOMPARE(Q(question.message.caption), QString());
      QVERIFY(question.message.buttons == MessageButtons::YesNo);
      QVERIFY(question.message.icon == MessageIcon::Question);
      QCOMPARE(question.message.owner, static_cast<QWidget*>(&dialog));
    }
  }

  // Show writes cert.xml with the certificate's base64 and opens the viewer on it; with nothing
  // held it does nothing.
  void showWritesCertXml() {
    frametest::RecordingViewer viewer;
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    dialog.OnBnClickedCancel2();
    QVERIFY(viewer.shown.empty());
    ClickRow(Certificates(dialog), 0);
    QTest::mouseClick(Show(dialog), Qt::LeftButton);
    const std::filesystem::path certXml = m_fixture->Folders().settings() / "cert.xml";
    QCOMPARE(viewer.shown.size(), size_t{1});
    QCOMPARE(Q(viewer.shown[0]), QString::fromStdString(certXml.string()));
    const std::vector<uint8_t> der = m_fixture->Der("signer");
    QCOMPARE(QString::fromStdString(frametest::ReadBytes(certXml)),
             Q(EncodeBase64W(der.data(), static_cast<int>(der.size()))));
    dialog.close();
  }

  // A caller's list shows exactly its rows: here every certificate of "MY", "CA" and "ROOT".
  void callersListShowsExactlyItsRows() {
    CDialogSelectCert dialog;
    for (const char16_t* store : {u"MY", u"CA", u"ROOT"}) {
      for (const CertListEntry& entry : MyCertificate::GetCertificates(store)) {
        dialog.m_entries.push_back(entry);
      }
    }
    dialog.OnInitDialog();
    QCOMPARE(Column(dialog, 0),
             QStringList({"Jan Kowalski", "KZ4 Test TSA", "Jan Kowalski Expired",
                          "KZ4 Test Intermediate CA", "KZ4 Test Root CA"}));
    QCOMPARE(Column(dialog, 2).at(0), Q(MyCertificate::GetCertificates(u"MY").front().validTo));
  }

  // The value box shows its scroll bar only when the text needs more than its lines.
  void valueScrollBarOnlyWhenNeeded() {
    CDialogSelectCert dialog;
    dialog.m_entries = {Entry(u"s", u"i", u"2030-01-01 00:00:00", m_fixture->Der("signer"))};
    dialog.OnInitDialog();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    auto* value = Child<QPlainTextEdit>(&dialog, kSelectCertValue);
    ClickRow(Certificates(dialog), 0);
    ClickRow(Fields(dialog), 4);  // "SHA1"
    QTRY_VERIFY_WITH_TIMEOUT(!value->verticalScrollBar()->isVisible(), kz4test::kWaitDeadlineMs);
    value->setPlainText(QString(20, QChar('x')).append('\n').repeated(12));
    QTRY_VERIFY_WITH_TIMEOUT(value->verticalScrollBar()->isVisible(), kz4test::kWaitDeadlineMs);
    dialog.close();
  }

  // The handlers' log lines.
  void logLines() {
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    ClickRow(Certificates(dialog), 0);
    ClickRow(Fields(dialog), 0);
    dialog.OnHdnItemclickList1(0);
    dialog.OnBnClickedCancel2();
    dialog.OnBnClickedOk();
    const std::string log = m_fixture->LogText();
    size_t at = 0;
    for (const char* line :
         {"start CDialogSelectCert::OnNMClickList1 1.104 \r\n",
          "end CDialogSelectCert::OnNMClickList1 1.135 \r\n",
          "start CDialogSelectCert::OnNMClickList2 1.140 \r\n",
          "end CDialogSelectCert::OnNMClickList2 1.144 \r\n",
          "start CDialogSelectCert::OnHdnItemclickList1 1.184 \r\n",
          "end CDialogSelectCert::OnHdnItemclickList1 1.290 \r\n",
          "start CDialogSelectCert::OnBnClickedCancel2 1.159 \r\n",
          "end CDialogSelectCert::OnBnClickedCancel2 1.169 \r\n",
          "start CDialogSelectCert::OnBnClickedOk 1.169 \r\n",
          "end CDialogSelectCert::OnBnClickedOk 1.171 \r\n"}) {
      at = log.find(line, at);
      QVERIFY2(at != std::string::npos, line);
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  // An empty list says, in every language, how to add a certificate, and says it whole.
  void emptyListSaysHowToAddACertificate() {
    const EmptyStores empty;
    for (int language = 0; language < 8; ++language) {
      frametest::UseLanguage(language);
      CDialogSelectCert dialog;
      dialog.OnInitDialog();
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      QCOMPARE(Certificates(dialog)->topLevelItemCount(), 0);
      QLabel* hint = EmptyHint(dialog);
      QVERIFY(hint != nullptr);
      QCOMPARE(hint->text(), EmptyHintText());
      QVERIFY2(hint->text().contains(QStringLiteral("korvandel-certs import-pfx")),
               qPrintable(hint->text()));
      QTRY_VERIFY2_WITH_TIMEOUT(HintFits(*hint), qPrintable(QString::number(language)), kz4test::kWaitDeadlineMs);
      dialog.close();
    }
    frametest::UseLanguage(2);
  }

  // A list with rows has no hint; a caller's empty list falls back to the signing list.
  void listWithRowsHasNoHint() {
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    QCOMPARE(Certificates(dialog)->topLevelItemCount(), 2);
    QVERIFY(!EmptyHint(dialog)->isVisible());
    dialog.close();
  }

  // What the hint says works: the certificate korvandel-certs imports from a PKCS#12 file is
  // offered next time, with its key, and can be chosen.
  void certificateImportedAsTheHintSaysIsOffered() {
    const EmptyStores empty;
    const std::filesystem::path pki = m_fixture->Pki();
    kz4test::TempDir work;
    const std::filesystem::path pfx = work.path() / "mine.p12";
    const kz4test::ProcessResult made = kz4test::RunProcess(
        {"openssl", "pkcs12", "-export", "-in", (pki / "signer.crt").string(), "-inkey",
         (pki / "signer.key").string(), "-out", pfx.string(), "-passout", "stdin"},
        "pass-1234\n");
    QVERIFY2(made.exitCode == 0, made.err.c_str());
    {
      CDialogSelectCert before;
      before.OnInitDialog();
      QCOMPARE(before.m_entries.size(), size_t{0});
    }
    const kz4test::ProcessResult imported =
        kz4test::RunProcess({KZ4_CERTS_TOOL, "import-pfx", pfx.string()}, "pass-1234\n");
    QVERIFY2(imported.exitCode == 0, imported.err.c_str());
    CDialogSelectCert dialog;
    bool drove = false;
    QTimer::singleShot(0, &dialog, [&] {
      // A failed check returns early: the dialog is closed all the same, so that exec() returns.
      const auto closeOnExit = qScopeGuard([&dialog] {
        if (dialog.isVisible()) {
          dialog.reject();
        }
      });
      drove = QApplication::activeModalWidget() == &dialog;
      QVERIFY(!EmptyHint(dialog)->isVisible());
      ClickRow(Certificates(dialog), 0);
      QTest::mouseClick(Choose(dialog), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(drove);
    QCOMPARE(Column(dialog, 0), QStringList({"Jan Kowalski"}));
    QCOMPARE(dialog.m_cert.Der(), m_fixture->Der("signer"));
  }

  // The list says what it leaves out: an expired signing certificate is told below the list; a
  // certificate the stored CRL revokes is marked once the CRL is there (and only then); every
  // cell shows its whole text under the pointer.
  void hiddenAndRevokedCertificatesAreTold_data() {
    QTest::addColumn<bool>("crl");
    QTest::addColumn<bool>("marked");  // the revoked certificate's row carries the mark
    QTest::newRow("CRL in the store") << true << true;
    QTest::newRow("no CRL") << false << false;
  }
  void hiddenAndRevokedCertificatesAreTold() {
    QFETCH(bool, crl);
    QFETCH(bool, marked);
    const EmptyStores empty;
    kz4test::TempDir work;
    ImportSigners(work.path(), crl);
    frametest::UseLanguage(2);
    CDialogSelectCert dialog;
    dialog.OnInitDialog();
    dialog.show();
    QCOMPARE(Column(dialog, 0), QStringList({"Jan Kowalski", "Jan Kowalski Revoked"}));
    QCOMPARE(dialog.m_nHiddenNotValid, 1);
    auto* note = Child<QLabel>(&dialog, kSelectCertHiddenNote);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Certificates not valid now (expired or not yet valid) are not shown: 1"));
    QTreeWidget* list = Certificates(dialog);
    QCOMPARE(list->topLevelItem(1)->text(2), Q(dialog.m_entries[1].validTo));
    // Every cell shows its whole text under the pointer, a revoked certificate's with the mark.
    for (int row = 0; row < 2; ++row) {
      const bool revoked = marked && row == 1;
      QCOMPARE(!list->topLevelItem(row)->icon(0).isNull(), revoked);
      for (int column = 0; column < 3; ++column) {
        const QString text = list->topLevelItem(row)->text(column);
        QCOMPARE(list->topLevelItem(row)->toolTip(column), revoked ? text + QStringLiteral("\nrevoked") : text);
      }
    }
    ClickRow(list, 1);
    const QString value = Child<QPlainTextEdit>(&dialog, kSelectCertValue)->toPlainText();
    QCOMPARE(value.endsWith(QStringLiteral("\nrevoked")), marked);
    QVERIFY(value.startsWith(Q(dialog.m_description.subject)));
    // The Polish note says the same in the window's language.
    frametest::UseLanguage(0);
    CDialogSelectCert polish;
    polish.OnInitDialog();
    polish.show();
    QVERIFY(Child<QLabel>(&polish, kSelectCertHiddenNote)->text().startsWith(QStringLiteral("Nie pokazano")));
    polish.close();
    dialog.close();
    frametest::UseLanguage(2);
  }

  // Pictures of the chooser with a certificate described, in Polish and English, and of its
  // empty list in Polish, English and Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    for (const auto& [language, file] : {std::pair{0, "chooser-pl.png"}, std::pair{2, "chooser-en.png"}}) {
      frametest::UseLanguage(language);
      CDialogSelectCert dialog;
      dialog.OnInitDialog();
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      ClickRow(Certificates(dialog), 0);
      for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
      }
      QVERIFY(dialog.grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
      dialog.close();
    }
    {
      const EmptyStores imported;
      kz4test::TempDir work;
      ImportSigners(work.path(), true);
      for (const auto& [language, file] : {std::pair{0, "chooser-hidden-revoked-pl.png"},
                                           std::pair{2, "chooser-hidden-revoked-en.png"},
                                           std::pair{1, "chooser-hidden-revoked-ru.png"}}) {
        frametest::UseLanguage(language);
        CDialogSelectCert dialog;
        dialog.OnInitDialog();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
        ClickRow(Certificates(dialog), 0);
        ClickRow(Fields(dialog), 1);
        QVERIFY(Child<QLabel>(&dialog, kSelectCertHiddenNote)->isVisible());
        QVERIFY(dialog.grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
        dialog.close();
      }
    }
    const EmptyStores empty;
    for (const auto& [language, file] : {std::pair{0, "chooser-empty-pl.png"},
                                         std::pair{2, "chooser-empty-en.png"},
                                         std::pair{1, "chooser-empty-ru.png"}}) {
      frametest::UseLanguage(language);
      CDialogSelectCert dialog;
      dialog.OnInitDialog();
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      QTRY_VERIFY_WITH_TIMEOUT(HintFits(*EmptyHint(dialog)), kz4test::kWaitDeadlineMs);
      for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->text()));
      }
      QVERIFY(dialog.grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
      dialog.close();
    }
  }

  // Into empty stores, as a user brings them in with korvandel-certs: the PKI's signer, its
  // revoked and its expired sibling with their keys, the root and the intermediate; the
  // intermediate's CRL only when crl is set.
  void ImportSigners(const std::filesystem::path& work, bool crl) {
    const std::filesystem::path pki = m_fixture->Pki();
    for (const char* name : {"signer", "signer-revoked", "signer-expired"}) {
      const std::filesystem::path pfx = work / (std::string(name) + ".p12");
      const kz4test::ProcessResult made = kz4test::RunProcess(
          {"openssl", "pkcs12", "-export", "-in", (pki / (std::string(name) + ".crt")).string(), "-inkey",
           (pki / (std::string(name) + ".key")).string(), "-out", pfx.string(), "-passout", "stdin"},
          "pass-1234\n");
      QVERIFY2(made.exitCode == 0, made.err.c_str());
      const kz4test::ProcessResult imported =
          kz4test::RunProcess({KZ4_CERTS_TOOL, "import-pfx", pfx.string()}, "pass-1234\n");
      QVERIFY2(imported.exitCode == 0, imported.err.c_str());
    }
    const std::vector<std::vector<std::string>> commands = {
        {KZ4_CERTS_TOOL, "import-cert", (pki / "root.crt").string(), "--store", "ROOT"},
        {KZ4_CERTS_TOOL, "import-cert", (pki / "intermediate.crt").string(), "--store", "CA"}};
    for (const std::vector<std::string>& command : commands) {
      const kz4test::ProcessResult run = kz4test::RunProcess(command);
      QVERIFY2(run.exitCode == 0, run.err.c_str());
    }
    if (crl) {
      const kz4test::ProcessResult run =
          kz4test::RunProcess({KZ4_CERTS_TOOL, "import-crl", (pki / "crl-intermediate.crl").string()});
      QVERIFY2(run.exitCode == 0, run.err.c_str());
    }
  }

 private:
  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
};

QTEST_MAIN(CertificateChooserDialogTest)
#include "CertificateChooserDialogTest.moc"
