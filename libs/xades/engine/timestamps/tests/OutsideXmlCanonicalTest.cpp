// Detached signatures that xmlsec1 makes over an XML file beside them through a Canonical XML
// transform (inclusive or exclusive, with or without comments): the digest is over the file read
// as a document and written canonically. The engine verifies them with the file as xmlsec1 does:
// an edit of what the canonical form keeps fails both, an edit of what it drops (attribute order,
// quotes, the declaration, a comment under a form without comments) fails neither. The
// transforms the engine does not carry out over a file are refused by name, and an archive time
// stamp over such a signature covers the canonical octets as lxml computes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "OutsideReferenceFixture.h"
#include "ScopedTestTrust.h"
#include "XmlUris.h"
#include "common/KZ4XAdESCodes.h"
#include "document/StreamingRoute.h"
#include "tests/CurrentRouteForced.h"
#include "TrustedTestPki.h"

namespace {

namespace fs = std::filesystem;
using engtest::ErrorText;
using engtest::ReplaceFirst;
using engtest::Signed;
using outsidefix::Given;
using outsidefix::LoadedWith;

// Comments inside and outside the root, namespaces declared on the root (a prefixed root, a
// prefixed child and a default one), attributes out of order in both quote kinds, references,
// CDATA, an empty-element tag, blanks inside tags and between elements, a processing
// instruction behind the root.
constexpr char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- umowa nr 5 -->\n"
    "<u:umowa xmlns:u=\"urn:kz4:umowa\" xmlns:k=\"urn:kz4:kwota\" xmlns=\"urn:kz4:tekst\" "
    "nr=\"5\" data='2026-01-01'>\n"
    "  <!-- strony -->\n"
    "  <strona rola=\"zleceniodawca\">Zaufanie Sp. z o.o. &amp; wsp&#xF3;lnicy</strona>\n"
    "  <k:kwota waluta=\"PLN\" >1000</k:kwota>\n"
    "  <opis><![CDATA[dostawa < 40 licencji & wsparcie]]></opis>\n"
    "  <pusty/>\n"
    "</u:umowa>\n"
    "<?archiwum pozycja=\"5\"?>\n";

// A canonicalisation the Reference's transform names.
struct Form {
  const char* name;
  const char* algorithm;
  const char* prefixList;  // the InclusiveNamespaces PrefixList of an exclusive one; null: none
  bool exclusive;
  bool comments;
};

constexpr Form kForms[] = {
    {"Canonical XML", kz4::uri::kC14n, nullptr, false, false},
    {"Canonical XML with comments", kz4::uri::kC14nWithComments, nullptr, false, true},
    {"Exclusive Canonical XML", kz4::uri::kExclusiveC14n, nullptr, true, false},
    {"Exclusive Canonical XML with comments", kz4::uri::kExclusiveC14nWithComments, nullptr, true,
     true},
    {"Exclusive Canonical XML, k inclusive", kz4::uri::kExclusiveC14n, "k", true, false},
};

std::string TransformOf(const Form& form) {
  return checkfix::Transform(
      form.algorithm,
      form.prefixList == nullptr
          ? std::string()
          : "<ec:InclusiveNamespaces xmlns:ec=\"" + std::string(kz4::uri::kExclusiveC14n) +
                "\" PrefixList=\"" + form.prefixList + "\"/>");
}

// Whether the form keeps what an edit changes.
using Keeps = std::function<bool(const Form&)>;
const Keeps kEveryForm = [](const Form&) { return true; };
const Keeps kNoForm = [](const Form&) { return false; };
const Keeps kFormsWithComments = [](const Form& form) { return form.comments; };
const Keeps kInclusiveForms = [](const Form& form) { return !form.exclusive; };
// Where k's declaration stands: on the root in the inclusive forms and where k is inclusive.
const Keeps kPlacesOfK = [](const Form& form) {
  return !form.exclusive || form.prefixList != nullptr;
};

// The ASCII text in UTF-16, little-endian, behind its byte order mark.
std::string Utf16(const std::string& ascii) {
  std::string wide = "\xFF\xFE";
  for (const char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

class OutsideXmlCanonical : public outsidefix::OutsideReferenceFixture {
 protected:
  void SetUp() override {
    OutsideReferenceFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_file = m_dir.WriteFile("umowa.xml", kDocument);
  }

  // xmlsec1's signature of the form over umowa.xml holding kDocument.
  std::string SignedInForm(const Form& form, const std::string& name) {
    m_dir.WriteFile("umowa.xml", kDocument);
    return SignedByXmlsec(name, "umowa.xml", TransformOf(form), m_file);
  }

  // Whether the engine finds the signature valid with umowa.xml registered by its address; the
  // failure's code and text in code and text.
  bool EngineVerifies(const std::string& signature, uint32_t& code, std::string& text) const {
    const auto x = LoadedWith(signature, "umowa.xml", Given::kByAddress, m_file);
    bool outcome = false;
    const bool verified = x->VerifySignature(0, &outcome);
    EXPECT_EQ(verified, outcome);
    code = x->GetLastError();
    text = ErrorText(*x);
    return verified;
  }

  fs::path m_file;
};

TEST_F(OutsideXmlCanonical, AFileIsVerifiedInEachCanonicalFormAsXmlsecDigestsIt) {
  const std::string unused = "xmlns:x=\"urn:kz4:nieuzywany\" ";
  const std::string kOnRoot = "xmlns:k=\"urn:kz4:kwota\" ";
  const struct {
    const char* name;
    std::function<std::string(std::string)> edit;
    const Keeps& keeps;  // the forms that keep what the edit changes
  } rows[] = {
      {"the file as signed", [](std::string text) { return text; }, kNoForm},
      // Kept by every form.
      {"an attribute value",
       [](std::string text) { return ReplaceFirst(text, "\"PLN\"", "\"EUR\""); }, kEveryForm},
      {"a text", [](std::string text) { return ReplaceFirst(text, ">1000<", ">9000<"); },
       kEveryForm},
      {"a namespace name",
       [](std::string text) { return ReplaceFirst(text, "urn:kz4:kwota", "urn:kz4:inna"); },
       kEveryForm},
      {"the default namespace left out",
       [](std::string text) { return ReplaceFirst(text, " xmlns=\"urn:kz4:tekst\"", ""); },
       kEveryForm},
      {"text in a CDATA section",
       [](std::string text) { return ReplaceFirst(text, "40 licencji", "400 licencji"); },
       kEveryForm},
      {"a blank between elements",
       [](std::string text) { return ReplaceFirst(text, "\n  <pusty/>", "\n   <pusty/>"); },
       kEveryForm},
      {"the processing instruction behind the root",
       [](std::string text) { return ReplaceFirst(text, "pozycja=\"5\"", "pozycja=\"6\""); },
       kEveryForm},
      // Dropped by every form.
      {"the attribute order",
       [](std::string text) {
         return ReplaceFirst(text, "nr=\"5\" data='2026-01-01'", "data='2026-01-01' nr=\"5\"");
       },
       kNoForm},
      {"the XML declaration left out",
       [](std::string text) { return text.substr(text.find("?>\n") + 3); }, kNoForm},
      {"quote kinds",
       [](std::string text) {
         return ReplaceFirst(ReplaceFirst(text, "data='2026-01-01'", "data=\"2026-01-01\""),
                             "rola=\"zleceniodawca\"", "rola='zleceniodawca'");
       },
       kNoForm},
      {"blanks inside a tag",
       [](std::string text) {
         return ReplaceFirst(text, "<k:kwota waluta=\"PLN\" >", "<k:kwota\n   waluta = \"PLN\">");
       },
       kNoForm},
      {"references spelled otherwise",
       [](std::string text) {
         return ReplaceFirst(ReplaceFirst(text, "&#xF3;", "\xC3\xB3"), "&amp;", "&#38;");
       },
       kNoForm},
      {"CDATA written as escaped text",
       [](std::string text) {
         return ReplaceFirst(text, "<![CDATA[dostawa < 40 licencji & wsparcie]]>",
                             "dostawa &lt; 40 licencji &amp; wsparcie");
       },
       kNoForm},
      {"an empty element with an end tag",
       [](std::string text) { return ReplaceFirst(text, "<pusty/>", "<pusty></pusty>"); },
       kNoForm},
      {"line ends written CR LF",
       [](std::string text) {
         std::string crlf;
         for (const char c : text) {
           crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         }
         return crlf;
       },
       kNoForm},
      {"another encoding",
       [](std::string text) {
         return ReplaceFirst(ReplaceFirst(text, "UTF-8", "ISO-8859-2"), "&#xF3;", "\xF3");
       },
       kNoForm},
      {"UTF-16",
       [](std::string text) { return Utf16(ReplaceFirst(text, "UTF-8", "UTF-16")); }, kNoForm},
      {"the same declaration repeated below",
       [](std::string text) {
         return ReplaceFirst(text, "<strona ", "<strona xmlns=\"urn:kz4:tekst\" ");
       },
       kNoForm},
      // Comments: kept by the forms with comments only.
      {"a comment in the root",
       [](std::string text) { return ReplaceFirst(text, "<!-- strony -->", "<!-- stron -->"); },
       kFormsWithComments},
      {"a comment before the root left out",
       [](std::string text) { return ReplaceFirst(text, "<!-- umowa nr 5 -->\n", ""); },
       kFormsWithComments},
      // Namespace declarations: where they stand counts for the inclusive forms.
      {"a declaration nothing uses",
       [&unused](std::string text) { return ReplaceFirst(text, "nr=\"5\"", unused + "nr=\"5\""); },
       kInclusiveForms},
      {"k declared where it is used",
       [&kOnRoot](std::string text) {
         return ReplaceFirst(ReplaceFirst(text, kOnRoot, ""), "<k:kwota ",
                             "<k:kwota " + kOnRoot);
       },
       kPlacesOfK},
  };
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string signature = SignedInForm(form, "signed");
    ASSERT_FALSE(signature.empty());
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string edited = row.edit(kDocument);
      m_dir.WriteFile("umowa.xml", edited);
      const bool valid = !row.keeps(form);
      uint32_t code = 0;
      std::string text;
      EXPECT_EQ(EngineVerifies(signature, code, text), valid) << text;
      EXPECT_EQ(code, valid ? KZ4ER_OK : KZ4ER_XADES_DIGEST_DIFFERS) << text;
      if (!valid) {
        EXPECT_NE(text.find("umowa.xml wartość skrótu SHA-256 jest niepoprawna (6)"),
                  std::string::npos)
            << text;
      }
      EXPECT_EQ(XmlsecAccepts(signature, "umowa.xml", m_file), valid);
    }
  }
}

// A file that no XML reader takes as a document holds no signature over its canonical form:
// neither is it taken for some repaired reading of it, nor for its first element alone.
TEST_F(OutsideXmlCanonical, AFileThatIsNotAWellFormedDocumentIsRefused) {
  const std::string signature = SignedInForm(kForms[0], "signed");
  ASSERT_FALSE(signature.empty());
  const struct {
    const char* name;
    std::string file;
  } rows[] = {
      {"an ampersand written raw", ReplaceFirst(kDocument, "&amp;", "&")},
      {"a less-than sign written raw", ReplaceFirst(kDocument, "<opis>", "<opis><")},
      {"a second root element", std::string(kDocument) + "<u:umowa/>\n"},
      {"an end tag left out", ReplaceFirst(kDocument, "</u:umowa>", "")},
      {"a prefix bound to no namespace",
       ReplaceFirst(kDocument, "xmlns:k=\"urn:kz4:kwota\" ", "")},
      {"an undeclared entity", ReplaceFirst(kDocument, "&amp;", "&firma;")},
      // The parser takes a zero character behind the root for the end of its input.
      {"a zero byte behind the root", std::string(kDocument) + std::string(1, '\0')},
      {"a zero byte and an element behind the root",
       std::string(kDocument) + std::string(1, '\0') + "<u:umowa/>\n"},
      {"a zero character behind the root in UTF-16",
       Utf16(ReplaceFirst(kDocument, "UTF-8", "UTF-16") + std::string(1, '\0'))},
      {"a byte its encoding does not have", ReplaceFirst(kDocument, "&#xF3;", "\xF3")},
      {"not XML at all", "umowa nr 5: 1000 PLN\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_dir.WriteFile("umowa.xml", row.file);
    uint32_t code = 0;
    std::string text;
    EXPECT_FALSE(EngineVerifies(signature, code, text));
    EXPECT_EQ(code, KZ4ER_XADES_DIGEST_DIFFERS) << text;
    EXPECT_NE(text.find("umowa.xml wartość skrótu SHA-256 jest niepoprawna (6)"), std::string::npos)
        << text;
    EXPECT_FALSE(XmlsecAccepts(signature, "umowa.xml", m_file));
  }
}

// Entities of the internal subset stand in the node set with their replacement text, and its
// default attributes are added, as Canonical XML says and xmllint --c14n writes them. xmlsec1
// reads an outside file without either, so it signs the text xmllint wrote in their place: its
// digest is over the canonical form of the file with them.
TEST_F(OutsideXmlCanonical, AnInternalSubsetIsReadAsCanonicalXmlTakesIt) {
  const std::string subset =
      "<!DOCTYPE umowa [\n"
      "<!ENTITY firma \"Zaufanie Sp. z o.o.\">\n"
      "<!ENTITY kwota \"<kwota waluta='PLN'>1000</kwota>\">\n"
      "<!ATTLIST umowa wersja CDATA \"2\">\n"
      "]>\n";
  const std::string body =
      "<umowa nr=\"5\" strona=\"&firma;\">\n  <strona>&firma;</strona>\n  &kwota;\n</umowa>\n";
  const std::string document = subset + body;
  const struct {
    const char* name;
    std::string file;
    bool valid;
  } rows[] = {
      {"the file as signed", document, true},
      {"the entities written out, the default attribute given",
       "<umowa nr=\"5\" strona=\"Zaufanie Sp. z o.o.\" wersja=\"2\">\n  <strona>Zaufanie Sp. z "
       "o.o.</strona>\n  <kwota waluta=\"PLN\">1000</kwota>\n</umowa>\n",
       true},
      {"an entity's text", ReplaceFirst(document, ">1000<", ">9000<"), false},
      {"another entity's text", ReplaceFirst(document, "Sp. z o.o.", "S.A."), false},
      {"the default attribute's value", ReplaceFirst(document, "CDATA \"2\"", "CDATA \"3\""),
       false},
      {"the default attribute left out", ReplaceFirst(document, "<!ATTLIST umowa wersja CDATA "
                                                                "\"2\">\n",
                                                      ""),
       false},
      {"an entity's reference written out with another text",
       ReplaceFirst(document, "<strona>&firma;", "<strona>Zaufanie S.A."), false},
  };
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const fs::path original = m_dir.WriteFile("umowa-dtd.xml", document);
    const fs::path written = m_dir.WriteFile(
        "umowa-c14n.xml", signtest::RunOk({"xmllint", "--nonet",
                                           form.exclusive ? "--exc-c14n" : "--c14n",
                                           original.string()}));
    const std::string signature =
        SignedByXmlsec("signed", "umowa.xml", TransformOf(form), written);
    ASSERT_FALSE(signature.empty());
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      // xmllint's canonical text of the row's file is the signed one exactly when it is valid.
      const fs::path rowFile = m_dir.WriteFile("umowa-row.xml", row.file);
      EXPECT_EQ(signtest::RunOk({"xmllint", "--nonet", "--c14n", rowFile.string()}) ==
                    signtest::RunOk({"xmllint", "--nonet", "--c14n", original.string()}),
                row.valid);
      m_dir.WriteFile("umowa.xml", row.file);
      uint32_t code = 0;
      std::string text;
      EXPECT_EQ(EngineVerifies(signature, code, text), row.valid) << text;
    }
  }
}

// The transforms the engine does not carry out over a file are refused by name, never digested
// over the file's octets as they stand.
TEST_F(OutsideXmlCanonical, ATransformNotCarriedOutOverAFileIsRefusedByName) {
  constexpr char kXslt[] = "http://www.w3.org/TR/1999/REC-xslt-19991116";
  const struct {
    const char* name;
    std::string transforms;
    std::string named;  // what the failure text names
  } rows[] = {
      {"XPath", checkfix::Transform(kz4::uri::kXPathTransform,
                                    "<ds:XPath>not(ancestor-or-self::x)</ds:XPath>"),
       kz4::uri::kXPathTransform},
      {"XPath Filter 2.0",
       checkfix::Transform(kz4::uri::kXPathFilter2,
                           "<dsig-xpath:XPath xmlns:dsig-xpath=\"" +
                               std::string(kz4::uri::kXPathFilter2) +
                               "\" Filter=\"subtract\">//x</dsig-xpath:XPath>"),
       "XPath Filter 2.0"},
      {"XSLT",
       checkfix::Transform(kXslt,
                           "<xsl:stylesheet version=\"1.0\" "
                           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:template "
                           "match=\"/\"><x><xsl:value-of select=\".\"/></x></xsl:template>"
                           "</xsl:stylesheet>"),
       kXslt},
      {"Canonical XML 1.1", checkfix::Transform(kz4::uri::kC14n11), "Canonical XML 1.1"},
      {"Canonical XML, then XPath",
       checkfix::Transform(kz4::uri::kC14n) +
           checkfix::Transform(kz4::uri::kXPathTransform,
                               "<ds:XPath>not(ancestor-or-self::x)</ds:XPath>"),
       kz4::uri::kXPathTransform},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string signature = SignedByXmlsec("refused", "umowa.xml", row.transforms, m_file);
    ASSERT_FALSE(signature.empty());
    uint32_t code = 0;
    std::string text;
    EXPECT_FALSE(EngineVerifies(signature, code, text));
    EXPECT_EQ(code, KZ4ER_XADES_UNSUPPORTED_ALGORITHM) << text;
    EXPECT_NE(text.find(row.named), std::string::npos) << text;
  }
}

// A document that holds its signature, which signs the document enveloped and a file beside it
// in its canonical form: the streaming route reads no outside file and hands the signature over;
// the current route judges it, forced or not, as xmlsec1 does.
TEST_F(OutsideXmlCanonical, AnEnvelopedSignatureWithACanonicalFileIsJudgedByTheCurrentRoute) {
  const std::string references =
      checkfix::Reference("", checkfix::Transform(kz4::uri::kEnvelopedSignature) +
                                  checkfix::Transform(kz4::uri::kC14n)) +
      checkfix::Reference("umowa.xml", TransformOf(kForms[2]));
  const std::string signature = SignedTemplate(
      "enveloped",
      "<zalaczniki><pozycja>umowa.xml</pozycja>" +
          outsidefix::DetachedTemplate(m_pki, references) + "</zalaczniki>",
      {"--url-map:umowa.xml", m_file.string()});
  ASSERT_FALSE(signature.empty());
  const struct {
    const char* name;
    std::string file;
    bool valid;
  } rows[] = {
      {"the file as signed", kDocument, true},
      {"the attribute order", ReplaceFirst(kDocument, "nr=\"5\" data='2026-01-01'",
                                           "data='2026-01-01' nr=\"5\""),
       true},
      {"a text", ReplaceFirst(kDocument, ">1000<", ">9000<"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_dir.WriteFile("umowa.xml", row.file);
    for (const bool forced : {false, true}) {
      SCOPED_TRACE(forced ? "current route forced" : "route chosen by the engine");
      std::optional<CurrentRouteForced> force;
      if (forced) {
        force.emplace();
      }
      const kz4::xades::RouteCounts before = kz4::xades::RoutesTaken();
      uint32_t code = 0;
      std::string text;
      EXPECT_EQ(EngineVerifies(signature, code, text), row.valid) << text;
      EXPECT_EQ(code, row.valid ? KZ4ER_OK : KZ4ER_XADES_DIGEST_DIFFERS) << text;
      const kz4::xades::RouteCounts after = kz4::xades::RoutesTaken();
      EXPECT_EQ(after.verifiesStreamed, before.verifiesStreamed);
      EXPECT_EQ(after.verifiesCurrent, before.verifiesCurrent + 1);
    }
    EXPECT_EQ(XmlsecAccepts(signature, "umowa.xml", m_file), row.valid);
  }
}

// An archive time stamp over a signature of two files, one in inclusive Canonical XML with
// comments and one in Exclusive Canonical XML, covers the canonical octets of each as lxml
// writes them. The stamp and the signature hold while the files change only in what the forms
// drop, and neither holds once a file changes in what its form keeps.
TEST_F(OutsideXmlCanonical, AnArchiveStampCoversTheCanonicalOctetsOfEachFile) {
  kz4test::TrustTestPki(m_pki);  // the stamps' authority, judged before a stamp is written
  const kz4test::ScopedTestTrust trust(m_pki);
  const fs::path annex = m_dir.WriteFile("aneks.xml", kDocument);
  const std::string references =
      checkfix::Reference("umowa.xml", TransformOf(kForms[1])) +
      checkfix::Reference("aneks.xml", TransformOf(kForms[2]));
  const std::string signedText = SignedByXmlsec(
      "archived", references,
      {"--url-map:umowa.xml", m_file.string(), "--url-map:aneks.xml", annex.string()});
  ASSERT_FALSE(signedText.empty());
  const std::string base = WithValidationValues(
      ReplaceFirst(signedText, "<xades:UnsignedSignatureProperties/>",
                   std::string("<xades:UnsignedSignatureProperties>") + archivetest::kUnsignedEnd));
  const std::string expected = ExpectedImprint(base, -1);

  const auto loaded = [&](const std::string& text) {
    auto x = LoadedWith(text, "umowa.xml", Given::kByAddress, m_file);
    outsidefix::Give(*x, "aneks.xml", Given::kByAddress, annex);
    return x;
  };
  const auto archiving = loaded(base);
  ASSERT_TRUE(archiving->XadesASign(0, "", Url("c14n-a").c_str(), nullptr, nullptr))
      << ErrorText(*archiving);
  const std::string out = Signed(*archiving);
  EXPECT_EQ(tstest::KeptQueryImprint(m_port, "c14n-a", m_dir).hex, expected);
  EXPECT_EQ(ExpectedImprint(out, 0), expected);

  const struct {
    const char* name;
    std::string umowa;
    std::string aneks;
    bool holds;
  } rows[] = {
      {"the files as signed", kDocument, kDocument, true},
      {"attribute order and quotes in both",
       ReplaceFirst(kDocument, "nr=\"5\" data='2026-01-01'", "data=\"2026-01-01\" nr=\"5\""),
       ReplaceFirst(kDocument, "nr=\"5\" data='2026-01-01'", "data=\"2026-01-01\" nr=\"5\""),
       true},
      {"a comment of the file without comments",
       kDocument, ReplaceFirst(kDocument, "<!-- strony -->", "<!-- stron -->"), true},
      {"a comment of the file with comments",
       ReplaceFirst(kDocument, "<!-- strony -->", "<!-- stron -->"), kDocument, false},
      {"a text of the exclusive one", kDocument, ReplaceFirst(kDocument, ">1000<", ">9000<"),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_dir.WriteFile("umowa.xml", row.umowa);
    m_dir.WriteFile("aneks.xml", row.aneks);
    const auto verifier = loaded(out);
    bool valid = !row.holds;
    EXPECT_EQ(verifier->VerifySignature(0, &valid), row.holds) << ErrorText(*verifier);
    EXPECT_EQ(valid, row.holds);
    EXPECT_EQ(verifier->VerifyXadesT(0) == 0, row.holds) << ErrorText(*verifier);
    // lxml's archive input over the files as they are now is what the stamp holds exactly when
    // the files hold their signature.
    EXPECT_EQ(ExpectedImprint(out, 0) == expected, row.holds);
    const kz4test::ProcessResult checked = signtest::XmlsecVerify(
        m_pki, m_dir.WriteFile("judged.xml", out), "S1",
        {"--url-map:umowa.xml", m_file.string(), "--url-map:aneks.xml", annex.string()});
    EXPECT_EQ(checked.exitCode == 0, row.holds) << checked.err;
  }
}

}  // namespace
