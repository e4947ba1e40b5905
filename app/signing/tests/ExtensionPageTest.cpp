// The extension page under the offscreen platform: loading signature files made now by the
// engine into the tree (countersignatures nested, a signature without a readable certificate),
// the files it refuses, the server list and credentials, the output proposal, the language, the
// forms as tables, the validation-data note over values of the loopback servers, the
// countersignature box and clicks in the tree. Run with the argument "screenshot" under
// xvfb-run, it writes pictures of the page in Polish, English and Russian into the folder
// KZ4_CERTIFICATE_SCREENSHOTS names, the second of two signatures selected with its validation-data
// editor open among them.
#include <cerrno>
#include <cstring>
#include <chrono>
#include <future>
#include <optional>
#include <regex>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "CDialogEditXL.h"
#include "CKorvandelDlg.h"
#include "CommitmentTypeNames.h"
#include "FileWindowLink.h"
#include "SigningPageTestSupport.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "ScopedEnv.h"
#include "SigningPages.h"
#include "WaitDeadline.h"

using namespace pagetest;

namespace {

// Pixels of text in the label's font: the label is as wide as its language entry says.
bool TextFits(const QLabel& label) {
  return label.fontMetrics().horizontalAdvance(label.text()) <= label.width();
}

// Each line of a caption fits its button, and the lines fit its height.
bool CaptionFitsInLines(const QAbstractButton& button) {
  const QStringList lines = button.text().split(QLatin1Char('\n'));
  if (lines.size() == 1) {
    return frametest::CaptionFits(button);
  }
  for (const QString& line : lines) {
    if (button.fontMetrics().horizontalAdvance(line) + 12 > button.width()) {
      return false;
    }
  }
  return button.fontMetrics().lineSpacing() * lines.size() + 8 <= button.height();
}

}  // namespace

class ExtensionPageTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_host->app.m_bRegisterHistory = 1;
    m_work = std::make_unique<kz4test::TempDir>();
  }

  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // ---- Loading ----

  // A signature with two countersignatures, the first countersigned again, and a second
  // signature: the tree lists them depth first; the last countersignature of the first
  // signature has the path (1, 0), its Id and signature number 0.
  void nestedTree() {
    const std::vector<uint8_t> signer = m_fixture->Der("signer");
    const std::vector<uint8_t> tsa = m_fixture->Der("tsa");
    std::string document = SignedDocument(2, signer);
    document = Countersigned(document, 0, "", tsa);
    const std::u16string first = CountersignatureIds(document, 0).at(0);
    document = Countersigned(document, 0, NarrowFromWide(first), signer);
    document = Countersigned(document, 0, "", signer);
    QVERIFY(!document.empty());
    const std::vector<std::u16string> children = CountersignatureIds(document, 0);
    QCOMPARE(children.size(), size_t{2});
    const fs::path file = m_work->WriteFile("drzewo.xades", document);

    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    // The two signatures of one signer are told apart by Id and signing time; the
    // countersignatures beside a signer of their own are not.
    QCOMPARE(page.Nodes().size(), size_t{2});
    const QStringList rows = TreeLines(tree);
    QCOMPARE(rows.mid(1, 3), QStringList({" KZ4 Test TSA", "  Jan Kowalski", " Jan Kowalski"}));
    for (const auto& [row, index] : {std::pair{0, 0}, std::pair{4, 1}}) {
      const AppendSignatureNode& node = page.Nodes()[static_cast<size_t>(index)];
      QVERIFY(!node.elementId.empty() && !node.signingTime.empty());
      QCOMPARE(rows[row], Q(u"Jan Kowalski\n" + node.elementId + u"\n" + node.signingTime));
    }
    QVERIFY(page.Nodes()[0].elementId != page.Nodes()[1].elementId);
    QCOMPARE(page.Nodes()[0].children[0].id, children[0]);
    QCOMPARE(page.Nodes()[0].children[0].children.size(), size_t{1});
    QCOMPARE(page.Nodes()[1].signature, 1);
    QCOMPARE(Child<QLabel>(&page, kAppendSigner)->text(), QStringLiteral("Jan Kowalski"));

    std::u16string name;
    std::vector<int> path;
    std::u16string id = u"unchanged";
    int signature = -1;
    QCOMPARE(page.GetSelectedSignature(name, path, id, signature), -2);
    QCOMPARE(id, std::u16string(u"unchanged"));
    ClickItem(tree, TreeItem(tree, {0, 1}));
    QCOMPARE(page.GetSelectedSignature(name, path, id, signature), 0);
    QCOMPARE(path, (std::vector<int>{1, 0}));
    QCOMPARE(id, children[1]);
    QCOMPARE(signature, 0);
    QCOMPARE(Child<QLabel>(&page, kAppendSigner)->text(), QStringLiteral("Jan Kowalski"));
    // Its form: a countersignature in the BES form.
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), Q(PageText(39).text + u" - XAdES-BES"));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList({"XAdES-T"}));
    // The nested one lies deeper, under the first countersignature.
    ClickItem(tree, TreeItem(tree, {0, 0, 0}));
    QCOMPARE(page.GetSelectedSignature(name, path, id, signature), 0);
    QCOMPARE(path, (std::vector<int>{0, 0, 0}));
    QCOMPARE(id, page.Nodes()[0].children[0].children[0].id);
    // The second signature is number 1.
    ClickItem(tree, TreeItem(tree, {1}));
    QCOMPARE(page.GetSelectedSignature(name, path, id, signature), 0);
    QCOMPARE(path, std::vector<int>{1});
    QVERIFY(id.empty());
    QCOMPARE(signature, 1);
    page.close();
  }

  // Three signatures, the second without a readable certificate: it is listed as "?" with its
  // own number, and the third keeps number 2.
  void unreadableCertificateGetsAPlaceholder() {
    const fs::path file = m_work->WriteFile("trzy.xades", WithoutSecondCertificate(SignedDocument(3, m_fixture->Der("signer"))));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    const QStringList rows = TreeLines(tree);
    QCOMPARE(rows.size(), 3);
    QVERIFY2(rows[0].startsWith(Q(u"Jan Kowalski\n" + page.Nodes()[0].elementId + u"\n")), qPrintable(rows[0]));
    QCOMPARE(rows[1], QStringLiteral("?"));
    QVERIFY2(rows[2].startsWith(Q(u"Jan Kowalski\n" + page.Nodes()[2].elementId + u"\n")), qPrintable(rows[2]));
    std::u16string name;
    std::vector<int> path;
    std::u16string id;
    int signature = -1;
    ClickItem(tree, TreeItem(tree, {2}));
    QCOMPARE(page.GetSelectedSignature(name, path, id, signature), 0);
    QCOMPARE(signature, 2);
    ClickItem(tree, TreeItem(tree, {1}));
    QCOMPARE(page.GetSelectedSignature(name, path, id, signature), 0);
    QCOMPARE(name, std::u16string(u"?"));
    QCOMPARE(signature, 1);
    page.close();
  }

  void refusedFiles_data() {
    QTest::addColumn<QString>("kind");     // how the refused file is made (RefusedFileText)
    QTest::addColumn<int>("form");         // the analysis' form code of the file, -99 unchecked
    QTest::addColumn<QString>("text");     // the answer, in English
    QTest::addColumn<QString>("caption");
    const QString noSignature = QStringLiteral("The file holds no XAdES signature that can be extended.");
    QTest::newRow("missing") << "missing" << -99 << "The signature file does not exist." << "Signature file";
    QTest::newRow("text file, no XML (0)") << "text" << 0 << noSignature << "XAdES";
    QTest::newRow("no signature document (1)") << "no-signature" << 1 << noSignature << "XAdES";
    QTest::newRow("plain XML-DSig (2)") << "xmldsig" << 2 << noSignature << "XAdES";
    QTest::newRow("KeyInfo without a certificate")
        << "no-certificate" << -1
        << "The signature does not hold the signer's certificate to check its value with." << "XAdES";
    QTest::newRow("below a container element")
        << "below-container" << -99
        << "The signature stands below a container element: verification reads only a signature that is the "
           "document element or one of its children."
        << "XAdES";
  }

  // A file the page cannot use is answered with the reason the verification page gives, when
  // loaded with reports, chosen in the chooser, and typed and left with Enter or Tab; typed, it
  // is loaded quietly until then. Afterwards the field, the tree and the forms show the file
  // loaded before.
  void refusedFiles() {
    QFETCH(QString, kind);
    QFETCH(int, form);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    frametest::UseLanguage(2);
    const std::string signedText = SignedDocument(1, m_fixture->Der("signer"));
    const fs::path good = m_work->WriteFile("dobry.xades", signedText);
    const fs::path file = kind == QLatin1String("missing")
                              ? m_work->path() / "brak.xades"
                              : m_work->WriteFile("zly plik.xades", RefusedFileText(kind.toStdString(), signedText));
    if (form != -99) {
      AnalizeSign analysis(0, U16("file://" + file.string()));
      QCOMPARE(analysis.GetXadesType(), form);
    }
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page, kz4test::kWaitDeadlineMs));
    QCOMPARE(page.LoadSignedFile(U16(good), true), 0);
    auto* field = Child<QLineEdit>(&page, kAppendFile);
    const auto answered = [&](size_t count, const char* how) {
      const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
      QVERIFY2(asked.size() == count, how);
      QVERIFY2(Q(asked.back().message.text) == text, how);
      QCOMPARE(Q(asked.back().message.caption), caption);
      QCOMPARE(asked.back().message.icon, MessageIcon::Error);
      // The file loaded before is shown and can still be extended.
      QVERIFY2(field->text() == Q(U16(good)), how);
      QCOMPARE(TreeLines(Child<QTreeWidget>(&page, kAppendTree)), QStringList({"Jan Kowalski"}));
      QVERIFY2(Child<QWidget>(&page, kAppendTargets)->isEnabled(), how);
      QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-BES"));
    };
    QCOMPARE(page.LoadSignedFile(U16(file), true), -1);
    answered(1, "loaded");
    // The chooser offers only files that are there.
    const size_t chosen = kind == QLatin1String("missing") ? 1 : 3;
    if (chosen == 3) {
      m_host->dialogs.AddFileAnswer(U16(file));
      QTest::mouseClick(Child<QPushButton>(&page, kAppendBrowseFile), Qt::LeftButton);
      answered(3, "chosen");
    }
    // Typed: no message while typing, the form controls are off, the tree stays.
    field->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), kz4test::kWaitDeadlineMs);
    field->clear();
    QTest::keyClicks(field, Q(U16(file)));
    QCOMPARE(m_host->dialogs.AskedCount(), chosen);
    QVERIFY(!Child<QWidget>(&page, kAppendSign)->isEnabled());
    QVERIFY(!Child<QWidget>(&page, kAppendTargets)->isEnabled());
    QVERIFY(Child<QWidget>(&page, kAppendTree)->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    answered(chosen + 1, "Enter");
    // Pressing Enter again on the file shown answers nothing.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(m_host->dialogs.AskedCount(), chosen + 1);
    field->clear();
    QTest::keyClicks(field, Q(U16(file)));
    QTest::keyClick(field, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(!field->hasFocus(), kz4test::kWaitDeadlineMs);
    answered(chosen + 2, "Tab");
    frametest::UseLanguage(0);
    page.close();
  }

  // A path typed character by character loads on every change; the page's own writing of the
  // path after a load runs no second load.
  void typedPathLoadsOncePerChange() {
    const fs::path file = m_work->WriteFile("wpisany.xades", SignedDocument(1, m_fixture->Der("signer")));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    const size_t before = LoadCount();
    const QString typed = Q(U16(file));
    QTest::keyClicks(Child<QLineEdit>(&page, kAppendFile), typed);
    QCOMPARE(LoadCount() - before, static_cast<size_t>(typed.size()));
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-BES"));
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
    page.close();
  }

  void serverLists_data() {
    QTest::addColumn<int>("list");  // 0 empty, 1 password only first, 2 none first, then login
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty list") << 0 << false << "" << "";
    QTest::newRow("first with a password only") << 1 << true << "" << "tylko-haslo";
    QTest::newRow("first without credentials") << 2 << false << "" << "";
  }

  // Loading fills the server list and the first server's credentials; choosing another server
  // shows its own.
  void serverLists() {
    QFETCH(int, list);
    QFETCH(bool, ticked);
    QFETCH(QString, login);
    QFETCH(QString, password);
    if (list == 1) {
      SetServers(m_host->app, {{"http://127.0.0.1:1/tsa/a", "", "tylko-haslo"}, {"http://127.0.0.1:1/tsa/b", "jan", "tajne"}});
    } else if (list == 2) {
      SetServers(m_host->app, {{"http://127.0.0.1:1/tsa/a", "", ""}, {"http://127.0.0.1:1/tsa/b", "jan", "tajne"}});
    }
    const fs::path file = m_work->WriteFile("serwery.xades", SignedDocument(1, m_fixture->Der("signer")));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    auto* servers = Child<QComboBox>(&page, kAppendServers);
    QCOMPARE(servers->count(), list == 0 ? 0 : 2);
    QCOMPARE(Child<QCheckBox>(&page, kAppendAuthorisation)->isChecked(), ticked);
    for (const char* name : {kAppendLogin, kAppendPassword, kAppendLoginLabel, kAppendPasswordLabel}) {
      QCOMPARE(Child<QWidget>(&page, name)->isEnabled(), ticked);
    }
    QCOMPARE(Child<QLineEdit>(&page, kAppendLogin)->text(), login);
    QCOMPARE(Child<QLineEdit>(&page, kAppendPassword)->text(), password);
    if (list != 0) {
      servers->setCurrentIndex(1);
      page.OnCbnSelchangeCombo2();
      QVERIFY(Child<QCheckBox>(&page, kAppendAuthorisation)->isChecked());
      QCOMPARE(Child<QLineEdit>(&page, kAppendLogin)->text(), QStringLiteral("jan"));
      QCOMPARE(Child<QLineEdit>(&page, kAppendPassword)->text(), QStringLiteral("tajne"));
      // Unticking the box turns the credentials off.
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendAuthorisation));
      QVERIFY(!Child<QWidget>(&page, kAppendLogin)->isEnabled());
    }
    page.close();
  }

  // A changed server list shown before any file is loaded leaves the credentials off, as
  // everything a run needs is off; loading a file turns them on for a server that has them. The
  // output row is on from the load, proposing a file beside the source: the source is replaced
  // only when the box is ticked.
  void credentialsAndOutputWaitForAFile() {
    SetServers(m_host->app, {{"http://127.0.0.1:1/tsa/a", "jan", "tajne"}});
    m_host->app.m_nTsaChanged |= 0x100;
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    page.OnShowWindow();
    for (const char* name : {kAppendLogin, kAppendPassword, kAppendLoginLabel, kAppendPasswordLabel, kAppendOutput}) {
      QVERIFY2(!Child<QWidget>(&page, name)->isEnabled(), name);
    }
    QVERIFY(!Child<QCheckBox>(&page, kAppendReplaceSource)->isChecked());
    const fs::path file = m_work->WriteFile("czeka.xades", SignedDocument(1, m_fixture->Der("signer")));
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    for (const char* name : {kAppendLogin, kAppendPassword, kAppendLoginLabel, kAppendPasswordLabel, kAppendOutput}) {
      QVERIFY2(Child<QWidget>(&page, name)->isEnabled(), name);
    }
    QCOMPARE(Child<QLineEdit>(&page, kAppendOutput)->text(), Q(U16(file.string() + ".xades")));
    QVERIFY(!Child<QCheckBox>(&page, kAppendReplaceSource)->isChecked());
    page.close();
  }

  void outputProposal_data() {
    QTest::addColumn<QString>("signedFile");
    QTest::addColumn<QString>("proposal");
    QTest::newRow("Windows path") << "C:\\dir\\doc.xades"
                                  << "C:/dir/doc.xades.xades";
    QTest::newRow("local path") << "/home/jan/doc.xades"
                                << "/home/jan/doc.xades.xades";
    QTest::newRow("bare name") << "doc.xades" << "";
    QTest::newRow("separator last") << "C:\\dir\\" << "";
  }

  // Button 1010 proposes the signed file's name with ".xades" in its folder; the chosen name shows
  // in 1009.
  void outputProposal() {
    QFETCH(QString, signedFile);
    QFETCH(QString, proposal);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    Child<QLineEdit>(&page, kAppendFile)->setText(signedFile);
    m_host->dialogs.AddFileAnswer(std::u16string(u"/srv/wynik.xades"));
    page.OnBnClickedButton12();
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].kind, ScriptedDialogServices::Asked::Kind::SaveFile);
    QCOMPARE(Q(asked[0].file.initialName), proposal);
    QCOMPARE(asked[0].file.defaultExtension, std::u16string(u"xades"));
    QCOMPARE(Child<QLineEdit>(&page, kAppendOutput)->text(), QStringLiteral("/srv/wynik.xades"));
    page.close();
  }

  // The first show applies the language: the Polish captions are the dialog's; a language change
  // applies every label once, and applying the same language again changes nothing.
  void languageAppliedOnce() {
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    const struct {
      const char* name;
      const char* caption;
    } captions[] = {{kAppendFileLabel, "Plik z podpisem"},
                    {kAppendOutputLabel, "Plik z rozszerzonym podpisem"},
                    {kAppendReplaceSource, "Zastąp plik źródłowy plikiem z rozszerzonym podpisem"},
                    {kAppendFormLabel, "Aktualny rodzaj podpisu:"},
                    {kAppendSigner, "Brak dokumentu"},
                    {kAppendForm, "Brak dokumentu"},
                    {kAppendTreeLabel, "Podpisy"},
                    {kAppendTargetLabel, "Rodzaj rozszerzonego podpisu"},
                    {kAppendCountersign, "Kontrasygnata"},
                    {kAppendCommitmentLabel, "Rodzaj zobowiązania"},
                    {kAppendServerLabel, "Serwer znakowania czasem"},
                    {kAppendAuthorisation, "Wymaga autoryzacji"},
                    {kAppendLoginLabel, "Login:"},
                    {kAppendPasswordLabel, "Hasło:"},
                    {kAppendDataLabel, "Podpis z dołączonym kompletnym zestawem danych (XAdES-XL) "},
                    {kAppendEditor, "Edycja dokumentu\nXAdES-X-L"},
                    {kAppendSign, "Podpisz"}};
    for (const auto& [name, caption] : captions) {
      QWidget* control = Child<QWidget>(&page, name);
      QVERIFY2(control != nullptr, name);
      const auto* label = qobject_cast<QLabel*>(control);
      const QString shown = label != nullptr ? label->text() : qobject_cast<QAbstractButton*>(control)->text();
      QCOMPARE(shown, QString::fromUtf8(caption));
    }
    // The labels on the frames' lines, as wide as their entries say.
    QCOMPARE(Child<QWidget>(&page, kAppendFileLabel)->width(), PageText(1).value);
    QCOMPARE(Child<QWidget>(&page, kAppendDataLabel)->width(), PageText(14).value);
    QCOMPARE(Child<QComboBox>(&page, kAppendCommitment)->itemText(1), Q(CommitmentTypeName(1)));

    frametest::UseLanguage(2);
    page.SetLanguageTexts();
    QCOMPARE(Child<QPushButton>(&page, kAppendSign)->text(), QStringLiteral("Sign"));
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("No document"));
    QCOMPARE(Child<QComboBox>(&page, kAppendCommitment)->itemText(1), QStringLiteral("Proof of origin"));
    // The same language again: nothing is applied (a text set since stays).
    Child<QPushButton>(&page, kAppendSign)->setText(QStringLiteral("zmieniony"));
    page.SetLanguageTexts();
    page.hide();
    page.show();
    QCOMPARE(Child<QPushButton>(&page, kAppendSign)->text(), QStringLiteral("zmieniony"));
    page.close();
  }

  // The program's registry puts the page in the main window's extension section.
  void mainWindowShowsThePage() {
    PageRegistry pages;
    const std::unique_ptr<CKorvandelDlg> window = WindowOnThePage(pages);
    QVERIFY(window != nullptr);
    auto* page = dynamic_cast<CPropertyEasyAppend*>(window->PageById(kPageEasyAppend));
    QVERIFY(page != nullptr);
    QVERIFY(page->isVisible());
    window->close();
  }

  void laterStartOnTheOpenFile_data() {
    QTest::addColumn<bool>("sameFile");  // the later start names the file the page opened
    QTest::addColumn<int>("afterwards");  // 0 the page keeps it, 1 loads the other, 2 it went away
    QTest::newRow("the file open on the page") << true << 0;
    QTest::newRow("another signature file") << false << 0;
    QTest::newRow("the page loaded another file since") << true << 1;
    QTest::newRow("the file went away from the page, then came back") << true << 2;
  }

  // `korvandel FILE.xades` started while the extension page of a window has the file open brings
  // that window forward with the page instead of opening a second window; a start on another
  // file, or on a file the page no longer has open, is not answered and opens its own.
  void laterStartOnTheOpenFile() {
    QFETCH(bool, sameFile);
    QFETCH(int, afterwards);
    const fs::path runtime = m_work->path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    kz4test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
    const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, m_fixture->Der("signer")));
    const fs::path other = m_work->WriteFile("aneks.xades", SignedDocument(1, m_fixture->Der("signer")));
    PageRegistry pages;
    const std::unique_ptr<CKorvandelDlg> shown = WindowOnThePage(pages);
    QVERIFY(shown != nullptr);
    CKorvandelDlg& window = *shown;
    auto* page = dynamic_cast<CPropertyEasyAppend*>(window.PageById(kPageEasyAppend));
    QVERIFY(page != nullptr);
    QCOMPARE(page->LoadSignedFile(U16(file), true), 0);
    if (afterwards == 1) {
      QCOMPARE(page->LoadSignedFile(U16(other), true), 0);
    } else if (afterwards == 2) {
      // A path typed that is refused while the loaded file is gone leaves nothing loaded.
      const fs::path kept = m_work->path() / "umowa-kopia.xades";
      fs::rename(file, kept);
      Child<QLineEdit>(page, kAppendFile)->setText(Q(U16(m_work->path() / "brak.xades")));
      page->OnSignedFileTyped();
      QVERIFY(!Child<QWidget>(page, kAppendSign)->isEnabled());
      fs::rename(kept, file);
    }
    const bool answered = sameFile && afterwards == 0;
    QCOMPARE(window.ShowPage(kPageEasy), 0);
    const std::optional<QString> socket = FileWindowLink::SocketFor(U16(sameFile ? file : other), 6);
    QVERIFY(socket.has_value());
    // The later start asks from a thread of its own, as another process would, while this
    // window's event loop runs.
    std::future<bool> later = std::async(std::launch::async, [socket] {
      FileWindowLink link;
      return link.BringForwardOrServe(*socket);
    });
    QVERIFY(QTest::qWaitFor([&later] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            kz4test::kWaitDeadlineMs));
    QCOMPARE(later.get(), answered);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentPageId(), answered ? kPageEasyAppend : kPageEasy,
                              kz4test::kWaitDeadlineMs);
    window.close();
  }

  // ---- Forms ----

  void signatureForms_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<int>("result");
    const QStringList all = {"XAdES-T", "XAdES-X-L", "XAdES-A", "XAdES-T + XAdES-X-L", "XAdES-X-L + XAdES-A"};
    QTest::newRow("3") << 0x3 << "XAdES-BES" << all << 0;
    QTest::newRow("4") << 0x4 << "XAdES-T" << QStringList{"XAdES-X-L", "XAdES-A", "XAdES-X-L + XAdES-A"} << 1;
    // The document under the forms holds no validation data: an X-L form not archived is offered
    // X-L again, first, to make its data complete before anything else.
    QTest::newRow("0x13") << 0x13 << "XAdES-X-L" << QStringList{"XAdES-X-L", "XAdES-T", "XAdES-A"} << 2;
    QTest::newRow("0x14") << 0x14 << "XAdES-T + XAdES-X-L" << QStringList{"XAdES-X-L", "XAdES-A"} << 2;
    // An archived signature takes only a further archive stamp: anything else would break it.
    QTest::newRow("0x103") << 0x103 << "XAdES-A" << QStringList{"XAdES-A"} << 3;
    QTest::newRow("0x104") << 0x104 << "XAdES-T + XAdES-A" << QStringList{"XAdES-A"} << 3;
    QTest::newRow("0x113") << 0x113 << "XAdES-X-L + XAdES-A" << QStringList{"XAdES-A"} << 3;
    QTest::newRow("0x114") << 0x114 << "XAdES-T + XAdES-X-L + XAdES-A" << QStringList{"XAdES-A"} << 3;
    QTest::newRow("any other (0x1004)") << 0x1004 << "" << all << -1;
  }

  // The form code of a signature gives text 1012, the targets of list 1004 (the first selected)
  // and the result; the sign button is on.
  void signatureForms() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QStringList, targets);
    QFETCH(int, result);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(m_work->WriteFile("formy.xades", SignedDocument(1, m_fixture->Der("signer")))), true), 0);
    QCOMPARE(page.ShowSignatureForm(code, -1, 0), result);
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), text);
    auto* list = Child<QComboBox>(&page, kAppendTargets);
    QCOMPARE(Items(list), targets);
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QVERIFY(!Child<QWidget>(&page, kAppendEditor)->isEnabled());
    page.close();
  }

  void countersignatureForms_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("signEnabled");
    QTest::newRow("BES") << 0x3 << " - XAdES-BES" << true;
    QTest::newRow("T") << 0x4 << " - XAdES-T" << false;
    QTest::newRow("T and X-L") << 0x14 << " - XAdES-T + XAdES-X-L" << false;
    QTest::newRow("X-L and A") << 0x113 << " - XAdES-X-L + XAdES-A" << false;
    QTest::newRow("none") << 0x1004 << "" << true;
  }

  // A countersignature's form is page text 39 and its pieces; only the BES form can be extended
  // (to "XAdES-T"). A language change shows it again in the new language.
  void countersignatureForms() {
    QFETCH(int, code);
    QFETCH(QString, suffix);
    QFETCH(bool, signEnabled);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(m_work->WriteFile("kontra.xades", SignedDocument(1, m_fixture->Der("signer")))), true), 0);
    QCOMPARE(page.ShowCountersignatureForm(code), 1);
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), suffix.isEmpty() ? QString() : Q(PageText(39).text) + suffix);
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList{"XAdES-T"});
    QCOMPARE(Child<QWidget>(&page, kAppendSign)->isEnabled(), signEnabled);
    QVERIFY(!Child<QWidget>(&page, kAppendEditor)->isEnabled());
    QVERIFY(!Child<QWidget>(&page, kAppendDataNote)->isEnabled());
    frametest::UseLanguage(2);
    page.SetLanguageTexts();
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(),
             suffix.isEmpty() ? QString() : QStringLiteral("Countersignature") + suffix);
    page.close();
  }

  void validationDataNote_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("useOcsp");  // the verification settings' OCSP switch
    QTest::addColumn<QList<int>>("lines");
    // The loopback authority's certificate lies under the signer's intermediate: both chains end
    // in their root; the one OCSP answer covers the signer only. A CRL or an OCSP answer covers
    // a certificate alike, whatever the OCSP switch says; incomplete data offer X-L again, first.
    QTest::newRow("complete chains and CRLs") << "" << 0 << QList<int>{34, 36};
    QTest::newRow("authority's chain taken out") << "chains" << 0 << QList<int>{33};
    QTest::newRow("a CRL taken out") << "crl" << 0 << QList<int>{34, 35};
    QTest::newRow("OCSP answer taken out, OCSP off") << "ocsp" << 0 << QList<int>{34, 36};
    QTest::newRow("OCSP answer taken out, OCSP on") << "ocsp" << 1 << QList<int>{34, 36};
  }

  // The note over the validation data of the first signature (changed by the row); a click on
  // the second signature shows the note of its own, untouched data, and back on the first that of
  // the first. Button 1002 is off after loading, on for either signature: incomplete data may be
  // mended in the editor.
  void validationDataNote() {
    QFETCH(QString, change);
    QFETCH(int, useOcsp);
    QFETCH(QList<int>, lines);
    m_host->app.m_bUseOcsp = useOcsp;
    xltest::Signer made;
    const std::vector<uint8_t> signer = StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Podpis XL", made);
    QVERIFY(!signer.empty());
    std::string document = Extended(Extended(SignedDocument(2, signer), 0, true), 1, true);
    QVERIFY(!document.empty());
    if (change == QLatin1String("chains")) {
      document = WithoutLastValues(document, "EncapsulatedX509Certificate", 3);
    } else if (change == QLatin1String("crl")) {
      document = WithoutLastValues(document, "EncapsulatedCRLValue", 1);
    } else if (change == QLatin1String("ocsp")) {
      document = WithoutLastValues(document, "EncapsulatedOCSPValue", 1);
    }
    const fs::path file = m_work->WriteFile("xl.xades", document);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 2);
    QCOMPARE(page.CurrentForm(), 0x14);
    QString expected;
    for (const int line : lines) {
      expected += (expected.isEmpty() ? QString() : QStringLiteral("\n")) + Q(PageText(line).text);
    }
    auto* note = Child<QLabel>(&page, kAppendDataNote);
    QCOMPARE(note->text(), expected);
    QVERIFY(note->isEnabled());
    auto* editor = Child<QPushButton>(&page, kAppendEditor);
    QVERIFY(!editor->isEnabled());
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    ClickItem(tree, TreeItem(tree, {1}));
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T + XAdES-X-L"));
    QCOMPARE(note->text(), Q(PageText(34).text) + "\n" + Q(PageText(36).text));
    QVERIFY(editor->isEnabled());
    ClickItem(tree, TreeItem(tree, {0}));
    QCOMPARE(note->text(), expected);
    QVERIFY(editor->isEnabled());
    const QStringList targets = lines.contains(36) ? QStringList{"XAdES-A"} : QStringList{"XAdES-X-L", "XAdES-A"};
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), targets);
    page.close();
  }

  void editorForTheSelectedSignature_data() {
    QTest::addColumn<int>("cut");  // the signature whose authority chain is taken out, -1 none
    QTest::addColumn<bool>("firstExtended");  // the first with validation data too, or BES
    QTest::addColumn<bool>("firstEditable");
    QTest::addColumn<bool>("secondEditable");
    QTest::newRow("both complete") << -1 << true << true << true;
    QTest::newRow("the first's chains incomplete") << 0 << true << true << true;
    QTest::newRow("the second's chains incomplete") << 1 << true << true << true;
    QTest::newRow("the first BES, the second complete") << -1 << false << false << true;
  }

  // Button 1002 follows the selected signature: on where that signature has validation data of
  // its own, complete or not (the editor mends incomplete chains), whichever signature of the
  // file it is; off where it has none, and for its countersignature.
  void editorForTheSelectedSignature() {
    QFETCH(int, cut);
    QFETCH(bool, firstExtended);
    QFETCH(bool, firstEditable);
    QFETCH(bool, secondEditable);
    xltest::Signer made;
    const std::vector<uint8_t> signer = StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Podpis XL", made);
    QVERIFY(!signer.empty());
    std::string document = Extended(SignedDocument(2, signer), 1, true);
    if (firstExtended) {
      document = Extended(document, 0, true);
    }
    document = Countersigned(document, 1, "", m_fixture->Der("tsa"));
    QVERIFY(!document.empty());
    if (cut >= 0) {
      document = WithoutLastValues(document, "EncapsulatedX509Certificate", 3, cut == 1);
      QVERIFY(!document.empty());
    }
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(m_work->WriteFile("dwa.xades", document)), true) >= 0);
    auto* editor = Child<QPushButton>(&page, kAppendEditor);
    QVERIFY(!editor->isEnabled());
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    ClickItem(tree, TreeItem(tree, {1}));
    QCOMPARE(editor->isEnabled(), secondEditable);
    ClickItem(tree, TreeItem(tree, {1, 0}));
    QVERIFY(!editor->isEnabled());
    ClickItem(tree, TreeItem(tree, {0}));
    QCOMPARE(editor->isEnabled(), firstEditable);
    ClickItem(tree, TreeItem(tree, {1}));
    QCOMPARE(editor->isEnabled(), secondEditable);
    page.close();
  }

  // The extension chosen in list 1004 stays chosen when another signature is clicked that offers
  // it too, and when the same one is clicked again; a signature that does not offer it shows its
  // first target.
  void clickKeepsTheChosenTarget() {
    const std::string document = Extended(SignedDocument(3, m_fixture->Der("signer")), 2, false);
    QVERIFY(!document.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(m_work->WriteFile("wybor.xades", document)), true), 0);
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    auto* targets = Child<QComboBox>(&page, kAppendTargets);
    ClickItem(tree, TreeItem(tree, {0}));
    targets->setCurrentIndex(targets->findText(QStringLiteral("XAdES-T + XAdES-X-L")));
    QCOMPARE(targets->currentText(), QStringLiteral("XAdES-T + XAdES-X-L"));
    ClickItem(tree, TreeItem(tree, {0}));
    QCOMPARE(targets->currentText(), QStringLiteral("XAdES-T + XAdES-X-L"));
    ClickItem(tree, TreeItem(tree, {1}));
    QCOMPARE(targets->currentText(), QStringLiteral("XAdES-T + XAdES-X-L"));
    // The third signature is time-stamped: it offers no "XAdES-T + XAdES-X-L".
    ClickItem(tree, TreeItem(tree, {2}));
    QCOMPARE(Items(targets), QStringList({"XAdES-X-L", "XAdES-A", "XAdES-X-L + XAdES-A"}));
    QCOMPARE(targets->currentText(), QStringLiteral("XAdES-X-L"));
    targets->setCurrentIndex(targets->findText(QStringLiteral("XAdES-X-L + XAdES-A")));
    ClickItem(tree, TreeItem(tree, {0}));
    QCOMPARE(targets->currentText(), QStringLiteral("XAdES-X-L + XAdES-A"));
    page.close();
  }

  // Box 1031 makes the target frame, the tree's frame and the tree 14 pixels taller and shows
  // the commitment list (the hyphen line and the six commitment types) and its label inside the
  // target frame, below the targets and above the server frame's title; unticking restores them.
  // (Two signatures, so that nothing is chosen before the user chooses.)
  void countersignatureBox() {
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(m_work->WriteFile("pole.xades", SignedDocument(2, m_fixture->Der("signer")))), true), 0);
    const char* grown[] = {kAppendTargetFrame, kAppendTreeFrame, kAppendTree};
    std::vector<QRect> before;
    for (const char* name : grown) {
      before.push_back(Child<QWidget>(&page, name)->geometry());
    }
    auto* box = Child<QCheckBox>(&page, kAppendCountersign);
    auto* commitment = Child<QComboBox>(&page, kAppendCommitment);
    QVERIFY(commitment->isHidden());
    frametest::ClickCheck(*box);
    for (size_t i = 0; i < std::size(grown); ++i) {
      QCOMPARE(Child<QWidget>(&page, grown[i])->geometry(), before[i].adjusted(0, 0, 0, 14));
    }
    const QRect inside = Child<QFrame>(&page, kAppendTargetFrame)->geometry().adjusted(2, 2, -2, -2);
    for (const char* name : {kAppendCommitment, kAppendCommitmentLabel, kAppendTargets, kAppendCountersign}) {
      QVERIFY2(inside.contains(Child<QWidget>(&page, name)->geometry()), name);
    }
    QVERIFY(!commitment->geometry().intersects(Child<QWidget>(&page, kAppendTargets)->geometry()));
    QVERIFY(Child<QWidget>(&page, kAppendTargetFrame)->geometry().bottom() <
            Child<QWidget>(&page, kAppendServerLabel)->geometry().top());
    QVERIFY(commitment->isVisible() && commitment->isEnabled());
    QVERIFY(Child<QWidget>(&page, kAppendCommitmentLabel)->isVisible());
    QCOMPARE(commitment->count(), 7);
    QCOMPARE(commitment->itemText(0), QStringLiteral("-----------------------"));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList({"XAdES-BES", "XAdES-T"}));
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    frametest::ClickCheck(*box);
    for (size_t i = 0; i < std::size(grown); ++i) {
      QCOMPARE(Child<QWidget>(&page, grown[i])->geometry(), before[i]);
    }
    QVERIFY(commitment->isHidden() && !commitment->isEnabled());
    // Without a selection unticking shows the form of the first signature as a countersignature's.
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList{"XAdES-T"});
    page.close();
  }

  void clickButtons_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
  }

  // A click of either button on a signature selects it and shows its form; with box 1031 ticked
  // the targets stay those of a new countersignature.
  void clickButtons() {
    QFETCH(int, button);
    std::string document = Extended(SignedDocument(2, m_fixture->Der("signer")), 1, false);
    QVERIFY(!document.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(m_work->WriteFile("klik.xades", document)), true), 0);
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    ClickItem(tree, TreeItem(tree, {1}), static_cast<Qt::MouseButton>(button));
    QCOMPARE(tree->selectedItems().value(0), TreeItem(tree, {1}));
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T"));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)),
             QStringList({"XAdES-X-L", "XAdES-A", "XAdES-X-L + XAdES-A"}));
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
    ClickItem(tree, TreeItem(tree, {0}), static_cast<Qt::MouseButton>(button));
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-BES"));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList({"XAdES-BES", "XAdES-T"}));
    // A click below the items shows no other form.
    ClickItem(tree, TreeItem(tree, {1}), static_cast<Qt::MouseButton>(button));
    QTest::mouseClick(tree->viewport(), static_cast<Qt::MouseButton>(button), {},
                      QPoint(5, tree->viewport()->height() - 3));
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T"));
    page.close();
  }

  // ---- Pictures ----

  // In Polish, English and Russian, the page's answers as the message boxes show them: a file
  // typed in whose signature stands below a container element, a text file chosen, a signed
  // file changed before an archive time stamp, and a result the file system refused.
  void screenshotAnswers() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    const std::string signedText = SignedDocument(1, m_fixture->Der("signer"));
    const fs::path good = m_work->WriteFile("umowa 5.pdf.xades", signedText);
    const fs::path below = m_work->WriteFile("teczka.xml", RefusedFileText("below-container", signedText));
    const fs::path text = m_work->WriteFile("notatka.txt", RefusedFileText("text", signedText));
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      const size_t askedBefore = m_host->dialogs.AskedCount();
      CPropertyEasyAppend page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      QCOMPARE(page.LoadSignedFile(U16(good), true), 0);
      auto* field = Child<QLineEdit>(&page, kAppendFile);
      field->clear();
      QTest::keyClicks(field, Q(U16(below)));
      QTest::keyClick(field, Qt::Key_Return);
      m_host->dialogs.AddFileAnswer(U16(text));
      QTest::mouseClick(Child<QPushButton>(&page, kAppendBrowseFile), Qt::LeftButton);
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-page-after-refusal-%2.png").arg(folder, QLatin1String(suffix))));
      page.close();
      std::vector<MessageRequest> shown;
      const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
      for (size_t i = askedBefore; i < asked.size(); ++i) {
        if (asked[i].kind == ScriptedDialogServices::Asked::Kind::Message) {
          shown.push_back(asked[i].message);
        }
      }
      QCOMPARE(shown.size(), size_t{2});
      MessageRequest changed;
      changed.text = g_pScreenTexts[ScreenTextKind::PropertyEasyVerify][12].text + u"umowa 5.pdf";
      changed.icon = MessageIcon::Error;
      shown.push_back(changed);
      MessageRequest refused;
      refused.text = PageText(29).text + u"\r\n" + U16(std::string(std::strerror(EROFS)));
      refused.icon = MessageIcon::Warning;
      shown.push_back(refused);
      const char* const stems[] = {"below-container", "text-file", "changed-file", "not-written"};
      for (size_t i = 0; i < shown.size(); ++i) {
        const QMessageBox::Icon icon = shown[i].icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical;
        QMessageBox box(icon, Q(shown[i].caption), Q(shown[i].text), QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
        QVERIFY(box.grab().save(
            QStringLiteral("%1/extension-answer-%2-%3.png").arg(folder, QLatin1String(stems[i]), QLatin1String(suffix))));
        box.close();
      }
    }
    frametest::UseLanguage(0);
  }

  // The page with a tree (a signature with a countersignature, a second signature with X-L
  // data), in Polish, English and Russian, with the countersignature box ticked and not.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    SetServers(m_host->app, {{"https://tsa.example.pl/tsp", "jan.kowalski", "tajne"}, {"http://127.0.0.1:1/tsa", "", ""}});
    xltest::Signer made;
    const std::vector<uint8_t> signer = StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Anna Nowak", made);
    QVERIFY(!signer.empty());
    std::string document = Extended(SignedDocument(2, signer), 0, true);
    document = Countersigned(document, 0, "", m_fixture->Der("tsa"));
    QVERIFY(!document.empty());
    const fs::path file = m_work->WriteFile("umowa-5-2026.pdf.xades", document);
    // Every language's captions fit; Polish, English and Russian are pictured.
    const char* const suffixes[] = {"pl", "ru", "en", "fr", "de", "bg", "it", "es"};
    for (int language = 0; language < 8; ++language) {
      frametest::UseLanguage(language);
      for (const bool countersign : {false, true}) {
        CPropertyEasyAppend page(*m_host, nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
        QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
        auto* tree = Child<QTreeWidget>(&page, kAppendTree);
        ClickItem(tree, TreeItem(tree, {0}));
        if (countersign) {
          frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
          ClickItem(tree, TreeItem(tree, {0, 0}));
        }
        const QString where = QLatin1String(suffixes[language]) + QStringLiteral(": ");
        for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
          if (button->isVisible()) {
            QVERIFY2(CaptionFitsInLines(*button), qPrintable(where + button->objectName() + ": " + button->text()));
          }
        }
        for (const char* name : {kAppendFileLabel, kAppendOutputLabel, kAppendFormLabel, kAppendTreeLabel,
                                 kAppendTargetLabel, kAppendServerLabel, kAppendDataLabel, kAppendCommitmentLabel}) {
          QVERIFY2(TextFits(*Child<QLabel>(&page, name)), qPrintable(where + name));
        }
        // The targets' list shows its longest forms whole, beside its arrow.
        auto* targets = Child<QComboBox>(&page, kAppendTargets);
        for (const QString form : {QStringLiteral("XAdES-T + XAdES-X-L"), QStringLiteral("XAdES-X-L + XAdES-A")}) {
          QVERIFY2(targets->fontMetrics().horizontalAdvance(form) + 36 <= targets->width(), qPrintable(where + form));
        }
        auto* note = Child<QLabel>(&page, kAppendDataNote);
        QVERIFY2(note->heightForWidth(note->width()) <= note->height(), qPrintable(where + note->text()));
        if (language == 0 || language == 1 || language == 2) {
          const QString picture = QStringLiteral("%1/extension-page%2-%3.png")
                                      .arg(folder, countersign ? QStringLiteral("-countersignature") : QString(),
                                           QLatin1String(suffixes[language]));
          QVERIFY(page.grab().save(picture));
        }
        page.close();
      }
    }
    // The second signature, with validation data of its own, selected: button 1002 is on, and
    // the editor it opens shows that signature's values.
    const fs::path two = m_work->WriteFile("dwa-podpisy.xades", Extended(Extended(SignedDocument(2, signer), 0, true), 1, true));
    for (const int language : {0, 2, 1}) {
      frametest::UseLanguage(language);
      CPropertyEasyAppend page(*m_host, nullptr);
      ShowWithSelected(page, two, {1});
      auto* editor = Child<QPushButton>(&page, kAppendEditor);
      QVERIFY(editor->isEnabled());
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-page-second-%2.png").arg(folder, QLatin1String(suffixes[language]))));
      bool pictured = false;
      QTimer::singleShot(0, [&pictured, &folder, language, &suffixes] {
        auto* dialog = dynamic_cast<CDialogEditXL*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
          return;
        }
        pictured = dialog->grab().save(
            QStringLiteral("%1/extension-editor-second-%2.png").arg(folder, QLatin1String(suffixes[language])));
        dialog->OnBnClickedCancel();
      });
      QTest::mouseClick(editor, Qt::LeftButton);
      QVERIFY(pictured);
      page.close();
    }
    // Waiting for a time-stamp server that does not answer (the second signature extended to
    // XAdES-T), then stopped.
    pagetest::SilentTimeStampServer silent;
    QVERIFY(silent.Listening());
    SetServers(m_host->app, {{silent.Url(), "", ""}});
    for (const int language : {0, 2, 1}) {
      frametest::UseLanguage(language);
      CPropertyEasyAppend page(*m_host, nullptr);
      ShowWithSelected(page, file, {1});
      auto* targets = Child<QComboBox>(&page, kAppendTargets);
      targets->setCurrentIndex(targets->findText(QStringLiteral("XAdES-T")));
      QVERIFY(targets->currentIndex() >= 0);
      auto* sign = Child<QPushButton>(&page, kAppendSign);
      QTest::mouseClick(sign, Qt::LeftButton);
      QVERIFY(page.StageRunning());
      const QString where = QLatin1String(suffixes[language]) + QStringLiteral(": ");
      QVERIFY2(CaptionFitsInLines(*sign), qPrintable(where + sign->text()));
      auto* status = Child<QLabel>(&page, kAppendStageStatus);
      QVERIFY2(status->isVisible() && status->heightForWidth(status->width()) <= status->height(),
               qPrintable(where + status->text()));
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-page-waiting-%2.png").arg(folder, QLatin1String(suffixes[language]))));
      QTest::mouseClick(sign, Qt::LeftButton);
      QVERIFY(QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kWaitDeadlineMs));
      page.close();
    }
    // The boxes that say why a signature cannot be archived, as the page shows them.
    for (const int language : {0, 2, 1}) {
      frametest::UseLanguage(language);
      for (const auto& [entry, name] : {std::pair{44, "no-data"}, std::pair{45, "file-missing"}}) {
        QMessageBox box(QMessageBox::Critical, QString(),
                        ToQString(PageText(entry).text + (entry == 45 ? u"umowa nr 5.pdf" : u"")), QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
        QVERIFY(box.grab().save(QStringLiteral("%1/extension-archive-%2-%3.png")
                                    .arg(folder, QLatin1String(name), QLatin1String(suffixes[language]))));
        box.close();
      }
    }
  }

 private:
  // The program's main window over the test's host (its pages from `pages`), shown on this page;
  // null when it could not be.
  std::unique_ptr<CKorvandelDlg> WindowOnThePage(PageRegistry& pages) {
    RegisterProgramPages(pages);
    RegisterSigningPages(pages);
    auto window = std::make_unique<CKorvandelDlg>(m_host->app, pages, u"", 0);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), kz4test::kWaitDeadlineMs) || window->ShowPage(kPageEasyAppend) != 0) {
      return nullptr;
    }
    return window;
  }

  // Load lines the page wrote to the program log so far.
  size_t LoadCount() const {
    return Occurrences(m_fixture->LogText(), "start CPropertyEasyAppend::LoadSignedFile");
  }

  // The document without the certificate in the second signature's KeyInfo.
  static std::string WithoutSecondCertificate(std::string document) {
    size_t at = document.find("<ds:X509Certificate>");
    at = document.find("<ds:X509Certificate>", at + 1);
    if (at == std::string::npos) {
      return {};
    }
    const size_t end = document.find("</ds:X509Certificate>", at);
    document.erase(at, end + std::string("</ds:X509Certificate>").size() - at);
    return document;
  }

  // The page shown on the screen with the file loaded and the tree item at the positions clicked.
  static void ShowWithSelected(CPropertyEasyAppend& page, const fs::path& file, std::initializer_list<int> positions) {
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    ClickItem(tree, TreeItem(tree, positions));
  }

  // The text of a file the page refuses: "text" no XML, "no-signature" an XML document without a
  // signature, "xmldsig" a signature without XAdES properties, "no-certificate" one whose KeyInfo
  // holds no certificate, "below-container" one two elements below the document element; the last
  // three made of the signature document given.
  static std::string RefusedFileText(const std::string& kind, const std::string& signedText) {
    const size_t root = signedText.find("<ds:Signature");
    if (kind == "text") {
      return "zwykły tekst, nie XML\n";
    }
    if (kind == "no-signature") {
      return "<faktura nr=\"7\"/>";
    }
    if (kind == "xmldsig") {
      return WithoutQualifyingProperties(signedText);
    }
    if (kind == "no-certificate") {
      return std::regex_replace(signedText, std::regex("<ds:X509Certificate>[^<]*</ds:X509Certificate>"), "");
    }
    return "<Teczka><Dokumenty>" + signedText.substr(root) + "</Dokumenty></Teczka>";
  }

  // The document without its qualifying properties: a plain XML-DSig signature.
  static std::string WithoutQualifyingProperties(std::string document) {
    const size_t at = document.find("<xades:QualifyingProperties");
    const size_t end = document.find("</xades:QualifyingProperties>");
    if (at == std::string::npos || end == std::string::npos) {
      return {};
    }
    document.erase(at, end + std::string("</xades:QualifyingProperties>").size() - at);
    return document;
  }

  // The document without the last `count` values of the element of the first signature's
  // validation data (which comes first), or of the last signature's.
  static std::string WithoutLastValues(std::string document, const std::string& element, int count,
                                       bool ofLastSignature = false) {
    const std::string close = "</xades:" + element + ">";
    const size_t limit = ofLastSignature ? std::string::npos : document.find("</xades:QualifyingProperties>");
    for (int i = 0; i < count; ++i) {
      const size_t at = document.rfind("<xades:" + element, limit);
      if (at == std::string::npos) {
        return {};
      }
      document.erase(at, document.find(close, at) + close.size() - at);
    }
    return document;
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
};

QTEST_MAIN(ExtensionPageTest)
#include "ExtensionPageTest.moc"
