// An outsider without the key edits genuine signatures in the forms other producers write (the
// base64 transform, exclusive canonicalisation with its PrefixList, ds:Manifest): no edited copy
// may verify unless what its references digest is unchanged, and the reference readers must
// hand out only what a checked reference digests. The signatures are made fresh by xmlsec1 with
// the test PKI and, where it can, judged by it too; the time-stamped ones by the engine and the
// loopback authority.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignatureChecksSupport.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

using checkfix::EngineVerdict;
using checkfix::Reference;
using checkfix::Replace;
using checkfix::Transform;
using checkfix::VerifyWithEngine;

constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kExcC14nComments[] = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
constexpr char kBase64[] = "http://www.w3.org/2000/09/xmldsig#base64";
constexpr char kManifestType[] = "http://www.w3.org/2000/09/xmldsig#Manifest";
// A Reference's SHA-256 DigestMethod and the DigestValue xmlsec1 fills in.
constexpr char kDigestMethodAndValue[] =
    "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/>";
constexpr char kDeclarationLine[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::vector<std::string> kIdElements = {"Manifest", "Object", "urn:tsl:Info", "data"};

std::string ExclusiveWithPrefixes(const char* algorithm, const std::string& prefixes) {
  return Transform(algorithm, "<ec:InclusiveNamespaces xmlns:ec=\"" + std::string(kExcC14n) +
                                  "\" PrefixList=\"" + prefixes + "\"/>");
}

// The DigestValue of the first Reference whose URI attribute is uri.
std::string DigestValueOf(const std::string& text, const std::string& uri) {
  const size_t reference = text.find("URI=\"" + uri + "\"");
  const size_t open =
      reference == std::string::npos ? reference : text.find("<ds:DigestValue>", reference);
  const size_t close = open == std::string::npos ? open : text.find("</ds:DigestValue>", open);
  EXPECT_NE(close, std::string::npos) << uri;
  if (close == std::string::npos) {
    return {};
  }
  const size_t start = open + std::string("<ds:DigestValue>").size();
  return text.substr(start, close - start);
}

// What ReadReference and its UTF-16 and base64 siblings hand out for the uri of signature 0.
struct ReaderOutput {
  std::string narrow;
  bool wideAgrees = false;  // the UTF-16 reader hands out content exactly when the narrow one does
  bool base64Agrees = false;
  std::string error;
};

ReaderOutput ReadWithEngine(const std::string& text, const std::string& uri) {
  ReaderOutput out;
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, text.c_str())) {
    out.error = "not loaded";
    return out;
  }
  out.narrow = x.ReadReference(0, uri.c_str());
  out.error = engtest::ErrorText(x);
  out.wideAgrees = std::u16string(x.ReadWReference(0, uri.c_str())).empty() == out.narrow.empty();
  out.base64Agrees =
      std::u16string(x.ReadReferenceBase64(0, uri.c_str())).empty() == out.narrow.empty();
  return out;
}

// One outsider's edit of a genuine text: the verdict it must get (xmlsec1 too, when judged), and
// what the reader may hand out for readUri: nothing (refused), or content that carries none of
// the edit's text (forbidden) and, for an element, whose digest is the reference's.
struct Attack {
  const char* name;
  std::function<std::string(const std::string&)> edit;
  bool valid;
  bool judged = true;
  const char* readUri = nullptr;  // null: the reader is not asked
  bool handsOut = false;          // content for readUri is expected, not a refusal
  const char* forbidden = nullptr;
  bool digestOfElement = false;  // the content after the declaration line digests to the value
};

void ExpectAttack(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                  const std::string& genuine, const Attack& attack) {
  SCOPED_TRACE(attack.name);
  const std::string text = attack.edit(genuine);
  if (attack.judged) {
    EXPECT_EQ(checkfix::XmlsecAccepts(pki, dir, text, kIdElements), attack.valid)
        << "xmlsec1 differs";
  }
  const EngineVerdict verdict = VerifyWithEngine(text);
  EXPECT_EQ(verdict.valid, attack.valid) << verdict.text;
  EXPECT_EQ(verdict.code == KZ4ER_OK, attack.valid) << verdict.text;
  if (attack.readUri == nullptr) {
    return;
  }
  const ReaderOutput read = ReadWithEngine(text, attack.readUri);
  EXPECT_TRUE(read.wideAgrees);
  EXPECT_TRUE(read.base64Agrees);
  EXPECT_EQ(!read.narrow.empty(), attack.handsOut) << read.narrow << " / " << read.error;
  if (attack.forbidden != nullptr) {
    EXPECT_EQ(read.narrow.find(attack.forbidden), std::string::npos) << read.narrow;
  }
  if (attack.digestOfElement && !read.narrow.empty()) {
    ASSERT_TRUE(read.narrow.starts_with(kDeclarationLine)) << read.narrow;
    EXPECT_EQ(
        checkfix::Base64Digest("-sha256", read.narrow.substr(std::string(kDeclarationLine).size())),
        DigestValueOf(text, attack.readUri))
        << read.narrow;
  }
}

std::string Signature(
    const std::string& references, const std::string& tail = {},
    const std::string& attributes = " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\"",
    const std::string& canonicalization = kC14n) {
  return checkfix::SignatureTemplate(references, tail, canonicalization,
                                     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                                     attributes);
}

constexpr char kEncoded[] = "RmFrdHVyYSBuciAxMi8yMDI2";  // "Faktura nr 12/2026"

// Base64 content named through the transform, in an Object and in an element of the document:
// markup, comments and entities mixed into the text are refused, never decoded in part; what
// the transform leaves out of the digest (the element's name and attributes) is never handed out.
TEST(ForeignFormsOutsiderAttack, Base64ContentMixedWithMarkup) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string encoded = kEncoded;
  const std::string inObject =
      checkfix::SignWithXmlsec(pki, dir, "object",
                               Signature(Reference("#obj", Transform(kBase64)),
                                         "<ds:Object Id=\"obj\">" + encoded + "</ds:Object>"),
                               kIdElements);
  ASSERT_FALSE(inObject.empty());
  const auto split = [&](const std::string& middle) {
    return [&, middle](const std::string& t) {
      return Replace(t, encoded, encoded.substr(0, 8) + middle + encoded.substr(8));
    };
  };
  const std::vector<Attack> objectAttacks = {
      {"as signed", checkfix::AsSigned, true, true, "#obj", true},
      // xmlsec1 takes the text nodes of the node-set and leaves the markup out; the engine
      // refuses a text the transform would have to pick apart.
      {"an element between the base64 characters", split("<b>x</b>"), false, false, "#obj", false},
      {"an empty element between the base64 characters", split("<b/>"), false, false, "#obj",
       false},
      {"a comment between the base64 characters", split("<!--x-->"), false, false, "#obj", false},
      {"a processing instruction between the base64 characters", split("<?pi x?>"), false, false,
       "#obj", false},
      // An empty CDATA section is no text: the same bytes.
      {"an empty CDATA section between the base64 characters", split("<![CDATA[]]>"), true, true,
       "#obj", true},
      // A character reference is the character itself once parsed: the same bytes.
      {"a character written as a reference", split("&#x20;"), true, true, "#obj", true},
      {"an escaped markup character", split("&lt;"), false, false, "#obj", false},
      {"the Encoding attribute added",
       [](const std::string& t) {
         return Replace(t, "<ds:Object Id=\"obj\"",
                        std::string("<ds:Object Id=\"obj\" Encoding=\"") + kBase64 + "\"");
       },
       true, true, "#obj", true, "Encoding"},
      {"a foreign Encoding attribute added",
       [](const std::string& t) {
         return Replace(t, "<ds:Object Id=\"obj\"",
                        "<ds:Object Id=\"obj\" Encoding=\"urn:plain-text\"");
       },
       true, true, "#obj", true, "plain-text"},
      {"content changed in the same length",
       [&](const std::string& t) { return Replace(t, encoded, "RmFrdHVyYSBuciAxMy8yMDI2"); },
       false},
  };
  for (const Attack& attack : objectAttacks) {
    ExpectAttack(pki, dir, inObject, attack);
  }

  // An element of the document around an enveloped signature, named through the base64
  // transform: its name and attributes are no part of what is digested.
  const std::string inDocument =
      checkfix::SignWithXmlsec(pki, dir, "element",
                               "<doc><data Id=\"data\">" + encoded + "</data>" +
                                   Signature(Reference("#data", Transform(kBase64))) + "</doc>",
                               kIdElements);
  ASSERT_FALSE(inDocument.empty());
  const std::vector<Attack> elementAttacks = {
      {"as signed", checkfix::AsSigned, true, true, "#data", true},
      {"an attribute added to the element",
       [](const std::string& t) {
         return Replace(t, "<data Id=\"data\">", "<data Id=\"data\" kwota=\"1000000\">");
       },
       true, true, "#data", true, "kwota"},
      {"the element renamed",
       [](const std::string& t) {
         return Replace(Replace(t, "<data Id=\"data\">", "<storno Id=\"data\">"), "</data>",
                        "</storno>");
       },
       true, false, "#data", true, "storno"},
      {"a child element in the text", split("<kwota>1</kwota>"), false, false, "#data", false},
  };
  for (const Attack& attack : elementAttacks) {
    ExpectAttack(pki, dir, inDocument, attack);
  }
}

// A document whose element "info" is signed by Id under exclusive canonicalisation: the prefix
// ext is used only inside a text, the prefix old is declared and never used.
constexpr char kListDocument[] =
    "<tsl:List xmlns:tsl=\"urn:tsl\" xmlns:ext=\"urn:ext\" Id=\"List\"><tsl:Info Id=\"info\" "
    "xmlns:old=\"urn:old\"><tsl:Type>ext:Granted</tsl:Type><!-- note --><Seq "
    "xmlns=\"urn:default\">1</Seq></tsl:Info>@SIG@</tsl:List>";

// Declarations the exclusive form leaves out may change freely, so the reader hands out the
// exclusive text the reference digests, not the declarations in scope where the element stands.
TEST(ForeignFormsOutsiderAttack, ExclusiveReferenceDeclarationsMovedOrRebound) {
  KZ4_REQUIRE_PKI(pki);
  const struct {
    const char* name;
    std::string transform;
    bool keepsExt;      // PrefixList names ext
    bool keepsDefault;  // PrefixList names #default
  } forms[] = {
      {"exclusive", Transform(kExcC14n), false, false},
      {"exclusive with comments", Transform(kExcC14nComments), false, false},
      {"exclusive, PrefixList ext", ExclusiveWithPrefixes(kExcC14n, "ext"), true, false},
      {"exclusive, PrefixList #default ext", ExclusiveWithPrefixes(kExcC14n, "#default ext"), true,
       true},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const kz4test::TempDir dir;
    const std::string genuine = checkfix::SignWithXmlsec(
        pki, dir, "list",
        Replace(kListDocument, "@SIG@",
                Signature(Reference("#info", form.transform), {},
                          " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"", kExcC14n)),
        kIdElements);
    ASSERT_FALSE(genuine.empty());
    const std::vector<Attack> attacks = {
        {"as signed", checkfix::AsSigned, true, true, "#info", true, nullptr, true},
        {"the prefix used in text bound elsewhere above the element",
         [](const std::string& t) {
           return Replace(t, "xmlns:ext=\"urn:ext\"", "xmlns:ext=\"urn:elsewhere\"");
         },
         !form.keepsExt, true, form.keepsExt ? nullptr : "#info", true, "urn:elsewhere", true},
        {"the unused declaration on the element bound elsewhere",
         [](const std::string& t) {
           return Replace(t, "xmlns:old=\"urn:old\"", "xmlns:old=\"urn:new\"");
         },
         true, true, "#info", true, "urn:new", true},
        {"a declaration for the text's prefix moved onto the element",
         [](const std::string& t) {
           return Replace(t, "<tsl:Info ", "<tsl:Info xmlns:ext=\"urn:moved\" ");
         },
         !form.keepsExt, true, form.keepsExt ? nullptr : "#info", true, "urn:moved", true},
        {"a default namespace declared above the element",
         [](const std::string& t) {
           return Replace(t, "<tsl:List ", "<tsl:List xmlns=\"urn:above\" ");
         },
         !form.keepsDefault, true, form.keepsDefault ? nullptr : "#info", true, "urn:above", true},
        {"the default namespace a name uses rebound",
         [](const std::string& t) {
           return Replace(t, "xmlns=\"urn:default\"", "xmlns=\"urn:other\"");
         },
         false, true},
        {"the signed text changed",
         [](const std::string& t) { return Replace(t, "ext:Granted", "ext:Revoked"); }, false,
         true},
    };
    for (const Attack& attack : attacks) {
      ExpectAttack(pki, dir, genuine, attack);
    }
  }
}

// An enveloping signature whose SignedInfo names a Manifest (M1) that names the record rec1; the
// Object "free" is named by nothing.
std::string ManifestSignature(const std::string& canonicalization, bool secondReference) {
  const std::string digest = kDigestMethodAndValue;
  const std::string manifestReference = "<ds:Reference URI=\"#M1\" Type=\"" +
                                        std::string(kManifestType) + "\">" + digest +
                                        "</ds:Reference>";
  return "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\">"
         "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" +
         canonicalization +
         "\"/><ds:SignatureMethod "
         "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>" +
         manifestReference +
         (secondReference ? "<ds:Reference URI=\"#free\">" + digest + "</ds:Reference>" : "") +
         "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/>"
         "</ds:X509Data></ds:KeyInfo><ds:Object><ds:Manifest Id=\"M1\">"
         "<ds:Reference URI=\"#rec1\">" +
         digest +
         "</ds:Reference></ds:Manifest></ds:Object>"
         "<ds:Object Id=\"rec1\"><record>jeden</record><part Id=\"in\">x</part></ds:Object>"
         "<ds:Object Id=\"free\"><note>wolne</note></ds:Object></ds:Signature>";
}

// Edits of a Manifest signature: decoys carrying the Manifest's or the record's Id, a Manifest
// moved or renamed, a second Manifest slipped in. xmlsec1 leaves Manifest entries out of its
// verdict, so it judges only the edits that touch what SignedInfo names.
TEST(ForeignFormsOutsiderAttack, ManifestDecoysAndMoves) {
  KZ4_REQUIRE_PKI(pki);
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "a second Reference names the Object free" : "the Manifest alone");
    const kz4test::TempDir dir;
    const std::string genuine = checkfix::SignWithXmlsec(
        pki, dir, "manifest", ManifestSignature(kExcC14n, second), kIdElements);
    ASSERT_FALSE(genuine.empty());
    const std::string record = "<ds:Object Id=\"rec1\"><record>jeden</record>";
    const std::vector<Attack> attacks = {
        {"as signed", checkfix::AsSigned, true, true, "#rec1", true, nullptr},
        {"the record's Id carried by a decoy Object too",
         [&](const std::string& t) {
           return Replace(t, record,
                          "<ds:Object Id=\"rec1\"><record>dwa</record></ds:Object>" + record);
         },
         false, false, "#rec1", false},
        {"the record's Id given to a decoy and the record's Id changed",
         [&](const std::string& t) {
           return Replace(t, record,
                          "<ds:Object Id=\"rec1\"><record>dwa</record></ds:Object>"
                          "<ds:Object Id=\"old\"><record>jeden</record>");
         },
         false, false, "#rec1", false},
        {"the Manifest's Id carried by a decoy Manifest too",
         [](const std::string& t) {
           return Replace(t, "<ds:Object Id=\"free\">",
                          "<ds:Object><ds:Manifest Id=\"M1\"><ds:Reference URI=\"#free\">"
                          "<ds:DigestMethod "
                          "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
                          "<ds:DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</"
                          "ds:DigestValue></ds:Reference></ds:Manifest></ds:Object>"
                          "<ds:Object Id=\"free\">");
         },
         false, false, "#free", second},
        {"an Id inside the covered record read", checkfix::AsSigned, true, true, "#in", false},
        {"the Id inside the record carried by a decoy outside it",
         [](const std::string& t) {
           return Replace(t, "<note>wolne</note>", "<note Id=\"in\">wolne</note>");
         },
         !second, !second, "#in", false},
        // Exclusive canonicalisation of SignedInfo: declarations SignedInfo does not use are
        // no part of it, and the Manifest holds as long as its own digest does.
        {"an unused declaration put on the Signature",
         [](const std::string& t) {
           return Replace(t, "<ds:Signature ", "<ds:Signature xmlns:z=\"urn:z\" ");
         },
         false, true, "#rec1", false},
        {"an unused declaration put on the record's Object",
         [](const std::string& t) {
           return Replace(t, "<ds:Object Id=\"rec1\">",
                          "<ds:Object Id=\"rec1\" xmlns:z=\"urn:z\">");
         },
         false, false, "#rec1", false},
        {"an unread Object read", checkfix::AsSigned, true, true, "#free", second},
    };
    for (const Attack& attack : attacks) {
      ExpectAttack(pki, dir, genuine, attack);
    }
  }
}

// The whole document under an enveloped reference: what its canonical form leaves out (an unused
// declaration of the root under exclusive canonicalisation) may change, and the reader hands out
// the document as the reference digests it.
TEST(ForeignFormsOutsiderAttack, EnvelopedDocumentDeclarationsRebound) {
  KZ4_REQUIRE_PKI(pki);
  constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
  const struct {
    const char* name;
    std::string canonicalization;
    bool keepsUnused;
  } forms[] = {
      {"Canonical XML", Transform(kC14n), true},
      {"exclusive", Transform(kExcC14n), false},
      {"exclusive, PrefixList unused", ExclusiveWithPrefixes(kExcC14n, "unused"), true},
      {"exclusive, PrefixList #default", ExclusiveWithPrefixes(kExcC14n, "#default"), false},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const kz4test::TempDir dir;
    const std::string genuine = checkfix::SignWithXmlsec(
        pki, dir, "enveloped",
        "<doc xmlns:unused=\"urn:unused\"><item>jeden</item>" +
            Signature(Reference("", Transform(kEnveloped) + form.canonicalization), {},
                      " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"", kExcC14n) +
            "</doc>",
        kIdElements);
    ASSERT_FALSE(genuine.empty());
    const std::vector<Attack> attacks = {
        {"as signed", checkfix::AsSigned, true, true, "", true, nullptr, true},
        {"the unused declaration of the root rebound",
         [](const std::string& t) {
           return Replace(t, "xmlns:unused=\"urn:unused\"", "xmlns:unused=\"urn:other\"");
         },
         !form.keepsUnused, true, form.keepsUnused ? nullptr : "", true, "urn:other", true},
        {"a default namespace declared on the root with no name in it",
         [](const std::string& t) { return Replace(t, "<doc ", "<doc xmlns=\"urn:d\" "); }, false,
         true},
    };
    for (const Attack& attack : attacks) {
      ExpectAttack(pki, dir, genuine, attack);
    }
  }
}

// Objects named under exclusive canonicalisation, by SignedInfo and by a Manifest entry: a
// declaration inside the Object that no name uses is no part of what is digested, so it may
// change, and the reader hands out the content as the reference digests it.
TEST(ForeignFormsOutsiderAttack, ExclusiveObjectDeclarationsRebound) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const std::string digest = kDigestMethodAndValue;
  const std::string exclusive = "<ds:Transforms>" + Transform(kExcC14n) + "</ds:Transforms>";
  const std::string genuine = checkfix::SignWithXmlsec(
      pki, dir, "objects",
      Signature("<ds:Reference URI=\"#M1\" Type=\"" + std::string(kManifestType) + "\">" + digest +
                    "</ds:Reference><ds:Reference URI=\"#direct\">" + exclusive + digest +
                    "</ds:Reference>",
                "<ds:Object><ds:Manifest Id=\"M1\"><ds:Reference URI=\"#entry\">" + exclusive +
                    digest +
                    "</ds:Reference></ds:Manifest></ds:Object>"
                    "<ds:Object Id=\"direct\"><a xmlns:q=\"urn:q\">q:jeden</a></ds:Object>"
                    "<ds:Object Id=\"entry\"><b xmlns:r=\"urn:r\">r:dwa</b></ds:Object>"),
      kIdElements);
  ASSERT_FALSE(genuine.empty());
  const std::vector<Attack> attacks = {
      {"as signed, the Object SignedInfo names", checkfix::AsSigned, true, true, "#direct", true},
      {"as signed, the Object the Manifest names", checkfix::AsSigned, true, true, "#entry", true},
      {"the unused declaration in the Object SignedInfo names rebound",
       [](const std::string& t) { return Replace(t, "xmlns:q=\"urn:q\"", "xmlns:q=\"urn:evil\""); },
       true, true, "#direct", true, "urn:evil"},
      // xmlsec1 leaves Manifest entries out of its verdict.
      {"the unused declaration in the Object the Manifest names rebound",
       [](const std::string& t) { return Replace(t, "xmlns:r=\"urn:r\"", "xmlns:r=\"urn:evil\""); },
       true, true, "#entry", true, "urn:evil"},
      {"the text of the Object the Manifest names changed",
       [](const std::string& t) { return Replace(t, "r:dwa", "r:trzy"); }, false, false, "#entry",
       false},
  };
  for (const Attack& attack : attacks) {
    ExpectAttack(pki, dir, genuine, attack);
  }
}

// Time stamps edited by an outsider: a named canonicalisation, empty and copied tokens. The
// signature is the engine's own, stamped at the loopback authority; VerifyXadesT(-1) judges the
// signature time stamp.
class ForeignFormsStampAttack : public tstest::SignerTimeStampTest {
 protected:
  void SetUp() override {
    SignerTimeStampTest::SetUp();
    if (!IsSkipped()) {
      kz4test::TrustTestPki(m_pki);  // a stamp is written only when its authority is trusted
    }
  }
  // A signature of the object by the test signer, stamped at the loopback authority.
  std::string Stamped(const char* object, const std::string& tag) {
    KZ4XAdES signer;
    EXPECT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(signer.SetXMLToSign(1, "", object)) << engtest::ErrorText(signer);
    EXPECT_TRUE(signer.SignEx(0, "", "", 1, 0, 2)) << engtest::ErrorText(signer);
    const std::string signedText = engtest::Signed(signer);
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, signedText.c_str())) << engtest::ErrorText(x);
    EXPECT_TRUE(x.XadesTSign(0, "", tstest::Url(m_port, "/tsa/" + tag).c_str(), nullptr, nullptr))
        << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  static int32_t Judge(const std::string& document) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      ADD_FAILURE() << "not loaded: " << engtest::ErrorText(x);
      return 1;
    }
    return x.VerifyXadesT(-1);
  }
};

// The SignatureTimeStamp element of the document, whole.
std::string StampElement(const std::string& document) {
  const size_t open = document.find("<xades:SignatureTimeStamp");
  const std::string close = "</xades:SignatureTimeStamp>";
  const size_t end = open == std::string::npos ? open : document.find(close, open);
  EXPECT_NE(end, std::string::npos);
  return end == std::string::npos ? std::string()
                                  : document.substr(open, end + close.size() - open);
}

std::string Method(const char* algorithm) {
  return std::string("<ds:CanonicalizationMethod Algorithm=\"") + algorithm + "\"/>";
}

TEST_F(ForeignFormsStampAttack, StampEditsAreRefused) {
  const std::string stamped =
      Stamped("<faktura><kwota>120.00</kwota></faktura>", "foreign-forms-1");
  const std::string other = Stamped("<faktura><kwota>999.00</kwota></faktura>", "foreign-forms-2");
  ASSERT_NE(CanonicalSignatureValue(stamped), CanonicalSignatureValue(other));
  ASSERT_EQ(Judge(stamped), 0);
  ASSERT_EQ(Judge(other), 0);
  const std::string token = "<xades:EncapsulatedTimeStamp";
  const std::string stamp = StampElement(stamped);
  const std::string copied = StampElement(other);
  ASSERT_FALSE(stamp.empty());
  ASSERT_FALSE(copied.empty());
  // The signature's own value has no declaration the exclusive form leaves out: both forms are
  // one text, and a stamp naming either holds.
  ASSERT_EQ(CanonicalSignatureValue(stamped), CanonicalSignatureValue(stamped, 0, true));
  const std::string commented =
      Replace(stamped, "</ds:SignatureValue>", "<!--k--></ds:SignatureValue>");
  struct Case {
    const char* name;
    std::string document;
    bool holds;
  };
  const Case cases[] = {
      {"as stamped", stamped, true},
      {"exclusive named, its text the inclusive one",
       Replace(stamped, token, Method(kExcC14n) + token), true},
      {"exclusive with comments named, a comment put in the value",
       Replace(commented, token, Method(kExcC14nComments) + token), false},
      {"inclusive with comments named, a comment put in the value",
       Replace(commented, token,
               Method("http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments") + token),
       false},
      // The first method is the one the stamp names; the comment is no part of that form.
      {"a method named twice, the second one with comments, a comment put in the value",
       Replace(commented, token, Method(kExcC14n) + Method(kExcC14nComments) + token), true},
      {"a method named twice, the first one with comments, a comment put in the value",
       Replace(commented, token, Method(kExcC14nComments) + Method(kExcC14n) + token), false},
      {"an empty EncapsulatedTimeStamp after the token",
       Replace(stamped, "</xades:EncapsulatedTimeStamp>",
               "</xades:EncapsulatedTimeStamp><xades:EncapsulatedTimeStamp/>"),
       false},
      {"the token emptied", tstest::WithTokenText(stamped, ""), false},
      {"the token blanked", tstest::WithTokenText(stamped, "\n  \n"), false},
      {"another signature's stamp in front of this one's", Replace(stamped, stamp, copied + stamp),
       false},
      {"another signature's stamp after this one's", Replace(stamped, stamp, stamp + copied),
       false},
      {"another signature's stamp in place of this one's", Replace(stamped, stamp, copied), false},
      {"another signature's token beside this one's",
       Replace(stamped, "</xades:EncapsulatedTimeStamp>",
               "</xades:EncapsulatedTimeStamp><xades:EncapsulatedTimeStamp>" +
                   tstest::TokenTextOf(other) + "</xades:EncapsulatedTimeStamp>"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t verdict = Judge(c.document);
    EXPECT_EQ(verdict == 0, c.holds) << verdict;
  }
}

}  // namespace
