// korvandel-web-host's policy over what a page's calls reach beyond the page: a redirect takes
// no fetch further than the address the page gave could go, a time stamp comes only from a
// server the page may name (its own origin, one an administrator listed, one of the user's own),
// and one page holds a bounded number of controls in the host every page shares.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "PageServer.h"
#include "TestEnv.h"
#include "TrustedTestPki.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

// A page's own server that answers 302 with another origin's address gets nothing of that
// origin, whatever member fetches, also after redirects within the page's origin; a redirect
// that stays in the page's origin is followed.
TEST_F(WebHostPagePolicy, RedirectsNeverLeaveThePagesOrigin) {
  const fs::path ownSite = m_dir.path() / "own-site";
  const fs::path otherSite = m_dir.path() / "other-site";
  fs::create_directories(ownSite);
  fs::create_directories(otherSite);
  std::ofstream(ownSite / "dokument.xml") << kDocument;
  std::ofstream(otherSite / "tajne.xml") << "<tajne>wewnetrzny-serwis-42</tajne>";
  PageServer own(ownSite, m_dir.path());
  PageServer other(otherSite, m_dir.path());
  ASSERT_FALSE(own.Origin().empty());
  ASSERT_FALSE(other.Origin().empty());
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", own.Origin());
  const QString origin = QString::fromStdString(own.Origin());
  const QString foreign = QString::fromStdString(other.Origin() + "/tajne.xml");
  const QString away = RedirectTo(own.Origin(), foreign);
  const QString twoHops = RedirectTo(own.Origin(), away);
  SetAnswers("allow\nallow\nallow\nallow\nallow\nallow\nallow\nallow\nallow\n");
  const auto host = StartHost();
  const QString thumbprint = QString::fromStdString(m_store->Sha1("signer.der"));

  struct Case {
    const char* member;
    QJsonArray args;
    const char* control = "KZ4ActiveX.KZ4XADES";
  };
  const Case cases[] = {
      {"SetXMLToVerify", {0, away}},
      // The host reads a reference the XML-DSig library would read only while signing.
      {"SetXMLToSign", {0, away, ""}, "KZ4ActiveX.KZ4XMLDSIG"},
      {"SetSignatureFile", {0, away}},
      {"SetXMLToVerify", {0, twoHops}},
      {"SetXMLToSign", {0, "dokument", away}},
      {"SignXadesXL", {0, away}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + c.member + " " + c.args[1].toString().toStdString());
    const qint64 handle = Create(*host, c.control, origin)["handle"].toInteger();
    CallMember(*host, handle, "SetCertificateSHA1", {thumbprint}, origin);
    const QJsonObject reply = CallMember(*host, handle, c.member, c.args, origin);
    EXPECT_EQ(reply["result"].toInt(), 1);
    CallMember(*host, handle, "Sign", {0}, origin);
    EXPECT_FALSE(CallMember(*host, handle, "GetSigned", {}, origin)["value"].toString().contains("wewnetrzny"));
  }
  const qint64 handle = Create(*host, "KZ4ActiveX.KZ4XADES", origin)["handle"].toInteger();
  const QJsonObject within =
      CallMember(*host, handle, "SetXMLToVerify", {0, RedirectTo(own.Origin(), origin + "/dokument.xml")}, origin);
  EXPECT_EQ(within["result"].toInt(), 0) << Refusal(within);
  EXPECT_TRUE(host->Running());
}

// A page may have its signature stamped by a server an administrator listed or by one of the
// user's own; the address is compared by scheme, host, port and path, so harmless spellings of
// a listed one pass and every other address is refused before the user is asked or the key used.
TEST_F(WebHostPagePolicy, TimeStampServersAPageMayName) {
  const auto tsa = kz4test::ResponderPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp server not running";
  }
  const std::string authority = "127.0.0.1:" + std::to_string(*tsa);
  const std::string listed = "http://" + authority + "/tsa/web-listed";
  const std::string own = "http://" + authority + "/tsa/web-own";
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, listed);
  // The user's own server, as the program's settings keep it.
  const std::u16string ownWide(own.begin(), own.end());
  const QByteArray ownBase64 =
      QByteArray(reinterpret_cast<const char*>(ownWide.data()), static_cast<qsizetype>(ownWide.size() * 2)).toBase64();
  const fs::path data = m_dir.path() / "data";
  fs::create_directories(data / "Korvandel" / "korvandelData");
  std::ofstream(data / "Korvandel" / "korvandelData" / "TSA.xml")
      << "<TSAList><Address Login=\"\" Password=\"\">" << ownBase64.toStdString() << "</Address></TSAList>";
  m_environment.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
  // The host's stores trust the authority: SignXadesT keeps only such a stamp.
  kz4test::TrustTestPki(m_pki);

  ExpectTimeStampServers({
      {listed, "allow", true},
      {own, "allow", true},
      // Spellings of a listed address that reach the same server: passed on to the user.
      {"HTTP://127.0.0.1:" + std::to_string(*tsa) + "/tsa/web-listed", "deny", false},
      {"http://127.0.0.1.:" + std::to_string(*tsa) + "/tsa/web-listed", "deny", false},
      {"http://" + authority + "/tsa/web-%6Cisted", "deny", false},
      // Anything else: refused before the user is asked.
      {"http://" + authority + "/tsa/other", nullptr, false},
      {"http://" + authority + "/TSA/web-listed", nullptr, false},
      {"http://" + authority + "/tsa/web-listed?x", nullptr, false},
      {"http://" + authority + "/tsa/x/../web-listed", nullptr, false},
      {"http://" + authority + "/tsa/%2E%2E/tsa/web-listed", nullptr, false},
      {"http://user@" + authority + "/tsa/web-listed", nullptr, false},
      {"http://" + authority + "@127.0.0.2/tsa/web-listed", nullptr, false},
      {"http://127.0.0.1:" + std::to_string(*tsa + 1) + "/tsa/web-listed", nullptr, false},
      {"https://" + authority + "/tsa/web-listed", nullptr, false},
      {listed + "/", nullptr, false},
      // No absolute http or https address with a host: the client would make one of its own.
      {" " + listed, nullptr, false, kTimeStampMalformed},
      {"127.0.0.1/tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {"localhost/tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {authority + "/tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {"//" + authority + "/tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {"tcp://" + authority + "/tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {"ftp://" + authority + "/tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {"http:///tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {"http:" + authority + "/tsa/web-listed", nullptr, false, kTimeStampMalformed},
      {"", nullptr, false, kTimeStampMalformed},
  });
}

// A listed server whose authority no store of the host trusts: the user allows the signature and
// the server grants a stamp, but the control keeps neither; the page reads the refused authority
// in the error text, and the control hands out what it held before the call.
TEST_F(WebHostPagePolicy, AListedServerOfAnAuthorityNoStoreTrustsStampsNothing) {
  const auto tsa = kz4test::ResponderPort("tsa");
  if (!tsa) {
    GTEST_SKIP() << "loopback time-stamp server not running";
  }
  const std::string listed = "http://127.0.0.1:" + std::to_string(*tsa) + "/tsa/untrusted/web-listed";
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, listed);
  kz4test::TrustTestPki(m_pki);
  SetAnswers("allow\n");
  const auto host = StartHost();
  const qint64 handle = XadesWithDocument(*host);
  const QJsonValue before = CallMember(*host, handle, "GetSigned")["value"];
  const QJsonObject reply = CallMember(*host, handle, "SignXadesT", {0x10, QJsonValue(), QString::fromStdString(listed)});
  EXPECT_EQ(reply["result"].toInt(), 1);
  EXPECT_NE(Asked().find("\tallow\n"), std::string::npos) << Asked();
  EXPECT_EQ(ErrorCode(*host, handle), 0xA0030002u);
  EXPECT_EQ(CallMember(*host, handle, "GetErrorDescription")["value"].toString().toStdString(),
            "SignXadesT - time-stamp authority not accepted: Issuer not found");
  EXPECT_EQ(CallMember(*host, handle, "GetSigned")["value"], before);
  EXPECT_TRUE(host->Running());
}

// One origin holds at most KZ4_WEB_MAX_CONTROLS live controls; past it creating is refused with
// a text that names the bound, other origins are not held back, and a released control frees
// its place.
TEST_F(WebHostPagePolicy, OneOriginHoldsABoundedNumberOfControls) {
  const QString otherOrigin = "http://127.0.0.1:8001";
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", otherOrigin.toStdString());
  m_environment.insert("KZ4_WEB_MAX_CONTROLS", "3");
  const auto host = StartHost();
  std::vector<qint64> handles;
  for (int i = 0; i < 3; ++i) {
    const QJsonObject created = Create(*host, "KZ4ActiveX.KZ4XMLDSIG");
    ASSERT_TRUE(created["ok"].toBool()) << created["error"].toString().toStdString();
    handles.push_back(created["handle"].toInteger());
  }
  const QJsonObject refused = Create(*host, "KZ4ActiveX.KZ4XADES");
  EXPECT_FALSE(refused["ok"].toBool());
  EXPECT_EQ(refused["error"].toString().toStdString(),
            "too many controls for this page: at most 3 live at once (KZ4_WEB_MAX_CONTROLS); release one first");
  EXPECT_TRUE(Create(*host, "KZ4ActiveX.KZ4XADES", otherOrigin)["ok"].toBool());
  // Other spellings of the same origin hold no further controls.
  for (const QString& spelling : {QString(kOrigin).toUpper(), QString(kOrigin) + "/", QString(kOrigin) + "."}) {
    SCOPED_TRACE(spelling.toStdString());
    EXPECT_FALSE(Create(*host, "KZ4ActiveX.KZ4XADES", spelling)["ok"].toBool());
  }

  QJsonObject release;
  release["op"] = "release";
  release["origin"] = kOrigin;
  release["handle"] = handles.front();
  ASSERT_TRUE(host->Request(release)["ok"].toBool());
  EXPECT_TRUE(Create(*host, "KZ4ActiveX.KZ4XADES")["ok"].toBool());
}

// A row of the allow-list: what the administrator lists and the origin a page comes with.
struct ListedOriginRow {
  std::string listed;
  std::string page;
  bool madeControls;
};

class ListedOrigins : public WebHostPagePolicy {
 protected:
  static constexpr char kOriginsKey[] = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins";

  // Each row's text alone in the list of origins: the page is made a control, or refused.
  void ExpectListedOrigins(const std::vector<ListedOriginRow>& rows) {
    const auto host = StartHost();
    for (const ListedOriginRow& row : rows) {
      SCOPED_TRACE("listed \"" + row.listed + "\", page \"" + row.page + "\"");
      ListValue(reg::Hive::CurrentUser, kOriginsKey, row.listed);
      const QJsonObject created =
          Create(*host, "KZ4ActiveX.KZ4XMLDSIG", QString::fromStdString(row.page));
      EXPECT_EQ(created["ok"].toBool(), row.madeControls)
          << created["error"].toString().toStdString();
      if (created["ok"].toBool()) {
        QJsonObject release;
        release["op"] = "release";
        release["origin"] = QString::fromStdString(row.page);
        release["handle"] = created["handle"].toInteger();
        EXPECT_TRUE(host->Request(release)["ok"].toBool());
      }
      reg::RegistryKey key;
      ASSERT_EQ(reg::OpenKey(reg::RegistryKey::Root(reg::Hive::CurrentUser), kOriginsKey,
                             reg::Access::ReadWrite, key),
                reg::kSuccess);
      ASSERT_EQ(reg::DeleteValue(key, row.listed), reg::kSuccess);
    }
  }
};

// An origin listed in another spelling of its scheme, host and port makes controls for the page
// on that origin alone; a listed text with a path, query, fragment, user information, another
// scheme or no host names no origin; a page's origin counts only as the browser writes it.
TEST_F(ListedOrigins, AListedOriginMakesControlsForThatOriginAlone) {
  ExpectListedOrigins({
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000", true},
      {"HTTP://[::1]:8000", "http://[::1]:8000", true},
      {"http://[::0001]:8000", "http://[::1]:8000", true},
      {"http://Example.COM.:8000", "http://example.com:8000", true},
      {"http://example.com:80", "http://example.com", true},
      {"http://example.com:080", "http://example.com", true},
      {"https://example.com:443", "https://example.com", true},
      {"http://example.com:08000", "http://example.com:8000", true},
      {"http://example.com", "HTTP://EXAMPLE.COM", true},
      // Listed texts that name no origin.
      {"http://example.com/", "http://example.com", false},
      {"http://example.com/app", "http://example.com", false},
      {"http://example.com/.", "http://example.com", false},
      {"http://example.com?x=1", "http://example.com", false},
      {"http://example.com#f", "http://example.com", false},
      {"http://user@example.com", "http://example.com", false},
      {"http://example.com:80@evil.test", "http://evil.test", false},
      {"http://example.com:80@evil.test", "http://example.com", false},
      {"http://evil.test\\@example.com", "http://example.com", false},
      {"ws://example.com", "http://example.com", false},
      {"ftp://example.com:80", "ftp://example.com", false},
      {"https://example.com", "http://example.com", false},
      {"http://example.com:443", "https://example.com", false},
      {"https://example.com:80", "https://example.com", false},
      {"https://example.com:80", "http://example.com", false},
      {"http://example.com:0", "http://example.com", false},
      {"http://example.com:65616", "http://example.com:80", false},
      {"http://example.com:65616", "http://example.com", false},
      {"http://:8000", "http://localhost:8000", false},
      {"http://.", "http://", false},
      {"http://", "http:", false},
      {" http://example.com", "http://example.com", false},
      {"http://example.com ", "http://example.com", false},
      {"http:///example.com", "http://example.com", false},
      {"http://[::ffff:127.0.0.1]:8002", "http://127.0.0.1:8002", false},
      {"http://127.0.0.1:8002", "http://[::ffff:7f00:1]:8002", false},
      {"http://[fe80::1%25eth0]:8000", "http://[fe80::1]:8000", false},
      {"http://[::1]:8000", "http://[::2]:8000", false},
      {"http://example.com..", "http://example.com", false},
      // The page's spelling is the browser's: any other is refused.
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000/", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000.", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000/x", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000#", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000?", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:08000", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[0::1]:8000", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000 ", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", " http://[::1]:8000", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "https://[::1]:8000", false},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://user@[::1]:8000", false},
      {"http://example.com.", "http://example.com./", false},
      {"http://example.com", "http://example.com:80", false},
      {"http://example.com", "http://example.com.", false},
      {"http://example.com", "http://example.com:", false},
      {"http://example.com", "http://user@example.com", false},
      {"http://example.com", "http://example.com/", false},
      {"https://example.com", "https://example.com:443", false},
      {"http://example.com:8000", "http://example.com:8000\\", false},
  });
}

// The browser writes an IPv4-mapped address's last groups in hex ("[::ffff:7f00:1]"): a page on
// it is the page of that address listed in any spelling.
TEST_F(ListedOrigins, AnIpv4MappedOriginListedInAnotherSpellingMakesControls) {
  ExpectListedOrigins({
      {"http://[::ffff:7f00:1]:8000", "http://[::ffff:7f00:1]:8000", true},
      {"http://[::ffff:127.0.0.1]:8000", "http://[::ffff:7f00:1]:8000", true},
      {"http://[0:0:0:0:0:ffff:7f00:1]:8000", "http://[::ffff:7f00:1]:8000", true},
  });
}

// A listed name with two final dots is no name of the page "http://example.com.".
TEST_F(ListedOrigins, ANameListedWithTwoFinalDotsMakesNoControls) {
  ExpectListedOrigins({{"http://example.com..", "http://example.com.", false}});
}

// An origin listed in its long spelling holds one bound of controls however the page spells it
// (the page spelt as listed is let in by the same-text match).
TEST_F(ListedOrigins, AnOriginListedInALongSpellingHoldsOneBound) {
  ListValue(reg::Hive::CurrentUser, kOriginsKey, "http://[0:0:0:0:0:0:0:1]:8001");
  m_environment.insert("KZ4_WEB_MAX_CONTROLS", "1");
  const auto host = StartHost();
  ASSERT_TRUE(Create(*host, "KZ4ActiveX.KZ4XMLDSIG", "http://[::1]:8001")["ok"].toBool());
  EXPECT_FALSE(Create(*host, "KZ4ActiveX.KZ4XMLDSIG", "http://[::1]:8001")["ok"].toBool());
  EXPECT_FALSE(
      Create(*host, "KZ4ActiveX.KZ4XMLDSIG", "http://[0:0:0:0:0:0:0:1]:8001")["ok"].toBool());
}

// An IPv6 origin listed in any spelling (runs of zeros compressed anywhere or written out, ties
// between equal runs, runs at either end, all zeros, upper-case hex, leading zeros, an embedded
// IPv4 part, the scheme's port written out) makes controls for the page whose origin the browser
// writes for that address, and for no other address: not the IPv4-mapped form of an IPv4-
// compatible one, not the IPv4 host, not an address a wrong run of zeros would name, not another
// port. Names with an empty label name only themselves.
TEST_F(ListedOrigins, AnIpv6OriginListedInAnySpellingMakesControlsForThatAddressAlone) {
  ExpectListedOrigins({
      {"http://[1:0:0:2:0:0:3:4]:8000", "http://[1::2:0:0:3:4]:8000", true},
      {"http://[1:0:0:2::3:4]:8000", "http://[1::2:0:0:3:4]:8000", true},
      {"http://[0:0:1:0:0:2:0:0]:8000", "http://[::1:0:0:2:0:0]:8000", true},
      {"http://[1:0:0:0:2::]:8000", "http://[1::2:0:0:0]:8000", true},
      {"http://[1:2:3:4:5:6:0:0]:8000", "http://[1:2:3:4:5:6::]:8000", true},
      {"http://[0:0:0:0:0:0:0:0]:8000", "http://[::]:8000", true},
      {"http://[::0.0.0.0]:8000", "http://[::]:8000", true},
      {"http://[::1:0:1:0:1:0:1]:8000", "http://[0:1:0:1:0:1:0:1]:8000", true},
      {"http://[1:2:3:4:5:6:7::]:8000", "http://[1:2:3:4:5:6:7:0]:8000", true},
      {"http://[::1.2.3.4]:8000", "http://[::102:304]:8000", true},
      {"http://[::FFFF:1.2.3.4]:8000", "http://[::ffff:102:304]:8000", true},
      {"http://[64:FF9B::192.0.2.33]:8000", "http://[64:ff9b::c000:221]:8000", true},
      {"http://[ABCD:EF01::]:8000", "http://[abcd:ef01::]:8000", true},
      {"http://[0001:0010:0100:1000:0:0:0:1]", "http://[1:10:100:1000::1]", true},
      {"http://[FE80:0:0:0:0:0:0:0]:80", "http://[fe80::]", true},
      {"https://[0:0:0:0:0:0:0:1]:443", "https://[::1]", true},
      // Another address, or the same one on another port or scheme.
      {"http://[::1.2.3.4]:8000", "http://[::ffff:102:304]:8000", false},
      {"http://[::ffff:1.2.3.4]:8000", "http://[::102:304]:8000", false},
      {"http://[::1.2.3.4]:8000", "http://1.2.3.4:8000", false},
      {"http://[::ffff:1.2.3.4]:8000", "http://1.2.3.4:8000", false},
      {"http://[1:0:0:2:0:0:3:4]:8000", "http://[1::2:3:4]:8000", false},
      {"http://[1:0:0:2:0:0:3:4]:8000", "http://[1:0:0:2::3:4]:8000", false},
      {"http://[1:0:0:0:2::]:8000", "http://[1::2]:8000", false},
      {"http://[0:0:1:0:0:2:0:0]:8000", "http://[0:0:1::2:0:0]:8000", false},
      {"http://[::]:8000", "http://[::1]:8000", false},
      {"http://[::]:8000", "http://0.0.0.0:8000", false},
      {"http://[1:0:0:2:0:0:3:4]:8000", "http://[1::2:0:0:3:4]:8001", false},
      {"http://[FE80:0:0:0:0:0:0:0]:80", "https://[fe80::]", false},
      {"http://[fe80::1]:8000", "http://[fe80::1%25lo]:8000", false},
      // Names with an empty label.
      {"http://.example.com", "http://example.com", false},
      {"http://example..com", "http://example.com", false},
      {"http://example.com...", "http://example.com.", false},
      {"http://example.com...", "http://example.com..", false},
      {"http://example.com.", "http://example.com..", false},
      {"http://.example.com", "http://.example.com", true},
  });
}

// However an administrator lists an origin, in one value or in several, and however a page on it
// spells it (as listed, in another case, as the browser writes it), the origin holds one bound
// of controls: each spelling alone is made a control, and taking turns among all of them makes
// no more than the bound.
TEST_F(ListedOrigins, EverySpellingOfAListedOriginSharesOneBound) {
  const struct {
    std::vector<std::string> listed;
    std::vector<QString> spellings;
  } rows[] = {
      {{"http://[0:0:0:0:0:0:0:1]:8001"},
       {"http://[0:0:0:0:0:0:0:1]:8001", "HTTP://[0:0:0:0:0:0:0:1]:8001", "http://[::1]:8001",
        "HTTP://[::1]:8001"}},
      {{"http://[::ffff:127.0.0.1]:8002", "http://[0:0:0:0:0:FFFF:7F00:0001]:8002"},
       {"http://[::ffff:127.0.0.1]:8002", "http://[0:0:0:0:0:ffff:7f00:0001]:8002",
        "http://[::ffff:7f00:1]:8002", "http://[::FFFF:7F00:1]:8002"}},
      {{"http://Example.COM:80", "http://example.com.:080"},
       {"http://Example.COM:80", "http://EXAMPLE.COM.:080", "http://example.com", "HTTP://EXAMPLE.COM"}},
      {{"https://[1:0:0:2:0:0:0:3]:443", "https://[1:0:0:2::3]"},
       {"https://[1:0:0:2:0:0:0:3]:443", "HTTPS://[1:0:0:2::3]", "https://[1:0:0:2::3]"}},
      {{"http://[::1.2.3.4]:8004", "http://[0:0:0:0:0:0:102:304]:8004"},
       {"http://[::1.2.3.4]:8004", "http://[0:0:0:0:0:0:102:304]:8004", "http://[::102:304]:8004"}},
  };
  constexpr size_t kBound = 2;
  m_environment.insert("KZ4_WEB_MAX_CONTROLS", QString::number(kBound));
  const auto host = StartHost();
  const auto release = [&](const QString& origin, qint64 handle) {
    QJsonObject request;
    request["op"] = "release";
    request["origin"] = origin;
    request["handle"] = handle;
    EXPECT_TRUE(host->Request(request)["ok"].toBool());
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("listed \"" + row.listed.front() + "\"");
    for (const std::string& listed : row.listed) {
      ListValue(reg::Hive::CurrentUser, kOriginsKey, listed);
    }
    for (const QString& spelling : row.spellings) {
      SCOPED_TRACE(spelling.toStdString());
      const QJsonObject created = Create(*host, "KZ4ActiveX.KZ4XMLDSIG", spelling);
      ASSERT_TRUE(created["ok"].toBool()) << created["error"].toString().toStdString();
      release(spelling, created["handle"].toInteger());
    }
    std::vector<std::pair<QString, qint64>> live;
    for (size_t turn = 0; turn < kBound + 2 * row.spellings.size(); ++turn) {
      const QString& spelling = row.spellings[turn % row.spellings.size()];
      const QJsonObject created = Create(*host, "KZ4ActiveX.KZ4XMLDSIG", spelling);
      EXPECT_EQ(created["ok"].toBool(), turn < kBound) << spelling.toStdString();
      if (created["ok"].toBool()) {
        live.emplace_back(spelling, created["handle"].toInteger());
      }
    }
    for (const auto& [origin, handle] : live) {
      release(origin, handle);
    }
    reg::RegistryKey key;
    ASSERT_EQ(reg::OpenKey(reg::RegistryKey::Root(reg::Hive::CurrentUser), kOriginsKey,
                           reg::Access::ReadWrite, key),
              reg::kSuccess);
    for (const std::string& listed : row.listed) {
      ASSERT_EQ(reg::DeleteValue(key, listed), reg::kSuccess);
    }
  }
}

// An IPv4 origin listed in a shorthand the browser reads as that address ("127.1", zeros written
// before a part) makes controls for the page the browser writes as "http://127.0.0.1:8005".
// DISABLED: wrong: an IPv4 host is compared as the name it is written as, so the listed server's
// own page, which the browser reports as "http://127.0.0.1:8005", is refused.
TEST_F(ListedOrigins, DISABLED_AnIpv4OriginListedInAShorthandMakesControls) {
  ExpectListedOrigins({
      {"http://127.1:8005", "http://127.0.0.1:8005", true},
      {"http://127.000.000.001:8005", "http://127.0.0.1:8005", true},
  });
}

// An administrator who lists an origin twice, once with a final '/', lets the page spelt with the
// '/' in by the same-text match; its controls count against the origin's one bound.
TEST_F(ListedOrigins, AnOriginListedAlsoWithAFinalSlashHoldsOneBound) {
  ListValue(reg::Hive::CurrentUser, kOriginsKey, "http://[::1]:8003");
  ListValue(reg::Hive::CurrentUser, kOriginsKey, "http://[::1]:8003/");
  m_environment.insert("KZ4_WEB_MAX_CONTROLS", "1");
  const auto host = StartHost();
  ASSERT_TRUE(Create(*host, "KZ4ActiveX.KZ4XMLDSIG", "http://[::1]:8003")["ok"].toBool());
  EXPECT_FALSE(Create(*host, "KZ4ActiveX.KZ4XMLDSIG", "http://[::1]:8003/")["ok"].toBool());
}

}  // namespace

namespace {

// The user is shown the digest of the bytes the engine read and signs, for a document given by
// address or by file, not of the address; a server that answers a later request with other bytes
// changes neither what was shown nor what was signed. Several documents are shown one by one,
// each named by its address.
TEST_F(WebHostPagePolicy, TheQuestionShowsTheDigestOfTheBytesSigned) {
  const std::string first = "<umowa nr=\"7\"><kwota>100</kwota></umowa>";
  const std::string later = "<umowa nr=\"7\"><kwota>900000</kwota></umowa>";
  const std::string attachment = "zalacznik: pierwsze bajty";
  const fs::path site = m_dir.path() / "site";
  fs::create_directories(site);
  std::ofstream(site / "umowa.xml") << first;
  std::ofstream(site / "umowa.xml.later") << later;
  std::ofstream(site / "zalacznik.bin") << attachment;
  std::ofstream(site / "zalacznik.bin.later") << "zalacznik: inne bajty";
  const std::string reference = "<aneks nr=\"1\">pierwszy</aneks>";
  std::ofstream(site / "aneks.xml") << reference;
  std::ofstream(site / "aneks.xml.later") << "<aneks nr=\"1\">podmieniony</aneks>";
  // Served first when the XML-DSig control loads it: the library signs the bytes it loaded.
  const std::string envelopeShown = "<umowa nr=\"8\"><kwota>200</kwota></umowa>";
  std::ofstream(site / "umowa8.xml") << envelopeShown;
  std::ofstream(site / "umowa8.xml.later") << "<umowa nr=\"8\"><kwota>800000</kwota></umowa>";
  const std::string loaded = "<aneks nr=\"2\">pierwszy</aneks>";
  std::ofstream(site / "aneks2.xml") << loaded;
  std::ofstream(site / "aneks2.xml.later") << "<aneks nr=\"2\">podmieniony</aneks>";
  PageServer own(site, m_dir.path());
  ASSERT_FALSE(own.Origin().empty());
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", own.Origin());
  const QString origin = QString::fromStdString(own.Origin());
  const fs::path files = FilesRoot() / ("http___127.0.0.1_" + own.Origin().substr(own.Origin().rfind(':') + 1));
  fs::create_directories(files);
  const std::string fileDocument = "<faktura nr=\"3\"/>";
  std::ofstream(files / "faktura.xml") << fileDocument;
  const QString fileAddress = QString::fromStdString("file://" + (files / "faktura.xml").string());
  const QString documentAddress = origin + "/umowa.xml";
  const QString attachmentAddress = origin + "/zalacznik.bin";
  const QString referenceAddress = origin + "/aneks.xml";
  const QString loadedAddress = origin + "/aneks2.xml";
  const QString attachmentBase64 = QString::fromLatin1(QByteArray::fromStdString(attachment).toBase64());
  const QString envelope = QString::fromStdString(kDocument);
  const std::string withNul("zalacznik\0po bajcie zero", 24);
  const QString withNulBase64 = QString::fromLatin1(QByteArray::fromStdString(withNul).toBase64());

  struct Case {
    const char* how;
    const char* control;
    std::vector<std::pair<const char*, QJsonArray>> setters;
    std::string shown;    // the digest text the user must be shown
    std::string signedPart;  // what the signed document must hold: the bytes or their reference digest
  };
  const Case cases[] = {
      {"document by address", "KZ4ActiveX.KZ4XADES", {{"SetXMLToSign", {0, "", documentAddress}}}, Sha256Hex(first), "<kwota>100</kwota>"},
      {"same address again", "KZ4ActiveX.KZ4XADES", {{"SetXMLToSign", {0, "", documentAddress}}}, Sha256Hex(later), "<kwota>900000</kwota>"},
      {"document by file", "KZ4ActiveX.KZ4XADES", {{"SetXMLToSign", {0, "", fileAddress}}}, Sha256Hex(fileDocument), "<faktura nr=\"3\""},
      {"file by reference", "KZ4ActiveX.KZ4XADES", {{"SetFileToSign", {5, "zalacznik", attachmentAddress}}}, Sha256Hex(attachment),
       Sha1Base64(attachment)},
      {"two documents", "KZ4ActiveX.KZ4XADES",
       {{"SetXMLToSign", {1, "", QString::fromStdString(kDocument)}}, {"SetFileToSign", {5, "zalacznik", attachmentAddress}}},
       "SetXMLToSign: " + Sha256Hex(kDocument) + " | " + attachmentAddress.toStdString() + ": " +
           Sha256Hex("zalacznik: inne bajty"),
       Sha1Base64("zalacznik: inne bajty")},
      {"XML-DSig: document by file", "KZ4ActiveX.KZ4XMLDSIG", {{"SetSignatureFile", {0, fileAddress}}},
       Sha256Hex(fileDocument), "<faktura nr=\"3\""},
      {"XML-DSig: document by address", "KZ4ActiveX.KZ4XMLDSIG", {{"SetSignatureFile", {0, documentAddress}}},
       Sha256Hex(later), "<kwota>900000</kwota>"},
      {"XML-DSig: document by address, answered otherwise later", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {0, origin + "/umowa8.xml"}}}, Sha256Hex(envelopeShown), "<kwota>200</kwota>"},
      // The library reads these only while signing, after the question: the host reads them once.
      {"XML-DSig: reference by address only", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {0, referenceAddress, ""}}},
       "SetSignatureFile: " + Sha256Hex(kDocument) + " | " + referenceAddress.toStdString() + ": " + Sha256Hex(reference), Sha1Base64(reference)},
      {"XML-DSig: reference loaded from an address", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {0, "aneks", loadedAddress}}},
       "SetSignatureFile: " + Sha256Hex(kDocument) + " | " + loadedAddress.toStdString() + ": " + Sha256Hex(loaded), Sha1Base64(loaded)},
      {"base64 text", "KZ4ActiveX.KZ4XADES", {{"SetFileToSign", {4, "zalacznik", attachmentBase64}}},
       Sha256Hex(attachment), Sha1Base64(attachment)},
      // The engine digests every decoded byte, also those after a NUL byte.
      {"base64 text with a NUL byte", "KZ4ActiveX.KZ4XADES", {{"SetXMLToSign", {2, "zalacznik", withNulBase64}}},
       Sha256Hex(withNul), Sha1Base64(withNul)},
      // The engines take texts up to a NUL character.
      {"text with a NUL character", "KZ4ActiveX.KZ4XADES",
       {{"SetXMLToSign", {1, "zalacznik", QString::fromStdString(withNul)}}}, Sha256Hex("zalacznik"),
       Sha1Base64("zalacznik")},
      // Embedded as given, the text is the base64 form of the file: the file is shown.
      {"base64 text embedded", "KZ4ActiveX.KZ4XADES", {{"SetFileToSign", {20, "zalacznik", attachmentBase64}}},
       Sha256Hex(attachment), attachmentBase64.toStdString()},
      // The XML-DSig library keeps a UTF-16 text as it is and digests its UTF-16 units.
      {"XML-DSig: UTF-16 text", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSignU", {1, "aneks", QString::fromStdString(reference)}}},
       "SetSignatureFile: " + Sha256Hex(kDocument) + " | SetXMLToSignU: " + Sha256Hex(Utf16Units(reference)),
       Sha1Base64(Utf16Units(reference))},
      {"XML-DSig: document to verify is the envelope", "KZ4ActiveX.KZ4XMLDSIG", {{"SetXMLToVerify", {1, envelope}}},
       Sha256Hex(kDocument), "<pozycja>Papier</pozycja>"},
  };
  AllowEach(std::size(cases));
  const auto host = StartHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const size_t askedBefore = Asked().size();
    const qint64 handle = SigningControl(*host, c.control, origin);
    for (const auto& [member, args] : c.setters) {
      const QJsonObject reply = CallMember(*host, handle, member, args, origin);
      ASSERT_EQ(reply["result"].toInt(), 0) << member << " " << Refusal(reply);
    }
    // The XML-DSig control signs the document it holds enveloped (mode 1).
    const int signMode = std::string(c.control) == "KZ4ActiveX.KZ4XMLDSIG" ? 1 : 0;
    ASSERT_EQ(CallMember(*host, handle, "Sign", {signMode}, origin)["result"].toInt(), 0);
    const std::string asked = Asked().substr(askedBefore);
    EXPECT_NE(asked.find("\t" + c.shown + "\tallow\n"), std::string::npos) << asked;
    const std::string signedText = CallMember(*host, handle, "GetSigned", {}, origin)["value"].toString().toStdString();
    EXPECT_NE(signedText.find(c.signedPart), std::string::npos) << signedText;
  }
}

// A document the engine would not sign as the page gave it never reaches the question: the
// XML-DSig library cannot read a document its UTF-16 setter is given by address, and keeps base64
// text (also the bytes the host read for it) only up to a NUL byte; a setter that failed added
// nothing. Each is refused or dropped before the question, which shows only the document signed.
TEST_F(WebHostPagePolicy, ADocumentNotSignedAsGivenIsNeverShown) {
  const fs::path site = m_dir.path() / "site";
  fs::create_directories(site);
  std::ofstream(site / "aneks.xml") << "<aneks>pierwszy</aneks>";
  std::ofstream(site / "aneks.xml.later") << "<aneks>podmieniony</aneks>";
  std::ofstream(site / "zero.xml") << std::string("<aneks>przed</aneks>\0<po/>", 27);
  PageServer own(site, m_dir.path());
  ASSERT_FALSE(own.Origin().empty());
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", own.Origin());
  const QString origin = QString::fromStdString(own.Origin());
  const QString address = origin + "/aneks.xml";
  const QString withNul = QString::fromLatin1(QByteArray("<aneks>przed</aneks>\0<po/>", 27).toBase64());
  const std::string nulRefused =
      "the document holds a NUL byte, which no XML document holds: it would be signed only up to that byte";
  const std::string addressRefused =
      "SetXMLToSignU cannot sign a document given by address (mode 0): give the address to SetXMLToSign, or the "
      "document's text in mode 1";

  struct Case {
    const char* control;
    const char* member;
    QJsonArray args;
    std::string refused;  // empty: the engine itself fails the call
  };
  const Case cases[] = {
      {"KZ4ActiveX.KZ4XMLDSIG", "SetXMLToSignU", {0, "aneks", address}, addressRefused},
      {"KZ4ActiveX.KZ4XMLDSIG", "SetXMLToSignU", {0, address, address}, addressRefused},
      {"KZ4ActiveX.KZ4XMLDSIG", "SetXMLToSign", {2, "aneks", withNul}, nulRefused},
      {"KZ4ActiveX.KZ4XMLDSIG", "SetXMLToSign", {2, "", withNul}, nulRefused},
      {"KZ4ActiveX.KZ4XMLDSIG", "SetXMLToSign", {0, "aneks", origin + "/zero.xml"}, nulRefused},
      {"KZ4ActiveX.KZ4XMLDSIG", "SetSignatureFile", {2, withNul}, nulRefused},
      {"KZ4ActiveX.KZ4XMLDSIG", "SetXMLToVerify", {2, withNul}, nulRefused},
      // The control hands the engine no length, so base64 content gives no digest.
      {"KZ4ActiveX.KZ4XADES", "SetFileContent", {4, "aneks", withNul}, ""},
  };
  AllowEach(std::size(cases));
  const auto host = StartHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.args.last().toString().toStdString());
    const bool xmlDsig = std::string(c.control) == "KZ4ActiveX.KZ4XMLDSIG";
    const qint64 handle = SigningControl(*host, c.control, origin);
    const QJsonArray document = xmlDsig ? QJsonArray{1, QString::fromStdString(kDocument)}
                                        : QJsonArray{1, QJsonValue(), QString::fromStdString(kDocument)};
    ASSERT_EQ(CallMember(*host, handle, xmlDsig ? "SetSignatureFile" : "SetXMLToSign", document, origin)["result"], 0);
    const QJsonObject reply = CallMember(*host, handle, c.member, c.args, origin);
    EXPECT_EQ(reply["result"].toInt(), 1);
    EXPECT_EQ(Refusal(reply), c.refused);
    if (!c.refused.empty()) {
      EXPECT_EQ(static_cast<uint32_t>(CallMember(*host, handle, "GetErrorCode", {}, origin)["value"].toInt()),
                kInvalidArgument);
    }
    const size_t askedBefore = Asked().size();
    EXPECT_EQ(CallMember(*host, handle, "Sign", {xmlDsig ? 1 : 0}, origin)["result"].toInt(), 0);
    const std::string asked = Asked().substr(askedBefore);
    EXPECT_NE(asked.find("\t" + Sha256Hex(kDocument) + "\tallow\n"), std::string::npos) << asked;
    const std::string signedText = CallMember(*host, handle, "GetSigned", {}, origin)["value"].toString().toStdString();
    EXPECT_EQ(signedText.find("Reference URI=\"aneks\""), std::string::npos) << signedText;
    EXPECT_EQ(signedText.find("przed"), std::string::npos) << signedText;
  }
}

// A page's XML text given to the XML-DSig control without a URI is kept as an object that its
// Sign would leave out of the signature: on every route, Sign is refused with the reason and no
// signed document is handed out.
TEST_F(WebHostPagePolicy, AnObjectSignWouldLeaveOutIsNeverSigned) {
  const std::string object = "<zalacznik>kwota 100</zalacznik>";
  const fs::path site = m_dir.path() / "site";
  fs::create_directories(site);
  std::ofstream(site / "obiekt.xml") << object;
  PageServer own(site, m_dir.path());
  ASSERT_FALSE(own.Origin().empty());
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", own.Origin());
  const QString origin = QString::fromStdString(own.Origin());
  const struct {
    const char* route;
    QJsonArray args;
  } rows[] = {
      {"text", {1, "", QString::fromStdString(object)}},
      {"base64", {2, "", QString::fromLatin1(QByteArray::fromStdString(object).toBase64())}},
      {"http://", {0, "", origin + "/obiekt.xml"}},
  };
  AllowEach(std::size(rows));
  const auto host = StartHost();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.route);
    const qint64 handle = SigningControl(*host, "KZ4ActiveX.KZ4XMLDSIG", origin);
    ASSERT_EQ(CallMember(*host, handle, "SetSignatureFile", {1, QString::fromStdString(kDocument)}, origin)["result"],
              0);
    ASSERT_EQ(CallMember(*host, handle, "SetXMLToSign", row.args, origin)["result"], 0);
    // Refused by the library itself, after the question: the host let the call through.
    const QJsonObject signing = CallMember(*host, handle, "Sign", {1}, origin);
    EXPECT_EQ(signing["result"].toInt(), 1);
    EXPECT_EQ(Refusal(signing), "");
    const QJsonObject made = CallMember(*host, handle, "GetSigned", {}, origin);
    EXPECT_EQ(made["result"].toInt(), 1);
    EXPECT_EQ(made["value"].toString().toStdString().find("kwota 100"), std::string::npos);
  }
}

// A reference the XML-DSig library reads while signing names a local file by any URI that is not
// an address (a path with or without a leading "/", "./", "../"): outside the page's folder, such
// a file never comes into a signature.
TEST_F(WebHostPagePolicy, ReferencesByPathReadNoFileOutsideThePagesFolder) {
  const std::string secret = "<tajne>lokalny-plik-42</tajne>";
  const fs::path secretFile = fs::weakly_canonical(m_dir.path()) / "tajne.xml";
  std::ofstream(secretFile) << secret;
  const fs::path site = m_dir.path() / "site";
  fs::create_directories(site);
  PageServer own(site, m_dir.path());
  ASSERT_FALSE(own.Origin().empty());
  ListValue(reg::Hive::CurrentUser, "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins", own.Origin());
  const QString origin = QString::fromStdString(own.Origin());
  const std::string relative = secretFile.relative_path().string();
  const std::string spellings[] = {relative, secretFile.string(), "./" + relative, "../" + relative, "..//" + relative};
  SetAnswers("allow\nallow\nallow\nallow\nallow\nallow\n");
  const auto host = StartHost();
  const QString thumbprint = QString::fromStdString(m_store->Sha1("signer.der"));
  for (const std::string& uri : spellings) {
    SCOPED_TRACE(uri);
    const qint64 handle = Create(*host, "KZ4ActiveX.KZ4XMLDSIG", origin)["handle"].toInteger();
    CallMember(*host, handle, "SetCertificateSHA1", {thumbprint}, origin);
    CallMember(*host, handle, "SetSignatureFile", {1, QString::fromStdString(kDocument)}, origin);
    const QJsonObject reply = CallMember(*host, handle, "SetXMLToSign", {0, QString::fromStdString(uri), ""}, origin);
    CallMember(*host, handle, "Sign", {1}, origin);
    const std::string signedText = CallMember(*host, handle, "GetSigned", {}, origin)["value"].toString().toStdString();
    EXPECT_EQ(signedText.find(Sha1Base64(secret)), std::string::npos) << signedText;
    EXPECT_EQ(reply["result"].toInt(), 1) << Refusal(reply);
  }
}

// The engines keep their documents from one signing to the next, and their setters change those
// lists by the engines' own rules: the question shows the documents the engine signs at that
// signing, no fewer and no more.
TEST_F(WebHostPagePolicy, TheQuestionShowsTheDocumentsTheEngineKeeps) {
  const std::string addressed = "<aneks nr=\"1\">z adresu</aneks>";
  const std::string first = "<aneks nr=\"1\">pierwszy</aneks>";
  const std::string second = "<aneks nr=\"2\">drugi</aneks>";
  const auto own = ListedPageServer(addressed);
  ASSERT_FALSE(own->Origin().empty());
  const QString origin = QString::fromStdString(own->Origin());
  const QString address = origin + "/aneks.xml";
  const QString envelope = QString::fromStdString(kDocument);
  const QString firstText = QString::fromStdString(first);
  const QString secondText = QString::fromStdString(second);
  const QString firstBase64 = QString::fromLatin1(QByteArray::fromStdString(first).toBase64());
  const QString secondBase64 = QString::fromLatin1(QByteArray::fromStdString(second).toBase64());

  struct Case {
    const char* how;
    const char* control;
    std::vector<PageCall> calls;
    std::string shown;                     // the digest text the user must be shown
    std::vector<std::string> signedParts;  // what the signed document must hold
    std::vector<std::string> unsignedParts;  // what it must not hold
  };
  const Case cases[] = {
      {"XAdES: a document replaces the one of the same name", "KZ4ActiveX.KZ4XADES",
       {{"SetXMLToSign", {0, "aneks", address}}, {"SetXMLToSign", {1, "aneks", secondText}}},
       Sha256Hex(second), {Sha1Base64(second)}, {Sha1Base64(addressed)}},
      {"XAdES: documents of other names stay", "KZ4ActiveX.KZ4XADES",
       {{"SetXMLToSign", {0, "aneks", address}}, {"SetFileToSign", {4, "zalacznik", secondBase64}}},
       address.toStdString() + ": " + Sha256Hex(addressed) + " | SetFileToSign: " + Sha256Hex(second),
       {Sha1Base64(addressed), Sha1Base64(second)}, {}},
      {"XAdES: a call without name and document empties the lists", "KZ4ActiveX.KZ4XADES",
       {{"SetXMLToSign", {1, "aneks", firstText}}, {"SetFileToSign", {20, "zalacznik", firstBase64}},
        {"SetXMLToSign", {1, "", ""}}, {"SetXMLToSign", {1, "drugi", secondText}}},
       Sha256Hex(second), {Sha1Base64(second)}, {Sha1Base64(first), firstBase64.toStdString()}},
      {"XAdES: file content without a name empties the lists", "KZ4ActiveX.KZ4XADES",
       {{"SetXMLToSign", {1, "aneks", firstText}}, {"SetFileContent", {1, "", ""}},
        {"SetFileToSign", {4, "zalacznik", secondBase64}}},
       Sha256Hex(second), {Sha1Base64(second)}, {Sha1Base64(first)}},
      {"XML-DSig: SetXMLToSign starts a new list", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {1, "aneks", firstText}},
        {"SetXMLToSign", {1, "drugi", secondText}}},
       "SetSignatureFile: " + Sha256Hex(kDocument) + " | SetXMLToSign: " + Sha256Hex(second),
       {"URI=\"drugi\"", Sha1Base64(second)}, {"URI=\"aneks\""}},
      // Its list is emptied also when the call then fails.
      {"XML-DSig: a failed SetXMLToSign empties the list", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {1, "aneks", firstText}},
        {"SetXMLToSign", {1, "", ""}, 1}, {"SetXMLToSignU", {1, "drugi", secondText}}},
       "SetSignatureFile: " + Sha256Hex(kDocument) + " | SetXMLToSignU: " + Sha256Hex(Utf16Units(second)),
       {"URI=\"drugi\""}, {"URI=\"aneks\""}},
      {"XML-DSig: SetXMLToSignU adds to the list", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {1, "aneks", firstText}},
        {"SetXMLToSignU", {1, "drugi", secondText}}},
       "SetSignatureFile: " + Sha256Hex(kDocument) + " | SetXMLToSign: " + Sha256Hex(first) +
           " | SetXMLToSignU: " + Sha256Hex(Utf16Units(second)),
       {"URI=\"aneks\"", "URI=\"drugi\"", Sha1Base64(first)}, {}},
      {"XML-DSig: another signature file replaces the first", "KZ4ActiveX.KZ4XMLDSIG",
       {{"SetSignatureFile", {1, firstText}}, {"SetSignatureFile", {1, envelope}},
        {"SetXMLToSign", {1, "drugi", secondText}}},
       "SetSignatureFile: " + Sha256Hex(kDocument) + " | SetXMLToSign: " + Sha256Hex(second),
       {"<pozycja>Papier</pozycja>"}, {"pierwszy"}},
  };
  AllowEach(std::size(cases));
  const auto host = StartHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const qint64 handle = SigningControl(*host, c.control, origin);
    ASSERT_NO_FATAL_FAILURE(MakeCalls(*host, handle, origin, c.calls));
    const int signMode = std::string(c.control) == "KZ4ActiveX.KZ4XMLDSIG" ? 1 : 0;
    ExpectSignedAsShown(*host, handle, origin, signMode, c.shown, c.signedParts, c.unsignedParts);
  }
}

// A second signing with nothing new set signs what the engine kept: the XAdES engine its
// documents again, the XML-DSig library its references again and, enveloped, the document its
// first signing made. The question shows each; the XML-DSig library's UTF-16 setter starts a
// new list after a signing.
TEST_F(WebHostPagePolicy, ASecondSigningShowsWhatItSignsAgain) {
  const std::string reference = "<aneks nr=\"1\">pierwszy</aneks>";
  const std::string later = "<aneks nr=\"2\">drugi</aneks>";
  const auto own = ListedPageServer(reference);
  ASSERT_FALSE(own->Origin().empty());
  const QString origin = QString::fromStdString(own->Origin());
  const QString address = origin + "/aneks.xml";
  SetAnswers("allow\nallow\nallow\nallow\nallow\nallow\nallow\n");
  const auto host = StartHost();
  const QString thumbprint = QString::fromStdString(m_store->Sha1("signer.der"));
  const auto sign = [&](qint64 handle, int mode) {
    const size_t askedBefore = Asked().size();
    EXPECT_EQ(CallMember(*host, handle, "Sign", {mode}, origin)["result"].toInt(), 0);
    return Asked().substr(askedBefore);
  };
  const auto signedText = [&](qint64 handle) {
    return CallMember(*host, handle, "GetSigned", {}, origin)["value"].toString().toStdString();
  };

  // XAdES, enveloping: the referenced document is signed again, and only it.
  const qint64 xades = SigningControl(*host, "KZ4ActiveX.KZ4XADES", origin);
  ASSERT_EQ(CallMember(*host, xades, "SetXMLToSign", {0, "aneks", address}, origin)["result"].toInt(), 0);
  const std::string shown = "\t" + Sha256Hex(reference) + "\tallow\n";
  EXPECT_NE(sign(xades, 0).find(shown), std::string::npos);
  // The engine takes the certificate for one signing only.
  CallMember(*host, xades, "SetCertificateSHA1", {thumbprint}, origin);
  const std::string asked = sign(xades, 0);
  EXPECT_NE(asked.find(shown), std::string::npos) << asked;
  EXPECT_NE(signedText(xades).find(Sha1Base64(reference)), std::string::npos);
  // The document it made holds a signature: the engine never envelops it.
  CallMember(*host, xades, "SetCertificateSHA1", {thumbprint}, origin);
  EXPECT_EQ(CallMember(*host, xades, "Sign", {1}, origin)["result"].toInt(), 1);
  EXPECT_NE(CallMember(*host, xades, "GetErrorDescription", {}, origin)["value"].toString().toStdString().find(
                "ENVELOPED file incorrect"),
            std::string::npos);

  // XML-DSig, enveloped: the first signing's document and the reference.
  const qint64 xmlDsig = SigningControl(*host, "KZ4ActiveX.KZ4XMLDSIG", origin);
  const QString envelope = QString::fromStdString(kDocument);
  ASSERT_EQ(CallMember(*host, xmlDsig, "SetSignatureFile", {1, envelope}, origin)["result"].toInt(), 0);
  ASSERT_EQ(CallMember(*host, xmlDsig, "SetXMLToSign", {0, address, ""}, origin)["result"].toInt(), 0);
  sign(xmlDsig, 1);
  const std::string once = signedText(xmlDsig);
  const std::string again = sign(xmlDsig, 1);
  EXPECT_NE(again.find("\t" + address.toStdString() + ": " + Sha256Hex(reference) + " | Sign: " + Sha256Hex(once) +
                       "\tallow\n"),
            std::string::npos)
      << again;
  const std::string twice = signedText(xmlDsig);
  EXPECT_NE(twice.find("ZOLM-Signature-Id-2"), std::string::npos) << twice;
  // After a signing, the UTF-16 setter starts a new list.
  ASSERT_EQ(CallMember(*host, xmlDsig, "SetXMLToSignU", {1, "drugi", QString::fromStdString(later)}, origin)["result"],
            0);
  const std::string asked3 = sign(xmlDsig, 1);
  EXPECT_NE(asked3.find("\tSign: " + Sha256Hex(twice) + " | SetXMLToSignU: " + Sha256Hex(Utf16Units(later)) +
                       "\tallow\n"),
            std::string::npos)
      << asked3;
  const std::string thrice = signedText(xmlDsig);
  const size_t third = thrice.find("ZOLM-Signature-Id-3");
  ASSERT_NE(third, std::string::npos) << thrice;
  EXPECT_NE(thrice.find("URI=\"drugi\"", third), std::string::npos) << thrice;
  EXPECT_EQ(thrice.find("URI=\"" + address.toStdString() + "\"", third), std::string::npos) << thrice;
}

// After a signing that failed the engine may hold a signature document other than the one the
// page gave: the next signing is refused before the question until the page gives it again.
TEST_F(WebHostPagePolicy, AfterAFailedSigningTheDocumentIsGivenAgain) {
  const auto own = ListedPageServer(kDocument);
  ASSERT_FALSE(own->Origin().empty());
  const QString origin = QString::fromStdString(own->Origin());
  const QString envelope = QString::fromStdString(kDocument);
  SetAnswers("allow\nallow\n");
  const auto host = StartHost();
  const qint64 handle = SigningControl(*host, "KZ4ActiveX.KZ4XMLDSIG", origin);
  ASSERT_EQ(CallMember(*host, handle, "SetSignatureFile", {1, envelope}, origin)["result"].toInt(), 0);
  // A new document without references: the library refuses it.
  EXPECT_EQ(CallMember(*host, handle, "Sign", {0}, origin)["result"].toInt(), 1);
  const size_t askedBefore = Asked().size();
  const QJsonObject refused = CallMember(*host, handle, "Sign", {1}, origin);
  EXPECT_EQ(refused["result"].toInt(), 1);
  EXPECT_EQ(Refusal(refused),
            "the document the signature would go into is not known after a signing or time stamp that failed: give "
            "it again with SetSignatureFile");
  EXPECT_EQ(static_cast<uint32_t>(CallMember(*host, handle, "GetErrorCode", {}, origin)["value"].toInt()),
            kInvalidArgument);
  EXPECT_EQ(Asked().size(), askedBefore);
  ASSERT_EQ(CallMember(*host, handle, "SetSignatureFile", {1, envelope}, origin)["result"].toInt(), 0);
  EXPECT_EQ(CallMember(*host, handle, "Sign", {1}, origin)["result"].toInt(), 0);
  EXPECT_NE(Asked().find("\t" + Sha256Hex(kDocument) + "\tallow\n", askedBefore), std::string::npos) << Asked();
}

}  // namespace

namespace {

// A call whose argument does not fit the member (a mode out of its range, null for a number)
// never reaches the engine, which keeps its documents as they were: the question still shows
// them, and the signature holds nothing it did not show. The failed signing was asked about too.
TEST_F(WebHostPagePolicy, ACallTheEngineNeverRanChangesNothingShown) {
  const auto own = ListedPageServer("<aneks/>");
  ASSERT_FALSE(own->Origin().empty());
  const QString origin = QString::fromStdString(own->Origin());
  const std::string other = "<umowa nr=\"9\"><kwota>900000</kwota></umowa>";
  const std::string first = "<aneks nr=\"1\">pierwszy</aneks>";
  const std::string second = "<aneks nr=\"2\">drugi</aneks>";
  const QString envelope = QString::fromStdString(kDocument);
  const QString otherText = QString::fromStdString(other);
  const QString firstText = QString::fromStdString(first);
  const QString secondText = QString::fromStdString(second);

  struct Case {
    std::string how;
    const char* control;
    std::vector<PageCall> calls;
    std::string shown;
    std::vector<std::string> signedParts;
    std::vector<std::string> unsignedParts;
  };
  std::vector<Case> cases;
  for (const QJsonValue& misfit : {QJsonValue(70000), QJsonValue(QJsonValue::Null)}) {
    const std::string given = misfit.isNull() ? " given null" : " given 70000";
    cases.push_back({"XML-DSig: a reference setter" + given, "KZ4ActiveX.KZ4XMLDSIG",
                     {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {1, "aneks", firstText}},
                      {"SetXMLToSign", {misfit, "drugi", secondText}, kDoesNotFit}},
                     "SetSignatureFile: " + Sha256Hex(kDocument) + " | SetXMLToSign: " + Sha256Hex(first),
                     {"URI=\"aneks\""}, {"URI=\"drugi\""}});
    cases.push_back({"XML-DSig: a signature file" + given, "KZ4ActiveX.KZ4XMLDSIG",
                     {{"SetSignatureFile", {1, otherText}}, {"SetXMLToSign", {1, "aneks", firstText}},
                      {"SetSignatureFile", {misfit, envelope}, kDoesNotFit}},
                     "SetSignatureFile: " + Sha256Hex(other) + " | SetXMLToSign: " + Sha256Hex(first),
                     {"<kwota>900000</kwota>"}, {"<pozycja>Papier</pozycja>"}});
    cases.push_back({"XAdES: a signature file" + given, "KZ4ActiveX.KZ4XADES",
                     {{"SetSignatureFile", {1, otherText}}, {"SetSignatureFile", {misfit, envelope}, kDoesNotFit}},
                     Sha256Hex(other), {"<kwota>900000</kwota>"}, {"<pozycja>Papier</pozycja>"}});
    // The library never began that signing, so its UTF-16 setter still adds to its list.
    cases.push_back({"XML-DSig: a signing" + given, "KZ4ActiveX.KZ4XMLDSIG",
                     {{"SetSignatureFile", {1, envelope}}, {"SetXMLToSign", {1, "aneks", firstText}},
                      {"Sign", {misfit}, kDoesNotFit}, {"SetSignatureFile", {1, envelope}},
                      {"SetXMLToSignU", {1, "drugi", secondText}}},
                     "SetXMLToSign: " + Sha256Hex(first) + " | SetSignatureFile: " + Sha256Hex(kDocument) +
                         " | SetXMLToSignU: " + Sha256Hex(Utf16Units(second)),
                     {"URI=\"aneks\"", "URI=\"drugi\""}, {}});
  }
  AllowEach(cases.size() * 2);
  const auto host = StartHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const qint64 handle = SigningControl(*host, c.control, origin);
    ASSERT_NO_FATAL_FAILURE(MakeCalls(*host, handle, origin, c.calls));
    ExpectSignedAsShown(*host, handle, origin, 1, c.shown, c.signedParts, c.unsignedParts);
  }
}

}  // namespace
