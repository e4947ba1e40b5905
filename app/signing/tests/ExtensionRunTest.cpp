// The extension page's runs end to end under the offscreen platform: extensions of signatures
// made now by the engine (time stamp, validation data, archive time stamp) on workers against
// the loopback time-stamp authority and OCSP responder, countersignatures with a certificate
// chosen in the chooser, the output file, a failing authority, the credentials sent, a file with
// a signature whose certificate cannot be read. Every written file is checked by xmlsec1 (per
// signature Id), xadesjs and the engine; the history and the boxes asked are checked too.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "CDialogEditXL.h"
#include "CDialogSelectCert.h"
#include "ProgramLook.h"
#include "QtDialogServices.h"
#include "QtTranslations.h"
#include "SigningPageTestSupport.h"
#include "ValidationDataCheck.h"
#include "VerifyFindings.h"
#include "WaitDeadline.h"
#include "common/Base64Text.h"

using namespace pagetest;

namespace {

using kz4test::kRunDeadlineMs;

// The OCSP responder the test PKI's time-stamp authority names, as OpenSSL reads it.
std::u16string TsaResponder(const std::filesystem::path& pki) {
  const std::string pem = frametest::ReadFile(pki / "tsa.crt");
  const kz4::openssl::BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const kz4::openssl::X509Ptr tsa(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
  kz4::openssl::Owned<STACK_OF(OPENSSL_STRING), X509_email_free> addresses(
      tsa ? X509_get1_ocsp(tsa.get()) : nullptr);
  return addresses && sk_OPENSSL_STRING_num(addresses.get()) == 1
             ? WideFromNarrow(sk_OPENSSL_STRING_value(addresses.get(), 0))
             : std::u16string();
}

// The part of the document from the signature element with the Id to its end tag.
std::string SignatureElement(const std::string& document, const std::string& id) {
  const size_t at = document.rfind("<ds:Signature ", document.find("Id=\"" + id + "\""));
  if (at == std::string::npos) {
    return {};
  }
  // Signatures nest (countersignatures): the end tag that closes this one.
  size_t depth = 0;
  size_t position = at;
  while (position < document.size()) {
    const size_t open = document.find("<ds:Signature ", position + 1);
    const size_t close = document.find("</ds:Signature>", position + 1);
    if (close == std::string::npos) {
      return {};
    }
    if (open != std::string::npos && open < close) {
      ++depth;
      position = open;
      continue;
    }
    if (depth == 0) {
      return document.substr(at, close + std::string("</ds:Signature>").size() - at);
    }
    --depth;
    position = close;
  }
  return {};
}

// Where the signed file of a detached signature is when it is archived.
constexpr int kDocumentThere = 0;
constexpr int kDocumentMissing = 1;
constexpr int kDocumentChanged = 2;

// How a detached signature came to be archived on the page.
constexpr int kStagesApart = 0;      // XAdES-T, then X-L, then A, each a run of its own
constexpr int kIncompleteKept = 1;   // "XAdES-X-L + XAdES-A" with incomplete data kept
constexpr int kSignedFileGone = 2;   // as kStagesApart, the signed file then moved away
constexpr int kValuesAfterStamp = 3; // as kStagesApart, a value then added after the stamp

// The number of validation values the signature text holds (certificates, CRLs, OCSP answers).
size_t ValueCount(const std::string& text) {
  return Occurrences(text, "<xades:EncapsulatedX509Certificate") +
         Occurrences(text, "<xades:EncapsulatedCRLValue") + Occurrences(text, "<xades:EncapsulatedOCSPValue");
}

}  // namespace

class ExtensionRunTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_host->app.m_bRegisterHistory = 1;
    m_work = std::make_unique<kz4test::TempDir>();
    QVERIFY(kz4test::ResponderPort("tsa").has_value());
  }

  void cleanup() {
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // A BES signature extended to "XAdES-T + XAdES-X-L" into the source: the stamp from the
  // chosen server, then the validation data of the same signature, one save, one history record.
  void stampThenValidationData() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    const std::string tag = UseServers(2);
    const fs::path file = m_work->WriteFile("umowa.xades", SignedDocument(1, signer));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T + XAdES-X-L");
    ChooseServer(page, 1);
    QVERIFY(Run(page));

    const std::string text = frametest::ReadFile(file);
    AnalizeSign written(0, U16("file://" + file.string()));
    QCOMPARE(written.GetXadesType(), 0x14);
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-1"));
    QVERIFY(!TsaLogMentions("/tsa/" + tag + "-0"));
    QVERIFY(kz4test::OcspServerLogMentions(m_xlSigner.ocspPath));
    QCOMPARE(Occurrences(m_fixture->LogText(), "start CPropertyEasyAppend::SaveResult"), size_t{1});
    QVERIFY(m_fixture->LogText().find("start PropertyEasyAppend XLRead 1.55 0") != std::string::npos);
    const std::vector<std::string> ids = SignatureIds(text);
    CheckVerifies(m_fixture->Pki(), file, ids, ids, 1);
    // The stamp confirmed by the facade, the validation data by the page once the file is saved.
    QCOMPARE(AskedTexts(m_host->dialogs), (std::vector<std::u16string>{FacadeText(2).text, PageText(46).text}));
    QCOMPARE(m_host->dialogs.AskedSoFar().back().message.icon, MessageIcon::Information);
    const std::vector<HistoryEntry> history = HistoryEntries();
    QCOMPARE(history.size(), size_t{1});
    QCOMPARE(history[0].description, std::u16string(u"XAdES-BES=>XAdES-T + XAdES-X-L"));
    QCOMPARE(history[0].names, std::vector<std::u16string>{u"umowa.xades"});
    QCOMPARE(history[0].paths, std::vector<std::u16string>{U16(file)});
    // The page shows the written file, unlocked.
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T + XAdES-X-L"));
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QVERIFY(m_host->navigation);
    page.close();
  }

  // "XAdES-X-L" on a BES signature asks question 23 first; No leaves the file as it was and the
  // page unlocked, with no stage started.
  void validationDataWithoutStampDeclined() {
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    UseServers(1);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-X-L");
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    QVERIFY(Run(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].message.text, PageText(23).text);
    QCOMPARE(asked[0].message.caption, PageText(24).text);
    QCOMPARE(asked[0].message.buttons, MessageButtons::YesNo);
    QCOMPARE(frametest::ReadFile(file), before);
    QVERIFY(m_fixture->LogText().find("XLRead") == std::string::npos);
    QVERIFY(HistoryEntries().empty());
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QVERIFY(Child<QWidget>(&page, kAppendFile)->isEnabled());
    QVERIFY(Child<QWidget>(&page, kAppendTree)->isEnabled());
    page.close();
  }

  // A signature with a countersignature, archived: the archive stamp covers the countersignature,
  // so it is offered nothing and the note says why; the signature itself is offered only a further
  // archive stamp, and no new countersignature. The file stays as it was.
  void archivedCountersignatureIsNotExtended() {
    const fs::path file = ArchivedCountersignedFile("kontrasygnata-archiwum.xades");
    QVERIFY(!file.empty());
    const std::string before = frametest::ReadFile(file);
    const size_t asked = AskedTexts(m_host->dialogs).size();
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    QCOMPARE(page.CurrentForm(), 0x114);
    auto* targets = Child<QComboBox>(&page, kAppendTargets);
    auto* sign = Child<QPushButton>(&page, kAppendSign);
    auto* note = Child<QLabel>(&page, kAppendDataNote);
    SelectSignature(page, {0, 0});
    QCOMPARE(Items(targets), QStringList());
    QVERIFY(!sign->isEnabled());
    QCOMPARE(note->text(), Q(LineOfText(PageText(44).text, 2)));
    QVERIFY(note->isEnabled());
    SelectSignature(page, {0});
    QCOMPARE(Items(targets), QStringList{QStringLiteral("XAdES-A")});
    QVERIFY(sign->isEnabled());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
    QCOMPARE(Items(targets), QStringList());
    QVERIFY(!sign->isEnabled());
    QCOMPARE(note->text(), Q(LineOfText(PageText(44).text, 3)));
    SelectSignature(page, {0, 0});
    QCOMPARE(note->text(), Q(LineOfText(PageText(44).text, 2)));
    QVERIFY(!sign->isEnabled());
    // The language of the window changes the note with it.
    frametest::UseLanguage(2);
    page.SetLanguageTexts();
    QCOMPARE(note->text(), Q(LineOfText(g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][44].text, 2)));
    QVERIFY(note->text().startsWith(QStringLiteral("The signature's archive time stamp")));
    frametest::UseLanguage(0);
    page.close();
    QCOMPARE(frametest::ReadFile(file), before);
    QCOMPARE(AskedTexts(m_host->dialogs).size(), asked);
  }

  void archiveJudgedByTheEngine_data() {
    QTest::addColumn<QString>("stamp");  // the archive time stamp element put after the T stamp
    // Neither shows in the form code (an empty container, a form the engine does not judge), yet
    // the engine refuses a change under either.
    QTest::newRow("an empty archive time stamp") << QStringLiteral("<%1ArchiveTimeStamp/>");
    QTest::newRow("an archive time stamp of XAdES 1.4.1")
        << QStringLiteral("<v141:ArchiveTimeStamp xmlns:v141=\"http://uri.etsi.org/01903/v1.4.1#\">"
                          "<%1EncapsulatedTimeStamp>MAA=</%1EncapsulatedTimeStamp></v141:ArchiveTimeStamp>");
  }

  // A time-stamped signature under an archive time stamp its form code does not show: the page
  // offers what the engine allows (a further archive stamp only, no countersignature), as the
  // engine's stamping and validation-data members refuse anything else.
  void archiveJudgedByTheEngine() {
    QFETCH(QString, stamp);
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const std::string stamped = Extended(SignedDocument(1, signer), 0, false);
    QVERIFY(!stamped.empty());
    const std::string prefix = XadesPrefixOf(stamped);
    const std::string document = WithUnsignedProperty(stamped, stamp.arg(Q(U16(prefix))).toStdString());
    QVERIFY(!document.empty());
    KZ4XAdES refusing;
    QVERIFY(refusing.SetSignatureFile(1, document.c_str()));
    QVERIFY(!refusing.AddXadesXL(0, "", 0, ""));
    QCOMPARE(refusing.GetLastError(), 0x20000041u);
    const fs::path file = m_work->WriteFile("archiwum-inne.xades", document);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    QCOMPARE(page.CurrentForm(), 0x4);
    SelectSignature(page, {0});
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T"));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList{QStringLiteral("XAdES-A")});
    QCOMPARE(Child<QLabel>(&page, kAppendDataNote)->text(), Q(LineOfText(PageText(44).text, 1)));
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList());
    QVERIFY(!Child<QPushButton>(&page, kAppendSign)->isEnabled());
    QCOMPARE(Child<QLabel>(&page, kAppendDataNote)->text(), Q(LineOfText(PageText(44).text, 3)));
    page.close();
  }

  // A countersignature standing after the newest archive time stamp of its signature (written
  // there by another program) lies outside what the stamp covers: the engine stamps it, and the
  // page offers it "XAdES-T" and a countersignature of its own, where the signature itself keeps
  // only a further archive stamp. The stamp written leaves the archive stamp verifying.
  void countersignatureAfterTheArchiveStampIsExtended() {
    const fs::path file = CountersignedAfterArchiveFile("kontrasygnata-po-archiwum.xades");
    QVERIFY(!file.empty());
    const std::string document = frametest::ReadFile(file);
    const auto archiveHolds = [](const std::string& text) {
      KZ4XAdES reader;
      return reader.SetSignatureFile(1, text.c_str()) && reader.VerifyXadesT(0) == 0;
    };
    QVERIFY(archiveHolds(document));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    AskToReplaceSource(page);
    auto* targets = Child<QComboBox>(&page, kAppendTargets);
    auto* sign = Child<QPushButton>(&page, kAppendSign);
    SelectSignature(page, {0});
    QCOMPARE(Items(targets), QStringList{QStringLiteral("XAdES-A")});
    SelectSignature(page, {0, 0});
    QCOMPARE(Items(targets), QStringList{QStringLiteral("XAdES-T")});
    QVERIFY(sign->isEnabled());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
    QCOMPARE(Items(targets), (QStringList{QStringLiteral("XAdES-BES"), QStringLiteral("XAdES-T")}));
    QVERIFY(sign->isEnabled());
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
    SelectSignature(page, {0, 0});
    ChooseTarget(page, "XAdES-T");
    QVERIFY(Run(page));
    page.close();
    const std::string written = frametest::ReadFile(file);
    QVERIFY(written != document);
    const std::vector<std::u16string> ids = CountersignatureIds(written, 0);
    QCOMPARE(ids.size(), size_t{1});
    QCOMPARE(AnalizeSign(1, U16(written)).GetCountersignedXadesType(ids[0], 0) & 0x4, 0x4);
    QVERIFY(archiveHolds(written));
  }

  // By default the extended signature goes beside the source under a name of its own, and the
  // source stays as it was; the source is replaced only when the box is ticked.
  void sourceReplacedOnlyWhenAsked() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const std::string text = SignedDocument(1, signer);
    const fs::path file = m_work->WriteFile("zrodlo.xades", text);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    auto* box = Child<QCheckBox>(&page, kAppendReplaceSource);
    QVERIFY(!box->isChecked());
    auto* output = Child<QLineEdit>(&page, kAppendOutput);
    QVERIFY(output->isEnabled());
    const fs::path proposed = file.string() + ".xades";
    QCOMPARE(output->text(), Q(U16(proposed)));
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    QVERIFY(Run(page));
    QCOMPARE(frametest::ReadFile(file), text);
    AnalizeSign written(0, U16("file://" + proposed.string()));
    QCOMPARE(written.GetXadesType(), 0x4);
    page.close();
  }

  // The root's row deleted in the editor leaves the signer's chain short of its root: Save says
  // so before anything is written. Kept, the file holds the shorter chain and the note, judged
  // again, says the chains are incomplete; not kept, the file and the note stay as they were.
  void editorSaysIncompleteChainsBeforeWriting_data() {
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("not kept") << false;
  }
  void editorSaysIncompleteChainsBeforeWriting() {
    QFETCH(bool, keep);
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const std::string document = Extended(SignedDocument(1, signer), 0, true);
    QVERIFY(!document.empty());
    QCOMPARE(JudgeSignatureValidationData(U16(document), 0), ValidationDataVerdict::Complete);
    const fs::path file = m_work->WriteFile("korzen.xades", document);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 2);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    auto* note = Child<QLabel>(&page, kAppendDataNote);
    QVERIFY(note->text().startsWith(Q(PageText(34).text)));
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    m_host->dialogs.AddMessageAnswer(keep ? MessageAnswer::Yes : MessageAnswer::No);
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Ok);
    bool deleted = false;
    QTimer::singleShot(0, [&deleted] {
      auto* editor = dynamic_cast<CDialogEditXL*>(QApplication::activeModalWidget());
      if (editor == nullptr) {
        return;
      }
      auto* list = editor->findChild<QTreeWidget*>(QString::fromLatin1(kEditXLList));
      const QString root = Q(g_pScreenTexts[ScreenTextKind::DialogEditXL2][26].text);
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(kEditXLColumnRole) == root && !deleted) {
          list->setCurrentItem(list->topLevelItem(row));
          editor->OnBnClickedButton13();
          deleted = true;
        }
      }
      editor->OnBnClickedCancel3();
    });
    QTest::mouseClick(Child<QPushButton>(&page, kAppendEditor), Qt::LeftButton);
    QVERIFY(deleted);
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    QCOMPARE(asked.size(), size_t{3});
    QCOMPARE(asked[1], g_pScreenTexts[ScreenTextKind::PropertyEasy][50].text + u"\r\n\r\n" + PageText(38).text);
    const std::string text = frametest::ReadFile(file);
    if (keep) {
      std::u16string saved = g_pScreenTexts[ScreenTextKind::DialogEditXLOcsp][23].text;
      saved.replace(saved.find(u"%s"), 2, U16(file));
      QCOMPARE(asked[2], saved);
      QCOMPARE(JudgeSignatureValidationData(U16(text), 0), ValidationDataVerdict::CertificateChainsIncomplete);
      QTRY_VERIFY_WITH_TIMEOUT(note->text().startsWith(Q(PageText(33).text)), kz4test::kWaitDeadlineMs);
    } else {
      QCOMPARE(asked[2], PageText(47).text);
      QCOMPARE(text, document);
      QVERIFY(note->text().startsWith(Q(PageText(34).text)));
    }
    page.close();
  }

  // A signature of form 0x14 extended to "XAdES-A": an ArchiveTimeStamp over its validation
  // data, with no question (keeping them is what the stamp is for).
  void archiveOverValidationData() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    const std::string tag = UseServers(1);
    const fs::path file = m_work->WriteFile("xl.xades", Extended(SignedDocument(1, signer), 0, true));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 2);
    AskToReplaceSource(page);
    QCOMPARE(page.CurrentForm(), 0x14);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-A");
    QVERIFY(Run(page));
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    QCOMPARE(asked, (std::vector<std::u16string>{FacadeText(5).text}));
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    const std::string text = frametest::ReadFile(file);
    QCOMPARE(Occurrences(text, "<xades:ArchiveTimeStamp"), size_t{1});
    AnalizeSign written(0, U16("file://" + file.string()));
    QCOMPARE(written.GetXadesType(), 0x114);
    QCOMPARE(written.VerifyXadesT(0), 0);
    const std::vector<std::string> ids = SignatureIds(text);
    CheckVerifies(m_fixture->Pki(), file, ids, ids, 1);
    QCOMPARE(HistoryEntries().at(0).description, std::u16string(u"XAdES-T + XAdES-X-L=>XAdES-A"));
    page.close();
    // The archive stamp covers the validation values: the editor is off, the note says why, and
    // X-L is not offered again.
    CPropertyEasyAppend archived(*m_host, nullptr);
    archived.show();
    archived.LoadSignedFile(U16(file), true);
    SelectSignature(archived, {0});
    QCOMPARE(archived.CurrentForm(), 0x114);
    QVERIFY(!Child<QPushButton>(&archived, kAppendEditor)->isEnabled());
    QVERIFY(Child<QLabel>(&archived, kAppendDataNote)->text().endsWith(Q(PageText(0).text)));
    QVERIFY(!Items(Child<QComboBox>(&archived, kAppendTargets)).contains(QStringLiteral("XAdES-X-L")));
    archived.close();
  }

  // "XAdES-A" for the second of two signatures, the second of form 0x14 and the first BES: the
  // chosen signature is judged (validation data present: no question, no refusal), the archive
  // time stamp goes to it and the first signature stays byte for byte.
  void archiveOfTheSecondSignature() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    const std::string tag = UseServers(1);
    const std::string document = Extended(SignedDocument(2, signer), 1, true);
    QVERIFY(!document.empty());
    const fs::path file = m_work->WriteFile("dwa.xades", document);
    const std::vector<std::string> ids = SignatureIds(document);
    QCOMPARE(ids.size(), size_t{2});
    const std::string first = SignatureElement(document, ids[0]);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {1});
    ChooseTarget(page, "XAdES-A");
    QVERIFY(Run(page));
    QCOMPARE(AskedTexts(m_host->dialogs), (std::vector<std::u16string>{FacadeText(5).text}));
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    QVERIFY(m_fixture->LogText().find("start Sign::SignXadesA 3.100 nMode=1") != std::string::npos);
    const std::string text = frametest::ReadFile(file);
    QCOMPARE(SignatureElement(text, ids[0]), first);
    QCOMPARE(Occurrences(SignatureElement(text, ids[1]), "<xades:ArchiveTimeStamp"), size_t{1});
    CheckVerifies(m_fixture->Pki(), file, ids, ids, 2);
    AnalizeSign written(0, U16("file://" + file.string()));
    QCOMPARE(written.GetCountersignedXadesType(u"", 0), 3);
    QCOMPARE(written.GetCountersignedXadesType(u"", 1), 0x114);
    // The second signature's stamp holds, read from its own text.
    std::u16string second;
    QCOMPARE(written.GetCountersignedFile(u"", 1, second), 0);
    AnalizeSign own(1, second);
    QCOMPARE(own.VerifyXadesT(0), 0);
    QCOMPARE(HistoryEntries().at(0).description, std::u16string(u"XAdES-T + XAdES-X-L=>XAdES-A"));
    page.close();
  }

  // X-L (alone, or before an archive stamp) with no CRL in the stores and none to fetch (the
  // test PKI's distribution points name a loopback port nobody listens on): the signer's OCSP
  // answer from the loopback responder covers it, the intermediate stays without revocation
  // data. The page asks whether to keep the data, naming the intermediate: No writes nothing and
  // runs no archive stage; Yes writes them without confirming them as complete.
  void validationDataWithoutCrls_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("keep");
    QTest::newRow("X-L, not kept") << QStringLiteral("XAdES-X-L") << false;
    QTest::newRow("X-L, kept") << QStringLiteral("XAdES-X-L") << true;
    QTest::newRow("X-L + A, not kept") << QStringLiteral("XAdES-X-L + XAdES-A") << false;
  }
  void validationDataWithoutCrls() {
    QFETCH(QString, target);
    QFETCH(bool, keep);
    const std::vector<uint8_t> signer =
        StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Podpis bez CRL", m_xlSigner, false);
    QVERIFY(!signer.empty());
    UseServers(1);
    const DetachedSignature made = WriteDetachedSignature(signer);
    QVERIFY(!made.signature.empty());
    const std::string before = frametest::ReadFile(made.signature);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(made.signature), true), 1);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, target);
    m_host->dialogs.AddMessageAnswer(keep ? MessageAnswer::Yes : MessageAnswer::No);
    QVERIFY(Run(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    // The question, then what the page did: nothing written (No), or the data added (Yes).
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(asked[1].message.text, PageText(keep ? 46 : 47).text);
    QCOMPARE(asked[1].message.icon, MessageIcon::Information);
    const std::u16string& question = asked[0].message.text;
    QVERIFY(question.starts_with(PageText(37).text + u"\r\n"));
    QVERIFY(question.ends_with(u"\r\n\r\n" + PageText(38).text));
    QVERIFY(question.find(u"KZ4 Test Intermediate CA") != std::u16string::npos);
    QVERIFY(question.find(u"Podpis bez CRL") == std::u16string::npos);
    QCOMPARE(asked[0].message.icon, MessageIcon::Warning);
    QCOMPARE(asked[0].message.buttons, MessageButtons::YesNo);
    QVERIFY(kz4test::OcspServerLogMentions(m_xlSigner.ocspPath));
    const std::string text = frametest::ReadFile(made.signature);
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    if (!keep) {
      QCOMPARE(text, before);
      QVERIFY(HistoryEntries().empty());
      QVERIFY(m_fixture->LogText().find("start Sign::SignXadesA") == std::string::npos);
      page.close();
      return;
    }
    QVERIFY(text.find("<xades:CertificateValues") != std::string::npos);
    QVERIFY(text.find("<xades:CRLValues") == std::string::npos);
    QVERIFY(text.find("<xades:OCSPValues") != std::string::npos);
    QCOMPARE(HistoryEntries().size(), size_t{1});
    // Still incomplete after the reload: X-L is offered again.
    QVERIFY(Items(Child<QComboBox>(&page, kAppendTargets)).contains(QStringLiteral("XAdES-X-L")));
    page.close();
  }

  // Mixed revocation data: the signer answered by the loopback OCSP responder (no CRL of its
  // issuer in the stores), the intermediate covered by the root's CRL; the authority, which the
  // responder does not name, is left uncovered and alone named in the question (kept here).
  // With the intermediate's CRL in the stores too, the data are complete: no question, the page
  // confirms them and does not offer X-L again.
  void validationDataFromOcspAndCrl_data() {
    QTest::addColumn<QStringList>("crls");
    QTest::addColumn<bool>("complete");
    QTest::newRow("the root's CRL only") << QStringList{"crl-root.crl.der"} << false;
    QTest::newRow("both CRLs") << QStringList{"crl-root.crl.der", "crl-intermediate.crl.der"} << true;
  }
  void validationDataFromOcspAndCrl() {
    QFETCH(QStringList, crls);
    QFETCH(bool, complete);
    const std::vector<uint8_t> signer =
        StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Podpis mieszany", m_xlSigner, false);
    QVERIFY(!signer.empty());
    const auto ca = kz4::certstore::FolderStore::Open("CA");
    QVERIFY(ca);
    for (const QString& crl : crls) {
      ca->AddCrl(kz4::certstore::CrlContext::FromDer(xltest::ReadBytes(m_fixture->Pki() / crl.toStdString())));
    }
    UseServers(1);
    const DetachedSignature made = WriteDetachedSignature(signer);
    QVERIFY(!made.signature.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(made.signature), true), 1);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-X-L");
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(Run(page));
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    const std::string text = frametest::ReadFile(made.signature);
    QVERIFY(text.find("<xades:CRLValues") != std::string::npos);
    QVERIFY(text.find("<xades:OCSPValues") != std::string::npos);
    const QStringList targets = Items(Child<QComboBox>(&page, kAppendTargets));
    if (complete) {
      QCOMPARE(asked, std::vector<std::u16string>{PageText(46).text});
      QCOMPARE(JudgeSignatureValidationData(U16(text), 0), ValidationDataVerdict::Complete);
      QCOMPARE(Child<QLabel>(&page, kAppendDataNote)->text(),
               Q(PageText(34).text + u"\n" + PageText(36).text));
      QVERIFY(!targets.contains(QStringLiteral("XAdES-X-L")));
    } else {
      // The authority is named with why: the responder its certificate names gave nothing, and
      // no CRL of its issuer came.
      QCOMPARE(asked, (std::vector<std::u16string>{
                          PageText(37).text + u"\r\nKZ4 Test TSA: " +
                              FormatTexts(RevocationDataText(RevocationDataLine::kResponderSilent),
                                          {TsaResponder(m_fixture->Pki())}) +
                              u"; " + RevocationDataText(RevocationDataLine::kNoIssuerCrl) + u"\r\n\r\n" +
                              PageText(38).text,
                          PageText(46).text}));
      QCOMPARE(JudgeSignatureValidationData(U16(text), 0),
               ValidationDataVerdict::RevocationDataIncomplete);
      QCOMPARE(Child<QLabel>(&page, kAppendDataNote)->text(),
               Q(PageText(34).text + u"\n" + PageText(35).text));
      QVERIFY(targets.contains(QStringLiteral("XAdES-X-L")));
    }
    page.close();
  }

  // Incomplete data kept (the authority uncovered), then the intermediate's CRL put into the
  // stores: X-L, offered again (the editor on too), fetches what was missing without a question,
  // confirms the data as complete and is not offered once more.
  void keptIncompleteDataCompletedLater() {
    const std::vector<uint8_t> signer = StoreValidationDataSigner(
        m_fixture->Pki(), m_work->path(), "Podpis uzupelniany", m_xlSigner, false);
    QVERIFY(!signer.empty());
    const auto ca = kz4::certstore::FolderStore::Open("CA");
    QVERIFY(ca);
    ca->AddCrl(kz4::certstore::CrlContext::FromDer(
        xltest::ReadBytes(m_fixture->Pki() / "crl-root.crl.der")));
    UseServers(1);
    const DetachedSignature made = WriteDetachedSignature(signer);
    QVERIFY(!made.signature.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(made.signature), true), 1);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-X-L");
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(Run(page));
    QCOMPARE(JudgeSignatureValidationData(U16(frametest::ReadFile(made.signature)), 0),
             ValidationDataVerdict::RevocationDataIncomplete);
    // The signature picked again in the tree: X-L is offered again and the editor is on.
    SelectSignature(page, {0});
    QVERIFY(Items(Child<QComboBox>(&page, kAppendTargets)).contains(QStringLiteral("XAdES-X-L")));
    QVERIFY(Child<QWidget>(&page, kAppendEditor)->isEnabled());

    ca->AddCrl(kz4::certstore::CrlContext::FromDer(xltest::ReadBytes(m_fixture->Pki() / "crl-intermediate.crl.der")));
    const size_t askedBefore = AskedTexts(m_host->dialogs).size();
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-X-L");
    QVERIFY(Run(page));
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    QCOMPARE(std::vector<std::u16string>(asked.begin() + static_cast<std::ptrdiff_t>(askedBefore), asked.end()),
             std::vector<std::u16string>{PageText(46).text});
    QCOMPARE(JudgeSignatureValidationData(U16(frametest::ReadFile(made.signature)), 0), ValidationDataVerdict::Complete);
    QCOMPARE(Child<QLabel>(&page, kAppendDataNote)->text(), Q(PageText(34).text + u"\n" + PageText(36).text));
    QVERIFY(!Items(Child<QComboBox>(&page, kAppendTargets)).contains(QStringLiteral("XAdES-X-L")));
    page.close();
  }

  // The program's usual signature, beside the file it signs and referencing it by name, goes from
  // XAdES-T to "XAdES-X-L + XAdES-A" with no question: the archive time stamp covers the file the
  // page found beside the signature file, and verification finds it the same way. A changed file
  // then breaks the signature and the stamp.
  void archiveOfADetachedSignature() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    const std::string tag = UseServers(1);
    const DetachedSignature made = WriteDetachedSignature(signer);
    QVERIFY(!made.signature.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(made.signature), true), 1);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-X-L + XAdES-A");
    QVERIFY(Run(page));
    QCOMPARE(AskedTexts(m_host->dialogs), (std::vector<std::u16string>{FacadeText(5).text}));
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    const std::string text = frametest::ReadFile(made.signature);
    QCOMPARE(Occurrences(text, "<xades:ArchiveTimeStamp"), size_t{1});
    const std::vector<std::string> ids = SignatureIds(text);
    QCOMPARE(ids.size(), size_t{1});
    const kz4test::ProcessResult xmlsec = kz4test::RunProcess(
        {"xmlsec1", "--verify", "--trusted-pem", (m_fixture->Pki() / "root.crt").string(), "--untrusted-pem",
         (m_fixture->Pki() / "intermediate.crt").string(), "--id-attr:Id",
         std::string(xltest::kXadesNs) + ":SignedProperties", "--id-attr:Id", std::string(xltest::kDsigNs) + ":Object",
         "--id-attr:Id", std::string(xltest::kDsigNs) + ":Signature", "--url-map:umowa.txt", made.document.string(),
         "--node-id", ids[0], made.signature.string()});
    QVERIFY2(xmlsec.exitCode == 0, xmlsec.err.c_str());
    QCOMPARE(VerifiedBesideItsFile(made.signature), std::make_pair(0, 0));
    frametest::WriteBytes(made.document, "Umowa nr 9/2026\n");
    const std::pair<int, int> changed = VerifiedBesideItsFile(made.signature);
    QVERIFY(changed.first != 0);
    QVERIFY(changed.second != 0);
    page.close();
  }

  // Where a signature cannot be archived the page says why before any stage and any server: a
  // time-stamped one without validation data to "XAdES-A", a detached one whose signed file is
  // not beside it, or was changed since the signing (named as verification names it).
  void archiveRefusedBeforeAnyStage_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("document");  // kDocumentThere, kDocumentMissing or kDocumentChanged
    QTest::newRow("no validation data") << QStringLiteral("XAdES-A") << kDocumentThere;
    QTest::newRow("signed file not found")
        << QStringLiteral("XAdES-X-L + XAdES-A") << kDocumentMissing;
    QTest::newRow("signed file changed")
        << QStringLiteral("XAdES-X-L + XAdES-A") << kDocumentChanged;
  }
  void archiveRefusedBeforeAnyStage() {
    QFETCH(QString, target);
    QFETCH(int, document);
    // The program's texts are read by init(), after the rows are made: the text is taken here.
    const QString text =
        document == kDocumentThere ? Q(LineOfText(PageText(44).text, 0))
        : document == kDocumentMissing
            ? Q(PageText(45).text + u"umowa.txt")
            : Q(g_pScreenTexts[ScreenTextKind::PropertyEasyVerify][12].text + u"umowa.txt");
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    const std::string tag = UseServers(1);
    const DetachedSignature made = WriteDetachedSignature(signer);
    QVERIFY(!made.signature.empty());
    if (document == kDocumentMissing) {
      QVERIFY(fs::remove(made.document));
    } else if (document == kDocumentChanged) {
      frametest::WriteBytes(made.document, "Umowa nr 6/2026\n");
    }
    const std::string before = frametest::ReadFile(made.signature);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(made.signature), true), 1);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, target);
    page.OnBnClickedButton1();
    QVERIFY(!page.StageRunning());
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(Q(asked[0].message.text), text);
    QCOMPARE(asked[0].message.icon, MessageIcon::Error);
    QCOMPARE(frametest::ReadFile(made.signature), before);
    QVERIFY(m_fixture->LogText().find("XLRead") == std::string::npos);
    QVERIFY(!TsaLogMentions("/tsa/" + tag));
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    page.close();
  }

  void archivedSignatureNotEditable_data() {
    QTest::addColumn<int>("route");
    QTest::newRow("T, then X-L, then A") << kStagesApart;
    QTest::newRow("X-L + A after Yes to incomplete data") << kIncompleteKept;
    QTest::newRow("T, X-L, A, the signed file then gone") << kSignedFileGone;
    QTest::newRow("T, X-L, A, a value then added after the stamp") << kValuesAfterStamp;
  }

  // The program's usual detached signature archived on the page by each way a user takes there:
  // on the page the run leaves and on a fresh one (a new start of the program), the editor is off
  // and the note's last line says that an archive time stamp covers the values - how many of
  // them when a value was added after it. The stamp is judged over the signature file with its
  // signed file beside it, and holds there as verification finds it; with that file gone it
  // cannot be judged and still covers every value before it.
  void archivedSignatureNotEditable() {
    QFETCH(int, route);
    const std::vector<uint8_t> signer = route == kIncompleteKept
                                            ? StoreValidationDataSigner(m_fixture->Pki(), m_work->path(),
                                                                        "Anna Nowak", m_xlSigner, false)
                                            : ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const DetachedSignature made = WriteDetachedSignature(signer);
    QVERIFY(!made.signature.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    ShowWithFirstSelected(page, made.signature);
    if (route == kIncompleteKept) {
      m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
      ChooseTarget(page, QStringLiteral("XAdES-X-L + XAdES-A"));
    } else {
      ChooseTarget(page, QStringLiteral("XAdES-X-L"));
      QVERIFY(Run(page));
      SelectSignature(page, {0});
      QVERIFY(Child<QPushButton>(&page, kAppendEditor)->isEnabled());
      ChooseTarget(page, QStringLiteral("XAdES-A"));
    }
    QVERIFY(Run(page));
    QCOMPARE(VerifiedBesideItsFile(made.signature), std::make_pair(0, 0));
    std::string text = frametest::ReadFile(made.signature);
    QCOMPARE(Occurrences(text, "<xades:ArchiveTimeStamp"), size_t{1});
    const size_t stamped = ValueCount(text);
    QVERIFY(stamped >= 3);
    QString lastLine = Q(PageText(0).text);
    if (route == kSignedFileGone) {
      QVERIFY(fs::remove(made.document));
      QVERIFY(VerifiedBesideItsFile(made.signature).second != 0);
    } else if (route == kValuesAfterStamp) {
      const std::string added = "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
                                Base64OfFile(m_fixture->Pki() / "intermediate.der") +
                                "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
      const size_t end = text.find("</xades:UnsignedSignatureProperties>");
      text.insert(end, added);
      frametest::WriteBytes(made.signature, text);
      QCOMPARE(VerifiedBesideItsFile(made.signature), std::make_pair(0, 0));
      lastLine = Q(FormatTexts(g_pScreenTexts[ScreenTextKind::DialogAddCrl][0].text,
                               {U16(std::to_string(stamped)), U16(std::to_string(stamped + 1))}));
    }
    // The page the run left, once it reads the file again, and a fresh one.
    CPropertyEasyAppend fresh(*m_host, nullptr);
    for (CPropertyEasyAppend* shown : {&page, &fresh}) {
      ShowWithFirstSelected(*shown, made.signature);
      QCOMPARE(shown->CurrentForm(), 0x114);
      QVERIFY(!Child<QPushButton>(shown, kAppendEditor)->isEnabled());
      const QString note = Child<QLabel>(shown, kAppendDataNote)->text();
      QVERIFY2(note.endsWith(lastLine), qPrintable(note));
      QCOMPARE(note.count(Q(PageText(0).text)), route == kValuesAfterStamp ? 0 : 1);
      QVERIFY(!Items(Child<QComboBox>(shown, kAppendTargets)).contains(QStringLiteral("XAdES-X-L")));
    }
    fresh.close();
    page.close();
  }

  // Two detached signatures of one file in one signature file, only the second archived on the
  // page: the first stays editable and its editor saves (the saved box, no failure), changing
  // that signature alone; the second's editor is off, and its archive stamp still holds over the
  // signed file afterwards. xmlsec1 and the engine accept both signatures.
  void twoSignaturesOnlyTheSecondArchived() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const DetachedSignature made = WriteDetachedSignature(signer, 2);
    QVERIFY(!made.signature.empty());
    const std::string document = Extended(Extended(frametest::ReadFile(made.signature), 0, true), 1, true);
    QVERIFY(!document.empty());
    frametest::WriteBytes(made.signature, document);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(made.signature), true) >= 0);
    AskToReplaceSource(page);
    SelectSignature(page, {1});
    ChooseTarget(page, QStringLiteral("XAdES-A"));
    QVERIFY(Run(page));
    const std::string archived = frametest::ReadFile(made.signature);
    const std::vector<std::string> ids = SignatureIds(archived);
    QCOMPARE(ids.size(), size_t{2});
    QCOMPARE(Occurrences(SignatureElement(archived, ids[0]), "<xades:ArchiveTimeStamp"), size_t{0});
    QCOMPARE(Occurrences(SignatureElement(archived, ids[1]), "<xades:ArchiveTimeStamp"), size_t{1});
    QCOMPARE(OwnStampBesideItsFile(made.signature, 1), 0);

    QVERIFY(page.LoadSignedFile(U16(made.signature), true) >= 0);
    AskToReplaceSource(page);
    auto* editor = Child<QPushButton>(&page, kAppendEditor);
    auto* note = Child<QLabel>(&page, kAppendDataNote);
    SelectSignature(page, {1});
    QVERIFY(!editor->isEnabled());
    QVERIFY(note->text().endsWith(Q(PageText(0).text)));
    SelectSignature(page, {0});
    QVERIFY(editor->isEnabled());
    QVERIFY(!note->text().contains(Q(PageText(0).text)));
    const size_t askedBefore = m_host->dialogs.AskedCount();
    bool driven = false;
    QTimer::singleShot(0, [&driven] {
      auto* dialog = dynamic_cast<CDialogEditXL*>(QApplication::activeModalWidget());
      if (dialog != nullptr) {
        driven = true;
        dialog->OnBnClickedCancel3();
      }
    });
    QTest::mouseClick(editor, Qt::LeftButton);
    QVERIFY(driven);
    std::u16string saved = g_pScreenTexts[ScreenTextKind::DialogEditXLOcsp][23].text;
    saved.replace(saved.find(u"%s"), 2, U16(made.signature));
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    QCOMPARE(std::vector<std::u16string>(asked.begin() + static_cast<std::ptrdiff_t>(askedBefore), asked.end()),
             std::vector<std::u16string>{saved});
    const std::string text = frametest::ReadFile(made.signature);
    QVERIFY(SignatureElement(text, ids[0]).find("Id-CERT-1-0-SIGNER") != std::string::npos);
    QCOMPARE(SignatureElement(text, ids[1]), SignatureElement(archived, ids[1]));
    QCOMPARE(OwnStampBesideItsFile(made.signature, 1), 0);
    CheckDetachedVerifies(made, ids);
    page.close();
  }

  // A file of two signatures by one signer, the first with validation data, the second with a
  // time stamp alone: each selected shows its own data (none for the second: its note empty and
  // off), an archive stamp alone chosen for the first does not stay chosen for the second, which
  // cannot take it, and the tree tells the two apart by Id and signing time while the signer's
  // field names the signer alone. The note follows a language switch as a page opened in that
  // language shows it.
  void eachSignatureShowsItsOwnData() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const std::string document = Extended(Extended(SignedDocument(2, signer), 0, true), 1, false);
    QVERIFY(!document.empty());
    const fs::path file = m_work->WriteFile("dwie.xades", document);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    AskToReplaceSource(page);
    auto* note = Child<QLabel>(&page, kAppendDataNote);
    auto* targets = Child<QComboBox>(&page, kAppendTargets);
    SelectSignature(page, {0});
    QVERIFY(!note->text().isEmpty());
    ChooseTarget(page, QStringLiteral("XAdES-A"));
    SelectSignature(page, {1});
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T"));
    QVERIFY(note->text().isEmpty());
    QVERIFY(!note->isEnabled());
    QVERIFY(targets->currentText() != QStringLiteral("XAdES-A"));
    QCOMPARE(targets->currentIndex(), 0);

    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    const std::vector<std::string> ids = SignatureIds(document);
    QCOMPARE(ids.size(), size_t{2});
    for (int i = 0; i < 2; ++i) {
      const QString row = tree->topLevelItem(i)->text(0);
      QVERIFY2(row.startsWith(Q(page.Nodes()[static_cast<size_t>(i)].name) + "\n" +
                              QString::fromStdString(ids[static_cast<size_t>(i)]) + "\n"),
               qPrintable(row));
    }
    QCOMPARE(Child<QLabel>(&page, kAppendSigner)->text(), Q(page.Nodes()[1].name));

    SelectSignature(page, {0});
    const QString polish = note->text();
    frametest::UseLanguage(2);
    page.SetLanguageTexts();
    CPropertyEasyAppend english(*m_host, nullptr);
    ShowWithFirstSelected(english, file);
    QVERIFY(polish != Child<QLabel>(&english, kAppendDataNote)->text());
    QCOMPARE(note->text(), Child<QLabel>(&english, kAppendDataNote)->text());
    english.close();
    frametest::UseLanguage(0);
    page.SetLanguageTexts();
    QCOMPARE(note->text(), polish);
    page.close();
  }

  // Another producer's signature: xadesjs's enveloped XAdES-BES (the whole document and an
  // element of it referenced), extended on the page to XAdES-T + X-L and then archived. Its
  // archive stamp holds over the file as it is - the signature cut out of it lacks the document
  // the stamp covers - so the editor is off and the note says the values are covered; xadesjs,
  // xmlsec1 and the engine accept the file.
  void otherProducersSignatureArchived() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const fs::path file = m_work->path() / "xadesjs.xml";
    const kz4test::ProcessResult made =
        kz4test::RunProcess({"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs.mjs",
                             m_xlSigner.keyDer.string(), m_xlSigner.der.string(), file.string()});
    if (made.exitCode == xltest::kNoRegistry) {
      QSKIP("xadesjs not installed and the npm registry cannot be reached");
    }
    QVERIFY2(made.exitCode == 0, made.err.c_str());
    QVERIFY(RunOnFirstSignature(file, QStringLiteral("XAdES-T + XAdES-X-L")));
    QVERIFY(RunOnFirstSignature(file, QStringLiteral("XAdES-A")));
    AnalizeSign written(0, U16("file://" + file.string()));
    QCOMPARE(written.GetXadesType(), 0x114);
    QCOMPARE(written.VerifyXadesT(0), 0);
    CPropertyEasyAppend page(*m_host, nullptr);
    ShowWithFirstSelected(page, file);
    QVERIFY(!Child<QPushButton>(&page, kAppendEditor)->isEnabled());
    QVERIFY(Child<QLabel>(&page, kAppendDataNote)->text().endsWith(Q(PageText(0).text)));
    page.close();
    const std::vector<std::string> ids = SignatureIds(frametest::ReadFile(file));
    QCOMPARE(ids.size(), size_t{1});
    CheckVerifies(m_fixture->Pki(), file, ids, ids, 1, {"urn:a:Data"});
  }

  // With the second signature selected every stage works on number 1; the first signature stays
  // byte for byte.
  void secondSignatureSelected() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const std::string document = SignedDocument(2, signer);
    const fs::path file = m_work->WriteFile("dwa.xades", document);
    const std::vector<std::string> ids = SignatureIds(document);
    QCOMPARE(ids.size(), size_t{2});
    const std::string first = SignatureElement(document, ids[0]);
    QVERIFY(!first.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {1});
    ChooseTarget(page, "XAdES-T + XAdES-X-L");
    QVERIFY(Run(page));
    const std::string log = m_fixture->LogText();
    QVERIFY(log.find("start Sign::SignXadesT 3.10 nMode=1") != std::string::npos);
    QVERIFY(log.find("start PropertyEasyAppend XLRead 1.55 1") != std::string::npos);
    QVERIFY(log.find("start Sign::SignXadesXL 3.70 nMode=1") != std::string::npos);
    QVERIFY(log.find("start Sign::SignXadesT 3.10 nMode=0") == std::string::npos);
    QVERIFY(log.find("start Sign::SignXadesXL 3.70 nMode=0") == std::string::npos);
    const std::string text = frametest::ReadFile(file);
    QCOMPARE(SignatureElement(text, ids[0]), first);
    const std::string second = SignatureElement(text, ids[1]);
    QCOMPARE(Occurrences(second, "<xades:SignatureTimeStamp"), size_t{1});
    QCOMPARE(Occurrences(second, "<xades:CertificateValues"), size_t{1});
    CheckVerifies(m_fixture->Pki(), file, ids, ids, 1);
    // The written file shown again keeps the second signature selected, with its new form and
    // the targets it still takes.
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{TreeItem(tree, {1})});
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T + XAdES-X-L"));
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList{"XAdES-A"});
    QVERIFY(Child<QWidget>(&page, kAppendEditor)->isEnabled());
    page.close();
  }

  void countersignatures_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("commitment");  // index in list 1005
    QTest::addColumn<QString>("commitmentOid");
    QTest::addColumn<int>("hashType");  // configured: 0 SHA-1, 1 SHA-256
    QTest::newRow("XAdES-T") << "XAdES-T" << 0 << "" << 0;
    QTest::newRow("XAdES-BES, commitment 2, SHA-256")
        << "XAdES-BES" << 2 << "http://uri.etsi.org/01903/v1.2.2#ProofOfReceipt" << 1;
  }

  // A countersignature with a certificate chosen in the chooser: for "XAdES-T" the new
  // countersignature (not the countersigned signature) carries the SignatureTimeStamp; for
  // "XAdES-BES" it is saved with the chosen commitment; the page loads the written file.
  void countersignatures() {
    QFETCH(QString, target);
    QFETCH(int, commitment);
    QFETCH(QString, commitmentOid);
    QFETCH(int, hashType);
    m_host->app.m_nHashType = hashType;
    const std::string tag = UseServers(1);
    const std::string document = SignedDocument(1, m_fixture->Der("tsa"));
    const fs::path file = m_work->WriteFile("kontrasygnata.xades", document);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
    ChooseTarget(page, target);
    Child<QComboBox>(&page, kAppendCommitment)->setCurrentIndex(commitment);
    ChooseInChooser(m_fixture->Der("signer"));
    QVERIFY(Run(page));
    QVERIFY(m_chooserDriven);

    const std::string text = frametest::ReadFile(file);
    const std::vector<std::u16string> children = CountersignatureIds(text, 0);
    QCOMPARE(children.size(), size_t{1});
    const std::string id = NarrowFromWide(children[0]);
    const std::string countersignature = SignatureElement(text, id);
    QVERIFY(!countersignature.empty());
    const bool stamped = target == QLatin1String("XAdES-T");
    QCOMPARE(Occurrences(countersignature, "<xades:SignatureTimeStamp"), size_t{stamped ? 1u : 0u});
    QCOMPARE(Occurrences(text, "<xades:SignatureTimeStamp"), size_t{stamped ? 1u : 0u});
    QCOMPARE(TsaLogMentions("/tsa/" + tag), stamped);
    QCOMPARE(countersignature.find("CommitmentTypeIndication") != std::string::npos, !commitmentOid.isEmpty());
    if (!commitmentOid.isEmpty()) {
      QVERIFY(countersignature.find(commitmentOid.toStdString()) != std::string::npos);
    }
    QVERIFY(countersignature.find(hashType == 1 ? "#rsa-sha256\"" : "#rsa-sha1\"") != std::string::npos);
    const std::vector<std::string> ids = SignatureIds(text);
    CheckVerifies(m_fixture->Pki(), file, ids, {ids[0]}, 1);
    // Reloaded: the countersignature stands under the signature.
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    QCOMPARE(TreeLines(tree), QStringList({"KZ4 Test TSA", " Jan Kowalski"}));
    // The signature stays selected, with the countersignature's targets and the kind chosen.
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{TreeItem(tree, {0})});
    QCOMPARE(Items(Child<QComboBox>(&page, kAppendTargets)), QStringList({"XAdES-BES", "XAdES-T"}));
    QCOMPARE(Child<QComboBox>(&page, kAppendTargets)->currentText(), target);
    QCOMPARE(HistoryEntries().size(), size_t{1});
    QCOMPARE(HistoryEntries()[0].description, u"XAdES-BES=>" + ToU16(target));
    page.close();
  }

  // With box 1020 unticked the result goes to the output file in another folder; the page then
  // ticks the box and shows that file, and a second run replaces it.
  void outputFileInAnotherFolder() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const fs::path file = m_work->WriteFile("zrodlo.xades", SignedDocument(1, signer));
    const std::string source = frametest::ReadFile(file);
    fs::create_directories(m_work->path() / "wyniki");
    const fs::path output = m_work->path() / "wyniki" / "rozszerzony.xades";
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendReplaceSource));
    QVERIFY(Child<QWidget>(&page, kAppendOutput)->isEnabled());
    Child<QLineEdit>(&page, kAppendOutput)->setText(Q(U16(output)));
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    QVERIFY(Run(page));
    QCOMPARE(frametest::ReadFile(file), source);
    QVERIFY(Child<QCheckBox>(&page, kAppendReplaceSource)->isChecked());
    QVERIFY(!Child<QWidget>(&page, kAppendOutput)->isEnabled());
    QCOMPARE(Child<QLineEdit>(&page, kAppendFile)->text(), Q(U16(output)));
    QCOMPARE(page.CurrentForm(), 4);
    CheckVerifies(m_fixture->Pki(), output, SignatureIds(frametest::ReadFile(output)),
                  SignatureIds(frametest::ReadFile(output)), 1);
    // The second run writes over the output file.
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-X-L");
    QVERIFY(Run(page));
    AnalizeSign written(0, U16("file://" + output.string()));
    QCOMPARE(written.GetXadesType(), 0x14);
    QCOMPARE(frametest::ReadFile(file), source);
    const std::vector<std::string> ids = SignatureIds(frametest::ReadFile(output));
    CheckVerifies(m_fixture->Pki(), output, ids, ids, 1);
    const std::vector<HistoryEntry> history = HistoryEntries();
    QCOMPARE(history.size(), size_t{2});
    QCOMPARE(history[1].paths, std::vector<std::u16string>{U16(output)});
    page.close();
  }

  // A failing authority ends the run after the facade's box: the source stays byte for byte, no
  // history, the page is unlocked on the file as it was.
  void failingTimeStampServer() {
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    const std::string tag = RandomTag("refusing");
    SetServers(m_host->app, {{ServerUrl("status/2/" + tag), "", ""}});
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T + XAdES-X-L");
    QVERIFY(Run(page));
    QVERIFY(TsaLogMentions(tag));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].message.caption, std::u16string(u"Błąd XAdES-T"));
    QCOMPARE(asked[0].message.text, FacadeText(1).text);
    QCOMPARE(frametest::ReadFile(file), before);
    QVERIFY(m_fixture->LogText().find("XLRead") == std::string::npos);
    QVERIFY(HistoryEntries().empty());
    QCOMPARE(page.StageFlags(), 0);
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-BES"));
    page.close();
  }

  void credentialsSent_data() {
    QTest::addColumn<bool>("keepTicked");
    QTest::newRow("box 1019 unticked") << false;
    QTest::newRow("box 1019 ticked") << true;
  }

  // After a server with credentials was chosen, unticking box 1019 sends no Authorization
  // header; ticked, the server's login goes with the request.
  void credentialsSent() {
    QFETCH(bool, keepTicked);
    const std::string tag = RandomTag("credentials");
    SetServers(m_host->app, {{ServerUrl(tag), "jan.kowalski", "tajne"}});
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(1, m_fixture->Der("signer")));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    QVERIFY(Child<QCheckBox>(&page, kAppendAuthorisation)->isChecked());
    if (!keepTicked) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendAuthorisation));
    }
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    QVERIFY(Run(page));
    QVERIFY(TsaLogMentions(tag));
    const std::string headers = TsaRequestHeaders(tag);
    QVERIFY(!headers.empty());
    QCOMPARE(headers.find("Authorization") != std::string::npos, keepTicked);
    QCOMPARE(page.Entry().m_strLogin.empty(), !keepTicked);
    QCOMPARE(page.Entry().m_strPassword.empty(), !keepTicked);
    QCOMPARE(AnalizeSign(0, U16("file://" + file.string())).GetXadesType(), 4);
    page.close();
  }

  // The chooser cancelled: the page is unlocked and nothing is signed, written or recorded.
  void countersignatureChooserCancelled() {
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
    ChooseTarget(page, "XAdES-BES");
    bool cancelled = false;
    QTimer::singleShot(0, [&cancelled] {
      auto* chooser = dynamic_cast<CDialogSelectCert*>(QApplication::activeModalWidget());
      if (chooser != nullptr) {
        chooser->reject();
        cancelled = true;
      }
    });
    QVERIFY(Run(page));
    QVERIFY(cancelled);
    QCOMPARE(frametest::ReadFile(file), before);
    QVERIFY(m_fixture->LogText().find("start Sign::SignCountersigned") == std::string::npos);
    QVERIFY(HistoryEntries().empty());
    QCOMPARE(m_host->dialogs.AskedCount(), size_t{0});
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    page.close();
  }

  void unwritableSourceSavedElsewhere_data() {
    QTest::addColumn<bool>("readOnly");  // the source's folder made read-only, else an output file
                                         // in a folder that does not exist
    QTest::addColumn<int>("cause");      // the system's error the message ends with
    QTest::newRow("read-only folder") << true << (::geteuid() == 0 ? EPERM : EACCES);
    QTest::newRow("output folder missing") << false << ENOENT;
  }

  // A result that cannot be written: page text 29 with the system's reason, as a warning, then
  // the save dialog; the chosen file gets the result, the page shows it and the history names it;
  // the source stays as it was.
  void unwritableSourceSavedElsewhere() {
    QFETCH(bool, readOnly);
    QFETCH(int, cause);
    const std::string tag = UseServers(1);
    const fs::path folder = m_work->path() / "zamkniety";
    fs::create_directories(folder);
    const fs::path file = folder / "bes.xades";
    frametest::WriteBytes(file, SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    const fs::path another = m_work->path() / "inny.xades";
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    if (!readOnly) {
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendReplaceSource));
      Child<QLineEdit>(&page, kAppendOutput)->setText(Q(U16(m_work->path() / "brak" / "wynik.xades")));
    }
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    m_host->dialogs.AddFileAnswer(U16(another));
    {
      UnwritableFolder locked(folder);
      if (readOnly && !locked.Done()) {
        QSKIP("this file system cannot make a folder unwritable for this user");
      }
      QVERIFY(Run(page));
    }
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{3});
    QCOMPARE(asked[0].message.text, FacadeText(2).text);
    QCOMPARE(asked[1].message.text, PageText(29).text + u"\r\n" + U16(std::string(std::strerror(cause))));
    QCOMPARE(asked[1].message.icon, MessageIcon::Warning);
    QCOMPARE(asked[2].kind, ScriptedDialogServices::Asked::Kind::SaveFile);
    QCOMPARE(frametest::ReadFile(file), before);
    QVERIFY(!fs::exists(m_work->path() / "brak"));
    const std::vector<std::string> ids = SignatureIds(frametest::ReadFile(another));
    CheckVerifies(m_fixture->Pki(), another, ids, ids, 1);
    QCOMPARE(Child<QLineEdit>(&page, kAppendFile)->text(), Q(U16(another)));
    QCOMPARE(page.CurrentForm(), 4);
    const std::vector<HistoryEntry> history = HistoryEntries();
    QCOMPARE(history.size(), size_t{1});
    QCOMPARE(history[0].paths, std::vector<std::u16string>{U16(another)});
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    page.close();
  }

  void nameTooLongForTheFolder_data() {
    QTest::addColumn<bool>("chooseAnother");  // the save dialog answered with the place it proposes
    QTest::newRow("save dialog cancelled") << false;
    QTest::newRow("the proposed place taken") << true;
  }

  // An output file (box 1020 unticked) whose name is longer than its folder takes is told, with
  // the system's reason, before any server is asked; the save dialog opens in the signature
  // file's folder under the output's name cut to fit. Cancelled: the run ends saying the file was
  // not changed, the authority never asked, nothing written; the proposal taken: edit 1009 names
  // it, the stamped signature is written there and the page shows it.
  void nameTooLongForTheFolder() {
    QFETCH(bool, chooseAnother);
    const std::string tag = UseServers(1);
    const fs::path file =
        m_work->WriteFile("umowa.xades", SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    std::string letters;
    while (letters.size() < 260) {
      letters += "ż";
    }
    const fs::path typed = m_work->path() / (letters + ".xades");
    // The longest run of the letters that fits with the ending in 255 bytes.
    std::string fitting;
    while (fitting.size() + 2 + 6 <= 255) {
      fitting += "ż";
    }
    const fs::path proposal = m_work->path() / (fitting + ".xades");
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendReplaceSource));
    auto* output = Child<QLineEdit>(&page, kAppendOutput);
    output->setText(Q(U16(typed)));
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    m_host->dialogs.AddFileAnswer(chooseAnother ? std::optional<std::u16string>(U16(proposal))
                                                : std::nullopt);
    QVERIFY(Run(page));
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QVERIFY(asked.size() >= 3);
    QCOMPARE(asked[0].message.text,
             PageText(29).text + u"\r\n" + U16(std::string(std::strerror(ENAMETOOLONG))));
    QCOMPARE(asked[0].message.icon, MessageIcon::Warning);
    QCOMPARE(asked[1].kind, ScriptedDialogServices::Asked::Kind::SaveFile);
    QCOMPARE(Q(asked[1].file.initialName), Q(U16(proposal)));
    QCOMPARE(frametest::ReadFile(file), before);
    std::error_code unwritable;
    QVERIFY(!fs::exists(typed, unwritable));
    if (!chooseAnother) {
      QCOMPARE(asked.size(), size_t{3});
      QCOMPARE(asked[2].message.text, PageText(47).text);
      QVERIFY(!TsaLogMentions("/tsa/" + tag));
      QVERIFY(HistoryEntries().empty());
      QVERIFY(!fs::exists(proposal));
      QCOMPARE(output->text(), Q(U16(typed)));
      QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
      page.close();
      return;
    }
    QCOMPARE(asked.size(), size_t{3});
    QCOMPARE(asked[2].message.text, FacadeText(2).text);
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    QCOMPARE(Child<QLineEdit>(&page, kAppendFile)->text(), Q(U16(proposal)));
    QCOMPARE(page.CurrentForm(), 4);
    const std::vector<std::string> ids = SignatureIds(frametest::ReadFile(proposal));
    CheckVerifies(m_fixture->Pki(), proposal, ids, ids, 1);
    const std::vector<HistoryEntry> history = HistoryEntries();
    QCOMPARE(history.size(), size_t{1});
    QCOMPARE(history[0].paths, std::vector<std::u16string>{U16(proposal)});
    page.close();
  }

  // A signature file whose name fills the file system's limit is extended in place like any
  // other: nothing but the authority's confirmation is said, and the file is the stamped one.
  void sourceNameFillingTheLimitReplacedInPlace() {
    const std::string tag = UseServers(1);
    const std::string name = NameFillingTheLimit(".xades");
    QCOMPARE(name.size(), size_t{255});
    const fs::path folder = m_work->path() / "dlugie";
    fs::create_directories(folder);
    const fs::path file = folder / name;
    frametest::WriteBytes(file, SignedDocument(1, m_fixture->Der("signer")));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    QVERIFY(Run(page));
    QCOMPARE(AskedTexts(m_host->dialogs), std::vector<std::u16string>{FacadeText(2).text});
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    QCOMPARE(Child<QLineEdit>(&page, kAppendFile)->text(), Q(U16(file)));
    QCOMPARE(page.CurrentForm(), 4);
    const std::vector<std::string> ids = SignatureIds(frametest::ReadFile(file));
    CheckVerifies(m_fixture->Pki(), file, ids, ids, 1);
    // No temporary file is left beside it.
    QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
             std::ptrdiff_t{1});
    page.close();
  }

  // Three signatures, the second without a readable certificate: the tree shows "?" for it, and
  // extending the third stamps signature number 2, leaving the first as it was.
  void thirdSignatureAfterAnUnreadableOne() {
    const std::string tag = UseServers(1);
    std::string document = SignedDocument(3, m_fixture->Der("signer"));
    const std::vector<std::string> ids = SignatureIds(document);
    QCOMPARE(ids.size(), size_t{3});
    const std::string second = SignatureElement(document, ids[1]);
    const size_t certificate = second.find("<ds:X509Certificate>");
    QVERIFY(certificate != std::string::npos);
    std::string cut = second;
    cut.erase(certificate, cut.find("</ds:X509Certificate>") + 21 - certificate);
    document.replace(document.find(second), second.size(), cut);
    const std::string first = SignatureElement(document, ids[0]);
    const fs::path file = m_work->WriteFile("trzy.xades", document);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    // The two by one signer are told apart by their Ids and signing times.
    const QStringList rows = TreeLines(Child<QTreeWidget>(&page, kAppendTree));
    QCOMPARE(rows.size(), 3);
    QVERIFY2(rows[0].startsWith(QString::fromStdString("Jan Kowalski\n" + ids[0] + "\n")),
             qPrintable(rows[0]));
    QCOMPARE(rows[1], QStringLiteral("?"));
    QVERIFY2(rows[2].startsWith(QString::fromStdString("Jan Kowalski\n" + ids[2] + "\n")),
             qPrintable(rows[2]));
    // The signing time on the last line, without the blank the signature's text may end it with.
    QCOMPARE(rows[2].split(QLatin1Char('\n')).size(), 3);
    QVERIFY(!rows[2].endsWith(QLatin1Char(' ')));
    SelectSignature(page, {2});
    ChooseTarget(page, "XAdES-T");
    QVERIFY(Run(page));
    QVERIFY(m_fixture->LogText().find("start Sign::SignXadesT 3.10 nMode=2") != std::string::npos);
    const std::string text = frametest::ReadFile(file);
    QCOMPARE(SignatureElement(text, ids[0]), first);
    QCOMPARE(SignatureElement(text, ids[1]), cut);
    QCOMPARE(Occurrences(SignatureElement(text, ids[2]), "<xades:SignatureTimeStamp"), size_t{1});
    QCOMPARE(Occurrences(text, "<xades:SignatureTimeStamp"), size_t{1});
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    CheckVerifies(m_fixture->Pki(), file, {ids[0], ids[2]}, {ids[0], ids[2]}, 1);
    page.close();
  }

  void oneSignatureNeedsNoChoice_data() {
    QTest::addColumn<int>("signatures");
    QTest::addColumn<bool>("countersigned");  // the first signature has a countersignature
    QTest::addColumn<bool>("chosen");         // chosen as the file is loaded
    QTest::newRow("one signature") << 1 << false << true;
    QTest::newRow("two signatures") << 2 << false << false;
    QTest::newRow("a signature and its countersignature") << 1 << true << false;
  }

  // A file of one signature has nothing to choose: loaded, the signature is chosen (its signer
  // and form shown) and Sign time-stamps it at once. Where there is a choice (two signatures, a
  // signature and its countersignature) nothing is chosen and Sign asks for one.
  void oneSignatureNeedsNoChoice() {
    QFETCH(int, signatures);
    QFETCH(bool, countersigned);
    QFETCH(bool, chosen);
    const std::vector<uint8_t> signer = m_fixture->Der("signer");
    std::string document = SignedDocument(signatures, signer);
    if (countersigned) {
      document = Countersigned(document, 0, "", signer);
    }
    QVERIFY(!document.empty());
    const fs::path file = m_work->WriteFile("umowa.pdf.xades", document);
    const std::string tag = UseServers(1);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    QCOMPARE(tree->selectedItems().size(), chosen ? qsizetype{1} : qsizetype{0});
    QCOMPARE(Child<QComboBox>(&page, kAppendTargets)->currentText(), QStringLiteral("XAdES-T"));
    QVERIFY(Run(page));
    const std::vector<std::u16string> asked = AskedTexts(m_host->dialogs);
    if (!chosen) {
      QCOMPARE(asked, std::vector<std::u16string>{PageText(17).text});
      QCOMPARE(frametest::ReadFile(file), document);
      page.close();
      return;
    }
    QCOMPARE(tree->selectedItems().front(), tree->topLevelItem(0));
    QCOMPARE(asked, std::vector<std::u16string>{FacadeText(2).text});
    QVERIFY(TsaLogMentions("/tsa/" + tag + "-0"));
    const std::string text = frametest::ReadFile(file);
    QCOMPARE(Occurrences(text, "<xades:SignatureTimeStamp"), size_t{1});
    CheckVerifies(m_fixture->Pki(), file, SignatureIds(text), SignatureIds(text), 1);
    page.close();
  }

  // Without a selection (of two signatures) the run says so; without a server a stamping target
  // says so; nothing is locked afterwards.
  void refusedBeforeAnyStage() {
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(2, m_fixture->Der("signer")));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    page.OnBnClickedButton1();
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    page.OnBnClickedButton1();
    const std::vector<ScriptedDialogServices::Asked> asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{2});
    QCOMPARE(asked[0].message.text, PageText(17).text);
    QCOMPARE(asked[0].message.caption, PageText(18).text);
    QCOMPARE(asked[1].message.text, PageText(19).text);
    QCOMPARE(asked[1].message.caption, PageText(20).text);
    QCOMPARE(asked[1].message.icon, MessageIcon::Error);
    QVERIFY(!page.StageRunning());
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QVERIFY(HistoryEntries().empty());
    page.close();
  }

  // A run starting with the validation-data stage leaves the main window's sections free while
  // its worker runs; the time-stamp stage turns them off. The page is locked in both.
  void navigationWhileStagesRun() {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const fs::path file = m_work->WriteFile("t.xades", Extended(SignedDocument(1, signer), 0, false));
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 1);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-X-L");
    page.OnBnClickedButton1();
    QVERIFY(page.StageRunning());
    QVERIFY(m_host->navigation);
    CheckStageShown(page, 55);
    QVERIFY(!Child<QWidget>(&page, kAppendFile)->isEnabled());
    QVERIFY(QTest::qWaitFor([&page] { return !page.StageRunning(); }, kRunDeadlineMs));
    QVERIFY(!Child<QWidget>(&page, kAppendStageStatus)->isVisible());
    QCOMPARE(Child<QPushButton>(&page, kAppendSign)->text(), Q(PageText(16).text));
    QCOMPARE(page.CurrentForm(), 0x14);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-A");
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    page.OnBnClickedButton1();
    QVERIFY(page.StageRunning());
    QVERIFY(!m_host->navigation);
    CheckStageShown(page, 54);
    QVERIFY(QTest::qWaitFor([&page] { return !page.StageRunning(); }, kRunDeadlineMs));
    QVERIFY(m_host->navigation);
    page.close();
  }

  void silentTimeStampServer_data() { pagetest::SilentServerRows(); }

  // A time-stamp server that never answers, the HTTP deadlines an hour long: the page shows that
  // it waits and its sign button stops; Stop ends the wait at once (well within the minute this
  // test waits) and says so, without the facade's failure; the deadline setting reaches the
  // request and ends it as a failed stamp. The file stays as it was.
  void silentTimeStampServer() {
    QFETCH(bool, stopPressed);
    QFETCH(QString, deadline);
    pagetest::SilentTimeStampServer silent(deadline);
    QVERIFY(silent.Listening());
    SetServers(m_host->app, {{silent.Url(), "", ""}});
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    auto* sign = Child<QPushButton>(&page, kAppendSign);
    QTest::mouseClick(sign, Qt::LeftButton);
    QVERIFY(page.StageRunning());
    CheckStageShown(page, 54);
    if (stopPressed) {
      QVERIFY(silent.RequestArrived());
      QTest::mouseClick(sign, Qt::LeftButton);
    }
    QVERIFY(QTest::qWaitFor([&page] { return !page.StageRunning(); }, kz4test::kWaitDeadlineMs));
    pagetest::CheckSilentWaitTold(m_host->dialogs, stopPressed, PageText(47).text);
    QCOMPARE(frametest::ReadFile(file), before);
    QVERIFY(HistoryEntries().empty());
    QVERIFY(!Child<QWidget>(&page, kAppendStageStatus)->isVisible());
    QCOMPARE(sign->text(), Q(PageText(16).text));
    QVERIFY(sign->isEnabled());
    QVERIFY(m_host->navigation);
    page.close();
  }

  // When no worker can be started the page says so and is unlocked; nothing is stamped.
  void workerThatCannotStart() {
    const std::string tag = UseServers(1);
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
    ChooseTarget(page, "XAdES-T");
    {
      NoWorkerThreads noThreads;
      page.OnBnClickedButton1();
    }
    QVERIFY(!page.StageRunning());
    QCOMPARE(AskedTexts(m_host->dialogs), std::vector<std::u16string>{PageText(27).text});
    QVERIFY(m_host->navigation);
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QCOMPARE(frametest::ReadFile(file), before);
    QVERIFY(!TsaLogMentions("/tsa/" + tag));
    page.close();
  }

  // A page that goes away while its worker waits for a server that never answers stops the wait
  // and joins the worker: it has ended as stopped, without a box; nothing is saved by a page that
  // no longer exists.
  void pageGoingAwayJoinsItsWorker() {
    pagetest::SilentTimeStampServer silent;
    QVERIFY(silent.Listening());
    SetServers(m_host->app, {{silent.Url(), "", ""}});
    const fs::path file = m_work->WriteFile("bes.xades", SignedDocument(1, m_fixture->Der("signer")));
    const std::string before = frametest::ReadFile(file);
    {
      CPropertyEasyAppend page(*m_host, nullptr);
      page.show();
      QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
      AskToReplaceSource(page);
      SelectSignature(page, {0});
      ChooseTarget(page, "XAdES-T");
      page.OnBnClickedButton1();
      QVERIFY(page.StageRunning());
      QVERIFY(silent.RequestArrived());
      page.close();
    }
    QVERIFY(m_fixture->LogText().find("end RunSignStage 4.18 -1") != std::string::npos);
    QVERIFY(AskedTexts(m_host->dialogs).empty());
    QCOMPARE(frametest::ReadFile(file), before);
    QVERIFY(HistoryEntries().empty());
  }

  void validationDataEditor_data() {
    QTest::addColumn<int>("selected");  // the signature edited; with 1 the file holds two
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << 0 << true;
    QTest::newRow("cancelled") << 0 << false;
    QTest::newRow("the second of two, saved") << 1 << true;
    QTest::newRow("the second of two, cancelled") << 1 << false;
  }

  // Button 1002 opens the editor on the selected signature's validation data: what it saves is
  // written into that signature of the source (values under the editor's Ids), which still
  // verifies, and recorded; the other signature and the rest of the file stay byte for byte.
  // Cancelled, nothing is written. In the file of two the first is time-stamped without
  // validation data, so the editor shows the second's.
  void validationDataEditor() {
    QFETCH(int, selected);
    QFETCH(bool, save);
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    std::string document = Extended(SignedDocument(selected + 1, signer), selected, true);
    if (selected == 1) {
      document = Extended(document, 0, false);
    }
    QVERIFY(!document.empty());
    const fs::path file = m_work->WriteFile("xl.xades", document);
    QVERIFY(document.find("Id-CERT-1-0-SIGNER") == std::string::npos);
    const std::vector<std::string> ids = SignatureIds(document);
    const std::string edited = SignatureElement(document, ids[selected]);
    QVERIFY(!edited.empty());
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    QCOMPARE(page.LoadSignedFile(U16(file), true), selected == 0 ? 2 : 1);
    AskToReplaceSource(page);
    SelectSignature(page, {selected});
    auto* button = Child<QPushButton>(&page, kAppendEditor);
    QVERIFY(button->isEnabled());
    bool driven = false;
    QStringList roles;
    QTimer::singleShot(0, [&driven, &roles, save] {
      auto* editor = dynamic_cast<CDialogEditXL*>(QApplication::activeModalWidget());
      if (editor == nullptr) {
        return;
      }
      driven = true;
      auto* list = editor->findChild<QTreeWidget*>(QString::fromLatin1(kEditXLList));
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        roles << list->topLevelItem(row)->text(2);
      }
      if (save) {
        editor->OnBnClickedCancel3();
      } else {
        editor->OnBnClickedCancel();
      }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(driven);
    // The signer's chain and the authority's, each to its root.
    QVERIFY2(roles.size() >= 3, qPrintable(roles.join(QStringLiteral(", "))));
    QCOMPARE(roles.front(), Q(g_pScreenTexts[ScreenTextKind::DialogEditXL][22].text));
    QCOMPARE(roles.count(Q(g_pScreenTexts[ScreenTextKind::DialogEditXL][23].text)), 1);
    const std::string text = frametest::ReadFile(file);
    if (!save) {
      QCOMPARE(text, document);
      QVERIFY(HistoryEntries().empty());
      QVERIFY(AskedTexts(m_host->dialogs).empty());
      page.close();
      return;
    }
    // Only the edited signature changed, and it holds the editor's values.
    const std::string written = SignatureElement(text, ids[selected]);
    QVERIFY(written.find("Id-CERT-1-0-SIGNER") != std::string::npos);
    const size_t at = document.find(edited);
    QCOMPARE(text.substr(0, at), document.substr(0, at));
    QCOMPARE(text.substr(at + written.size()), document.substr(at + edited.size()));
    QCOMPARE(Occurrences(text, "<xades:CertificateValues"), size_t{1});
    // Saving answers: it says where the validation data went.
    std::u16string saved = g_pScreenTexts[ScreenTextKind::DialogEditXLOcsp][23].text;
    saved.replace(saved.find(u"%s"), 2, U16(file));
    QCOMPARE(AskedTexts(m_host->dialogs), std::vector<std::u16string>{saved});
    AnalizeSign whole(0, U16("file://" + file.string()));
    QCOMPARE(whole.GetCountersignedXadesType(u"", selected), 0x14);
    std::u16string own;
    QCOMPARE(whole.GetCountersignedFile(u"", selected, own), 0);
    AnalizeSign alone(1, own);
    QCOMPARE(alone.VerifyXadesT(-1), 0);
    QCOMPARE(JudgeSignatureValidationData(U16(text), selected), ValidationDataVerdict::Complete);
    CheckVerifies(m_fixture->Pki(), file, ids, ids, selected + 1);
    QCOMPARE(HistoryEntries().size(), size_t{1});
    QVERIFY(Child<QWidget>(&page, kAppendSign)->isEnabled());
    QCOMPARE(page.CurrentForm(), selected == 0 ? 0x14 : 0x4);
    // The edited signature stays selected, its editor button on.
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{TreeItem(tree, {selected})});
    QCOMPARE(Child<QLabel>(&page, kAppendForm)->text(), QStringLiteral("XAdES-T + XAdES-X-L"));
    QVERIFY(button->isEnabled());
    page.close();
  }

  // ---- Pictures ----

  // In Polish, English and Russian: the question after X-L left the intermediate without
  // revocation data (drawn as the program's box draws it), the page once such data were kept
  // (the note says the revocation data are incomplete, X-L is offered again), the page on a
  // signature archived over its validation data (the editor off, the note says why), on a
  // detached one archived beside its signed file (likewise), and on the enveloping one with a
  // value added after the archive stamp (the note says how many values it covers).
  // In Polish, Russian and English: a file of two signatures by one signer, the second (without
  // validation data) selected after the first, and the first's note after a switch from Polish.
  void screenshotTwoSignatures() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    const std::vector<uint8_t> signer = ValidationDataSigner();
    QVERIFY(!signer.empty());
    UseServers(1);
    const fs::path file =
        m_work->WriteFile("dwie.xades", Extended(Extended(SignedDocument(2, signer), 0, true), 1, false));
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{1, "ru"}, std::pair{2, "en"}}) {
      frametest::UseLanguage(language);
      CPropertyEasyAppend page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
      AskToReplaceSource(page);
      SelectSignature(page, {0});
      ChooseTarget(page, QStringLiteral("XAdES-A"));
      SelectSignature(page, {1});
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-two-signatures-second-%2.png").arg(folder, suffix)));
      if (language != 0) {
        frametest::UseLanguage(0);
        page.SetLanguageTexts();
        SelectSignature(page, {0});
        frametest::UseLanguage(language);
        page.SetLanguageTexts();
        QVERIFY(page.grab().save(QStringLiteral("%1/extension-two-signatures-switched-%2.png").arg(folder, suffix)));
      }
      page.close();
    }
    frametest::UseLanguage(0);
  }

  void screenshot() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    const std::vector<uint8_t> uncovered =
        StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Anna Nowak", m_xlSigner, false);
    QVERIFY(!uncovered.empty());
    UseServers(1);
    const DetachedSignature incomplete = WriteDetachedSignature(uncovered);
    QVERIFY(!incomplete.signature.empty());
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(RunOnFirstSignature(incomplete.signature, QStringLiteral("XAdES-X-L")));
    const std::u16string keptText = U16(frametest::ReadFile(incomplete.signature));
    QCOMPARE(JudgeSignatureValidationData(keptText, 0), ValidationDataVerdict::RevocationDataIncomplete);
    // Incomplete data kept and archived at once: the note's longest form, four lines.
    const DetachedSignature archivedIncomplete = WriteDetachedSignature(uncovered, 1, "protokol.txt");
    QVERIFY(!archivedIncomplete.signature.empty());
    m_host->dialogs.AddMessageAnswer(MessageAnswer::Yes);
    QVERIFY(RunOnFirstSignature(archivedIncomplete.signature, QStringLiteral("XAdES-X-L + XAdES-A")));
    // A complete X-L (the CRLs now in the stores) archived.
    const std::vector<uint8_t> covered = ValidationDataSigner();
    QVERIFY(!covered.empty());
    const fs::path archived = m_work->WriteFile("archiwum.xades", Extended(SignedDocument(1, covered), 0, true));
    QVERIFY(RunOnFirstSignature(archived, QStringLiteral("XAdES-A")));
    // The program's usual detached signature archived in two runs, its signed file beside it.
    const DetachedSignature detached = WriteDetachedSignature(covered, 1, "aneks.txt");
    QVERIFY(!detached.signature.empty());
    QVERIFY(RunOnFirstSignature(detached.signature, QStringLiteral("XAdES-X-L")));
    QVERIFY(RunOnFirstSignature(detached.signature, QStringLiteral("XAdES-A")));
    // The same with a value added after its archive stamp, which covers the others only.
    std::string partlyText = frametest::ReadFile(archived);
    partlyText.insert(partlyText.find("</xades:UnsignedSignatureProperties>"),
                      "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
                          Base64OfFile(m_fixture->Pki() / "intermediate.der") +
                          "</xades:EncapsulatedX509Certificate></xades:CertificateValues>");
    const fs::path partly = m_work->WriteFile("archiwum-dopisane.xades", partlyText);
    // The notes fit in every language; Polish, Russian and English are pictured.
    const char* const suffixes[] = {"pl", "ru", "en", "fr", "de", "bg", "it", "es"};
    for (int language = 0; language < 8; ++language) {
      const char* const suffix = suffixes[language];
      const bool pictured = language < 3;
      frametest::UseLanguage(language);
      LoadQtTranslations(language);
      const QString where = QLatin1String(suffix) + QStringLiteral(": ");
      QMessageBox box(QMessageBox::Warning, QString(),
                      Q(IncompleteValidationDataQuestion(ReadEmbeddedValidationData(keptText, 0), false)),
                      QMessageBox::Yes | QMessageBox::No);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box, kz4test::kWaitDeadlineMs));
      QVERIFY(!pictured ||
              box.grab().save(QStringLiteral("%1/extension-keep-incomplete-%2.png").arg(folder, QLatin1String(suffix))));
      box.close();
      const std::pair<fs::path, const char*> pages[] = {
          {incomplete.signature, "incomplete"}, {archived, "archived"}, {detached.signature, "archived-detached"},
          {partly, "archived-partly"}, {archivedIncomplete.signature, "archived-incomplete"}};
      for (const auto& [file, name] : pages) {
        CPropertyEasyAppend page(*m_host, nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
        QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
        AskToReplaceSource(page);
        SelectSignature(page, {0});
        QVERIFY(!pictured || page.grab().save(QStringLiteral("%1/extension-page-%2-%3.png")
                                                  .arg(folder, QLatin1String(name), QLatin1String(suffix))));
        auto* note = Child<QLabel>(&page, kAppendDataNote);
        QVERIFY2(note->heightForWidth(note->width()) <= note->height(),
                 qPrintable(where + note->text() + QStringLiteral(" (%1 > %2)").arg(note->heightForWidth(note->width())).arg(note->height())));
        page.close();
      }
    }
    frametest::UseLanguage(0);
    LoadQtTranslations(0);
  }

  // The boxes of an output file whose name is longer than its folder takes (the name not taken,
  // the save dialog where it starts, the run ended with the file unchanged), as the program's real
  // dialog service shows them.
  // Pictures of a countersignature after its signature's archive stamp (offered a time stamp), of
  // one under an archive stamp (offered nothing, the note says why),
  // of its archived signature with box 1031 ticked, and of a plain signature just loaded (the
  // output proposed beside it, the source not to be replaced), in Polish, English and Russian.
  void screenshotArchiveCover() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    const fs::path archived = ArchivedCountersignedFile("archiwum-kontrasygnata.xades");
    QVERIFY(!archived.empty());
    const fs::path plain = m_work->WriteFile("umowa-najmu.xades", SignedDocument(1, m_fixture->Der("signer")));
    const fs::path later = CountersignedAfterArchiveFile("kontrasygnata-po-archiwum.xades");
    QVERIFY(!later.empty());
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      LoadQtTranslations(language);
      CPropertyEasyAppend page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      // A countersignature after the archive stamp is offered a time stamp.
      QVERIFY(page.LoadSignedFile(U16(later), true) >= 0);
      SelectSignature(page, {0, 0});
      QVERIFY(Child<QPushButton>(&page, kAppendSign)->isEnabled());
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-countersignature-after-archive-%2.png").arg(folder, QLatin1String(suffix))));
      QVERIFY(page.LoadSignedFile(U16(archived), true) >= 0);
      SelectSignature(page, {0, 0});
      QVERIFY(!Child<QPushButton>(&page, kAppendSign)->isEnabled());
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-archived-countersignature-%2.png").arg(folder, QLatin1String(suffix))));
      SelectSignature(page, {0});
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-archived-no-countersignature-%2.png").arg(folder, QLatin1String(suffix))));
      QVERIFY(page.LoadSignedFile(U16(plain), true) >= 0);
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendCountersign));
      QVERIFY(page.grab().save(QStringLiteral("%1/extension-output-proposed-%2.png").arg(folder, QLatin1String(suffix))));
      page.close();
    }
    frametest::UseLanguage(0);
    LoadQtTranslations(0);
  }

  void screenshotNameTooLong() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_CERTIFICATE_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(folder));
    UseProgramFont();
    UseServers(1);
    const fs::path file =
        m_work->WriteFile("umowa-najmu.xades", SignedDocument(1, m_fixture->Der("signer")));
    const fs::path typed = m_work->path() / (NameFillingTheLimit(".xades") + ".xades");
    QtDialogServices real;
    ScopedDialogServices shown(real);
    for (const auto& [language, suffix] :
         {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      frametest::UseLanguage(language);
      LoadQtTranslations(language);
      CPropertyEasyAppend page(*m_host, nullptr);
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page, kz4test::kWaitDeadlineMs));
      QCOMPARE(page.LoadSignedFile(U16(file), true), 0);
      AskToReplaceSource(page);
      frametest::ClickCheck(*Child<QCheckBox>(&page, kAppendReplaceSource));
      Child<QLineEdit>(&page, kAppendOutput)->setText(Q(U16(typed)));
      SelectSignature(page, {0});
      ChooseTarget(page, "XAdES-T");
      ModalWindowPictures pictures(folder, QLatin1String(suffix),
                                   {{QStringLiteral("extension-name-too-long")},
                                    {QStringLiteral("extension-name-save-dialog")},
                                    {QStringLiteral("extension-name-stopped")}});
      page.OnBnClickedButton1();
      QVERIFY(pictures.AllTaken());
      QCOMPARE(pictures.Saved().size(), 3);
      page.close();
    }
    frametest::UseLanguage(0);
    LoadQtTranslations(0);
  }

 private:
  // The loopback authority as `count` servers "<tag>-0" ...; the tag.
  std::string UseServers(int count) {
    const std::string tag = RandomTag("extension");
    std::vector<Server> servers;
    for (int i = 0; i < count; ++i) {
      servers.push_back({ServerUrl(tag + "-" + std::to_string(i)), "", ""});
    }
    SetServers(m_host->app, servers);
    return tag;
  }

  std::vector<uint8_t> ValidationDataSigner() {
    return StoreValidationDataSigner(m_fixture->Pki(), m_work->path(), "Podpis Rozszerzany", m_xlSigner);
  }

  // A signature with one countersignature, given a time stamp and validation data by the engine
  // and archived on the page: the file written, or an empty path.
  // The prefix the document binds to the XAdES namespace, with its colon ("" for none).
  static std::string XadesPrefixOf(const std::string& document) {
    const size_t at = document.find("UnsignedSignatureProperties");
    const size_t open = at == std::string::npos ? at : document.rfind('<', at);
    return open == std::string::npos ? std::string() : document.substr(open + 1, at - open - 1);
  }

  // The document with the element put last in the signature's own unsigned signature properties
  // (the last ones the text closes); empty when it has none.
  static std::string WithUnsignedProperty(const std::string& document, const std::string& element) {
    const std::string close = "</" + XadesPrefixOf(document) + "UnsignedSignatureProperties>";
    const size_t at = document.rfind(close);
    if (at == std::string::npos) {
      return {};
    }
    return document.substr(0, at) + element + document.substr(at);
  }

  // A signature archived by the engine and then countersigned by another program after its
  // archive time stamp: the countersignature element put last in its unsigned signature
  // properties, outside what the stamp covers. Empty path when it cannot be made.
  fs::path CountersignedAfterArchiveFile(const std::string& name) {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    if (signer.empty()) {
      return {};
    }
    UseServers(1);
    const std::string plain = SignedDocument(1, signer);
    KZ4XAdES countersigning;
    KZ4XAdES archiving;
    const std::string withData = Extended(plain, 0, true);
    if (!countersigning.SetSignatureFile(1, plain.c_str()) ||
        countersigning.SignCountersigned("", 0, ThumbprintOf(signer).c_str(), 0) != 0 ||
        !archiving.SetSignatureFile(1, withData.c_str()) ||
        !archiving.XadesASign(0, "", ServerUrl(RandomTag("archive")).c_str(), nullptr, nullptr)) {
      return {};
    }
    const std::string countersigned = engtest::Signed(countersigning);
    const std::string prefix = XadesPrefixOf(countersigned);
    const std::string close = "</" + prefix + "CounterSignature>";
    const size_t from = countersigned.find("<" + prefix + "CounterSignature");
    const size_t to = from == std::string::npos ? from : countersigned.find(close, from);
    if (to == std::string::npos) {
      return {};
    }
    const std::string document =
        WithUnsignedProperty(engtest::Signed(archiving), countersigned.substr(from, to + close.size() - from));
    return document.empty() ? fs::path() : m_work->WriteFile(name, document);
  }

  fs::path ArchivedCountersignedFile(const std::string& name) {
    const std::vector<uint8_t> signer = ValidationDataSigner();
    if (signer.empty()) {
      return {};
    }
    UseServers(1);
    KZ4XAdES countersigning;
    const std::string text = SignedDocument(1, signer);
    if (!countersigning.SetSignatureFile(1, text.c_str()) ||
        countersigning.SignCountersigned("", 0, ThumbprintOf(signer).c_str(), 0) != 0) {
      return {};
    }
    const fs::path file = m_work->WriteFile(name, Extended(engtest::Signed(countersigning), 0, true));
    if (!RunOnFirstSignature(file, QStringLiteral("XAdES-A")) ||
        AnalizeSign(0, U16("file://" + file.string())).GetXadesType() != 0x114) {
      return {};
    }
    return file;
  }

  // The user asks for the source file to be replaced: box 1020 starts unticked.
  static void AskToReplaceSource(CPropertyEasyAppend& page) {
    auto* box = Child<QCheckBox>(&page, kAppendReplaceSource);
    if (box->isEnabled() && !box->isChecked()) {
      frametest::ClickCheck(*box);
    }
  }

  void SelectSignature(CPropertyEasyAppend& page, std::initializer_list<int> positions) {
    auto* tree = Child<QTreeWidget>(&page, kAppendTree);
    ClickItem(tree, TreeItem(tree, positions));
  }

  // The page shown with the signature file loaded and its first signature selected.
  void ShowWithFirstSelected(CPropertyEasyAppend& page, const fs::path& file) {
    page.show();
    QVERIFY(page.LoadSignedFile(U16(file), true) >= 0);
    AskToReplaceSource(page);
    SelectSignature(page, {0});
  }

  void ChooseTarget(CPropertyEasyAppend& page, const QString& target) {
    auto* list = Child<QComboBox>(&page, kAppendTargets);
    const int index = list->findText(target);
    QVERIFY2(index >= 0, qPrintable(target + " not offered: " + Items(list).join(QStringLiteral(", "))));
    list->setCurrentIndex(index);
  }

  // The file loaded on a page, its first signature extended to the target: whether the run
  // ended without a failed check.
  bool RunOnFirstSignature(const fs::path& file, const QString& target) {
    CPropertyEasyAppend page(*m_host, nullptr);
    page.show();
    const bool loaded = page.LoadSignedFile(U16(file), true) >= 0;
    if (loaded) {
      AskToReplaceSource(page);
      SelectSignature(page, {0});
      ChooseTarget(page, target);
    }
    const bool ran = loaded && !QTest::currentTestFailed() && Run(page);
    page.close();
    return ran;
  }

  void ChooseServer(CPropertyEasyAppend& page, int index) {
    Child<QComboBox>(&page, kAppendServers)->setCurrentIndex(index);
    page.OnCbnSelchangeCombo2();
  }

  // Answers the certificate chooser the run opens with the certificate of that DER.
  void ChooseInChooser(const std::vector<uint8_t>& der) {
    m_chooserDriven = false;
    QTimer::singleShot(0, [this, der] {
      auto* chooser = dynamic_cast<CDialogSelectCert*>(QApplication::activeModalWidget());
      if (chooser == nullptr) {
        return;
      }
      const auto closeOnExit = qScopeGuard([chooser] {
        if (chooser->isVisible()) {
          chooser->reject();
        }
      });
      auto* list = chooser->findChild<QTreeWidget*>(QString::fromLatin1(kSelectCertList));
      for (int row = 0; list != nullptr && row < list->topLevelItemCount(); ++row) {
        chooser->OnNMClickList1(row);
        if (chooser->m_cert.Der() == der) {
          chooser->OnBnClickedOk();
          m_chooserDriven = true;
          return;
        }
      }
    });
  }

  // While a stage runs: the status line shows the advanced-page text of the stage and the sign
  // button, still enabled, stops it.
  void CheckStageShown(CPropertyEasyAppend& page, int statusEntry) {
    auto* status = Child<QLabel>(&page, kAppendStageStatus);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), Q(g_pScreenTexts[ScreenTextKind::PropertyAdvSign][statusEntry].text));
    auto* sign = Child<QPushButton>(&page, kAppendSign);
    QVERIFY(sign->isEnabled());
    QCOMPARE(sign->text(), Q(g_pScreenTexts[ScreenTextKind::PropertyAdvSign][51].text));
  }

  // Presses "Sign" and waits until no stage runs any more.
  // A time-stamped signature of "umowa.txt" beside it, referencing it by name, as the program
  // makes it ("umowa.txt.xades"); empty paths when signing failed.
  struct DetachedSignature {
    fs::path document;
    fs::path signature;
  };
  // With count 2 a second signature of the same file is added to the signature file, both
  // time-stamped; name names the signed file instead of "umowa.txt".
  DetachedSignature WriteDetachedSignature(const std::vector<uint8_t>& signer, int count = 1,
                                           const std::string& name = "umowa.txt") {
    DetachedSignature made;
    made.document = m_work->WriteFile(name, "Umowa nr 5/2026\n");
    std::string stamped;
    for (int i = 0; i < count; ++i) {
      KZ4XAdES x;
      if ((i > 0 && !x.SetSignatureFile(1, stamped.c_str())) ||
          !x.SetFileToSign(5, name.c_str(), ("file://" + made.document.string()).c_str()) ||
          !x.SetCertificateSHA1_2(ThumbprintOf(signer).c_str()) || !x.SignEx(0, "", "", i > 0 ? 1 | 4 : 1, 0, 2)) {
        return {};
      }
      stamped = Extended(engtest::Signed(x), i, false);
    }
    if (!stamped.empty()) {
      made.signature = m_work->WriteFile(name + ".xades", stamped);
    }
    return made;
  }

  // VerifyXadesT(0) of signature n's own text with the signed file found beside the signature
  // file, as the page and verification find it: 0 when its archive time stamp holds.
  static int OwnStampBesideItsFile(const fs::path& signature, int n) {
    AnalizeSign whole(0, U16("file://" + signature.string()));
    std::u16string own;
    if (whole.GetCountersignedFile(u"", n, own) != 0) {
      return -100;
    }
    AnalizeSign alone(1, own);
    alone.m_strSignaturePath = U16(signature);
    alone.ReadSignedFile();
    alone.RegisterSignedFiles();
    return alone.VerifyXadesT(0);
  }

  // xmlsec1 (with the signed file mapped to the name the references write) and the engine
  // (finding it beside the signature file) accept every signature of the detached signature file.
  void CheckDetachedVerifies(const DetachedSignature& made, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      const kz4test::ProcessResult xmlsec = kz4test::RunProcess(
          {"xmlsec1", "--verify", "--trusted-pem", (m_fixture->Pki() / "root.crt").string(), "--untrusted-pem",
           (m_fixture->Pki() / "intermediate.crt").string(), "--id-attr:Id",
           std::string(xltest::kXadesNs) + ":SignedProperties", "--id-attr:Id", std::string(xltest::kDsigNs) + ":Object",
           "--id-attr:Id", std::string(xltest::kDsigNs) + ":Signature", "--url-map:umowa.txt", made.document.string(),
           "--node-id", id, made.signature.string()});
      QVERIFY2(xmlsec.exitCode == 0, (id + ": " + xmlsec.err).c_str());
    }
    for (int n = 0; n < static_cast<int>(ids.size()); ++n) {
      AnalizeSign analysis(0, U16("file://" + made.signature.string()));
      analysis.m_strSignaturePath = U16(made.signature);
      analysis.ReadSignedFileOf(n);
      QVERIFY2(analysis.VerifySignature(n) == 0, ids[static_cast<size_t>(n)].c_str());
    }
  }

  static std::string Base64OfFile(const fs::path& file) {
    const std::string bytes = frametest::ReadFile(file);
    return BytesToBase64Text(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }

  // The signature file's signature 0 and its archive time stamp as verification checks them,
  // with the signed file found beside it: both 0 when they hold.
  static std::pair<int, int> VerifiedBesideItsFile(const fs::path& signature) {
    AnalizeSign analysis(0, U16("file://" + signature.string()));
    analysis.m_strSignaturePath = U16(signature);
    analysis.ReadSignedFile();
    const int verified = analysis.VerifySignature(0);
    return {verified, analysis.VerifyXadesT(0)};
  }

  bool Run(CPropertyEasyAppend& page) {
    page.OnBnClickedButton1();
    return QTest::qWaitFor([&page] { return !page.StageRunning(); }, kRunDeadlineMs);
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
  xltest::Signer m_xlSigner;
  bool m_chooserDriven = false;
};

QTEST_MAIN(ExtensionRunTest)
#include "ExtensionRunTest.moc"
