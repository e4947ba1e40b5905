// The advanced signing page under the offscreen platform: the modes its rows offer, the proposed
// signature file, the language of the rows, the checks of the sign button as a table, the
// certificate handed between the signing pages, then whole runs with the signer's key in a
// store of the test's own, settings and history in a temporary data folder and the loopback
// time-stamp authority, OCSP responder and HTTP server, every written file checked by xmlsec1,
// xadesjs and the engine, with SHA-1 and with SHA-256 configured. Run with the argument
// "screenshot" under xvfb-run, it writes pictures of the page in Polish, English and Russian into
// the folder KZ4_CERTIFICATE_SCREENSHOTS names.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "CEditList.h"
#include "CKorvandelDlg.h"
#include "CPropertyAdvSign.h"
#include "CPropertyEasy.h"
#include "CurrentScreenTexts.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "QtDialogServices.h"
#include "QtText.h"
#include "QtTranslations.h"
#include "SignJob.h"
#include "SigningPageTestSupport.h"
#include "SigningPages.h"
#include "SigningPaths.h"
#include "SigningRunTestSupport.h"
#include "WaitDeadline.h"

namespace {

using frametest::Child;
using frametest::Q;
using namespace pagetest;

const TextEntry& AdvText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyAdvSign][entry]; }
const TextEntry& EasyText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasy][entry]; }

const std::u16string kEpesCaption = u"Podpis XAdES-EPES";
const std::u16string kBadOid = u"Podana wartość OID jest nieprawidłowa";
const std::u16string kBadUrl = u"Podana wartość URL jest nieprawidłowa";

const std::string kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
const std::string kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

// The part of the document from the signature with the Id on.
std::string SignatureFrom(const std::string& text, const std::string& id) {
  const size_t at = text.find("Id=\"" + id + "\"");
  return at == std::string::npos ? std::string() : text.substr(at);
}

// The digest algorithms of the signed references of a signature's text, and its signature method.
std::vector<std::string> DigestMethods(const std::string& signature) {
  const std::string signedInfo = signature.substr(0, signature.find("</ds:SignedInfo>"));
  std::vector<std::string> methods;
  const std::regex digest("<ds:DigestMethod Algorithm=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(signedInfo.begin(), signedInfo.end(), digest); it != std::sregex_iterator();
       ++it) {
    methods.push_back((*it)[1]);
  }
  return methods;
}

// Every line of the page's program log that starts the file-list worker.
size_t SigningWorkersStarted(const std::string& log) { return Occurrences(log, "start CPropertyAdvSign AdvRead"); }

}  // namespace

class AdvancedSigningPageTest : public SigningPageTest {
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

  void rowModes_data() {
    QTest::addColumn<QString>("file");     // "plain", "xml", "signed"
    QTest::addColumn<QString>("offered");  // the modes of the drop-down, in order
    QTest::newRow("a file that is not XML") << "plain" << "33";
    QTest::newRow("XML without a signature") << "xml" << "34 33 35";
    QTest::newRow("a signed document") << "signed" << "33 35";
  }

  // A new row shows mode 33; its drop-down offers the modes the file's form allows, and a choice
  // there sets the row's mode.
  void rowModes() {
    QFETCH(QString, file);
    QFETCH(QString, offered);
    const fs::path path = WriteInput(file, "dokument");
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    page.AddFile(U16(path));
    QCOMPARE(page.RowCount(), 1);
    QCOMPARE(page.ModeOfRow(0), RowMode::File);
    auto* list = Child<CEditList>(&page, kAdvFileList);
    QCOMPARE(list->CellText(0, 0), Q(U16(path)));
    QCOMPARE(list->CellText(0, 1), Q(AdvText(33).text));
    QStringList modes;
    for (RowMode mode : page.OfferedModes(0)) {
      modes << QString::number(static_cast<int>(mode));
    }
    QCOMPARE(modes.join(QLatin1Char(' ')), offered);
    // The drop-down of the cell offers the same, in the page's language.
    list->OnClick(0, 1);
    auto* editor = qobject_cast<QComboBox*>(list->OpenEditor());
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->count(), static_cast<int>(page.OfferedModes(0).size()));
    for (int i = 0; i < editor->count(); ++i) {
      QCOMPARE(editor->itemText(i), Q(AdvText(static_cast<int>(page.OfferedModes(0)[static_cast<size_t>(i)])).text));
    }
    // Choosing the last choice makes it the row's mode.
    const RowMode last = page.OfferedModes(0).back();
    list->OnEndLabelEdit(0, 1, editor->itemText(editor->count() - 1));
    QCOMPARE(page.ModeOfRow(0), last);
    QCOMPARE(list->CellText(0, 1), Q(AdvText(static_cast<int>(last)).text));
    page.close();
  }

  void signatureFileProposal_data() {
    QTest::addColumn<int>("useFolder");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("addToFile");  // box 1021 ticked before the first row
    QTest::addColumn<QString>("proposed");  // "<path>" for the row's path, "<name>" for its name
    QTest::newRow("default folder off") << 0 << "/srv/podpisy" << false << "<path>.xades";
    QTest::newRow("default folder") << 1 << "/srv/podpisy" << false << "/srv/podpisy/<name>.xades";
    QTest::newRow("default folder with a closing /") << 1 << "/srv/podpisy/" << false << "/srv/podpisy/<name>.xades";
    QTest::newRow("adding to a signature file") << 1 << "/srv/podpisy" << true << "";
  }

  // The first row proposes the signature file (in the default folder when that is on); a second
  // row, or the first while box 1021 is ticked, leaves edit 1005 as it is.
  void signatureFileProposal() {
    QFETCH(int, useFolder);
    QFETCH(QString, folder);
    QFETCH(bool, addToFile);
    QFETCH(QString, proposed);
    m_host->app.m_bUseDefaultFolder = useFolder;
    m_host->app.m_strDefaultFolder = ToU16(folder);
    const fs::path first = WriteInput("plain", "umowa");
    const fs::path second = WriteInput("xml", "aneks");
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    auto* signatureFile = Child<QLineEdit>(&page, kAdvSignatureFile);
    QCOMPARE(signatureFile->text(), useFolder != 0 ? folder : QString());
    if (addToFile) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvAddToFile));
    }
    page.AddFile(U16(first));
    QString expected = proposed;
    expected.replace(QLatin1String("<path>"), Q(U16(first))).replace(QLatin1String("<name>"), Q(U16(first.filename())));
    if (expected.isEmpty()) {
      expected = folder;  // as the page started
    }
    QCOMPARE(signatureFile->text(), expected);
    page.AddFile(U16(second));
    QCOMPARE(signatureFile->text(), expected);
    page.close();
  }

  // The add button takes the file the open dialog gives; a cancelled dialog adds nothing. The
  // remove button asks with the row's path; rows below keep their drop-downs.
  void addAndRemoveRows() {
    const fs::path plain = WriteInput("plain", "umowa");
    const fs::path xml = WriteInput("xml", "faktura");
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    m_host->dialogs.AddFileAnswer(std::nullopt);
    page.OnBnClickedButton1();
    QCOMPARE(page.RowCount(), 0);
    m_host->dialogs.AddFileAnswer(U16(plain));
    page.OnBnClickedButton1();
    m_host->dialogs.AddFileAnswer(U16(xml));
    page.OnBnClickedButton1();
    QCOMPARE(page.RowCount(), 2);
    auto* list = Child<CEditList>(&page, kAdvFileList);
    // Nothing selected.
    page.OnBnClickedButton4();
    QCOMPARE(m_host->dialogs.AskedSoFar().back().message.text, AdvText(57).text);
    list->selectRow(0);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    page.OnBnClickedButton4();
    const MessageRequest asked = m_host->dialogs.AskedSoFar().back().message;
    QCOMPARE(asked.text, AdvText(60).text + U16(plain));
    QCOMPARE(asked.buttons, MessageButtons::YesNo);
    QCOMPARE(page.RowCount(), 2);
    list->selectRow(0);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    page.OnBnClickedButton4();
    QCOMPARE(page.RowCount(), 1);
    QCOMPARE(list->CellText(0, 0), Q(U16(xml)));
    // The XML row moved up and still offers its three modes.
    list->OnClick(0, 1);
    auto* editor = qobject_cast<QComboBox*>(list->OpenEditor());
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->count(), 3);
    QCOMPARE(editor->itemText(0), Q(AdvText(34).text));
    list->OnEndLabelEdit(0, 1, std::nullopt);
    page.close();
  }

  // A language switch relabels every row by its mode; the modes stay what they were.
  void languageRelabelsRows() {
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    page.AddFile(U16(WriteInput("plain", "a")));
    page.AddFile(U16(WriteInput("xml", "b")));
    page.AddFile(U16(WriteInput("xml", "c")));
    page.SetRowMode(1, RowMode::Enveloping);
    page.SetRowMode(2, RowMode::Xml);
    const RowMode modes[] = {RowMode::File, RowMode::Enveloping, RowMode::Xml};
    auto* list = Child<CEditList>(&page, kAdvFileList);
    QCOMPARE(Child<QPushButton>(&page, kAdvSign)->text(), QStringLiteral("Podpisz"));
    for (const int language : {2, 1, 0}) {
      frametest::UseLanguage(language);
      page.SetLanguageTexts();
      for (int row = 0; row < 3; ++row) {
        QCOMPARE(page.ModeOfRow(row), modes[row]);
        QCOMPARE(list->CellText(row, 1), Q(AdvText(static_cast<int>(modes[row])).text));
      }
      QCOMPARE(Child<QPushButton>(&page, kAdvSign)->text(), Q(AdvText(23).text));
      QCOMPARE(list->horizontalHeaderItem(1)->text(), Q(AdvText(3).text));
      QCOMPARE(Child<QComboBox>(&page, kAdvCommitment)->itemText(1), Q(AdvText(27).text));
      QCOMPARE(Child<QLabel>(&page, kAdvFileListLabel)->geometry(), QRect(19, 1, AdvText(1).value, 16));
    }
    QCOMPARE(Child<QPushButton>(&page, kAdvSign)->text(), QStringLiteral("Podpisz"));
    page.close();
  }

  // The EPES box speaks the page's language: its policy choices and description label (its name
  // and the OID and URL labels are the same everywhere).
  void epesBoxFollowsTheLanguage() {
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    const struct {
      int language;
      const char* implied;
      const char* indicated;
      const char* description;
    } rows[] = {{0, "Domyślny", "Wskazany", "Opis:"},
                {2, "Implied", "Indicated", "Description:"},
                {1, "По умолчанию", "Указанная", "Описание:"}};
    for (const auto& row : rows) {
      frametest::UseLanguage(row.language);
      page.SetLanguageTexts();
      QCOMPARE(Child<QRadioButton>(&page, kAdvImplied)->text(), QString::fromUtf8(row.implied));
      QCOMPARE(Child<QRadioButton>(&page, kAdvIndicated)->text(), QString::fromUtf8(row.indicated));
      QCOMPARE(Child<QLabel>(&page, kAdvDescriptionLabel)->text(), QString::fromUtf8(row.description));
      QCOMPARE(Child<QCheckBox>(&page, kAdvEpes)->text(), QStringLiteral("EPES"));
    }
    frametest::UseLanguage(0);
    page.close();
  }

  // The policy edits are enabled only for an indicated policy with box 1031 ticked; the
  // credentials follow box 1019 and the chosen server.
  void policyAndCredentialFields() {
    SetServers({{"http://127.0.0.1:1/tsa/a", "jan", "tajne"}, {"http://127.0.0.1:1/tsa/b", "", ""}});
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    auto* oid = Child<QLineEdit>(&page, kAdvOid);
    QVERIFY(!oid->isEnabled());
    QVERIFY(!Child<QRadioButton>(&page, kAdvIndicated)->isEnabled());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvEpes));
    QVERIFY(Child<QRadioButton>(&page, kAdvIndicated)->isEnabled());
    QVERIFY(!oid->isEnabled());
    frametest::ClickCheck(*Child<QRadioButton>(&page, kAdvIndicated));
    for (const char* name : {kAdvOid, kAdvUrl, kAdvDescription, kAdvOidLabel, kAdvUrlLabel, kAdvDescriptionLabel}) {
      QVERIFY2(Child<QWidget>(&page, name)->isEnabled(), name);
    }
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvEpes));
    QVERIFY(!oid->isEnabled());
    // The first server's credentials from the start; the second has none.
    QVERIFY(Child<QCheckBox>(&page, kAdvAuthorisation)->isChecked());
    QCOMPARE(Child<QLineEdit>(&page, kAdvLogin)->text(), QStringLiteral("jan"));
    Child<QComboBox>(&page, kAdvTsaList)->setCurrentIndex(1);
    page.OnCbnSelchangeCombo3();
    QVERIFY(!Child<QCheckBox>(&page, kAdvAuthorisation)->isChecked());
    QVERIFY(Child<QLineEdit>(&page, kAdvLogin)->text().isEmpty());
    QVERIFY(!Child<QLineEdit>(&page, kAdvLogin)->isEnabled());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvAuthorisation));
    QVERIFY(Child<QLineEdit>(&page, kAdvPassword)->isEnabled());
    page.close();
  }

  // The program's registry puts the page in the signing section; the certificate chosen on one
  // signing page goes with the user to the other and back.
  void certificateSurvivesPageSwitches() {
    PageRegistry pages;
    RegisterProgramPages(pages);
    RegisterSigningPages(pages);
    CKorvandelDlg window(m_host->app, pages, u"", 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kz4test::kWaitDeadlineMs));
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentPageId(), kPageEasy, kz4test::kWaitDeadlineMs);
    auto* simple = dynamic_cast<CPropertyEasy*>(window.PageById(kPageEasy));
    QVERIFY(simple != nullptr);
    const std::vector<uint8_t> signer = m_fixture->Der("signer");
    const std::vector<uint8_t> tsa = m_fixture->Der("tsa");
    simple->ApplyCertificate(signer, DescriptionOf(signer));
    QTest::mouseClick(Child<QPushButton>(simple, kEasyAdvanced), Qt::LeftButton);
    QCOMPARE(window.CurrentPageId(), kPageAdvSign);
    auto* advanced = dynamic_cast<CPropertyAdvSign*>(window.PageById(kPageAdvSign));
    QVERIFY(advanced != nullptr);
    QVERIFY(advanced->isVisible());
    QVERIFY(advanced->CertificateDer() == signer);
    QVERIFY(!Child<QLabel>(advanced, kAdvSubject)->text().isEmpty());
    // Another certificate here goes back to the simple page, and comes again.
    advanced->ApplyCertificate(tsa, DescriptionOf(tsa));
    QTest::mouseClick(Child<QPushButton>(advanced, kAdvSimpleView), Qt::LeftButton);
    QCOMPARE(window.CurrentPageId(), kPageEasy);
    QVERIFY(simple->CertificateDer() == tsa);
    QTest::mouseClick(Child<QPushButton>(simple, kEasyAdvanced), Qt::LeftButton);
    QCOMPARE(window.CurrentPageId(), kPageAdvSign);
    QVERIFY(advanced->CertificateDer() == tsa);
    QCOMPARE(Child<QLabel>(advanced, kAdvSubject)->text(), Child<QLabel>(simple, kEasySubject)->text());
    window.close();
  }

  // ---- The checks of the sign button ----

  void refusedRequests_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("answer");   // to the one question, 0 when none is asked
    QTest::addColumn<QString>("text");  // the message: an entry number, or "two paths", "oid", "url"
    QTest::addColumn<int>("caption");  // its caption entry, -1 empty, -2 "Podpis XAdES-EPES"
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("question");
    QTest::newRow("empty list") << "empty" << 0 << "37" << -1 << int(MessageIcon::Information) << false;
    QTest::newRow("two rows in mode 34") << "two enveloping" << 0 << "two paths" << -1 << int(MessageIcon::Error)
                                         << false;
    QTest::newRow("mode 34 while adding") << "enveloping, adding" << 0 << "41" << 40
                                          << int(MessageIcon::Information) << false;
    QTest::newRow("signature file exists, No") << "existing" << int(MessageAnswer::No) << "42" << 43
                                               << int(MessageIcon::None) << true;
    QTest::newRow("T without a server") << "T, no server" << 0 << "44" << 43 << int(MessageIcon::Error) << false;
    QTest::newRow("X-L asks, No") << "X-L" << int(MessageAnswer::No) << "45" << 46 << int(MessageIcon::None)
                                  << true;
    QTest::newRow("no certificate") << "no certificate" << 0 << "49" << -1 << int(MessageIcon::Error) << false;
    QTest::newRow("indicated policy, OID and URL empty") << "policy, no OID" << 0 << "oid" << -2
                                                         << int(MessageIcon::Error) << false;
    QTest::newRow("indicated policy, URL empty") << "policy, no URL" << 0 << "url" << -2
                                                 << int(MessageIcon::Error) << false;
    QTest::newRow("adding to a missing file, No") << "adding, missing" << int(MessageAnswer::No) << "38" << 36
                                                  << int(MessageIcon::None) << true;
    QTest::newRow("adding to a file without signatures, No") << "adding, none" << int(MessageAnswer::No) << "61"
                                                             << 40 << int(MessageIcon::None) << true;
  }

  // Each check refuses with its text and caption; nothing is signed or written and the page
  // stays idle as the user left it.
  void refusedRequests() {
    QFETCH(QString, setup);
    QFETCH(int, answer);
    QFETCH(QString, text);
    QFETCH(int, caption);
    QFETCH(int, icon);
    QFETCH(bool, question);
    SetServers({});
    const fs::path first = WriteInput("xml", "pierwszy");
    const fs::path second = WriteInput("xml", "drugi");
    const fs::path signatureFile = m_work->path() / "podpis.xades";
    const std::string earlier = "<wczesniejszy/>";
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    if (setup != "no certificate") {
      page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    }
    if (setup != "empty") {
      page.AddFile(U16(first));
      page.AddFile(U16(second));
    }
    Child<QLineEdit>(&page, kAdvSignatureFile)->setText(Q(U16(signatureFile)));
    if (setup == "two enveloping") {
      page.SetRowMode(0, RowMode::Enveloping);
      page.SetRowMode(1, RowMode::Enveloping);
    } else if (setup == "enveloping, adding") {
      QVERIFY(WriteSignatures(signatureFile, 1, m_fixture->Der("signer")));
      page.SetRowMode(1, RowMode::Enveloping);
    } else if (setup == "existing" || setup == "adding, none") {
      frametest::WriteBytes(signatureFile, earlier);
    } else if (setup == "T, no server") {
      Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(1);
    } else if (setup == "X-L") {
      Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(3);
    } else if (setup.startsWith(QLatin1String("policy"))) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvEpes));
      frametest::ClickCheck(*Child<QRadioButton>(&page, kAdvIndicated));
      if (setup == "policy, no URL") {
        Child<QLineEdit>(&page, kAdvOid)->setText(QStringLiteral("1.2.616.1.113527.2.4.1.1"));
      }
    }
    const bool adding = setup == "enveloping, adding" || setup.startsWith(QLatin1String("adding"));
    if (adding) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvAddToFile));
    }
    if (answer != 0) {
      m_host->dialogs.AddMessageAnswer(static_cast<MessageAnswer>(answer));
    }
    const std::string before = fs::exists(signatureFile) ? frametest::ReadFile(signatureFile) : std::string();
    page.OnBnClickedButton10();
    QVERIFY(!page.Running());
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    const MessageRequest& box = asked[0].message;
    std::u16string expected;
    if (text == QLatin1String("two paths")) {
      expected = AdvText(47).text + U16(first) + u"\r\n" + U16(second) + AdvText(48).text;
    } else if (text == QLatin1String("oid")) {
      expected = kBadOid;
    } else if (text == QLatin1String("url")) {
      expected = kBadUrl;
    } else {
      expected = AdvText(text.toInt()).text;
    }
    QCOMPARE(box.text, expected);
    QCOMPARE(box.caption, caption == -2 ? kEpesCaption : caption >= 0 ? AdvText(caption).text : u"");
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.buttons, question ? MessageButtons::YesNo : MessageButtons::Ok);
    QVERIFY(box.owner == &page);
    // Nothing was signed; the signature file is as it was; the page is idle.
    QCOMPARE(SigningWorkersStarted(m_fixture->LogText()), size_t{0});
    QCOMPARE(fs::exists(signatureFile) ? frametest::ReadFile(signatureFile) : std::string(), before);
    QVERIFY(HistoryEntries().empty());
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QWidget>(&page, kAdvFileList)->isEnabled());
    QCOMPARE(Child<QCheckBox>(&page, kAdvAddToFile)->isChecked(), adding);
    page.close();
  }

  void addToFileWithOnlyTheFileAdded_data() {
    QTest::addColumn<bool>("besideTheFile");  // the file's own signature file is there already
    QTest::addColumn<int>("chooser");         // -1 not asked, 0 cancelled, 1 answered
    QTest::newRow("its signature file there: shown in the field") << true << -1;
    QTest::newRow("none there: asked for, one chosen") << false << 1;
    QTest::newRow("none there: asked for, cancelled") << false << 0;
  }

  // "Add to the signature file" ticked before the one file is added, the signature field left
  // empty: the signature file proposed for the file, when it is there, fills the field and the
  // signature is added to it; when it is not, Sign asks which signature file to add to (in the
  // file's folder). A cancelled choice ends the request with nothing written and nothing said.
  void addToFileWithOnlyTheFileAdded() {
    QFETCH(bool, besideTheFile);
    QFETCH(int, chooser);
    const fs::path file = WriteInput("plain", "umowa");
    const fs::path signatureFile = besideTheFile ? fs::path(file.string() + ".xades") : m_work->path() / "wszystkie.xades";
    QVERIFY(WriteSignatures(signatureFile, 1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(signatureFile);
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvAddToFile));
    page.AddFile(U16(file));
    auto* field = Child<QLineEdit>(&page, kAdvSignatureFile);
    QCOMPARE(field->text(), besideTheFile ? Q(U16(signatureFile)) : QString());
    if (chooser >= 0) {
      m_host->dialogs.AddFileAnswer(chooser == 1 ? std::optional<std::u16string>(U16(signatureFile)) : std::nullopt);
    }
    QVERIFY(RunAndWait(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(!asked.empty());
    size_t next = 0;
    if (chooser >= 0) {
      QCOMPARE(asked[0].kind, ScriptedDialogServices::Asked::Kind::OpenFile);
      QCOMPARE(asked[0].file.caption, EasyText(36).text);
      QCOMPARE(asked[0].file.initialName, U16(file.parent_path()));
      next = 1;
    }
    if (chooser == 0) {
      QCOMPARE(asked.size(), size_t{1});
      QCOMPARE(frametest::ReadFile(signatureFile), before);
      QVERIFY(HistoryEntries().empty());
      page.close();
      return;
    }
    QCOMPARE(field->text(), Q(U16(signatureFile)));
    QCOMPARE(asked.size(), next + 1);
    QCOMPARE(asked[next].message.text, Saved(page, signatureFile));
    QCOMPARE(page.Request().m_nAttachMode, 4);
    const std::string text = frametest::ReadFile(signatureFile);
    QCOMPARE(SignatureIds(text).size(), size_t{2});
    CheckVerifies(signatureFile, SignatureIds(text));
    QCOMPARE(HistoryEntries().size(), size_t{1});
    page.close();
  }

  void addingGoesOnWithANewFile_data() {
    QTest::addColumn<bool>("missing");  // the file to add to is missing, else it has no signature
    QTest::newRow("missing file, Yes") << true;
    QTest::newRow("file without signatures, Yes") << false;
  }

  // Adding to a file that is missing or holds no signature: Yes unticks box 1021 and signs into
  // a new signature file at that path.
  void addingGoesOnWithANewFile() {
    QFETCH(bool, missing);
    const fs::path file = WriteInput("plain", "umowa");
    const fs::path signatureFile = m_work->path() / "zbiorczy.xades";
    if (!missing) {
      frametest::WriteBytes(signatureFile, "<notatka>bez podpisu</notatka>");
    }
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    Child<QLineEdit>(&page, kAdvSignatureFile)->setText(Q(U16(signatureFile)));
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvAddToFile));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);  // the file there is replaced
    QVERIFY(RunAndWait(page));
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    const std::vector<std::u16string> expected =
        missing ? std::vector<std::u16string>{AdvText(38).text, Saved(page, signatureFile)}
                : std::vector<std::u16string>{AdvText(61).text, AdvText(42).text, Saved(page, signatureFile)};
    QCOMPARE(asked, expected);
    QVERIFY(!Child<QCheckBox>(&page, kAdvAddToFile)->isChecked());
    QCOMPARE(page.Request().m_nAttachMode, 0);
    const std::string text = frametest::ReadFile(signatureFile);
    QCOMPARE(SignatureIds(text).size(), size_t{1});
    CheckVerifies(signatureFile, SignatureIds(text));
    QCOMPARE(HistoryEntries().size(), size_t{1});
    page.close();
  }

  // ---- Runs end to end ----

  void signedRuns_data() {
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("hashType");
    for (const auto& [hash, suffix] : {std::pair{0, "SHA-1"}, std::pair{1, "SHA-256"}}) {
      for (const char* run : {"BES", "enveloped", "enveloped, explicit policy", "T + X-L, third server", "X-L",
                              "added to two signatures", "refused XML"}) {
        QTest::newRow((std::string(run) + ", " + suffix).c_str()) << run << hash;
      }
    }
  }

  // Each run writes one signature file that xmlsec1 (per signature), xadesjs and the engine
  // verify, with the configured digest in every signed reference of the new signature, and
  // records the signed files in the history under the form's name.
  void signedRuns() {
    QFETCH(QString, run);
    QFETCH(int, hashType);
    m_host->app.m_nHashType = hashType;
    const std::string tag = RandomTag("adv");
    QVERIFY(UseStampServers(tag));
    const bool validationData = run.contains(QLatin1String("X-L"));
    const std::vector<uint8_t> signer = validationData ? StoreValidationDataSigner() : m_fixture->Der("signer");
    QVERIFY(!signer.empty());
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(signer, DescriptionOf(signer));
    auto* form = Child<QComboBox>(&page, kAdvForm);
    std::vector<fs::path> inputs;       // in list order
    std::vector<fs::path> historyOrder;  // enveloping document, XML list, file list
    fs::path signatureFile;
    int existing = 0;
    std::string policyUrl;
    if (run == QLatin1String("BES")) {
      inputs = {WriteInput("plain", "umowa"), WriteInput("xml", "faktura"), WriteInput("plain", "aneks")};
      historyOrder = {inputs[1], inputs[0], inputs[2]};
      for (const fs::path& input : inputs) {
        page.AddFile(U16(input));
      }
      page.SetRowMode(1, RowMode::Xml);
      Child<QComboBox>(&page, kAdvCommitment)->setCurrentIndex(3);
    } else if (run.startsWith(QLatin1String("enveloped"))) {
      inputs = {WriteInput("xml", "deklaracja"), WriteInput("plain", "zalacznik")};
      historyOrder = {inputs[0], inputs[1]};
      page.AddFile(U16(inputs[0]));
      page.AddFile(U16(inputs[1]));
      page.SetRowMode(0, RowMode::Enveloping);
    } else if (run == QLatin1String("refused XML")) {
      // Taken as XML when listed, no longer XML when signed.
      inputs = {WriteInput("xml", "zmieniony")};
      historyOrder = inputs;
      page.AddFile(U16(inputs[0]));
      page.SetRowMode(0, RowMode::Xml);
      frametest::WriteBytes(inputs[0], "to juz nie jest <XML");
    } else {
      inputs = {WriteInput("plain", "umowa")};
      historyOrder = inputs;
      page.AddFile(U16(inputs[0]));
    }
    if (run == QLatin1String("enveloped, explicit policy")) {
      const auto http = kz4test::HttpPorts();
      QVERIFY(http.has_value());
      const std::string policyName = tag + "-polityka.txt";
      frametest::WriteBytes(kz4test::HttpServedDir() / policyName, "Polityka podpisu 1.0\r\n");
      policyUrl = "http://127.0.0.1:" + std::to_string(http->http) + "/files/" + policyName;
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvEpes));
      frametest::ClickCheck(*Child<QRadioButton>(&page, kAdvIndicated));
      Child<QLineEdit>(&page, kAdvOid)->setText(QStringLiteral("1.2.616.1.113527.2.4.1.1"));
      Child<QLineEdit>(&page, kAdvUrl)->setText(Q(U16(policyUrl)));
      Child<QLineEdit>(&page, kAdvDescription)->setText(QStringLiteral("Polityka zażółć"));
    }
    if (run == QLatin1String("T + X-L, third server")) {
      form->setCurrentIndex(2);
    } else if (run == QLatin1String("X-L")) {
      form->setCurrentIndex(3);
      m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    } else if (run == QLatin1String("added to two signatures")) {
      form->setCurrentIndex(1);
      existing = 2;
      signatureFile = m_work->path() / "wszystkie.xades";
      QVERIFY(WriteSignatures(signatureFile, existing, signer));
      Child<QLineEdit>(&page, kAdvSignatureFile)->setText(Q(U16(signatureFile)));
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvAddToFile));
    }
    if (signatureFile.empty()) {
      signatureFile = inputs[0].string() + ".xades";
      QCOMPARE(Child<QLineEdit>(&page, kAdvSignatureFile)->text(), Q(U16(signatureFile)));
    }
    const bool stamped = form->currentIndex() == 1 || form->currentIndex() == 2;
    if (stamped) {
      Child<QComboBox>(&page, kAdvTsaList)->setCurrentIndex(2);
      page.OnCbnSelchangeCombo3();
    }
    QVERIFY(RunAndWait(page));

    // What the user was told: the X-L question and the stamp announcement at most, then that the
    // signature was made and saved.
    std::vector<std::u16string> expectedBoxes;
    if (run == QLatin1String("X-L")) {
      expectedBoxes.push_back(AdvText(45).text);
    }
    if (stamped) {
      expectedBoxes.push_back(FacadeText(2).text);
    }
    expectedBoxes.push_back(Saved(page, signatureFile));
    QCOMPARE(AskedTexts(m_host->dialogs), expectedBoxes);
    QCOMPARE(m_host->dialogs.AskedSoFar().back().message.icon, MessageIcon::Information);
    QVERIFY(m_host->dialogs.AskedSoFar().back().message.owner == &page);

    // The signature type (1 into the listed XML document), mode flags (4 adding) and policy form.
    const std::string signEx = "start Sign::SignEx 2.190 nMode=" + std::string(run.startsWith("enveloped") ? "1" : "0") +
                               " nMode2=" + (existing > 0 ? "4" : "0") + " nPolicy=" +
                               (run == QLatin1String("enveloped, explicit policy") ? "2" : "0");
    QVERIFY2(m_fixture->LogText().find(signEx) != std::string::npos, signEx.c_str());

    // The written file and its signatures.
    const std::string text = frametest::ReadFile(signatureFile);
    const std::vector<std::string> ids = SignatureIds(text);
    QCOMPARE(ids.size(), static_cast<size_t>(existing + 1));
    const bool explicitPolicy = run == QLatin1String("enveloped, explicit policy");
    CheckVerifies(signatureFile, ids, !explicitPolicy);
    if (QTest::currentTestFailed()) {
      return;
    }
    const std::string newest = SignatureFrom(text, ids.back());
    const std::vector<std::string> digests = DigestMethods(newest);
    QVERIFY(digests.size() >= 2);
    for (const std::string& digest : digests) {
      QCOMPARE(digest, hashType == 1 ? kSha256 : kSha1);
    }
    QVERIFY(newest.find(hashType == 1 ? "#rsa-sha256\"" : "#rsa-sha1\"") != std::string::npos);
    QCOMPARE(newest.find("<xades:SignatureTimeStamp") != std::string::npos, stamped);
    QCOMPARE(newest.find("<xades:CertificateValues") != std::string::npos, validationData);
    if (stamped) {
      QVERIFY(TsaLogMentions("/tsa/" + tag + "-2"));
      QVERIFY(!TsaLogMentions("/tsa/" + tag + "-0"));
      QVERIFY(!TsaLogMentions("/tsa/" + tag + "-1"));
    }
    if (run == QLatin1String("BES")) {
      // Three signed references besides the signed properties; the XML embedded whole.
      const std::string signedInfo = newest.substr(0, newest.find("</ds:SignedInfo>"));
      QCOMPARE(Occurrences(signedInfo, "<ds:Reference "), size_t{4});
      QVERIFY(newest.find("<Dokument nazwa=\"faktura\">") != std::string::npos);
      QVERIFY(newest.find("ProofOfDelivery") != std::string::npos);
    } else if (run.startsWith(QLatin1String("enveloped"))) {
      // The signature inside that document, whose content stays.
      QVERIFY(text.find("<Dokument nazwa=\"deklaracja\">") < text.find("<ds:Signature "));
      QVERIFY(text.rfind("</Dokument>") > text.find("</ds:Signature>"));
      QCOMPARE(text.find("oid:/1.2.616.1.113527.2.4.1.1") != std::string::npos, explicitPolicy);
      // The engine's policy check of the signature with its referenced file beside it.
      AnalizeSign check;
      check.m_strSignaturePath = U16(signatureFile);
      QCOMPARE(check.SetSign(0, U16("file://" + signatureFile.string())), 0);
      QCOMPARE(check.ReadSignedFile(), 0);
      check.SetSignedFile(U16(inputs[1]), U16(inputs[1].filename()));
      QCOMPARE(check.VerifySignature(0), 0);
      QCOMPARE(check.GetEpesVerify(), explicitPolicy ? 2 : 0);
      QCOMPARE(page.Job().m_policy.m_nMode, explicitPolicy ? 2 : 0);
      if (explicitPolicy) {
        // The policy document was read from the loopback server.
        QVERIFY(kz4test::HttpServerLogMentions(policyUrl.substr(policyUrl.find("/files/"))));
      }
    } else if (run == QLatin1String("T + X-L, third server")) {
      CheckValidationValues(text);
    } else if (run == QLatin1String("added to two signatures")) {
      // The stamp went to signature 2; the first keeps the only earlier stamp.
      QCOMPARE(page.Job().m_nSignatureIndex, 2);
      const std::string earlier = text.substr(0, text.find("Id=\"" + ids.back() + "\""));
      QCOMPARE(Occurrences(earlier, "<xades:SignatureTimeStamp"), size_t{1});
    } else if (run == QLatin1String("refused XML")) {
      // Embedded as the file's bytes in base64.
      const QByteArray base64 = QByteArray("to juz nie jest <XML").toBase64();
      QVERIFY(newest.find(base64.toStdString()) != std::string::npos);
    }

    // The history: the names and addresses in the order enveloping, XML list, file list.
    const std::vector<HistoryEntry> history = HistoryEntries();
    QCOMPARE(history.size(), size_t{1});
    QCOMPARE(history[0].description, ToU16(form->currentText()));
    std::vector<std::u16string> names;
    std::vector<std::u16string> addresses;
    for (const fs::path& input : historyOrder) {
      names.push_back(U16(input.filename()));
      addresses.push_back(U16("file://" + input.string()));
    }
    QCOMPARE(history[0].names, names);
    QCOMPARE(history[0].paths, addresses);
    // The page is idle again.
    QVERIFY(!page.Running());
    QVERIFY(m_host->navigation);
    QCOMPARE(Child<QPushButton>(&page, kAdvSign)->text(), Q(AdvText(23).text));
    QVERIFY(Child<QPushButton>(&page, kAdvSign)->isEnabled());
    QVERIFY(Child<QWidget>(&page, kAdvFileList)->isEnabled());
    QVERIFY(!Child<QLabel>(&page, kAdvStatus)->isVisible());
    page.close();
  }

  // An X-L run that leaves a certificate of the chain without a revocation value (no CRL installed,
  // the intermediate CA names no responder) says so, with the simple page's text, and still writes
  // the file with the values it has.
  void validationDataWithoutRevocationValue() {
    const std::string tag = RandomTag("adv");
    QVERIFY(UseStampServers(tag));
    const std::vector<uint8_t> signer = StoreValidationDataSigner(false);
    QVERIFY(!signer.empty());
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(signer, DescriptionOf(signer));
    const fs::path input = WriteInput("plain", "bez-crl");
    page.AddFile(U16(input));
    Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(3);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(RunAndWait(page));
    QCOMPARE(AskedTexts(m_host->dialogs),
             (std::vector<std::u16string>{AdvText(45).text, g_pScreenTexts[ScreenTextKind::PropertyEasy][51].text,
                                          Saved(page, input.string() + ".xades")}));
    QVERIFY(page.Job().m_sign.m_bRevocationValueMissing);
    const std::string text = frametest::ReadFile(input.string() + ".xades");
    QVERIFY(text.find("<xades:CertificateValues") != std::string::npos);
    QVERIFY(text.find("<xades:EncapsulatedCRLValue") == std::string::npos);
    QCOMPARE(HistoryEntries().size(), size_t{1});
    QVERIFY(!page.Running());
    page.close();
  }

  // A file signed by reference and an XML document with the signature inside, in one run: the
  // signature file takes the first file's name, so the confirmation names the file written and
  // both documents it signs, each with how.
  void confirmationNamesEveryDocument() {
    const fs::path umowa = m_work->WriteFile("umowa.txt", "Umowa nr 5/2026\n");
    const fs::path faktura = WriteInput("xml", "faktura");
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, umowa);
    page.AddFile(U16(faktura));
    page.SetRowMode(1, RowMode::Enveloping);
    QVERIFY(RunAndWait(page));
    const fs::path signatureFile = umowa.string() + ".xades";
    const std::u16string expected = LineOfText(AdvText(63).text, 0) + u"\r\n\r\n" +
                                    FormatTexts(LineOfText(AdvText(63).text, 1), {U16(signatureFile)}) + u"\r\n" +
                                    LineOfText(AdvText(63).text, 2) + u"\r\n" + U16(umowa) + u" (" +
                                    AdvText(static_cast<int>(RowMode::File)).text + u")\r\n" + U16(faktura) + u" (" +
                                    AdvText(static_cast<int>(RowMode::Enveloping)).text + u")";
    QCOMPARE(AskedTexts(m_host->dialogs), std::vector<std::u16string>{expected});
    QCOMPARE(m_host->dialogs.AskedSoFar().back().message.icon, MessageIcon::Information);
    const std::string text = frametest::ReadFile(signatureFile);
    QVERIFY(text.find("<Dokument nazwa=\"faktura\"") != std::string::npos);
    CheckVerifies(signatureFile, SignatureIds(text));
    page.close();
  }

  // An implied policy needs no texts: the empty fields are accepted and the policy mode is 4.
  // With the settings' comments switch off the signature is made with the mode flag 0x1.
  void impliedPolicy() {
    m_host->app.m_bXmlComments = 0;
    const fs::path file = WriteInput("plain", "umowa");
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvEpes));
    QVERIFY(Child<QRadioButton>(&page, kAdvImplied)->isChecked());
    QVERIFY(RunAndWait(page));
    QCOMPARE(page.Job().m_policy.m_nMode, 4);
    QVERIFY(m_fixture->LogText().find("start Sign::SignEx 2.190 nMode=0 nMode2=1 nPolicy=4") != std::string::npos);
    QCOMPARE(AskedTexts(m_host->dialogs), std::vector<std::u16string>{Saved(page, file.string() + ".xades")});
    const fs::path signatureFile = file.string() + ".xades";
    const std::string text = frametest::ReadFile(signatureFile);
    QVERIFY(text.find("SignaturePolicyImplied") != std::string::npos);
    CheckVerifies(signatureFile, SignatureIds(text));
    page.close();
  }

  // Unticking authorisation after a run with a login: the next time-stamp request carries no
  // Authorization header.
  void authorisationUnticked() {
    const std::string tag = RandomTag("login");
    SetServers({{ServerUrl(tag), "jan", "tajne"}});
    const fs::path file = WriteInput("plain", "umowa");
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(1);
    QVERIFY(Child<QCheckBox>(&page, kAdvAuthorisation)->isChecked());
    QVERIFY(RunAndWait(page));
    QVERIFY(fs::exists(file.string() + ".xades"));
    QVERIFY(TsaRequestHeaders(tag).find("Authorization: Basic") != std::string::npos);
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvAuthorisation));
    QCOMPARE(Child<QLineEdit>(&page, kAdvLogin)->text(), QStringLiteral("jan"));  // kept, not sent
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);  // replace the first run's file
    QVERIFY(RunAndWait(page));
    const std::string headers = TsaRequestHeaders(tag);
    QVERIFY(!headers.empty());
    QVERIFY2(headers.find("Authorization") == std::string::npos, headers.c_str());
    QCOMPARE(HistoryEntries().size(), size_t{2});
    page.close();
  }

  // Two files of one name from two folders would be two references of one name: text 24, no file.
  void sameNameTwice() {
    fs::create_directories(m_work->path() / "a");
    fs::create_directories(m_work->path() / "b");
    const fs::path first = m_work->WriteFile("a/umowa.txt", "pierwsza");
    const fs::path second = m_work->WriteFile("b/umowa.txt", "druga");
    CPropertyAdvSign page(*m_host, nullptr);
    page.show();
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    page.AddFile(U16(first));
    page.AddFile(U16(second));
    QVERIFY(RunAndWait(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].message.text, AdvText(24).text);
    QVERIFY(asked[0].message.caption.empty());
    QCOMPARE(asked[0].message.icon, MessageIcon::Error);
    QVERIFY(asked[0].message.owner == nullptr);
    QVERIFY(!fs::exists(first.string() + ".xades"));
    QVERIFY(HistoryEntries().empty());
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QWidget>(&page, kAdvFileList)->isEnabled());
    page.close();
  }

  // Pressing the sign button while the time stamp waits for a server that never answers asks
  // the run to stop and starts nothing; the wait ends at once, without the facade's failure, and
  // the run ends with text 53, no file and no history. The server keeps the run waiting however
  // late the press comes on a busy machine.
  void stopWhileStamping() {
    pagetest::SilentTimeStampServer silent;
    QVERIFY(silent.Listening());
    SetServers({{silent.Url(), "", ""}});
    const fs::path file = WriteInput("plain", "umowa");
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(1);
    auto* sign = Child<QPushButton>(&page, kAdvSign);
    page.OnBnClickedButton10();
    QVERIFY(page.Running());
    QVERIFY(!m_host->navigation);
    QCOMPARE(sign->text(), Q(AdvText(51).text));
    QVERIFY(Child<QLabel>(&page, kAdvStatus)->isVisible());
    for (const char* name : {kAdvFileList, kAdvAddFile, kAdvSignatureFile, kAdvForm, kAdvTsaList, kAdvChange,
                             kAdvSimpleView}) {
      QVERIFY2(!Child<QWidget>(&page, name)->isEnabled(), name);
    }
    QTRY_COMPARE_WITH_TIMEOUT(page.RunningStep(), kAdvTimeStampStep, kz4test::kWaitDeadlineMs);
    QCOMPARE(Child<QLabel>(&page, kAdvStatus)->text(), Q(AdvText(54).text));
    QVERIFY(silent.RequestArrived());
    QTest::mouseClick(sign, Qt::LeftButton);
    QVERIFY(!sign->isEnabled());
    QVERIFY(page.Running());
    QTRY_VERIFY_WITH_TIMEOUT(!page.Running(), kz4test::kRunDeadlineMs);
    QCOMPARE(AskedTexts(m_host->dialogs), std::vector<std::u16string>{AdvText(53).text});
    QCOMPARE(m_host->dialogs.AskedSoFar().back().message.owner, static_cast<QWidget*>(&page));
    QCOMPARE(SigningWorkersStarted(m_fixture->LogText()), size_t{1});
    QVERIFY(!fs::exists(file.string() + ".xades"));
    QVERIFY(HistoryEntries().empty());
    QVERIFY(m_host->navigation);
    QVERIFY(sign->isEnabled());
    QCOMPARE(sign->text(), Q(AdvText(23).text));
    QVERIFY(Child<QWidget>(&page, kAdvFileList)->isEnabled());
    page.close();
  }

  void emptySignatureFile_data() {
    QTest::addColumn<bool>("chooseAnother");
    QTest::newRow("save dialog cancelled") << false;
    QTest::newRow("another file chosen") << true;
  }

  // Edit 1005 empty at the end: text 56 and the save dialog; cancelled, nothing is recorded;
  // a file chosen there gets the signature and the history its record.
  void emptySignatureFile() {
    QFETCH(bool, chooseAnother);
    const fs::path file = WriteInput("plain", "umowa");
    const fs::path another = m_work->path() / "inny.xades";
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    Child<QLineEdit>(&page, kAdvSignatureFile)->clear();
    m_host->dialogs.AddFileAnswer(chooseAnother ? std::optional<std::u16string>(U16(another)) : std::nullopt);
    QVERIFY(RunAndWait(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    // A signature written in the chosen file is confirmed.
    QCOMPARE(asked.size(), size_t{chooseAnother ? 3u : 2u});
    if (chooseAnother) {
      QCOMPARE(asked[2].message.text, Saved(page, another));
    }
    // No file was named, so no system reason follows; said as a warning.
    QCOMPARE(asked[0].message.text, AdvText(56).text);
    QCOMPARE(asked[0].message.icon, MessageIcon::Warning);
    QVERIFY(asked[0].message.owner == &page);
    QCOMPARE(asked[1].kind, ScriptedDialogServices::Asked::Kind::SaveFile);
    QCOMPARE(asked[1].file.defaultExtension, std::u16string(u"xades"));
    QCOMPARE(fs::exists(another), chooseAnother);
    QCOMPARE(HistoryEntries().size(), size_t{chooseAnother ? 1u : 0u});
    if (chooseAnother) {
      CheckVerifies(another, SignatureIds(frametest::ReadFile(another)));
    }
    QVERIFY(!page.Running());
    page.close();
  }

  void nameTooLongForTheFolder_data() {
    QTest::addColumn<bool>("chooseAnother");
    QTest::newRow("save dialog cancelled") << false;
    QTest::newRow("another file chosen") << true;
  }

  // A file whose name fills the file system's limit: its signature file's name cannot be, which
  // is told (with the system's reason) before anything is signed or any server asked; the save
  // dialog opens in the signed file's folder with a name that fits. Cancelled: the run ends
  // saying nothing was saved, the authority never asked; another file chosen: the field names
  // it and the stamped signature is written there.
  void nameTooLongForTheFolder() {
    QFETCH(bool, chooseAnother);
    const std::string tag = RandomTag("adv-dluga");
    SetServers({{ServerUrl(tag), "", ""}});
    const std::string name = pagetest::NameFillingTheLimit(".txt");
    QCOMPARE(name.size(), size_t{255});
    const fs::path file = m_work->WriteFile(name, "umowa");
    const fs::path another = m_work->path() / "umowa-podpis.xades";
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(1);
    auto* field = Child<QLineEdit>(&page, kAdvSignatureFile);
    const QString named = field->text();
    m_host->dialogs.AddFileAnswer(chooseAnother ? std::optional<std::u16string>(U16(another))
                                                : std::nullopt);
    QVERIFY(RunAndWait(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(asked.size() >= 3);
    QCOMPARE(asked[0].message.text,
             AdvText(56).text + u"\r\n" + U16(std::string(std::strerror(ENAMETOOLONG))));
    QCOMPARE(asked[1].kind, ScriptedDialogServices::Asked::Kind::SaveFile);
    const std::u16string proposed = asked[1].file.initialName;
    QCOMPARE(Q(FolderOf(proposed)), Q(U16(file.parent_path())));
    QVERIFY(proposed.ends_with(u".xades"));
    QVERIFY(NameFitsFolder(proposed));
    QVERIFY(!page.Running());
    if (!chooseAnother) {
      QCOMPARE(AskedTexts(m_host->dialogs).back(), EasyText(48).text);
      QVERIFY(!TsaLogMentions("/tsa/" + tag));
      QVERIFY(HistoryEntries().empty());
      QCOMPARE(field->text(), named);
      page.close();
      return;
    }
    QVERIFY(TsaLogMentions("/tsa/" + tag));
    QCOMPARE(field->text(), Q(U16(another)));
    QCOMPARE(AskedTexts(m_host->dialogs).back(), Saved(page, another));
    CheckVerifies(another, SignatureIds(frametest::ReadFile(another)));
    QCOMPARE(HistoryEntries().size(), size_t{1});
    page.close();
  }

  void showDocument_data() { pagetest::DesktopOpenerRows(); }

  // "Show document" on the selected row, after the Yes to the page's question, hands the file to
  // the desktop's opener as its one argument; when that opens nothing the page says so.
  void showDocument() {
    QFETCH(int, exitStatus);
    QFETCH(bool, told);
    const fs::path file = m_work->WriteFile("faktura 7; $USER & 'x'.pdf", "%PDF-1.4 faktura");
    pagetest::FakeDesktopOpener opener(
        m_work->path(), exitStatus < 0 ? std::nullopt : std::optional<int>(exitStatus));
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    Child<CEditList>(&page, kAdvFileList)->selectRow(0);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QTest::mouseClick(Child<QPushButton>(&page, kAdvShowDocument), Qt::LeftButton);
    pagetest::CheckDocumentOpening(opener, m_host->dialogs, file, AdvText(58).text, exitStatus,
                                   told);
    page.close();
  }

  // When no worker can be started the page says so and stays idle; nothing is signed.
  void workerThatCannotStart() {
    const fs::path file = WriteInput("plain", "umowa");
    CPropertyAdvSign page(*m_host, nullptr);
    ShowWithSignerAndFile(page, file);
    {
      NoWorkerThreads noThreads;
      page.OnBnClickedButton10();
    }
    QVERIFY(!page.Running());
    QCOMPARE(AskedTexts(m_host->dialogs),
             std::vector<std::u16string>{g_pScreenTexts[ScreenTextKind::PropertyEasy][49].text});
    QCOMPARE(SigningWorkersStarted(m_fixture->LogText()), size_t{0});
    QVERIFY(m_host->navigation);
    QVERIFY(!fs::exists(file.string() + ".xades"));
    page.close();
  }

  // A page that goes away during a run stops its worker, also one waiting for a server that
  // never answers, and waits for it: the worker has ended without a box; nothing is written.
  void pageGoingAwayJoinsItsWorker() {
    pagetest::SilentTimeStampServer silent;
    QVERIFY(silent.Listening());
    SetServers({{silent.Url(), "", ""}});
    const fs::path file = WriteInput("plain", "umowa");
    {
      CPropertyAdvSign page(*m_host, nullptr);
      ShowWithSignerAndFile(page, file);
      Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(1);
      page.OnBnClickedButton10();
      QTRY_COMPARE_WITH_TIMEOUT(page.RunningStep(), kAdvTimeStampStep, kz4test::kWaitDeadlineMs);
      QVERIFY(silent.RequestArrived());
      page.close();
    }
    QVERIFY(m_fixture->LogText().find("end RunSignStage 4.18 -1") != std::string::npos);
    QVERIFY(AskedTexts(m_host->dialogs).empty());
    QVERIFY(!fs::exists(file.string() + ".xades"));
    QVERIFY(HistoryEntries().empty());
  }

  // ---- Pictures ----

  // The page with three rows (one per mode) and a certificate, in Polish, English and Russian.
  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    SetServers({{"https://tsa.example.pl/tsp", "jan.kowalski", "tajne"}, {"http://127.0.0.1:1/tsa", "", ""}});
    const fs::path plain = WriteInput("plain", "umowa-5-2026");
    const fs::path enveloping = WriteInput("xml", "deklaracja-pit-37");
    const fs::path xml = WriteInput("xml", "faktura-2026-11");
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      CPropertyAdvSign page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
      page.AddFile(U16(plain));
      page.AddFile(U16(enveloping));
      page.AddFile(U16(xml));
      page.SetRowMode(1, RowMode::Enveloping);
      page.SetRowMode(2, RowMode::Xml);
      Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(2);
      Child<QComboBox>(&page, kAdvCommitment)->setCurrentIndex(1);
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAdvEpes));
      frametest::ClickCheck(*Child<QRadioButton>(&page, kAdvIndicated));
      for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
          QVERIFY2(frametest::CaptionFits(*button), qPrintable(button->objectName() + ": " + button->text()));
        }
      }
      for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty() && !label->wordWrap()) {
          QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                   qPrintable(label->objectName() + ": " + label->text()));
        }
      }
      const QString file = QStringLiteral("%1/advanced-signing-%2.png").arg(folder, QLatin1String(suffix));
      QVERIFY(page.grab().save(file));
      // The box an X-L run without a revocation value for every certificate ends with, as the
      // program's dialog service shows it.
      QMessageBox box(QMessageBox::Critical, QString(),
                      Q(g_pScreenTexts[ScreenTextKind::PropertyEasy][51].text), QMessageBox::Ok, &page);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
      QVERIFY(box.grab().save(QStringLiteral("%1/advanced-signing-revocation-missing-%2.png")
                                  .arg(folder, QLatin1String(suffix))));
      box.close();
      // The confirmation of a written signature, naming the file and the documents it signs.
      QMessageBox saved(QMessageBox::Information, QString(),
                        Q(Saved(page, plain.string() + ".xades")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                        QMessageBox::Ok, &page);
      saved.show();
      QVERIFY(QTest::qWaitForWindowExposed(&saved, kz4test::kWaitDeadlineMs));
      QVERIFY(saved.grab().save(QStringLiteral("%1/advanced-signing-saved-%2.png").arg(folder, QLatin1String(suffix))));
      saved.close();
      page.close();
    }
  }

  // The boxes of a file whose name fills the file system's limit (the name not taken, the save
  // dialog where it starts, the run ended with nothing saved) and of "Show document" when the
  // desktop opens nothing, as the program's real dialog service shows them.
  void screenshotNameChecks() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    SetServers({{"http://127.0.0.1:1/tsa", "", ""}});
    const fs::path file =
        m_work->WriteFile(pagetest::NameFillingTheLimit(".pdf"), "%PDF-1.4 umowa");
    pagetest::FakeDesktopOpener opener(m_work->path(), 3);
    QtDialogServices real;
    ScopedDialogServices shown(real);
    using Step = pagetest::ModalWindowPictures::Step;
    for (const auto& [language, suffix] :
         {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      LoadQtTranslations(language);
      CPropertyAdvSign page(*m_host, nullptr);
      ShowWithSignerAndFile(page, file);
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      Child<QComboBox>(&page, kAdvForm)->setCurrentIndex(1);
      {
        pagetest::ModalWindowPictures pictures(folder, QLatin1String(suffix),
                                               {{QStringLiteral("advanced-name-too-long")},
                                                {QStringLiteral("advanced-name-save-dialog")},
                                                {QStringLiteral("advanced-name-not-saved")}});
        page.OnBnClickedButton10();
        QVERIFY(pictures.AllTaken());
        QCOMPARE(pictures.Saved().size(), 3);
      }
      {
        pagetest::ModalWindowPictures pictures(
            folder, QLatin1String(suffix),
            {{QStringLiteral("advanced-show-document-question"), QMessageBox::Yes},
             {QStringLiteral("advanced-show-document-failed")}});
        Child<CEditList>(&page, kAdvFileList)->selectRow(0);
        page.OnBnClickedButton3();
        QVERIFY(pictures.AllTaken());
        QCOMPARE(pictures.Saved().size(), 2);
      }
      page.close();
    }
    frametest::UseLanguage(0);
    LoadQtTranslations(0);
  }

 private:
  // The confirmation of a signature written to signatureFile: that file, then every listed
  // document with its mode's caption, one a line.
  static std::u16string Saved(CPropertyAdvSign& page, const fs::path& signatureFile) {
    const std::u16string& lines = AdvText(63).text;
    std::u16string text = LineOfText(lines, 0) + u"\r\n\r\n" +
                          FormatTexts(LineOfText(lines, 1), {U16(signatureFile)}) + u"\r\n" + LineOfText(lines, 2);
    auto* list = Child<CEditList>(&page, kAdvFileList);
    for (int row = 0; row < page.RowCount(); ++row) {
      text += u"\r\n" + U16(list->CellText(row, 0).toStdString()) + u" (" +
              AdvText(static_cast<int>(page.ModeOfRow(row))).text + u")";
    }
    return text;
  }

  // The page shown, with the test PKI's signer as its certificate and the file as its one row.
  void ShowWithSignerAndFile(CPropertyAdvSign& page, const fs::path& file) {
    page.show();
    page.ApplyCertificate(m_fixture->Der("signer"), DescriptionOf(m_fixture->Der("signer")));
    page.AddFile(U16(file));
  }

  // A document to list in the work folder: "plain" a small PDF, "xml" an XML document without a
  // signature, "signed" a signature file of one signature.
  fs::path WriteInput(const QString& kind, const std::string& stem) {
    if (kind == QLatin1String("xml")) {
      return m_work->WriteFile(stem + ".xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Dokument nazwa=\"" + stem +
                                                  "\"><Kwota>1250.00</Kwota><Opis>zażółć</Opis></Dokument>\n");
    }
    if (kind == QLatin1String("signed")) {
      const fs::path path = m_work->path() / (stem + ".xades");
      return WriteSignatures(path, 1, m_fixture->Der("signer")) ? path : fs::path();
    }
    return m_work->WriteFile(stem + ".pdf", "%PDF-1.4\n% " + stem + ", zażółć\n%%EOF\n");
  }

  // Presses "Sign" and waits until the run is over.
  bool RunAndWait(CPropertyAdvSign& page) {
    page.OnBnClickedButton10();
    return QTest::qWaitFor([&page] { return !page.Running(); }, kz4test::kRunDeadlineMs);
  }
};

QTEST_MAIN(AdvancedSigningPageTest)
#include "AdvancedSigningPageTest.moc"
