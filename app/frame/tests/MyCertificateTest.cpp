// The certificate listing and the held certificate's texts over a store of the test's own: the
// test PKI's certificates and certificates made here, compared with what the openssl command
// says about them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChooserTestStore.h"
#include "CurrentScreenTexts.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "KZ4XAdES.h"
#include "LanguageTextLists.h"
#include "LoadLanguageTexts.h"
#include "MadeCertificates.h"
#include "MyCertificate.h"
#include "ProgramValues.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "ScriptedDialogServices.h"
#include "SelectLanguage.h"
#include "StoreLocations.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "Utf.h"

namespace {

namespace fs = std::filesystem;
using frametest::CertificateRecipe;
using frametest::MakeCertificate;
using frametest::PlaceInStore;

// The class under test works in UTF-16, while openssl's answers and the literals here are UTF-8. U
// converts what goes in, N what comes out, so most texts are compared as UTF-8.
std::u16string U(const std::string& text) { return kz4::text::ToUtf16(text); }
std::string N(const std::u16string& text) { return kz4::text::ToUtf8(text); }

// The name carries no extension: "signer" reads signer.der in the PKI folder. The bytes are copied
// into a vector because SetCertificate takes one and a list entry's der is compared with one.
std::vector<uint8_t> PkiDer(const fs::path& pki, const std::string& name) {
  const std::string bytes = kz4test::ReadBytes(pki / (name + ".der"));
  return {bytes.begin(), bytes.end()};
}

// The issuer as "CN=...,O=...,C=..", the form the XAdES library gives.
std::string OpensslIssuerRfc2253(const fs::path& pki, const std::string& name) {
  // The RFC2253 option makes openssl print the most specific part first with bare commas, the
  // order GetIssuerName is expected to give. The "subject" field compared with GetCertificateName
  // runs the other way, with CN last.
  const kz4test::ProcessResult result =
      kz4test::RunProcess({"openssl", "x509", "-inform", "DER", "-in",
                           (pki / (name + ".der")).string(), "-noout", "-issuer", "-nameopt",
                           "RFC2253"});
  // openssl puts a label before the name, so the text after the first '=' is kept: "issuer=CN=X"
  // gives "CN=X". With no '=' at all, npos + 1 wraps to 0 and the whole output stays, which then
  // fails the comparison.
  std::string value = result.out.substr(result.out.find('=') + 1);
  // The output ends with a line break, LF or CR LF depending on the platform, and the name from
  // the class has none.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
    value.pop_back();
  }
  return value;
}

class MyCertificateTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The program folder is pointed at the folder of
  // the text data file before the texts are loaded, and the loaded texts are then shared by all
  // the tests here.
  static void SetUpTestSuite() {
    g_szProgramDir = U(fs::path(KZ4_TEXT_DAT).parent_path().string());
    LoadLanguageTexts();
  }

  // Each test gets folders of its own, made before the log is switched on because the log is read
  // back through them. Language 2 is the one StoreThatCannotBeOpened looks its message up in; the
  // last language is put back to -1 so that nothing carries over from the test before.
  void SetUp() override {
    m_folders = std::make_unique<frametest::FrameFolders>();
    g_nLanguage = 2;
    g_nLastLanguage = -1;
    SelectLanguage();
    kz4test::SwitchFrameLogOn();
  }

  // The start is a length taken earlier with LogSize, so a test sees only what it caused itself.
  // The log may only grow in between: substr throws when start lies past the end, and gives an
  // empty text when nothing was added.
  std::string LogSince(size_t start) const {
    return kz4test::FrameLogText(*m_folders).substr(start);
  }
  size_t LogSize() const { return kz4test::FrameLogText(*m_folders).size(); }
  // The texts of the log lines written since `start`, without their "hh:mm:ss " times.
  std::vector<std::string> LogLinesSince(size_t start) const {
    // Lines are split at CR LF, so a logged text that itself holds CR LF would come out as several
    // lines. LogLines therefore feeds its base64 in without line breaks.
    const std::string log = LogSince(start);
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find("\r\n", at);
      // A last line without its CR LF is not counted as a line.
      if (end == std::string::npos) {
        break;
      }
      // The time and its blank take 9 characters. For "12:34:56 end X" at 0 the CR LF is found at
      // 14, so the text starts at 9 and is 14 - 0 - 9 = 5 long: "end X".
      lines.push_back(log.substr(at + 9, end - at - 9));
      at = end + 2;
    }
    return lines;
  }

  std::unique_ptr<frametest::FrameFolders> m_folders;
  ScriptedDialogServices m_dialogs;
  // Declared after m_dialogs on purpose: members are destroyed in reverse order, so the guard goes
  // first and never refers to scripted services that are already gone.
  ScopedDialogServices m_installed{m_dialogs};
};

// "MY", "CA" and "ROOT" list every certificate they hold, in store order, with or without a key
// and expired or not; the entry texts are what openssl reads from the same certificates.
TEST_F(MyCertificateTest, NamedStoresListEveryCertificateInOrder) {
  // The macro brings the name pki, the test PKI's folder, into scope, so it has to stand in the
  // test body ahead of everything that uses it.
  KZ4_REQUIRE_PKI(pki);
  // The four lists are the certificates of "MY", the names among them that get their key, then
  // "CA" and "ROOT". Only signer has a key here, and the expired one stands first, so any
  // filtering or sorting by the named listing would show.
  const kz4test::ChooserTestStore store(
      pki, {{"signer-expired", "tsa", "signer", "signer-notyet"}, {"signer"}, {"intermediate"},
            {"root"}});
  ASSERT_TRUE(store.Ok()) << store.Error();
  // The layout puts nothing in "ADDRESSBOOK", so that case shows that a store without certificates
  // gives an empty list and, by the last check of the test, no message to the user.
  const struct {
    const char* store;
    std::vector<std::string> names;
  } cases[] = {{"MY", {"signer-expired", "tsa", "signer", "signer-notyet"}},
               {"CA", {"intermediate"}},
               {"ROOT", {"root"}},
               {"ADDRESSBOOK", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    const std::vector<CertListEntry> list = MyCertificate::GetCertificates(U(c.store));
    // An ASSERT, since the loop below uses the list's index on c.names and would read past its end
    // if the list were longer.
    ASSERT_EQ(list.size(), c.names.size());
    for (size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(c.names[i]);
      const std::string issuerCn = kz4test::OpensslField(pki, c.names[i], "issuerCN");
      const std::string subject = kz4test::OpensslField(pki, c.names[i], "subject");
      // The list shows the common name alone. The openssl subject ends with its CN part, so what
      // follows the last "CN=" is taken: "O=Firma, CN=Ewa" gives "Ewa". A test certificate with a
      // part after its CN would break this.
      EXPECT_EQ(N(list[i].subject), subject.substr(subject.rfind("CN=") + 3));
      EXPECT_EQ(N(list[i].issuer), issuerCn);
      EXPECT_EQ(N(list[i].validTo), kz4test::OpensslField(pki, c.names[i], "shownenddate"));
      EXPECT_EQ(list[i].der, PkiDer(pki, c.names[i]));
    }
  }
  EXPECT_EQ(m_dialogs.AskedCount(), 0u);
}

// The signing list keeps what has a key the store finds and is valid now: no key, expired (also
// by one second), not yet valid and a key that belongs to another certificate are all left out.
TEST_F(MyCertificateTest, SigningListKeepsKeyedCertificatesValidNow) {
  KZ4_REQUIRE_PKI(pki);
  // Of these five, tsa and signer-revoked have no key, and signer-expired and signer-notyet have
  // one but fail on their dates, which leaves signer. The revoked certificate is out for want of a
  // key, so this test says nothing about revocation.
  const kz4test::ChooserStoreLayout layout = {
      {"signer-expired", "tsa", "signer", "signer-notyet", "signer-revoked"},
      {"signer-expired", "signer", "signer-notyet"},
      {},
      {}};
  const kz4test::ChooserTestStore store(pki, layout);
  ASSERT_TRUE(store.Ok()) << store.Error();
  // The two numbers are the start and end of validity in seconds from now: this one began an hour
  // ago and ended a second ago. Its key is placed with it, so the date alone must keep it out.
  const frametest::MadeCertificate expired =
      MakeCertificate({{{"CN", "Expired A Second Ago"}}, -3600, -1, {}});
  const frametest::MadeCertificate valid =
      MakeCertificate({{{"CN", "Valid Another Hour"}}, -3600, 3600, {}});
  const frametest::MadeCertificate foreignKey =
      MakeCertificate({{{"CN", "Someone Else's Key"}}, -3600, 3600, {}});
  ASSERT_TRUE(PlaceInStore("MY", expired.der, expired.key.get()));
  ASSERT_TRUE(PlaceInStore("MY", valid.der, valid.key.get()));
  // The certificate is stored with the key of `valid`, not its own. Checking merely that some key
  // is present would let it through; the key has to match the certificate.
  ASSERT_TRUE(PlaceInStore("MY", foreignKey.der, valid.key.get()));

  const std::vector<CertListEntry> list = MyCertificate::GetCertificates();
  // Store order is kept here too: signer came with the layout, and `valid` was placed after it.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].der, PkiDer(pki, "signer"));
  EXPECT_EQ(list[0].subject, u"Jan Kowalski");
  EXPECT_EQ(list[1].der, valid.der);
  EXPECT_EQ(list[1].subject, u"Valid Another Hour");
  // Five from the layout and three placed here make 8. This proves that the six missing from the
  // signing list were in the store and were filtered out.
  EXPECT_EQ(MyCertificate::GetCertificates(u"MY").size(), 8u);
  EXPECT_EQ(m_dialogs.AskedCount(), 0u);
}

// A store that cannot be opened gives an empty list; for the signing list the user is told with
// the store message of the current language first.
TEST_F(MyCertificateTest, StoreThatCannotBeOpened) {
  const kz4test::TempDir dir;
  // A plain file stands where a folder would be needed, so no "stores" folder can exist or be made
  // beneath it. This makes opening fail without touching access rights.
  const fs::path blocker = dir.WriteFile("not-a-folder", "x");
  kz4::certstore::SetStoreRoot(blocker / "stores");
  const size_t logStart = LogSize();
  EXPECT_TRUE(MyCertificate::GetCertificates(u"CA").empty());
  // Checked between the two calls, so that the one message counted later can only come from the
  // signing list.
  EXPECT_EQ(m_dialogs.AskedCount(), 0u);
  EXPECT_TRUE(MyCertificate::GetCertificates().empty());
  // The store root is set for the whole process. It is put back before the first ASSERT, which
  // would leave the test early and hand the broken root on to the tests that follow.
  kz4::certstore::SetStoreRoot(std::nullopt);

  const std::vector<ScriptedDialogServices::Asked> asked = m_dialogs.AskedSoFar();
  ASSERT_EQ(asked.size(), 1u);
  // Table 2 matches the language chosen in SetUp. Entry 0 is the message and entry 1 its caption.
  const ScreenTexts& texts = g_pLanguageTexts.Table(ScreenTextKind::CommonMessages, 2);
  // Without this, texts that failed to load would compare equal to an empty message and the check
  // would pass for nothing.
  ASSERT_FALSE(texts[0].text.empty());
  EXPECT_EQ(asked[0].message.text, texts[0].text);
  EXPECT_EQ(asked[0].message.caption, texts[1].text);
  EXPECT_EQ(asked[0].message.buttons, MessageButtons::Ok);
  EXPECT_EQ(asked[0].message.icon, MessageIcon::Information);
  EXPECT_EQ(asked[0].message.owner, nullptr);
  const std::string log = LogSince(logStart);
  const std::vector<std::string> lines = {
      "start MyCertificate::GetCertificates 1.28 CA\r\n",
      "end MyCertificate::GetCertificates 1.40 null\r\n",
      "start MyCertificate::GetCertificates 1.98 \r\n",
      "end MyCertificate::GetCertificates 1.110 null\r\n"};
  // Each search starts where the last line was found, so the four must appear in this order,
  // though other lines may stand between them. The ASSERT stops at the first one missing, because
  // a search from npos would find nothing more.
  size_t at = 0;
  for (const std::string& line : lines) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
  }
}

// List names are cut at 254 characters (never inside a character's surrogate pair); the held
// certificate's short names are not cut.
TEST_F(MyCertificateTest, ListNamesAreCutShortNamesAreNot) {
  const kz4test::TempDir dir;
  kz4::certstore::SetStoreRoot(dir.path() / "stores");
  kz4::certstore::SetSystemPartRoot(dir.path() / "system");
  // The character after the 253 letters takes two UTF-16 units, the 254th and 255th. A plain cut
  // at 254 would keep half of it, so the listed name is expected to stop at 253. The name has 253
  // + 2 + 40 = 295 units in all.
  const std::string longName = std::string(253, 'a') + "\xF0\x9F\x94\x91" + std::string(40, 'b');
  // Exactly at the limit, to show that 254 characters still pass whole.
  const std::string exactName(254, 'c');
  const frametest::MadeCertificate longCert = MakeCertificate({{{"CN", longName}}, -60, 3600, {}});
  const frametest::MadeCertificate exactCert = MakeCertificate({{{"CN", exactName}}, -60, 3600, {}});
  ASSERT_TRUE(PlaceInStore("CA", longCert.der, nullptr));
  ASSERT_TRUE(PlaceInStore("CA", exactCert.der, nullptr));
  const std::vector<CertListEntry> list = MyCertificate::GetCertificates(u"CA");
  // Both roots are put back before the checks, so that a failing ASSERT cannot leave them set for
  // other tests.
  kz4::certstore::SetStoreRoot(std::nullopt);
  kz4::certstore::SetSystemPartRoot(std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].subject, U(std::string(253, 'a')));
  // The made certificate names itself as issuer, so the same cut is expected in both columns.
  EXPECT_EQ(list[0].issuer, list[0].subject);
  EXPECT_EQ(list[1].subject, U(exactName));

  MyCertificate held;
  ASSERT_TRUE(held.SetCertificate(longCert.der));
  EXPECT_EQ(held.GetShortCertificateName(), U(longName));
  EXPECT_EQ(held.GetShortIssuerName(), U(longName));
}

// Times with their clock are shown on the computer's clock with its offset, in every zone; dates
// alone stay the certificate's UTC dates.
TEST_F(MyCertificateTest, TimesShownOnTheComputersClock) {
  KZ4_REQUIRE_PKI(pki);
  const std::string from = kz4test::OpensslField(pki, "signer", "startdate");
  const std::string to = kz4test::OpensslField(pki, "signer", "enddate");
  // The zones cover no offset, one far ahead of UTC, one behind it and one that is not a whole
  // number of hours. " UTC-0" is cut short so that it matches both -08:00 and -07:00, whichever is
  // in force on the certificate's date.
  const struct {
    const char* zone;
    const char* offset;  // in the certificate's months, which may fall in summer
  } zones[] = {{"UTC", " UTC"},
               {"Pacific/Kiritimati", " UTC+14:00"},
               {"America/Los_Angeles", " UTC-0"},
               {"Asia/Kathmandu", " UTC+05:45"}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.zone);
    // tzset must follow each change of TZ, or the C library may keep the earlier zone. The
    // variable is restored when this object goes at the end of each pass, so tzset is called once
    // more after the loop.
    const kz4test::ScopedEnv tz("TZ", std::string(z.zone));
    ::tzset();
    MyCertificate held;
    ASSERT_TRUE(held.SetCertificate(PkiDer(pki, "signer")));
    // openssl's shown dates are asked for inside the loop because the expected text changes with
    // the zone, unlike `from` and `to`, which are read once before it.
    EXPECT_EQ(N(held.GetDateFrom()), kz4test::OpensslField(pki, "signer", "shownstartdate"));
    EXPECT_EQ(N(held.GetDateTo()), kz4test::OpensslField(pki, "signer", "shownenddate"));
    EXPECT_NE(N(held.GetDateFrom()).find(z.offset), std::string::npos) << N(held.GetDateFrom());
    // The first ten characters are the date. A certificate starting at 12:00 UTC already falls on
    // the next day, at 02:00, in Kiritimati, yet the short date has to stay the UTC one.
    EXPECT_EQ(N(held.GetShortDateFrom()), from.substr(0, 10));
    EXPECT_EQ(N(held.GetShortDateTo()), to.substr(0, 10));
  }
  ::tzset();
}

// The texts of a held certificate against openssl: thumbprints in both forms, names, dates.
TEST_F(MyCertificateTest, HeldCertificateTexts) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* name : {"signer", "tsa", "root"}) {
    SCOPED_TRACE(name);
    MyCertificate held;
    ASSERT_TRUE(held.SetCertificate(PkiDer(pki, name)));
    // The reference form is two hex digits and a blank for each byte, the last one included. A
    // SHA-1 has 20 bytes, so this is 20 * 3 = 60 characters, and 40 without the blanks.
    const std::string spaced = kz4test::OpensslField(pki, name, "sha1");
    std::string plain;
    for (const char c : spaced) {
      if (c != ' ') {
        plain += c;
      }
    }
    // Mode 0 is the spaced form and mode 1 the plain one. Any other mode, negative ones included,
    // is expected to give an empty text rather than fall back to one of the two.
    const struct {
      int mode;
      std::string expected;
    } hashes[] = {{0, spaced}, {1, plain}, {2, ""}, {-1, ""}};
    for (const auto& h : hashes) {
      SCOPED_TRACE(h.mode);
      EXPECT_EQ(N(held.GetHash(h.mode)), h.expected);
    }
    // These three check the reference text itself, so that a change in what openssl gives is not
    // mistaken for a change in GetHash.
    EXPECT_EQ(spaced.size(), 60u);
    EXPECT_EQ(spaced.back(), ' ');
    EXPECT_EQ(plain.size(), 40u);
    EXPECT_EQ(N(held.GetCertificateName()), kz4test::OpensslField(pki, name, "subject"));
    EXPECT_EQ(N(held.GetIssuerName()), OpensslIssuerRfc2253(pki, name));
    EXPECT_EQ(N(held.GetShortIssuerName()), kz4test::OpensslField(pki, name, "issuerCN"));

    // GetCertificate also makes the bytes it is given the held certificate, as its log lines in
    // LogLines show. Here they are the same bytes, so the getters can be compared with the
    // description afterwards.
    const CertDescription description = held.GetCertificate(PkiDer(pki, name));
    EXPECT_EQ(description.subject, held.GetCertificateName());
    EXPECT_EQ(description.issuer, held.GetIssuerName());
    EXPECT_EQ(N(description.validFrom), kz4test::OpensslField(pki, name, "shownstartdate"));
    EXPECT_EQ(N(description.validTo), kz4test::OpensslField(pki, name, "shownenddate"));
    EXPECT_EQ(description.hashAlgorithm, u"SHA1");
    EXPECT_EQ(N(description.hash), spaced);
    EXPECT_EQ(held.Der(), PkiDer(pki, name));
  }
}

// The subject's parts come out in reverse of the X.500 string: one part unchanged, an empty
// subject empty, a comma inside a quoted value splitting like any other.
TEST_F(MyCertificateTest, CertificateNameReversesParts) {
  // The quoted case traced: the X.500 string CN=Ewa, O="Kowalski, Nowak" splits at its commas into
  // CN=Ewa, then O="Kowalski, then Nowak". Joined in reverse, the quoted value comes out in two
  // swapped halves with its quotes still on them.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> subject;
    std::string expected;
  } cases[] = {
      {"one part", {{"CN", "Solo"}}, "CN=Solo"},
      {"empty subject", {}, ""},
      {"three parts", {{"C", "PL"}, {"O", "Firma"}, {"CN", "Anna Nowak"}},
       "C=PL, O=Firma, CN=Anna Nowak"},
      {"quoted comma", {{"O", "Kowalski, Nowak"}, {"CN", "Ewa"}}, "Nowak\", O=\"Kowalski, CN=Ewa"},
      {"Polish letters", {{"O", "Zakład Łódź"}, {"CN", "Żaneta Ćwik"}},
       "O=Zakład Łódź, CN=Żaneta Ćwik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const frametest::MadeCertificate made = MakeCertificate({c.subject, -60, 3600, {}});
    MyCertificate held;
    ASSERT_TRUE(held.SetCertificate(made.der));
    EXPECT_EQ(N(held.GetCertificateName()), c.expected);
  }
}

// PEM with CR LF or LF line ends and bare base64 are taken; an opening armour line alone, a
// missing closing dash run and rubbish are refused and leave nothing held.
TEST_F(MyCertificateTest, SetBase64Encoded) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = PkiDer(pki, "signer");
  const std::string pemLf = kz4test::ReadBytes(pki / "signer.crt");
  std::string pemCrLf;
  for (const char c : pemLf) {
    // Only the line ends differ from the LF text, so both PEM cases must give the same DER.
    pemCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  const std::string bare = EncodeBase64(der);
  const struct {
    const char* what;
    std::string text;
    bool taken;
  } cases[] = {
      {"PEM, LF", pemLf, true},
      {"PEM, CR LF", pemCrLf, true},
      {"bare base64", bare, true},
      {"bare base64 on one line", N(EncodeBase64W(der.data(), static_cast<int>(der.size()))), true},
      {"opening armour line alone", "-----BEGIN CERTIFICATE-----\n", false},
      {"opening line and body only", "-----BEGIN CERTIFICATE-----\n" + bare, false},
      {"one dash run", "-----BEGIN CERTIFICATE\n" + bare, false},
      {"rubbish", "not a certificate at all", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MyCertificate held;
    // Another certificate is held first. A refused text must therefore clear it, not just leave
    // the object alone, and an accepted one must replace it with signer's bytes.
    ASSERT_TRUE(held.SetCertificate(PkiDer(pki, "tsa")));
    EXPECT_EQ(held.SetBase64Encoded(U(c.text)), c.taken);
    EXPECT_EQ(held.HasCertificate(), c.taken);
    EXPECT_EQ(held.Der(), c.taken ? der : std::vector<uint8_t>());
    EXPECT_EQ(held.GetShortCertificateName(), c.taken ? u"Jan Kowalski" : u"");
  }
}

// A failed set holds nothing, not even the bytes of an earlier certificate, and every getter is
// empty.
TEST_F(MyCertificateTest, FailedSetLeavesNothing) {
  KZ4_REQUIRE_PKI(pki);
  std::vector<uint8_t> truncated = PkiDer(pki, "signer");
  // The beginning is genuine and only the rest is missing, so looking at the first bytes alone
  // would not be enough to refuse it.
  truncated.resize(truncated.size() / 2);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"no bytes", {}},
               {"rubbish", {0x30, 0x03, 0x02, 0x01, 0x05}},
               {"half a certificate", truncated}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MyCertificate held;
    ASSERT_TRUE(held.SetCertificate(PkiDer(pki, "signer")));
    EXPECT_FALSE(held.SetCertificate(c.bytes));
    EXPECT_FALSE(held.HasCertificate());
    EXPECT_TRUE(held.Der().empty());
    // Hash modes 0 and 1 are the two that give text for a held certificate, so an empty answer
    // here comes from nothing being held and not from the mode.
    for (const std::u16string& text :
         {held.GetShortCertificateName(), held.GetCertificateName(), held.GetShortIssuerName(),
          held.GetIssuerName(), held.GetDateFrom(), held.GetDateTo(), held.GetShortDateFrom(),
          held.GetShortDateTo(), held.GetHash(0), held.GetHash(1)}) {
      EXPECT_EQ(text, u"");
    }
    const CertDescription description = held.GetCertificate(c.bytes);
    for (const std::u16string* text :
         {&description.subject, &description.issuer, &description.validFrom, &description.validTo,
          &description.hashAlgorithm, &description.hash}) {
      EXPECT_EQ(*text, u"");
    }
  }
}

// Naming the issuer leaves the XAdES library's process-wide hash choice as it was.
TEST_F(MyCertificateTest, IssuerNameKeepsTheHashChoice) {
  KZ4_REQUIRE_PKI(pki);
  KZ4XAdES engine;
  // The choice is made through one engine object but read back through static functions, which is
  // why naming an issuer elsewhere in the process could disturb it. SHA-256 is chosen to differ
  // from the SHA-1 set at the end.
  ASSERT_TRUE(engine.SetHashType(0x10001, KZ4XADES_HASH_SHA256));
  MyCertificate held;
  const CertDescription description = held.GetCertificate(PkiDer(pki, "signer"));
  // A description without an issuer would mean the name was never worked out, and the two checks
  // below would then prove nothing.
  EXPECT_FALSE(description.issuer.empty());
  EXPECT_EQ(KZ4XAdES::GetSignatureHashType(), static_cast<int32_t>(KZ4XADES_HASH_SHA256));
  EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), static_cast<int32_t>(KZ4XADES_HASH_SHA256));
  // The choice outlives `engine`, so SHA-1 is set for whatever runs next in the process. The
  // checks above are EXPECTs, so this line is reached even when they fail.
  ASSERT_TRUE(engine.SetHashType(0x10001, KZ4XADES_HASH_SHA1));
}

// A text that is no certificate - a private key picked by mistake, above all - never reaches the
// log, in any of its forms; a certificate's text still does.
TEST_F(MyCertificateTest, KeyTextsNeverReachTheLog) {
  KZ4_REQUIRE_PKI(pki);
  const std::string keyPem = kz4test::ReadBytes(pki / "signer.key");
  const std::string keyDer = kz4test::ReadBytes(pki / "signer.p8.der");
  const std::string keyBase64 = N(EncodeBase64W(reinterpret_cast<const uint8_t*>(keyDer.data()),
                                                static_cast<int>(keyDer.size())));
  // An empty key file would give empty search texts, which are found in any log. Stopping here
  // tells a missing key apart from a leaked one.
  ASSERT_FALSE(keyPem.empty());
  ASSERT_FALSE(keyDer.empty());
  // A line of the key's base64 that any logged form of the key would show.
  const std::string keyLine = keyPem.substr(keyPem.find('\n') + 1, 64);
  const std::string certificatePem = kz4test::ReadBytes(pki / "signer.crt");
  const struct {
    const char* what;
    std::string text;
    bool logged;
  } cases[] = {
      {"PEM private key", keyPem, false},
      {"bare base64 of the key", keyBase64, false},
      {"key armour with a broken end", keyPem.substr(0, keyPem.size() / 2), false},
      {"certificate PEM", certificatePem, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MyCertificate held;
    const size_t start = LogSize();
    // `logged` serves twice: the only text accepted as a certificate is also the only one whose
    // content may be logged.
    EXPECT_EQ(held.SetBase64Encoded(U(c.text)), c.logged);
    const std::string logged = kz4test::FrameLogText(*m_folders).substr(start);
    // The call itself is still logged; only the text it was given is held back.
    EXPECT_NE(logged.find("start MyCertificate::SetBase64Encoded 1.580 "), std::string::npos);
    EXPECT_EQ(logged.find(keyLine), std::string::npos);
    // The key's DER file is searched for by its own base64, since it need not begin like the PEM
    // file's body.
    EXPECT_EQ(logged.find(keyBase64.substr(0, 64)), std::string::npos);
    // The certificate's line must be found in its own case and in none of the key cases. This also
    // shows that the search would notice a text that had been logged.
    const std::string certificateLine = certificatePem.substr(certificatePem.find('\n') + 1, 64);
    EXPECT_EQ(logged.find(certificateLine) != std::string::npos, c.logged);
  }
}

// Every member's start and end lines, with and without a held certificate.
TEST_F(MyCertificateTest, LogLines) {
  KZ4_REQUIRE_PKI(pki);
  const std::vector<uint8_t> der = PkiDer(pki, "signer");
  // On one line, so that the start line it ends is one log line.
  std::u16string base64;
  for (const char16_t unit : EncodeBase64W(der.data(), static_cast<int>(der.size()))) {
    if (unit != u'\r' && unit != u'\n') {
      base64 += unit;
    }
  }
  const std::string set = "start MyCertificate::SetCertificate 1.238 ";
  const std::string setTrue = "end MyCertificate::SetCertificate 1.259 true";
  const std::string base64Start = "start MyCertificate::SetBase64Encoded 1.580 ";
  // `holding` says whether a certificate is set before recording starts. The lines are exact,
  // numbers and closing blanks included, and the member named in a line is not always the one
  // called: GetDateFrom starts with "GetDate 1.418". "AAAA" decodes to three bytes and so gets as
  // far as SetCertificate, while the broken armour ends before it.
  const struct {
    const char* what;
    bool holding;
    std::function<void(MyCertificate&)> call;
    std::vector<std::string> lines;
  } cases[] = {
      {"short name", true, [](MyCertificate& m) { m.GetShortCertificateName(); },
       {"start MyCertificate::GetShortCertificateName 1.262 ",
        "end MyCertificate::GetShortCertificateName 1.223"}},
      {"short name, none", false, [](MyCertificate& m) { m.GetShortCertificateName(); },
       {"start MyCertificate::GetShortCertificateName 1.262 ",
        "end MyCertificate::GetShortCertificateName 1.268 null"}},
      {"name", true, [](MyCertificate& m) { m.GetCertificateName(); },
       {"start MyCertificate::GetShortCertificateName 1.294 ",
        "end MyCertificate::GetCertificateName 1.339"}},
      {"name, none", false, [](MyCertificate& m) { m.GetCertificateName(); },
       {"start MyCertificate::GetShortCertificateName 1.294 ",
        "end MyCertificate::GetCertificateName 1.300 null"}},
      {"short issuer", true, [](MyCertificate& m) { m.GetShortIssuerName(); },
       {"start MyCertificate::GetShortIssuerName 1.334 ",
        "end MyCertificate::GetShortIssuerName 1.371"}},
      {"short issuer, none", false, [](MyCertificate& m) { m.GetShortIssuerName(); },
       {"start MyCertificate::GetShortIssuerName 1.334 ",
        "end MyCertificate::GetShortIssuerName 1.350 null"}},
      {"issuer", true, [](MyCertificate& m) { m.GetIssuerName(); },
       {"start MyCertificate::GetIssuerName 1.374 ", "end MyCertificate::GetIssuerName 1.397"}},
      {"issuer, none", false, [](MyCertificate& m) { m.GetIssuerName(); },
       {"start MyCertificate::GetIssuerName 1.374 ", "end MyCertificate::GetIssuerName 1.380 null"}},
      {"date from", true, [](MyCertificate& m) { m.GetDateFrom(); },
       {"start MyCertificate::GetDate 1.418 ", "end MyCertificate::GetDateFrom 1.433"}},
      {"date from, none", false, [](MyCertificate& m) { m.GetDateFrom(); },
       {"start MyCertificate::GetDate 1.418 ", "end MyCertificate::GetDateFrom 1.424 null"}},
      {"short date from", true, [](MyCertificate& m) { m.GetShortDateFrom(); },
       {"start MyCertificate::GetShortDateFrom 1.437 ", "end MyCertificate::GetShortDateFrom 1.449"}},
      {"short date from, none", false, [](MyCertificate& m) { m.GetShortDateFrom(); },
       {"start MyCertificate::GetShortDateFrom 1.437 ",
        "end MyCertificate::GetShortDateFrom 1.443 null"}},
      {"short date to", true, [](MyCertificate& m) { m.GetShortDateTo(); },
       {"start MyCertificate::GetShortDateTo 1.456 ", "end MyCertificate::GetShortDateTo 1.472"}},
      {"short date to, none", false, [](MyCertificate& m) { m.GetShortDateTo(); },
       {"start MyCertificate::GetShortDateTo 1.456 ",
        "end MyCertificate::GetShortDateTo 1.462 null"}},
      {"date to", true, [](MyCertificate& m) { m.GetDateTo(); },
       {"start MyCertificate::GetDateTo 1.476 ", "end MyCertificate::GetDateTo 1.491"}},
      {"date to, none", false, [](MyCertificate& m) { m.GetDateTo(); },
       {"start MyCertificate::GetDateTo 1.476 ", "end MyCertificate::GetDateTo 1.482"}},
      {"hash", true, [](MyCertificate& m) { m.GetHash(2); },
       {"start MyCertificate::GetHash 1.499 2", "end MyCertificate::GetHash 1.552 "}},
      {"hash, none", false, [](MyCertificate& m) { m.GetHash(0); },
       {"start MyCertificate::GetHash 1.499 0", "end MyCertificate::GetHash 1.522 null"}},
      {"set nothing", false, [](MyCertificate& m) { m.SetCertificate({}); },
       {set, "end MyCertificate::SetCertificate 1.245 false"}},
      {"set rubbish", false, [](MyCertificate& m) { m.SetCertificate({1, 2, 3}); },
       {set, "end MyCertificate::SetCertificate 1.254 false"}},
      {"set", false, [&der](MyCertificate& m) { m.SetCertificate(der); }, {set, setTrue}},
      {"base64", false, [&base64](MyCertificate& m) { m.SetBase64Encoded(base64); },
       {base64Start + N(base64), set, setTrue, "end MyCertificate::SetBase64Encoded 1.606 1"}},
      {"base64 rubbish", false, [](MyCertificate& m) { m.SetBase64Encoded(u"AAAA"); },
       {base64Start, set, "end MyCertificate::SetCertificate 1.254 false",
        "end MyCertificate::SetBase64Encoded 1.606 0"}},
      {"broken armour", false, [](MyCertificate& m) { m.SetBase64Encoded(u"-----BEGIN"); },
       {base64Start, "end MyCertificate::SetBase64Encoded 1.606 false"}},
      {"describe rubbish", false, [](MyCertificate& m) { m.GetCertificate({1}); },
       {"start MyCertificate::GetCertificate 1.204 ", set,
        "end MyCertificate::SetCertificate 1.254 false",
        "end MyCertificate::GetCertificate 1.211 null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MyCertificate held;
    if (c.holding) {
      ASSERT_TRUE(held.SetCertificate(der));
    }
    // Taken after the certificate is set, so that the lines of that SetCertificate do not count as
    // the call's own.
    const size_t start = LogSize();
    c.call(held);
    // The whole list is compared, so an extra, missing or reordered line fails as well as a
    // changed one.
    EXPECT_EQ(LogLinesSince(start), c.lines);
  }
  // Describing a certificate logs each getter it reads between its own two lines.
  MyCertificate held;
  const size_t start = LogSize();
  held.GetCertificate(der);
  const std::vector<std::string> lines = LogLinesSince(start);
  // front and back are undefined on an empty vector, so the test stops here if nothing was logged.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "start MyCertificate::GetCertificate 1.204 ");
  EXPECT_EQ(lines.back(), "end MyCertificate::GetCertificate 1.219");
  // That makes 14 lines. The getters are those for subject, issuer, the two dates and the hash;
  // the description's sixth field, the algorithm's name, adds no lines. A getter added to
  // GetCertificate would raise the count by two.
  EXPECT_EQ(lines.size(), 2u + 2u + 5u * 2u);  // own, set, five getters
}

}  // namespace
