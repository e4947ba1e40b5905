// A real browser signs through the extension: Debian's chromium, headless, with the unpacked
// extension and the host's manifest in a test profile, opens a page served on loopback (as
// 127.0.0.1, as localhost or as [::1]) that signs a small document through KZ4.create; the
// signed document the page sends back is checked by the engine and xmlsec1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "PageServer.h"
#include "SignedDocumentChecks.h"
#include "TableShard.h"
#include "TrustedTestPki.h"
#include "WaitDeadline.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

// The identifier the browser gives an unpacked extension: the SHA-256 of its folder's path, its
// first 32 hexadecimal digits written with the letters a to p.
std::string UnpackedExtensionId(const fs::path& folder) {
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(folder.string()), QCryptographicHash::Sha256).toHex();
  std::string id;
  for (qsizetype i = 0; i < 32; ++i) {
    const char digit = hash[i];
    id.push_back(static_cast<char>('a' + (digit <= '9' ? digit - '0' : digit - 'a' + 10)));
  }
  return id;
}

// The address a test page is opened at: the server's IPv4 address, the name "localhost" (the
// same server), or the IPv6 literal of a server on [::1].
enum class PageHost { kIpv4, kName, kIpv6 };

class BrowserSigning : public WebHostFixture {
 protected:
  void SetUp() override {
    m_chromium = QStandardPaths::findExecutable("chromium").toStdString();
    if (m_chromium.empty()) {
      GTEST_SKIP() << "chromium is not installed (tools/install-deps.sh installs it)";
    }
    WebHostFixture::SetUp();
  }

  // Each run of a page has folders of its own: the helper processes of the browser a run ended
  // may still be writing into its profile for a moment.
  fs::path RunFolder() const { return m_dir.path() / ("run-" + std::to_string(m_runs)); }
  fs::path Results() const { return RunFolder() / "results"; }

  // Opens the test page with the query in headless chromium, with the unpacked extension and the
  // host's manifest in a profile of the test's own and the user's answers given; answers the
  // line of the result that ended the page ("result <name>" for one of `ends`), empty when none
  // came in time.
  std::string RunPage(const std::string& query, const std::string& answers, const std::set<std::string>& ends,
                      const char* pageFile = "sign-page.html", PageHost pageHost = PageHost::kIpv4) {
    ++m_runs;
    const fs::path extension = RunFolder() / "extension";
    fs::create_directories(extension);
    for (const char* file : {"manifest.json", "background.js", "relay.js", "kz4.js"}) {
      fs::copy_file(fs::path(KZ4_EXTENSION_DIR) / file, extension / file);
    }
    const fs::path profile = RunFolder() / "profile";
    fs::create_directories(profile / "NativeMessagingHosts");
    QJsonObject manifest;
    manifest["name"] = "pl.zolm.korvandel";
    manifest["description"] = "Korvandel signing controls";
    manifest["path"] = KZ4_WEB_HOST;
    manifest["type"] = "stdio";
    manifest["allowed_origins"] =
        QJsonArray{QString::fromStdString("chrome-extension://" + UnpackedExtensionId(extension) + "/")};
    std::ofstream(profile / "NativeMessagingHosts" / "pl.zolm.korvandel.json")
        << QJsonDocument(manifest).toJson().toStdString();

    const fs::path site = RunFolder() / "site";
    fs::create_directories(site);
    fs::create_directories(Results());
    fs::copy_file(fs::path(KZ4_TEST_SOURCE_DIR) / pageFile, site / "index.html");
    fs::copy_file(fs::path(KZ4_TEST_SOURCE_DIR) / "page-steps.js", site / "page-steps.js");
    PageServer server(site, Results(), pageHost == PageHost::kIpv6 ? Loopback::kIpv6 : Loopback::kIpv4);
    if (server.Origin().empty()) {
      ADD_FAILURE() << "the page server did not start";
      return {};
    }
    // The same server under another listed origin, for a page that opens a tab there.
    const std::string named = "http://localhost:" + server.Origin().substr(server.Origin().rfind(':') + 1);
    m_origin = pageHost == PageHost::kName ? named : server.Origin();
    ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", server.Origin());
    ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", named);
    SetAnswers(answers);

    QProcess browser;
    browser.setProcessEnvironment(m_environment);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    const QString page = QString::fromStdString(m_origin + "/index.html?thumbprint=" + m_store->Sha1("signer.der") + query);
    browser.start(QString::fromStdString(m_chromium),
                  {"--headless=new", "--no-sandbox", "--enable-logging=stderr", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                   "--disable-popup-blocking",
                   "--disable-features=DisableLoadExtensionCommandLineSwitch",
                   QString::fromStdString("--user-data-dir=" + profile.string()),
                   QString::fromStdString("--disable-extensions-except=" + extension.string()),
                   QString::fromStdString("--load-extension=" + extension.string()), page});
    std::string outcome;
    std::string notes;
    if (browser.waitForStarted(kz4test::kRunDeadlineMs)) {
      // The first note comes once the browser, its extension and the host have started and the
      // page has loaded: on a busy machine that alone may take over a minute, so it is waited for
      // as long as a whole run.
      int deadlineMs = kz4test::kRunDeadlineMs;
      for (;;) {
        // Each later note is a step of the page's story (a hundred loads make hundreds): the next
        // one is waited for at most a minute, however long the whole story takes.
        const std::string line = AwaitLine(server.Process(), "", QDeadlineTimer(deadlineMs));
        deadlineMs = kz4test::kWaitDeadlineMs;
        if (line.empty()) {
          break;
        }
        if (line.rfind("note ", 0) == 0) {
          notes += line.substr(5) + "\n";
          if (m_onNote) {
            m_onNote(line.substr(5));
          }
        } else if (line.rfind("result ", 0) == 0 && ends.contains(line.substr(7))) {
          outcome = line;
          break;
        }
      }
    }
    browser.terminate();
    browser.waitForFinished(kz4test::kRunDeadlineMs);
    if (outcome.empty()) {
      ADD_FAILURE() << "the page's steps:\n" << notes << "the browser's output:\n" << browser.readAll().toStdString();
    }
    return outcome;
  }

  // One tab's story in a browser of its own, the user allowing `signings` signatures: the
  // account the page reported as `result`, empty when it reported none.
  std::string PageAccount(const std::string& query, int signings, const std::string& result,
                          const char* pageFile = "sign-page.html", PageHost pageHost = PageHost::kIpv4) {
    fs::remove(Record());
    std::string answers;
    for (int i = 0; i < signings; ++i) {
      answers += "allow\n";
    }
    const std::string outcome = RunPage(query, answers, {result, "failure"}, pageFile, pageHost);
    EXPECT_EQ(outcome, "result " + result)
        << (fs::exists(Results() / "failure") ? kz4test::ReadFileBytes(Results() / "failure") : std::string());
    return outcome == "result " + result ? kz4test::ReadFileBytes(Results() / result) : std::string();
  }

  // The document the last run's page signed last: time-stamped, and verified by the engine and
  // xmlsec1.
  void ExpectLastSignedStampedAndValid() {
    const std::string document = kz4test::ReadFileBytes(Results() / "lastSigned");
    ExpectStampedAndValid(m_pki, m_dir.WriteFile("last-signed-" + std::to_string(m_runs) + ".xml", document), document);
  }

  // The korvandel-web-host processes this test's browsers started: the host's program, with this
  // test's consent record in its environment.
  std::vector<pid_t> HostProcesses() const {
    using namespace std::string_literals;
    const std::string mark = "\0KZ4_WEB_CONSENT_RECORD="s + Record().string() + "\0"s;
    std::vector<pid_t> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      std::error_code error;
      if (name.find_first_not_of("0123456789") != std::string::npos ||
          fs::read_symlink(entry.path() / "exe", error) != fs::path(KZ4_WEB_HOST)) {
        continue;
      }
      // Each variable of the environment ends with a NUL.
      std::ifstream in(entry.path() / "environ", std::ios::binary);
      const std::string environment = "\0"s + std::string(std::istreambuf_iterator<char>(in), {});
      if (environment.find(mark) != std::string::npos) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
      }
    }
    return found;
  }

  // The last run's last signed document holds the token the time-stamp server at `port` answered
  // the last query it kept under `tag`: openssl verifies it against that query and the test root.
  void ExpectLastTokenAnswersQuery(int port, const std::string& tag) {
    const std::string document = kz4test::ReadFileBytes(Results() / "lastSigned");
    const std::smatch token = [&document] {
      std::smatch found;
      std::regex_search(document, found, std::regex(R"re(EncapsulatedTimeStamp[^>]*>([^<]+)<)re"));
      return found;
    }();
    ASSERT_FALSE(token.empty()) << document;
    const fs::path tokenFile =
        m_dir.WriteFile("token-" + std::to_string(m_runs) + ".der",
                        QByteArray::fromBase64(QByteArray::fromStdString(token[1].str())).toStdString());
    const fs::path queryFile = m_dir.path() / ("query-" + std::to_string(m_runs) + ".tsq");
    const kz4test::ProcessResult fetched = kz4test::RunProcess(
        {"curl", "-sf", "-o", queryFile.string(), "http://127.0.0.1:" + std::to_string(port) + "/tsa-query/" + tag});
    ASSERT_EQ(fetched.exitCode, 0) << fetched.err;
    const kz4test::ProcessResult verified = kz4test::RunProcess(
        {"openssl", "ts", "-verify", "-queryfile", queryFile.string(), "-in", tokenFile.string(), "-token_in",
         "-CAfile", (m_pki / "root.crt").string(), "-untrusted", (m_pki / "intermediate.crt").string()});
    EXPECT_NE(verified.out.find("Verification: OK"), std::string::npos) << verified.out << verified.err;
  }

  // Called with each note the page sends while its story runs.
  std::function<void(const std::string&)> m_onNote;
  std::string m_chromium;
  std::string m_origin;
  int m_runs = 0;
};

const std::string kGivenBack =
    "the control was given back: the page released it, or the page that made it was left, reloaded, closed or "
    "put in the back-forward cache; make a new one with KZ4.create";

// One tab's story: what the page is asked to do, how many signatures the user allows (each one
// asks once), the name of the result it reports and that result, and where the page is opened.
struct TabRow {
  const char* name;
  std::string query;
  int signings;
  std::string result;
  std::string account;
  PageHost host = PageHost::kIpv4;
};

// The query that has the page's signings stamped by `server` and verified.
std::string StampedBy(const std::string& server) {
  return "&tsa=" + QUrl::toPercentEncoding(QString::fromStdString(server)).toStdString();
}

TEST_F(BrowserSigning, PageSignsThroughTheExtensionAndTheResultVerifies) {
  const std::string outcome = RunPage("", "allow\n", {"signed", "failure"});
  ASSERT_EQ(outcome, "result signed") << (fs::exists(Results() / "failure") ? kz4test::ReadFileBytes(Results() / "failure")
                                                                             : std::string());

  // The page's own check through a second control, then the engine's and xmlsec1's.
  EXPECT_EQ(kz4test::ReadFileBytes(Results() / "status"), "1");
  const std::string document = kz4test::ReadFileBytes(Results() / "signed");
  EXPECT_NE(document.find("Zażółć gęślą jaźń"), std::string::npos);
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, document.c_str()));
  bool valid = false;
  EXPECT_TRUE(engine.VerifySignature(0, &valid));
  EXPECT_TRUE(valid);
  const std::string id = SignatureId(document);
  ASSERT_FALSE(id.empty());
  const kz4test::ProcessResult xmlsec = XmlsecVerify(m_pki, m_dir.WriteFile("signed.xml", document), id);
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
  // The user was asked once, for this page.
  EXPECT_EQ(Asked().rfind(m_origin + "\t", 0), 0u) << Asked();
}

// A time stamp whose mode makes a new signature first uses the key as Sign does: the user is
// asked, and after a refusal the page gets no signature.
TEST_F(BrowserSigning, StampThatSignsFirstAsksAndARefusalHandsOutNothing) {
  const std::string outcome = RunPage("&scenario=stamp", "deny\n", {"stamp", "failure"});
  ASSERT_EQ(outcome, "result stamp") << (fs::exists(Results() / "failure") ? kz4test::ReadFileBytes(Results() / "failure")
                                                                            : std::string());
  const QJsonObject stamp = QJsonDocument::fromJson(QByteArray::fromStdString(kz4test::ReadFileBytes(Results() / "stamp"))).object();
  EXPECT_EQ(stamp["result"].toInt(), 1);
  EXPECT_EQ(static_cast<uint32_t>(stamp["code"].toInt()), 0xA0010007u);
  EXPECT_EQ(stamp["signed"].toString(), "");
  const std::string asked = Asked();
  EXPECT_EQ(asked.rfind(m_origin + "\t", 0), 0u) << asked;
  EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1) << asked;
  EXPECT_NE(asked.find("\tdeny\n"), std::string::npos) << asked;
}

// A page's controls are given back once the page is gone (reloaded, left for another address,
// left and shown again from the back-forward cache), so the bound on live controls holds for
// one page at a time and never for the rest of the browser's session: each row is one tab's
// story over several loads, and its last load's account.
TEST_F(BrowserSigning, APagesControlsAreGivenBackWhenThePageIsGone) {
  const TabRow rows[] = {
      {"forty loads of eight controls never released", "&scenario=loads&loads=40", 40, "loads", "40"},
      {"the bound holds for 257 live controls of one page, and goes with the page", "&scenario=cap", 1, "cap",
       "{\"made\":256,\"refused\":\"too many controls for this page: at most 256 live at once "
       "(KZ4_WEB_MAX_CONTROLS); release one first\",\"afterRelease\":\"none\",\"madeAgain\":256,"
       "\"refusedAgain\":\"none\",\"signed\":\"0\"}"},
      {"a page shown again from the back-forward cache", "&scenario=restore", 1, "restore",
       "{\"fromCache\":true,\"oldControl\":\"" + kGivenBack + "\",\"signed\":\"0\"}"},
  };
  for (const TabRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string account = PageAccount(row.query, row.signings, row.result);
    if (account.empty()) {
      continue;
    }
    EXPECT_EQ(account, row.account);
    const std::string asked = Asked();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), row.signings) << asked;
  }
}

// The signing host ends under a page that keeps a control (the browser starts a new one at the
// page's next call): the page reads that its control was given back when the host ended, never
// that it belongs to another page, and signs with a new control of the new host.
TEST_F(BrowserSigning, APageToldItsControlsWentWithTheHostThatEnded) {
  std::vector<pid_t> ended;
  m_onNote = [&](const std::string& note) {
    if (note != "end the host") {
      return;
    }
    ended = HostProcesses();
    for (const pid_t pid : ended) {
      ::kill(pid, SIGKILL);
    }
  };
  const std::string account = PageAccount("&scenario=hostended", 1, "hostended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(account,
            "{\"oldControl\":\"the control was given back when the signing host that made it ended (the browser "
            "started a new one): make a new one with KZ4.create\",\"signed\":\"0\"}");
}

// A document of a listed site served with "Content-Security-Policy: sandbox allow-scripts" keeps
// the site's address but has an opaque origin: it gets no control, and what it asks the relay for
// never reaches the host, while the same page served without that header signs as before. The
// sandboxed tab asks the relay for as many controls as the bound lets one origin hold and stays
// open; the listed page then still makes that many and signs, the user is asked once, for the
// listed page, and the sandboxed tab's KZ4.create is still unanswered after all that.
TEST_F(BrowserSigning, ASandboxedDocumentOfAListedSiteGetsNoControls) {
  const int bound = 3;
  m_environment.insert("KZ4_WEB_MAX_CONTROLS", QString::number(bound));
  const std::string account = PageAccount("&scenario=sandbox&bound=" + std::to_string(bound), 1, "sandbox");
  EXPECT_EQ(account,
            "{\"sandboxed\":{\"origin\":\"null\",\"kz4\":\"present\",\"created\":\"unanswered\"},\"made\":3,"
            "\"refused\":\"too many controls for this page: at most 3 live at once (KZ4_WEB_MAX_CONTROLS); release "
            "one first\",\"signed\":\"0\"}");
  // Read once the page has reported: the one question the host asked was the listed page's.
  const std::string asked = Asked();
  EXPECT_EQ(asked.rfind(m_origin + "\t", 0), 0u) << asked;
  EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1) << asked;
  EXPECT_NE(asked.find("\tallow\n"), std::string::npos) << asked;
}

// A time-stamp server the page names by no absolute http or https address is refused before the
// user is asked, and the page reads the host's reason through GetErrorDescription.
TEST_F(BrowserSigning, TimeStampServerWithoutAddressIsRefusedWithItsReason) {
  const std::string outcome = RunPage("&scenario=servers", "", {"servers", "failure"});
  ASSERT_EQ(outcome, "result servers") << (fs::exists(Results() / "failure")
                                               ? kz4test::ReadFileBytes(Results() / "failure")
                                               : std::string());
  const QJsonArray answers =
      QJsonDocument::fromJson(QByteArray::fromStdString(kz4test::ReadFileBytes(Results() / "servers"))).array();
  const std::string authority = m_origin.substr(m_origin.find("://") + 3);
  const std::vector<std::string> servers = {authority + "/tsr", "//" + authority + "/tsr", "tcp://" + authority + "/tsr",
                                            "ftp://" + authority + "/tsr"};
  ASSERT_EQ(answers.size(), static_cast<qsizetype>(servers.size()));
  for (size_t i = 0; i < servers.size(); ++i) {
    SCOPED_TRACE(servers[i]);
    const QJsonObject answer = answers.at(static_cast<qsizetype>(i)).toObject();
    EXPECT_EQ(answer["server"].toString().toStdString(), servers[i]);
    EXPECT_EQ(answer["result"].toInt(), 1);
    EXPECT_EQ(static_cast<uint32_t>(answer["code"].toInt()), 0xA0000002u);
    EXPECT_EQ(answer["description"].toString().toStdString(),
              "a time-stamp server is named by an absolute http:// or https:// address with a host");
  }
  EXPECT_EQ(Asked(), "");
}

// A listed page plays against the account of its controls: controls made as it is hidden or
// goes never pile up over a hundred loads, on a page opened by a host name and on one opened by
// the IPv6 literal [::1], each load's signature time-stamped by a server an administrator listed
// (the [::1] one listed with its groups written out) and verified, its token by openssl against
// the query the server received; messages it forges to the
// relay (giving back a page's controls, another page's number or origin) never reach or free
// the controls of its other tab, which still signs; keeping the relay from hearing that the page
// was hidden does not keep its controls alive in the back-forward cache. Each row is an entry of
// its own: the hundred loads take long in a sanitizer build.
constexpr size_t kHostilePageShards = 6;
class BrowserSigningHostilePage : public BrowserSigning,
                                  public ::testing::WithParamInterface<size_t> {};

TEST_P(BrowserSigningHostilePage, AHostilePageNeitherKeepsNorReachesControlsNotItsOwn) {
  const auto tsa = kz4test::ResponderPort("tsa");
  const auto tsaIpv6 = kz4test::ResponderPort("tsa.ipv6");
  if (!tsa || !tsaIpv6) {
    GTEST_SKIP() << "the loopback time-stamp server does not listen on 127.0.0.1 and [::1] (no IPv6 loopback)";
  }
  const std::string named = "http://127.0.0.1:" + std::to_string(*tsa) + "/tsa/browser-named";
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, named);
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://[0:0:0:0:0:0:0:1]:" + std::to_string(*tsaIpv6) + "/tsa/browser-ipv6");
  const std::string ipv6 = "http://[::1]:" + std::to_string(*tsaIpv6) + "/tsa/browser-ipv6";
  // The host's stores trust the authority, as a user's do: SignXadesT keeps only such a stamp.
  kz4test::TrustTestPki(m_pki);
  const TabRow rows[] = {
      {"a hundred loads on a named host that make controls as they are hidden and go",
       "&scenario=hidden&loads=100" + StampedBy(named), 100, "hidden", "100", PageHost::kName},
      {"a hundred loads on [::1] that make controls as they are hidden and go",
       "&scenario=hidden&loads=100" + StampedBy(ipv6), 100, "hidden", "100", PageHost::kIpv6},
      {"forged requests and another tab's handles", "&scenario=forge", 1, "forge",
       "{\"pageGone\":\"unknown operation\",\"forgedCreate\":\"ok\","
       "\"othersControls\":[\"the control belongs to another page\"],\"victimSigned\":\"0\"}"},
      {"forged requests and a tab of another listed origin", "&scenario=forge&other=1", 1, "forge",
       "{\"pageGone\":\"unknown operation\",\"forgedCreate\":\"ok\","
       "\"othersControls\":[\"the control belongs to another origin\"],\"victimSigned\":\"0\"}"},
      {"a frame's request posted to the page's window", "&scenario=framed", 0, "framed",
       "{\"frameHasKZ4\":false,\"forgedAnswered\":\"no\",\"own\":\"ok\"}"},
      {"the relay kept from hearing that the page was hidden", "&scenario=blockhide", 0, "blockhide",
       "{\"fromCache\":true,\"oldControl\":\"" + kGivenBack + "\"}"},
  };
  for (size_t at = 0; at < std::size(rows); ++at) {
    if (!kz4test::RowFallsToShard(at, GetParam(), kHostilePageShards)) {
      continue;
    }
    const TabRow& row = rows[at];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PageAccount(row.query, row.signings, row.result, "hostile-page.html", row.host), row.account);
    if (row.query.find("&tsa=") != std::string::npos) {
      const std::string asked = Asked();
      EXPECT_EQ(asked.rfind(m_origin + "\t", 0), 0u) << asked;
      EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), row.signings);
      ExpectLastSignedStampedAndValid();
      // The token stored is the one the server answered the last load's query with.
      ExpectLastTokenAnswersQuery(*tsa, row.host == PageHost::kIpv6 ? "browser-ipv6" : "browser-named");
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, BrowserSigningHostilePage,
                         ::testing::Range<size_t>(0, kHostilePageShards));

}  // namespace
