// korvandel-web-host against a hostile page on an allowed origin: the user's key is used only
// after the user allowed it, whatever member the page calls; a refused or failed signing leaves
// nothing to hand out; page texts never become database connection attributes; a page fetches
// nothing from another origin; the consent question shows only a well-formed thumbprint; no
// class but the two controls is made; the operation log is the user's alone; and without a
// display the host refuses instead of ending.
// Every refusal answers 1 with its own reason, and the host serves on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <set>

#include "ClosedPort.h"
#include "KZ4XMLDSig.h"
#include "PageServer.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "TestEnv.h"
#include "WebHostFixture.h"

namespace {

using namespace activextest;

constexpr uint32_t kOk = 0x20000000;
constexpr uint32_t kInvalidArgument = 0xA0000002;
constexpr uint32_t kConsentRefused = 0xA0010007;
constexpr uint32_t kNoSignedDocument = 0xA0040002;
constexpr char kProgIds[][24] = {"KZ4ActiveX.KZ4XADES", "KZ4ActiveX.KZ4XMLDSIG"};

// Counts the openings of files in a folder (the private keys' folder) from its making on.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    fs::create_directories(folder);
    m_ok = m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }
  ~OpenWatch() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  bool Ok() const { return m_ok; }
  // The names of the files opened or read since the last call.
  std::set<std::string> Opened() {
    std::set<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
      if (got <= 0) {
        return names;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
          names.insert(event->name);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int m_fd;
  bool m_ok = false;
};

}  // namespace

// The SQLite ODBC driver reads a data source through the installer library, which keeps the
// attribute lists it read; the sanitizer build does not report them for this test program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libodbcinst.so\n"
         "leak:libsqlite3odbc\n";
}

namespace {

std::string Refusal(const QJsonObject& reply) { return reply["refused"].toString().toStdString(); }

class WebHostSafety : public WebHostFixture {
 protected:
  fs::path KeyFolder() const { return m_store->Dir().path() / "stores" / ".keys"; }

  // A control of the class with the page's document and the signer's thumbprint handed over.
  qint64 Prepared(HostClient& host, const char* progId, const QString& origin = kOrigin) {
    const QJsonObject created = Create(host, progId, origin);
    EXPECT_TRUE(created["ok"].toBool()) << created["error"].toString().toStdString();
    const qint64 handle = created["handle"].toInteger();
    EXPECT_EQ(CallMember(host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument}, origin)["result"], 0);
    EXPECT_EQ(CallMember(host, handle, "SetCertificateSHA1", {QString::fromStdString(m_store->Sha1("signer.der"))},
                         origin)["result"],
              0);
    return handle;
  }

  // A library that leaves a marker file when anything loads it (m_library, m_marker).
  void BuildMarkerLibrary() {
    m_marker = m_dir.path() / "loaded.marker";
    const fs::path source = m_dir.WriteFile(
        "marker.c", "#include <stdio.h>\n__attribute__((constructor)) static void Loaded(void) {\n"
                    "  FILE* f = fopen(\"" + m_marker.string() + "\", \"w\");\n  if (f) fclose(f);\n}\n"
                    "int sqlite3_extension_init(void* d, char** e, const void* a) { return 0; }\n"
                    "int DllGetClassObject(const char* c, void** o) { return 0; }\n");
    m_library = m_dir.path() / "marker.so";
    const kz4test::ProcessResult built = kz4test::RunProcess({"cc", "-shared", "-fPIC", "-o", m_library.string(),
                                                              source.string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
  }

  fs::path m_marker;
  fs::path m_library;
};

// Every member of both controls, as their dispatch tables list them, called with each mode a
// member might sign with and the page's document for every text: with the user refusing, no
// call opens the private key and no signature can be read afterwards; every call that would
// have used the key asked first.
TEST_F(WebHostSafety, EveryMemberAsksBeforeTheKeyIsUsed) {
  OpenWatch keys(KeyFolder());
  ASSERT_TRUE(keys.Ok());
  const auto host = StartHost();
  size_t questions = 0;
  std::set<std::string> asking;
  for (const char* progId : kProgIds) {
    const QJsonArray members = Create(*host, progId)["members"].toArray();
    ASSERT_GT(members.size(), 15);
    for (const QJsonValue& entry : members) {
      const QJsonObject member = entry.toObject();
      const QString name = member["name"].toString();
      bool takesInteger = false;
      for (const QJsonValue& parameter : member["parameters"].toArray()) {
        takesInteger |= !parameter["out"].toBool() && parameter["type"].toString() == "integer";
      }
      const std::vector<int> modes = takesInteger ? std::vector<int>{0, 1, 2, 0x10, 0x11, 0x20, 0x40}
                                                  : std::vector<int>{0};
      for (const int mode : modes) {
        SCOPED_TRACE(std::string(progId) + " " + name.toStdString() + " " + std::to_string(mode));
        const qint64 handle = Prepared(*host, progId);
        keys.Opened();
        QJsonArray args;
        for (const QJsonValue& parameter : member["parameters"].toArray()) {
          if (parameter["out"].toBool()) {
            break;
          }
          // A time-stamp server is named by an address the page may name, or refused unasked.
          const QJsonValue text = parameter["name"].toString() == "bstrServer" ? QJsonValue(QString(kOrigin) + "/tsa")
                                                                              : QJsonValue(kDocument);
          args.append(parameter["type"].toString() == "integer" ? QJsonValue(mode) : text);
        }
        const QJsonObject reply = CallMember(*host, handle, name, args);
        ASSERT_TRUE(reply["ok"].toBool()) << reply["error"].toString().toStdString();
        EXPECT_EQ(keys.Opened(), std::set<std::string>());
        const std::string record = Asked();
        const auto asked = static_cast<size_t>(std::count(record.begin(), record.end(), '\n'));
        if (asked > questions) {
          questions = asked;
          asking.insert(name.toStdString());
          EXPECT_EQ(Refusal(reply), "the user did not allow the signature");
          EXPECT_EQ(ErrorCode(*host, handle), kConsentRefused);
        }
        const QJsonObject signedReply = CallMember(*host, handle, "GetSigned");
        EXPECT_EQ(signedReply["result"].toInt(), 1);
        EXPECT_EQ(signedReply["value"].toString(), "");
        EXPECT_EQ(keys.Opened(), std::set<std::string>());
      }
    }
  }
  EXPECT_EQ(asking, (std::set<std::string>{"Sign", "SignXadesT"}));

  // The watch sees the key when the user allows.
  SetAnswers(std::string(questions, '\n') + "allow\n");
  const qint64 handle = Prepared(*host, kProgIds[0]);
  EXPECT_EQ(CallMember(*host, handle, "Sign", {0})["result"].toInt(), 0);
  EXPECT_FALSE(keys.Opened().empty());
  EXPECT_EQ(CallMember(*host, handle, "GetSigned")["result"].toInt(), 0);
}

// After a refused or failed signing GetSigned and GetBase64Signed hand out nothing, not the
// unsigned document the control holds, and the next allowed signing hands out its signature.
TEST_F(WebHostSafety, RefusedOrFailedSigningLeavesNothingToHandOut) {
  const std::string stampOrigin = "http://127.0.0.1:" + std::to_string(kz4test::ClosedPort());
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", stampOrigin);
  const QString origin = QString::fromStdString(stampOrigin);
  const QString thumbprint = QString::fromStdString(m_store->Sha1("signer.der"));
  SetAnswers("deny\nallow\ndeny\nallow\n");
  const auto host = StartHost();

  struct Case {
    const char* name;
    QString member;
    QJsonArray args;
    uint32_t code;
    const char* refused;
  };
  const Case cases[] = {
      {"refused signature with the document held", "Sign", {0}, kConsentRefused, "the user did not allow the signature"},
      {"stamp that fails after an allowed signature", "SignXadesT", {0x10, QJsonValue(), origin + "/tsa"}, 0, ""},
      {"refused signature with a stamp", "SignXadesT", {0x11, QJsonValue(), origin + "/tsa"}, kConsentRefused,
       "the user did not allow the signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 handle = Create(*host, kProgIds[0], origin)["handle"].toInteger();
    ASSERT_EQ(CallMember(*host, handle, "SetSignatureFile", {1, kDocument}, origin)["result"].toInt(), 0);
    ASSERT_EQ(CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument}, origin)["result"].toInt(), 0);
    ASSERT_EQ(CallMember(*host, handle, "SetCertificateSHA1", {thumbprint}, origin)["result"].toInt(), 0);
    const QJsonObject reply = CallMember(*host, handle, c.member, c.args, origin);
    EXPECT_EQ(reply["result"].toInt(), 1);
    EXPECT_EQ(Refusal(reply), c.refused);
    if (c.code != 0) {
      EXPECT_EQ(static_cast<uint32_t>(CallMember(*host, handle, "GetErrorCode", {}, origin)["value"].toInt()), c.code);
    }
    for (const char* getter : {"GetSigned", "GetBase64Signed"}) {
      const QJsonObject signedReply = CallMember(*host, handle, getter, {}, origin);
      EXPECT_EQ(signedReply["result"].toInt(), 1) << getter;
      EXPECT_EQ(signedReply["value"].toString(), "") << getter;
      EXPECT_EQ(Refusal(signedReply), "no signed document: no signing was made, or the last one was refused or failed");
      EXPECT_EQ(static_cast<uint32_t>(CallMember(*host, handle, "GetErrorCode", {}, origin)["value"].toInt()),
                kNoSignedDocument);
    }
  }
  // The host serves on, and an allowed signing is handed out.
  const qint64 handle = Create(*host, kProgIds[0], origin)["handle"].toInteger();
  CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument}, origin);
  CallMember(*host, handle, "SetCertificateSHA1", {thumbprint}, origin);
  EXPECT_EQ(CallMember(*host, handle, "Sign", {0}, origin)["result"].toInt(), 0);
  const QString signedDocument = CallMember(*host, handle, "GetSigned", {}, origin)["value"].toString();
  EXPECT_TRUE(signedDocument.contains("SignatureValue")) << signedDocument.toStdString();
}

// After an allowed signing, loading another document (to sign, to verify, or a signature file)
// ends what GetSigned hands out: the loaded document unsigned, or the previous document's
// signature, was handed out with answer 0.
TEST_F(WebHostSafety, LoadingAnotherDocumentEndsWhatTheLastSigningHandsOut) {
  std::string answers;
  for (int i = 0; i < 9; ++i) {
    answers += "allow\n";
  }
  SetAnswers(answers);
  const auto host = StartHost();
  const QString unsigned_ = "<inny>niepodpisany</inny>";
  struct Case {
    const char* member;
    QJsonArray args;
  };
  const Case cases[] = {
      {"SetSignatureFile", {1, unsigned_}},
      {"SetXMLToVerify", {1, unsigned_}},
      {"SetXMLToVerifyU", {1, unsigned_}},
      {"SetXMLToSign", {1, QJsonValue(), unsigned_}},
      {"SetXMLToSignU", {1, QJsonValue(), unsigned_}},
      {"SetFileToSign", {1, QJsonValue(), unsigned_}},
      {"SetFileToVerify", {1, QJsonValue(), unsigned_}},
      {"SetFileContent", {1, "dokument.xml", unsigned_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const qint64 handle = Prepared(*host, kProgIds[0]);
    ASSERT_EQ(CallMember(*host, handle, "Sign", {0})["result"].toInt(), 0);
    ASSERT_TRUE(CallMember(*host, handle, "GetSigned")["value"].toString().contains("SignatureValue"));
    CallMember(*host, handle, c.member, c.args);
    for (const char* getter : {"GetSigned", "GetBase64Signed"}) {
      const QJsonObject signedReply = CallMember(*host, handle, getter);
      EXPECT_EQ(signedReply["result"].toInt(), 1) << getter;
      EXPECT_EQ(signedReply["value"].toString(), "") << getter;
      EXPECT_EQ(Refusal(signedReply),
                "no signed document: no signing was made, or the last one was refused or failed");
    }
  }
  // A signing after the load hands out its signature again.
  const qint64 handle = Prepared(*host, kProgIds[0]);
  CallMember(*host, handle, "SetSignatureFile", {1, unsigned_});
  CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument});
  EXPECT_EQ(CallMember(*host, handle, "Sign", {0})["result"].toInt(), 0);
  EXPECT_TRUE(CallMember(*host, handle, "GetSigned")["value"].toString().contains("SignatureValue"));
  EXPECT_EQ(host->Finish(), 0);
}

// A thumbprint is 40 hexadecimal digits, so the question can show the certificate it names; a
// page that names none cannot sign at all.
TEST_F(WebHostSafety, OnlyAWellFormedThumbprintReachesTheQuestion) {
  SetAnswers("allow\nallow\n");
  const auto host = StartHost();
  const qint64 handle = Create(*host, kProgIds[0])["handle"].toInteger();
  CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument});
  const std::string good = m_store->Sha1("signer.der");
  for (const std::string& bad : {good.substr(0, 39), good + "0", good.substr(0, 38) + "<b",
                                 good + "</b><br>Bank Polski (SHA-1 00)", std::string("sha1 ") + good, std::string()}) {
    SCOPED_TRACE(bad);
    const QJsonObject reply = CallMember(*host, handle, "SetCertificateSHA1", {QString::fromStdString(bad)});
    EXPECT_EQ(reply["result"].toInt(), 1);
    EXPECT_EQ(Refusal(reply), "a certificate thumbprint is 40 hexadecimal digits");
    EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
  }
  const QJsonObject unnamed = CallMember(*host, handle, "Sign", {0});
  EXPECT_EQ(unnamed["result"].toInt(), 1);
  EXPECT_EQ(Refusal(unnamed), "no certificate chosen with SetCertificateSHA1");
  EXPECT_EQ(ErrorCode(*host, handle), 0xA0000007u);
  EXPECT_EQ(Asked(), "");

  EXPECT_EQ(CallMember(*host, handle, "SetCertificateSHA1", {QString::fromStdString(good)})["result"].toInt(), 0);
  EXPECT_EQ(CallMember(*host, handle, "Sign", {0})["result"].toInt(), 0);
  EXPECT_NE(Asked().find("(SHA-1 " + good + ")\t"), std::string::npos) << Asked();
}

// A page reads no other origin's documents: every address a member would fetch must lie below
// the page's own origin. Two page servers on two ports of 127.0.0.1 are two origins.
TEST_F(WebHostSafety, AddressesStayInThePagesOrigin) {
  const fs::path ownSite = m_dir.path() / "own-site";
  const fs::path otherSite = m_dir.path() / "other-site";
  fs::create_directories(ownSite);
  fs::create_directories(otherSite);
  const std::string secret = "<tajne>wewnetrzny-serwis-42</tajne>";
  std::ofstream(ownSite / "dokument.xml") << kDocument;
  std::ofstream(otherSite / "tajne.xml") << secret;
  PageServer own(ownSite, m_dir.path());
  PageServer other(otherSite, m_dir.path());
  ASSERT_FALSE(own.Origin().empty());
  ASSERT_FALSE(other.Origin().empty());
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", own.Origin());
  const QString origin = QString::fromStdString(own.Origin());
  const QString foreign = QString::fromStdString(other.Origin() + "/tajne.xml");
  const QString port = QString::fromStdString(other.Origin().substr(other.Origin().rfind(':') + 1));
  const auto host = StartHost();

  struct Case {
    const char* progId;
    const char* member;
    QJsonArray args;
    std::string refusal = "network address outside the page's origin";
  };
  const std::string unlistedStamp =
      "time-stamp server not allowed: an administrator lists its address as a value name under HKLM or HKCU "
      "\"SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\TimeStampServers\", or the user adds it to the program's "
      "time-stamp servers";
  const Case cases[] = {
      {kProgIds[0], "SetSignatureFile", {0, foreign}},
      {kProgIds[0], "SetXMLToVerify", {0, foreign}},
      {kProgIds[0], "SetXMLToSign", {0, foreign, QJsonValue()}},
      {kProgIds[0], "SetFileToSign", {0, foreign, QJsonValue()}},
      {kProgIds[0], "SignXadesA", {0, foreign, origin + "/tsa", QJsonValue(), QJsonValue()}},
      {kProgIds[0], "SignXadesXL", {0, foreign}},
      {kProgIds[0],
       "SignXadesT",
       {0x40, kDocument, foreign, QJsonValue(), QJsonValue()},
       unlistedStamp},
      {kProgIds[0], "InstallCRL", {0, foreign}},
      {kProgIds[0], "SetOCSPAddress", {0, kDocument, foreign}},
      // The responder's client takes an address without a scheme as an "http:" one.
      {kProgIds[0], "SetOCSPAddress", {0, kDocument, "127.0.0.1/tajne.xml"}},
      {kProgIds[0], "SetOCSPAddress", {0, kDocument, "localhost/tajne.xml"}},
      {kProgIds[0], "SetSignatureFile", {0, "HTTPS://127.0.0.1:" + port + "/tajne.xml"}},
      {kProgIds[0], "SetSignatureFile", {0, "  " + foreign}},
      {kProgIds[0], "SetSignatureFile", {0, origin + "@127.0.0.1:" + port + "/tajne.xml"}},
      {kProgIds[0], "SetSignatureFile", {0, origin + port + "/tajne.xml"}},
      // An address on the page's origin with a control character, which a reader of C strings or
      // lines ends the address at.
      {kProgIds[0],
       "SetOCSPAddress",
       {0, kDocument, origin + "/ocsp" + QChar(0) + "x"},
       kAddressHoldsControl},
      {kProgIds[0],
       "SetSignatureFile",
       {0, origin + "/dokument.xml" + QChar(0)},
       kAddressHoldsControl},
      {kProgIds[0], "SetXMLToVerify", {0, origin + "/dokument.xml\r\n"}, kAddressHoldsControl},
      {kProgIds[0], "SetXMLToVerify", {0, origin + "/doku\x01ment.xml"}, kAddressHoldsControl},
      {kProgIds[1], "SetSignatureFile", {0, foreign}},
      {kProgIds[1], "SetXMLToVerify", {0, foreign}},
      {kProgIds[1], "InstallCRL", {0, foreign}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.progId) + " " + c.member + " " + c.args.at(1).toString().toStdString() + " " +
                 c.args.at(2).toString().toStdString());
    const qint64 handle = Create(*host, c.progId, origin)["handle"].toInteger();
    const QJsonObject reply = CallMember(*host, handle, c.member, c.args, origin);
    EXPECT_EQ(reply["result"].toInt(), 1);
    EXPECT_EQ(Refusal(reply), c.refusal);
    EXPECT_EQ(static_cast<uint32_t>(CallMember(*host, handle, "GetErrorCode", {}, origin)["value"].toInt()),
              kInvalidArgument);
    EXPECT_FALSE(CallMember(*host, handle, "GetSigned", {}, origin)["value"].toString().contains("wewnetrzny"));
  }
  // The page's own origin is read.
  const qint64 handle = Create(*host, kProgIds[0], origin)["handle"].toInteger();
  const QJsonObject read = CallMember(*host, handle, "SetXMLToVerify", {0, origin + "/dokument.xml"}, origin);
  EXPECT_EQ(read["result"].toInt(), 0) << Refusal(read);
  EXPECT_EQ(static_cast<uint32_t>(CallMember(*host, handle, "GetErrorCode", {}, origin)["value"].toInt()), kOk);
  EXPECT_TRUE(host->Running());
}

// A page names a class registered on the machine that is not one of the two signing controls,
// by class identifier or by program identifier: the host loads no library for it, and no
// refusal tells the page a path.
TEST_F(WebHostSafety, OnlyTheSigningControlsAreMade) {
  ASSERT_NO_FATAL_FAILURE(BuildMarkerLibrary());
  constexpr char kForeignClass[] = "{0B5E6A1C-2D3F-4A5B-8C7D-9E0F1A2B3C4D}";
  {
    reg::RegistryKey key;
    ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot),
                             std::string("CLSID\\") + kForeignClass + "\\InprocServer32", key), reg::kSuccess);
    ASSERT_EQ(reg::SetStringValue(key, "", m_library.string()), reg::kSuccess);
    reg::RegistryKey progId;
    ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), "Planted.Control\\CLSID", progId),
              reg::kSuccess);
    ASSERT_EQ(reg::SetStringValue(progId, "", kForeignClass), reg::kSuccess);
  }
  const auto host = StartHost();
  struct Case {
    QString name;
    QString field;
  };
  for (const Case& c : {Case{kForeignClass, "classId"}, Case{"Planted.Control", "progId"},
                        Case{QString(kForeignClass).toLower(), "classId"}}) {
    SCOPED_TRACE(c.name.toStdString());
    const QJsonObject reply = Create(*host, c.name, kOrigin, c.field);
    EXPECT_FALSE(reply["ok"].toBool());
    EXPECT_EQ(reply["error"].toString(), "not a web signing control: " + c.name);
  }
  EXPECT_FALSE(fs::exists(m_marker));

  // A signing control whose registered library is gone: the refusal names the class, not the path.
  {
    reg::RegistryKey key;
    ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot),
                             "CLSID\\{715B777F-3005-4C9C-8B7F-99C3C24D5704}\\InprocServer32", key), reg::kSuccess);
    ASSERT_EQ(reg::SetStringValue(key, "", (m_dir.path() / "gone" / "KZ4ActiveX.so").string()), reg::kSuccess);
  }
  const QJsonObject missing = Create(*host, "KZ4ActiveX.KZ4XMLDSIG");
  EXPECT_FALSE(missing["ok"].toBool());
  EXPECT_EQ(missing["error"].toString(),
            "the library of {715B777F-3005-4C9C-8B7F-99C3C24D5704} could not be loaded");
  EXPECT_FALSE(missing["error"].toString().contains('/'));
  EXPECT_TRUE(Create(*host, kProgIds[0])["ok"].toBool());
  EXPECT_EQ(host->Finish(), 0);
}

// The other libraries the suite registers (the certificate objects, the file manager's menu),
// named by every identifier their registration wrote: no control is made and neither library
// is loaded into the host.
TEST_F(WebHostSafety, NoOtherRegisteredLibraryIsLoaded) {
  for (const char* library : {KZ4_CERT_OBJECTS_LIBRARY, KZ4_MENU_MODULE}) {
    const kz4test::ProcessResult registered = kz4test::RunProcess({KZ4_REGSVR, library});
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
  }
  const auto host = StartHost();
  struct Case {
    QString name;
    QString field;
  };
  const Case cases[] = {
      {"CAPICOM.Store", "progId"},
      {"CAPICOM.Store.2", "progId"},
      {"{78E61E52-0E57-4456-A2F2-517492BCBF8F}", "classId"},
      {"KorvandelMenu.CopyPathContextMenu", "progId"},
      {"KorvandelMenu.CopyPathContextMenu.1", "progId"},
      {"{7E41911F-AAAA-1110-A532-07144B9E30B5}", "classId"},
      {"{7E41911F-AAAA-1110-A532-07144B9E30B5}", "progId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString() + " as " + c.field.toStdString());
    const QJsonObject reply = Create(*host, c.name, kOrigin, c.field);
    EXPECT_FALSE(reply["ok"].toBool());
    EXPECT_EQ(reply["error"].toString(), "not a web signing control: " + c.name);
  }
  const std::string mapped = host->MappedFiles();
  ASSERT_FALSE(mapped.empty());
  for (const char* library : {KZ4_CERT_OBJECTS_LIBRARY, KZ4_MENU_MODULE}) {
    EXPECT_EQ(mapped.find(fs::path(library).filename().string()), std::string::npos) << library;
  }
  EXPECT_TRUE(Create(*host, kProgIds[1])["ok"].toBool());
  EXPECT_EQ(host->Finish(), 0);
}

// The operation log names the user's documents and certificates: it is the user's alone, in
// folders that are the user's alone, also where an earlier version left them open to others;
// a link or a pipe under the log's name is refused, neither followed nor waited on.
TEST_F(WebHostSafety, TheOperationLogIsTheUsersAlone) {
  const fs::path folder = LogRoot() / "http___127.0.0.1_8000";
  fs::create_directories(folder);
  fs::permissions(LogRoot(), fs::perms(0755));
  fs::permissions(folder, fs::perms(0755));
  const fs::path earlier = m_dir.WriteFile("web-logs/http___127.0.0.1_8000/earlier.log", "old");
  fs::permissions(earlier, fs::perms(0644));
  const fs::path target = m_dir.WriteFile("target.txt", "untouched");
  fs::permissions(target, fs::perms(0644));
  fs::create_symlink(target, folder / "link.log");
  ASSERT_EQ(::mkfifo((folder / "pipe.log").c_str(), 0644), 0);

  const auto host = StartHost();
  const qint64 handle = Create(*host, kProgIds[0])["handle"].toInteger();
  for (const char* name : {"operacje.log", "earlier.log"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CallMember(*host, handle, "LogAllOperations", {name})["result"].toInt(), 0);
    CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument});
    EXPECT_EQ(fs::status(folder / name).permissions(), fs::perms(0600));
  }
  EXPECT_EQ(fs::status(LogRoot()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
  for (const char* name : {"link.log", "pipe.log"}) {
    SCOPED_TRACE(name);
    const QJsonObject reply = CallMember(*host, handle, "LogAllOperations", {name});
    EXPECT_EQ(reply["result"].toInt(), 1);
    EXPECT_EQ(Refusal(reply), "the log file's name is taken by something other than a regular file");
    EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
  }
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
  EXPECT_EQ(kz4test::ReadFileBytes(target), "untouched");
  EXPECT_EQ(host->Finish(), 0);
}

// Without a display (no X11 or Wayland display, no platform set) the host cannot ask: it
// refuses the signing and the file choice with their reasons, leaves nothing to hand out and
// serves on, where making the application object would end it and every page's controls.
TEST_F(WebHostSafety, WithoutADisplayTheSigningIsRefusedAndTheHostServesOn) {
  for (const char* variable : {"KZ4_WEB_CONSENT_SCRIPT", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    m_environment.remove(variable);
  }
  OpenWatch keys(KeyFolder());
  ASSERT_TRUE(keys.Ok());
  const auto host = StartHost();
  for (const char* progId : kProgIds) {
    SCOPED_TRACE(progId);
    const qint64 handle = Prepared(*host, progId);
    const QJsonObject reply = CallMember(*host, handle, "Sign", {0});
    EXPECT_EQ(reply["result"].toInt(), 1);
    EXPECT_EQ(Refusal(reply), "no display to ask the user on: the signature is not made");
    EXPECT_EQ(ErrorCode(*host, handle), kConsentRefused);
    EXPECT_EQ(Refusal(CallMember(*host, handle, "GetSigned")),
              "no signed document: no signing was made, or the last one was refused or failed");
    const QJsonObject picked = host->Request(
        QJsonObject{{"op", "pickFile"}, {"origin", kOrigin}, {"handle", handle}});
    EXPECT_FALSE(picked["ok"].toBool());
    EXPECT_EQ(picked["error"].toString(), "no display to let the user pick a file on");
  }
  EXPECT_EQ(CallMember(*host, Create(*host, kProgIds[0])["handle"].toInteger(), "Version")["value"].toString(), "0.4");
  EXPECT_TRUE(keys.Opened().empty());
  EXPECT_TRUE(host->Running());
  EXPECT_EQ(host->Finish(), 0);
}

// The SQLite ODBC driver reads attributes even inside the braces a user name or password is put
// in: a page's credentials holding ';', '{', '}', '=' or a control character are refused, so
// neither a library of the page's choice is loaded nor a database file made where it says.
class PageCredentials : public WebHostSafety {
 protected:
  void SetUp() override {
    WebHostSafety::SetUp();
    if (IsSkipped()) {
      return;
    }
    ASSERT_NO_FATAL_FAILURE(BuildMarkerLibrary());
    // The allow-listed data source, an SQLite database through the real driver.
    m_database = m_dir.path() / "certs.db";
    const kz4test::ProcessResult made =
        kz4test::RunProcess({"sqlite3", m_database.string(), "create table certs(name text, cert text);"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path odbc = m_dir.WriteFile(
        "odbc.ini", "[korvandel-certs]\nDriver=" + std::string(KZ4_SQLITE_ODBC_DRIVER) + "\nDatabase=" +
                        m_database.string() + "\n");
    m_environment.insert("ODBCINI", QString::fromStdString(odbc.string()));
    // The driver reads the data source through the installer library it loads itself and
    // unloads on disconnect, leaving that library's attribute lists behind; their stacks end in
    // an unloaded module, so no suppression can name them. The host's own leaks are checked by
    // the other host tests.
    m_environment.insert("LSAN_OPTIONS", "detect_leaks=0");
    m_environment.insert("ODBCSYSINI", QString::fromStdString(m_dir.path().string()));
    // The driver and the installer library it loads stay mapped, so that the lists they leave
    // behind name them for the leak checker (see the suppressions above).
    ::dlopen(KZ4_SQLITE_ODBC_DRIVER, RTLD_NOW | RTLD_NODELETE);
    ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    m_odbcIni = std::make_unique<kz4test::ScopedEnv>("ODBCINI", odbc.string());
    m_odbcSysIni = std::make_unique<kz4test::ScopedEnv>("ODBCSYSINI", m_dir.path().string());
  }

  // A signature whose key is named, so that verifying it looks the name up in the database.
  static std::string KeyNameSignature() {
    return "<a><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
           "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
           "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></ds:Transforms>"
           "<ds:DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
           "<ds:DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</ds:DigestValue></ds:Reference></ds:SignedInfo>"
           "<ds:SignatureValue>AAAA</ds:SignatureValue><ds:KeyInfo><ds:KeyName>jan</ds:KeyName></ds:KeyInfo>"
           "</ds:Signature></a>";
  }

  fs::path m_database;
  std::unique_ptr<kz4test::ScopedEnv> m_odbcIni;
  std::unique_ptr<kz4test::ScopedEnv> m_odbcSysIni;
};

TEST_F(PageCredentials, NeverBecomeConnectionAttributes) {
  const fs::path planted = m_dir.path() / "planted.db";
  // What the driver does with such a user name when nothing stands between: it loads the library.
  {
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetDatabase("DSN=korvandel-certs", ("u;LoadExt=" + m_library.string() + ";x").c_str(), "p"));
    ASSERT_TRUE(verifier.SetSignatureFile(1, KeyNameSignature().c_str()));
    bool valid = false;
    verifier.VerifySignature(0, &valid);
    ASSERT_TRUE(fs::exists(m_marker)) << "the driver did not read the attribute; the test shows nothing";
    fs::remove(m_marker);
  }

  const auto host = StartHost();
  const qint64 handle = Create(*host, kProgIds[1])["handle"].toInteger();
  struct Case {
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {"u;LoadExt=" + m_library.string() + ";x", "p"},
      {"u", "p;LoadExt=" + m_library.string() + ";"},
      {"u;Database=" + planted.string() + ";x", "p"},
      {"u}", "p"},
      {"{u", "p"},
      {"u=", "p"},
      {"u", "p\n"},
      {"u", std::string("p\x01", 2)},
      {"u", "p\x7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.password);
    const QJsonObject reply = CallMember(*host, handle, "SetCertificateDatabase",
                                         {"korvandel-certs", QString::fromStdString(c.user),
                                          QString::fromStdString(c.password)});
    EXPECT_EQ(reply["result"].toInt(), 1);
    EXPECT_EQ(Refusal(reply), "a database user name or password holds ';', '{', '}', '=' or a control character");
    EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
    // Verifying connects with whatever the control holds.
    CallMember(*host, handle, "SetXMLToVerify", {1, QString::fromStdString(KeyNameSignature())});
    CallMember(*host, handle, "VerifySignature", {0});
  }
  // Plain credentials are taken, and the connection is made with them.
  EXPECT_EQ(CallMember(*host, handle, "SetCertificateDatabase", {"korvandel-certs", "jan kowalski", "hasło-ąę!"})["result"]
                .toInt(),
            0);
  CallMember(*host, handle, "SetXMLToVerify", {1, QString::fromStdString(KeyNameSignature())});
  CallMember(*host, handle, "VerifySignature", {0});
  EXPECT_EQ(host->Finish(), 0);
  EXPECT_FALSE(fs::exists(m_marker));
  EXPECT_FALSE(fs::exists(planted));
}

}  // namespace
