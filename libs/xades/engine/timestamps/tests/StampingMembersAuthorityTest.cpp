// Every member that writes a time stamp (XadesTSign, SignXadesT, XadesASign, SignXadesA) writes
// only a token whose authority VerifyXadesTCertificate accepts: a granted token over the right
// data from an authority under a root no store holds, with an expired certificate, or without
// time stamping as its one critical purpose fails the call with the verification's reason and
// leaves the document byte for byte; the same token put into a stamp is refused by the
// verification with the same code and text. The test PKI's authority stamps through each member.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CrlContext.h"
#include "FolderStore.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "RunProcess.h"
#include "TestEnv.h"
#include "TrustedTestPki.h"
#include "tests/ArchiveStampFixture.h"
#include "tests/TimeStampTestSupport.h"
#include "timestamps/TimeStampSteps.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;

constexpr char kRefusedHead[] = "time-stamp authority not accepted: ";

// A member that writes a stamp, called on a fresh object given the document. It answers the
// call's result and, in before, what the object held before the call.
struct StampingMember {
  const char* name;
  bool archive;      // writes an ArchiveTimeStamp, so needs validation values
  uint32_t code;     // on refusal; 0: the verification's own code
  const char* head;  // before the reason in the record's text
  std::function<bool(KZ4XAdES&, const std::string& document, const std::string& url,
                     std::string& before)>
      call;
};

const StampingMember kMembers[] = {
    {"XadesTSign", false, 0, "",
     [](KZ4XAdES& x, const std::string& document, const std::string& url, std::string& before) {
       EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
       before = Signed(x);
       return x.XadesTSign(0, "", url.c_str(), nullptr, nullptr);
     }},
    {"SignXadesT on the stored document", false, KZ4ER_XML_NOT_CREATED, "SignXadesT - ",
     [](KZ4XAdES& x, const std::string& document, const std::string& url, std::string& before) {
       EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
       before = Signed(x);
       return x.SignXadesT(0x20, nullptr, url.c_str(), nullptr, nullptr);
     }},
    {"XadesASign", true, KZ4ER_BAD_DATA, "",
     [](KZ4XAdES& x, const std::string& document, const std::string& url, std::string& before) {
       EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
       before = Signed(x);
       return x.XadesASign(0, "", url.c_str(), nullptr, nullptr);
     }},
    {"SignXadesA", true, KZ4ER_BAD_DATA, "",
     [](KZ4XAdES& x, const std::string& document, const std::string& url, std::string& before) {
       KZ4XAdES loaded;
       EXPECT_TRUE(loaded.SetSignatureFile2(1, document.c_str())) << ErrorText(loaded);
       before = Signed(loaded);
       return x.SignXadesA(1, document.c_str(), url.c_str(), nullptr, nullptr);
     }},
};

// An authority the verification refuses, the server's route to it and the code it refuses with.
struct RefusedAuthority {
  const char* name;
  const char* route;
  uint32_t code;
};

const RefusedAuthority kRefused[] = {
    {"under a root no store holds", "untrusted/", KZ4ER_NO_ISSUER_CERTIFICATE},
    {"with an expired certificate", "signer/tsa-expired/", KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED},
    {"time stamping not critical", "signer/tsa-noncritical/", KZ4ER_CERTIFICATE_NOT_VALID},
    {"time stamping beside code signing", "signer/tsa-extra-purpose/", KZ4ER_CERTIFICATE_NOT_VALID},
};

class StampingMembersAuthority : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    ArchiveStampFixture::SetUp();
    if (!IsSkipped()) {
      kz4test::TrustTestPki(m_pki);
    }
  }

  // What the member stamps: a signature without a stamp, or, for an archive stamp, one with a
  // signature time stamp and validation values.
  std::string Unstamped(const StampingMember& member) {
    return member.archive ? StampedSignature()
                          : ArchiveStampFixture::Unstamped("<umowa nr=\"9/2026\">Jan</umowa>");
  }

  // The verification's judgement of the authority of the stamp the member wrote last (an
  // archive stamp: the first one, which the test wrote) in document; text gets its record's text.
  int32_t JudgedAuthority(const StampingMember& member, const std::string& document, uint32_t& code,
                          std::string& text, const char* date = "") {
    KZ4XAdES reader;
    EXPECT_TRUE(reader.SetSignatureFile(1, document.c_str())) << ErrorText(reader);
    const int32_t index = member.archive ? 0 : -1;
    EXPECT_EQ(reader.VerifyXadesT(index), 0) << ErrorText(reader);
    bool valid = false;
    const int32_t result =
        reader.VerifyXadesTCertificate(0, date, &valid, false, false, false, index);
    EXPECT_EQ(valid, result == 1);
    code = reader.GetLastError();
    text = ErrorText(reader);
    return result;
  }
};

TEST_F(StampingMembersAuthority, ARefusedAuthorityFailsEveryMemberWithTheVerificationsReason) {
  for (const StampingMember& member : kMembers) {
    SCOPED_TRACE(member.name);
    const std::string document = Unstamped(member);
    // The test PKI's authority stamps: the document the refused tokens are judged in.
    const std::string trustedTag = std::string("members-trusted-") + (member.archive ? "a" : "t") +
                                   std::to_string(&member - kMembers);
    KZ4XAdES trusted;
    std::string unused;
    ASSERT_TRUE(member.call(trusted, document, Url(trustedTag), unused)) << ErrorText(trusted);
    const std::string stamped = Signed(trusted);
    uint32_t code = 0;
    std::string text;
    EXPECT_EQ(JudgedAuthority(member, stamped, code, text), 1) << text;
    // The token a member writes is the last EncapsulatedTimeStamp of its signature.
    const int tokenNumber = member.archive ? 1 : 0;

    for (const RefusedAuthority& authority : kRefused) {
      SCOPED_TRACE(authority.name);
      const std::string tag = "members-" + std::to_string(&member - kMembers) + "-" +
                              std::to_string(&authority - kRefused);
      KZ4XAdES x;
      std::string before;
      EXPECT_FALSE(member.call(x, document, Url(authority.route + tag), before));
      const uint32_t refusedCode = x.GetLastError();
      const std::string refusedText = ErrorText(x);
      EXPECT_EQ(Signed(x), before);

      // The server granted a genuine token over what the member asked to have stamped; in the
      // stamp's place the verification refuses its authority as the member did.
      const tstest::Bytes token = tstest::AnsweredToken(m_port, tag, m_dir);
      ASSERT_FALSE(token.empty());
      const std::string withToken =
          tstest::WithTokenText(stamped, kz4::xades::timestamp::TokenText(token), tokenNumber);
      EXPECT_EQ(JudgedAuthority(member, withToken, code, text), -1);
      EXPECT_EQ(code, authority.code) << text;
      EXPECT_EQ(refusedCode, member.code != 0 ? member.code : authority.code) << refusedText;
      EXPECT_EQ(refusedText, member.head + std::string(kRefusedHead) + text);
    }
  }
}

// A token with a second SignerInfo (openssl cms -resign adds the signer's) names no one
// authority: the verification says a token must have one signer, as openssl ts -verify does; the
// token as granted is accepted by both.
TEST_F(StampingMembersAuthority, ATokenOfTwoSignersIsRefusedSayingSo) {
  const StampingMember& member = kMembers[0];
  const std::string tag = "members-two-signers";
  KZ4XAdES x;
  std::string before;
  ASSERT_TRUE(member.call(x, Unstamped(member), Url(tag), before)) << ErrorText(x);
  const std::string stamped = Signed(x);
  const tstest::Bytes granted = tstest::AnsweredToken(m_port, tag, m_dir);
  ASSERT_FALSE(granted.empty());
  const std::filesystem::path one = m_dir.WriteFile("one-signer.der", tstest::AsText(granted));
  const std::filesystem::path two = m_dir.path() / "two-signers.der";
  const kz4test::ProcessResult resigned = kz4test::RunProcess(
      {"openssl", "cms", "-resign", "-inform", "DER", "-in", one.string(), "-outform", "DER",
       "-out", two.string(), "-nodetach", "-signer", (m_pki / "signer.crt").string(), "-inkey",
       (m_pki / "signer.key").string()});
  ASSERT_EQ(resigned.exitCode, 0) << resigned.err;
  const std::string twoText = kz4test::ReadFileBytes(two);
  const tstest::Bytes twoSigners(twoText.begin(), twoText.end());
  const std::string imprint = tstest::KeptQueryImprint(m_port, tag, m_dir).hex;
  const struct {
    const char* name;
    const tstest::Bytes* token;
    int32_t result;
    uint32_t code;
    std::string text;     // the record's text on refusal
    const char* openssl;  // a part of openssl ts -verify's answer
  } rows[] = {
      {"as granted", &granted, 1, KZ4ER_OK, "", "Verification: OK"},
      {"a second signer added", &twoSigners, -1, KZ4ER_CERTIFICATE_NOT_FOUND,
       "a time-stamp token must have one signer", "there must be one signer"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string document =
        tstest::WithTokenText(stamped, kz4::xades::timestamp::TokenText(*row.token));
    KZ4XAdES reader;
    ASSERT_TRUE(reader.SetSignatureFile(1, document.c_str())) << ErrorText(reader);
    bool valid = false;
    EXPECT_EQ(reader.VerifyXadesTCertificate(0, "", &valid, false, false, false, -1), row.result)
        << ErrorText(reader);
    EXPECT_EQ(valid, row.result == 1);
    if (row.result != 1) {
      EXPECT_EQ(reader.GetLastError(), row.code);
      EXPECT_EQ(ErrorText(reader), row.text);
    }
    const std::filesystem::path file = m_dir.WriteFile("judged.der", tstest::AsText(*row.token));
    const kz4test::ProcessResult judged = kz4test::RunProcess(
        {"openssl", "ts", "-verify", "-digest", imprint, "-in", file.string(), "-token_in",
         "-CAfile", (m_pki / "root.crt").string(), "-untrusted",
         (m_pki / "intermediate.crt").string()});
    EXPECT_NE((judged.out + judged.err).find(row.openssl), std::string::npos)
        << judged.out << judged.err;
  }
}

// --- Fresh tokens dated when they were asked for ---

constexpr long kMinute = 60;
constexpr long kHour = 60 * kMinute;

// "yyyy-mm-dd HH:mm:ss" (UTC) of the moment, as VerifyXadesTCertificate takes a date.
std::string DateText(std::time_t moment) {
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// A PKI of the test's own (tests/pki/make-shared-root-pki.sh): its root trusted, its CRL at hand,
// its authority answering through the loopback responder's /authority/<name>/ routes.
class OwnAuthority {
 public:
  // Nothing when the PKI could not be made or installed.
  static std::unique_ptr<OwnAuthority> Make(const std::string& name, int port) {
    const std::optional<std::filesystem::path> env = kz4test::TestEnvDir();
    if (!env) {
      return nullptr;
    }
    auto made = std::unique_ptr<OwnAuthority>(new OwnAuthority(*env / "authorities" / name));
    made->m_route = "/authority/" + name;
    if (!made->Script({"make", made->m_dir.string(), tstest::Url(port, made->m_route)}) ||
        !made->Install("ROOT", "root/ca.der") || !made->InstallCrl("root.crl.der")) {
      return nullptr;
    }
    return made;
  }

  // The authority's certificate issued again for from to to (seconds from now).
  bool Lapse(long from, long to) const {
    return Script({"authority", m_dir.string(), std::to_string(from), std::to_string(to)});
  }

  // The root revokes the authority at revokedAt; a CRL telling so, issued at issuedAt (not
  // later than now), is put where the CRLs at hand are.
  bool Revoke(std::time_t revokedAt, std::time_t issuedAt) const {
    std::tm utc{};
    gmtime_r(&revokedAt, &utc);
    char time[16];
    std::strftime(time, sizeof time, "%y%m%d%H%M%SZ", &utc);
    return Script({"revoke-authority", m_dir.string(), time,
                   std::to_string(issuedAt - std::time(nullptr))}) &&
           InstallCrl("root-revoked.crl.der");
  }

  // A list of the root naming the authority as `state` says (the script's authority-crl),
  // issued `issued` seconds from now, put where the CRLs at hand are.
  bool List(const std::string& state, long issued, const std::string& file,
            const std::string& scope) const {
    return Script({"authority-crl", m_dir.string(), state, std::to_string(issued), file, scope}) &&
           InstallCrl(file);
  }

  // The list taken away from the CRLs at hand.
  bool Unlist(const std::string& file) const {
    const auto ca = kz4::certstore::FolderStore::Open("CA");
    const std::string der = kz4test::ReadFileBytes(m_dir / file);
    const auto crl =
        kz4::certstore::CrlContext::FromDer(std::vector<uint8_t>(der.begin(), der.end()));
    return ca && crl && ca->DeleteCrl(*crl) == kz4::certstore::StoreResult::Ok;
  }

  // The route of a token dated at `at`, under the tag.
  std::string DatedRoute(std::time_t at, const std::string& tag) const {
    return m_route + "/tsa/at/" + std::to_string(at) + "/" + tag;
  }
  std::filesystem::path File(const std::string& name) const { return m_dir / name; }

 private:
  explicit OwnAuthority(std::filesystem::path dir) : m_dir(std::move(dir)) {}

  bool Script(std::vector<std::string> args) const {
    args.insert(args.begin(), {"bash", KZ4_SHARED_ROOT_PKI_SCRIPT});
    const kz4test::ProcessResult run = kz4test::RunProcess(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0;
  }
  bool Install(const char* store, const std::string& file) const {
    const auto opened = kz4::certstore::FolderStore::Open(store);
    const std::string der = kz4test::ReadFileBytes(m_dir / file);
    const auto result =
        opened ? opened->AddCertificate(kz4::certstore::CertContext::FromDer(
                                            std::vector<uint8_t>(der.begin(), der.end())),
                                        nullptr)
               : kz4::certstore::StoreResult::IoError;
    return result == kz4::certstore::StoreResult::Ok ||
           result == kz4::certstore::StoreResult::AlreadyPresent;
  }
  bool InstallCrl(const std::string& file) const {
    const auto ca = kz4::certstore::FolderStore::Open("CA");
    const std::string der = kz4test::ReadFileBytes(m_dir / file);
    const auto result = ca ? ca->AddCrl(kz4::certstore::CrlContext::FromDer(
                                 std::vector<uint8_t>(der.begin(), der.end())))
                           : kz4::certstore::StoreResult::IoError;
    return result == kz4::certstore::StoreResult::Ok ||
           result == kz4::certstore::StoreResult::AlreadyPresent;
  }

  std::filesystem::path m_dir;
  std::string m_route;
};

enum class Authority { kTestPki, kLapsed, kRevoked };

// A token granted for a member's request, dated genTimeOffset seconds from the moment the member
// is called, by an authority in the state the row gives.
struct DatedRow {
  const char* name;
  Authority authority;
  long genTimeOffset;
  bool written;
  uint32_t code;       // XadesTSign's code on refusal (the other members' as in kMembers)
  const char* reason;  // a part of the record's text on refusal
  // The verification's judgement of the token in a stamp, at its genTime and now; 0: not judged
  // here (the test PKI's CRLs are dated when the fixture made them, not around this genTime).
  int32_t storedResult;
  const char* openssl;  // a part of openssl ts -verify's answer, judging now
};

constexpr char kNotDated[] = "the time-stamp token is not dated when it was asked for";

const DatedRow kDatedRows[] = {
    {"genTime 30 hours before the request", Authority::kTestPki, -30 * kHour, false,
     KZ4ER_CERTIFICATE_NOT_VALID, kNotDated, 0, "Verification: OK"},
    {"genTime 10 minutes before the request", Authority::kTestPki, -10 * kMinute, false,
     KZ4ER_CERTIFICATE_NOT_VALID, kNotDated, 0, "Verification: OK"},
    // A stored token dated that far ahead is refused by the verification too.
    {"genTime 10 minutes after the request", Authority::kTestPki, 10 * kMinute, false,
     KZ4ER_CERTIFICATE_NOT_VALID, kNotDated, -1, "Verification: OK"},
    {"genTime 3 minutes before the request", Authority::kTestPki, -3 * kMinute, true, KZ4ER_OK, "",
     0, "Verification: OK"},
    {"genTime 3 minutes after the request", Authority::kTestPki, 3 * kMinute, true, KZ4ER_OK, "", 0,
     "Verification: OK"},
    // Valid at its genTime a minute back, expired half a minute back.
    {"an authority that expired since genTime", Authority::kLapsed, -kMinute, false,
     KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "", -1, "certificate has expired"},
    // Revoked an hour back, in a CRL at hand issued half a minute back, after genTime.
    {"an authority revoked before genTime in a CRL issued after it", Authority::kRevoked, -kMinute,
     false, KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "", -1, "certificate revoked"},
};

// Every stamping member writes a token only when it is dated when it was asked for (within five
// minutes either way) by an authority valid at that genTime and now, the CRLs at hand read as of
// now; otherwise the call fails with the reason and the document stays byte for byte. Beside each
// row: the verification of the same token in a stamp, and openssl ts -verify (which judges the
// authority now and leaves the freshness of a token to the one who asked for it).
TEST_F(StampingMembersAuthority, AFreshTokenIsWrittenOnlyWhenDatedWhenAskedFor) {
  const std::unique_ptr<OwnAuthority> lapsed = OwnAuthority::Make("fresh-lapsed", m_port);
  const std::unique_ptr<OwnAuthority> revoked = OwnAuthority::Make("fresh-revoked", m_port);
  ASSERT_TRUE(lapsed && revoked);
  for (const StampingMember& member : kMembers) {
    SCOPED_TRACE(member.name);
    const std::string document = Unstamped(member);
    for (const DatedRow& row : kDatedRows) {
      SCOPED_TRACE(row.name);
      const std::string tag =
          "fresh-" + std::to_string(&member - kMembers) + "-" + std::to_string(&row - kDatedRows);
      const std::time_t now = std::time(nullptr);
      const std::time_t genTime = now + row.genTimeOffset;
      std::string route = "/tsa/at/" + std::to_string(genTime) + "/" + tag;
      const OwnAuthority* own = nullptr;
      if (row.authority == Authority::kLapsed) {
        own = lapsed.get();
        ASSERT_TRUE(own->Lapse(-24 * kHour, -kMinute / 2));
        route = own->DatedRoute(genTime, tag);
      } else if (row.authority == Authority::kRevoked) {
        own = revoked.get();
        ASSERT_TRUE(own->Revoke(now - kHour, now - kMinute / 2));
        route = own->DatedRoute(genTime, tag);
      }
      KZ4XAdES x;
      std::string before;
      EXPECT_EQ(member.call(x, document, tstest::Url(m_port, route), before), row.written)
          << ErrorText(x);
      const uint32_t refusedCode = x.GetLastError();
      const std::string refusedText = ErrorText(x);
      const std::string after = Signed(x);
      const tstest::Bytes token = tstest::AnsweredToken(m_port, tag, m_dir);
      ASSERT_FALSE(token.empty());
      uint32_t code = 0;
      std::string text;
      const std::string nowText = DateText(std::time(nullptr));
      if (row.written) {
        EXPECT_EQ(tstest::TokenCount(after), tstest::TokenCount(before) + 1);
        KZ4XAdES reader;
        ASSERT_TRUE(reader.SetSignatureFile(1, after.c_str())) << ErrorText(reader);
        EXPECT_EQ(reader.VerifyXadesT(member.archive ? 0 : -1), 0) << ErrorText(reader);
      } else {
        EXPECT_EQ(after, before);
        EXPECT_EQ(refusedCode, member.code != 0 ? member.code : row.code) << refusedText;
        EXPECT_NE(refusedText.find(row.reason), std::string::npos) << refusedText;
      }
      if (row.storedResult != 0) {
        // The same token put into a stamp, judged by the verification at its genTime and now.
        KZ4XAdES stamping;
        std::string unused;
        ASSERT_TRUE(member.call(stamping, document, Url(tag + "-place"), unused))
            << ErrorText(stamping);
        const std::string placed = tstest::WithTokenText(
            Signed(stamping), kz4::xades::timestamp::TokenText(token), member.archive ? 1 : 0);
        EXPECT_EQ(JudgedAuthority(member, placed, code, text, nowText.c_str()), row.storedResult)
            << text;
        EXPECT_EQ(code, row.code) << text;
      }
      // openssl ts -verify, judging now, with the CRL at hand where the row has one.
      const std::string imprint = tstest::KeptQueryImprint(m_port, tag, m_dir).hex;
      const std::filesystem::path file = m_dir.WriteFile(tag + ".der", tstest::AsText(token));
      std::vector<std::string> verify = {"openssl", "ts",  "-verify",     "-digest",
                                         imprint,   "-in", file.string(), "-token_in"};
      if (own == nullptr) {
        verify.insert(verify.end(), {"-CAfile", (m_pki / "root.crt").string(), "-untrusted",
                                     (m_pki / "intermediate.crt").string()});
      } else {
        std::string anchors = kz4test::ReadFileBytes(own->File("root/ca.crt"));
        if (row.authority == Authority::kRevoked) {
          anchors += kz4test::RunProcess({"openssl", "crl", "-inform", "DER", "-in",
                                          own->File("root-revoked.crl.der").string()})
                         .out;
          verify.push_back("-crl_check");
        }
        verify.insert(verify.end(),
                      {"-CAfile", m_dir.WriteFile(tag + "-anchors.pem", anchors).string()});
      }
      const kz4test::ProcessResult judged = kz4test::RunProcess(verify);
      EXPECT_NE((judged.out + judged.err).find(row.openssl), std::string::npos)
          << judged.out << judged.err;
    }
  }
}

// --- A hold on the authority and a newer list of its root ---

// One list of the root: how it names the authority (absent, hold, keyCompromise), when it was
// issued (seconds from now) and its scope (complete, or only_ca: CA certificates only).
struct AuthorityList {
  const char* state;
  long issued;
  const char* scope;
};

// What `openssl verify -crl_check` says of the authority with the root's lists: its first
// objection's words, or "OK".
std::string OpensslSaysOfAuthority(const OwnAuthority& own, const std::vector<std::string>& lists) {
  std::vector<std::string> args = {"openssl", "verify", "-no-CApath", "-no-CAstore", "-crl_check",
                                   "-extended_crl", "-CAfile", own.File("root/ca.crt").string()};
  for (const std::string& list : lists) {
    const std::string pem = own.File(list).string() + ".pem";
    const kz4test::ProcessResult made = kz4test::RunProcess(
        {"openssl", "crl", "-inform", "DER", "-in", own.File(list).string(), "-out", pem});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    args.insert(args.end(), {"-CRLfile", pem});
  }
  args.push_back(own.File("tsa.crt").string());
  const kz4test::ProcessResult result = kz4test::RunProcess(args);
  if (result.exitCode == 0) {
    return "OK";
  }
  const std::string text = result.out + result.err;
  const size_t lookup = text.find("lookup: ");
  return lookup == std::string::npos ? text
                                     : text.substr(lookup + 8, text.find('\n', lookup) - lookup - 8);
}

// The authority on hold (or revoked) since two hours back in a list of its root, then a newer
// list of the root: among the lists of the authority's scope in force, the newest decides a hold;
// a revocation for another reason stays (a CA does not take it back; openssl, which takes the
// newest list alone, says OK). XadesTSign writes a token only where the authority stands, and
// the verification judges the same token in a stamp alike, beside openssl verify -crl_check with
// the same lists (the root's own list of an hour ago among them).
TEST_F(StampingMembersAuthority, TheNewestListDecidesTheAuthoritysHold) {
  const std::unique_ptr<OwnAuthority> own = OwnAuthority::Make("held", m_port);
  ASSERT_TRUE(own);
  const StampingMember& member = kMembers[0];
  const std::string document = Unstamped(member);
  const struct Row {
    const char* name;
    std::vector<AuthorityList> lists;
    bool written;
    uint32_t code;  // XadesTSign's and the verification's, on refusal
    const char* openssl;
  } rows[] = {
      {"on hold, then a newer list without it",
       {{"hold", -20 * kMinute, "complete"}, {"absent", -10 * kMinute, "complete"}}, true, KZ4ER_OK,
       "OK"},
      {"on hold, then revoked in a newer list",
       {{"hold", -20 * kMinute, "complete"}, {"keyCompromise", -10 * kMinute, "complete"}}, false,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "certificate revoked"},
      {"revoked, then a newer list without it",
       {{"keyCompromise", -20 * kMinute, "complete"}, {"absent", -10 * kMinute, "complete"}}, false,
       KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "OK"},
      {"on hold, then a newer list of CA certificates only",
       {{"hold", -20 * kMinute, "complete"}, {"absent", -10 * kMinute, "only_ca"}}, false,
       KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, "certificate revoked"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string tag = "held-" + std::to_string(&row - rows);
    std::vector<std::string> lists = {"root.crl.der"};
    for (const AuthorityList& list : row.lists) {
      lists.push_back(tag + "-" + std::to_string(lists.size()) + ".crl.der");
      ASSERT_TRUE(own->List(list.state, list.issued, lists.back(), list.scope));
    }
    KZ4XAdES x;
    std::string before;
    const bool written = member.call(
        x, document, tstest::Url(m_port, own->DatedRoute(std::time(nullptr), tag)), before);
    EXPECT_EQ(written, row.written) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), row.code) << ErrorText(x);
    uint32_t code = 0;
    std::string text;
    const std::string nowText = DateText(std::time(nullptr));
    if (written) {
      EXPECT_EQ(JudgedAuthority(member, Signed(x), code, text, nowText.c_str()), 1) << text;
    } else {
      EXPECT_EQ(Signed(x), before);
      // The token granted, put into a stamp of the test PKI's authority.
      const tstest::Bytes token = tstest::AnsweredToken(m_port, tag, m_dir);
      ASSERT_FALSE(token.empty());
      KZ4XAdES stamping;
      std::string unused;
      ASSERT_TRUE(member.call(stamping, document, Url(tag + "-place"), unused)) << ErrorText(stamping);
      const std::string placed =
          tstest::WithTokenText(Signed(stamping), kz4::xades::timestamp::TokenText(token), 0);
      EXPECT_EQ(JudgedAuthority(member, placed, code, text, nowText.c_str()), -1) << text;
      EXPECT_EQ(code, row.code) << text;
    }
    EXPECT_EQ(OpensslSaysOfAuthority(*own, lists), row.openssl);
    for (size_t i = 1; i < lists.size(); ++i) {
      EXPECT_TRUE(own->Unlist(lists[i])) << lists[i];
    }
  }
}

}  // namespace
