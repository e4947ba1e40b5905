// Signature time stamps written by XadesTSign and SignXadesT: the request's imprint as the
// server received it, the token as openssl verifies it, the Ids, and the signature still
// accepted by xmlsec1, xadesjs and the engine's own verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "tests/SigningClockHeld.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "tests/TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using tstest::Url;

class TimeStampSigning : public tstest::SignerTimeStampTest {
 protected:
  void SetUp() override {
    SignerTimeStampTest::SetUp();
    if (!IsSkipped()) {
      // SignXadesT keeps a stamp only when the verification accepts its authority.
      kz4test::TrustTestPki(m_pki);
    }
  }

  // A fresh object with the signer chosen and one embedded XML object to sign.
  void Prepare(KZ4XAdES& x) {
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SetXMLToSign(1, "", "<umowa nr=\"5/2026\"><strona>Jan</strona></umowa>"))
        << ErrorText(x);
  }

  std::string SignedText(int32_t placement = 0, uint32_t options = 1,
                         const std::string& loaded = {}) {
    KZ4XAdES x;
    if (!loaded.empty()) {
      EXPECT_TRUE(x.SetSignatureFile(1, loaded.c_str())) << ErrorText(x);
    }
    Prepare(x);
    EXPECT_TRUE(x.SignEx(placement, "", "", options, 0, 2)) << ErrorText(x);
    return Signed(x);
  }

  std::string TsaUrl(const std::string& tag) const { return Url(m_port, "/tsa/" + tag); }
};

TEST_F(TimeStampSigning, EveryFormAddsAVerifiedSignatureTimeStamp) {
  const std::string enveloping = SignedText();
  const std::string envelopedInto = "<deklaracja rok=\"2026\"><kwota>10</kwota></deklaracja>";
  struct Case {
    const char* name;
    std::function<bool(KZ4XAdES&, const std::string& url)> stamp;
  };
  const Case cases[] = {
      {"XadesTSign by index",
       [&](KZ4XAdES& x, const std::string& url) {
         return x.SetSignatureFile(1, enveloping.c_str()) &&
                x.XadesTSign(0, "", url.c_str(), nullptr, nullptr);
       }},
      {"XadesTSign by Id",
       [&](KZ4XAdES& x, const std::string& url) {
         return x.SetSignatureFile(1, enveloping.c_str()) &&
                x.XadesTSign(7, "ZOLM-Signature-Id-1", url.c_str(), "", "");
       }},
      {"SignXadesT 0x10",
       [&](KZ4XAdES& x, const std::string& url) {
         Prepare(x);
         return x.SignXadesT(0x10, nullptr, url.c_str(), nullptr, nullptr);
       }},
      {"SignXadesT 0x11",
       [&](KZ4XAdES& x, const std::string& url) {
         Prepare(x);
         return x.SetSignatureFile(1, envelopedInto.c_str()) &&
                x.SignXadesT(0x11, nullptr, url.c_str(), nullptr, nullptr);
       }},
      {"SignXadesT 0x20",
       [&](KZ4XAdES& x, const std::string& url) {
         return x.SetSignatureFile(1, enveloping.c_str()) &&
                x.SignXadesT(0x20, nullptr, url.c_str(), nullptr, nullptr);
       }},
      {"SignXadesT 0x40",
       [&](KZ4XAdES& x, const std::string& url) {
         std::string text = enveloping;
         return x.SignXadesT(0x40, text.data(), url.c_str(), nullptr, nullptr);
       }},
      {"SignXadesT 0x80",
       [&](KZ4XAdES& x, const std::string& url) {
         const signtest::ParsedDocument parsed(enveloping);
         const bool stamped = x.SignXadesT(0x80, parsed.Document(), url.c_str(), nullptr, nullptr);
         // The caller's document receives the stamp too.
         EXPECT_EQ(signtest::Attr(signtest::Find(parsed.Document(), "xades:SignatureTimeStamp"), "Id"),
                   stamped ? "SignatureTimeStamp-Id-1" : "<none>");
         return stamped;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "form-" + std::to_string(n++);
    KZ4XAdES x;
    ASSERT_TRUE(c.stamp(x, TsaUrl(tag))) << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    const std::string document = Signed(x);
    const signtest::ParsedDocument parsed(document);
    const xercesc::DOMElement* container =
        signtest::Find(parsed.Document(), "xades:SignatureTimeStamp");
    EXPECT_EQ(signtest::Attr(container, "Id"), "SignatureTimeStamp-Id-1");
    EXPECT_EQ(signtest::ChildNames(container),
              std::vector<std::string>{"xades:EncapsulatedTimeStamp"});
    EXPECT_EQ(signtest::Attr(signtest::Find(parsed.Document(), "xades:EncapsulatedTimeStamp"), "Id"),
              "EncapsulatedTimeStamp-Id-1");
    EXPECT_EQ(signtest::ChildNames(signtest::Find(parsed.Document(), "xades:UnsignedProperties")),
              std::vector<std::string>{"xades:UnsignedSignatureProperties"});
    ExpectStamped(document, tag, "ZOLM-Signature-Id-1");
    EXPECT_EQ(x.GetXadesType(1, document.c_str(), 0), 2);
  }
}

TEST_F(TimeStampSigning, TakenIdsAreSkippedAndASecondStampFollowsTheFirst) {
  // The enveloped document already carries the first container Id.
  const std::string loaded =
      "<akt><zalacznik Id=\"SignatureTimeStamp-Id-1\">a</zalacznik></akt>";
  const std::string signedText = SignedText(1, 1, loaded);
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, signedText.c_str()));
  ASSERT_TRUE(x.XadesTSign(0, "", TsaUrl("ids-1").c_str(), nullptr, nullptr)) << ErrorText(x);
  const std::string once = Signed(x);
  ASSERT_TRUE(x.XadesTSign(0, "", TsaUrl("ids-2").c_str(), nullptr, nullptr)) << ErrorText(x);
  const std::string twice = Signed(x);

  const signtest::ParsedDocument parsed(twice);
  const xercesc::DOMElement* properties =
      signtest::Find(parsed.Document(), "xades:UnsignedSignatureProperties");
  EXPECT_EQ(signtest::ChildNames(properties),
            (std::vector<std::string>{"xades:SignatureTimeStamp", "xades:SignatureTimeStamp"}));
  EXPECT_EQ(signtest::Attr(signtest::Find(properties, "xades:SignatureTimeStamp", 0), "Id"),
            "SignatureTimeStamp-Id-2");
  EXPECT_EQ(signtest::Attr(signtest::Find(properties, "xades:SignatureTimeStamp", 1), "Id"),
            "SignatureTimeStamp-Id-3");
  EXPECT_EQ(signtest::Attr(signtest::Find(properties, "xades:EncapsulatedTimeStamp", 0), "Id"),
            "EncapsulatedTimeStamp-Id-1");
  EXPECT_EQ(signtest::Attr(signtest::Find(properties, "xades:EncapsulatedTimeStamp", 1), "Id"),
            "EncapsulatedTimeStamp-Id-2");
  EXPECT_EQ(signtest::Find(parsed.Document(), "xades:ArchiveTimeStamp"), nullptr);
  // The second stamp only added bytes; both stamps are over the same signature value.
  const std::optional<std::string> added = tstest::OnlyInsertion(once, twice);
  ASSERT_TRUE(added.has_value());
  EXPECT_NE(added->find("SignatureTimeStamp-Id-3"), std::string::npos);
  ExpectStamped(twice, "ids-1", "ZOLM-Signature-Id-1", 0, 0);
  ExpectStamped(twice, "ids-2", "ZOLM-Signature-Id-1", 0, 1);
}

TEST_F(TimeStampSigning, OnlyTheChosenSignatureOfTwoIsStamped) {
  const std::string first = SignedText();
  const std::string both = SignedText(0, 5, first);
  ASSERT_NE(both.find("<ZOLM-Signatures>"), std::string::npos) << both;
  struct Case {
    const char* name;
    int32_t index;
    const char* id;
    int stampedNumber;  // which signature gets the stamp
    const char* stampedId;
  };
  const Case cases[] = {
      {"second by index", 1, "", 1, "ZOLM-Signature-Id-2"},
      {"second by Id", 0, "ZOLM-Signature-Id-2", 1, "ZOLM-Signature-Id-2"},
      {"first by index", 0, "", 0, "ZOLM-Signature-Id-1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "two-" + std::to_string(n++);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, both.c_str()));
    ASSERT_TRUE(x.XadesTSign(c.index, c.id, TsaUrl(tag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    const std::string stamped = Signed(x);
    const std::optional<std::string> added = tstest::OnlyInsertion(both, stamped);
    ASSERT_TRUE(added.has_value()) << stamped;
    // The insertion lies inside the chosen signature.
    const size_t at = stamped.find("SignatureTimeStamp-Id-1");
    const size_t second = stamped.find("Id=\"ZOLM-Signature-Id-2\"");
    EXPECT_EQ(at > second, c.stampedNumber == 1);
    ExpectStamped(stamped, tag, c.stampedId, c.stampedNumber);
    const std::filesystem::path file = m_dir.WriteFile("other.xml", stamped);
    EXPECT_EQ(signtest::XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1").exitCode, 0);
    EXPECT_EQ(signtest::XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-2").exitCode, 0);
  }
  // SignXadesT stamps the outermost signature, the first of the file.
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, both.c_str()));
  ASSERT_TRUE(x.SignXadesT(0x20, nullptr, TsaUrl("two-outer").c_str(), nullptr, nullptr));
  const std::string stamped = Signed(x);
  ASSERT_TRUE(tstest::OnlyInsertion(both, stamped).has_value());
  EXPECT_LT(stamped.find("SignatureTimeStamp-Id-1"), stamped.find("Id=\"ZOLM-Signature-Id-2\""));
  ExpectStamped(stamped, "two-outer", "ZOLM-Signature-Id-1", 0);
}

TEST_F(TimeStampSigning, ACountersignedSignatureKeepsItsCountersignature) {
  // A countersignature stands in the unsigned signature properties of the signature: here a
  // second complete signature over the first one's value.
  const std::string outer = SignedText();
  const std::string inner = SignedText();
  const std::string innerSignature =
      inner.substr(inner.find("<ds:Signature"));
  std::string countersigned = outer;
  std::string innerRenamed = innerSignature;
  for (const char* id : {"ZOLM-Signature-Id-1", "ZOLM-SignedProperties-Id-1", "ZOLM-Object-Id-"}) {
    for (size_t at = innerRenamed.find(id); at != std::string::npos;
         at = innerRenamed.find(id, at + 1)) {
      innerRenamed.insert(at + 5, "Counter-");
    }
  }
  const std::string close = "</xades:QualifyingProperties>";
  countersigned.insert(countersigned.find(close),
                       "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>"
                       "<xades:CounterSignature>" +
                           innerRenamed +
                           "</xades:CounterSignature></xades:UnsignedSignatureProperties>"
                           "</xades:UnsignedProperties>");
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, countersigned.c_str())) << ErrorText(x);
  const std::string loaded = Signed(x);
  ASSERT_NE(loaded.find("ZOLM-Counter-Signature-Id-1"), std::string::npos) << loaded;
  ASSERT_TRUE(x.XadesTSign(0, "ZOLM-Signature-Id-1", TsaUrl("counter").c_str(), nullptr, nullptr))
      << ErrorText(x);
  const std::string stamped = Signed(x);
  const std::optional<std::string> added = tstest::OnlyInsertion(loaded, stamped);
  ASSERT_TRUE(added.has_value());
  const signtest::ParsedDocument parsed(stamped);
  EXPECT_EQ(signtest::ChildNames(
                signtest::Find(parsed.Document(), "xades:UnsignedSignatureProperties")),
            (std::vector<std::string>{"xades:CounterSignature", "xades:SignatureTimeStamp"}));
  ExpectStamped(stamped, "counter", "ZOLM-Signature-Id-1");

  // SignXadesT stamps only a signature without unsigned signature properties.
  KZ4XAdES second;
  const std::filesystem::path log = m_dir.path() / "counter.log";
  second.LogAllOperation(log.string().c_str());
  std::string text = loaded;
  EXPECT_FALSE(second.SignXadesT(0x40, text.data(), TsaUrl("counter-2").c_str(), nullptr, nullptr));
  EXPECT_EQ(second.GetLastError(), KZ4ER_XML_NOT_CREATED);
  second.LogAllOperation(nullptr);
  EXPECT_NE(kz4test::ReadFileBytes(log).find(
                "SignXadesT - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades3"),
            std::string::npos);
  EXPECT_EQ(Signed(second), loaded);
}

TEST_F(TimeStampSigning, FailuresLeaveTheDocumentAsItWas) {
  const std::string enveloping = SignedText();
  KZ4XAdES plain;
  Prepare(plain);
  ASSERT_TRUE(plain.SignEx(0, "", "", 1, 1, 2)) << ErrorText(plain);  // plain XML-DSig
  const std::string xmlDsig = Signed(plain);
  struct Case {
    const char* name;
    const std::string& document;
    int32_t index;
    const char* id;
    std::string url;
    uint32_t code;
  };
  const Case cases[] = {
      {"Id of no signature", enveloping, 0, "ZOLM-Signature-Id-9", TsaUrl("fail-id"),
       KZ4ER_XADES_NOT_FOUND},
      {"Id of an element that is not a signature", enveloping, 0, "ZOLM-SignedProperties-Id-1",
       TsaUrl("fail-id2"), KZ4ER_XADES_NOT_FOUND},
      {"index past the last signature", enveloping, 3, "", TsaUrl("fail-index"),
       KZ4ER_XADES_NOT_FOUND},
      {"no signed properties", xmlDsig, 0, "", TsaUrl("fail-dsig"), KZ4ER_XADES_NOT_FOUND},
      {"server refuses", enveloping, 0, "", Url(m_port, "/tsa/status/2/fail-refused"),
       KZ4ER_XADES_NOT_GRANTED},
      {"server answers 500", enveloping, 0, "", Url(m_port, "/error"),
       KZ4ER_XADES_ANSWER_UNREADABLE},
      {"server answers garbage", enveloping, 0, "", Url(m_port, "/garbage"),
       KZ4ER_XADES_ANSWER_UNREADABLE},
      {"token over other data", enveloping, 0, "", Url(m_port, "/tsa/other-data/fail-other"),
       KZ4ER_XADES_ANSWER_UNREADABLE},
      {"closed port", enveloping, 0, "", "http://127.0.0.1:1/tsa/fail", 
       KZ4ER_XADES_PASSWORD_INCORRECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str()));
    const std::string before = Signed(x);
    EXPECT_FALSE(x.XadesTSign(c.index, c.id, c.url.c_str(), nullptr, nullptr));
    EXPECT_EQ(x.GetLastError(), c.code);
    EXPECT_EQ(ErrorText(x), "");
    EXPECT_EQ(Signed(x), before);
  }

  struct ModeCase {
    const char* name;
    int32_t mode;
    bool withText;
    std::string url;
    uint32_t code;
    const char* logged;
  };
  const ModeCase modes[] = {
      {"unknown mode", 0x30, true, TsaUrl("m-1"), KZ4ER_INVALID_ARGUMENT,
       "SignXadesT- error argument"},
      {"address of five characters", 0x40, true, "http:", KZ4ER_INVALID_ARGUMENT,
       "SignXadesT- error argument"},
      {"no text", 0x40, false, TsaUrl("m-2"), KZ4ER_INVALID_ARGUMENT,
       "SignXadesT- error argument"},
      {"server refuses", 0x40, true, Url(m_port, "/tsa/status/2/m-3"), KZ4ER_XML_NOT_CREATED,
       "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487"},
      {"token over other data", 0x40, true, Url(m_port, "/tsa/other-data/m-4"),
       KZ4ER_XML_NOT_CREATED,
       "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487"},
  };
  for (const ModeCase& c : modes) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, enveloping.c_str()));
    const std::string before = Signed(x);
    const std::filesystem::path log = m_dir.path() / "modes.log";
    x.LogAllOperation(log.string().c_str());
    std::string text = enveloping;
    EXPECT_FALSE(x.SignXadesT(c.mode, c.withText ? text.data() : nullptr, c.url.c_str(), "jan",
                              "tajne-haslo"));
    EXPECT_EQ(x.GetLastError(), c.code);
    x.LogAllOperation(nullptr);
    const std::string logged = kz4test::ReadFileBytes(log);
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    EXPECT_EQ(logged.find("tajne-haslo"), std::string::npos);
    EXPECT_EQ(Signed(x), before);
  }
  // A plain XML-DSig signature has nothing to hold the stamp.
  KZ4XAdES x;
  std::string text = xmlDsig;
  EXPECT_FALSE(x.SignXadesT(0x40, text.data(), TsaUrl("m-5").c_str(), nullptr, nullptr));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XML_NOT_CREATED);
  EXPECT_EQ(Signed(x), xmlDsig);
}

// SignXadesT that signs and then gets no stamp leaves no signature behind: the object holds what
// it held before the call, and a second call with a working server signs as a fresh object does.
TEST_F(TimeStampSigning, ASigningCallWhoseStampFailsLeavesTheDocumentAsItWas) {
  const SigningClockHeld clock;
  const std::string envelopedInto = "<deklaracja rok=\"2026\"><kwota>10</kwota></deklaracja>";
  struct Case {
    const char* name;
    int32_t mode;
    std::string loaded;
    std::string failingUrl;
    uint32_t code;
  };
  const Case cases[] = {
      {"enveloping, server refuses", 0x10, "", Url(m_port, "/tsa/status/2/again-1"),
       KZ4ER_XML_NOT_CREATED},
      {"enveloping, server answers garbage", 0x10, "", Url(m_port, "/garbage"),
       KZ4ER_XML_NOT_CREATED},
      {"enveloping, closed port", 0x10, "", "http://127.0.0.1:1/tsa/again",
       KZ4ER_XML_NOT_CREATED},
      {"enveloped, server refuses", 0x11, envelopedInto, Url(m_port, "/tsa/status/2/again-2"),
       KZ4ER_XML_NOT_CREATED},
      {"enveloped, token over other data", 0x11, envelopedInto,
       Url(m_port, "/tsa/other-data/again-3"), KZ4ER_XML_NOT_CREATED},
  };
  // The stamped text with its token (a new one from every request) taken out.
  const auto withoutToken = [](std::string text) {
    const size_t element = text.find("<xades:EncapsulatedTimeStamp ");
    const size_t start = element == std::string::npos ? element : text.find('>', element);
    const size_t end = text.find("</xades:EncapsulatedTimeStamp>");
    EXPECT_TRUE(start != std::string::npos && end != std::string::npos && start < end);
    return start < end && end != std::string::npos ? text.replace(start + 1, end - start - 1, "TOKEN")
                                                   : text;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = "again-ok-" + std::to_string(n++);
    KZ4XAdES x;
    Prepare(x);
    if (!c.loaded.empty()) {
      ASSERT_TRUE(x.SetSignatureFile(1, c.loaded.c_str())) << ErrorText(x);
    }
    const std::string before = Signed(x);
    EXPECT_FALSE(x.SignXadesT(c.mode, nullptr, c.failingUrl.c_str(), nullptr, nullptr));
    EXPECT_EQ(x.GetLastError(), c.code) << ErrorText(x);
    EXPECT_EQ(Signed(x), before);

    // The certificate choice served the failed call, as it serves any signing call.
    ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(x.SignXadesT(c.mode, nullptr, TsaUrl(tag).c_str(), nullptr, nullptr))
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    const std::string retried = Signed(x);
    ExpectStamped(retried, tag, "ZOLM-Signature-Id-1");

    KZ4XAdES fresh;
    Prepare(fresh);
    if (!c.loaded.empty()) {
      ASSERT_TRUE(fresh.SetSignatureFile(1, c.loaded.c_str())) << ErrorText(fresh);
    }
    ASSERT_TRUE(fresh.SignXadesT(c.mode, nullptr, TsaUrl(tag + "-fresh").c_str(), nullptr,
                                 nullptr))
        << ErrorText(fresh);
    EXPECT_EQ(withoutToken(retried), withoutToken(Signed(fresh)));
  }
}

TEST_F(TimeStampSigning, LoginGoesOnlyIntoTheAuthorizationHeader) {
  const std::string enveloping = SignedText();
  struct Case {
    const char* tag;
    const char* login;
    const char* password;
    const char* header;  // null: none
  };
  const Case cases[] = {
      {"auth-x-both", "jan", "tajne haslo", "Authorization: Basic amFuOnRham5lIGhhc2xv\n"},
      {"auth-x-no-password", "jan", nullptr, "Authorization: Basic amFuOg==\n"},
      {"auth-x-no-login", nullptr, "tajne haslo", nullptr},
      {"auth-x-empty-login", "", "tajne haslo", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    for (const bool secondForm : {false, true}) {
      const std::string tag = std::string(c.tag) + (secondForm ? "-t" : "");
      KZ4XAdES x;
      const std::filesystem::path log = m_dir.path() / (tag + ".log");
      x.LogAllOperation(log.string().c_str());
      ASSERT_TRUE(x.SetSignatureFile(1, enveloping.c_str()));
      ASSERT_TRUE(secondForm
                      ? x.SignXadesT(0x20, nullptr, TsaUrl(tag).c_str(), c.login, c.password)
                      : x.XadesTSign(0, "", TsaUrl(tag).c_str(), c.login, c.password))
          << ErrorText(x);
      const std::string headers = tstest::AsText(tstest::Fetch(m_port, "/headers/" + tag));
      if (c.header == nullptr) {
        EXPECT_EQ(headers.find("Authorization"), std::string::npos) << headers;
      } else {
        EXPECT_NE(headers.find(c.header), std::string::npos) << headers;
      }
      x.LogAllOperation(nullptr);
      EXPECT_EQ(kz4test::ReadFileBytes(log).find("tajne"), std::string::npos);
    }
  }
}

}  // namespace
