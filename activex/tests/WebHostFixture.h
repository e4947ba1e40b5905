// The host's test setting: the control library registered with the registration tool into a
// registry of the test's own, the signer's store, the page folders, the log folder and the
// consent answers, all in a temporary folder, and the environment the host is started with.
#pragma once

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <filesystem>
#include <memory>
#include <string>

#include "HostClient.h"
#include "RegistryKey.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "SignerFixture.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace activextest {

namespace fs = std::filesystem;
namespace reg = kz4::registry;

// SetUp lists this origin, and Create and CallMember default to it; a test that speaks for another
// page lists that origin itself and passes it to both.
inline constexpr char kOrigin[] = "http://127.0.0.1:8000";
inline constexpr char kDocument[] = "<zamowienie nr=\"12\"><pozycja>Papier</pozycja></zamowienie>";
// The host's reason for refusing an address that holds a control character.
inline constexpr char kAddressHoldsControl[] =
    "an address holds a control character (a NUL, a line break or another), which its reader would "
    "cut it at or read otherwise";

inline QJsonObject Create(HostClient& host, const QString& name, const QString& origin = kOrigin,
                   const QString& field = "progId") {
  QJsonObject request;
  request["op"] = "create";
  request["origin"] = origin;
  request[field] = name;
  return host.Request(request);
}

// The origin goes with each call, not just with the creation, so a control made for another page
// needs that page's origin here too. A QJsonValue() among the arguments is sent as JSON null.
inline QJsonObject CallMember(HostClient& host, qint64 handle, const QString& method, const QJsonArray& args = {},
                       const QString& origin = kOrigin) {
  QJsonObject request;
  request["op"] = "call";
  request["origin"] = origin;
  request["handle"] = handle;
  request["method"] = method;
  request["args"] = args;
  return host.Request(request);
}

// The value is read as a signed int and its bits are kept: -2147467259 comes back as 0x80004005. A
// reply without an integer value reads as 0, the same as no error.
inline uint32_t ErrorCode(HostClient& host, qint64 handle) {
  return static_cast<uint32_t>(CallMember(host, handle, "GetErrorCode")["value"].toInt());
}

// SetUp prepares the registry and the environment; a test then adds its entries with ListValue,
// sets its answers, starts a host and reads Asked(). Changes to m_environment count only before
// StartHost, while registry entries may also be listed with a host running, as the page tests do
// row by row.
class WebHostFixture : public SignerFixture {
 protected:
  void SetUp() override {
    SignerFixture::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the
    // registration would still run.
    if (IsSkipped()) {
      return;
    }
    // Set in the test's own process and before the first ListValue, which writes from here; kept
    // in a member because tests go on listing entries after SetUp returns.
    m_registry = std::make_unique<kz4test::ScopedEnv>("KZ4_REGISTRY_DIR", (m_dir.path() / "registry").string());
    const kz4test::ProcessResult registered = kz4test::RunProcess({KZ4_REGSVR, KZ4_ACTIVEX_LIBRARY});
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", kOrigin);
    ListValue(reg::Hive::LocalMachine, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\DataSources", "korvandel-certs");
    m_environment = QProcessEnvironment::systemEnvironment();
    // The same folder as m_registry names, or the host would not see what ListValue writes.
    m_environment.insert("KZ4_REGISTRY_DIR", QString::fromStdString((m_dir.path() / "registry").string()));
    m_environment.insert("KZ4_STORE_DIR", QString::fromStdString((m_store->Dir().path() / "stores").string()));
    m_environment.insert("KZ4_WEB_FILES_DIR", QString::fromStdString(FilesRoot().string()));
    m_environment.insert("KZ4_WEB_LOG_DIR", QString::fromStdString(LogRoot().string()));
    m_environment.insert("KZ4_WEB_CONSENT_SCRIPT", QString::fromStdString(Answers().string()));
    m_environment.insert("KZ4_WEB_CONSENT_RECORD", QString::fromStdString(Record().string()));
    m_environment.insert("KZ4_WEB_PICK_SCRIPT", QString::fromStdString((m_dir.path() / "picked.txt").string()));
    SetAnswers({});
  }

  // The listed entry is the value's name, and its data is just "1". A failed ASSERT leaves only
  // this function, so the caller runs on.
  static void ListValue(reg::Hive hive, const std::string& keyName, const std::string& name) {
    reg::RegistryKey key;
    ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(hive), keyName, key), reg::kSuccess);
    ASSERT_EQ(reg::SetStringValue(key, name, "1"), reg::kSuccess);
  }

  fs::path FilesRoot() const { return m_dir.path() / "web-files"; }
  fs::path LogRoot() const { return m_dir.path() / "web-logs"; }
  fs::path Answers() const { return m_dir.path() / "answers.txt"; }
  fs::path Record() const { return m_dir.path() / "asked.txt"; }
  // One line answers one question: a test with five rows that reach the user writes five "deny"
  // lines.
  void SetAnswers(const std::string& lines) { m_dir.WriteFile("answers.txt", lines); }
  // The whole record so far, empty until the file exists; to see what one call asked, keep the
  // earlier text and compare.
  std::string Asked() const { return fs::exists(Record()) ? kz4test::ReadFileBytes(Record()) : std::string(); }

  std::unique_ptr<HostClient> StartHost() { return std::make_unique<HostClient>(m_environment); }
  // The host with `inChild` run in its process before it executes.
  std::unique_ptr<HostClient> StartHost(const std::function<void()>& inChild) {
    return std::make_unique<HostClient>(m_environment, inChild);
  }

  // A control made and a document set: the handle.
  qint64 XadesWithDocument(HostClient& host, const std::string& document = kDocument) {
    // EXPECT is used because ASSERT needs a function returning void. After a failed creation the
    // calls below still run, with handle 0 if the reply holds none.
    const QJsonObject created = Create(host, "KZ4ActiveX.KZ4XADES");
    EXPECT_TRUE(created["ok"].toBool()) << created["error"].toString().toStdString();
    const qint64 handle = created["handle"].toInteger();
    // With 1 first, the third argument is the document's text; tests that pass 0 give an address
    // there. Comparing the JSON value itself makes a reply without "result" fail, where toInt()
    // would read it as 0.
    EXPECT_EQ(CallMember(host, handle, "SetXMLToSign", {1, QJsonValue(), QString::fromStdString(document)})["result"], 0);
    EXPECT_EQ(CallMember(host, handle, "SetCertificateSHA1", {QString::fromStdString(m_store->Sha1("signer.der"))})["result"],
              0);
    return handle;
  }

  std::unique_ptr<kz4test::ScopedEnv> m_registry;
  QProcessEnvironment m_environment;
};

}  // namespace activextest
