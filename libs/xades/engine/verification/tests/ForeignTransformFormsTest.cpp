// Transforms as other producers' References name them, each form signed fresh by xmlsec1 and
// judged by it too: the base64 transform over an Object whatever its Encoding attribute says, an
// enveloped or same-document reference under exclusive canonicalisation with its PrefixList, and
// the algorithms the verifier does not take (ECDSA, Canonical XML 1.1, XPath Filter 2.0), which
// are refused by name while xmlsec1 shows the signature itself is sound; RSASSA-PSS and a
// Reference without a URI, made again by openssl, are refused by name too, and so is RSASSA-PSS
// as xadesjs writes it (with its parameters), which xadesjs itself verifies.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/EngineTestText.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using checkfix::AsSigned;
using checkfix::Edit;
using checkfix::EngineVerdict;
using checkfix::ExpectVerdicts;
using checkfix::Replace;
using checkfix::VerifyWithEngine;

constexpr char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kExcC14nComments[] = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
constexpr char kC14n11[] = "http://www.w3.org/2006/12/xml-c14n11";
constexpr char kC14n11Comments[] = "http://www.w3.org/2006/12/xml-c14n11#WithComments";
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr char kBase64[] = "http://www.w3.org/2000/09/xmldsig#base64";
constexpr char kFilter2[] = "http://www.w3.org/2002/06/xmldsig-filter2";
constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr char kEcdsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
constexpr char kEcdsaSha512[] = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512";
constexpr char kPssSha1[] = "http://www.w3.org/2007/05/xmldsig-more#sha1-rsa-MGF1";
constexpr char kPssSha224[] = "http://www.w3.org/2007/05/xmldsig-more#sha224-rsa-MGF1";
constexpr char kPssSha256[] = "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1";
constexpr char kPssSha384[] = "http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1";
constexpr char kPssSha512[] = "http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1";
constexpr char kPssSha3_256[] = "http://www.w3.org/2007/05/xmldsig-more#sha3-256-rsa-MGF1";
constexpr char kPss[] = "http://www.w3.org/2007/05/xmldsig-more#rsa-pss";

using checkfix::Transform;

// The engine's answer to a signature it refuses by name: not valid, the code, a text that begins
// with the element refused and names what was refused.
void ExpectRefusedByName(const EngineVerdict& verdict, uint32_t code, const std::string& where,
                         const std::string& named) {
  EXPECT_FALSE(verdict.valid);
  EXPECT_EQ(verdict.code, code) << verdict.text;
  EXPECT_TRUE(verdict.text.starts_with(where + " - ")) << verdict.text;
  EXPECT_NE(verdict.text.find(named), std::string::npos) << verdict.text;
}

// An exclusive canonicalisation transform with an InclusiveNamespaces PrefixList.
std::string ExclusiveWithPrefixes(const std::string& prefixes) {
  return Transform(kExcC14n, "<ec:InclusiveNamespaces xmlns:ec=\"" + std::string(kExcC14n) +
                                 "\" PrefixList=\"" + prefixes + "\"/>");
}

// A Signature template (xmlsec1 fills the digests, the value and the certificate) with one
// Reference and what follows KeyInfo.
std::string SignatureTemplate(const std::string& uri, const std::vector<std::string>& transforms,
                              const std::string& tail = {},
                              const std::string& canonicalization = kC14n,
                              const std::string& method = kRsaSha256) {
  std::string joined;
  for (const std::string& transform : transforms) {
    joined += transform;
  }
  return checkfix::SignatureTemplate(checkfix::Reference(uri, joined), tail, canonicalization,
                                     method, std::string(" xmlns:ds=\"") + kDsig + "\"");
}

// An enveloping signature whose Object holds base64 text, referenced through the base64
// transform or not at all, with or without the Encoding attribute: the transforms decide what is
// digested, the attribute does not.
TEST(ForeignTransformForms, Base64TransformDecidesNotTheEncodingAttribute) {
  KZ4_REQUIRE_PKI(pki);
  const std::string plain = "Faktura nr 12/2026";
  const std::string encoded = "RmFrdHVyYSBuciAxMi8yMDI2";  // plain
  const std::string changed = "RmFrdHVyYSBuciAxMy8yMDI2";  // "Faktura nr 13/2026"
  const std::string encoding = std::string(" Encoding=\"") + kBase64 + "\"";
  const struct {
    const char* name;
    std::string objectAttributes;
    bool throughBase64;  // the Reference names the base64 transform
  } forms[] = {
      {"no Encoding, base64 transform", "", true},
      {"MimeType only, base64 transform", " MimeType=\"application/pdf\"", true},
      {"Encoding base64, base64 transform (the engine's own form)", encoding, true},
      {"Encoding base64, no transform", encoding, false},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const kz4test::TempDir dir;
    const std::string genuine = checkfix::SignWithXmlsec(
        pki, dir, "base64",
        SignatureTemplate(
            "#obj",
            form.throughBase64 ? std::vector<std::string>{Transform(kBase64)}
                               : std::vector<std::string>{},
            "<ds:Object Id=\"obj\"" + form.objectAttributes + ">" + encoded + "</ds:Object>"),
        {"Object"});
    ASSERT_FALSE(genuine.empty());
    // Through the transform the digest is that of the decoded bytes, as openssl makes it.
    EXPECT_EQ(genuine.find(checkfix::Base64Digest("-sha256", plain)) != std::string::npos,
              form.throughBase64);
    const std::vector<Edit> edits = {
        {"as signed", AsSigned, true},
        {"decoded content changed",
         [&](const std::string& t) { return Replace(t, encoded, changed); }, false},
        {"line breaks in the base64 text",
         [&](const std::string& t) {
           return Replace(t, encoded, encoded.substr(0, 8) + "\n" + encoded.substr(8));
         },
         form.throughBase64},
        {"character outside the alphabet",
         [&](const std::string& t) { return Replace(t, encoded, "!" + encoded); }, false},
        {"Encoding attribute taken away or added",
         [&](const std::string& t) {
           return form.objectAttributes == encoding
                      ? Replace(t, encoding, "")
                      : Replace(t, "<ds:Object Id=\"obj\"", "<ds:Object Id=\"obj\"" + encoding);
         },
         // The transform reads the text whatever the attribute says; without it the element
         // is digested as it stands, attribute included.
         form.throughBase64},
    };
    ExpectVerdicts(pki, dir, genuine, {"Object"}, edits);
  }
}

// A trusted-list-like document: its root declares namespaces its names never use, and one
// prefix is used only inside text (a QName value), which exclusive canonicalisation keeps only
// when the PrefixList names it.
constexpr char kListDocument[] =
    "<tsl:TrustServiceStatusList xmlns:tsl=\"urn:tsl\" xmlns:unused=\"urn:unused\" "
    "xmlns:ext=\"urn:ext\" Id=\"list\"><tsl:SchemeInformation Id=\"info\">"
    "<tsl:SchemeName xml:lang=\"pl\">Lista zaufanych usług</tsl:SchemeName>"
    "<tsl:Type>ext:Granted</tsl:Type><!-- note --></tsl:SchemeInformation>"
    "<tsl:Provider><tsl:Name>Centrum</tsl:Name></tsl:Provider>@SIG@</tsl:TrustServiceStatusList>";

// Enveloped and same-document references canonicalised as their own transforms say: every
// declaration the canonical form carries is signed, every other one may change freely.
TEST(ForeignTransformForms, ReferencesCanonicalisedAsTheirTransformsName) {
  KZ4_REQUIRE_PKI(pki);
  const struct {
    const char* name;
    std::string uri;
    std::vector<std::string> transforms;
    bool keepsUnused;  // the canonical text carries xmlns:unused
    bool keepsExt;     // the canonical text carries xmlns:ext
  } forms[] = {
      {"enveloped, Canonical XML", "", {Transform(kEnveloped), Transform(kC14n)}, true, true},
      {"enveloped, exclusive", "", {Transform(kEnveloped), Transform(kExcC14n)}, false, false},
      {"enveloped, exclusive with comments (none selected by an empty URI)",
       "",
       {Transform(kEnveloped), Transform(kExcC14nComments)},
       false,
       false},
      {"enveloped, exclusive, PrefixList ext",
       "",
       {Transform(kEnveloped), ExclusiveWithPrefixes("ext")},
       false,
       true},
      {"enveloped, exclusive, PrefixList ext unused",
       "",
       {Transform(kEnveloped), ExclusiveWithPrefixes("ext unused")},
       true,
       true},
      {"by Id, exclusive", "#info", {Transform(kExcC14n)}, false, false},
      {"by Id, exclusive, PrefixList ext", "#info", {ExclusiveWithPrefixes("ext")}, false, true},
      {"by Id, Canonical XML", "#info", {Transform(kC14n)}, true, true},
      // The enveloped transform takes nothing from an element that does not hold the signature.
      {"by Id, enveloped, exclusive, PrefixList ext",
       "#info",
       {Transform(kEnveloped), ExclusiveWithPrefixes("ext")},
       false,
       true},
  };
  const std::vector<std::string> ids = {"urn:tsl:SchemeInformation"};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const kz4test::TempDir dir;
    const std::string genuine = checkfix::SignWithXmlsec(
        pki, dir, "list",
        Replace(kListDocument, "@SIG@", SignatureTemplate(form.uri, form.transforms, {}, kExcC14n)),
        ids);
    ASSERT_FALSE(genuine.empty());
    const std::vector<Edit> edits = {
        {"as signed", AsSigned, true},
        {"signed text changed",
         [](const std::string& t) { return Replace(t, "ext:Granted", "ext:Withdrawn"); }, false},
        {"unused namespace bound elsewhere",
         [](const std::string& t) {
           return Replace(t, "xmlns:unused=\"urn:unused\"", "xmlns:unused=\"urn:other\"");
         },
         !form.keepsUnused},
        {"namespace of the QName in the text bound elsewhere",
         [](const std::string& t) {
           return Replace(t, "xmlns:ext=\"urn:ext\"", "xmlns:ext=\"urn:elsewhere\"");
         },
         !form.keepsExt},
        {"namespace the names use bound elsewhere",
         [](const std::string& t) {
           return Replace(t, "xmlns:tsl=\"urn:tsl\"", "xmlns:tsl=\"urn:tsl2\"");
         },
         false},
        // Inside SchemeInformation, so inside what every form references; none keeps comments
        // (the one with comments references by an empty URI, which leaves them out).
        {"comment added",
         [](const std::string& t) { return Replace(t, "<tsl:Type>", "<!-- x --><tsl:Type>"); },
         true},
    };
    ExpectVerdicts(pki, dir, genuine, ids, edits);
  }
}

// An EC key with a certificate issued by the test PKI's intermediate authority, as the files
// <stem>.key and <stem>.crt.
std::filesystem::path MakeEcSigner(const std::filesystem::path& pki, const kz4test::TempDir& dir) {
  const std::filesystem::path stem = dir.path() / "ec-signer";
  const std::string key = stem.string() + ".key";
  const std::string request = stem.string() + ".csr";
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key},
      {"openssl", "req", "-new", "-key", key, "-subj", "/C=PL/O=KZ4 Test/CN=EC Signer", "-out",
       request},
      {"openssl", "x509", "-req", "-in", request, "-CA", (pki / "intermediate.crt").string(),
       "-CAkey", (pki / "intermediate.key").string(), "-set_serial", "4242", "-days", "30", "-out",
       stem.string() + ".crt"},
  };
  for (const std::vector<std::string>& step : steps) {
    const kz4test::ProcessResult run = kz4test::RunProcess(step);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  return stem;
}

// What the verifier does not take is refused with the unsupported-algorithm code and a text that
// names it; xmlsec1 verifies each signature, so only the algorithm is what is refused.
TEST(ForeignTransformForms, UnsupportedAlgorithmsAreRefusedByName) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::filesystem::path ecSigner = MakeEcSigner(pki, dir);
  const std::string document =
      "<doc xmlns:u=\"urn:u\"><item>jeden</item><drop>dwa</drop>@SIG@</doc>";
  const std::string filter2 = Transform(kFilter2, std::string("<f:XPath xmlns:f=\"") + kFilter2 +
                                                      "\" Filter=\"subtract\">//drop</f:XPath>");
  const struct {
    const char* name;
    std::string templateText;
    std::string signer;  // the stem of key and certificate
    const char* named;   // what the text must name besides the URI
    const char* uri;
    const char* where;  // the element whose algorithm is refused
  } rows[] = {
      {"ECDSA with SHA-256",
       SignatureTemplate("", {Transform(kEnveloped)}, {}, kC14n, kEcdsaSha256), ecSigner.string(),
       "ECDSA", kEcdsaSha256, "SignatureMethod"},
      {"ECDSA with SHA-512",
       SignatureTemplate("", {Transform(kEnveloped)}, {}, kExcC14n, kEcdsaSha512),
       ecSigner.string(), "ECDSA", kEcdsaSha512, "SignatureMethod"},
      {"Canonical XML 1.1 of SignedInfo",
       SignatureTemplate("", {Transform(kEnveloped)}, {}, kC14n11), "signer", "Canonical XML 1.1",
       kC14n11, "CanonicalizationMethod"},
      {"Canonical XML 1.1 with comments of SignedInfo",
       SignatureTemplate("", {Transform(kEnveloped)}, {}, kC14n11Comments), "signer",
       "Canonical XML 1.1 with comments", kC14n11Comments, "CanonicalizationMethod"},
      {"Canonical XML 1.1 as a transform",
       SignatureTemplate("", {Transform(kEnveloped), Transform(kC14n11)}), "signer",
       "Canonical XML 1.1", kC14n11, "Reference 0"},
      {"XPath Filter 2.0 as a transform", SignatureTemplate("", {Transform(kEnveloped), filter2}),
       "signer", "XPath Filter 2.0", kFilter2, "Reference 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An absolute stem stands in place of the PKI folder's file names.
    const std::string signedText = checkfix::SignWithXmlsec(
        pki, dir, "refused", Replace(document, "@SIG@", row.templateText), {}, row.signer);
    ASSERT_FALSE(signedText.empty());
    ExpectRefusedByName(VerifyWithEngine(signedText), KZ4ER_XADES_UNSUPPORTED_ALGORITHM, row.where,
                        std::string(row.named) + " (" + row.uri + ")");
  }
}

// The text with the SignatureValue made again by openssl over SignedInfo's inclusive canonical
// form (libxml2's, through the checker), with the openssl dgst options given (the digest and
// -sigopt pairs), and checked by openssl with the signer's public key.
std::string ValueMadeAgain(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                           const std::string& text, const std::vector<std::string>& options) {
  // SignedInfo's number among the elements in document order (the text has no comments or
  // processing instructions).
  const size_t signedInfo = text.find("<ds:SignedInfo");
  int index = -1;
  for (size_t at = text.find('<'); at != std::string::npos && at <= signedInfo;
       at = text.find('<', at + 1)) {
    if (std::strchr("/?!", text[at + 1]) == nullptr) {
      ++index;
    }
  }
  const std::filesystem::path document = dir.WriteFile("resigned.xml", text);
  const kz4test::ProcessResult canonical = kz4test::RunProcess(
      {KZ4_C14N_CHECKER, document.string(), std::to_string(index), "0"});
  EXPECT_EQ(canonical.exitCode, 0) << canonical.err;
  EXPECT_TRUE(canonical.out.starts_with("<ds:SignedInfo")) << canonical.out;
  const std::filesystem::path input = dir.WriteFile("signed-info.c14n", canonical.out);
  const std::string value = (dir.path() / "value.bin").string();
  std::vector<std::string> sign = {"openssl", "dgst"};
  sign.insert(sign.end(), options.begin(), options.end());
  std::vector<std::string> verify = sign;
  sign.insert(sign.end(), {"-sign", (pki / "signer.key").string(), "-out", value, input.string()});
  const kz4test::ProcessResult signing = kz4test::RunProcess(sign);
  EXPECT_EQ(signing.exitCode, 0) << signing.err;
  const kz4test::ProcessResult key = kz4test::RunProcess(
      {"openssl", "x509", "-in", (pki / "signer.crt").string(), "-noout", "-pubkey"});
  verify.insert(verify.end(), {"-verify", dir.WriteFile("signer.pub", key.out).string(),
                               "-signature", value, input.string()});
  const kz4test::ProcessResult verified = kz4test::RunProcess(verify);
  EXPECT_EQ(verified.out, "Verified OK\n") << verified.err;
  const std::string old = checkfix::ElementText(text, "ds:SignatureValue");
  return Replace(text, ">" + old + "<",
                 ">" + checkfix::Base64OfFile(std::filesystem::path(value)) + "<");
}

// RSASSA-PSS signature methods, which the verifier does not implement, refused by name as ECDSA
// is; and a Reference without a URI, whose data the signature does not locate, refused with a
// text that says so. xmlsec1 here makes neither: it signs with RSA PKCS#1 v1.5, the method or
// the URI is changed, and openssl makes the value again over the new SignedInfo (PSS with the
// digest and mask of the method's name) and checks it, so the value itself is sound.
TEST(ForeignTransformForms, PssMethodsAndReferencesWithoutUriRefusedByName) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string genuine = checkfix::SignWithXmlsec(
      pki, dir, "pss",
      "<doc xmlns:u=\"urn:u\"><item>jeden</item>" +
          SignatureTemplate("#obj", {}, "<ds:Object Id=\"obj\">dane</ds:Object>") + "</doc>",
      {"Object"});
  ASSERT_FALSE(genuine.empty());
  const std::string method = std::string("Algorithm=\"") + kRsaSha256 + "\"";
  const auto pss = [](const char* digest) {
    return std::vector<std::string>{digest,
                                    "-sigopt",
                                    "rsa_padding_mode:pss",
                                    "-sigopt",
                                    std::string("rsa_mgf1_md:") + (digest + 1),
                                    "-sigopt",
                                    "rsa_pss_saltlen:digest"};
  };
  const struct {
    const char* name;
    std::string uri;  // the SignatureMethod; empty: kept, the Reference loses its URI
    std::vector<std::string> options;
    const char* where;  // the element the engine's text begins with
    uint32_t code;
  } rows[] = {
      {"RSASSA-PSS with SHA-1 and MGF1", kPssSha1, pss("-sha1"), "SignatureMethod",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
      {"RSASSA-PSS with SHA-224 and MGF1", kPssSha224, pss("-sha224"), "SignatureMethod",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
      {"RSASSA-PSS with SHA-256 and MGF1", kPssSha256, pss("-sha256"), "SignatureMethod",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
      {"RSASSA-PSS with SHA-384 and MGF1", kPssSha384, pss("-sha384"), "SignatureMethod",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
      {"RSASSA-PSS with SHA-512 and MGF1", kPssSha512, pss("-sha512"), "SignatureMethod",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
      {"RSASSA-PSS with SHA3-256 and MGF1", kPssSha3_256, pss("-sha3-256"), "SignatureMethod",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
      {"RSASSA-PSS with its parameters named apart", kPss, pss("-sha256"), "SignatureMethod",
       KZ4ER_XADES_UNSUPPORTED_ALGORITHM},
      {"Reference without a URI", "", {"-sha256"}, "Reference 0", KZ4ER_XADES_BAD_REFERENCE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string changed =
        row.uri.empty() ? Replace(genuine, " URI=\"#obj\"", "")
                        : Replace(genuine, method, "Algorithm=\"" + row.uri + "\"");
    const std::string named = row.uri.empty() ? std::string("must be given by the caller")
                                              : "RSASSA-PSS (" + row.uri + ")";
    ExpectRefusedByName(VerifyWithEngine(ValueMadeAgain(pki, dir, changed, row.options)), row.code,
                        row.where, named);
  }
}

// RSASSA-PSS as xadesjs writes it: an enveloped XAdES signature whose SignatureMethod names
// "rsa-pss" and holds its RSAPSSParams (digest and salt length). xadesjs verifies it; the engine
// refuses it by name, never as a wrong value.
TEST(ForeignTransformForms, PssAsXadesjsWritesItRefusedByName) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* hash : {"SHA-256", "SHA-512"}) {
    SCOPED_TRACE(hash);
    const kz4test::TempDir dir;
    const checkfix::Made made = checkfix::SignWithXadesjs(
        pki, dir, std::string(R"({"pss": true, "hash": ")") + hash + "\"}");
    if (made.skipped) {
      GTEST_SKIP() << made.skipReason;
    }
    ASSERT_FALSE(made.text.empty());
    EXPECT_NE(made.text.find("RSAPSSParams"), std::string::npos) << made.text;
    const std::filesystem::path file = dir.WriteFile("pss.xml", made.text);
    const kz4test::ProcessResult judged = kz4test::RunProcess(
        {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;
    ExpectRefusedByName(VerifyWithEngine(made.text), KZ4ER_XADES_UNSUPPORTED_ALGORITHM,
                        "SignatureMethod", std::string("RSASSA-PSS (") + kPss + ")");
  }
}

// The engine's own embedded base64 objects: the signer names the base64 transform exactly when
// the object's text decodes to bytes, and digests the Object as it stands otherwise (text with no
// base64 in it, blanks). Each is verified as the signer digested it, by the engine's own check
// when signing and by xmlsec1, and an edit of the content is refused.
class EngineBase64Objects : public signtest::SignerStoreTest {};

TEST_F(EngineBase64Objects, VerifyAsTheSignerDigestedThem) {
  if (IsSkipped()) {
    return;
  }
  const struct {
    const char* content;
    bool decoded;  // the Reference names the base64 transform
    const char* edited;
  } rows[] = {
      {"RmFrdHVyYQ==", true, "RmFrdHVyYg=="},
      {"!!!!", false, "!!!?"},
      {"   ", false, "  \t"},
  };
  const std::string transform = std::string("<ds:Transform Algorithm=\"") + kBase64 + "\">";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content);
    KZ4XAdES signer;
    ASSERT_TRUE(signer.SetFileContent(20, "d", reinterpret_cast<const unsigned char*>(row.content),
                                      static_cast<uint32_t>(std::strlen(row.content))))
        << engtest::ErrorText(signer);
    ASSERT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
    ASSERT_TRUE(signer.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(signer);
    const std::string made = engtest::Signed(signer);
    ASSERT_NE(made.find(std::string(" Encoding=\"") + kBase64 + "\""), std::string::npos);
    EXPECT_EQ(made.find(transform) != std::string::npos, row.decoded);
    const kz4test::TempDir dir;
    const kz4test::ProcessResult xmlsec =
        signtest::XmlsecVerify(m_pki, dir.WriteFile("made.xml", made), "ZOLM-Signature-Id-1");
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
    EXPECT_TRUE(VerifyWithEngine(made).valid);
    const EngineVerdict edited = VerifyWithEngine(
        Replace(made, std::string(">") + row.content + "<", std::string(">") + row.edited + "<"));
    EXPECT_FALSE(edited.valid);
    EXPECT_EQ(edited.code, KZ4ER_XADES_DIGEST_DIFFERS) << edited.text;
  }
}

}  // namespace
