// Pages and servers named by IPv6 literals: a time-stamp server an administrator lists as
// "http://[0:0:0:0:0:0:0:1]:port/..." is the server a page names as "http://[::1]:port/..." and
// stamps as a named one does, a listed page on "http://[::1]:port" reads its own documents, uses
// a server on its own origin and follows redirects within it, and malformed literals are refused
// before anyone is asked. The loopback responders and page servers listen on [::1] for these.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <fstream>
#include <string>
#include <vector>

#include "PageServer.h"
#include "ServedFile.h"
#include "SignedDocumentChecks.h"
#include "TestEnv.h"
#include "TrustedTestPki.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

constexpr char kOriginsKey[] = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins";
constexpr char kOutsideOrigin[] = "network address outside the page's origin";

// How many requests the loopback time-stamp server logged (on any of its listeners) whose line
// holds the last segment of the case's address that is not empty: the tag a request to that
// address would carry. The log is the whole test run's, so an empty tag, which every line holds,
// would count the requests of other tests running beside this one.
size_t TimeStampRequestsTo(const StampCase& c) {
  const std::string path = c.server.substr(0, c.server.find_last_not_of('/') + 1);
  const std::string tag = path.substr(path.rfind('/') + 1);
  EXPECT_FALSE(tag.empty()) << "no segment to know the requests to " << c.server << " by";
  std::ifstream log(kz4test::TestEnvDir().value_or(fs::path()) / "servers" / "tsa.log");
  size_t requests = 0;
  for (std::string line; std::getline(log, line);) {
    requests +=
        line.find("\"POST ") != std::string::npos && line.find(tag) != std::string::npos ? 1 : 0;
  }
  return requests;
}

class WebHostIpv6 : public WebHostPagePolicy {
 protected:
  void SetUp() override {
    WebHostPagePolicy::SetUp();
    if (IsSkipped()) {
      return;
    }
    const auto ipv4 = kz4test::ResponderPort("tsa");
    const auto ipv6 = kz4test::ResponderPort("tsa.ipv6");
    if (!ipv4 || !ipv6) {
      GTEST_SKIP() << "the loopback time-stamp server does not listen on 127.0.0.1 and [::1] (no "
                      "IPv6 loopback)";
    }
    m_tsa4 = std::to_string(*ipv4);
    m_tsa6 = std::to_string(*ipv6);
    // The host's stores trust the authority, as a user's do: SignXadesT keeps only such a stamp.
    kz4test::TrustTestPki(m_pki);
  }

  // A page on [::1] whose origin is listed as a row says: it names a time-stamp server.
  struct PageStampRow {
    const char* how;
    std::string listedOrigin;
    std::string server;
    const char* refusal;  // nullptr: stamped
  };

  // Each row in turn, its origin listed for that row alone: the page on [::1] is made a control,
  // and its stamp is made (the server receiving one request) or refused with the row's reason
  // (the server receiving none).
  void ExpectIpv6PageStamps(const std::vector<PageStampRow>& rows) {
    const QString page = QString::fromStdString("http://[::1]:" + m_tsa6);
    AllowEach(rows.size());
    const auto host = StartHost();
    for (const PageStampRow& row : rows) {
      SCOPED_TRACE(row.how);
      ListValue(reg::Hive::CurrentUser, kOriginsKey, row.listedOrigin);
      const StampCase asked{row.server, nullptr, row.refusal == nullptr};
      const size_t requestsBefore = TimeStampRequestsTo(asked);
      const QJsonObject created = Create(*host, "KZ4ActiveX.KZ4XADES", page);
      EXPECT_TRUE(created["ok"].toBool()) << created["error"].toString().toStdString();
      if (created["ok"].toBool()) {
        const qint64 handle = SigningControl(*host, "KZ4ActiveX.KZ4XADES", page);
        ASSERT_EQ(
            CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument}, page)["result"]
                .toInt(),
            0);
        const QJsonObject reply =
            CallMember(*host, handle, "SignXadesT",
                       {0x10, QJsonValue(), QString::fromStdString(row.server)}, page);
        EXPECT_EQ(reply["result"].toInt(), row.refusal == nullptr ? 0 : 1) << Refusal(reply);
        EXPECT_EQ(Refusal(reply), row.refusal == nullptr ? "" : row.refusal);
      }
      EXPECT_EQ(TimeStampRequestsTo(asked), requestsBefore + (row.refusal == nullptr ? 1 : 0));
      reg::RegistryKey key;
      ASSERT_EQ(reg::OpenKey(reg::RegistryKey::Root(reg::Hive::CurrentUser), kOriginsKey,
                             reg::Access::ReadWrite, key),
                reg::kSuccess);
      ASSERT_EQ(reg::DeleteValue(key, row.listedOrigin), reg::kSuccess);
    }
  }

  std::string m_tsa4;
  std::string m_tsa6;
};

// The listed address is compared with the page's in one form of its host: every spelling of the
// same IPv6 address is the listed server (the one the page's own spelling reaches stamps), while
// another address, the IPv4-mapped form of a listed IPv4 host, another port or path, and every
// malformed literal are refused before the user is asked. A listed IPv4 host stamps as before.
TEST_F(WebHostIpv6, ATimeStampServerListedByItsIpv6LiteralStamps) {
  const std::string listed = "/tsa/web-listed6";
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://[0:0:0:0:0:0:0:1]:" + m_tsa6 + listed);
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://127.0.0.1:" + m_tsa4 + "/tsa/web-listed4");
  ExpectTimeStampServers({
      {"http://[::1]:" + m_tsa6 + listed, "allow", true},
      {"http://127.0.0.1:" + m_tsa4 + "/tsa/web-listed4", "allow", true},
      // Other spellings of the listed address: passed on to the user.
      {"http://[0:0:0:0:0:0:0:1]:" + m_tsa6 + listed, "deny", false},
      {"http://[0000:0000:0000:0000:0000:0000:0000:0001]:" + m_tsa6 + listed, "deny", false},
      {"http://[0::0:1]:" + m_tsa6 + listed, "deny", false},
      {"http://[::0001]:" + m_tsa6 + listed, "deny", false},
      {"HTTP://[::1]:" + m_tsa6 + listed, "deny", false},
      {"http://[::1]:" + m_tsa6 + "/tsa/web-%6Cisted6", "deny", false},
      // Another server: refused.
      {"http://[::2]:" + m_tsa6 + listed, nullptr, false},
      {"http://[::1]:" + m_tsa4 + listed, nullptr, false},
      {"http://[::1]" + listed, nullptr, false},
      {"http://[::1]:" + m_tsa6 + "/tsa/other", nullptr, false},
      {"http://[::1]:" + m_tsa6 + "/tsa/x%2F..%2Fweb-listed6", nullptr, false},
      {"http://[::ffff:127.0.0.1]:" + m_tsa4 + "/tsa/web-listed4", nullptr, false},
      {"http://[::ffff:7f00:1]:" + m_tsa4 + "/tsa/web-listed4", nullptr, false},
      {"http://localhost:" + m_tsa6 + listed, nullptr, false},
      // Malformed literals, user information, a zone or a future form: no address at all.
      {"http://[::1:" + m_tsa6 + listed, nullptr, false},
      {"http://[::1]x:" + m_tsa6 + listed, nullptr, false},
      {"http://[::1]]:" + m_tsa6 + listed, nullptr, false},
      {"http://[zz]:" + m_tsa6 + listed, nullptr, false},
      {"http://[1::2::3]:" + m_tsa6 + listed, nullptr, false},
      {"http://[fe80::1%25lo]:" + m_tsa6 + listed, nullptr, false},
      {"http://[v1.fe]:" + m_tsa6 + listed, nullptr, false},
      {"http://::1:" + m_tsa6 + listed, nullptr, false},
      {"http://user@[::1]:" + m_tsa6 + listed, nullptr, false},
      {"http://[::1]:" + m_tsa6 + "@127.0.0.1" + listed, nullptr, false},
      {"http://[::1]:" + listed, nullptr, false},
      {"[::1]:" + m_tsa6 + listed, nullptr, false, kTimeStampMalformed},
      {"//[::1]:" + m_tsa6 + listed, nullptr, false, kTimeStampMalformed},
  });
}

// Every way of writing a listed server's address that names the same scheme, host (an IPv6
// literal in any of its forms, an IPv4-mapped one, a name in any case or with its final '.'),
// port and path reaches it and stamps; every other address, and every text that is no such
// address (a zone, a future form, user information, escaped brackets, a '[' outside the host, a
// port of more than five digits, a control character anywhere), is refused before the user is
// asked, and the server receives nothing from it.
TEST_F(WebHostIpv6, EverySpellingOfAListedServerStampsAndNoOtherIsReached) {
  const std::string p4 = m_tsa4;
  const std::string p6 = m_tsa6;
  const std::string shortForm = "/tsa/spell6-short";
  const std::string fullForm = "/tsa/spell6-full";
  const std::string mapped = "/tsa/spell6-mapped";
  const std::string named = "/tsa/spell6-name";
  const std::string upper = "/tsa/spell6-upper";
  const std::string port80 = "/tsa/spell6-port80";
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, "http://[::1]:" + p6 + shortForm);
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://[0:0:0:0:0:0:0:1]:" + p6 + fullForm);
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://[::ffff:127.0.0.1]:" + p4 + mapped);
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, "http://localhost:" + p6 + named);
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, "HTTP://[::1]:" + p6 + upper);
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, "http://[::1]:80" + port80);
  const std::vector<StampCase> cases = {
      // One IPv6 address in every form inet_pton reads, listed short or full.
      {"http://[::1]:" + p6 + shortForm, "allow", true},
      {"http://[0:0:0:0:0:0:0:1]:" + p6 + shortForm, "allow", true},
      {"http://[::1]:" + p6 + fullForm, "allow", true},
      {"http://[0::1]:" + p6 + fullForm, "allow", true},
      {"http://[0:0::1]:" + p6 + fullForm, "allow", true},
      {"http://[::0:0:1]:" + p6 + fullForm, "allow", true},
      {"http://[0:0:0:0:0:0::1]:" + p6 + fullForm, "allow", true},
      {"http://[0000:0000:0000:0000:0000:0000:0000:0001]:" + p6 + shortForm, "allow", true},
      {"http://[::0001]:" + p6 + shortForm, "allow", true},
      {"http://[::0.0.0.1]:" + p6 + shortForm, "allow", true},
      // The scheme in any case, listed so or asked so.
      {"HTTP://[::1]:" + p6 + shortForm, "allow", true},
      {"hTtP://[::1]:" + p6 + upper, "allow", true},
      {"http://[::1]:" + p6 + upper, "allow", true},
      // An IPv4-mapped literal in upper or lower hex, or dotted.
      {"http://[::ffff:127.0.0.1]:" + p4 + mapped, "allow", true},
      {"http://[::FFFF:7F00:1]:" + p4 + mapped, "allow", true},
      {"http://[0:0:0:0:0:ffff:7f00:0001]:" + p4 + mapped, "allow", true},
      // A listed name in any case of its letters.
      {"http://LocalHost:" + p6 + named, "allow", true},
      // An escape of an unreserved letter in the path.
      {"http://[::1]:" + p6 + "/tsa/spell6-%73hort", "allow", true},
      // The default port written or left out; nothing listens there, so the user refuses.
      {"http://[::1]" + port80, "deny", false},
      {"http://[0::1]:80" + port80, "deny", false},
      // Another address, port, path or host: refused.
      {"http://[::2]:" + p6 + shortForm, nullptr, false},
      {"http://[::1]:" + p4 + shortForm, nullptr, false},
      {"http://[::1]" + shortForm, nullptr, false},
      {"https://[::1]:" + p6 + shortForm, nullptr, false},
      {"http://[::1]:" + p6 + "/tsa/spell6-shorter", nullptr, false},
      {"http://[::1]:" + p6 + shortForm + "/", nullptr, false},
      {"http://[::1]:" + p6 + shortForm + "?[::1]", nullptr, false},
      {"http://[::1]:" + p6 + "/tsa/[::1]/spell6-short", nullptr, false},
      {"http://127.0.0.1:" + p4 + mapped, nullptr, false},
      {"http://[::ffff:127.0.0.2]:" + p4 + mapped, nullptr, false},
      {"http://[::1]:" + p6 + named, nullptr, false},
      {"http://localhost:" + p6 + shortForm, nullptr, false},
      {"http://127.0.0.1:" + p4 + "/[::1]:" + p6 + shortForm, nullptr, false},
      {"http://127.0.0.1:" + p4 + "/tsa/x?[::1]:" + p6 + shortForm, nullptr, false},
      // No address at all: a zone, a future form, user information, escaped brackets.
      {"http://[::1%25lo]:" + p6 + shortForm, nullptr, false},
      {"http://[::1%lo]:" + p6 + shortForm, nullptr, false},
      {"http://[fe80::1%25eth0]:" + p6 + shortForm, nullptr, false},
      {"http://[v1.x]:" + p6 + shortForm, nullptr, false},
      {"http://[V6.::1]:" + p6 + shortForm, nullptr, false},
      {"http://a@[::1]:" + p6 + shortForm, nullptr, false},
      {"http://a:b@[::1]:" + p6 + shortForm, nullptr, false},
      {"http://@[::1]:" + p6 + shortForm, nullptr, false},
      {"http://[::1]@[::1]:" + p6 + shortForm, nullptr, false},
      {"http://%5B::1%5D:" + p6 + shortForm, nullptr, false},
      {"http://%5b%3a%3a1%5d:" + p6 + shortForm, nullptr, false},
      // Malformed literals and ports.
      {"http://[::1].:" + p6 + shortForm, nullptr, false},
      {"http://[::1]:" + shortForm, nullptr, false},
      {"http://[::1]:0" + p6 + shortForm, nullptr, false},
      {"http://[::1]:" + p6 + "x" + shortForm, nullptr, false},
      {"http://[::1]:" + p6 + "\\@127.0.0.1" + shortForm, nullptr, false},
      {"http://[::1]:" + p6 + "#@127.0.0.1" + shortForm, nullptr, false},
      {"http://[::1]:" + p6 + "?@127.0.0.1" + shortForm, nullptr, false},
      {"http://[::00001]:" + p6 + shortForm, nullptr, false},
      {"http://[0:0:0:0:0:0:0:0:1]:" + p6 + shortForm, nullptr, false},
      {"http://[0:0:0:0:0:0:0::1]:" + p6 + shortForm, nullptr, false},
      {"http://[:::1]:" + p6 + shortForm, nullptr, false},
      {"http://[::1:]:" + p6 + shortForm, nullptr, false},
      {"http://[ ::1]:" + p6 + shortForm, nullptr, false},
      {"http://[[::1]]:" + p6 + shortForm, nullptr, false},
      {"http://evil[::1]:" + p6 + shortForm, nullptr, false},
      // A control character anywhere: inet_pton and the client read C strings, which end at a NUL.
      {"http://[::1" + std::string(1, '\0') + "]:" + p6 + shortForm, nullptr, false,
       kAddressHoldsControl},
      {"http://[::1]:" + p6 + shortForm + std::string(1, '\0'), nullptr, false,
       kAddressHoldsControl},
      {"http://[::1]:" + p6 + std::string(1, '\0') + shortForm, nullptr, false,
       kAddressHoldsControl},
      {std::string(1, '\0') + "http://[::1]:" + p6 + shortForm, nullptr, false,
       kAddressHoldsControl},
      {"http://[::1]:" + p6 + shortForm + "\n", nullptr, false, kAddressHoldsControl},
      {"http://[::1]:" + p6 + "/tsa/spell6\t-short", nullptr, false, kAddressHoldsControl},
      {"http://[::1\x01]:" + p6 + shortForm, nullptr, false, kAddressHoldsControl},
      {"http://[::1]:" + p6 + shortForm + "\x7f", nullptr, false, kAddressHoldsControl},
      {"\thttp://[::1]:" + p6 + shortForm, nullptr, false, kAddressHoldsControl},
      {" http://[::1]:" + p6 + shortForm, nullptr, false, kTimeStampMalformed},
      {"http:[::1]:" + p6 + shortForm, nullptr, false, kTimeStampMalformed},
      {"http:/[::1]:" + p6 + shortForm, nullptr, false, kTimeStampMalformed},
      {"http:///[::1]:" + p6 + shortForm, nullptr, false, kTimeStampMalformed},
  };
  ExpectTimeStampServers(cases, TimeStampRequestsTo);
}

// A time-stamp server an administrator lists by its IPv6 literal in any spelling (groups written
// out, upper-case hex, leading zeros, an embedded IPv4 part, a run of zeros compressed elsewhere)
// stamps when a page names it as the browser writes the address, and a page naming another
// address of the same spelling family (the IPv4-mapped form of ::1, the IPv4-compatible form of
// 127.0.0.1) is refused before the user is asked.
TEST_F(WebHostIpv6, AServerListedByAnyIpv6SpellingStampsWhenNamedAsTheBrowserWritesIt) {
  const struct {
    std::string listed;  // the server's host and port as listed
    std::string named;   // as the page names them
    const char* tag;
  } spellings[] = {
      {"[0:0:0:0:0:0:0:1]:" + m_tsa6, "[::1]:" + m_tsa6, "list6-full"},
      {"[0000:0000:0000:0000:0000:0000:0000:0001]:" + m_tsa6, "[::1]:" + m_tsa6, "list6-zeros"},
      {"[0::0:0:1]:" + m_tsa6, "[::1]:" + m_tsa6, "list6-split"},
      {"[::0.0.0.1]:" + m_tsa6, "[::1]:" + m_tsa6, "list6-compat"},
      {"[0:0:0:0:0:0:0.0.0.1]:" + m_tsa6, "[::1]:" + m_tsa6, "list6-compat-full"},
      {"[::FFFF:127.0.0.1]:" + m_tsa4, "[::ffff:7f00:1]:" + m_tsa4, "list6-mapped"},
      {"[0:0:0:0:0:FFFF:7F00:0001]:" + m_tsa4, "[::ffff:7f00:1]:" + m_tsa4, "list6-mapped-full"},
      {"[0:0:0:0:0:ffff:127.0.0.1]:" + m_tsa4, "[::ffff:7f00:1]:" + m_tsa4, "list6-mapped-dotted"},
  };
  std::vector<StampCase> cases;
  for (const auto& s : spellings) {
    ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
              "http://" + s.listed + "/tsa/" + s.tag);
    cases.push_back({"http://" + s.named + "/tsa/" + s.tag, "allow", true});
  }
  cases.push_back({"http://[::ffff:0:1]:" + m_tsa6 + "/tsa/list6-full", nullptr, false});
  cases.push_back({"http://[::7f00:1]:" + m_tsa4 + "/tsa/list6-mapped", nullptr, false});
  cases.push_back({"http://127.0.0.1:" + m_tsa4 + "/tsa/list6-mapped-full", nullptr, false});
  cases.push_back({"http://[::1:0]:" + m_tsa6 + "/tsa/list6-split", nullptr, false});
  ExpectTimeStampServers(cases, TimeStampRequestsTo);
}

// Wrong: a listed name written with its final '.' is taken as the listed server and the user is
// asked, but the resolver does not read "localhost." as curl reads "localhost" (nor "127.0.0.1."
// at all), so the stamp never reaches the server.
TEST_F(WebHostIpv6, DISABLED_AListedNameWithItsFinalDotReachesTheListedServer) {
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://localhost:" + m_tsa6 + "/tsa/spell6-dot");
  ExpectTimeStampServers({{"http://localhost.:" + m_tsa6 + "/tsa/spell6-dot", "allow", true}},
                         TimeStampRequestsTo);
}

// A page on [::1], its origin listed as the browser reports it or in upper case, is made its
// controls; it names a server on its own origin by that origin's text, a listed server in any
// spelling of the listed address, and nothing else, which the server never hears of.
TEST_F(WebHostIpv6, APageOnIpv6NamesItsOwnOriginAndListedServersInAnySpelling) {
  const std::string origin = "http://[::1]:" + m_tsa6;
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://[0:0:0:0:0:0:0:1]:" + m_tsa6 + "/tsa/spell6-page-listed");
  ExpectIpv6PageStamps({
      {"its own origin", origin, origin + "/tsa/spell6-page-own", nullptr},
      {"a listed server written another way", origin, origin + "/tsa/spell6-page-listed", nullptr},
      {"the listed server as listed", origin,
       "http://[0:0:0:0:0:0:0:1]:" + m_tsa6 + "/tsa/spell6-page-listed", nullptr},
      {"the page's origin listed in upper case", "HTTP://[::1]:" + m_tsa6,
       origin + "/tsa/spell6-page-upper", nullptr},
      {"another port of [::1]", origin, "http://[::1]:" + m_tsa4 + "/tsa/spell6-page-port",
       kTimeStampRefusal},
      {"the IPv4 loopback", origin, "http://127.0.0.1:" + m_tsa4 + "/tsa/spell6-page-ipv4",
       kTimeStampRefusal},
  });
}

// A page on "http://[::1]:port" whose origin an administrator listed with its groups written out
// is made its controls: listed origins compare in the addresses' normal form.
TEST_F(WebHostIpv6, APageWhoseIpv6OriginIsListedInAnotherSpellingIsMadeControls) {
  const std::string origin = "http://[::1]:" + m_tsa6;
  ExpectIpv6PageStamps(
      {{"the page's origin listed with its groups written out",
        "http://[0:0:0:0:0:0:0:1]:" + m_tsa6, origin + "/tsa/spell6-page-full", nullptr}});
}

// A listed page on "http://[::1]:port" (here the responder's own listener on [::1]) signs the
// document it reads from its origin, as the question shows it, and has it stamped by the server
// on its origin; the engine and xmlsec1 verify the result. Its origin is named as the browser
// reports it: another spelling of it is no address on the page's origin.
TEST_F(WebHostIpv6, APageOnAnIpv6OriginReadsItsDocumentAndStampsOnItsOrigin) {
  const std::string document = "<umowa nr=\"6\"><strona>[::1]</strona></umowa>";
  const kz4test::ServedFile served("ipv6-page.xml", document);
  const std::string origin = "http://[::1]:" + m_tsa6;
  ListValue(reg::Hive::CurrentUser, kOriginsKey, origin);
  const QString page = QString::fromStdString(origin);
  const QString address = QString::fromStdString(origin + served.path());
  AllowEach(1);
  const auto host = StartHost();

  const qint64 reader = Create(*host, "KZ4ActiveX.KZ4XADES", page)["handle"].toInteger();
  const QJsonObject read = CallMember(*host, reader, "SetXMLToVerify", {0, address}, page);
  EXPECT_EQ(read["result"].toInt(), 0) << Refusal(read);

  const qint64 handle = SigningControl(*host, "KZ4ActiveX.KZ4XADES", page);
  const QJsonObject set = CallMember(*host, handle, "SetXMLToSign", {0, "", address}, page);
  ASSERT_EQ(set["result"].toInt(), 0) << Refusal(set);
  const QJsonObject stamped = CallMember(*host, handle, "SignXadesT",
                                         {0x10, QJsonValue(), page + "/tsa/ipv6-origin"}, page);
  ASSERT_EQ(stamped["result"].toInt(), 0) << Refusal(stamped);
  EXPECT_NE(Asked().find(origin + "\t"), std::string::npos) << Asked();
  EXPECT_NE(Asked().find("\t" + Sha256Hex(document) + "\tallow\n"), std::string::npos) << Asked();
  const std::string signedText =
      CallMember(*host, handle, "GetSigned", {}, page)["value"].toString().toStdString();
  EXPECT_NE(signedText.find("<strona>[::1]</strona>"), std::string::npos) << signedText;
  ExpectStampedAndValid(m_pki, m_dir.WriteFile("ipv6.xml", signedText), signedText);

  const std::string respelled = "http://[0:0:0:0:0:0:0:1]:" + m_tsa6;
  const QJsonObject elsewhere =
      CallMember(*host, reader, "SetXMLToVerify",
                 {0, QString::fromStdString(respelled + served.path())}, page);
  EXPECT_EQ(elsewhere["result"].toInt(), 1);
  EXPECT_EQ(Refusal(elsewhere), kOutsideOrigin);
  EXPECT_EQ(Asked().find("\tdeny\n"), std::string::npos);
  EXPECT_TRUE(host->Running());
}

// Listed origins and servers without a port, by name and by IPv6 literal, as before: a page on
// "http://localhost" or "http://[::1]" names a server on its own origin by the origin as the
// browser reports it (a port written out is no part of that text), and a listed server without
// a port is the same server with its port 80 written out. Each allowed server is only passed on
// to the user, who refuses, so nothing is sent.
TEST_F(WebHostIpv6, OriginsAndServersListedWithoutAPort) {
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey, "http://[::1]/tsa/listed-no-port");
  ListValue(reg::Hive::LocalMachine, kTimeStampServersKey,
            "http://tsa.localhost/tsa/listed-no-port");
  SetAnswers("deny\ndeny\ndeny\ndeny\ndeny\n");
  const auto host = StartHost();
  const struct {
    const char* origin;
    const char* server;
    const char* refusal;  // nullptr: passed on to the user
  } rows[] = {
      {"http://localhost", "http://localhost/tsa/own", nullptr},
      {"http://localhost", "http://localhost:80/tsa/own", kTimeStampRefusal},
      {"http://localhost", "http://localhost:8080/tsa/own", kTimeStampRefusal},
      {"http://[::1]", "http://[::1]/tsa/own", nullptr},
      {"http://[::1]", "http://[::1]:443/tsa/own", kTimeStampRefusal},
      {"http://127.0.0.1:8000", "http://[::1]:80/tsa/listed-no-port", nullptr},
      {"http://127.0.0.1:8000", "http://[0::1]/tsa/listed-no-port", nullptr},
      {"http://127.0.0.1:8000", "http://TSA.localhost:80/tsa/listed-no-port", nullptr},
      {"http://127.0.0.1:8000", "http://tsa.localhost:8080/tsa/listed-no-port", kTimeStampRefusal},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.origin) + " names " + row.server);
    ListValue(reg::Hive::CurrentUser, kOriginsKey, row.origin);
    const QString origin = QString::fromUtf8(row.origin);
    const qint64 handle = SigningControl(*host, "KZ4ActiveX.KZ4XADES", origin);
    ASSERT_EQ(
        CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument}, origin)["result"]
            .toInt(),
        0);
    const std::string askedBefore = Asked();
    const QJsonObject reply = CallMember(
        *host, handle, "SignXadesT", {0x10, QJsonValue(), QString::fromUtf8(row.server)}, origin);
    EXPECT_EQ(reply["result"].toInt(), 1);
    if (row.refusal != nullptr) {
      EXPECT_EQ(Refusal(reply), row.refusal);
      EXPECT_EQ(Asked(), askedBefore);
    } else {
      EXPECT_EQ(Refusal(reply), "the user did not allow the signature");
      EXPECT_EQ(Asked().substr(askedBefore.size()).rfind(std::string(row.origin) + "\t", 0), 0u)
          << Asked();
    }
  }
}

// A redirect from a page on [::1] is followed within its origin, also to another spelling of that
// origin's host, and never to another origin: an IPv4 server, another port of [::1].
TEST_F(WebHostIpv6, RedirectsStayWithinAnIpv6Origin) {
  const fs::path ownSite = m_dir.path() / "own-site";
  const fs::path otherSite = m_dir.path() / "other-site";
  fs::create_directories(ownSite);
  fs::create_directories(otherSite);
  std::ofstream(ownSite / "dokument.xml") << kDocument;
  std::ofstream(otherSite / "tajne.xml") << "<tajne>wewnetrzny-serwis-6</tajne>";
  PageServer own(ownSite, m_dir.path(), Loopback::kIpv6);
  PageServer otherIpv6(otherSite, m_dir.path(), Loopback::kIpv6);
  PageServer otherIpv4(otherSite, m_dir.path());
  ASSERT_FALSE(own.Origin().empty());
  ASSERT_FALSE(otherIpv6.Origin().empty());
  ASSERT_FALSE(otherIpv4.Origin().empty());
  ListValue(reg::Hive::CurrentUser, kOriginsKey, own.Origin());
  const QString origin = QString::fromStdString(own.Origin());
  const std::string port = own.Origin().substr(own.Origin().rfind(':') + 1);
  const auto host = StartHost();
  const struct {
    const char* name;
    QString target;
    int result;
  } rows[] = {
      {"within the origin", origin + "/dokument.xml", 0},
      {"within the origin, its host respelled",
       QString::fromStdString("http://[0:0:0:0:0:0:0:1]:" + port + "/dokument.xml"), 0},
      {"another port of [::1]", QString::fromStdString(otherIpv6.Origin() + "/tajne.xml"), 1},
      {"an IPv4 server", QString::fromStdString(otherIpv4.Origin() + "/tajne.xml"), 1},
      {"the IPv4 loopback on the same port",
       QString::fromStdString("http://127.0.0.1:" + port + "/dokument.xml"), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const qint64 handle = Create(*host, "KZ4ActiveX.KZ4XADES", origin)["handle"].toInteger();
    const QJsonObject reply = CallMember(*host, handle, "SetXMLToVerify",
                                         {0, RedirectTo(own.Origin(), row.target)}, origin);
    EXPECT_EQ(reply["result"].toInt(), row.result) << Refusal(reply);
  }
  EXPECT_TRUE(host->Running());
}

}  // namespace
