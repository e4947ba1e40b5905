// A real browser signs through the extension: Debian's chromium, headless, with the unpacked
// extension and the host's manifest in a test profile, opens a page served on 127.0.0.1 that
// signs a small document through KZ4.create; the signed document the page sends back is checked
// by the engine and xmlsec1.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <fstream>

#include "KZ4XAdES.h"
#include "SignedDocumentChecks.h"
#include "WaitDeadline.h"
#include "WebHostFixture.h"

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

// A line of the process's output that starts with the prefix, read within the deadline.
std::string AwaitLine(QProcess& process, const std::string& prefix, const QDeadlineTimer& deadline) {
  for (;;) {
    while (process.canReadLine()) {
      const std::string line = process.readLine().trimmed().toStdString();
      if (line.rfind(prefix, 0) == 0) {
        return line;
      }
    }
    if (deadline.hasExpired() || !process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      return {};
    }
  }
}

class BrowserSigning : public WebHostFixture {
 protected:
  void SetUp() override {
    m_chromium = QStandardPaths::findExecutable("chromium").toStdString();
    if (m_chromium.empty()) {
      GTEST_SKIP() << "chromium is not installed (tools/install-deps.sh installs it)";
    }
    WebHostFixture::SetUp();
  }

  std::string m_chromium;
};

TEST_F(BrowserSigning, PageSignsThroughTheExtensionAndTheResultVerifies) {
  // The extension as the browser loads it unpacked, and the host's manifest naming it.
  const fs::path extension = m_dir.path() / "extension";
  fs::create_directories(extension);
  for (const char* file : {"manifest.json", "background.js", "relay.js", "kz4.js"}) {
    fs::copy_file(fs::path(KZ4_EXTENSION_DIR) / file, extension / file);
  }
  const fs::path profile = m_dir.path() / "profile";
  fs::create_directories(profile / "NativeMessagingHosts");
  QJsonObject manifest;
  manifest["name"] = "pl.zolm.korvandel";
  manifest["description"] = "Korvandel signing controls";
  manifest["path"] = KZ4_WEB_HOST;
  manifest["type"] = "stdio";
  manifest["allowed_origins"] = QJsonArray{QString::fromStdString("chrome-extension://" + UnpackedExtensionId(extension) + "/")};
  std::ofstream(profile / "NativeMessagingHosts" / "pl.zolm.korvandel.json")
      << QJsonDocument(manifest).toJson().toStdString();

  // The page and its server.
  const fs::path site = m_dir.path() / "site";
  const fs::path results = m_dir.path() / "results";
  fs::create_directories(site);
  fs::create_directories(results);
  fs::copy_file(fs::path(KZ4_TEST_SOURCE_DIR) / "sign-page.html", site / "index.html");
  QProcess server;
  server.start("python3", {QString::fromUtf8(KZ4_TEST_SOURCE_DIR "/page_server.py"), QString::fromStdString(site.string()),
                           QString::fromStdString(results.string())});
  const QDeadlineTimer deadline(kz4test::kRunDeadlineMs);
  const std::string port = AwaitLine(server, "", deadline);
  ASSERT_FALSE(port.empty()) << "the page server did not start";
  const std::string origin = "http://127.0.0.1:" + port;
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", origin);
  SetAnswers("allow\n");

  QProcess browser;
  browser.setProcessEnvironment(m_environment);
  browser.setProcessChannelMode(QProcess::MergedChannels);
  const QString page = QString::fromStdString(origin + "/index.html?thumbprint=" + m_store->Sha1("signer.der"));
  browser.start(QString::fromStdString(m_chromium),
                {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                 "--disable-features=DisableLoadExtensionCommandLineSwitch",
                 QString::fromStdString("--user-data-dir=" + profile.string()),
                 QString::fromStdString("--disable-extensions-except=" + extension.string()),
                 QString::fromStdString("--load-extension=" + extension.string()), page});
  ASSERT_TRUE(browser.waitForStarted(kz4test::kRunDeadlineMs));
  std::string outcome;
  for (;;) {
    outcome = AwaitLine(server, "result ", deadline);
    if (outcome.empty() || outcome == "result signed" || outcome == "result failure") {
      break;
    }
  }
  browser.terminate();
  browser.waitForFinished(kz4test::kRunDeadlineMs);
  server.kill();
  server.waitForFinished(kz4test::kRunDeadlineMs);
  ASSERT_EQ(outcome, "result signed") << (fs::exists(results / "failure") ? kz4test::ReadFileBytes(results / "failure")
                                                                           : browser.readAll().toStdString());

  // The page's own check through a second control, then the engine's and xmlsec1's.
  EXPECT_EQ(kz4test::ReadFileBytes(results / "status"), "1");
  const std::string document = kz4test::ReadFileBytes(results / "signed");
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
  EXPECT_EQ(Asked().rfind(origin + "\t", 0), 0u) << Asked();
}

}  // namespace
