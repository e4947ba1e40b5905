// The signing facade against the real engine, the test PKI's signer in a store of the test's
// own and the loopback time-stamp authority; what it writes is checked by xmlsec1, xadesjs and
// the engine.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "SelectLanguage.h"
#include "Sign.h"
#include "SigningTestSupport.h"
#include "TrustedTestPki.h"

namespace {

namespace fs = std::filesystem;
using signingtest::SigningTest;

std::string Narrow(const std::u16string& text) { return NarrowFromWide(text); }

// Reference names as the engine receives them: the whole name, however long.
TEST(SignReferenceNameTest, EncodesWholeNames) {
  const std::string sixty(60, 'a');
  std::u16string longest;  // 255 bytes of UTF-8, the longest name a folder here holds
  std::string longestEncoded;
  for (int i = 0; i < 127; ++i) {
    longest += u"\u017c";
    longestEncoded += "%c5%bc";
  }
  longest += u"x";
  longestEncoded += "x";
  struct Case {
    std::u16string name;
    std::string encoded;
    const char* why;
  } cases[] = {
      {u"Umowa nr 5 (kopia).pdf", "Umowa%20nr%205%20%28kopia%29.pdf", "blanks and brackets"},
      {u"faktura_2026-01,v1+a.PDF", "faktura_2026-01,v1+a.PDF", "the characters kept as they are"},
      {WideFromNarrow(sixty), sixty, "60 plain letters, all of them"},
      {u"\u0430\u043a\u0442 \u043f\u0440\u0438\u0451\u043c\u043a\u0438.txt",
       "%d0%b0%d0%ba%d1%82%20%d0%bf%d1%80%d0%b8%d1%91%d0%bc%d0%ba%d0%b8.txt",
       "Cyrillic letters: six characters each, the name to its end"},
      {u"Umowa o swiadczenie uslug informatycznych nr 15-2026.txt",
       "Umowa%20o%20swiadczenie%20uslug%20informatycznych%20nr%2015-2026.txt",
       "a name past 50 characters keeps its end"},
      {u"Za\u017c\u00f3\u0142\u0107.txt", "Za%c5%bc%c3%b3%c5%82%c4%87.txt",
       "Polish letters: each UTF-8 byte escaped in lower-case hexadecimal"},
      {u"Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105.txt",
       "Za%c5%bc%c3%b3%c5%82%c4%87%20g%c4%99%c5%9bl%c4%85.txt", "Polish letters past 50 characters"},
      {longest, longestEncoded, "a name of 255 bytes: 763 characters"},
      {u"a/b\\c:d?e#f%g&h=i", "a%2fb%5cc%3ad%3fe%23f%25g%26h%3di", "separators and URI signs"},
      {u"\u0001tab\there", "%01tab%09here", "control characters with a leading zero"},
      {u"", "", "an empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(EncodeReferenceName(c.name), c.encoded);
  }
}

// Without an engine every operation that needs one fails at once, without a box.
TEST(SignWithoutEngineTest, EveryOperationFails) {
  CKorvandelApp app;
  ScriptedDialogServices dialogs;
  ScopedDialogServices installed(dialogs);
  Sign sign(app);
  EXPECT_FALSE(sign.HasEngine());
  EXPECT_FALSE(sign.SetSignature(1, u"<a/>"));
  EXPECT_FALSE(sign.SetXmlToSign(u"", u"file:///nonexistent.xml"));
  EXPECT_FALSE(sign.SetFileToSign(5, u"a.txt", u"file:///nonexistent.txt"));
  EXPECT_FALSE(sign.SetObjectToSign(u"file:///nonexistent.xml", u"d"));
  EXPECT_FALSE(sign.SetSHA1(u"AB CD"));
  EXPECT_EQ(sign.SetCommitmentType(1), -1);
  EXPECT_FALSE(sign.SignEx(0, 0, 0));
  EXPECT_TRUE(sign.GetSigned().empty());
  EXPECT_FALSE(sign.VerifySignature());
  EXPECT_EQ(sign.SignCountersigned(1, 0, u"", u"AB"), 0);
  EXPECT_EQ(dialogs.AskedCount(), 0u);
}

class SignFacadeTest : public SigningTest {
 protected:
  // The thumbprint as the pages show it: pairs separated by blanks.
  std::u16string BlankSeparatedThumbprint() const {
    std::string pairs;
    for (size_t i = 0; i < m_thumbprint.size(); i += 2) {
      pairs += (i == 0 ? "" : " ") + m_thumbprint.substr(i, 2);
    }
    return WideFromNarrow(pairs);
  }

  // A BES over one embedded XML document, made through the facade.
  std::u16string SignedDocument(Sign& sign) {
    sign.Active();
    const fs::path xml = m_dir.WriteFile("faktura.xml", "<Faktura><Kwota>12.50</Kwota></Faktura>");
    EXPECT_TRUE(sign.SetObjectToSign(WideFromNarrow("file://" + xml.string()), u"Document-0"));
    EXPECT_TRUE(sign.SetSHA1(BlankSeparatedThumbprint()));
    EXPECT_TRUE(sign.SignEx(0, 0, 0));
    return sign.GetSigned();
  }
};

// A file signed by reference carries its whole encoded name, however long, and the digest of its
// bytes; xmlsec1 finds it by that name beside the signature file and verifies the signature.
TEST_F(SignFacadeTest, ReferencedFileCarriesTheEncodedName) {
  std::string longest;  // 255 bytes of UTF-8, the longest name a folder here holds
  std::string longestEncoded;
  for (int i = 0; i < 127; ++i) {
    longest += "\u017c";
    longestEncoded += "%c5%bc";
  }
  const struct {
    std::string name;
    std::string encoded;
  } rows[] = {
      {"Umowa nr 5 (kopia).pdf", "Umowa%20nr%205%20%28kopia%29.pdf"},
      {"\u0430\u043a\u0442 \u043f\u0440\u0438\u0451\u043c\u043a\u0438.txt",
       "%d0%b0%d0%ba%d1%82%20%d0%bf%d1%80%d0%b8%d1%91%d0%bc%d0%ba%d0%b8.txt"},
      {"Umowa o swiadczenie uslug informatycznych nr 15-2026.txt",
       "Umowa%20o%20swiadczenie%20uslug%20informatycznych%20nr%2015-2026.txt"},
      {std::string(96, 'u') + ".txt", std::string(96, 'u') + ".txt"},
      {longest + "x", longestEncoded + "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.encoded);
    const fs::path file = m_dir.WriteFile(row.name, "%PDF-1.4 umowa " + row.encoded + "\n");
    Sign sign(*m_app);
    sign.Active();
    ASSERT_TRUE(sign.SetFileToSign(5, WideFromNarrow(row.name),
                                   WideFromNarrow("file://" + file.string())));
    ASSERT_TRUE(sign.SetSHA1(BlankSeparatedThumbprint()));
    ASSERT_TRUE(sign.SignEx(0, 0, 0));
    const std::string document = Narrow(sign.GetSigned());
    EXPECT_NE(document.find("URI=\"" + row.encoded + "\""), std::string::npos) << document;
    // The reference's digest is the SHA-256 (the default of new signatures) of the file's bytes.
    const std::string digest = signtest::RunOk(
        {"sh", "-c", "openssl dgst -sha256 -binary \"$0\" | base64", file.string()});
    EXPECT_NE(document.find(digest.substr(0, digest.find('\n'))), std::string::npos);
    // xmlsec1 resolves a relative reference from the folder it runs in: the signature file's.
    const fs::path signature = m_dir.WriteFile("podpis.xades", document);
    const kz4test::ProcessResult checked = kz4test::RunProcess(
        {"sh", "-c", "cd \"$0\" && exec \"$@\"", signature.parent_path().string(), "xmlsec1",
         "--verify", "--trusted-pem", (m_pki / "root.crt").string(), "--untrusted-pem",
         (m_pki / "intermediate.crt").string(), "--id-attr:Id",
         std::string(signtest::kXadesNs) + ":SignedProperties", signature.filename().string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  }
}

TEST_F(SignFacadeTest, SecondFileUnderTheSameEncodedNameIsRefused) {
  const fs::path first = m_dir.WriteFile("first.txt", "jeden");
  const fs::path second = m_dir.WriteFile("second.txt", "dwa");
  const std::u16string longA = WideFromNarrow(std::string(50, 'n') + "-pierwszy.txt");
  const std::u16string longB = WideFromNarrow(std::string(50, 'n') + "-drugi.txt");
  Sign sign(*m_app);
  sign.Active();
  ASSERT_TRUE(sign.SetFileToSign(5, u"a b.txt", WideFromNarrow("file://" + first.string())));
  EXPECT_FALSE(sign.SetFileToSign(5, u"a b.txt", WideFromNarrow("file://" + second.string())));
  // Names alike in their first 50 characters are two names.
  ASSERT_TRUE(sign.SetFileToSign(5, longA, WideFromNarrow("file://" + first.string())));
  EXPECT_TRUE(sign.SetFileToSign(5, longB, WideFromNarrow("file://" + second.string())));
  EXPECT_FALSE(sign.SetFileToSign(5, longB, WideFromNarrow("file://" + first.string())));
  // A new engine forgets the names.
  sign.Active();
  EXPECT_TRUE(sign.SetFileToSign(5, u"a b.txt", WideFromNarrow("file://" + second.string())));
}

TEST_F(SignFacadeTest, BlankSeparatedThumbprintSigns) {
  Sign sign(*m_app);
  const std::string document = Narrow(SignedDocument(sign));
  ASSERT_FALSE(document.empty());
  EXPECT_TRUE(sign.VerifySignature());
  ExpectIndependentlyValid(document, "bes.xml");

  // A thumbprint that matches no certificate is accepted and fails only when signing.
  sign.Active();
  const fs::path xml = m_dir.WriteFile("inna.xml", "<Inna/>");
  ASSERT_TRUE(sign.SetObjectToSign(WideFromNarrow("file://" + xml.string()), u"Document-0"));
  EXPECT_TRUE(sign.SetSHA1(u"00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11 22 33"));
  EXPECT_FALSE(sign.SignEx(0, 0, 0));
  EXPECT_TRUE(sign.GetSigned().empty());
}

TEST_F(SignFacadeTest, PolicyForms) {
  const fs::path policy = m_dir.WriteFile("polityka.txt", "Polityka podpisu 1.0\r\n");
  const fs::path xml = m_dir.WriteFile("faktura.xml", "<Faktura/>");
  struct Case {
    int form;
    std::u16string url;
    bool signs;
    std::string mark;  // in the signed properties
    const char* why;
  } cases[] = {
      {4, u"", true, "SignaturePolicyImplied", "implied policy, answered 1"},
      {2, WideFromNarrow("file://" + policy.string()), true, "oid:/1.2.616.1.113527.2.4.1.1",
       "explicit policy read and confirmed, answered 2"},
      {2, u"file:///no/such/policy.txt", false, "", "explicit policy that cannot be read"},
      {0, u"", true, "SigningTime", "no policy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Sign sign(*m_app);
    sign.Active();
    sign.m_strPolicyId = u"1.2.616.1.113527.2.4.1.1";
    sign.m_strPolicyUrl = c.url;
    sign.m_strPolicyDescription = u"Polityka zażółć";
    ASSERT_TRUE(sign.SetObjectToSign(WideFromNarrow("file://" + xml.string()), u"Document-0"));
    ASSERT_TRUE(sign.SetSHA1(BlankSeparatedThumbprint()));
    EXPECT_EQ(sign.SignEx(0, 0, c.form), c.signs);
    const std::string document = Narrow(sign.GetSigned());
    if (c.signs) {
      EXPECT_NE(document.find(c.mark), std::string::npos) << document;
      ExpectIndependentlyValid(document, "policy.xml",
                               c.form == 2 ? XadesjsScope::None : XadesjsScope::All);
      KZ4XAdES check;
      ASSERT_TRUE(check.SetSignatureFile(1, document.c_str()));
      EXPECT_TRUE(check.VerifySignature(0, nullptr)) << engtest::ErrorText(check);
      EXPECT_EQ(check.GetEpesVerify(), c.form == 4 ? 1 : c.form == 2 ? 2 : 0);
    }
  }
}

TEST_F(SignFacadeTest, CountersignatureCommitmentOutsideTheRangeIsNone) {
  struct Case {
    int code;
    bool commitment;
  } cases[] = {{9, false}, {-1, false}, {0, false}, {5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Sign sign(*m_app);
    const std::u16string signedText = SignedDocument(sign);
    ASSERT_FALSE(signedText.empty());
    sign.Active();
    ASSERT_TRUE(sign.SetSignature(1, signedText));
    EXPECT_TRUE(sign.m_strSigned.empty());
    ASSERT_EQ(sign.SignCountersigned(c.code, 0, u"", WideFromNarrow(m_thumbprint)), 1);
    const std::string document = Narrow(sign.m_strSigned);
    EXPECT_NE(document.find("CounterSignature"), std::string::npos) << document;
    EXPECT_EQ(document.find("CommitmentTypeIndication") != std::string::npos, c.commitment);
    EXPECT_EQ(signingtest::SignatureIds(document).size(), 2u);
    ExpectIndependentlyValid(document, "countersigned.xml", XadesjsScope::FirstSignature);
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST_F(SignFacadeTest, FailedCountersignatureShowsFacadeTextZero) {
  Sign sign(*m_app);
  const std::u16string signedText = SignedDocument(sign);
  sign.Active();
  ASSERT_TRUE(sign.SetSignature(1, signedText));
  sign.m_strSigned = u"earlier";
  EXPECT_EQ(sign.SignCountersigned(1, 7, u"", WideFromNarrow(m_thumbprint)), 0);
  EXPECT_EQ(sign.m_strSigned, u"earlier");
  const std::vector<MessageRequest> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Błąd kontrasygnaty");
  // The captions are the current language's: English keeps the words the facade always had.
  g_nLanguage = 2;
  SelectLanguage();
  EXPECT_EQ(sign.SignCountersigned(1, 7, u"", WideFromNarrow(m_thumbprint)), 0);
  EXPECT_EQ(Boxes().back().caption, u"Error Countersigned");
  EXPECT_EQ(FacadeFailureCaption(u"XAdES-X-L"), u"Error XAdES-X-L");
  g_nLanguage = 1;
  SelectLanguage();
  EXPECT_EQ(FacadeFailureCaption(u"XAdES-T"), u"Ошибка XAdES-T");
  g_nLanguage = 0;
  SelectLanguage();
  EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(boxes[0].text, g_pScreenTexts[ScreenTextKind::SignMessages][0].text);
  EXPECT_FALSE(boxes[0].text.empty());
}

// A stage on a facade with no signed text and no engine output fails with its text and asks no
// server.
TEST_F(SignFacadeTest, StageOnEmptySignedTextAsksNoServer) {
  const auto port = kz4test::ResponderPort("tsa");
  if (!port) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  struct Case {
    const char* stage;
    int entry;
    const char16_t* caption;
  } cases[] = {{"T", 1, u"Błąd XAdES-T"},
               {"T by index", 1, u"Błąd XAdES-T"},
               {"X-L", 3, u"Błąd XAdES-X-L"},
               {"A", 4, u"Błąd XAdES-A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    const std::string tag = signingtest::UniqueTag("empty-stage");
    const std::u16string url = WideFromNarrow(signingtest::TsaUrl(*port, tag));
    Sign sign(*m_app);
    sign.Active();  // an engine with no output
    const std::string stage = c.stage;
    const int result = stage == "T"            ? sign.SignXadesT(u"", u"", url)
                       : stage == "T by index" ? sign.SignXadesT(url, u"", 0, u"", u"")
                       : stage == "X-L"        ? sign.SignXadesXL(0)
                                               : sign.SignXadesA(u"", u"", url, 0);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(sign.m_strSigned.empty());
    const std::vector<MessageRequest> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, c.caption);
    EXPECT_EQ(boxes.back().icon, MessageIcon::Error);
    EXPECT_EQ(boxes.back().text, g_pScreenTexts[ScreenTextKind::SignMessages][c.entry].text);
    EXPECT_FALSE(boxes.back().text.empty());
    EXPECT_FALSE(signingtest::TsaLogMentions("/tsa/" + tag));
  }
}

// Both time-stamp forms: the authority is asked once, the stamp verifies, the success box shows
// facade text 2, and neither login nor password reaches the program log.
TEST_F(SignFacadeTest, TimeStampStagesStampAndKeepCredentialsOutOfTheLog) {
  const auto port = kz4test::ResponderPort("tsa");
  if (!port) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  // The stores trust the authority: the whole-document form keeps only such a stamp.
  kz4test::TrustTestPki(m_pki);
  kz4test::SwitchFrameLogOn();
  const std::u16string login = u"login-jan-7731";
  const std::u16string password = u"haslo-tajne-5519";
  for (const bool byIndex : {false, true}) {
    SCOPED_TRACE(byIndex ? "by index" : "whole document");
    const std::string tag = signingtest::UniqueTag("facade-stamp");
    const std::u16string url = WideFromNarrow(signingtest::TsaUrl(*port, tag));
    Sign sign(*m_app);
    const std::u16string bes = SignedDocument(sign);
    ASSERT_FALSE(bes.empty());
    const size_t boxesBefore = Boxes().size();
    const int result = byIndex ? sign.SignXadesT(url, login, 0, u"", password)
                               : sign.SignXadesT(login, password, url);
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(signingtest::TsaLogMentions("/tsa/" + tag));
    const std::vector<MessageRequest> boxes = Boxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back().caption, u"XAdES-T");
    EXPECT_EQ(boxes.back().icon, MessageIcon::Information);
    EXPECT_EQ(boxes.back().text, g_pScreenTexts[ScreenTextKind::SignMessages][2].text);

    const std::string document = Narrow(sign.m_strSigned);
    EXPECT_NE(document.find("SignatureTimeStamp"), std::string::npos);
    KZ4XAdES check;
    ASSERT_TRUE(check.SetSignatureFile(1, document.c_str()));
    EXPECT_TRUE(check.VerifySignature(0, nullptr)) << engtest::ErrorText(check);
    EXPECT_EQ(check.VerifyXadesT(-1), 0);
    EXPECT_EQ(check.GetXadesType(1, document.c_str(), 0), 2);
    ExpectIndependentlyValid(document, "stamped.xml");
  }
  const std::string log = kz4test::FrameLogText(*m_folders);
  EXPECT_NE(log.find("start Sign::SignXadesT"), std::string::npos) << log;
  EXPECT_EQ(log.find(NarrowFromWide(login)), std::string::npos) << log;
  EXPECT_EQ(log.find(NarrowFromWide(password)), std::string::npos) << log;
}

// An authority whose chain no store trusts: the whole-document form keeps no stamp of it, shows
// the failure box and leaves the signed text as it was.
TEST_F(SignFacadeTest, AStampOfAnAuthorityNoStoreTrustsIsNotKept) {
  const auto port = kz4test::ResponderPort("tsa");
  if (!port) {
    GTEST_SKIP() << "loopback time-stamp authority not running";
  }
  kz4test::TrustTestPki(m_pki);
  const std::string tag = signingtest::UniqueTag("facade-untrusted");
  Sign sign(*m_app);
  const std::u16string bes = SignedDocument(sign);
  ASSERT_FALSE(bes.empty());
  const std::u16string url = WideFromNarrow(
      "http://127.0.0.1:" + std::to_string(*port) + "/tsa/untrusted/" + tag);
  EXPECT_EQ(sign.SignXadesT(u"", u"", url), -1);
  EXPECT_TRUE(signingtest::TsaLogMentions("/tsa/untrusted/" + tag));
  EXPECT_EQ(sign.m_strSigned, bes);
  const std::vector<MessageRequest> boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, u"Błąd XAdES-T");
  EXPECT_EQ(boxes.back().icon, MessageIcon::Error);
  EXPECT_EQ(boxes.back().text, g_pScreenTexts[ScreenTextKind::SignMessages][1].text);
}

// With SHA-512 configured, Active sets it for the next signature; any engine made after it
// puts the process-wide choice back to SHA-1.
TEST_F(SignFacadeTest, ConfiguredHashLastsUntilAnotherEngineIsMade) {
  struct Case {
    int configured;
    bool otherEngine;
    const char* digest;
    const char* signature;
  } cases[] = {
      {3, false, "http://www.w3.org/2001/04/xmlenc#sha512",
       "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
      {3, true, "http://www.w3.org/2000/09/xmldsig#sha1", "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
      {1, false, "http://www.w3.org/2001/04/xmlenc#sha256",
       "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
      {2, false, "http://www.w3.org/2000/09/xmldsig#sha1", "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
  };
  const fs::path xml = m_dir.WriteFile("faktura.xml", "<Faktura/>");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.configured) + (c.otherEngine ? " with another engine" : ""));
    m_app->m_nHashType = c.configured;
    Sign sign(*m_app);
    sign.Active();
    if (c.otherEngine) {
      KZ4XAdES other;  // as an analysis object or a stage makes one
    }
    ASSERT_TRUE(sign.SetObjectToSign(WideFromNarrow("file://" + xml.string()), u"Document-0"));
    ASSERT_TRUE(sign.SetSHA1(BlankSeparatedThumbprint()));
    ASSERT_TRUE(sign.SignEx(0, 0, 0));
    const std::string document = Narrow(sign.GetSigned());
    // Every method SignedInfo names: the signature's and each reference's digest.
    const size_t begin = document.find("SignedInfo");
    const size_t end = document.find("SignedInfo>", begin + 10);
    ASSERT_NE(end, std::string::npos) << document;
    const std::string signedInfo = document.substr(begin, end - begin);
    const std::regex method(R"re((Signature|Digest)Method Algorithm="([^"]+)")re");
    int digests = 0;
    for (auto it = std::sregex_iterator(signedInfo.begin(), signedInfo.end(), method);
         it != std::sregex_iterator(); ++it) {
      const bool isDigest = (*it)[1] == "Digest";
      EXPECT_EQ((*it)[2], isDigest ? c.digest : c.signature);
      digests += isDigest ? 1 : 0;
    }
    EXPECT_GE(digests, 2);  // the document and the signed properties
    ExpectIndependentlyValid(document, "hash.xml");
  }
}

}  // namespace
