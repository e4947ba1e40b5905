// Every member that writes a time stamp (XadesTSign, SignXadesT, XadesASign, SignXadesA) writes
// only a token whose authority VerifyXadesTCertificate accepts: a granted token over the right
// data from an authority under a root no store holds, with an expired certificate, or without
// time stamping as its one critical purpose fails the call with the verification's reason and
// leaves the document byte for byte; the same token put into a stamp is refused by the
// verification with the same code and text. The test PKI's authority stamps through each member.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "RunProcess.h"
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
                          std::string& text) {
    KZ4XAdES reader;
    EXPECT_TRUE(reader.SetSignatureFile(1, document.c_str())) << ErrorText(reader);
    const int32_t index = member.archive ? 0 : -1;
    EXPECT_EQ(reader.VerifyXadesT(index), 0) << ErrorText(reader);
    bool valid = false;
    const int32_t result =
        reader.VerifyXadesTCertificate(0, "", &valid, false, false, false, index);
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

}  // namespace
