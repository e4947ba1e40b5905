// korvandel-web-host without a browser: the control library registered with the registration
// tool into a registry of the test's own, the host started as the browser starts it, and
// requests over its standard input. The signer's store, the page folders, the log folder and the
// consent answers are the test's own too.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <vector>
#include <fstream>

#include "FolderStore.h"
#include "CertContext.h"
#include "WebHostFixture.h"
#include "KZ4XAdES.h"
#include "RegistryKey.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using namespace activextest;
using WebHost = WebHostFixture;

const QString kGivenBack =
    "the control was given back: the page released it, or the page that made it was left, reloaded, closed or put "
    "in the back-forward cache; make a new one with KZ4.create";

TEST_F(WebHost, CreatesCallsAndReleasesControlsKeptBetweenCalls) {
  const auto host = StartHost();
  const QJsonObject created = Create(*host, "KZ4ActiveX.KZ4XADES");
  ASSERT_TRUE(created["ok"].toBool()) << created["error"].toString().toStdString();
  EXPECT_EQ(created["classId"].toString(), "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}");
  EXPECT_EQ(created["interface"].toString(), "IKZ4XADES");
  EXPECT_EQ(created["members"].toArray().size(), 32);
  const qint64 handle = created["handle"].toInteger();

  const QJsonObject version = CallMember(*host, handle, "version");
  EXPECT_EQ(version["result"].toInt(), 0);
  EXPECT_EQ(version["value"].toString(), "0.4");
  EXPECT_EQ(ErrorCode(*host, handle), 0x20000000u);
  // State stays in the control between calls: a commitment type out of range is remembered as
  // the last error.
  EXPECT_EQ(CallMember(*host, handle, "SetCommitmentType", {9})["result"].toInt(), 1);
  EXPECT_EQ(ErrorCode(*host, handle), 0xA0000002u);
  EXPECT_EQ(CallMember(*host, handle, "GetErrorDescription")["value"].toString(), "Invalid argument");

  // The version-independent identifier through CurVer, and a class identifier.
  const QJsonObject xmldsig = Create(*host, "KZ4ActiveX.KZ4XMLDSIG");
  ASSERT_TRUE(xmldsig["ok"].toBool());
  EXPECT_EQ(xmldsig["classId"].toString(), "{715B777F-3005-4C9C-8B7F-99C3C24D5704}");
  const QJsonObject byClass = Create(*host, "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}", kOrigin, "classId");
  ASSERT_TRUE(byClass["ok"].toBool());
  EXPECT_NE(byClass["handle"].toInteger(), handle);

  QJsonObject release;
  release["op"] = "release";
  release["origin"] = kOrigin;
  release["handle"] = handle;
  EXPECT_TRUE(host->Request(release)["ok"].toBool());
  const QJsonObject gone = CallMember(*host, handle, "Version");
  EXPECT_FALSE(gone["ok"].toBool());
  EXPECT_EQ(gone["error"].toString(), kGivenBack);
  EXPECT_EQ(CallMember(*host, 9999, "Version")["error"].toString(), "no such control");
  EXPECT_EQ(host->Finish(), 0);
}

// A request as the extension sends it for one page (one shown document) of the test's origin.
QJsonObject OnPage(HostClient& host, int page, QJsonObject request) {
  request["origin"] = kOrigin;
  request["page"] = page;
  return host.Request(request);
}

QJsonObject CreateOnPage(HostClient& host, int page) {
  return OnPage(host, page, QJsonObject{{"op", "create"}, {"progId", "KZ4ActiveX.KZ4XADES"}});
}

// The browser starts a new host once the one before ended (the extension's background
// restarted, or the host was ended): a page's control of the ended host is refused with that
// reason, never as another page's control, also where the new host made controls for the same
// page numbers, whose handles the ended host never gave; the new host's controls serve their
// pages, and a number no host gave is no control.
TEST_F(WebHost, AControlOfAnEndedHostIsToldSo) {
  const QString hostEnded =
      "the control was given back when the signing host that made it ended (the browser started a new one): make "
      "a new one with KZ4.create";
  SetAnswers("allow\n");
  std::vector<qint64> ended;
  {
    const auto first = StartHost();
    for (const int page : {1, 2}) {
      ended.push_back(CreateOnPage(*first, page)["handle"].toInteger());
    }
    EXPECT_EQ(first->Finish(), 0);
  }
  const auto second = StartHost();
  std::vector<qint64> made;
  for (const int page : {1, 2}) {
    made.push_back(CreateOnPage(*second, page)["handle"].toInteger());
  }
  EXPECT_TRUE(std::find_first_of(made.begin(), made.end(), ended.begin(), ended.end()) == made.end());
  for (const qint64 handle : ended) {
    for (const int page : {1, 2, 3}) {
      for (const QJsonObject& request :
           {QJsonObject{{"op", "call"}, {"handle", handle}, {"method", "Version"}, {"args", QJsonArray()}},
            QJsonObject{{"op", "pickFile"}, {"handle", handle}}, QJsonObject{{"op", "release"}, {"handle", handle}}}) {
        SCOPED_TRACE(request["op"].toString().toStdString() + " on page " + std::to_string(page));
        const QJsonObject refused = OnPage(*second, page, request);
        EXPECT_FALSE(refused["ok"].toBool());
        EXPECT_EQ(refused["error"].toString(), hostEnded);
      }
    }
  }
  for (const qint64 never : {qint64{0}, qint64{1}, qint64{9999}, qint64{-1}, made.back() + 1000}) {
    SCOPED_TRACE(never);
    EXPECT_EQ(OnPage(*second, 1, QJsonObject{{"op", "call"}, {"handle", never}, {"method", "Version"}})["error"],
              "no such control");
  }
  const auto call = [&](const QString& method, const QJsonArray& args) {
    return OnPage(*second, 1, QJsonObject{{"op", "call"}, {"handle", made.front()}, {"method", method}, {"args", args}});
  };
  EXPECT_EQ(call("SetXMLToSign", {1, QJsonValue(), kDocument})["result"].toInt(), 0);
  EXPECT_EQ(call("SetCertificateSHA1", {QString::fromStdString(m_store->Sha1("signer.der"))})["result"].toInt(), 0);
  EXPECT_EQ(call("Sign", {0})["result"].toInt(), 0);
  EXPECT_EQ(second->Finish(), 0);
}

// The controls of a page the extension reports gone are given back, and only those: the bound
// on an origin's live controls is free again, the page's old handles are refused with a text
// that says why, and another page of the origin keeps its controls, which no page but their
// own may use.
TEST_F(WebHost, ControlsOfAPageGoneAreGivenBack) {
  m_environment.insert("KZ4_WEB_MAX_CONTROLS", "4");
  SetAnswers("allow\n");
  const auto host = StartHost();
  std::vector<qint64> left;
  for (int i = 0; i < 3; ++i) {
    left.push_back(CreateOnPage(*host, 1)["handle"].toInteger());
  }
  const qint64 kept = CreateOnPage(*host, 2)["handle"].toInteger();
  EXPECT_EQ(CreateOnPage(*host, 3)["error"].toString(),
            "too many controls for this page: at most 4 live at once (KZ4_WEB_MAX_CONTROLS); release one first");
  const QJsonObject version{{"op", "call"}, {"handle", kept}, {"method", "Version"}, {"args", QJsonArray()}};
  EXPECT_EQ(OnPage(*host, 1, version)["error"].toString(), "the control belongs to another page");

  const QJsonObject gone = OnPage(*host, 1, QJsonObject{{"op", "pageGone"}});
  EXPECT_TRUE(gone["ok"].toBool());
  EXPECT_EQ(gone["released"].toInt(), 3);
  EXPECT_EQ(OnPage(*host, 1, QJsonObject{{"op", "pageGone"}})["released"].toInt(), 0);
  struct Row {
    const char* name;
    QJsonObject request;
  };
  const Row rows[] = {
      {"a call", QJsonObject{{"op", "call"}, {"handle", left[0]}, {"method", "Version"}, {"args", QJsonArray()}}},
      {"a file to pick", QJsonObject{{"op", "pickFile"}, {"handle", left[1]}}},
      {"a release", QJsonObject{{"op", "release"}, {"handle", left[2]}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QJsonObject refused = OnPage(*host, 1, row.request);
    EXPECT_FALSE(refused["ok"].toBool());
    EXPECT_EQ(refused["error"].toString(), kGivenBack);
  }

  // The places are free again, and the page that stayed signs with its control.
  std::vector<qint64> made;
  for (int i = 0; i < 3; ++i) {
    const QJsonObject created = CreateOnPage(*host, 3);
    ASSERT_TRUE(created["ok"].toBool()) << created["error"].toString().toStdString();
    made.push_back(created["handle"].toInteger());
  }
  EXPECT_TRUE(std::find_first_of(made.begin(), made.end(), left.begin(), left.end()) == made.end());
  const auto call = [&](const QString& method, const QJsonArray& args) {
    return OnPage(*host, 2, QJsonObject{{"op", "call"}, {"handle", kept}, {"method", method}, {"args", args}});
  };
  EXPECT_EQ(call("SetXMLToSign", {1, QJsonValue(), kDocument})["result"].toInt(), 0);
  EXPECT_EQ(call("SetCertificateSHA1", {QString::fromStdString(m_store->Sha1("signer.der"))})["result"].toInt(), 0);
  EXPECT_EQ(call("Sign", {0})["result"].toInt(), 0);
  EXPECT_TRUE(call("GetSigned", {})["value"].toString().contains("SignatureValue"));
  EXPECT_EQ(host->Finish(), 0);
}

TEST_F(WebHost, MissingProgIdAndForeignOriginsAreRefusedAndTheHostServesOn) {
  const auto host = StartHost();
  const QJsonObject missing = Create(*host, "KZ4ActiveX.KZ4NOTHERE");
  EXPECT_FALSE(missing["ok"].toBool());
  EXPECT_EQ(missing["error"].toString(), "not registered: KZ4ActiveX.KZ4NOTHERE");
  const QJsonObject foreign = Create(*host, "KZ4ActiveX.KZ4XADES", "https://elsewhere.example");
  EXPECT_FALSE(foreign["ok"].toBool());
  EXPECT_EQ(foreign["error"].toString(), "origin not allowed: https://elsewhere.example");

  const QJsonObject created = Create(*host, "KZ4ActiveX.KZ4XADES");
  ASSERT_TRUE(created["ok"].toBool());
  // A control answers only the origin that made it.
  const QJsonObject stolen = CallMember(*host, created["handle"].toInteger(), "Version", {}, "https://elsewhere.example");
  EXPECT_FALSE(stolen["ok"].toBool());
  EXPECT_EQ(CallMember(*host, created["handle"].toInteger(), "Version")["value"].toString(), "0.4");
}

TEST_F(WebHost, MalformedFramesAreAnsweredAndTheHostServesOn) {
  const auto host = StartHost();
  const QJsonObject created = Create(*host, "KZ4ActiveX.KZ4XADES");
  ASSERT_TRUE(created["ok"].toBool());
  for (const QByteArray& bad : {QByteArray("{\"op\":\"call\",\"handle\":"), QByteArray("[1,2,3]"),
                                QByteArray("\xff\xfe not json"), QByteArray()}) {
    SCOPED_TRACE(bad.toStdString());
    const QJsonObject reply = host->RequestRaw(bad);
    EXPECT_FALSE(reply["ok"].toBool());
    EXPECT_TRUE(reply["id"].isNull());
    EXPECT_TRUE(reply["error"].toString().startsWith("malformed message")) << reply["error"].toString().toStdString();
  }
  const QJsonObject unknown = CallMember(*host, created["handle"].toInteger(), "NoSuchMember");
  EXPECT_EQ(unknown["error"].toString(), "no such member: NoSuchMember");
  // A text, or a number no 32-bit parameter holds (far out of range, or not whole).
  for (const QJsonValue& mode : {QJsonValue("zero"), QJsonValue(1e300), QJsonValue(-1e300), QJsonValue(4294967296.0),
                                 QJsonValue(0.5)}) {
    SCOPED_TRACE(QJsonDocument(QJsonArray{mode}).toJson().toStdString());
    const QJsonObject badType = CallMember(*host, created["handle"].toInteger(), "Sign", {mode});
    EXPECT_FALSE(badType["ok"].toBool());
    EXPECT_EQ(badType["error"].toString(), "argument 1 of Sign has no usable type");
  }
  EXPECT_EQ(CallMember(*host, created["handle"].toInteger(), "Version")["value"].toString(), "0.4");
  EXPECT_TRUE(host->Running());
}

TEST_F(WebHost, ReplyAboveTheBrowsersLimitArrivesInChunks) {
  std::string document = "<dokument>";
  while (document.size() < 1500 * 1024) {
    document += "<wiersz>Zażółć gęślą jaźń 0123456789 &amp; \"cudzysłów\"</wiersz>";
  }
  document += "</dokument>";
  SetAnswers("allow\n");
  const auto host = StartHost();
  const qint64 handle = XadesWithDocument(*host, document);
  ASSERT_EQ(CallMember(*host, handle, "Sign", {0})["result"].toInt(), 0);
  EXPECT_EQ(host->LastFrames(), 1u);
  const QJsonObject signedReply = CallMember(*host, handle, "GetSigned");
  ASSERT_EQ(signedReply["result"].toInt(), 0);
  EXPECT_GT(host->LastFrames(), 1u);
  EXPECT_LE(host->LastLargestFrame(), 1024u * 1024u);
  const std::string signedText = signedReply["value"].toString().toStdString();
  EXPECT_GT(signedText.size(), 1024u * 1024u);
  KZ4XAdES engine;
  ASSERT_TRUE(engine.SetSignatureFile(1, signedText.c_str()));
  bool valid = false;
  EXPECT_TRUE(engine.VerifySignature(0, &valid));
  EXPECT_TRUE(valid);
}

TEST_F(WebHost, SignatureWaitsForTheUsersConsent) {
  SetAnswers("deny\nallow\n");
  const auto host = StartHost();
  const qint64 handle = XadesWithDocument(*host);
  const QJsonObject refused = CallMember(*host, handle, "Sign", {0});
  EXPECT_EQ(refused["result"].toInt(), 1);
  EXPECT_EQ(ErrorCode(*host, handle), 0xA0010007u);
  EXPECT_EQ(CallMember(*host, handle, "GetSigned")["result"].toInt(), 1);

  // Asked again, the document given once more: allowed this time. The engine kept the first
  // one, and embeds both.
  EXPECT_EQ(CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument})["result"], 0);
  const QJsonObject allowed = CallMember(*host, handle, "Sign", {0});
  EXPECT_EQ(allowed["result"].toInt(), 0);
  EXPECT_EQ(ErrorCode(*host, handle), 0x20000000u);
  EXPECT_EQ(CallMember(*host, handle, "GetSigned")["result"].toInt(), 0);

  // What the user was shown: the page, the certificate by name and thumbprint, and the digest of
  // each document handed over.
  const std::string digest =
      QCryptographicHash::hash(QByteArray(kDocument), QCryptographicHash::Sha256).toHex().toStdString();
  const std::string thumbprint = m_store->Sha1("signer.der");
  const std::string asked = Asked();
  EXPECT_EQ(asked.find(std::string(kOrigin) + "\t"), 0u) << asked;
  EXPECT_NE(asked.find("(SHA-1 " + thumbprint + ")\t" + digest + "\tdeny\n"), std::string::npos) << asked;
  const std::string shownTwice = "SetXMLToSign: " + digest + " | SetXMLToSign: " + digest;
  EXPECT_NE(asked.find("(SHA-1 " + thumbprint + ")\t" + shownTwice + "\tallow\n"), std::string::npos)
      << asked;
  const std::string signedText = CallMember(*host, handle, "GetSigned")["value"].toString().toStdString();
  const size_t once = signedText.find("<pozycja>Papier</pozycja>");
  ASSERT_NE(once, std::string::npos) << signedText;
  EXPECT_NE(signedText.find("<pozycja>Papier</pozycja>", once + 1), std::string::npos) << signedText;
}

TEST_F(WebHost, FileAddressesStayInThePagesFolderOrAPickedFile) {
  const auto host = StartHost();
  const qint64 handle = Create(*host, "KZ4ActiveX.KZ4XADES")["handle"].toInteger();
  const fs::path own = FilesRoot() / "http___127.0.0.1_8000";
  fs::create_directories(own);
  std::ofstream(own / "zamowienie.xml") << kDocument;
  const fs::path outside = m_dir.WriteFile("outside.xml", kDocument);
  fs::create_symlink(outside, own / "link.xml");

  struct Case {
    const char* name;
    std::string address;
    int result;
    uint32_t code;
  };
  const Case cases[] = {
      {"own folder", "file://" + (own / "zamowienie.xml").string(), 0, 0x20000000},
      {"outside", "file://" + outside.string(), 1, 0xA0000002},
      {"climbing out", "file://" + (own / ".." / ".." / "outside.xml").string(), 1, 0xA0000002},
      {"link leading out", "file://" + (own / "link.xml").string(), 1, 0xA0000002},
      {"scheme in capitals", "FILE://" + outside.string(), 1, 0xA0000002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject reply =
        CallMember(*host, handle, "SetXMLToSign", {0, "zamowienie.xml", QString::fromStdString(c.address)});
    EXPECT_EQ(reply["result"].toInt(), c.result);
    EXPECT_EQ(ErrorCode(*host, handle), c.code);
  }

  // A file the user picked may be named from then on.
  m_dir.WriteFile("picked.txt", outside.string());
  QJsonObject pick;
  pick["op"] = "pickFile";
  pick["origin"] = kOrigin;
  pick["handle"] = handle;
  const QJsonObject picked = host->Request(pick);
  EXPECT_EQ(picked["address"].toString().toStdString(), "file://" + outside.string());
  EXPECT_EQ(CallMember(*host, handle, "SetXMLToSign", {0, "outside.xml", picked["address"]})["result"].toInt(), 0);
}

TEST_F(WebHost, LogNamesAndDataSourcesFollowThePolicy) {
  const auto host = StartHost();
  const qint64 handle = Create(*host, "KZ4ActiveX.KZ4XADES")["handle"].toInteger();
  struct Case {
    const char* member;
    QJsonArray args;
    int result;
  };
  const Case cases[] = {
      {"LogAllOperations", {"../escape.log"}, 1},
      {"LogAllOperations", {"/tmp/absolute.log"}, 1},
      {"LogAllOperations", {".."}, 1},
      {"LogAllOperations", {"operacje.log"}, 0},
      {"SetCertificateDatabase", {"DRIVER={SQLite3};Database=/tmp/x.db", "u", "p"}, 1},
      {"SetCertificateDatabase", {"DSN=not-listed", "u", "p"}, 1},
      {"SetCertificateDatabase", {"DSN=korvandel-certs;DRIVER=x", "u", "p"}, 1},
      {"SetCertificateDatabase", {"DSN=korvandel-certs", "u", "p"}, 0},
      {"SetCertificateDatabase", {"korvandel-certs", "u", "p"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.args.at(0).toString().toStdString());
    // Neither member resets the record on success, so the refusals are told apart by it.
    host->Request(QJsonObject{{"op", "call"}, {"origin", kOrigin}, {"handle", handle}, {"method", "SetCommitmentType"},
                              {"args", QJsonArray{0}}});
    EXPECT_EQ(ErrorCode(*host, handle), 0x20000000u);
    EXPECT_EQ(CallMember(*host, handle, c.member, c.args)["result"].toInt(), c.result);
    EXPECT_EQ(ErrorCode(*host, handle), c.result == 0 ? 0x20000000u : 0xA0000002u);
  }
  // The log went into the page's log folder under the bare name, and the library writes to it.
  CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument});
  EXPECT_EQ(host->Finish(), 0);
  const fs::path log = LogRoot() / "http___127.0.0.1_8000" / "operacje.log";
  ASSERT_TRUE(fs::exists(log));
  EXPECT_FALSE(fs::exists(LogRoot() / "escape.log"));
  EXPECT_FALSE(fs::exists("/tmp/absolute.log"));
}

TEST_F(WebHost, OnlyACrlWhoseSignatureVerifiesIsInstalled) {
  // The intermediate CA that issued the CRL is known to the "CA" store.
  auto ca = kz4::certstore::FolderStore::Open("CA");
  ASSERT_NE(ca, nullptr);
  ASSERT_EQ(ca->AddCertificate(kz4::certstore::CertContext::FromDer(m_store->Der("intermediate.der")), nullptr),
            kz4::certstore::StoreResult::Ok);
  const std::string crl = kz4test::ReadFileBytes(m_pki / "crl-intermediate.crl");
  // The same list with its signature's last base64 group changed.
  std::string forged = crl;
  const size_t end = forged.find("-----END");
  ASSERT_NE(end, std::string::npos);
  const size_t last = forged.rfind('\n', end - 2) + 1;
  forged[last + 4] = forged[last + 4] == 'A' ? 'B' : 'A';

  const auto host = StartHost();
  const qint64 handle = Create(*host, "KZ4ActiveX.KZ4XADES")["handle"].toInteger();
  EXPECT_EQ(CallMember(*host, handle, "InstallCRL", {1, QString::fromStdString(forged)})["result"].toInt(), 1);
  EXPECT_NE(ErrorCode(*host, handle), 0x20000000u);
  EXPECT_EQ(CallMember(*host, handle, "InstallCRL", {1, QString::fromStdString(crl)})["result"].toInt(), 0)
      << CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString();
}

}  // namespace
