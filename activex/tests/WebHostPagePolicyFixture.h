// The page-policy tests' setting: a listed page server of the test's own, the user's answers, a
// signing control, the page's calls with the results it expects, and what a signing must show and
// sign.
#pragma once

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PageServer.h"
#include "WebHostFixture.h"

namespace activextest {

inline constexpr uint32_t kInvalidArgument = 0xA0000002;
inline constexpr char kTimeStampServersKey[] = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\TimeStampServers";
inline constexpr char kTimeStampRefusal[] =
    "time-stamp server not allowed: an administrator lists its address as a value name under HKLM or HKCU "
    "\"SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\TimeStampServers\", or the user adds it to the program's "
    "time-stamp servers";
inline constexpr char kTimeStampMalformed[] =
    "a time-stamp server is named by an absolute http:// or https:// address with a host";

inline std::string Refusal(const QJsonObject& reply) { return reply["refused"].toString().toStdString(); }

// The address of the page server's route that answers 302 to `target`.
inline QString RedirectTo(const std::string& origin, const QString& target) {
  return QString::fromStdString(origin) + "/redirect-to?" + QString::fromLatin1(QUrl::toPercentEncoding(target));
}

inline std::string Sha256Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The text's UTF-16 units in the machine's order, as bytes.
inline std::string Utf16Units(const std::string& ascii) {
  const std::u16string units(ascii.begin(), ascii.end());
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
}

inline std::string Sha1Base64(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha1).toBase64().toStdString();
}

// A time-stamp server a page names for SignXadesT, and what comes of it.
struct StampCase {
  std::string server;
  const char* answer;  // the user's answer when asked; nullptr: the host must not ask
  bool stamped;
  const char* refusal = kTimeStampRefusal;  // the host's reason when it does not ask
};

class WebHostPagePolicy : public WebHostFixture {
 protected:
  // Each server named for a time stamp of a new signature in a control of its own: the user is
  // asked (and answers) exactly where a case gives an answer, a stamp is made where it says so,
  // and every other server is refused with its reason before anyone is asked.
  void ExpectTimeStampServers(const std::vector<StampCase>& cases) {
    std::string answers;
    for (const StampCase& c : cases) {
      if (c.answer != nullptr) {
        answers += std::string(c.answer) + "\n";
      }
    }
    SetAnswers(answers);
    const auto host = StartHost();
    for (const StampCase& c : cases) {
      SCOPED_TRACE(c.server);
      const std::string askedBefore = Asked();
      const qint64 handle = XadesWithDocument(*host);
      const QJsonObject reply =
          CallMember(*host, handle, "SignXadesT", {0x10, QJsonValue(), QString::fromStdString(c.server)});
      if (c.answer == nullptr) {
        EXPECT_EQ(reply["result"].toInt(), 1);
        EXPECT_EQ(Refusal(reply), c.refusal);
        EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
        EXPECT_EQ(CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(), c.refusal);
        EXPECT_EQ(Asked(), askedBefore);
        continue;
      }
      EXPECT_NE(Asked(), askedBefore);
      if (c.stamped) {
        EXPECT_EQ(reply["result"].toInt(), 0) << Refusal(reply);
        EXPECT_TRUE(CallMember(*host, handle, "GetSigned")["value"].toString().contains("SignatureTimeStamp"));
      } else {
        EXPECT_EQ(Refusal(reply), "the user did not allow the signature");
      }
    }
  }

  // The page's own server on loopback, its origin listed, serving `reference` as /aneks.xml.
  std::unique_ptr<PageServer> ListedPageServer(const std::string& reference) {
    const fs::path site = m_dir.path() / "site";
    fs::create_directories(site);
    std::ofstream(site / "aneks.xml") << reference;
    auto own = std::make_unique<PageServer>(site, m_dir.path());
    if (!own->Origin().empty()) {
      ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", own->Origin());
    }
    return own;
  }

  // The user allows each of `count` questions.
  void AllowEach(size_t count) {
    std::string answers;
    for (size_t i = 0; i < count; ++i) {
      answers += "allow\n";
    }
    SetAnswers(answers);
  }

  // Signs in `signMode` with the user allowing: the question showed `shown`, and the signed
  // document holds each of `signedParts` and none of `unsignedParts`.
  void ExpectSignedAsShown(HostClient& host, qint64 handle, const QString& origin, int signMode, const std::string& shown,
                           const std::vector<std::string>& signedParts, const std::vector<std::string>& unsignedParts) {
    const size_t askedBefore = Asked().size();
    ASSERT_EQ(CallMember(host, handle, "Sign", {signMode}, origin)["result"].toInt(), 0);
    const std::string asked = Asked().substr(askedBefore);
    EXPECT_NE(asked.find("\t" + shown + "\tallow\n"), std::string::npos) << asked;
    const std::string signedText = CallMember(host, handle, "GetSigned", {}, origin)["value"].toString().toStdString();
    for (const std::string& part : signedParts) {
      EXPECT_NE(signedText.find(part), std::string::npos) << part << "\n" << signedText;
    }
    for (const std::string& part : unsignedParts) {
      EXPECT_EQ(signedText.find(part), std::string::npos) << part << "\n" << signedText;
    }
  }

  // A control for the page at `origin`, the signer's certificate chosen: its handle.
  qint64 SigningControl(HostClient& host, const char* control, const QString& origin) {
    const qint64 handle = Create(host, control, origin)["handle"].toInteger();
    const QString thumbprint = QString::fromStdString(m_store->Sha1("signer.der"));
    EXPECT_EQ(CallMember(host, handle, "SetCertificateSHA1", {thumbprint}, origin)["result"].toInt(), 0);
    return handle;
  }
};

// A page's call and the result the page expects of it.
struct PageCall {
  const char* member;
  QJsonArray args;
  int result = 0;
};

// The result of a call whose arguments do not fit the member: the host answers with an error.
inline constexpr int kDoesNotFit = -1;

// Makes the page's calls on the control, each with the result the page expects.
inline void MakeCalls(HostClient& host, qint64 handle, const QString& origin, const std::vector<PageCall>& calls) {
  for (const PageCall& call : calls) {
    const QJsonObject reply = CallMember(host, handle, call.member, call.args, origin);
    ASSERT_EQ(reply["ok"].toBool() ? reply["result"].toInt() : kDoesNotFit, call.result)
        << call.member << " " << reply["error"].toString().toStdString() << Refusal(reply);
  }
}

}  // namespace activextest
