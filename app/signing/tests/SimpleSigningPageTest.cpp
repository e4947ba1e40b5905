// The simple signing page under the offscreen platform: its controls as tables (the signature
// file proposal, the server credentials, the document kinds, the commitment codes, the language,
// the command-line hand-off), then whole signing requests with the signer's key in a store of the
// test's own, settings and history in a temporary data folder, the loopback time-stamp
// authority, OCSP responder and HTTP server, and every written file checked by xmlsec1, xadesjs
// and the engine. Run with the argument "screenshot" under xvfb-run, it writes pictures of the
// page in Polish, English and Russian into the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "AnalizeSign.h"
#include "CKorvandelDlg.h"
#include "CPropertyEasy.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "FittingSignatureFile.h"
#include "FolderStore.h"
#include "HistoryStore.h"
#include "MyCertificate.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ScopedEnv.h"
#include "SignJob.h"
#include "SigningPageTestSupport.h"
#include "SigningPages.h"
#include "SigningPaths.h"
#include "SigningRunTestSupport.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"
#include "ValidationDataCheck.h"
#include "ValidationDataTestSupport.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;
using pagetest::AskedTexts;
using pagetest::DescriptionOf;
using pagetest::Server;
using pagetest::HistoryEntries;
using pagetest::NoWorkerThreads;
using pagetest::RandomTag;
using pagetest::ServerUrl;
using pagetest::SignatureIds;
using pagetest::TsaLogMentions;
using pagetest::U16;

const TextEntry& EasyText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasy][entry]; }
const TextEntry& AdvText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyAdvSign][entry]; }
const TextEntry& FacadeText(int entry) { return g_pScreenTexts[ScreenTextKind::SignMessages][entry]; }

QRadioButton* KindRadio(QWidget* page, int kind) {
  return Child<QRadioButton>(page, (std::string(kEasyKindPrefix) + std::to_string(kind)).c_str());
}
QRadioButton* CommitmentRadio(QWidget* page, int choice) {
  return Child<QRadioButton>(page, (std::string(kEasyCommitmentPrefix) + std::to_string(choice)).c_str());
}


using pagetest::UnwritableFolder;

bool Contains(const std::vector<std::u16string>& texts, const std::u16string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}


}  // namespace

// How the save dialog is answered when the signature file's name does not fit.
enum SaveAnswer { kCancelled, kAnotherFile, kProposedName };

class SimpleSigningPageTest : public pagetest::SigningPageTest {
  Q_OBJECT

 private slots:
  void init() {
    if (!OpenFixture()) {
      QSKIP("test PKI not made (KZ4_TEST_ENV)");
    }
    QVERIFY2(m_fixture->Store().Ok(), m_fixture->Store().Error().c_str());
  }

  void cleanup() {
    CloseFixture();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // ---- The page's controls ----

  void signatureFileProposal_data() {
    QTest::addColumn<int>("useFolder");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("default folder off") << 0 << "/srv/podpisy" << "/home/jan/umowa.pdf"
                                        << "/home/jan/umowa.pdf.xades";
    QTest::newRow("default folder on") << 1 << "/srv/podpisy" << "/home/jan/umowa.pdf"
                                       << "/srv/podpisy/umowa.pdf.xades";
    QTest::newRow("folder with a closing /") << 1 << "/srv/podpisy/" << "/home/jan/umowa.pdf"
                                             << "/srv/podpisy/umowa.pdf.xades";
    QTest::newRow("folder with a closing \\") << 1 << "D:\\Podpisy\\" << "C:\\Dane\\umowa.pdf"
                                              << "D:\\Podpisy\\umowa.pdf.xades";
    QTest::newRow("switch on, folder empty") << 1 << "" << "/home/jan/umowa.pdf" << "/home/jan/umowa.pdf.xades";
    QTest::newRow("bare name") << 0 << "/srv/podpisy" << "umowa.pdf" << "umowa.pdf.xades";
    QTest::newRow("bare name, folder on") << 1 << "/srv/podpisy" << "umowa.pdf" << "/srv/podpisy/umowa.pdf.xades";
  }

  // Typing the file to sign proposes the signature file; the show button follows the file text,
  // the sign button stays open and says what is missing when pressed.
  void signatureFileProposal() {
    QFETCH(int, useFolder);
    QFETCH(QString, folder);
    QFETCH(QString, typed);
    QFETCH(QString, proposed);
    m_host->app.m_bUseDefaultFolder = useFolder;
    m_host->app.m_strDefaultFolder = ToU16(folder);
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    auto* file = Child<QLineEdit>(&page, kEasyFile);
    auto* sign = Child<QPushButton>(&page, kEasySign);
    QTest::keyClicks(file, typed);
    QCOMPARE(Child<QLineEdit>(&page, kEasySignatureFile)->text(), proposed);
    QCOMPARE(page.FileName(), ToU16(typed.mid(typed.lastIndexOf(QRegularExpression("[/\\\\]")) + 1)));
    QVERIFY(Child<QPushButton>(&page, kEasyShowDocument)->isEnabled());
    // Open without a certificate too: pressing it then says that none is chosen.
    QVERIFY(sign->isEnabled());
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    QVERIFY(sign->isEnabled());
    // Without a file too: pressing it then says that none is chosen.
    file->clear();
    QVERIFY(sign->isEnabled());
    QVERIFY(!Child<QPushButton>(&page, kEasyShowDocument)->isEnabled());
    page.close();
  }

  void showDocument_data() { pagetest::DesktopOpenerRows(); }

  // "Show document" after the Yes to the page's question hands the file, whatever its name holds,
  // to the desktop's opener as its one argument; when that opens nothing the page says so.
  void showDocument() {
    QFETCH(int, exitStatus);
    QFETCH(bool, told);
    const fs::path file = m_work->WriteFile("umowa; nr 5 $HOME 'a' & b.pdf", "%PDF-1.4 umowa");
    pagetest::FakeDesktopOpener opener(
        m_work->path(), exitStatus < 0 ? std::nullopt : std::optional<int>(exitStatus));
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    Child<QLineEdit>(&page, kEasyFile)->setText(Q(U16(file)));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QTest::mouseClick(Child<QPushButton>(&page, kEasyShowDocument), Qt::LeftButton);
    pagetest::CheckDocumentOpening(opener, m_host->dialogs, file, EasyText(28).text, exitStatus,
                                   told);
    page.close();
  }

  // A path that names a folder is told with the first line of its text only.
  void showDocumentOfAFolder() {
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    Child<QLineEdit>(&page, kEasyFile)->setText(Q(U16(m_work->path())) + QStringLiteral("/"));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QTest::mouseClick(Child<QPushButton>(&page, kEasyShowDocument), Qt::LeftButton);
    QCOMPARE(AskedTexts(m_host->dialogs),
             (std::vector<std::u16string>{EasyText(28).text,
                                          u"Podana ścieżka wskazuje folder, a nie plik."}));
    page.close();
  }

  // With box 1020 ticked the signature file stays what it is when the file changes.
  void addToFileKeepsSignatureFile() {
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    Child<QLineEdit>(&page, kEasySignatureFile)->setText(QStringLiteral("/srv/wszystkie.xades"));
    frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyAddToFile));
    QTest::keyClicks(Child<QLineEdit>(&page, kEasyFile), QStringLiteral("/home/jan/umowa.pdf"));
    QCOMPARE(Child<QLineEdit>(&page, kEasySignatureFile)->text(), QStringLiteral("/srv/wszystkie.xades"));
    page.close();
  }

  void serverCredentials_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::newRow("login and password") << 0 << true << "jan" << "tajne";
    QTest::newRow("password only") << 1 << true << "" << "tylko-haslo";
    QTest::newRow("no credentials") << 2 << false << "" << "";
  }

  // Choosing a server shows its credentials and ticks box 1019, or clears and disables them.
  void serverCredentials() {
    QFETCH(int, index);
    QFETCH(bool, ticked);
    QFETCH(QString, login);
    QFETCH(QString, password);
    SetServers({{"http://127.0.0.1:1/tsa/a", "jan", "tajne"},
                {"http://127.0.0.1:1/tsa/b", "", "tylko-haslo"},
                {"http://127.0.0.1:1/tsa/c", "", ""}});
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    frametest::ClickCheck(*KindRadio(&page, 1));
    auto* list = Child<QComboBox>(&page, kEasyTsaList);
    QCOMPARE(list->count(), 3);
    // The first server's credentials are shown from the start.
    QVERIFY(Child<QCheckBox>(&page, kEasyAuthorisation)->isChecked());
    QCOMPARE(Child<QLineEdit>(&page, kEasyLogin)->text(), QStringLiteral("jan"));
    // Another server first, so that the chosen one changes what is shown.
    ChooseServer(page, (index + 1) % 3);
    ChooseServer(page, index);
    QCOMPARE(Child<QCheckBox>(&page, kEasyAuthorisation)->isChecked(), ticked);
    for (const char* name : {kEasyLogin, kEasyPassword, kEasyLoginLabel, kEasyPasswordLabel}) {
      QCOMPARE(Child<QWidget>(&page, name)->isEnabled(), ticked);
    }
    QCOMPARE(Child<QLineEdit>(&page, kEasyLogin)->text(), login);
    QCOMPARE(Child<QLineEdit>(&page, kEasyPassword)->text(), password);
    page.close();
  }

  void documentKinds_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("groupShown");
    QTest::addColumn<bool>("stampBoxShown");
    QTest::addColumn<bool>("listEnabled");
    QTest::addColumn<bool>("commitmentEnabled");
    QTest::addColumn<int>("hint");  // simple-page text; -12: text 12 naming the form XAdES-T
    QTest::newRow("any file") << 0 << true << true << false << true << 12;
    QTest::newRow("contract or invoice") << 1 << true << false << true << false << 13;
    QTest::newRow("tax declaration") << 2 << false << false << false << false << 14;
    QTest::newRow("official decision") << 3 << true << false << true << false << -12;
    QTest::newRow("normative act") << 4 << true << false << true << false << 13;
  }

  // A kind radio shows or hides the time-stamp group and box, enables the list and the
  // commitment box, and shows its hint.
  void documentKinds() {
    QFETCH(int, kind);
    QFETCH(bool, groupShown);
    QFETCH(bool, stampBoxShown);
    QFETCH(bool, listEnabled);
    QFETCH(bool, commitmentEnabled);
    QFETCH(int, hint);
    SetServers({{"http://127.0.0.1:1/tsa/a", "", ""}});
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    // At first: kind 0, the group hidden, the time-stamp and commitment boxes shown.
    QVERIFY(KindRadio(&page, 0)->isChecked());
    QVERIFY(!Child<QWidget>(&page, kEasyTsaList)->isVisible());
    QVERIFY(Child<QWidget>(&page, kEasyTimeStamp)->isVisible());
    QVERIFY(!CommitmentRadio(&page, 0)->isEnabled());
    frametest::ClickCheck(*KindRadio(&page, (kind + 1) % kDocumentKindCount));
    frametest::ClickCheck(*KindRadio(&page, kind));
    QCOMPARE(page.DocumentKind(), kind);
    for (const char* name : {kEasyTsaFrame, kEasyTsaHeading, kEasyTsaList, kEasyAuthorisation, kEasyLogin,
                             kEasyPassword}) {
      QCOMPARE(Child<QWidget>(&page, name)->isVisible(), groupShown);
    }
    QCOMPARE(Child<QWidget>(&page, kEasyTimeStamp)->isVisible(), stampBoxShown);
    QCOMPARE(Child<QWidget>(&page, kEasyTsaList)->isEnabled(), listEnabled);
    QCOMPARE(Child<QWidget>(&page, kEasyAuthorisation)->isEnabled(), listEnabled);
    QCOMPARE(Child<QWidget>(&page, kEasyCommitment)->isEnabled(), commitmentEnabled);
    QString expectedHint = Q(EasyText(std::abs(hint)).text);
    if (hint < 0) {
      expectedHint = expectedHint.chopped(1) + QStringLiteral(" (XAdES-T).");
    }
    QCOMPARE(Child<QLabel>(&page, kEasyKindHint)->text(), expectedHint);
    if (kind == 0) {
      // The list and the credentials follow the time-stamp box.
      auto* stamp = Child<QCheckBox>(&page, kEasyTimeStamp);
      frametest::ClickCheck(*stamp);
      QVERIFY(Child<QWidget>(&page, kEasyTsaList)->isEnabled());
      frametest::ClickCheck(*stamp);
      QVERIFY(!Child<QWidget>(&page, kEasyTsaList)->isEnabled());
    }
    page.close();
  }

  // Any file, as the page opens: ticking the time stamp shows the server list with the server the
  // signing will ask, ready to be changed.
  void timeStampTickShowsTheServer() {
    SetServers({{"http://127.0.0.1:1/tsa/pierwszy", "", ""}, {"http://127.0.0.1:1/tsa/drugi", "", ""}});
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    auto* list = Child<QComboBox>(&page, kEasyTsaList);
    QVERIFY(!list->isVisible());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyTimeStamp));
    QVERIFY(list->isVisible());
    QVERIFY(list->isEnabled());
    QVERIFY(Child<QWidget>(&page, kEasyTsaFrame)->isVisible());
    QCOMPARE(list->currentText(), QStringLiteral("http://127.0.0.1:1/tsa/pierwszy"));
    page.close();
  }

  void commitmentCodes_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("labelEntry");
    QTest::newRow("approval") << 0 << 5 << 31;
    QTest::newRow("creation") << 1 << 6 << 32;
    QTest::newRow("origin") << 2 << 1 << 27;
    QTest::newRow("receipt") << 3 << 2 << 28;
    QTest::newRow("delivery") << 4 << 3 << 29;
    QTest::newRow("sender") << 5 << 4 << 30;
  }

  // The commitment radios, in group order, give codes 5, 6, 1, 2, 3, 4 and show the advanced
  // page's label of their code; they are enabled only with the commitment box ticked.
  void commitmentCodes() {
    QFETCH(int, choice);
    QFETCH(int, code);
    QFETCH(int, labelEntry);
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    QRadioButton* radio = CommitmentRadio(&page, choice);
    QCOMPARE(radio->text(), Q(AdvText(labelEntry).text));
    QVERIFY(!radio->isEnabled());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyCommitment));
    QVERIFY(radio->isEnabled());
    frametest::ClickCheck(*radio);
    QCOMPARE(page.CommitmentCode(), code);
    page.close();
  }

  // The page starts with no language applied: the first show applies the current one, also
  // when it is the default; the Polish captions are the dialog's own.
  void firstShowAppliesLanguage() {
    CPropertyEasy page(*m_host, nullptr);
    QVERIFY(Child<QLabel>(&page, kEasyFileLabel)->text().isEmpty());
    page.show();
    const struct {
      const char* name;
      const char* caption;
    } captions[] = {{kEasyFileLabel, "Plik"},
                    {kEasySignatureLabel, "Podpis"},
                    {kEasyAddToFile, "Dołączony do pliku z podpisem"},
                    {kEasyShowDocument, "Pokaż dokument"},
                    {kEasyShowSignature, "Pokaż podpis"},
                    {kEasyKindHeading, "Rodzaj podpisywanego dokumentu"},
                    {"documentKind0", "Dowolny plik"},
                    {"documentKind1", "Umowa / faktura"},
                    {"documentKind2", "Deklaracja skarbowa"},
                    {"documentKind3", "Decyzja urzędowa"},
                    {"documentKind4", "Akt normatywny"},
                    {kEasyKindHint, "Plik zostanie opatrzony podpisem XAdES."},
                    {kEasyCommitment, "Rodzaj zobowiązania"},
                    {kEasyTsaHeading, "Serwer znakowania czasem"},
                    {kEasyTimeStamp, "Serwer znakowania czasem"},
                    {kEasyAuthorisation, "Wymaga autoryzacji"},
                    {kEasyLoginLabel, "Login:"},
                    {kEasyPasswordLabel, "Hasło:"},
                    {kEasyCertificateHeading, "Certyfikat użytkownika"},
                    {kEasySubjectCaption, "Podmiot:"},
                    {kEasyIssuerCaption, "Wystawca:"},
                    {kEasyValidity, "Ważny od:"},
                    {kEasyChange, "Zmień"},
                    {kEasyShow, "Pokaż"},
                    {kEasySign, "Podpisz"},
                    {kEasyAdvanced, "Widok zaawansowany"}};
    for (const auto& [name, caption] : captions) {
      QWidget* control = Child<QWidget>(&page, name);
      QVERIFY2(control != nullptr, name);
      const QString shown = qobject_cast<QLabel*>(control) != nullptr ? qobject_cast<QLabel*>(control)->text()
                                                                       : qobject_cast<QAbstractButton*>(control)->text();
      QCOMPARE(shown, QString::fromUtf8(caption));
    }
    // Placed by the language's widths.
    QCOMPARE(Child<QWidget>(&page, kEasyKindHeading)->geometry(), QRect(12, 110, EasyText(6).value + 12, 16));
    QCOMPARE(Child<QWidget>(&page, kEasyAuthorisation)->geometry(),
             QRect(457 - EasyText(23).value, 368, EasyText(23).value, 16));
    // Another language is applied at the next show.
    page.hide();
    frametest::UseLanguage(2);
    page.show();
    QCOMPARE(Child<QPushButton>(&page, kEasySign)->text(), QStringLiteral("Sign"));
    page.close();
  }

  // The command line's mode 3 selects the tax declaration, hides the time-stamp group and
  // proposes the signature file.
  void openFromShell() {
    SetServers({{"http://127.0.0.1:1/tsa/a", "", ""}});
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.OpenFromShell(3, u"/home/jan/Dokumenty/pit-37.xml");
    QVERIFY(KindRadio(&page, 2)->isChecked());
    QCOMPARE(KindRadio(&page, 2)->text(), QStringLiteral("Deklaracja skarbowa"));
    QCOMPARE(page.DocumentKind(), 2);
    QCOMPARE(Child<QLineEdit>(&page, kEasyFile)->text(), QStringLiteral("/home/jan/Dokumenty/pit-37.xml"));
    QCOMPARE(Child<QLineEdit>(&page, kEasySignatureFile)->text(),
             QStringLiteral("/home/jan/Dokumenty/pit-37.xml.xades"));
    QVERIFY(!Child<QWidget>(&page, kEasyTsaList)->isVisible());
    QVERIFY(!Child<QWidget>(&page, kEasyTimeStamp)->isVisible());
    QCOMPARE(Child<QLabel>(&page, kEasyKindHint)->text(), Q(EasyText(14).text));
    // Mode 4 (official decision) shows the group.
    page.OpenFromShell(4, u"/home/jan/decyzja.pdf");
    QVERIFY(Child<QWidget>(&page, kEasyTsaList)->isVisible());
    page.close();
  }

  void tabFollowsThePage_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("order");  // from the file to sign round to it again
    const QStringList top = {kEasyFile, kEasyBrowseFile, kEasySignatureFile, kEasyBrowseSignature, kEasyAddToFile,
                             kEasyShowDocument};
    const QStringList bottom = {kEasySign, kEasyChange, kEasyShow, kEasyAdvanced, kEasyFile};
    QTest::newRow("any file") << 0
                              << top + QStringList{"documentKind0", kEasyCommitment, kEasyTimeStamp} + bottom;
    QTest::newRow("contract") << 1
                              << top + QStringList{"documentKind1", kEasyTsaList, kEasyAuthorisation, kEasyLogin,
                                                   kEasyPassword} + bottom;
  }

  // Tab goes through the page as it reads, from the file to sign and the signature file to the
  // kind, the time-stamp server and Sign, then the certificate, and round to the file again.
  void tabFollowsThePage() {
    QFETCH(int, kind);
    QFETCH(QStringList, order);
    SetServers({{"https://tsa.example.pl/tsp", "jan.kowalski", "tajne"}});
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page, kz4test::kWaitDeadlineMs));
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    frametest::ClickCheck(*KindRadio(&page, kind));
    Child<QLineEdit>(&page, kEasyFile)->setText(QStringLiteral("/home/jan/umowa.pdf"));
    Child<QLineEdit>(&page, kEasyFile)->setFocus();
    QStringList visited = {QApplication::focusWidget()->objectName()};
    while (visited.size() < order.size()) {
      QTest::keyClick(page.windowHandle(), Qt::Key_Tab);
      visited << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName() : QString());
    }
    QCOMPARE(visited, order);
    page.close();
  }

  // The program's registry puts the page in the main window's signing section.
  void mainWindowShowsThePage() {
    PageRegistry pages;
    RegisterProgramPages(pages);
    RegisterSigningPages(pages);
    CKorvandelDlg window(m_host->app, pages, u"/home/jan/umowa.pdf", 2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kz4test::kWaitDeadlineMs));
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentPageId(), kPageEasy, kz4test::kWaitDeadlineMs);
    auto* page = dynamic_cast<CPropertyEasy*>(window.PageById(kPageEasy));
    QVERIFY(page != nullptr);
    QVERIFY(page->isVisible());
    QCOMPARE(page->DocumentKind(), 1);
    QCOMPARE(Child<QLineEdit>(page, kEasyFile)->text(), QStringLiteral("/home/jan/umowa.pdf"));
    window.close();
  }


  // ---- Signing requests end to end ----

  void signedRequests_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("document");    // "pdf" or "xml"
    QTest::addColumn<int>("xmlComments");     // the settings' switch: 1 sign without comments
    QTest::addColumn<int>("hashType");        // configured digest
    QTest::addColumn<bool>("stampBox");       // box 1036 (kind 0)
    QTest::addColumn<int>("commitmentChoice");  // kind 0: radio in group order, -1 none
    QTest::addColumn<int>("existing");        // signatures of the file added to (box 1020)
    QTest::addColumn<int>("modeFlags");       // what SignEx is given
    QTest::addColumn<int>("form");            // analysis form code of the written file (signature 0)
    QTest::addColumn<QString>("commitmentOid");
    QTest::addColumn<QString>("digest");      // the DigestMethod of every reference
    QTest::addColumn<bool>("embedded");       // the XML document as "Document-0"
    const QString sha1 = QStringLiteral("http://www.w3.org/2000/09/xmldsig#sha1");
    const QString sha256 = QStringLiteral("http://www.w3.org/2001/04/xmlenc#sha256");
    const QString approval = QStringLiteral("http://uri.etsi.org/01903/v1.2.2#ProofOfApproval");
    QTest::newRow("0, comments off") << 0 << "pdf" << 0 << 0 << false << -1 << 0 << 0x1 << 3 << "" << sha1 << false;
    QTest::newRow("0, SHA-256, commitment of origin")
        << 0 << "pdf" << 1 << 1 << false << 2 << 0 << 0 << 3 << "http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin" << sha256 << false;
    QTest::newRow("0 with a time stamp") << 0 << "pdf" << 1 << 0 << true << -1 << 0 << 0 << 4 << "" << sha1 << false;
    QTest::newRow("1, third server") << 1 << "pdf" << 1 << 0 << false << -1 << 0 << 0 << 20 << "" << sha1 << false;
    QTest::newRow("3") << 3 << "pdf" << 1 << 0 << false << -1 << 0 << 0 << 4 << "" << sha1 << false;
    QTest::newRow("4") << 4 << "pdf" << 1 << 0 << false << -1 << 0 << 0 << 20 << approval << sha1 << false;
    QTest::newRow("2, XML file, SHA-256 configured")
        << 2 << "xml" << 0 << 1 << false << -1 << 0 << 0 << 3 << "" << sha1 << true;
    QTest::newRow("2, PDF file, SHA-256 configured")
        << 2 << "pdf" << 0 << 1 << false << -1 << 0 << 0 << 3 << "" << sha1 << false;
    QTest::newRow("1 added to a file of two signatures")
        << 1 << "pdf" << 1 << 0 << false << -1 << 2 << 0x4 << 4 << "" << sha1 << false;
  }

  // Each request writes a signature file that xmlsec1, xadesjs and the engine verify; stamps
  // come from the chosen server (the third of three), validation data hold the test PKI's
  // certificates, CRLs and an answer of the loopback responder, and the history records the file
  // with the kind's label.
  void signedRequests() {
    QFETCH(int, kind);
    QFETCH(QString, document);
    QFETCH(int, xmlComments);
    QFETCH(int, hashType);
    QFETCH(bool, stampBox);
    QFETCH(int, commitmentChoice);
    QFETCH(int, existing);
    QFETCH(int, modeFlags);
    QFETCH(int, form);
    QFETCH(QString, commitmentOid);
    QFETCH(QString, digest);
    QFETCH(bool, embedded);
    const bool validationData = kind == 1 || kind == 4;
    const bool stamped = stampBox || kind == 1 || kind == 3 || kind == 4;
    CKorvandelApp& app = m_host->app;
    app.m_bXmlComments = xmlComments;
    app.m_nHashType = hashType;
    const std::string tag = RandomTag("simple");
    QVERIFY(UseStampServers(tag));
    const std::vector<uint8_t> signer = validationData ? StoreValidationDataSigner() : m_fixture->Der("signer");
    QVERIFY(!signer.empty());
    const fs::path file = WriteDocument(document);
    fs::path signatureFile = file.string() + ".xades";
    if (existing > 0) {
      signatureFile = m_work->path() / "wszystkie.xades";
      QVERIFY(WriteSignatures(signatureFile, existing, signer));
    }

    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(signer, DescriptionOf(signer));
    frametest::ClickCheck(*KindRadio(&page, kind));
    QTest::keyClicks(Child<QLineEdit>(&page, kEasyFile), Q(U16(file)));
    QCOMPARE(Child<QLineEdit>(&page, kEasySignatureFile)->text(), Q(U16(file.string() + ".xades")));
    if (existing > 0) {
      Child<QLineEdit>(&page, kEasySignatureFile)->setText(Q(U16(signatureFile)));
      frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyAddToFile));
    }
    if (stampBox) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyTimeStamp));
    }
    if (commitmentChoice >= 0) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyCommitment));
      frametest::ClickCheck(*CommitmentRadio(&page, commitmentChoice));
    }
    if (stamped) {
      ChooseServer(page, 2);
    }
    QVERIFY(RunRequest(page));

    // What the user was told: success only (and the facade's stamp announcement).
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    std::u16string askedTexts;
    for (const std::u16string& one : asked) {
      askedTexts += one + u" | ";
    }
    QVERIFY2(Contains(asked, EasyText(52).text), NarrowFromWide(askedTexts).c_str());
    // The check of validation data judges the new signature's own values, also when the
    // earlier signatures of the file carry none.
    for (int failure : {31, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}) {
      // Text 41 is told by its first line; its other lines word a refused XML document.
      const std::u16string told = failure == 41 ? LineOfText(EasyText(41).text, 0) : EasyText(failure).text;
      QVERIFY2(!Contains(asked, told), qPrintable(QString::number(failure)));
    }
    QCOMPARE(Contains(asked, FacadeText(2).text), stamped);
    QVERIFY(m_fixture->LogText().find("start Sign::SignEx 2.190 nMode=0 nMode2=" + std::to_string(modeFlags) +
                                      " nPolicy=0") != std::string::npos);

    // The written file.
    const std::string text = frametest::ReadFile(signatureFile);
    QVERIFY(!text.empty());
    const std::vector<std::string> ids = SignatureIds(text);
    QCOMPARE(ids.size(), static_cast<size_t>(existing + 1));
    CheckVerifies(signatureFile, ids);
    AnalizeSign written(0, U16("file://" + signatureFile.string()));
    QCOMPARE(written.GetXadesType(), form);
    QCOMPARE(written.GetNumberOfSign(), existing + 1);
    // The new signature is the last one; its part of the text from its Id on.
    const std::string newest = text.substr(text.find("Id=\"" + ids.back() + "\""));
    QCOMPARE(newest.find("<xades:SignatureTimeStamp") != std::string::npos, stamped);
    QCOMPARE(newest.find("<xades:CertificateValues") != std::string::npos, validationData);
    if (existing > 0) {
      const std::string earlier = text.substr(0, text.find("Id=\"" + ids.back() + "\""));
      QVERIFY(earlier.find("<xades:CertificateValues") == std::string::npos);
      // The earlier stamp of signature 0 stays the only one before the new signature.
      QCOMPARE(xltest::Occurrences(earlier, "<xades:SignatureTimeStamp"), size_t{1});
    }
    if (stamped) {
      QVERIFY(TsaLogMentions("/tsa/" + tag + "-2"));
      QVERIFY(!TsaLogMentions("/tsa/" + tag + "-0"));
      QVERIFY(!TsaLogMentions("/tsa/" + tag + "-1"));
      if (existing == 0) {
        AnalizeSign stamps(1, U16(text));
        QCOMPARE(stamps.VerifyXadesT(-1), 0);
      }
    }
    if (validationData && existing == 0) {
      CheckValidationValues(text);
    }
    QCOMPARE(newest.find(commitmentOid.isEmpty() ? std::string("CommitmentTypeIndication")
                                                 : commitmentOid.toStdString()) != std::string::npos,
             !commitmentOid.isEmpty());
    // The references' digests and the signature method of the new signature.
    const size_t infoEnd = newest.find("</ds:SignedInfo>");
    QVERIFY(infoEnd != std::string::npos);
    const std::string signedInfo = newest.substr(0, infoEnd);
    const std::regex digests("<ds:DigestMethod Algorithm=\"([^\"]+)\"");
    int digestCount = 0;
    for (auto it = std::sregex_iterator(signedInfo.begin(), signedInfo.end(), digests); it != std::sregex_iterator();
         ++it) {
      QCOMPARE(QString::fromStdString((*it)[1]), digest);
      ++digestCount;
    }
    QVERIFY(digestCount >= 2);
    QVERIFY(signedInfo.find(digest.endsWith(QLatin1String("sha1")) ? "#rsa-sha1\"" : "#rsa-sha256\"") !=
            std::string::npos);
    QCOMPARE(newest.find("Document-0") != std::string::npos, embedded);

    // The history and the page after the request.
    const std::vector<HistoryEntry> history = HistoryEntries();
    QCOMPARE(history.size(), size_t{1});
    QCOMPARE(history[0].description, EasyText(7 + kind).text);
    QCOMPARE(history[0].names, std::vector<std::u16string>{U16(file.filename())});
    QCOMPARE(history[0].paths, std::vector<std::u16string>{U16(file)});
    QVERIFY(Child<QLineEdit>(&page, kEasyFile)->text().isEmpty());
    QVERIFY(Child<QLineEdit>(&page, kEasySignatureFile)->text().isEmpty());
    QVERIFY(Child<QPushButton>(&page, kEasySign)->isEnabled());
    QVERIFY(m_host->navigation);
    page.close();
  }

  void refusedRequests_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("stampBox");
    QTest::addColumn<int>("servers");
    QTest::addColumn<QString>("setup");  // "", "no file", "missing file", "no certificate", "existing, No"
    QTest::addColumn<int>("text");       // simple-page text asked, -1 none
    QTest::addColumn<int>("caption");    // its caption entry, -1 empty
    QTest::addColumn<int>("facadeText");  // facade text asked, -1 none
    QTest::addColumn<bool>("signedAny");  // whether the engine made a signature
    QTest::newRow("0 with time stamp, empty server list") << 0 << true << 0 << "" << -1 << -1 << 1 << true;
    QTest::newRow("1, empty server list") << 1 << false << 0 << "" << 39 << 34 << -1 << false;
    QTest::newRow("no file chosen") << 0 << false << 1 << "no file" << 0 << 34 << -1 << false;
    QTest::newRow("file to sign missing") << 0 << false << 1 << "missing file" << 31 << 32 << -1 << false;
    QTest::newRow("no certificate") << 0 << false << 1 << "no certificate" << 40 << -1 << -1 << false;
    QTest::newRow("signature file exists, No") << 0 << false << 1 << "existing, No" << 33 << 34 << -1 << false;
  }

  void taxDeclarationOfXml_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("remedyLine");  // line of text 41 after the reason, 0 none, -1 placed inside, -2 by reference
    QTest::addColumn<QString>("inReason");  // the reader's words the reason holds
    const QByteArray cp1250Body = "<Deklaracja><Podatnik>Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1</Podatnik></Deklaracja>\n";
    const QByteArray xhtml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
        "<title>PIT-37</title></head><body><p>Kwota:";
    QTest::newRow("windows-1250 without a declaration") << cp1250Body << "pit-37.xml" << 2 << "invalid byte";
    QTest::newRow("windows-1250 declared as UTF-8")
        << ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + cp1250Body) << "pit-37.xml" << 2 << "invalid byte";
    QTest::newRow("XHTML with &nbsp; and only an external DTD")
        << (xhtml + "&nbsp;1250.00</p></body></html>\n") << "pit-37.xhtml" << 3 << "'nbsp'";
    QTest::newRow("an element left open")
        << QByteArray("<Deklaracja><Kwota>1250.00</Deklaracja>\n") << "pit-37.xml" << 0 << "Kwota";
    QTest::newRow("windows-1250 declared, an element left open")
        << ("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Deklaracja><Kwota>" + cp1250Body)
        << "pit-37.xml" << 0 << "Kwota";
    // 0x81 has no character in windows-1250: the decoder's reason names the byte by its value.
    QTest::newRow("windows-1250 declared, a byte it does not define")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Deklaracja><Kwota>12\x81" "50</Kwota></Deklaracja>\n")
        << "pit-37.xml" << 2 << "0x81";
    QTest::newRow("windows-1250 declared")
        << ("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n" + cp1250Body) << "pit-37.xml" << -1 << "";
    QTest::newRow("XHTML with &#160; and only an external DTD")
        << (xhtml + "&#160;1250.00</p></body></html>\n") << "pit-37.xhtml" << -1 << "";
    const QByteArray plain = "<Deklaracja><Kwota>1250.00</Kwota></Deklaracja>\n";
    QTest::newRow("UTF-8 with a byte order mark and a declaration")
        << ("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + plain) << "pit-37.xml" << -1 << "";
    QTest::newRow("ISO-8859-2 declared")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n<Deklaracja><Podatnik>Za\xbf\xf3\xb3\xe6</Podatnik></Deklaracja>\n")
        << "pit-37.xml" << -1 << "";
    QTest::newRow("a comment before the root")
        << ("<!-- PIT-37 -->\n" + plain) << "pit-37.xml" << -1 << "";
    QTest::newRow("an entity of the internal subset")
        << QByteArray("<!DOCTYPE Deklaracja [<!ENTITY rok \"2026\">]>\n<Deklaracja><Rok>&rok;</Rok></Deklaracja>\n")
        << "pit-37.xml" << -1 << "";
    const auto utf16 = [](const QByteArray& ascii) {
      QByteArray bytes("\xFF\xFE", 2);
      for (const char c : ascii) {
        bytes.append(c).append('\0');
      }
      return bytes;
    };
    const QByteArray declared16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
    QTest::newRow("UTF-16 with a byte order mark") << utf16(declared16 + plain) << "pit-37.xml" << -1 << "";
    QTest::newRow("UTF-16 with a byte order mark, an element left open")
        << utf16(declared16 + "<Deklaracja><Kwota>1250.00</Deklaracja>\n") << "pit-37.xml" << 0 << "line 1";
    // UTF-16 without its byte order mark: the reader's reason, and how to save it.
    QByteArray unmarked16 = utf16(plain);
    unmarked16.remove(0, 2);
    QTest::newRow("UTF-16 without a byte order mark") << unmarked16 << "pit-37.xml" << 4 << "line 1";
    QByteArray unmarked16BigEndian;
    for (qsizetype at = 0; at + 1 < unmarked16.size(); at += 2) {
      unmarked16BigEndian.append(unmarked16[at + 1]).append(unmarked16[at]);
    }
    QTest::newRow("UTF-16 big-endian without a byte order mark") << unmarked16BigEndian << "pit-37.xml" << 4 << "line 1";
    // An HTML page, its elements left open as HTML allows: the reader's reason, and that it is no
    // XML document.
    const QByteArray html = "<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"utf-8\"><title>PIT-37</title></head>"
                            "<body><p>Kwota: 1250.00<br>Podatnik: Jan Kowalski</p></body></html>\n";
    QTest::newRow("an HTML page") << html << "pit-37.html" << 5 << "meta";
    QTest::newRow("an HTML page without a document type")
        << QByteArray("<HTML><BODY><P>Kwota: 1250.00<BR></BODY></HTML>\n") << "pit-37.htm" << 5 << "BR";
    QTest::newRow("an XHTML page with an element left open")
        << (xhtml + "1250.00</body></html>\n") << "pit-37.xhtml" << 0 << "'p'";
    QTest::newRow("a text opening with '<'") << QByteArray("<3 PIT-37 do wyslania\n") << "pit-37.txt" << -2 << "";
  }

  // A tax declaration promises the XML document placed inside the signature. One the reader
  // refuses is not signed by reference instead: the user is told the reader's reason and what to
  // do, and nothing is signed or written. One the reader takes is placed inside, with SHA-1
  // digests and an RSA-SHA1 signature whatever is configured, and verifies.
  void taxDeclarationOfXml() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(int, remedyLine);
    QFETCH(QString, inReason);
    m_host->app.m_nHashType = 1;
    const fs::path file = m_work->WriteFile(name.toStdString(), bytes.toStdString());
    const fs::path signatureFile = file.string() + ".xades";
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    ReadyToSign(page, 2, file);
    QVERIFY(RunRequest(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    const std::u16string told = asked[0].message.text;
    const std::u16string entry = EasyText(41).text;
    if (remedyLine >= 0) {
      const std::u16string lead = LineOfText(entry, 1);
      QVERIFY2(told.starts_with(lead.substr(0, lead.find(u"%s"))), NarrowFromWide(told).c_str());
      QVERIFY2(told.find(U16(inReason.toStdString())) != std::u16string::npos && !inReason.isEmpty(), NarrowFromWide(told).c_str());
      for (size_t line : {size_t{2}, size_t{3}, size_t{4}, size_t{5}}) {
        QCOMPARE(told.find(LineOfText(entry, line)) != std::u16string::npos, remedyLine == int(line));
      }
      QCOMPARE(asked[0].message.icon, MessageIcon::Error);
      QVERIFY(m_fixture->LogText().find("start Sign::SignEx") == std::string::npos);
      QVERIFY(!fs::exists(signatureFile));
      QVERIFY(HistoryEntries().empty());
      QCOMPARE(Child<QLineEdit>(&page, kEasyFile)->text(), Q(U16(file)));
      QVERIFY(Child<QPushButton>(&page, kEasySign)->isEnabled());
      page.close();
      return;
    }
    QCOMPARE(told, EasyText(52).text);
    const std::string text = frametest::ReadFile(signatureFile);
    QCOMPARE(text.find("Id=\"Document-0\"") != std::string::npos, remedyLine == -1);
    QVERIFY(text.find("<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"") != std::string::npos);
    QVERIFY(text.find("xmlenc#sha256") == std::string::npos);
    QVERIFY(text.find("#rsa-sha1\"") != std::string::npos);
    CheckVerifies(signatureFile, SignatureIds(text));
    page.close();
  }

  void qualifiedCertificate_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("answer");  // to the question, 0 when none is asked
    QTest::addColumn<bool>("signedFile");
    QTest::newRow("any file, No") << 0 << int(MessageAnswer::No) << false;
    QTest::newRow("any file, Yes") << 0 << int(MessageAnswer::Yes) << true;
    QTest::newRow("tax declaration asks nothing") << 2 << 0 << true;
  }

  // The signer (QcCompliance, QcType esign) under a CA of the carried list is qualified: kinds 0,
  // 1, 3 and 4 ask before signing with it, and No ends the request before anything is signed.
  void qualifiedCertificate() {
    QFETCH(int, kind);
    QFETCH(int, answer);
    QFETCH(bool, signedFile);
    kz4test::TempDir carried;
    carried.WriteFile("5001.der", frametest::ReadFile(m_fixture->Pki() / "intermediate.der"));
    kz4test::ScopedEnv carriedList("KZ4_CORE_RESOURCE_DIR", carried.path().string());
    m_host->app.m_nTslMode = 2;
    const fs::path file = WriteDocument("pdf");
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    ReadyToSign(page, kind, file);
    if (answer != 0) {
      m_host->dialogs.AddMessageAnswer(static_cast<MessageAnswer>(answer));
    }
    QVERIFY(RunRequest(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(!asked.empty());
    if (answer != 0) {
      QCOMPARE(asked[0].message.text, g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][8].text);
      QCOMPARE(asked[0].message.buttons, MessageButtons::YesNo);
    } else {
      QVERIFY(!Contains(AskedTexts(m_host->dialogs), g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][8].text));
    }
    QCOMPARE(m_fixture->LogText().find("start Sign::SignEx") != std::string::npos, signedFile);
    QCOMPARE(fs::exists(file.string() + ".xades"), signedFile);
    QCOMPARE(HistoryEntries().size(), size_t{signedFile ? 1u : 0u});
    page.close();
  }

  // A refused or failed request writes no file and no history, and the page is idle again.
  void refusedRequests() {
    QFETCH(int, kind);
    QFETCH(bool, stampBox);
    QFETCH(int, servers);
    QFETCH(QString, setup);
    QFETCH(int, text);
    QFETCH(int, caption);
    QFETCH(int, facadeText);
    QFETCH(bool, signedAny);
    const std::string tag = RandomTag("refused");
    std::vector<Server> list;
    for (int i = 0; i < servers; ++i) {
      list.push_back({ServerUrl(tag + "-" + std::to_string(i)), "", ""});
    }
    SetServers(list);
    const fs::path file = WriteDocument("pdf");
    const fs::path signatureFile = file.string() + ".xades";
    const std::string earlier = "<wczesniejszy/>";
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    if (setup != "no certificate") {
      page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    }
    frametest::ClickCheck(*KindRadio(&page, kind));
    if (stampBox) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyTimeStamp));
    }
    if (setup == "existing, No") {
      frametest::WriteBytes(signatureFile, earlier);
      m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    }
    if (setup != "no file") {
      Child<QLineEdit>(&page, kEasyFile)->setText(Q(U16(setup == "missing file" ? m_work->path() / "brak.pdf" : file)));
    }
    // Every refusal comes from pressing the button, which is open without a certificate too.
    QVERIFY(Child<QPushButton>(&page, kEasySign)->isEnabled());
    QTest::mouseClick(Child<QPushButton>(&page, kEasySign), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kWaitDeadlineMs));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{text >= 0 && facadeText >= 0 ? 2u : 1u});
    if (text >= 0) {
      QCOMPARE(asked[0].message.text, EasyText(text).text);
      QCOMPARE(asked[0].message.caption, caption >= 0 ? EasyText(caption).text : u"");
      QCOMPARE(asked[0].message.icon,
               setup == "existing, No" ? MessageIcon::None
               : setup == "no file"    ? MessageIcon::Information
                                       : MessageIcon::Error);
    }
    if (facadeText >= 0) {
      QCOMPARE(asked.back().message.text, FacadeText(facadeText).text);
      QCOMPARE(asked.back().message.caption, std::u16string(u"Błąd XAdES-T"));
      QCOMPARE(asked.back().message.icon, MessageIcon::Error);
    }
    QCOMPARE(m_fixture->LogText().find("start Sign::SignEx") != std::string::npos, signedAny);
    if (setup == "existing, No") {
      QCOMPARE(frametest::ReadFile(signatureFile), earlier);
    } else {
      QVERIFY(!fs::exists(signatureFile));
    }
    QVERIFY(HistoryEntries().empty());
    QVERIFY(!TsaLogMentions("/tsa/" + tag));
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QPushButton>(&page, kEasySign)->isEnabled());
    QVERIFY(Child<QWidget>(&page, kEasyFile)->isEnabled());
    page.close();
  }

  void onlySigningCertificateChosen_data() {
    QTest::addColumn<bool>("tsaLeftInStore");
    QTest::newRow("two certificates that can sign: none chosen") << true;
    QTest::newRow("one certificate that can sign: it is chosen") << false;
  }

  // Without a default certificate the page takes the only certificate of "MY" that can sign (the
  // store's expired signer cannot); with two it takes none and leaves the choice to the user.
  void onlySigningCertificateChosen() {
    QFETCH(bool, tsaLeftInStore);
    if (!tsaLeftInStore) {
      const auto my = kz4::certstore::FolderStore::Open("MY");
      QVERIFY(my != nullptr);
      const auto tsa = kz4::certstore::CertContext::FromDer(m_fixture->Der("tsa"));
      QVERIFY(tsa != nullptr);
      QCOMPARE(my->DeleteCertificate(*tsa), kz4::certstore::StoreResult::Ok);
    }
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    const std::vector<uint8_t> expected = tsaLeftInStore ? std::vector<uint8_t>() : m_fixture->Der("signer");
    QVERIFY(page.CertificateDer() == expected);
    QCOMPARE(Child<QLabel>(&page, kEasySubject)->text().isEmpty(), tsaLeftInStore);
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
    page.close();
  }

  void silentTimeStampServer_data() { pagetest::SilentServerRows(); }

  // A time-stamp server that never answers, the HTTP deadlines an hour long: the page shows that
  // it waits and its sign button stops; Stop ends the wait at once (well within the minute this
  // test waits) and says so, without the facade's failure; the deadline setting reaches the
  // request and ends it as a failed stamp. Nothing is written either way.
  void silentTimeStampServer() {
    QFETCH(bool, stopPressed);
    QFETCH(QString, deadline);
    pagetest::SilentTimeStampServer silent(deadline);
    QVERIFY(silent.Listening());
    SetServers({{silent.Url(), "", ""}});
    const fs::path file = WriteDocument("pdf");
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    ReadyToSign(page, 0, file);
    frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyTimeStamp));
    auto* sign = Child<QPushButton>(&page, kEasySign);
    auto* status = Child<QLabel>(&page, kEasyStageStatus);
    QVERIFY(!status->isVisible());
    QTest::mouseClick(sign, Qt::LeftButton);
    QVERIFY(page.StageRunning());
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), Q(AdvText(54).text));
    QCOMPARE(sign->text(), Q(AdvText(51).text));
    QVERIFY(sign->isEnabled());
    QVERIFY(!Child<QWidget>(&page, kEasyFile)->isEnabled());
    QVERIFY(!m_host->navigation);
    if (stopPressed) {
      QVERIFY(silent.RequestArrived());
      QTest::mouseClick(sign, Qt::LeftButton);
    }
    QVERIFY(QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kWaitDeadlineMs));
    pagetest::CheckSilentWaitTold(m_host->dialogs, stopPressed, AdvText(53).text);
    QVERIFY(!fs::exists(file.string() + ".xades"));
    QVERIFY(HistoryEntries().empty());
    QVERIFY(!status->isVisible());
    QCOMPARE(sign->text(), Q(EasyText(27).text));
    QVERIFY(sign->isEnabled());
    QVERIFY(Child<QWidget>(&page, kEasyFile)->isEnabled());
    QVERIFY(m_host->navigation);
    page.close();
  }

  // Adding to a file that holds no signature: Yes makes a new signature document in its place.
  void addingToANonSignatureReplacesIt() {
    const fs::path file = WriteDocument("pdf");
    const fs::path signatureFile = m_work->path() / "notatka.xades";
    frametest::WriteBytes(signatureFile, "<notatka>bez podpisu</notatka>");
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    Child<QLineEdit>(&page, kEasyFile)->setText(Q(U16(file)));
    Child<QLineEdit>(&page, kEasySignatureFile)->setText(Q(U16(signatureFile)));
    frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyAddToFile));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(RunRequest(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(asked.size() >= 1);
    QCOMPARE(asked[0].message.text, EasyText(37).text);
    QCOMPARE(asked[0].message.caption, EasyText(38).text);
    QCOMPARE(asked[0].message.buttons, MessageButtons::YesNo);
    QVERIFY(!Child<QCheckBox>(&page, kEasyAddToFile)->isChecked());
    const std::string text = frametest::ReadFile(signatureFile);
    const std::vector<std::string> ids = SignatureIds(text);
    QCOMPARE(ids.size(), size_t{1});
    CheckVerifies(signatureFile, ids);
    QVERIFY(m_fixture->LogText().find("nMode2=0 ") != std::string::npos);
    QCOMPARE(HistoryEntries().size(), size_t{1});
    page.close();
  }

  void addToFileWithOnlyTheFileTyped_data() {
    QTest::addColumn<bool>("defaultFolder");   // the field starts with the default folder
    QTest::addColumn<bool>("besideTheFile");   // the file's own signature file is there already
    QTest::addColumn<int>("chooser");          // -1 not asked, 0 cancelled, 1 answered
    QTest::newRow("its signature file there: shown in the field") << false << true << -1;
    QTest::newRow("the default folder's signature file there: shown") << true << true << -1;
    QTest::newRow("none there: asked for, one chosen") << false << false << 1;
    QTest::newRow("none in the default folder: asked there, one chosen") << true << false << 1;
    QTest::newRow("none there: asked for, cancelled") << false << false << 0;
  }

  // "Add to the signature file" ticked before anything is typed, then only the file to sign
  // typed: the signature file proposed for it, when it is there, fills the signature field and
  // the signature is added to it. When it is not there, Sign asks which signature file to add to
  // (in the folder the field names, else the file's); a chosen one is added to and shown, a
  // cancelled choice ends the request with nothing written and nothing said.
  void addToFileWithOnlyTheFileTyped() {
    QFETCH(bool, defaultFolder);
    QFETCH(bool, besideTheFile);
    QFETCH(int, chooser);
    const fs::path folder = m_work->path() / "podpisy";
    fs::create_directories(folder);
    m_host->app.m_bUseDefaultFolder = defaultFolder ? 1 : 0;
    m_host->app.m_strDefaultFolder = U16(folder);
    const fs::path file = WriteDocument("pdf");
    const fs::path proposed =
        defaultFolder ? folder / (file.filename().string() + ".xades") : fs::path(file.string() + ".xades");
    const fs::path other = m_work->path() / "wszystkie.xades";
    const std::vector<uint8_t> signer = m_fixture->Der("signer");
    QVERIFY(WriteSignatures(besideTheFile ? proposed : other, 1, signer));
    const std::string before = frametest::ReadFile(besideTheFile ? proposed : other);

    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(signer, DescriptionOf(signer));
    auto* field = Child<QLineEdit>(&page, kEasySignatureFile);
    QCOMPARE(field->text(), defaultFolder ? Q(U16(folder)) : QString());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyAddToFile));
    QTest::keyClicks(Child<QLineEdit>(&page, kEasyFile), Q(U16(file)));
    QCOMPARE(field->text(), besideTheFile ? Q(U16(proposed)) : defaultFolder ? Q(U16(folder)) : QString());
    if (chooser >= 0) {
      m_host->dialogs.AddFileAnswer(chooser == 1 ? std::optional<std::u16string>(U16(other)) : std::nullopt);
    }
    QVERIFY(RunRequest(page));

    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(!asked.empty() || chooser == 0);
    size_t next = 0;
    if (chooser >= 0) {
      QCOMPARE(asked[0].kind, ScriptedDialogServices::Asked::Kind::OpenFile);
      QCOMPARE(asked[0].file.caption, EasyText(36).text);
      QCOMPARE(asked[0].file.initialName, defaultFolder ? U16(folder) : U16(file.parent_path()));
      QVERIFY(asked[0].file.filter.find(u"*.xades") != std::u16string::npos);
      next = 1;
    }
    const fs::path signatureFile = besideTheFile ? proposed : other;
    if (chooser == 0) {
      QCOMPARE(asked.size(), size_t{1});
      QCOMPARE(frametest::ReadFile(signatureFile), before);
      QVERIFY(!fs::exists(file.string() + ".xades"));
      QVERIFY(HistoryEntries().empty());
      QCOMPARE(Child<QLineEdit>(&page, kEasyFile)->text(), Q(U16(file)));
      page.close();
      return;
    }
    // Added to that file and nothing else asked: signed, never "could not be saved there".
    QCOMPARE(asked.size(), next + 1);
    QCOMPARE(asked[next].message.text, EasyText(52).text);
    const std::string text = frametest::ReadFile(signatureFile);
    const std::vector<std::string> ids = SignatureIds(text);
    QCOMPARE(ids.size(), size_t{2});
    // Checked with the signed file beside the signature file, where verification looks for it.
    if (signatureFile.parent_path() != file.parent_path()) {
      fs::copy_file(file, signatureFile.parent_path() / file.filename());
    }
    CheckVerifies(signatureFile, ids);
    QVERIFY(m_fixture->LogText().find("nMode2=4 ") != std::string::npos);
    QCOMPARE(HistoryEntries().size(), size_t{1});
    page.close();
  }

  void unwritableSignatureFolder_data() {
    QTest::addColumn<bool>("chooseAnother");
    QTest::newRow("save dialog cancelled") << false;
    QTest::newRow("another file chosen") << true;
  }

  // A signature file that cannot be written: text 47, then the save dialog. Cancelled: text 48,
  // no history, the earlier file byte for byte as it was; another file chosen: written there.
  void unwritableSignatureFolder() {
    QFETCH(bool, chooseAnother);
    const fs::path file = WriteDocument("pdf");
    const fs::path folder = m_work->path() / "zamkniety";
    fs::create_directories(folder);
    const fs::path signatureFile = folder / "umowa.pdf.xades";
    const std::string earlier = "<wczesniejszy>podpis</wczesniejszy>\r\n";
    frametest::WriteBytes(signatureFile, earlier);
    const fs::path another = m_work->path() / "inny.xades";
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    Child<QLineEdit>(&page, kEasyFile)->setText(Q(U16(file)));
    Child<QLineEdit>(&page, kEasySignatureFile)->setText(Q(U16(signatureFile)));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);  // replace the earlier file
    m_host->dialogs.AddFileAnswer(chooseAnother ? std::optional<std::u16string>(U16(another)) : std::nullopt);
    {
      UnwritableFolder locked(folder);
      QVERIFY(locked.Done());
      QVERIFY(RunRequest(page));
    }
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(asked.size() >= 3);
    QCOMPARE(asked[0].message.text, EasyText(33).text);
    // Said as a warning, with the system's reason.
    QCOMPARE(asked[1].message.text,
             EasyText(47).text + u"\r\n" + U16(std::string(std::strerror(::geteuid() == 0 ? EPERM : EACCES))));
    QCOMPARE(asked[1].message.caption, EasyText(34).text);
    QCOMPARE(asked[1].message.icon, MessageIcon::Warning);
    QCOMPARE(asked[2].kind, ScriptedDialogServices::Asked::Kind::SaveFile);
    QCOMPARE(asked[2].file.defaultExtension, std::u16string(u"xades"));
    // Proposed in the signed file's folder, under the field's name.
    QCOMPARE(Q(asked[2].file.initialName), Q(U16(file.parent_path() / "umowa.pdf.xades")));
    QCOMPARE(frametest::ReadFile(signatureFile), earlier);
    if (chooseAnother) {
      // The last word names the place the signature went.
      QCOMPARE(asked.back().message.text, EasyText(52).text + u"\n" + U16(another));
      CheckVerifies(another, SignatureIds(frametest::ReadFile(another)));
      QCOMPARE(HistoryEntries().size(), size_t{1});
    } else {
      QCOMPARE(asked.size(), size_t{4});
      QCOMPARE(asked[3].message.text, EasyText(48).text);
      QCOMPARE(asked[3].message.icon, MessageIcon::Error);
      QVERIFY(HistoryEntries().empty());
      QCOMPARE(Child<QLineEdit>(&page, kEasySignatureFile)->text(), Q(U16(signatureFile)));
    }
    page.close();
  }

  void nameTooLongForTheFolder_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("save dialog cancelled") << int{kCancelled};
    QTest::newRow("another file chosen") << int{kAnotherFile};
    QTest::newRow("the name proposed taken") << int{kProposedName};
  }

  // A file whose name fills the file system's limit: its signature file's name cannot be, which
  // is told (with the system's reason) before anything is signed or any server asked; the save
  // dialog opens in the signed file's folder with a name that fits. Cancelled: the request ends
  // saying nothing was saved, the authority never asked, the field as it was; another file
  // chosen, or the name proposed (which fills the limit) taken as it is: the stamped signature
  // is written there and the last word names it.
  void nameTooLongForTheFolder() {
    QFETCH(int, answer);
    const std::string tag = RandomTag("dluga-nazwa");
    SetServers({{ServerUrl(tag), "", ""}});
    const std::string name = pagetest::NameFillingTheLimit(".pdf");
    QCOMPARE(name.size(), size_t{255});
    const fs::path file = m_work->WriteFile(name, "%PDF-1.4\n% Decyzja\n%%EOF\n");
    const std::u16string proposal =
        FittingSignatureProposal(U16(file), U16(file.string() + ".xades"));
    const fs::path another = answer == kProposedName ? fs::path(NarrowFromWide(proposal))
                                                     : m_work->path() / "decyzja.xades";
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    ReadyToSign(page, 3, file);
    auto* field = Child<QLineEdit>(&page, kEasySignatureFile);
    QCOMPARE(field->text(), Q(U16(file.string() + ".xades")));
    m_host->dialogs.AddFileAnswer(answer != kCancelled ? std::optional<std::u16string>(U16(another))
                                                       : std::nullopt);
    QVERIFY(RunRequest(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(asked.size() >= 3);
    QCOMPARE(asked[0].message.text,
             EasyText(47).text + u"\r\n" + U16(std::string(std::strerror(ENAMETOOLONG))));
    QCOMPARE(asked[1].kind, ScriptedDialogServices::Asked::Kind::SaveFile);
    const std::u16string proposed = asked[1].file.initialName;
    QCOMPARE(Q(FolderOf(proposed)), Q(U16(file.parent_path())));
    QCOMPARE(Q(proposed), Q(proposal));
    QVERIFY(proposed.ends_with(u".pdf.xades") || proposed.ends_with(u".xades"));
    QVERIFY(NarrowFromWide(FileNameOf(proposed)).size() <= 255);
    QVERIFY(NameFitsFolder(proposed));
    if (answer == kCancelled) {
      QCOMPARE(asked.size(), size_t{3});
      QCOMPARE(asked[2].message.text, EasyText(48).text);
      QVERIFY(!TsaLogMentions("/tsa/" + tag));
      QVERIFY(HistoryEntries().empty());
      QCOMPARE(field->text(), Q(U16(file.string() + ".xades")));
      page.close();
      return;
    }
    QVERIFY(TsaLogMentions("/tsa/" + tag));
    QCOMPARE(asked.back().message.text, EasyText(52).text + u"\n" + U16(another));
    QVERIFY(fs::exists(another));
    CheckVerifies(another, SignatureIds(frametest::ReadFile(another)));
    QCOMPARE(HistoryEntries().size(), size_t{1});
    page.close();
  }

  // When no worker can be started (here: no address room for a thread's stack), the page says
  // so and is idle again; nothing is stamped or written.
  void workerThatCannotStart() {
    const std::string tag = RandomTag("no-worker");
    SetServers({{ServerUrl(tag), "", ""}});
    const fs::path file = WriteDocument("pdf");
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    ReadyToSign(page, 3, file);
    {
      NoWorkerThreads noThreads;
      page.OnBnClickedButton1();
    }
    QVERIFY(!page.StageRunning());
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0], EasyText(49).text);
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QPushButton>(&page, kEasySign)->isEnabled());
    QVERIFY(!fs::exists(file.string() + ".xades"));
    QVERIFY(!TsaLogMentions("/tsa/" + tag));
    page.close();
  }

  // While a stage runs the page's controls and the main window's sections are off; the sign
  // button stops the stage.
  void controlsOffWhileAStageRuns() {
    const std::string tag = RandomTag("running");
    SetServers({{ServerUrl(tag), "", ""}});
    const fs::path file = WriteDocument("pdf");
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    ReadyToSign(page, 3, file);
    page.OnBnClickedButton1();
    QVERIFY(page.StageRunning());
    QVERIFY(!m_host->navigation);
    for (const char* name : {kEasyFile, kEasyTsaList, kEasyChange, kEasyAdvanced}) {
      QVERIFY2(!Child<QWidget>(&page, name)->isEnabled(), name);
    }
    QVERIFY(Child<QPushButton>(&page, kEasySign)->isEnabled());
    QCOMPARE(Child<QPushButton>(&page, kEasySign)->text(), Q(AdvText(51).text));
    QTRY_VERIFY_WITH_TIMEOUT(!page.StageRunning(), kz4test::kWaitDeadlineMs);
    QVERIFY(m_host->navigation);
    QVERIFY(fs::exists(file.string() + ".xades"));
    page.close();
  }

  // A page that goes away while its stage waits for a server that never answers stops the wait
  // and joins the worker: once it is gone the worker has ended as stopped, without a box, and
  // nothing is saved by a page that no longer exists.
  void pageGoingAwayJoinsItsWorker() {
    pagetest::SilentTimeStampServer silent;
    QVERIFY(silent.Listening());
    SetServers({{silent.Url(), "", ""}});
    const fs::path file = WriteDocument("pdf");
    {
      CPropertyEasy page(*m_host, nullptr);
      page.show();
      ReadyToSign(page, 3, file);
      page.OnBnClickedButton1();
      QVERIFY(page.StageRunning());
      QVERIFY(silent.RequestArrived());
      page.close();
    }
    QVERIFY(m_fixture->LogText().find("end RunSignStage 4.18 -1") != std::string::npos);
    QVERIFY(AskedTexts(m_host->dialogs).empty());
    QVERIFY(!fs::exists(file.string() + ".xades"));
    QVERIFY(HistoryEntries().empty());
  }

  void checkValidationData_data() {
    QTest::addColumn<QString>("certificates");  // kinds, and after ":" the subject/issuer names
    QTest::addColumn<QString>("crls");          // kinds of the ordered CRLs
    QTest::addColumn<QString>("ocsps");         // kinds of the ordered OCSP answers
    QTest::addColumn<int>("verdict");           // 0 complete, 1 chains, 2 revocation data
    QTest::addColumn<QString>("uncovered");     // subjects without revocation data
    // Names: S signer, I intermediate, R root, T authority, J the authority's own CA, Q its root.
    QTest::newRow("two chains, each with its root") << "0:S/I 2:I/R 3:R/R 1:T/I 2:I/R 3:R/R" << "0 1 2 3 4 5" << "" << 0 << "";
    QTest::newRow("authority under the signer's intermediate") << "0:S/I 2:I/R 3:R/R 1:T/I" << "0 1 2 3" << "" << 0 << "";
    QTest::newRow("authority's CA under the shared root") << "0:S/I 2:I/R 3:R/R 1:T/J 2:J/R" << "0 1 2 3 4" << "" << 0 << "";
    QTest::newRow("chains of their own") << "0:S/I 2:I/R 3:R/R 1:T/J 2:J/Q 3:Q/Q" << "0 1 2 3 4 5" << "" << 0 << "";
    QTest::newRow("authority's chain lacks its root") << "0:S/I 2:I/R 3:R/R 1:T/J 2:J/Q" << "0 1 2 3 4" << "" << 1 << "";
    QTest::newRow("no authority") << "0:S/I 2:I/R 3:R/R" << "0 1 2" << "" << 1 << "";
    QTest::newRow("signer's chain lacks its root") << "0:S/I 2:I/R 1:T/I" << "0 1 2" << "" << 1 << "";
    QTest::newRow("signer not first") << "2:I/R 0:S/I 3:R/R 1:T/I" << "0 1 2 3" << "" << 1 << "";
    QTest::newRow("an other certificate") << "0:S/I 2:I/R 3:R/R 1:T/I -1:X/Y" << "0 1 2 3 4" << "" << 1 << "";
    QTest::newRow("two authorities in a row") << "0:S/I 2:I/R 3:R/R 1:T/I 1:U/I" << "0 1 2 3 4" << "" << 1 << "";
    QTest::newRow("three roots") << "0:S/I 3:I/I 1:T/J 3:J/J 1:U/K 3:K/K" << "0 1 2 3 4 5" << "" << 1 << "";
    QTest::newRow("no certificates") << "" << "" << "" << 1 << "";
    // A self-signed root is trusted as it stands: nothing need answer for it.
    QTest::newRow("no CRL for the roots") << "0:S/I 2:I/R 3:R/R 1:T/I 2:I/R 3:R/R" << "0 1 3 4" << "" << 0 << "";
    QTest::newRow("the authority's CA without a CRL") << "0:S/I 2:I/R 3:R/R 1:T/J 2:J/Q 3:Q/Q" << "0 1 2 3 5" << "" << 2 << "J";
    QTest::newRow("a CRL of no certificate") << "0:S/I 2:I/R 3:R/R 1:T/I" << "0 1 2 -1" << "" << 2 << "T";
    // A value that covers nothing takes nothing away.
    QTest::newRow("a CRL too many") << "0:S/I 2:I/R 3:R/R 1:T/I" << "0 1 2 3 -1" << "" << 0 << "";
    QTest::newRow("no revocation data") << "0:S/I 2:I/R 3:R/R 1:T/I" << "" << "" << 2 << "S I T";
    // OCSP answers count as CRLs do.
    QTest::newRow("OCSP answers only") << "0:S/I 2:I/R 3:R/R 1:T/I" << "" << "0 1 3" << 0 << "";
    QTest::newRow("OCSP for the signer, CRLs for the rest") << "0:S/I 2:I/R 3:R/R 1:T/I" << "1 2 3" << "0" << 0 << "";
    QTest::newRow("OCSP for the end certificates, CRL for the CA") << "0:S/I 2:I/R 3:R/R 1:T/I" << "1" << "0 3" << 0 << "";
    QTest::newRow("OCSP answers without the intermediate") << "0:S/I 2:I/R 3:R/R 1:T/I" << "" << "0 3 -1" << 2 << "I";
    QTest::newRow("mixed, the authority left out") << "0:S/I 2:I/R 3:R/R 1:T/I" << "1" << "0" << 2 << "T";
  }

  // The check of embedded validation data over ordered lists: a CRL or an OCSP answer at a
  // certificate's position covers it; the certificates left uncovered are named.
  void checkValidationData() {
    QFETCH(QString, certificates);
    QFETCH(QString, crls);
    QFETCH(QString, ocsps);
    QFETCH(int, verdict);
    QFETCH(QString, uncovered);
    SignatureValidationData data;
    for (const QString& item : certificates.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QStringList parts = item.split(QRegularExpression("[:/]"));
      ValidationDataItem certificate;
      certificate.kind = parts[0].toInt();
      certificate.subjectName = U16(parts[1].toStdString());
      certificate.subjectParts = {"CN", parts[1].toStdString()};
      certificate.issuerParts = {"CN", parts[2].toStdString()};
      data.certificates.push_back(certificate);
    }
    for (auto [kinds, list] : {std::pair{crls, &data.crls}, std::pair{ocsps, &data.ocsps}}) {
      for (const QString& kind : kinds.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ValidationDataItem value;
        value.kind = kind.toInt();
        list->push_back(value);
      }
    }
    QCOMPARE(static_cast<int>(JudgeValidationData(data.certificates, data.crls, data.ocsps, data.signatureTime)), verdict);
    QCOMPARE(static_cast<int>(data.Verdict()), verdict);
    if (verdict != 1) {
      QCOMPARE(Q(data.UncoveredNames()), QString(uncovered).replace(QLatin1Char(' '), QStringLiteral("\r\n")));
    }
  }

  // The page's check over the validation data the engine writes for a signature time-stamped by
  // the loopback authority, whose chain shares the signer's CA: each certificate and CRL is
  // written once, and the values are complete, without a message, and verify; with the
  // authority's certificate taken out the page asks whether to keep them, naming the chains (text
  // 50); with the CRLs taken out it names the certificates no OCSP answer covers.
  void checkValidationDataOfEngineValues() {
    const std::vector<uint8_t> signer = StoreValidationDataSigner();
    const std::string tag = RandomTag("engine-values");
    KZ4XAdES x;
    const std::string thumbprint = xltest::Sha1Thumbprint(m_xlSigner.der);
    QVERIFY(x.SetCertificateSHA1_2(thumbprint.c_str()));
    QVERIFY(x.SetXMLToSign(1, "", "<umowa nr=\"5\"/>"));
    QVERIFY(x.SignEx(0, "", "", 1, 0, 2));
    QVERIFY(x.SignXadesT(0x20, nullptr, ServerUrl(tag).c_str(), nullptr, nullptr));
    QVERIFY(x.AddXadesXL(0, "", 0, ""));
    const std::string extended = engtest::Signed(x);
    for (const char* name : {"xades:EncapsulatedX509Certificate", "xades:EncapsulatedCRLValue"}) {
      std::vector<std::string> values = xltest::ElementTexts(extended, name);
      QVERIFY2(values.size() >= 2, name);
      std::sort(values.begin(), values.end());
      QVERIFY2(std::adjacent_find(values.begin(), values.end()) == values.end(), name);
    }
    const std::u16string complete = WideFromNarrow(extended);
    CPropertyEasy page(*m_host, nullptr);
    QVERIFY(page.CheckValidationData(complete, 0));
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
    KZ4XAdES verifier;
    QVERIFY(verifier.SetSignatureFile(1, extended.c_str()));
    bool valid = false;
    QVERIFY(verifier.VerifySignature(0, &valid));
    QVERIFY(valid);
    // Without the authority's certificate (the last value) the chains are incomplete.
    const std::u16string cut = WithoutElement(complete, complete.rfind(u"<xades:EncapsulatedX509Certificate"),
                                              u"</xades:EncapsulatedX509Certificate>");
    QVERIFY(!cut.empty());
    // Asked whether to keep them, with the chains named as missing; not kept.
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QVERIFY(!page.CheckValidationData(cut, 0));
    const std::u16string keep = g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][38].text;
    QCOMPARE(AskedTexts(m_host->dialogs), std::vector<std::u16string>{EasyText(50).text + u"\r\n\r\n" + keep});
    QCOMPARE(m_host->dialogs.AskedSoFar()[0].message.icon, MessageIcon::Warning);
    QCOMPARE(m_host->dialogs.AskedSoFar()[0].message.buttons, MessageButtons::YesNo);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(page.CheckValidationData(cut, 0));
    // Without its CRLs, each certificate below the root is named.
    const std::u16string withoutCrls =
        WithoutElement(complete, complete.find(u"<xades:CRLValues"), u"</xades:CRLValues>");
    QVERIFY(!withoutCrls.empty());
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QVERIFY(!page.CheckValidationData(withoutCrls, 0));
    const std::u16string named = AskedTexts(m_host->dialogs).back();
    QVERIFY(named.starts_with(g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][37].text));
    QVERIFY(named.ends_with(keep));
    QVERIFY(named.find(u"KZ4 Test Intermediate CA") != std::u16string::npos);
    QVERIFY(named.find(u"KZ4 Test Root CA") == std::u16string::npos);
    // The signer's OCSP answer from the loopback responder still covers it.
    QVERIFY(extended.find("<xades:OCSPValues") != std::string::npos);
    QVERIFY(named.find(u"Podpis Prosty") == std::u16string::npos);
  }

  void incompleteValidationDataRequest_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("keep");
    QTest::newRow("contract/ invoice, not kept") << 1 << false;
    QTest::newRow("contract/ invoice, kept") << 1 << true;
    QTest::newRow("normative act, not kept") << 4 << false;
  }

  // A kind with validation data while no CRL is in the stores and none can be fetched (the test
  // PKI's distribution points name a loopback port nobody listens on): the signer's answer from
  // the loopback responder covers it, the intermediate stays without revocation data. After the
  // stamp's announcement the page asks whether to keep the data, naming the intermediate. No:
  // no signature file, no history, the page says that the file was not signed, the request still
  // filled in. Yes: the file is written with the OCSP answer and without CRLs, and the page says
  // it signed it.
  void incompleteValidationDataRequest() {
    QFETCH(int, kind);
    QFETCH(bool, keep);
    QVERIFY(UseStampServers(RandomTag("incomplete")));
    const std::vector<uint8_t> signer = StoreValidationDataSigner(false);
    QVERIFY(!signer.empty());
    const fs::path file = WriteDocument("pdf");
    const fs::path signatureFile = file.string() + ".xades";
    CPropertyEasy page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(signer, DescriptionOf(signer));
    frametest::ClickCheck(*KindRadio(&page, kind));
    QTest::keyClicks(Child<QLineEdit>(&page, kEasyFile), Q(U16(file)));
    ChooseServer(page, 0);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    m_host->dialogs.AddMessageAnswer(keep ? MessageAnswer::Yes : MessageAnswer::No);
    QVERIFY(RunRequest(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{3});
    QCOMPARE(asked[0].message.text, FacadeText(2).text);
    const MessageRequest& question = asked[1].message;
    QVERIFY(question.text.starts_with(g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][37].text + u"\r\n"));
    QVERIFY(question.text.ends_with(u"\r\n\r\n" + g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][38].text));
    QVERIFY(question.text.find(u"KZ4 Test Intermediate CA") != std::u16string::npos);
    QVERIFY(question.text.find(u"Podpis Prosty") == std::u16string::npos);
    QCOMPARE(question.icon, MessageIcon::Warning);
    QCOMPARE(question.buttons, MessageButtons::YesNo);
    QVERIFY(Child<QPushButton>(&page, kEasySign)->isEnabled());
    if (!keep) {
      QCOMPARE(asked[2].message.text, g_pScreenTexts[ScreenTextKind::PropageConfSign][15].text);
      QCOMPARE(asked[2].message.caption, EasyText(34).text);
      QCOMPARE(asked[2].message.icon, MessageIcon::Information);
      QVERIFY(!fs::exists(signatureFile));
      QVERIFY(HistoryEntries().empty());
      QCOMPARE(Child<QLineEdit>(&page, kEasyFile)->text(), Q(U16(file)));
      page.close();
      return;
    }
    QCOMPARE(asked[2].message.text, EasyText(52).text);
    const std::string text = frametest::ReadFile(signatureFile);
    QVERIFY(text.find("<xades:CertificateValues") != std::string::npos);
    QVERIFY(text.find("<xades:OCSPValues") != std::string::npos);
    QVERIFY(text.find("<xades:CRLValues") == std::string::npos);
    QCOMPARE(JudgeSignatureValidationData(U16(text), 0), ValidationDataVerdict::RevocationDataIncomplete);
    QCOMPARE(HistoryEntries().size(), size_t{1});
    page.close();
  }

  // ---- Pictures ----

  // The page with a certificate chosen, in Polish, English and Russian: for a contract (the
  // time-stamp group shown) and for any file with a commitment type.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();  // as the program's application has it
    SetServers({{"https://tsa.example.pl/tsp", "jan.kowalski", "tajne"}, {"http://127.0.0.1:1/tsa", "", ""}});
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      for (const int kind : {1, 0}) {
        CPropertyEasy page(*m_host, nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
        page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
        frametest::ClickCheck(*KindRadio(&page, kind));
        Child<QLineEdit>(&page, kEasyFile)->setText(QStringLiteral("/home/jan/Dokumenty/umowa-5-2026.pdf"));
        if (kind == 0) {
          frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyCommitment));
          frametest::ClickCheck(*CommitmentRadio(&page, 2));
          frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyTimeStamp));
        }
        // Every caption fits its control.
        for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
          if (button->isVisible()) {
            QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->objectName() + ": " + button->text()));
          }
        }
        const QString file = QStringLiteral("%1/simple-signing-kind%2-%3.png").arg(folder).arg(kind).arg(QLatin1String(suffix));
        QVERIFY(page.grab().save(file));
        page.close();
      }
      // Any file as the page opens, time stamp ticked: the server it will ask is shown.
      CPropertyEasy stamped(*m_host, nullptr);
      stamped.show();
      QVERIFY(QTest::qWaitForWindowExposed(&stamped, kz4test::kWaitDeadlineMs));
      frametest::ClickCheck(*Child<QCheckBox>(&stamped, kEasyTimeStamp));
      QVERIFY(stamped.grab().save(QStringLiteral("%1/simple-signing-stamp-ticked-%2.png").arg(folder, QLatin1String(suffix))));
      stamped.close();
    }
    // Waiting for a time-stamp server that does not answer, then stopped.
    pagetest::SilentTimeStampServer silent;
    QVERIFY(silent.Listening());
    SetServers({{silent.Url(), "", ""}});
    const fs::path document = WriteDocument("pdf");
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      CPropertyEasy page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      ReadyToSign(page, 0, document);
      frametest::ClickCheck(*Child<QCheckBox>(&page, kEasyTimeStamp));
      auto* sign = Child<QPushButton>(&page, kEasySign);
      QTest::mouseClick(sign, Qt::LeftButton);
      QVERIFY(page.StageRunning());
      QVERIFY2(frametest::CaptionFits(*sign), qPrintable(sign->text()));
      auto* status = Child<QLabel>(&page, kEasyStageStatus);
      QVERIFY(status->heightForWidth(status->width()) <= status->height());
      QVERIFY(page.grab().save(QStringLiteral("%1/simple-signing-waiting-%2.png").arg(folder, QLatin1String(suffix))));
      QTest::mouseClick(sign, Qt::LeftButton);
      QVERIFY(QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kWaitDeadlineMs));
      page.close();
    }
    // A tax declaration the XML reader refuses: the reader's reason and what to do.
    const fs::path cp1250 = m_work->WriteFile("pit-37-cp1250.xml", "<Deklaracja><Podatnik>Za\xbf\xf3\xb3\xe6</Podatnik></Deklaracja>\n");
    const fs::path xhtml = m_work->WriteFile(
        "pit-37.xhtml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
        "<p>Kwota:&nbsp;1250.00</p></body></html>\n");
    const fs::path undefinedByte = m_work->WriteFile(
        "pit-37-0x81.xml", "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<Deklaracja><Kwota>12\x81" "50</Kwota></Deklaracja>\n");
    const fs::path html = m_work->WriteFile(
        "pit-37.html", "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>PIT-37</title></head><body>"
                       "<p>Kwota: 1250.00<br></p></body></html>\n");
    std::string unmarked;
    for (const char c : std::string_view("<Deklaracja><Kwota>1250.00</Kwota></Deklaracja>\n")) {
      unmarked += c;
      unmarked += '\0';
    }
    const fs::path utf16 = m_work->WriteFile("pit-37-utf16.xml", unmarked);
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      for (const auto& [file, stem] :
           {std::pair{cp1250, "encoding"}, std::pair{xhtml, "entity"}, std::pair{undefinedByte, "undefined-byte"},
            std::pair{html, "html"}, std::pair{utf16, "utf16-without-mark"}}) {
        const size_t before = m_host->dialogs.AskedCount();
        CPropertyEasy page(*m_host, nullptr);
        page.show();
        ReadyToSign(page, 2, file);
        QVERIFY(RunRequest(page));
        page.close();
        const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
        QCOMPARE(asked.size(), before + 1);
        QMessageBox box(QMessageBox::Critical, Q(asked.back().message.caption), Q(asked.back().message.text), QMessageBox::Ok);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
        QVERIFY(box.grab().save(QStringLiteral("%1/simple-signing-refused-xml-%2-%3.png")
                                    .arg(folder, QLatin1String(stem), QLatin1String(suffix))));
        box.close();
      }
    }
    frametest::UseLanguage(0);
  }

 private:
  // The document to sign: a small PDF or an XML tax form, in the test's folder.
  fs::path WriteDocument(const QString& kind) {
    if (kind == QLatin1String("xml")) {
      return m_work->WriteFile("pit-37.xml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Deklaracja><Podatnik>Jan Kowalski</Podatnik>"
                               "<Kwota>1250.00</Kwota></Deklaracja>\n");
    }
    return m_work->WriteFile("umowa nr 5.pdf", "%PDF-1.4\n% Umowa nr 5/2026, zażółć\n%%EOF\n");
  }

  // The test PKI's signer as the page's certificate, the kind chosen and the file typed.
  void ReadyToSign(CPropertyEasy& page, int kind, const fs::path& file) {
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    frametest::ClickCheck(*KindRadio(&page, kind));
    Child<QLineEdit>(&page, kEasyFile)->setText(Q(U16(file)));
  }

  // The text without the element that starts at `at` and ends with `endTag`; empty when either
  // is not there.
  static std::u16string WithoutElement(std::u16string text, size_t at, std::u16string_view endTag) {
    const size_t end = at == std::u16string::npos ? at : text.find(endTag, at);
    if (end == std::u16string::npos) {
      return {};
    }
    return text.erase(at, end + endTag.size() - at);
  }

  // Presses "Sign" and waits until no stage runs any more.
  bool RunRequest(CPropertyEasy& page) {
    page.OnBnClickedButton1();
    return QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kRunDeadlineMs);
  }

  void ChooseServer(CPropertyEasy& page, int index) {
    Child<QComboBox>(&page, kEasyTsaList)->setCurrentIndex(index);
    page.OnCbnSelchangeCombo6();
  }
};

QTEST_MAIN(SimpleSigningPageTest)
#include "SimpleSigningPageTest.moc"
