// What the status checks fetch for a certificate and what they learn: CRLs installed from a
// configured server, from the address the certificate names or from the user's address, OCSP
// answers of the loopback responder, the messages of a direct OCSP request, and the question
// before signing with a qualified certificate. "Verify.xml" is compared byte for byte after
// every case; the loopback servers' logs show which requests were made.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "CertificateStatusSupport.h"
#include "RunProcess.h"
#include "ScopedHttpSettings.h"
#include "ServedFile.h"
#include "TestEnv.h"
#include "TextConversions.h"
#include "VerificationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using verifytest::Bytes;
using verifytest::ServerEntry;

// Which certificate a case hands to the check.
enum class Subject { Signer, SignerRevoked, DocumentSigner, NoDocument, Garbage, Unknown, LdapOnly, NoIssuer, Tsa };

// Adds the loopback HTTP server, the OCSP responder and three freshly issued certificates to the
// base fixture. A table case runs StartCase, makes an object with Analysis, calls the check under
// test, then compares the CRLs in "CA" and the saved lists with ExpectSaved.
class CertificateServersTest : public verifytest::CertificateStatusFixture {
 protected:
  void SetUp() override {
    CertificateStatusFixture::SetUp();
    // A skip raised in the base SetUp returns from that function only, so this one must stop by
    // itself before it uses servers or issues certificates.
    if (IsSkipped()) {
      return;
    }
    const auto http = kz4test::HttpPorts();
    const auto ocsp = verifytest::ServerPort("ocsp");
    // A missing server skips the test instead of failing it, and the ports are read only after
    // this point.
    if (!http || !ocsp) {
      GTEST_SKIP() << "loopback HTTP server or OCSP responder not running";
    }
    m_httpPort = http->http;
    m_ocspPort = *ocsp;
    // The test certificates name port-less loopback addresses (/ocsp, /crl/...): the OCSP
    // responder serves both.
    m_mapping = std::make_unique<kz4test::ScopedHttpSettings>([this](kz4::http::HttpSettings& s) {
      s.connectTo = {"127.0.0.1:80:127.0.0.1:" + std::to_string(m_ocspPort)};
    });
    // Issued by the test intermediate, so its issuer is found, but the responder has no status for
    // it: CheckOcsp gives 2 and the direct request shows text 4. The web addresses are usable, so
    // no other reason can end the check earlier.
    m_unknown = IssuedByIntermediate(
        "Unknown " + verifytest::RandomTag("c"),
        "authorityInfoAccess=OCSP;URI:http://127.0.0.1/ocsp\n"
        "crlDistributionPoints=URI:http://127.0.0.1/crl/intermediate.crl");
    // Both addresses use the ldap scheme, so the issuer is found but there is nothing to fetch
    // over HTTP; CheckCrl and CheckOcsp then answer -7.
    m_ldapOnly = IssuedByIntermediate(
        "Ldap " + verifytest::RandomTag("c"),
        "authorityInfoAccess=OCSP;URI:ldap://127.0.0.1/cn=ocsp\n"
        "crlDistributionPoints=URI:ldap://127.0.0.1/cn=crl?certificateRevocationList");
    // This CA is not put into any store here. The orphan certificate still names a usable
    // responder, so its -3 comes from the issuer that cannot be found and not from a lacking
    // address.
    const kz4test::MiniCa elsewhere("/CN=Elsewhere CA");
    m_noIssuer = signtest::ReadBytes(
        elsewhere.Issue("orphan", "/CN=Orphan", "authorityInfoAccess=OCSP;URI:http://127.0.0.1/ocsp"));
  }

  // Carries the real port, so the port 80 mapping does not touch it; the request reaches the plain
  // HTTP server directly.
  std::u16string Http(const std::string& path) const {
    return u"http://127.0.0.1:" + WideFromNarrow(std::to_string(m_httpPort)) + WideFromNarrow(path);
  }
  // Names the responder's port outright. In the saved lists such an address stays distinct from
  // the port-less one that the certificates name, so a case can tell which of the two was used.
  std::u16string Responder(const std::string& path) const {
    return u"http://127.0.0.1:" + WideFromNarrow(std::to_string(m_ocspPort)) + WideFromNarrow(path);
  }
  // An entry counts as the intermediate's by the SHA-1 given here. With lock 1 CheckOcsp sends no
  // request and answers -9, while CheckCrl still fills in or uses a locked entry.
  ServerEntry Intermediate(const std::u16string& url, int32_t lock = 0) const {
    return {kIntermediateName, url, m_intermediateSha1, lock};
  }

  // Gives the bytes passed to the check. DocumentSigner and NoDocument both give empty bytes; they
  // differ only in Analysis, which loads a signature for the first and none for the second, so the
  // check either falls back to the document's signer or answers -1.
  Bytes CertificateOf(Subject subject) {
    switch (subject) {
      case Subject::Signer:
        return Pki("signer.der");
      case Subject::SignerRevoked:
        return Pki("signer-revoked.der");
      case Subject::Tsa:
        return Pki("tsa.der");
      case Subject::Garbage:
        return {'n', 'o', 't', ' ', 'D', 'E', 'R'};
      case Subject::Unknown:
        return m_unknown;
      case Subject::LdapOnly:
        return m_ldapOnly;
      case Subject::NoIssuer:
        return m_noIssuer;
      case Subject::DocumentSigner:
      case Subject::NoDocument:
        return {};
    }
    return {};
  }

  // An analysis object on the application object, loaded with a signature of the test PKI's
  // signer unless the case wants none.
  std::unique_ptr<AnalizeSign> Analysis(Subject subject) {
    auto analysis = std::make_unique<AnalizeSign>();
    analysis->SetApp(&m_app);
    if (subject != Subject::NoDocument) {
      // Signed at the first need and reused by the later rows of the same test. GoogleTest makes a
      // new fixture object for each test, so the text is not carried over to another one.
      if (m_signed.empty()) {
        m_signed = EngineSigned({});
      }
      // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and this
      // one returns the object.
      EXPECT_EQ(analysis->SetSign(1, WideFromNarrow(m_signed)), 0);
    }
    return analysis;
  }

  // Leaves "CA" without any CRL, so that a later count of 1 can only come from the call under
  // test. Certificates in the store stay.
  static void RemoveCrlsFromCa() {
    auto ca = kz4::certstore::FolderStore::Open("CA");
    // The list is taken before the first deletion, so the loop does not walk the store while it is
    // being changed.
    const auto crls = ca->Snapshot().Crls();
    for (const auto& crl : crls) {
      ca->DeleteCrl(*crl);
    }
  }

  // Starts a case from the lists given, saved, and no CRL installed.
  void StartCase(const std::vector<ServerEntry>& crl, const std::vector<ServerEntry>& ocsp) {
    // The store and the lists are reset for each row because the rows of a table share one
    // fixture; a CRL or entry left by the row before would change the result.
    RemoveCrlsFromCa();
    SetServers(crl, ocsp);
    // These two values are the 2 and 1 that ExpectSaved hands to ExpectedVerifyXml; change them
    // together.
    m_app.m_nTslMode = 2;
    m_app.m_bUseOcsp = 1;
    // Saving here gives "Verify.xml" a known content. A check that saves nothing then leaves
    // exactly the starting lists, which is how the rows with "nothing learned" are proved.
    ASSERT_EQ(m_app.SaveCrl(), 1);
  }

  // "Verify.xml" holds the lists given.
  void ExpectSaved(const std::vector<ServerEntry>& crl, const std::vector<ServerEntry>& ocsp) {
    // The comparison covers the whole file, so the order of entries, their names and their locks
    // count as well as the addresses.
    EXPECT_EQ(VerifyXml(), verifytest::ExpectedVerifyXml(2, 1, crl, ocsp));
  }

  int m_httpPort = 0;
  int m_ocspPort = 0;
  // A member and not a local of SetUp, since the mapping has to hold while the test body makes its
  // requests.
  std::unique_ptr<kz4test::ScopedHttpSettings> m_mapping;
  std::string m_signed;
  Bytes m_unknown;
  Bytes m_ldapOnly;
  Bytes m_noIssuer;
};

// An address in the issuer's entry wins; the certificate's own address is used only when
// fromCertificate is 1 and no entry gives one. An address used that way is learned: appended when
// the issuer has no entry, or written into its empty entry, keeping place and lock, so {"" lock 1,
// other} becomes {address lock 1, other}. If the address is already listed in another entry, the
// CRL is installed but the lists stay, which avoids a duplicate.
TEST_F(CertificateServersTest, CheckCrlInstallsFromTheConfiguredServerOrTheCertificatesAddress) {
  const kz4test::ServedFile served("intermediate.crl", PkiText("crl-intermediate.crl.der"));
  const std::u16string configured = Http(served.path());
  const std::u16string missing = Http("/files/" + kz4test::UniqueName("missing.crl"));
  const std::u16string fromCertificate = u"http://127.0.0.1/crl/intermediate.crl";
  // An entry of a different issuer with its own lock. It must come through each row unchanged and
  // in its place, which shows that entries are matched by issuer.
  const ServerEntry other{u"Other CA", u"http://127.0.0.1/other.crl",
                          u"00112233445566778899AABBCCDDEEFF00112233", 1};
  const struct {
    const char* name;
    std::vector<ServerEntry> before;
    int fromCertificate;
    Subject subject;
    // 0 means installed, 1 that the installation failed, -1 no certificate at all, -2 unreadable,
    // -3 issuer not found, -7 no address to use.
    int answer;
    bool installed;
    std::vector<ServerEntry> after;
  } cases[] = {
      {"configured server", {other, Intermediate(configured)}, 0, Subject::Signer, 0, true,
       {other, Intermediate(configured)}},
      {"configured server before the certificate's address", {Intermediate(configured)}, 1,
       Subject::Signer, 0, true, {Intermediate(configured)}},
      {"the document's signer stands in for an empty certificate", {Intermediate(configured)}, 0,
       Subject::DocumentSigner, 0, true, {Intermediate(configured)}},
      {"no entry: the certificate's address, learned", {other}, 1, Subject::Signer, 0, true,
       {other, Intermediate(fromCertificate)}},
      {"an entry without address takes the certificate's address", {Intermediate(u"", 1), other},
       1, Subject::Signer, 0, true, {Intermediate(fromCertificate, 1), other}},
      {"the certificate's address is listed after an entry without address: nothing learned",
       {Intermediate(u""), Intermediate(fromCertificate, 1)}, 1, Subject::Signer, 0, true,
       {Intermediate(u""), Intermediate(fromCertificate, 1)}},
      {"empty address and fromCertificate 0", {Intermediate(u"")}, 0, Subject::Signer, -7, false,
       {Intermediate(u"")}},
      {"no entry and fromCertificate 0", {other}, 0, Subject::Signer, -7, false, {other}},
      {"the certificate names no web address", {}, 1, Subject::LdapOnly, -7, false, {}},
      {"installation fails", {Intermediate(missing)}, 1, Subject::Signer, 1, false,
       {Intermediate(missing)}},
      {"no certificate and no document", {}, 1, Subject::NoDocument, -1, false, {}},
      {"certificate unreadable", {}, 1, Subject::Garbage, -2, false, {}},
      {"issuer not in the stores", {}, 1, Subject::NoIssuer, -3, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase(c.before, {});
    const auto analysis = Analysis(c.subject);
    EXPECT_EQ(analysis->CheckCrl(c.fromCertificate, CertificateOf(c.subject)), c.answer);
    // The return value alone would not show that the list reached the store, so the count is
    // checked in the failing rows too, where it must be 0.
    EXPECT_EQ(CrlsInCa(), c.installed ? 1u : 0u);
    ExpectSaved(c.after, {});
  }
  EXPECT_TRUE(kz4test::HttpServerLogMentions(served.path()));
  // The certificate's port-less address is served by the responder through the port mapping, so
  // that request is looked up in the responder's log and not in the HTTP server's.
  EXPECT_TRUE(kz4test::OcspServerLogMentions("/crl/intermediate.crl"));
}

// The list is installed first and the address recorded afterwards: with an unknown issuer the
// answer is still 0 and the CRL is in "CA", but no entry is written.
TEST_F(CertificateServersTest, InstallCrlRecordsTheUsersAddressForEveryEntryOfTheIssuer) {
  const kz4test::ServedFile served("user.crl", PkiText("crl-intermediate.crl.der"));
  const std::u16string address = Http(served.path());
  const ServerEntry other{u"Other CA", u"http://127.0.0.1/other.crl",
                          u"00112233445566778899AABBCCDDEEFF00112233", 1};
  // Has the intermediate's SHA-1 but another name, address and lock. Its expected result is
  // Intermediate(address), so the update replaces the name and address and clears the lock from 1
  // to 0.
  const ServerEntry oldName{u"Stara nazwa", u"http://127.0.0.1/old.crl", m_intermediateSha1, 1};
  const ServerEntry noAddress{u"", u"", m_intermediateSha1, 0};
  const struct {
    const char* name;
    std::vector<ServerEntry> before;
    std::u16string address;
    Subject subject;
    // 0 means installed, -1 that no address was given and -2 that the installation failed. These
    // codes differ in meaning from those of CheckCrl.
    int answer;
    bool installed;
    std::optional<std::vector<ServerEntry>> after;  // nothing: not saved again
  } cases[] = {
      {"two entries of the issuer both updated", {oldName, other, noAddress}, address,
       Subject::Signer, 0, true,
       std::vector<ServerEntry>{Intermediate(address), other, Intermediate(address)}},
      {"no entry of the issuer: appended", {other}, address, Subject::Signer, 0, true,
       std::vector<ServerEntry>{other, Intermediate(address)}},
      {"the document's signer stands in for an empty certificate", {}, address,
       Subject::DocumentSigner, 0, true, std::vector<ServerEntry>{Intermediate(address)}},
      {"installed, but the issuer is unknown: the list stays", {other}, address, Subject::NoIssuer,
       0, true, std::nullopt},
      {"no address", {other}, u"", Subject::Signer, -1, false, std::nullopt},
      {"installation fails", {other}, Http("/files/" + kz4test::UniqueName("none.crl")),
       Subject::Signer, -2, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase(c.before, {});
    const auto analysis = Analysis(c.subject);
    // The address is an input read from the object, not a parameter, so it has to be set before
    // InstallCrl is called.
    analysis->m_strCrlAddress = c.address;
    EXPECT_EQ(analysis->InstallCrl(CertificateOf(c.subject)), c.answer);
    EXPECT_EQ(CrlsInCa(), c.installed ? 1u : 0u);
    // Without an expected list the file must still hold what StartCase saved, hence the fallback
    // to the starting entries.
    ExpectSaved(c.after.value_or(c.before), {});
  }
}

// The same choice of address as for CRLs, but with no switch: the certificate's responder is used
// whenever the issuer's entry gives no address. A locked entry ends the check instead of falling
// back to the certificate's responder.
TEST_F(CertificateServersTest, CheckOcspAsksTheIssuersResponderOrTheCertificatesAndLearnsIt) {
  const std::string tag = verifytest::RandomTag("status-ocsp");
  // A random tag of its own, so that its absence from the responder's log proves no request was
  // sent and an entry from another run cannot disturb the result.
  const std::string lockedTag = verifytest::RandomTag("status-locked");
  const std::u16string keep = Responder("/ocsp/keep/" + tag);
  const std::u16string locked = Responder("/ocsp/keep/" + lockedTag);
  const std::u16string fromCertificate = u"http://127.0.0.1/ocsp";
  const ServerEntry other{u"Other CA", u"http://127.0.0.1/other-ocsp",
                          u"00112233445566778899AABBCCDDEEFF00112233", 1};
  const struct {
    const char* name;
    std::vector<ServerEntry> before;
    int stamp;
    Subject subject;
    // Two runs use the same analysis object. The second one meets the entry learned by the first,
    // and the list must not grow: {other} becomes {other, learned} and stays so.
    int runs;
    // 0 is good, 1 revoked and 2 unknown to the responder. Negative answers mean no status: -1, -2
    // and -3 as in CheckCrl, -7 no address, -8 no usable answer, -9 locked.
    int answer;
    // The address the request went to, empty when none was sent. It stays filled for -8, where a
    // request was made but its answer could not be used.
    std::u16string asked;
    std::vector<ServerEntry> after;
  } cases[] = {
      {"configured responder: good", {other, Intermediate(keep)}, -1, Subject::Signer, 1, 0, keep,
       {other, Intermediate(keep)}},
      {"configured responder: revoked", {Intermediate(keep)}, -1, Subject::SignerRevoked, 1, 1,
       keep, {Intermediate(keep)}},
      {"configured responder: unknown to it", {Intermediate(keep)}, -1, Subject::Unknown, 1, 2,
       keep, {Intermediate(keep)}},
      {"configured responder: an authority's certificate", {Intermediate(keep)}, 1, Subject::Tsa,
       1, 0, keep, {Intermediate(keep)}},
      {"the document's signer stands in for an empty certificate", {Intermediate(keep)}, -1,
       Subject::DocumentSigner, 1, 0, keep, {Intermediate(keep)}},
      {"no usable answer", {Intermediate(Responder("/ocsp/unauthorized"))}, -1, Subject::Signer, 1,
       -8, Responder("/ocsp/unauthorized"), {Intermediate(Responder("/ocsp/unauthorized"))}},
      {"locked responder: no request", {Intermediate(locked, 1)}, -1, Subject::Signer, 1, -9, u"",
       {Intermediate(locked, 1)}},
      {"no entry: the certificate's responder, learned once in two runs", {other}, -1,
       Subject::Signer, 2, 0, fromCertificate, {other, Intermediate(fromCertificate)}},
      {"an entry without address takes the certificate's responder; two runs",
       {Intermediate(u""), other}, -1, Subject::Signer, 2, 0, fromCertificate,
       {Intermediate(fromCertificate), other}},
      {"the certificate's responder is listed after an entry without address: nothing learned",
       {Intermediate(u""), Intermediate(fromCertificate)}, -1, Subject::Signer, 1, 0,
       fromCertificate, {Intermediate(u""), Intermediate(fromCertificate)}},
      {"the certificate names no web address", {}, -1, Subject::LdapOnly, 1, -7, u"", {}},
      {"no certificate and no document", {}, -1, Subject::NoDocument, 1, -1, u"", {}},
      {"certificate unreadable", {}, -1, Subject::Garbage, 1, -2, u"", {}},
      {"issuer not in the stores", {}, -1, Subject::NoIssuer, 1, -3, u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase({}, c.before);
    const auto analysis = Analysis(c.subject);
    for (int run = 0; run < c.runs; ++run) {
      // Both outputs start with a marker text. A row that expects an empty address therefore fails
      // if the call leaves its output untouched.
      std::u16string issuerSha1 = u"earlier";
      std::u16string asked = u"earlier";
      EXPECT_EQ(analysis->CheckOcsp(c.stamp, issuerSha1, CertificateOf(c.subject), &asked),
                c.answer);
      EXPECT_EQ(asked, c.asked);
      // These answers are reached only after the issuer was found, so its SHA-1 must be filled in.
      // For -1, -2 and -3 there is no issuer to name and the output is not checked.
      if (c.answer >= 0 || c.answer == -7 || c.answer == -8 || c.answer == -9) {
        EXPECT_EQ(issuerSha1, m_intermediateSha1);
      }
    }
    ExpectSaved({}, c.after);
  }
  EXPECT_TRUE(kz4test::OcspServerLogMentions("/ocsp/keep/" + tag));
  EXPECT_FALSE(kz4test::OcspServerLogMentions("/ocsp/keep/" + lockedTag));
}

// GetOCSPFromServer answers only 0 or -1 in these rows; the reason for a failure is told by the
// message shown. Text 3 is revoked, 4 unknown, 5 an answer that gives no status, 7 no answer
// received or one too long for the buffer.
TEST_F(CertificateServersTest, DirectOcspRequestTellsWhyThereIsNoGoodAnswer) {
  const std::string tag = verifytest::RandomTag("status-direct");
  // Answers of the sizes around the buffer of 409600 bytes; neither is an OCSP answer.
  const kz4test::ServedFile fits("fits.der", std::string(409600, '\x30'));
  // One byte more than fits. The pair pins the limit: 409600 bytes are received and then rejected
  // as an answer (text 5), 409601 already fail as a transfer (text 7).
  const kz4test::ServedFile tooLong("long.der", std::string(409601, '\x30'));
  const struct {
    const char* name;
    std::u16string address;
    Subject subject;
    int answer;
    int message;  // entry of the analysis object's texts, -1 none
  } cases[] = {
      {"good", Responder("/ocsp/keep/" + tag), Subject::Signer, 0, -1},
      {"revoked", Responder("/ocsp"), Subject::SignerRevoked, -1, 3},
      {"unknown to the responder", Responder("/ocsp"), Subject::Unknown, -1, 4},
      {"no status read from the answer", Responder("/ocsp/unauthorized"), Subject::Signer, -1, 5},
      {"answer signed by a certificate not for OCSP", Responder("/ocsp/foreign"), Subject::Signer,
       -1, 5},
      {"an answer of exactly the buffer's size", Responder(fits.path()), Subject::Signer, -1, 5},
      {"an answer longer than the buffer", Responder(tooLong.path()), Subject::Signer, -1, 7},
      {"no server", u"http://127.0.0.1:1/ocsp", Subject::Signer, -1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded dialogs add up over the rows, so each row compares with the count before its
    // own call.
    const size_t askedBefore = m_dialogs.AskedCount();
    AnalizeSign analysis;
    // Marker bytes, so that a failed request which cleared or partly filled the buffer would be
    // noticed.
    Bytes response = {1, 2, 3};
    EXPECT_EQ(analysis.GetOCSPFromServer(c.address, CertificateOf(c.subject),
                                         Pki("intermediate.der"), response),
              c.answer);
    const auto asked = m_dialogs.AskedSoFar();
    if (c.message < 0) {
      EXPECT_EQ(asked.size(), askedBefore);
      continue;
    }
    // Fatal, because the lines below read the last dialog; without a new one they would examine
    // the message of an earlier row.
    ASSERT_EQ(asked.size(), askedBefore + 1);
    const MessageRequest& shown = asked.back().message;
    EXPECT_EQ(shown.text, u"tekst " + WideFromNarrow(std::to_string(c.message)));
    EXPECT_EQ(shown.caption, u"OCSP");
    EXPECT_EQ(shown.icon, MessageIcon::Information);
    EXPECT_EQ(shown.buttons, MessageButtons::Ok);
    EXPECT_EQ(shown.owner, nullptr);
    EXPECT_EQ(response, (Bytes{1, 2, 3})) << "a failed request hands out nothing";
  }
  // The good answer is what the responder sent.
  AnalizeSign analysis;
  // Asked once more outside the table, since the rows drop their response; this one is compared
  // byte for byte with the copy the responder kept under the same tag.
  Bytes response;
  ASSERT_EQ(analysis.GetOCSPFromServer(Responder("/ocsp/keep/" + tag), Pki("signer.der"),
                                       Pki("intermediate.der"), response),
            0);
  const fs::path kept = m_dir.path() / "kept.der";
  // Fetched with curl and not with the program's own HTTP code, so the comparison does not rest on
  // the code under test. The file is written by curl itself, which keeps the binary answer
  // unchanged.
  const kz4test::ProcessResult fetched = kz4test::RunProcess(
      {"curl", "-s", "-X", "POST", "--data-binary", "", "-o", kept.string(),
       NarrowFromWide(Responder("/ocsp/replay/" + tag))});
  ASSERT_EQ(fetched.exitCode, 0) << fetched.err;
  EXPECT_EQ(response, signtest::ReadBytes(kept));
  // This test never calls StartCase, so no file exists beforehand, and a direct request must
  // neither learn an address nor save one.
  EXPECT_EQ(VerifyXml(), std::nullopt);
}

TEST_F(CertificateServersTest, QualifiedCertificateIsSignedOnlyAfterYes) {
  const std::u16string signer = WideFromNarrow(m_thumbprint);
  const struct {
    const char* name;
    std::u16string thumbprint;
    // Decides whether the signer counts as qualified: the same certificate brings up the question
    // with the intermediate in the carried folder and none without it.
    bool intermediateCarried;
    std::optional<MessageAnswer> answer;  // nothing: no question
    // 1 lets the signing go on, also for a certificate that is not found or not qualified; 0 comes
    // only from the answer No.
    int result;
  } cases[] = {
      {"no such certificate", u"00112233445566778899AABBCCDDEEFF00112233", true, std::nullopt, 1},
      {"not qualified", signer, false, std::nullopt, 1},
      {"qualified, Yes", signer, true, MessageAnswer::Yes, 1},
      {"qualified, No", signer, true, MessageAnswer::No, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so that a row without the intermediate does not inherit the file of an earlier
    // one. A file that is not there is no error for this call.
    fs::remove(m_carried.path() / "5001.der");
    if (c.intermediateCarried) {
      m_carried.WriteFile("5001.der", PkiText("intermediate.der"));
    }
    m_app.m_nTslMode = 2;
    const size_t askedBefore = m_dialogs.AskedCount();
    if (c.answer) {
      // Queued before the call, because the question is answered while IsQualificate is still
      // running.
      m_dialogs.AddMessageAnswer(*c.answer);
    }
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    EXPECT_EQ(analysis.IsQualificate(c.thumbprint), c.result);
    const auto asked = m_dialogs.AskedSoFar();
    // Rows without an answer expect no dialog at all, so an unneeded question fails here before
    // its fields are read.
    ASSERT_EQ(asked.size(), askedBefore + (c.answer ? 1 : 0));
    if (c.answer) {
      const MessageRequest& question = asked.back().message;
      EXPECT_EQ(question.text, u"tekst 8");
      EXPECT_EQ(question.caption, u"");
      EXPECT_EQ(question.icon, MessageIcon::Question);
      EXPECT_EQ(question.buttons, MessageButtons::YesNo);
      EXPECT_EQ(question.owner, nullptr);
    }
  }
  EXPECT_EQ(VerifyXml(), std::nullopt);
}

}  // namespace

namespace {

// The signature text with the test PKI's intermediate added to its KeyInfo after the signer.
std::string CarryingIntermediate(std::string text, const Bytes& intermediate) {
  // The prefixed form is tried first, then the plain one; neither end tag is a part of the other,
  // so the wrong form cannot match. The new element goes right after the first certificate found,
  // which has to be the signer's.
  for (const std::string close : {"</ds:X509Certificate>", "</X509Certificate>"}) {
    const size_t at = text.find(close);
    if (at != std::string::npos) {
      // Drops the slash to get the start tag with the same prefix: "</ds:X509Certificate>" gives
      // "<" and "ds:X509Certificate>", joined to "<ds:X509Certificate>".
      const std::string open = close.substr(0, 1) + close.substr(2);
      text.insert(at + close.size(), open + kz4test::Base64Of(intermediate) + close);
      return text;
    }
  }
  // Marks the test as failed without ending it, since a function that returns a value cannot use a
  // fatal assertion; the text goes back unchanged.
  ADD_FAILURE() << "no X509Certificate in the signature";
  return text;
}

}  // namespace

// Only the root trusted, the signature carrying its signer's CA in KeyInfo (as xmlsec1 verifies
// it): the OCSP request, the CRL of the certificate's address and the list at the user's address
// go to, and are believed from, the issuer on the path the verdict builds.
TEST_F(CertificateServersTest, StatusChecksFollowTheIssuingCaTheSignatureCarries) {
  const Bytes intermediate = Pki("intermediate.der");
  auto ca = kz4::certstore::FolderStore::Open("CA");
  ASSERT_NE(ca, nullptr);
  // With the intermediate gone from "CA", the signature's KeyInfo is the only place left to find
  // it, so the two rows differ in nothing but the carried certificate.
  ASSERT_EQ(ca->DeleteCertificate(*kz4::certstore::CertContext::FromDer(intermediate)),
            kz4::certstore::StoreResult::Ok);
  const std::string plain = EngineSigned({});
  const std::u16string fromCertificate = u"http://127.0.0.1/crl/intermediate.crl";
  const struct {
    const char* name;
    std::string signature;
    int ocsp;     // CheckOcsp's answer
    int crl;      // CheckCrl's answer
    int install;  // InstallCrl's answer for the user's address
  } cases[] = {
      {"the signature carries the CA", CarryingIntermediate(plain, intermediate), 0, 0, 0},
      {"the signature carries its signer only", plain, -3, -3, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty lists make the checks take their addresses from the certificate, and no CRL of the row
    // before is left in "CA".
    StartCase({}, {});
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(c.signature)), 0);
    std::u16string issuerSha1;
    std::u16string asked;
    EXPECT_EQ(analysis.CheckOcsp(-1, issuerSha1, Pki("signer.der"), &asked), c.ocsp);
    EXPECT_EQ(asked, c.ocsp == 0 ? u"http://127.0.0.1/ocsp" : u"");
    // When the issuer is not found (-3), both outputs stay empty: no request is sent and no issuer
    // is named.
    EXPECT_EQ(issuerSha1, c.ocsp == 0 ? m_intermediateSha1 : u"");
    EXPECT_EQ(analysis.CheckCrl(1, Pki("signer.der")), c.crl);
    EXPECT_EQ(CrlsInCa(), c.crl == 0 ? 1u : 0u);
    // CheckCrl may just have installed the same list. Without this removal the count after
    // InstallCrl would be 1 whether or not that call installed anything.
    RemoveCrlsFromCa();
    analysis.m_strCrlAddress = fromCertificate;
    // Without the carried CA this is -2, the answer for a failed installation: the list can be
    // fetched from the address, but the CA that signed it is not found.
    EXPECT_EQ(analysis.InstallCrl(Pki("signer.der")), c.install);
    EXPECT_EQ(CrlsInCa(), c.install == 0 ? 1u : 0u);
  }
}

// A CA the signature carries whose path reaches no anchor (its root neither in "Root" nor
// carried by the program, only by the signature too) signs no list the program believes: neither
// the CRL of the certificate's address nor the list at the user's address goes to "CA".
TEST_F(CertificateServersTest, CarriedCaWithoutAnchorSignsNoBelievedList) {
  const Bytes intermediate = Pki("intermediate.der");
  const Bytes root = Pki("root.der");
  auto ca = kz4::certstore::FolderStore::Open("CA");
  auto roots = kz4::certstore::FolderStore::Open("ROOT");
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(roots, nullptr);
  ASSERT_EQ(ca->DeleteCertificate(*kz4::certstore::CertContext::FromDer(intermediate)),
            kz4::certstore::StoreResult::Ok);
  // The root has to leave "ROOT" as well. With it in place the carried intermediate would reach an
  // anchor, as in the test before, and the lists would be accepted.
  ASSERT_EQ(roots->DeleteCertificate(*kz4::certstore::CertContext::FromDer(root)),
            kz4::certstore::StoreResult::Ok);
  const std::string plain = EngineSigned({});
  // In the second row the root is inserted first and the intermediate second. Both go directly
  // after the first certificate, so the order in the text is signer, intermediate, root: a
  // complete chain, but one made of carried certificates alone.
  const struct {
    const char* name;
    std::string signature;
  } cases[] = {
      {"the signature carries the CA", CarryingIntermediate(plain, intermediate)},
      {"the signature carries the CA and its root",
       CarryingIntermediate(CarryingIntermediate(plain, root), intermediate)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCase({}, {});
    AnalizeSign analysis;
    analysis.SetApp(&m_app);
    ASSERT_EQ(analysis.SetSign(1, WideFromNarrow(c.signature)), 0);
    std::u16string issuerSha1;
    // Only "not good" is required here, not a particular code. The address output is optional, and
    // this call passes null for it.
    EXPECT_NE(analysis.CheckOcsp(-1, issuerSha1, Pki("signer.der"), nullptr), 0);
    EXPECT_NE(analysis.CheckCrl(1, Pki("signer.der")), 0);
    // Checked before InstallCrl, so a list put there by CheckCrl is not mistaken for one from the
    // user's address; as nothing may be installed, no removal is needed in between.
    EXPECT_EQ(CrlsInCa(), 0u);
    analysis.m_strCrlAddress = u"http://127.0.0.1/crl/intermediate.crl";
    // The same address is given as the user's own. That the user names it does not replace the
    // anchor, so the answer is that of a failed installation and "CA" stays without a CRL.
    EXPECT_EQ(analysis.InstallCrl(Pki("signer.der")), -2);
    EXPECT_EQ(CrlsInCa(), 0u);
  }
}
