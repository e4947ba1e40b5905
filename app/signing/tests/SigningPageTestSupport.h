// What the signing pages' tests share: signature files made now by the engine with the test
// PKI's signers (with countersignatures, time stamps and validation data of the loopback
// servers), the server list of the application, the history, the boxes asked, workers that
// cannot start, and the independent checks of a written file (xmlsec1 per signature Id,
// xadesjs, the engine).
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "AnalizeSign.h"
#include "CPropertyEasyAppend.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "DesktopOpenProcess.h"
#include "FolderStore.h"
#include "HistoryStore.h"
#include "KZ4XAdES.h"
#include "KeyStore.h"
#include "MyCertificate.h"
#include "QtText.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "ScopedHttpSettings.h"
#include "SignJob.h"
#include "SignStage.h"
#include "SilentServer.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "UnwritableFolder.h"
#include "Utf.h"
#include "ValidationDataTestSupport.h"

namespace pagetest {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;

using kz4test::UnwritableFolder;

inline const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][entry]; }
inline const TextEntry& FacadeText(int entry) { return g_pScreenTexts[ScreenTextKind::SignMessages][entry]; }

inline std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }
inline std::u16string U16(const fs::path& path) { return kz4::text::ToUtf16(path.string()); }

inline std::string RandomTag(const std::string& stem) {
  std::random_device random;
  return stem + "-" + std::to_string(random()) + "-" + std::to_string(random());
}

// While it lives, stage workers cannot start: the starter fails as std::thread does when the
// system gives no thread.
class NoWorkerThreads {
 public:
  NoWorkerThreads() {
    SetSignStageThreadStarter([](std::function<void()>) -> std::thread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
  }
  ~NoWorkerThreads() { SetSignStageThreadStarter({}); }
  NoWorkerThreads(const NoWorkerThreads&) = delete;
  NoWorkerThreads& operator=(const NoWorkerThreads&) = delete;
};

// The address of the loopback time-stamp authority under the tag (a port nothing listens on
// when it does not run).
inline std::string ServerUrl(const std::string& tag) {
  const std::optional<int> port = kz4test::ResponderPort("tsa");
  return "http://127.0.0.1:" + std::to_string(port ? *port : 1) + "/tsa/" + tag;
}

// True when the loopback time-stamp authority's log names the path.
inline bool TsaLogMentions(const std::string& path) {
  const auto env = kz4test::TestEnvDir();
  return env && frametest::ReadFile(*env / "servers" / "tsa.log").find(path) != std::string::npos;
}

// The headers of the last request the time-stamp authority had under the tag.
inline std::string TsaRequestHeaders(const std::string& tag) {
  const std::optional<int> port = kz4test::ResponderPort("tsa");
  if (!port) {
    return {};
  }
  return kz4test::RunProcess({"curl", "-s", "http://127.0.0.1:" + std::to_string(*port) + "/headers/" + tag}).out;
}

// A time-stamp server that takes requests and never answers, with the HTTP deadlines an hour
// long: only a Stop, or the time-stamp deadline setting when one is given in seconds, ends a
// wait for it.
class SilentTimeStampServer {
 public:
  // An empty deadline leaves the setting unset.
  explicit SilentTimeStampServer(const QString& deadlineSeconds = {})
      : m_deadline("KZ4_TSA_DEADLINE", deadlineSeconds.isEmpty()
                                           ? std::nullopt
                                           : std::optional<std::string>(deadlineSeconds.toStdString())),
        m_settings([](kz4::http::HttpSettings& settings) {
          settings.deadlineSeconds = 3600;
          settings.stallTimeoutSeconds = 3600;
        }) {}
  bool Listening() const { return m_server.Port() != 0; }
  std::string Url() const { return m_server.Url("/tsa"); }
  // True once a request reached the server, within a minute.
  bool RequestArrived() const { return m_server.WaitForClient(std::chrono::minutes(1)); }

 private:
  kz4test::ScopedEnv m_deadline;
  kz4test::ScopedHttpSettings m_settings;
  kz4test::SilentServer m_server;
};

// The rows of a page's test against the silent server: a Stop ends the wait, or the deadline
// setting of one second does.
inline void SilentServerRows() {
  QTest::addColumn<bool>("stopPressed");
  QTest::addColumn<QString>("deadline");  // KZ4_TSA_DEADLINE, empty: not set
  QTest::newRow("Stop ends the wait") << true << "";
  QTest::newRow("the deadline setting ends the wait") << false << "1";
}

// The one box of a wait for the silent server that ended: the page's word on the stop, without
// the facade's failure, or the facade's failed stamp when the deadline ended it.
inline void CheckSilentWaitTold(const ScriptedDialogServices& dialogs, bool stopPressed, const std::u16string& stopped) {
  const std::vector<ScriptedDialogServices::Asked> asked = dialogs.AskedSoFar();
  QCOMPARE(asked.size(), size_t{1});
  if (stopPressed) {
    QCOMPARE(asked[0].message.text, stopped);
    QCOMPARE(asked[0].message.icon, MessageIcon::Information);
  } else {
    QCOMPARE(asked[0].message.text, FacadeText(1).text);
    QCOMPARE(asked[0].message.caption, std::u16string(u"Błąd XAdES-T"));
  }
}

struct Server {
  std::string url;
  std::string login;
  std::string password;
};

inline void SetServers(CKorvandelApp& app, const std::vector<Server>& servers) {
  std::lock_guard<std::mutex> lock(app.m_serverListsLock);
  app.m_tsaUrls.clear();
  app.m_tsaLogins.clear();
  app.m_tsaPasswords.clear();
  for (const Server& server : servers) {
    app.m_tsaUrls.push_back(U16(server.url));
    app.m_tsaLogins.push_back(U16(server.login));
    app.m_tsaPasswords.push_back(U16(server.password));
  }
}

// What the history holds.
inline std::vector<HistoryEntry> HistoryEntries() {
  std::vector<HistoryDayFile> files;
  std::vector<HistoryEntry> entries;
  HistoryReadJob job;
  job.files = &files;
  job.entries = &entries;
  ReadMyFile(&job);
  return entries;
}

// The texts of the message boxes asked so far, in order.
inline std::vector<std::u16string> AskedTexts(const ScriptedDialogServices& dialogs) {
  std::vector<std::u16string> texts;
  for (const ScriptedDialogServices::Asked& asked : dialogs.AskedSoFar()) {
    if (asked.kind == ScriptedDialogServices::Asked::Kind::Message) {
      texts.push_back(asked.message.text);
    }
  }
  return texts;
}

// The Id attributes of the document's Signature elements, in document order.
inline std::vector<std::string> SignatureIds(const std::string& text) {
  std::vector<std::string> ids;
  const std::regex signature("<ds:Signature [^>]*Id=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), signature); it != std::sregex_iterator(); ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

inline size_t Occurrences(const std::string& text, const std::string& part) { return xltest::Occurrences(text, part); }

// The SHA-1 thumbprint of a certificate without blanks, as the engine takes it.
inline std::string ThumbprintOf(const std::vector<uint8_t>& der) {
  MyCertificate certificate;
  return NarrowFromWide(WithoutBlanks(certificate.GetCertificate(der).hash));
}

// A signature document made by the engine: `count` enveloping signatures over small XML objects
// by the certificate (its key in "MY"), each added to the document before it.
inline std::string SignedDocument(int count, const std::vector<uint8_t>& der) {
  std::string document;
  for (int i = 0; i < count; ++i) {
    KZ4XAdES x;
    const std::string object = "<Zalacznik nr=\"" + std::to_string(i + 1) + "\">zażółć</Zalacznik>";
    if (!x.SetXMLToSign(1, "", object.c_str()) || !x.SetCertificateSHA1_2(ThumbprintOf(der).c_str()) ||
        (i > 0 && !x.SetSignatureFile(1, document.c_str())) || !x.SignEx(0, "", "", i > 0 ? 1 | 4 : 1, 0, 2)) {
      return {};
    }
    document = engtest::Signed(x);
  }
  return document;
}

// The document with a countersignature by the certificate under signature n, or under its
// countersignature with the Id; empty on failure.
inline std::string Countersigned(const std::string& document, int n, const std::string& id,
                                 const std::vector<uint8_t>& der, int commitment = 0) {
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, document.c_str()) ||
      x.SignCountersigned(id.c_str(), n, ThumbprintOf(der).c_str(), commitment) != 0) {
    return {};
  }
  return engtest::Signed(x);
}

// The document with signature n time-stamped by the loopback authority, then (when asked) with
// its validation data.
inline std::string Extended(const std::string& document, int n, bool validationData) {
  KZ4XAdES stamping;
  if (!stamping.SetSignatureFile(1, document.c_str()) ||
      !stamping.XadesTSign(n, "", ServerUrl(RandomTag("fixture")).c_str(), nullptr, nullptr)) {
    return {};
  }
  std::string stamped = engtest::Signed(stamping);
  if (!validationData) {
    return stamped;
  }
  KZ4XAdES data;
  if (!data.SetSignatureFile(1, stamped.c_str()) || !data.AddXadesXL(n, "", 0, "")) {
    return {};
  }
  return engtest::Signed(data);
}

// The Ids of the countersignatures directly under signature n (or its countersignature), as the
// analysis reads them.
inline std::vector<std::u16string> CountersignatureIds(const std::string& document, int n, const std::u16string& id = u"") {
  AnalizeSign analysis(1, U16(document));
  std::vector<std::u16string> ids;
  const int children = analysis.GetCountersignedChildren(id, n);
  for (int k = 0; k < children; ++k) {
    ids.push_back(analysis.GetCountersignedIdChild(n, k, id));
  }
  return ids;
}

// A signer made now under the test PKI's intermediate, whose certificate names the loopback
// OCSP responder, with its key in "MY"; the test PKI's CRLs in "CA". Empty DER on failure.
inline std::vector<uint8_t> StoreValidationDataSigner(const fs::path& pki, const fs::path& dir, const std::string& name,
                                                      xltest::Signer& made, bool withCrls = true) {
  const std::optional<int> ocsp = kz4test::ResponderPort("ocsp");
  if (!ocsp) {
    return {};
  }
  made = xltest::MakeSigner(pki, dir, name, xltest::IndexEntry::kGood, *ocsp);
  const auto my = kz4::certstore::FolderStore::Open("MY");
  const auto ca = kz4::certstore::FolderStore::Open("CA");
  if (!my || !ca) {
    return {};
  }
  const xltest::Bytes der = xltest::ReadBytes(made.der);
  const auto certificate = kz4::certstore::CertContext::FromDer(der);
  const xltest::Bytes key = xltest::ReadBytes(made.keyDer);
  const unsigned char* p = key.data();
  kz4::openssl::EvpPkeyPtr pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size())));
  const std::string container = "kz4-extension-" + RandomTag("signer");
  if (!certificate || !pkey || my->AddCertificate(certificate, nullptr) != kz4::certstore::StoreResult::Ok ||
      !kz4::certstore::KeyStore::Save(container, pkey.get()) ||
      my->SetProperty(*certificate, kz4::certstore::CertProperty::KeyContainer, container) !=
          kz4::certstore::StoreResult::Ok) {
    return {};
  }
  for (const char* crl : {"crl-intermediate.crl.der", "crl-root.crl.der"}) {
    if (!withCrls) {
      break;
    }
    ca->AddCrl(kz4::certstore::CrlContext::FromDer(xltest::ReadBytes(pki / crl)));
  }
  return std::vector<uint8_t>(der.begin(), der.end());
}

// xmlsec1 verifies each signature or countersignature of `xmlsecIds` (the test root trusted);
// xadesjs judges each signature of `xadesjsIds` valid (it resolves no reference to a
// SignatureValue, so countersignatures are xmlsec1's alone); the engine verifies each of the
// file's first `engineCount` signatures. xmlsec1 also takes the Id attribute of the elements
// named in idElements ("namespace:local name") as an Id.
inline void CheckVerifies(const fs::path& pki, const fs::path& file, const std::vector<std::string>& xmlsecIds,
                          const std::vector<std::string>& xadesjsIds, int engineCount,
                          const std::vector<std::string>& idElements = {}) {
  QVERIFY(!xmlsecIds.empty());
  for (const std::string& id : xmlsecIds) {
    std::vector<std::string> command = {
        "xmlsec1", "--verify", "--trusted-pem", (pki / "root.crt").string(), "--untrusted-pem",
        (pki / "intermediate.crt").string(), "--id-attr:Id", std::string(xltest::kXadesNs) + ":SignedProperties",
        "--id-attr:Id", std::string(xltest::kDsigNs) + ":Object", "--id-attr:Id",
        std::string(xltest::kDsigNs) + ":Signature", "--id-attr:Id", std::string(xltest::kDsigNs) + ":SignatureValue"};
    for (const std::string& element : idElements) {
      command.insert(command.end(), {"--id-attr:Id", element});
    }
    command.insert(command.end(), {"--node-id", id, file.string()});
    const kz4test::ProcessResult xmlsec = kz4test::RunProcess(command);
    QVERIFY2(xmlsec.exitCode == 0, (id + ": " + xmlsec.err).c_str());
  }
  const kz4test::ProcessResult xadesjs =
      kz4test::RunProcess({"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
  if (xadesjs.exitCode != xltest::kNoRegistry) {
    for (const std::string& id : xadesjsIds) {
      QVERIFY2(xadesjs.out.find(id + " valid\n") != std::string::npos, (id + ": " + xadesjs.out + xadesjs.err).c_str());
    }
  }
  AnalizeSign engine;
  QCOMPARE(engine.SetSign(0, U16("file://" + file.string())), 0);
  for (int i = 0; i < engineCount; ++i) {
    const int verified = engine.VerifySignature(i);
    ErrorDescription error;
    engine.GetErrorDesc(error);
    QVERIFY2(verified == 0, NarrowFromWide(error.libraryText + u" " + error.hexCode).c_str());
  }
}

// The tree's items depth first, each as its depth in blanks and its text.
inline QStringList TreeLines(QTreeWidget* tree) {
  QStringList lines;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    lines << QString(depth, QLatin1Char(' ')) + item->text(0);
    for (int i = 0; i < item->childCount(); ++i) {
      walk(item->child(i), depth + 1);
    }
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    walk(tree->topLevelItem(i), 0);
  }
  return lines;
}

// The item reached by positions from the top level down.
inline QTreeWidgetItem* TreeItem(QTreeWidget* tree, std::initializer_list<int> positions) {
  QTreeWidgetItem* item = nullptr;
  for (const int position : positions) {
    item = item == nullptr ? tree->topLevelItem(position) : item->child(position);
    if (item == nullptr) {
      return nullptr;
    }
  }
  return item;
}

// A click (left or right) on the item as the user makes it.
inline void ClickItem(QTreeWidget* tree, QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(tree->viewport(), button, {}, tree->visualItemRect(item).center());
}

// While it lives, the desktop's opener the program runs is a program of the test's own, first on
// PATH (or, with no exit status, none at all: PATH holds only an empty folder): a script that
// writes how many arguments it had and each on a line of its own, then exits with the status.
// The program's own process opener starts it; the test watches the outcome the page is told, so
// that it can wait for it.
class FakeDesktopOpener {
 public:
  FakeDesktopOpener(const fs::path& folder, std::optional<int> exitStatus)
      : m_record(folder / "opened.txt"), m_path("PATH", Path(folder, exitStatus)) {
    InstallDesktopOpener([this](const QString& path, const OpenOutcome& outcome) {
      OpenWithDesktopProcess(path, [this, outcome](bool opened) {
        if (outcome) {
          outcome(opened);
        }
        m_outcome = opened;
      });
    });
  }
  ~FakeDesktopOpener() { InstallDesktopOpener({}); }
  FakeDesktopOpener(const FakeDesktopOpener&) = delete;
  FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

  // The outcome the page was told, waited for a minute; nothing when none came.
  std::optional<bool> Outcome() {
    // The optional itself says whether the outcome came in time.
    static_cast<void>(QTest::qWaitFor([this] { return m_outcome.has_value(); }, 60000));
    return m_outcome;
  }
  // The script's record: the number of arguments, then each argument.
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::istringstream text(frametest::ReadFile(m_record));
    for (std::string line; std::getline(text, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  std::string Path(const fs::path& folder, std::optional<int> exitStatus) const {
    const fs::path programs = folder / "bin";
    fs::create_directories(programs);
    if (exitStatus) {
      const fs::path script = programs / "xdg-open";
      frametest::WriteBytes(
          script,
          "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
              m_record.string() + "'\nexit " + std::to_string(*exitStatus) + "\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    return programs.string();
  }

  fs::path m_record;
  kz4test::ScopedEnv m_path;
  std::optional<bool> m_outcome;
};

// The rows of a page's "Show document" with the fake opener: its exit status (none: no opener on
// PATH) and whether the page then tells that the desktop opened nothing.
inline void DesktopOpenerRows() {
  QTest::addColumn<int>("exitStatus");  // -1: no opener on PATH
  QTest::addColumn<bool>("told");
  QTest::newRow("the opener opens it") << 0 << false;
  QTest::newRow("no program for the file (status 3)") << 3 << true;
  QTest::newRow("the action failed (status 4)") << 4 << true;
  QTest::newRow("no opener on PATH") << -1 << true;
}

// What a page did with the fake opener after "Show document" on `file` and the Yes to its
// question `question`: the file went as the one argument (when the opener ran), the outcome came,
// and the box that tells it (the simple page's document caption, a warning) follows the question
// exactly when the opening failed.
inline void CheckDocumentOpening(FakeDesktopOpener& opener, const ScriptedDialogServices& dialogs,
                                 const fs::path& file, const std::u16string& question,
                                 int exitStatus, bool told) {
  const std::optional<bool> outcome = opener.Outcome();
  QVERIFY(outcome.has_value());
  QCOMPARE(*outcome, !told);
  if (exitStatus >= 0) {
    QCOMPARE(opener.Record(), (std::vector<std::string>{"1", file.string()}));
  }
  const std::vector<ScriptedDialogServices::Asked> asked = dialogs.AskedSoFar();
  QCOMPARE(asked.size(), size_t{told ? 2u : 1u});
  QCOMPARE(asked[0].message.text, question);
  if (told) {
    const auto& texts = g_pScreenTexts[ScreenTextKind::PropertyEasy];
    QCOMPARE(asked[1].message.text, LineOfText(texts[30].text, 1));
    QVERIFY(!asked[1].message.text.empty());
    QCOMPARE(asked[1].message.caption, texts[29].text);
    QCOMPARE(asked[1].message.icon, MessageIcon::Warning);
  }
}

// While it lives, each modal window the program opens through its real dialog service (a message
// box, the file dialog) is pictured once it is shown, as "<folder>/<name>-<suffix>.png" with the
// next step's name, and then answered: a box with the step's button, a file dialog cancelled.
class ModalWindowPictures {
 public:
  struct Step {
    QString name;
    QMessageBox::StandardButton answer = QMessageBox::Ok;  // a file dialog is cancelled
  };

  ModalWindowPictures(QString folder, QString suffix, std::vector<Step> steps)
      : m_folder(std::move(folder)), m_suffix(std::move(suffix)), m_steps(std::move(steps)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
    m_timer.start(20);
  }

  // The pictures saved so far, in order.
  const QStringList& Saved() const { return m_saved; }
  // True once every step was pictured and answered, within a minute.
  bool AllTaken() {
    return QTest::qWaitFor(
        [this] { return m_next == m_steps.size() && QApplication::activeModalWidget() == nullptr; },
        60000);
  }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == m_answered || m_next == m_steps.size() ||
        modal->windowHandle() == nullptr || !modal->windowHandle()->isExposed()) {
      return;
    }
    const Step& step = m_steps[m_next++];
    const QString file = QStringLiteral("%1/%2-%3.png").arg(m_folder, step.name, m_suffix);
    if (modal->grab().save(file)) {
      m_saved << file;
    }
    m_answered = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal);
        box != nullptr && box->button(step.answer) != nullptr) {
      box->button(step.answer)->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    }
  }

  QString m_folder;
  QString m_suffix;
  std::vector<Step> m_steps;
  size_t m_next = 0;
  QPointer<QWidget> m_answered;
  QStringList m_saved;
  QTimer m_timer;
};

// The texts of a list's items.
inline QStringList Items(QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) {
    items << list->itemText(i);
  }
  return items;
}

// A file name of exactly 255 bytes (the file system's limit) of two-byte Polish letters and the
// ending (".pdf", ".txt"): no signature file's name made from it fits beside it.
inline std::string NameFillingTheLimit(const std::string& ending) {
  std::string stem;
  while (stem.size() + 2 + ending.size() <= 255) {
    stem += "ż";
  }
  return stem + (stem.size() + ending.size() < 255 ? "a" : "") + ending;
}

}  // namespace pagetest
