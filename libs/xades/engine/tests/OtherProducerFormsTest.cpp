// Signatures in the forms other producers write, made here fresh with xmlsec1, openssl and the
// loopback time-stamp authority: a genuine copy of each and hand-edited ones. Every copy is judged
// by the engine and, where the question is core validation (signature value and references, and
// the manifest references xmlsec1 reports), by xmlsec1 as well; both verdicts must agree and the
// engine's code and text are checked. XAdES-level answers (time stamps, form, readers,
// validation data) have no xmlsec1 verdict: there xmlsec1 and VerifySignature only confirm that
// the core signature stays valid, so that the answer concerns the XAdES form alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "EngineTestText.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "KZ4XMLSignatureChecksSupport.h"
#include "KZ4XMLTimeStamp.h"
#include "OtherProducerTemplates.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TimeStampTestSupport.h"

namespace {

namespace fs = std::filesystem;
using checkfix::Reference;
using checkfix::Replace;
using checkfix::SignatureTemplate;
using checkfix::Transform;
using producerfix::ReplaceAll;
using producerfix::SignatureTimeStamp;
using producerfix::XadesShape;
using producerfix::XadesTemplate;
using producerfix::kC14n;
using producerfix::kSigningTime;

constexpr char kXades141[] = "http://uri.etsi.org/01903/v1.4.1#";
constexpr char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr char kBase64[] = "http://www.w3.org/2000/09/xmldsig#base64";
constexpr char kManifestType[] = "http://www.w3.org/2000/09/xmldsig#Manifest";

// Elements whose Id xmlsec1 takes as an Id, for every form here.
const std::vector<std::string> kIds = {"Object", "SignedProperties", "Manifest"};

// What is expected of one copy: valid, or refused with this code and a text holding part.
struct Expected {
  bool valid;
  uint32_t code;
  std::string part;
};

const Expected kValid{true, KZ4ER_OK, {}};

Expected Refused(uint32_t code, std::string part = {}) { return {false, code, std::move(part)}; }

// xmlsec1's verdicts on a text: core validation (its exit code) and, separately, the references
// of the manifests it met (it reports them and does not fail for them).
struct XmlsecVerdict {
  bool core = false;
  bool manifests = true;
  std::string report;
};

XmlsecVerdict JudgeWithXmlsec(const fs::path& pki, const kz4test::TempDir& dir,
                              const std::string& text) {
  const kz4test::ProcessResult run =
      checkfix::VerifyWithXmlsec(pki, dir.WriteFile("judged.xml", text), kIds);
  return {run.exitCode == 0,
          checkfix::AllManifestReferencesHold(checkfix::XmlsecManifestCount(run)),
          run.out + run.err};
}

void ExpectAnswer(bool valid, uint32_t code, const std::string& text, const Expected& expected) {
  EXPECT_EQ(valid, expected.valid) << text;
  EXPECT_EQ(code, expected.code) << text;
  EXPECT_NE(text.find(expected.part), std::string::npos) << "\"" << expected.part << "\" not in "
                                                          << text;
}

// One copy for VerifySignature. xmlsec1 judges core validation and its manifest references and
// comes to the engine's verdict.
struct Copy {
  const char* name;
  std::string text;
  Expected expected;
};

void JudgeCopies(const fs::path& pki, const kz4test::TempDir& dir, const std::vector<Copy>& copies) {
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.name);
    ASSERT_FALSE(copy.text.empty());
    const XmlsecVerdict xmlsec = JudgeWithXmlsec(pki, dir, copy.text);
    EXPECT_EQ(xmlsec.core && xmlsec.manifests, copy.expected.valid)
        << "xmlsec1 differs: " << xmlsec.report;
    const checkfix::EngineVerdict engine = checkfix::VerifyWithEngine(copy.text);
    ExpectAnswer(engine.valid, engine.code, engine.text, copy.expected);
  }
}

class OtherProducerForms : public tstest::TimeStampTest {
 protected:
  // Signs the template with xmlsec1 (which must accept what it made).
  std::string Sign(const std::string& name, const std::string& templateText) {
    return checkfix::SignWithXmlsec(m_pki, m_dir, name, templateText, kIds);
  }

  // What the signed properties say of the test signer, read once.
  const checkfix::CertificateNames& Signer() {
    if (!m_signer) {
      m_signer = checkfix::NamesOf(m_pki, "signer");
    }
    return *m_signer;
  }

  // A token of the loopback authority over the SHA-1 of the bytes, as base64 text.
  std::string TokenOver(const std::string& bytes) {
    KZ4XMLTimeStamp client;
    std::vector<unsigned char> token;
    const std::string url = tstest::Url(m_port, "/tsa/other-producer-forms");
    EXPECT_EQ(client.Request(tstest::Sha1Hex(bytes).c_str(), url.c_str(), "", "", token), 1);
    return BytesToBase64Text(token);
  }

  // A token over the SignatureValue of the signed text, canonicalised inclusively (as the
  // engine stamps it) or exclusively.
  std::string TokenOverValue(const std::string& signedText, bool exclusive = false) {
    const std::string canonical = CanonicalSignatureValue(signedText, 0, exclusive);
    EXPECT_FALSE(canonical.empty());
    return TokenOver(canonical);
  }

  // VerifySignature and xmlsec1 on a copy whose edits lie in the unsigned properties only.
  void ExpectCoreValid(const std::string& text) {
    const XmlsecVerdict xmlsec = JudgeWithXmlsec(m_pki, m_dir, text);
    EXPECT_TRUE(xmlsec.core) << xmlsec.report;
    const checkfix::EngineVerdict engine = checkfix::VerifyWithEngine(text);
    EXPECT_TRUE(engine.valid) << engine.text;
  }

  // VerifyXadesT's answer for the time-stamp index, with the error record it leaves.
  struct StampAnswer {
    int32_t result;
    uint32_t code;
    std::string text;
  };
  static StampAnswer VerifyStamp(const std::string& text, int32_t index) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str())) << engtest::ErrorText(x);
    const int32_t result = x.VerifyXadesT(index);
    return {result, x.GetLastError(), engtest::ErrorText(x)};
  }

  // One copy for VerifyXadesT and the result it must give: 0, or -5 for a token whose imprint
  // is over another text (another form, another signature).
  struct StampCopy {
    const char* name;
    std::string text;
    int32_t result;
  };
  void JudgeStamps(const std::vector<StampCopy>& copies) {
    for (const StampCopy& copy : copies) {
      SCOPED_TRACE(copy.name);
      ASSERT_FALSE(copy.text.empty());
      ExpectCoreValid(copy.text);
      const StampAnswer answer = VerifyStamp(copy.text, -1);
      EXPECT_EQ(answer.result, copy.result) << answer.text;
    }
  }

 private:
  std::optional<checkfix::CertificateNames> m_signer;
};

// a. Enveloping, the Object holding base64 text without an Encoding attribute: the base64
// transform of the Reference decodes it all the same.
TEST_F(OtherProducerForms, Base64ObjectWithoutEncoding) {
  const std::string genuine = Sign(
      "base64",
      SignatureTemplate(Reference("#o", Transform(kBase64)),
                        "<ds:Object Id=\"o\">VW1vd2EgbnIgNw==</ds:Object>"));
  ASSERT_NE(genuine.find(checkfix::Base64Digest("-sha256", "Umowa nr 7")), std::string::npos);
  JudgeCopies(
      m_pki, m_dir,
      {{"as signed", genuine, kValid},
       {"Encoding attribute added",
        Replace(genuine, "<ds:Object Id=\"o\">",
                std::string("<ds:Object Id=\"o\" Encoding=\"") + kBase64 + "\">"),
        kValid},
       {"base64 text decoding to other bytes",
        Replace(genuine, "VW1vd2EgbnIgNw==", "VW1vd2EgbnIgOA=="),
        Refused(KZ4ER_XADES_DIGEST_DIFFERS, "#o")}});
}

// b. Enveloped, the whole document under exclusive canonicalisation with an InclusiveNamespaces
// prefix list, the document element declaring namespaces it never uses: only the listed one
// and those in use count.
TEST_F(OtherProducerForms, EnvelopedExclusiveWithPrefixList) {
  const std::string genuine = Sign(
      "prefixlist",
      "<doc xmlns:u=\"urn:unused\" xmlns:p=\"urn:listed\" xmlns:q=\"urn:used\">"
      "<q:item>jeden</q:item>" +
          SignatureTemplate(
              Reference("", Transform(kEnveloped) +
                                Transform(kExcC14n,
                                          std::string("<ec:InclusiveNamespaces xmlns:ec=\"") +
                                              kExcC14n + "\" PrefixList=\"p\"/>")),
              {}, kExcC14n) +
          "</doc>");
  const Expected digestDiffers =
      Refused(KZ4ER_XADES_DIGEST_DIFFERS, "(enveloped-signature) (8)");
  JudgeCopies(m_pki, m_dir,
              {{"as signed", genuine, kValid},
               {"unused namespace bound elsewhere",
                Replace(genuine, "urn:unused", "urn:elsewhere"), kValid},
               {"unused namespace taken away", Replace(genuine, " xmlns:u=\"urn:unused\"", ""),
                kValid},
               {"listed namespace bound elsewhere", Replace(genuine, "urn:listed", "urn:other"),
                digestDiffers},
               {"used namespace bound elsewhere", Replace(genuine, "urn:used", "urn:other"),
                digestDiffers},
               {"content changed", Replace(genuine, "jeden", "dwa"), digestDiffers}});
}

// c. XAdES-T whose SignatureTimeStamp names its CanonicalizationMethod: the imprint is over the
// SignatureValue canonicalised by that method. The document element declares a namespace the
// SignatureValue does not use and the SignatureValue carries an Id, so the exclusive text differs
// from every text the engine stamps itself.
TEST_F(OtherProducerForms, SignatureTimeStampNamingItsCanonicalization) {
  const std::string base = Sign(
      "stamp-method",
      XadesTemplate(Signer(), {}, SignatureTimeStamp("@METHOD@", {"@TOKEN1@"})));
  ASSERT_FALSE(base.empty());
  const std::string exclusive = TokenOverValue(base, true);
  const std::string inclusive = TokenOverValue(base);
  ASSERT_NE(CanonicalSignatureValue(base, 0, true), CanonicalSignatureValue(base));
  const auto stamped = [&](const std::string& method, const std::string& token) {
    const std::string named =
        method.empty() ? Replace(base, "<ds:CanonicalizationMethod Algorithm=\"@METHOD@\"/>", "")
                       : Replace(base, "@METHOD@", method);
    return Replace(named, "@TOKEN1@", token);
  };
  JudgeStamps({
      {"exclusive named, token over the exclusive text", stamped(kExcC14n, exclusive), 0},
      {"inclusive named, token over the inclusive text", stamped(kC14n, inclusive), 0},
      {"none named, token over the inclusive text", stamped({}, inclusive), 0},
      {"exclusive named, token over the inclusive text", stamped(kExcC14n, inclusive), -5},
      {"inclusive named, token over the exclusive text", stamped(kC14n, exclusive), -5},
      {"none named, token over the exclusive text", stamped({}, exclusive), -5},
  });
  // The signature value changed under a genuine exclusive stamp: the stamp no longer fits, and
  // the signature itself is refused by both.
  const std::string changed =
      checkfix::ChangeElementText(stamped(kExcC14n, exclusive), "ds:SignatureValue");
  EXPECT_EQ(VerifyStamp(changed, -1).result, -5);
  JudgeCopies(m_pki, m_dir,
              {{"signature value changed", changed,
                Refused(KZ4ER_XADES_BAD_SIGNATURE_VALUE, "(3)")}});
}

// d. A SignatureTimeStamp holding two EncapsulatedTimeStamp elements: valid only when each token
// is over this signature; a genuine token over another signature among them is refused.
TEST_F(OtherProducerForms, EveryEncapsulatedTimeStampCounts) {
  const std::string unsignedText = SignatureTimeStamp({}, {"@TOKEN1@", "@TOKEN2@"});
  const std::string base = Sign("two-tokens", XadesTemplate(Signer(), {}, unsignedText));
  XadesShape later;
  later.signingTime = "2026-02-01T00:00:00Z";
  const std::string other = Sign("other", XadesTemplate(Signer(), later, unsignedText));
  ASSERT_FALSE(base.empty());
  ASSERT_FALSE(other.empty());
  const std::string own = TokenOverValue(base);
  const std::string ownAgain = TokenOverValue(base);
  const std::string foreign = TokenOverValue(other);
  const auto stamped = [&](const std::string& first, const std::string& second) {
    return Replace(Replace(base, "@TOKEN1@", first), "@TOKEN2@", second);
  };
  JudgeStamps({
      {"both tokens over this signature", stamped(own, ownAgain), 0},
      {"second token over another signature", stamped(own, foreign), -5},
      {"first token over another signature", stamped(foreign, own), -5},
  });
}

// e. Elements found by namespace, never by prefix: XAdES properties in a default namespace or
// under other prefixes, unsigned properties written with a prefix of their own (as a later
// extender adds them), XML-DSig in a default namespace or declared on the document element. The
// form, the signing-time and commitment getters, the validation-data reader and the time stamp
// answer exactly as for the prefixed form with its declarations on Signature. XAdES 1.2.2
// properties (their namespace and SignedProperties Type) are read as 1.3.2 ones.
TEST_F(OtherProducerForms, ElementsFoundByNamespaceNotByPrefix) {
  const std::string certificates =
      "<x:CertificateValues><x:EncapsulatedX509Certificate>" +
      checkfix::Base64OfFile(m_pki / "signer.der") +
      "</x:EncapsulatedX509Certificate><x:EncapsulatedX509Certificate>" +
      checkfix::Base64OfFile(m_pki / "intermediate.der") +
      "</x:EncapsulatedX509Certificate></x:CertificateValues>";
  const std::string unsignedText = SignatureTimeStamp({}, {"@TOKEN1@"}) + certificates;

  // What the readers answer for one text.
  struct Answers {
    int32_t form = 0;
    std::string signingTime;
    int32_t commitment = 0;
    int32_t certificates = -1;
    int32_t stamp = -9;
    std::string stampTime;
  };
  const auto read = [](const std::string& text) {
    Answers answers;
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    answers.form = x.GetXadesType(1, text.c_str(), 0);
    answers.signingTime = engtest::CopiedText(
        [&](char* buffer, int32_t size) { return x.GetSignTime(buffer, size); });
    answers.commitment = x.GetCommitmentType(nullptr);
    if (x.ReadDataXadesXL() == 1) {
      x.GetCertFromXadesXL(nullptr, 0, 0, &answers.certificates);
    }
    answers.stamp = x.VerifyXadesT(-1);
    answers.stampTime = engtest::CopiedText(
        [&](char* buffer, int32_t size) { return x.GetDateTimeStamp(buffer, size, 1, -1); });
    return answers;
  };

  const struct {
    const char* name;
    XadesShape shape;
    bool edited;  // hand edits judged too
  } shapes[] = {
      {"prefixed, ds declared on Signature", {}, true},
      {"ds declared on the document element", {.dsOnAncestor = true}, false},
      {"XAdES in a default namespace", {.xadesPrefix = ""}, true},
      {"XAdES in a default namespace, ds declared on the document element",
       {.xadesPrefix = "", .dsOnAncestor = true}, false},
      {"XML-DSig in a default namespace", {.dsPrefix = ""}, false},
      {"other prefixes, both declared on the document element",
       {.xadesPrefix = "xa", .dsPrefix = "sig", .xadesOnAncestor = true, .dsOnAncestor = true},
       false},
      {"unsigned properties in a default namespace below prefixed ones", {.unsignedPrefix = ""},
       true},
      {"unsigned properties with another prefix", {.unsignedPrefix = "xades141"}, false},
      {"prefixed unsigned properties below ones in a default namespace",
       {.xadesPrefix = "", .unsignedPrefix = "xades"}, false},
      {"XAdES 1.2.2", {.xades122 = true}, true},
      {"XAdES 1.2.2 in a default namespace, ds declared on the document element",
       {.xadesPrefix = "", .dsOnAncestor = true, .xades122 = true}, false},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string made =
        Sign("shape", XadesTemplate(Signer(), shape.shape, unsignedText));
    ASSERT_FALSE(made.empty());
    const std::string genuine = Replace(made, "@TOKEN1@", TokenOverValue(made));
    const Answers answers = read(genuine);
    EXPECT_EQ(answers.form, 0x12);
    EXPECT_EQ(answers.signingTime, kSigningTime);
    EXPECT_EQ(answers.commitment, 5);
    EXPECT_EQ(answers.certificates, 2);
    EXPECT_EQ(answers.stamp, 0);
    EXPECT_FALSE(answers.stampTime.empty());

    if (!shape.edited) {
      // xmlsec1 took the signed text already; the token lies outside what it covers.
      const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(genuine);
      ExpectAnswer(verdict.valid, verdict.code, verdict.text, kValid);
      continue;
    }
    // Hand edits: a signed property changed (both verifiers refuse it), a token over another
    // text (the stamp is refused; the edit lies outside what the signature covers).
    JudgeCopies(m_pki, m_dir,
                {{"as signed", genuine, kValid},
                 {"signing time changed", Replace(genuine, kSigningTime, "2026-01-02T00:00:00Z"),
                  Refused(KZ4ER_XADES_DIGEST_DIFFERS, "#S1-SP")}});
    const std::string otherToken =
        Replace(made, "@TOKEN1@", TokenOver(CanonicalSignatureValue(made) + " "));
    EXPECT_EQ(VerifyStamp(otherToken, -1).result, -5);
  }
}

// f. A ds:Manifest covered by a Reference of SignedInfo, with its own reference: the manifest is
// signed as an element and its reference is checked too; a failing manifest reference gives a
// result of its own, as xmlsec1 reports it apart from core validation.
TEST_F(OtherProducerForms, ManifestReferencesChecked) {
  const std::string genuine = Sign(
      "manifest",
      SignatureTemplate(Reference("#man", {}, kManifestType),
                        "<ds:Object><ds:Manifest Id=\"man\">" + Reference("#data", {}) +
                            "</ds:Manifest></ds:Object><ds:Object Id=\"data\"><record>dane"
                            "</record></ds:Object>"));
  ASSERT_FALSE(genuine.empty());
  const std::string manifestDigest = checkfix::ElementText(
      genuine.substr(genuine.find("<ds:Manifest")), "ds:DigestValue");
  ASSERT_FALSE(manifestDigest.empty()) << "xmlsec1 left the manifest reference without a digest";
  const XmlsecVerdict changedEntry =
      JudgeWithXmlsec(m_pki, m_dir, Replace(genuine, "dane", "inne"));
  EXPECT_TRUE(changedEntry.core) << "xmlsec1 core validation covers the manifest element only";
  EXPECT_FALSE(changedEntry.manifests) << changedEntry.report;
  JudgeCopies(
      m_pki, m_dir,
      {{"as signed", genuine, kValid},
       // The record a manifest reference covers changed: the manifest element is as signed, its
       // reference fails; the result (the manifest check's own code) names that reference.
       {"manifest entry's record changed", Replace(genuine, "dane", "inne"),
        Refused(KZ4ER_XADES_MANIFEST_REFERENCE, "#data")},
       // The manifest element itself changed: SignedInfo's reference to it fails.
       {"manifest entry's digest changed",
        Replace(genuine, manifestDigest, checkfix::Base64Digest("-sha256", "inne")),
        Refused(KZ4ER_XADES_DIGEST_DIFFERS, "#man")}});

  // The reference reader hands out the record while a checked manifest reference covers it, and
  // nothing once it was changed.
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, genuine.c_str()));
  EXPECT_NE(std::string(x.ReadReference(0, "#data")).find("<record>dane</record>"),
            std::string::npos);
  const std::string changed = Replace(genuine, "dane", "inne");
  ASSERT_TRUE(x.SetSignatureFile(1, changed.c_str()));
  EXPECT_EQ(std::string(x.ReadReference(0, "#data")), "") << "a changed record handed out";
}

// g. XAdES 1.4.1 unsigned properties the engine does not judge, beside 1.3.2 ones: the 1.3.2
// validation values are handed out past them and the signature time stamp is judged; a 1.4.1
// archive stamp asked for by its index is reported as not judged (the unsupported-algorithm
// code and a text naming it), and the values inside TimeStampValidationData are never handed
// out as the signature's. (The XML-DSig algorithms the engine leaves for later are refused by
// name in ForeignTransformForms.)
TEST_F(OtherProducerForms, LaterFormsPassedOverAndNotJudged) {
  // They lie outside what the signature covers, so one signature serves every row. The 1.3.2
  // certificate values hold the signer's certificate, the 1.4.1 validation data the authority's.
  const std::string made = Sign(
      "xades141", XadesTemplate(Signer(), {},
                                SignatureTimeStamp({}, {"@TOKEN1@"}) + "@LATER@" +
                                    "<x:CertificateValues><x:EncapsulatedX509Certificate>" +
                                    checkfix::Base64OfFile(m_pki / "signer.der") +
                                    "</x:EncapsulatedX509Certificate></x:CertificateValues>"));
  ASSERT_FALSE(made.empty());
  const std::string stamped = Replace(made, "@TOKEN1@", TokenOverValue(made));
  // What a 1.4.1 archive stamp covers is not computed here: a token over the text will do.
  const std::string archive141 = std::string("<a141:ArchiveTimeStamp xmlns:a141=\"") +
                                 kXades141 + "\" Id=\"ATS-1\"><xades:EncapsulatedTimeStamp>" +
                                 TokenOver(made) +
                                 "</xades:EncapsulatedTimeStamp></a141:ArchiveTimeStamp>";
  const std::string validation141 =
      std::string("<a141:TimeStampValidationData xmlns:a141=\"") + kXades141 +
      "\"><xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
      checkfix::Base64OfFile(m_pki / "tsa.der") +
      "</xades:EncapsulatedX509Certificate></xades:CertificateValues>"
      "</a141:TimeStampValidationData>";
  const auto unprefixed141 = [](std::string text, const std::string& name) {
    text = Replace(text, "<a141:" + name + " xmlns:a141=", "<" + name + " xmlns=");
    return Replace(text, "</a141:" + name + ">", "</" + name + ">");
  };
  const struct {
    const char* name;
    std::string unsignedText;
    bool archiveStamp;  // a 1.4.1 archive stamp stands where index 0 asks
  } rows[] = {
      {"1.4.1 ArchiveTimeStamp", archive141, true},
      {"1.4.1 ArchiveTimeStamp in a default namespace",
       unprefixed141(archive141, "ArchiveTimeStamp"), true},
      {"TimeStampValidationData", validation141, false},
      {"TimeStampValidationData in a default namespace",
       unprefixed141(validation141, "TimeStampValidationData"), false},
  };
  const std::string signerCertificate = kz4test::ReadFileBytes(m_pki / "signer.der");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = Replace(stamped, "@LATER@", row.unsignedText);
    const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(text);
    ExpectAnswer(verdict.valid, verdict.code, verdict.text, kValid);
    EXPECT_EQ(VerifyStamp(text, -1).result, 0);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, text.c_str()));
    // The 1.3.2 values after the 1.4.1 element, and only they.
    ASSERT_EQ(x.ReadDataXadesXL(), 1) << engtest::ErrorText(x);
    int32_t count = 0;
    std::string certificate(signerCertificate.size(), '\0');
    EXPECT_EQ(x.GetCertFromXadesXL(reinterpret_cast<unsigned char*>(certificate.data()),
                                   static_cast<int32_t>(certificate.size()), 0, &count),
              static_cast<int32_t>(signerCertificate.size()));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(certificate, signerCertificate);
    // No 1.3.2 archive stamp stands at index 0: a 1.4.1 one there is not judged, and without
    // one there is no token.
    const StampAnswer archive = VerifyStamp(text, 0);
    if (row.archiveStamp) {
      EXPECT_EQ(archive.result, -1);
      ExpectAnswer(false, archive.code, archive.text,
                   Refused(KZ4ER_XADES_UNSUPPORTED_ALGORITHM, "1.4.1 ArchiveTimeStamp"));
      EXPECT_NE(archive.text.find("not judged"), std::string::npos) << archive.text;
    } else {
      EXPECT_EQ(archive.result, -2);
    }
  }
}

}  // namespace
