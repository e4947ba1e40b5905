// The text canonicalisers the signature engine digests through, and the two DOM walks under them.
// Where a text is canonical, xmllint --c14n is the independent reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "CanonicalTextForm.h"
#include "KZ4XML.h"
#include "KZ4XMLObject.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "XmlCanonicalisers.h"
#include "XmlPassCount.h"
#include "XmlText.h"

namespace {

// What the re-serialiser puts in front, and what the DOM serialiser puts in front.
const std::string kParse3Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kDomDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
const std::string kDs = "http://www.w3.org/2000/09/xmldsig#";
const std::string kXades = "http://uri.etsi.org/01903/v1.3.2#";

bool HaveXmllint() { return kz4test::RunProcess({"xmllint", "--version"}).exitCode == 0; }

std::string Xmllint(const std::string& document) {
  kz4test::TempDir dir;
  const auto file = dir.WriteFile("doc.xml", document);
  const auto run = kz4test::RunProcess({"xmllint", "--c14n", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

std::string Expanded(std::string text) {
  ExpandEmptyTags(text);
  return text;
}
std::string Canonical(std::string text) {
  CanonicalizeXmlText(text);
  return text;
}
std::string Stripped(std::string text) {
  CanonicalizeAndStripProlog(text);
  return text;
}
std::string Normalized(std::string text) {
  NormalizeNamespaceDeclarations(text);
  return text;
}

TEST(XmlCanonicalisersExpandTest, EmptyElementTagsBecomeStartAndEndTags) {
  const struct {
    const char* name;
    std::string input;
    std::string expected;
    bool wellFormed;  // then xmllint must read both as the same document
  } rows[] = {
      {"example", "<a><b/><c d=\"1\"/></a>", "<a><b></b><c d=\"1\"></c></a>", true},
      {"no empty-element tag", "<a>x</a>", "<a>x</a>", true},
      {"blank before the slash kept", "<c d='1' />", "<c d='1' ></c>", true},
      {"prefixed name", "<ds:X xmlns:ds='" + kDs + "' Algorithm='u'/>",
       "<ds:X xmlns:ds='" + kDs + "' Algorithm='u'></ds:X>", true},
      {"nested, several", "<a><b><c/></b><d/><e/></a>", "<a><b><c></c></b><d></d><e></e></a>",
       true},
      {"name ended by a tab", "<a\tb='1'/>", "<a\tb='1'></a>", true},
      {"name ended by a line break", "<a\r\nb='1'/>", "<a\r\nb='1'></a>", true},
      {"slash-gt inside an attribute value", "<a b='x/>' c=\"/>\"/>", "<a b='x/>' c=\"/>\"></a>",
       true},
      {"slash-gt in character data", "<a>x/>y<b/></a>", "<a>x/>y<b></b></a>", true},
      {"slash-gt in a comment", "<a><!-- <b/> --><c/></a>", "<a><!-- <b/> --><c></c></a>", true},
      {"slash-gt in a CDATA section", "<a><![CDATA[<b/>]]><c/></a>",
       "<a><![CDATA[<b/>]]><c></c></a>", true},
      {"slash-gt in a processing instruction", "<?p <b/>?><a/>", "<?p <b/>?><a></a>", true},
      {"document type declaration with an internal subset",
       "<!DOCTYPE a [<!ENTITY e '<b/>'><!-- c/> --><!ATTLIST a x CDATA '/>'>]><a/>",
       "<!DOCTYPE a [<!ENTITY e '<b/>'><!-- c/> --><!ATTLIST a x CDATA '/>'>]><a></a>", true},
      {"XML declaration", "<?xml version='1.0'?><a/>", "<?xml version='1.0'?><a></a>", true},
      {"end tag only", "</>", "</>", false},
      {"no name", "< />", "< />", false},
      {"tag not closed", "<a b='1'/", "<a b='1'/", false},
      {"quote not closed", "<a b='/><c/>", "<a b='/><c/>", false},
      {"empty text", "", "", false},
  };
  const bool xmllint = HaveXmllint();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string result = Expanded(row.input);
    EXPECT_EQ(result, row.expected);
    if (row.wellFormed && xmllint) {
      EXPECT_EQ(Xmllint(result), Xmllint(row.input));
    }
  }
}

TEST(XmlCanonicalisersTextTest, RepeatedDeclarationsAndReserialisation) {
  const struct {
    const char* name;
    std::string input;
    std::string expected;  // after the re-serialiser's declaration line
  } rows[] = {
      {"child repeats the parent's declaration", "<a xmlns:p='urn:p'><p:b xmlns:p='urn:p'/></a>",
       "<a xmlns:p=\"urn:p\"><p:b></p:b></a>"},
      {"child binds the prefix to another URI", "<a xmlns:p='urn:p'><p:b xmlns:p='urn:q'/></a>",
       "<a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:q\"></p:b></a>"},
      {"siblings declare the same prefix", "<a><b xmlns:p='urn:p'/><c xmlns:p='urn:p'/></a>",
       "<a><b xmlns:p=\"urn:p\"></b><c xmlns:p=\"urn:p\"></c></a>"},
      {"XML-DSig and XAdES repeated",
       "<ds:S xmlns:ds='" + kDs + "' xmlns:xades='" + kXades + "'><ds:O xmlns:ds='" + kDs +
           "'><xades:Q xmlns:xades='" + kXades + "'/></ds:O></ds:S>",
       "<ds:S xmlns:ds=\"" + kDs + "\" xmlns:xades=\"" + kXades +
           "\"><ds:O><xades:Q></xades:Q></ds:O></ds:S>"},
      {"attributes ordered, comment dropped", "<a z='1' b='2'><!-- c --><e/></a>",
       "<a b=\"2\" z=\"1\"><e></e></a>"},
      {"declared Latin-1 becomes UTF-8",
       "<?xml version='1.0' encoding='ISO-8859-1'?><a t='\xF3'>\xE9</a>",
       "<a t=\"\xC3\xB3\">\xC3\xA9</a>"},
      // The expansion of an entity reference is read-only in the DOM: the walk passes it by and
      // the re-serialiser, which expands it, drops the repeat.
      {"entity reference holding a repeated declaration",
       "<!DOCTYPE a [<!ENTITY e \"<p:b xmlns:p='urn:p'/>\">]><a xmlns:p='urn:p'>&e;</a>",
       "<a xmlns:p=\"urn:p\"><p:b></p:b></a>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Canonical(row.input), kParse3Declaration + row.expected);
  }
}

// The plain canonicaliser leaves the second DOM round out where it cannot change the text; on
// every text here it must give what making both rounds gives, byte for byte. The rows are those
// where the DOM serialiser writes something other than what it read, those it round-trips, and
// signature-shaped texts as the engine canonicalises them.
TEST(XmlCanonicalisersTextTest, LeavingTheSecondRoundOutChangesNoByte) {
  const std::string signedProperties =
      "<xades:SignedProperties xmlns:ds='" + kDs + "' xmlns:xades='" + kXades +
      "' Id='P1'><xades:SignedSignatureProperties><xades:SigningTime>2026-12-13T08:00:00Z"
      "</xades:SigningTime><xades:SigningCertificate><xades:Cert><xades:CertDigest>"
      "<ds:DigestMethod xmlns:ds='" +
      kDs +
      "' Algorithm='http://www.w3.org/2001/04/xmlenc#sha256'/>"
      "<ds:DigestValue xmlns:ds='" +
      kDs +
      "'>q83v</ds:DigestValue></xades:CertDigest>"
      "<xades:IssuerSerial><ds:X509IssuerName>CN=Test \xC5\xBDluva,O=A\\, B</ds:X509IssuerName>"
      "<ds:X509SerialNumber>4660</ds:X509SerialNumber></xades:IssuerSerial></xades:Cert>"
      "</xades:SigningCertificate></xades:SignedSignatureProperties></xades:SignedProperties>";
  const std::string signedInfo =
      "<ds:SignedInfo xmlns:ds='" + kDs +
      "'><ds:CanonicalizationMethod Algorithm="
      "'http://www.w3.org/TR/2001/REC-xml-c14n-20010315'/><ds:Reference URI=''><ds:Transforms>"
      "<ds:Transform Algorithm='http://www.w3.org/2000/09/xmldsig#enveloped-signature'/>"
      "</ds:Transforms><ds:DigestValue>AAAA</ds:DigestValue></ds:Reference></ds:SignedInfo>";
  const std::string rows[] = {
      signedProperties,
      signedInfo,
      "<ds:Signature xmlns:ds='" + kDs + "'>" + signedInfo + "</ds:Signature>",
      "<a xmlns:p='urn:p'><p:b xmlns:p='urn:p'/></a>",
      "<a xmlns:p='urn:p'><p:b xmlns:p='urn:q'><p:c xmlns:p='urn:p'/></p:b></a>",
      "<a><b xmlns:p='urn:p'/><c xmlns:p='urn:p'/></a>",
      // Several repeated declarations on one element, among other attributes, and a declaration
      // of the xml prefix, which the serialiser may leave out, beside one it must add.
      "<a xmlns:p='urn:p' xmlns:q='urn:q' xmlns='urn:d'><b x='1' xmlns:p='urn:p' y='2' "
      "xmlns:q='urn:q' xmlns='urn:d' z='3'><p:c xmlns:q='urn:q' xmlns:p='urn:p'/></b></a>",
      "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'><b xmlns:xml="
      "'http://www.w3.org/XML/1998/namespace' xml:lang='pl'/></a>",
      "<a xmlns:xml='http://www.w3.org/XML/1998/namespace'> xmlns:p <p:b xmlns:p='urn:p'/></a>",
      "<a t=' xmlns:p=\"urn:p\"'><b xmlns=''><c xmlns=''/></b></a>",
      "<a xmlns=''><b xmlns='urn:d'><c xmlns=''/></b></a>",
      // Default namespaces, undeclared, inherited and declared again.
      "<a xmlns='urn:d'><b xmlns=''><c xmlns='urn:d'/></b><d xmlns='urn:d'/></a>",
      "<a xmlns='urn:d' xmlns:p='urn:p'><p:b xmlns='urn:e'><c p:x='1' xmlns='urn:e'/></p:b></a>",
      "<p:a xmlns:p='urn:p' xmlns:q='urn:q'><q:b q:z='1' p:y='2' a='3'/></p:a>",
      // xml:* attributes and attributes in namespaces.
      "<a xml:lang='en' xml:space='preserve'><b xml:lang='sk'> x </b></a>",
      "<a xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:base='http://x/'/>",
      // Comments, processing instructions, CDATA, declarations, DOCTYPE and entities.
      "<a><!-- a comment --><b/><?pi data?></a>",
      "<?xml-stylesheet href='x'?><!-- head --><a><?pi\nover lines?></a><!-- tail --><?tail?>",
      "<a><![CDATA[x < y && ]]> ]]></a>",
      "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a>x</a>",
      "<?xml version='1.0'?>\n<a>x</a>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><a t='\xF3'>\xE9</a>",
      "<!DOCTYPE a [<!ENTITY e 'text'><!ATTLIST a d CDATA 'def'>]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e \"<p:b xmlns:p='urn:p'/>\">]><a xmlns:p='urn:p'>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e '<p:b xmlns:p=\"urn:p\"/>'>]><a xmlns:p='urn:p'>&e;</a>",
      // Character and entity references, escaped markup, attribute value normalisation.
      "<a t='&lt;&amp;&gt;&quot;&apos;'>&lt;&amp;&gt;&#65;&#x42;</a>",
      "<a t='x&#9;y&#10;z&#13;w'>a&#13;b&#9;c</a>",
      "<a t='x\ty\nz\rw'>a\r\nb\rc</a>",
      "<a t='1 > 0' u=\"it's\">x > y ]]&gt; z</a>",
      "<a\n  t='1'\tu='2'\r\n>x</a>",
      "<a t='\n'/>",
      // White space between elements, line breaks in text, non-ASCII, a byte-order mark.
      "<a>\n  <b>x</b>\n  <c> y </c>\n</a>\n",
      "<a t='\xC5\xBE\xC4\x8D'>\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA1</a>",
      "\xEF\xBB\xBF<a>x</a>",
      // Texts that do not load, or load only after the clean-up pass.
      "some words <a>x</a> more words",
      "<a>\x01</a>",
      "<a t='\xFF'>\xC3</a>",
      "<a><b></a>",
      "",
  };
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    std::string both = row;
    CanonicalizeXmlTextWithBothRounds(both);
    EXPECT_EQ(Canonical(row), both);
    // The engine's path: the declaration cut off, with both rounds made first.
    std::string stripped = both;
    if (stripped.starts_with(kParse3Declaration)) {
      stripped.erase(0, kParse3Declaration.size());
    }
    EXPECT_EQ(Stripped(row), stripped);
  }
}

// The fragments the engine writes itself (a SignedInfo, signed properties with the declarations
// in scope on the first tag, and as a reader serialises them, with the XML-DSig declaration
// repeated on inner elements) are re-serialised in one parse instead of the DOM rounds' three,
// with the bytes the rounds give. A text where the shortcut cannot be sure (a reference, a
// comment, a line break in a tag, a declaration written twice on one element) takes the rounds.
TEST(XmlCanonicalisersTextTest, FragmentsWithoutDomRoundsTakeOneParse) {
  const std::string ds = " xmlns:ds=\"" + kDs + "\"";
  const std::string xades = " xmlns:xades=\"" + kXades + "\"";
  const std::string properties =
      "<xades:SignedProperties xmlns=\"urn:ledger\"" + ds + xades +
      " Id=\"P1\"><xades:SignedSignatureProperties><xades:SigningTime>2026-12-13T08:00:00Z"
      "</xades:SigningTime><xades:Cert><xades:CertDigest><ds:DigestMethod" +
      ds +
      " Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"></ds:DigestMethod><ds:DigestValue" +
      ds + ">HMqC</ds:DigestValue></xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName" + ds +
      ">CN=Test \xC5\xBDluva, O=A\\, B &gt; C</ds:X509IssuerName></xades:IssuerSerial></xades:Cert>"
      "</xades:SignedSignatureProperties></xades:SignedProperties>";
  struct Row {
    std::string text;
    bool oneParse;
  };
  const Row rows[] = {
      {"<ds:SignedInfo" + ds +
           " Id=\"S1\"><ds:CanonicalizationMethod Algorithm="
           "\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></ds:CanonicalizationMethod>"
           "<ds:Reference URI=\"\"><ds:DigestValue>AAAA</ds:DigestValue></ds:Reference>"
           "</ds:SignedInfo>",
       true},
      // The issuer name without its escaped ">": one parse; with it, the rounds.
      {properties.substr(0, properties.find(" &gt; C")) +
           properties.substr(properties.find(" &gt; C") + 7),
       true},
      {properties, false},
      // Repeats with other values between, single quotes, blanks around "=", empty elements.
      {"<a xmlns:p='urn:p' xmlns = 'urn:d'><p:b xmlns:p='urn:q'><c xmlns:p = \"urn:p\" "
       "xmlns='urn:d'/></p:b><d xmlns:p='urn:p' t='1 > 0'/></a>",
       true},
      {"<a xmlns:p='urn:p'><!-- c --><p:b xmlns:p='urn:p'/></a>", false},
      {"<a\n xmlns:p='urn:p'><p:b xmlns:p='urn:p'/></a>", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string both = row.text;
    CanonicalizeXmlTextWithBothRounds(both);
    kz4::xml::CountPassesFrom(0);
    const uint64_t before = kz4::xml::PassesCounted();
    EXPECT_EQ(Canonical(row.text), both);
    const uint64_t parses = kz4::xml::PassesCounted() - before;
    EXPECT_TRUE(row.oneParse ? parses == 1 : parses > 1) << parses << " parses";
  }
  // A declaration written twice on one element does not load: no shortcut makes it.
  for (const std::string text :
       {"<a xmlns:p='urn:p' xmlns:p='urn:p'/>", "<a><b xmlns='urn:d' xmlns='urn:d'></b></a>"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Canonical(text), text);
  }
}

// Generated namespace tangles: nested elements under the default, p or q prefix, each declaring
// some of xmlns, xmlns:p and xmlns:q (the same as in scope, another URI, or the default taken
// away), with attributes in and out of namespaces and text that reads like a declaration. A
// fixed seed gives the same texts on every run; leaving the second round out must change no byte
// of any of them.
TEST(XmlCanonicalisersTextTest, LeavingTheSecondRoundOutChangesNoByteOfGeneratedTangles) {
  uint32_t state = 20261213;
  const auto next = [&state](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  const char* const prefixes[] = {"", "p:", "q:"};
  const char* const declarations[] = {" xmlns='urn:1'",   " xmlns='urn:2'",   " xmlns=''",
                                      " xmlns:p='urn:1'", " xmlns:p='urn:2'", " xmlns:q='urn:1'",
                                      " xmlns:q='urn:2'"};
  const char* const attributes[] = {" a='1'", " p:b='2'", " q:c='3'", " xml:lang='pl'",
                                    " d=' xmlns:p=&quot;u&quot;'"};
  const char* const texts[] = {"", "x", " xmlns:p ", "\n"};
  // Texts with an undeclared prefix or a repeated attribute do not load and stay as they are;
  // the rest must be a good share, or the rows test nothing.
  int loaded = 0;
  int oneParse = 0;
  kz4::xml::CountPassesFrom(0);
  for (int n = 0; n < 1000; ++n) {
    std::string text;
    std::vector<std::string> open;
    const uint32_t depth = 1 + next(4);
    for (uint32_t level = 0; level < depth; ++level) {
      const std::string name = std::string(prefixes[next(3)]) + "e" + std::to_string(level);
      // The root binds both prefixes first; no attribute is written twice on one element.
      std::string tag = level == 0 ? " xmlns:p='urn:1' xmlns:q='urn:2'" : "";
      const auto add = [&tag](const std::string& attribute) {
        const std::string name = attribute.substr(0, attribute.find('='));
        if (tag.find(name + "=") == std::string::npos) {
          tag += attribute;
        }
      };
      for (uint32_t k = next(4); k > 0; --k) {
        add(declarations[next(7)]);
      }
      for (uint32_t k = next(3); k > 0; --k) {
        add(attributes[next(5)]);
      }
      text += "<" + name + tag;
      text += ">" + std::string(texts[next(4)]);
      open.push_back(name);
      if (next(3) == 0) {
        text += "<" + std::string(prefixes[next(3)]) + "s" + declarations[next(7)] + "/>";
      }
    }
    while (!open.empty()) {
      text += "</" + open.back() + ">" + texts[next(4)];
      open.pop_back();
    }
    SCOPED_TRACE(text);
    std::string both = text;
    CanonicalizeXmlTextWithBothRounds(both);
    const uint64_t before = kz4::xml::PassesCounted();
    EXPECT_EQ(Canonical(text), both);
    loaded += both != text ? 1 : 0;
    oneParse += kz4::xml::PassesCounted() - before == 1 ? 1 : 0;
  }
  EXPECT_GT(loaded, 500);
  // Those without a reference or a line break in a tag take the one-parse path: enough of them
  // that the rows compare it too.
  EXPECT_GT(oneParse, 100);
}

// The DOM serialiser writes an entity value in double quotes without escaping the ones inside,
// so this document does not load again after the first walk: the text stays as it was given.
TEST(XmlCanonicalisersTextTest, SerialisationThatDoesNotLoadAgainLeavesTheText) {
  const std::string text =
      "<!DOCTYPE a [<!ENTITY e '<p:b xmlns:p=\"urn:p\"/>'>]><a xmlns:p='urn:p'>&e;</a>";
  EXPECT_EQ(Canonical(text), text);
}

TEST(XmlCanonicalisersTextTest, TextThatDoesNotLoadStaysUnchanged) {
  for (const std::string text :
       {"not xml at all", "<a><b></a>", "<p:a/>", "<a>", "", "<?xml version=\"1.0\"?>\n<a>",
        "some words <a>x</a> more words"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Canonical(text), text);
    EXPECT_EQ(Normalized(text), text);
  }
}

TEST(XmlCanonicalisersStripTest, DeclarationAndItsLineBreakCut) {
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"fragment", "<ds:SignedInfo xmlns:ds='" + kDs + "'><ds:X/></ds:SignedInfo>",
       "<ds:SignedInfo xmlns:ds=\"" + kDs + "\"><ds:X></ds:X></ds:SignedInfo>"},
      {"own declaration replaced", "<?xml version='1.0' encoding='UTF-8'?>\n<a/>", "<a></a>"},
      // The text does not load, so its own declaration is cut; here only the line break follows.
      {"not XML, declaration with LF", "<?xml version=\"1.0\"?>\n<a>", "<a>"},
      {"not XML, declaration with CR LF", "<?xml version=\"1.0\"?>\r\n<a>", "<a>"},
      {"not XML, declaration without a line break", "<?xml version=\"1.0\"?><a>", "<a>"},
      {"not XML, no declaration", "<a>", "<a>"},
      {"not XML, stylesheet instruction is no declaration", "<?xml-stylesheet href='s'?><a>",
       "<?xml-stylesheet href='s'?><a>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Stripped(row.input), row.expected);
  }
}

// Without the namespace subtleties in which the re-serialiser and C14N part, the stripped text
// is the inclusive canonical form. xmllint keeps comments, so those rows give it a twin without.
TEST(XmlCanonicalisersStripTest, FragmentsMatchXmllint) {
  if (!HaveXmllint()) {
    GTEST_SKIP() << "xmllint not installed";
  }
  struct Row {
    const char* name;
    std::string document;
    std::string withoutComments;  // empty: the document has none
  };
  const std::string xades = "xmlns:xades='" + kXades + "'";
  const std::string ds = "xmlns:ds='" + kDs + "'";
  const std::string signedProperties =
      "<xades:SignedProperties " + xades + " Id='SP'><xades:SigningTime " + xades +
      ">2024-05-01T10:00:00Z</xades:SigningTime><xades:Cert " + ds + "><ds:DigestValue " + ds +
      ">AA==</ds:DigestValue></xades:Cert></xades:SignedProperties>";
  const Row rows[] = {
      {"SignedInfo",
       "<ds:SignedInfo xmlns:ds='" + kDs + "'>\n  <ds:CanonicalizationMethod Algorithm='" +
           "http://www.w3.org/TR/2001/REC-xml-c14n-20010315'/>\n  <ds:Reference URI='#o'>"
           "<ds:DigestValue>AAAA</ds:DigestValue></ds:Reference>\n</ds:SignedInfo>",
       ""},
      {"SignedProperties with repeated declarations", signedProperties, ""},
      {"default namespace repeated below", "<o xmlns='urn:d'><a xmlns='urn:d'><b x='1'/></a></o>",
       ""},
      {"attributes out of order", "<doc z='26' xml:lang='pl' a='1' m='13'><x q='2' p='1'/></doc>",
       ""},
      {"character references and escapes",
       "<doc t='&#9;a&#10;b&#13;c&quot;&lt;&gt;&amp;&apos;'>&#65;&#x20AC; &amp; &lt; &gt; "
       "\"q\"</doc>",
       ""},
      {"CDATA section", "<doc><![CDATA[<z> & ]]]]><![CDATA[>]]> tail</doc>", ""},
      {"processing instruction inside", "<doc><?pi data?><a/></doc>", ""},
      {"UTF-8 text", "<doc n='Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87'>g\xC4\x99\xC5\x9Bl\xC4\x85</doc>",
       ""},
      {"comments", "<!-- head --><doc><!-- in -->x<a/></doc>", "<doc>x<a/></doc>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string& reference = row.withoutComments.empty() ? row.document : row.withoutComments;
    EXPECT_EQ(Stripped(row.document), Xmllint(reference));
  }
}

// Every carriage return becomes "&#xD;" and nothing else moves: the same bytes as replacing
// them one at a time where they stand.
TEST(XmlCanonicalisersCarriageReturnTest, WrittenAsReferencesAndNothingElseMoves) {
  const std::string rows[] = {"",
                              "no return",
                              "\r",
                              "a\r",
                              "\ra",
                              "\r\r\r",
                              "a\r\nb\r\nc",
                              "\xC5\xBC\r\xC3\xB3\r",
                              "&#xD;\r&",
                              std::string(3000, 'x') + "\r" + std::string(5000, 'y')};
  for (const std::string& row : rows) {
    SCOPED_TRACE(row.substr(0, 40));
    std::string oneAtATime = row;
    for (size_t at = oneAtATime.find('\r'); at != std::string::npos;
         at = oneAtATime.find('\r', at + 5)) {
      oneAtATime.replace(at, 1, "&#xD;");
    }
    std::string written = row;
    WriteCarriageReturnsAsReferences(written);
    EXPECT_EQ(written, oneAtATime);
  }
}

// The re-serialisation every digested or stored text goes through writes the escapes of
// Canonical XML: carriage returns, "&", "<", ">", quotes and tabs in character data and in
// attribute values, as xmllint --c14n writes them, through both the plain and the
// namespace-checked pass.
TEST(XmlCanonicalisersCarriageReturnTest, ReserialisedEscapesMatchXmllint) {
  if (!HaveXmllint()) {
    GTEST_SKIP() << "xmllint not installed";
  }
  std::string base64Lines;
  for (int line = 0; line < 200; ++line) {
    base64Lines += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0NTY3ODkwYWJjZGVm&#13;\n";
  }
  const struct {
    const char* name;
    std::string document;
  } rows[] = {
      {"carriage return references in text", "<a>x&#13;y&#xD;z&#xd;</a>"},
      {"returns side by side, first and last", "<a>&#13;&#13;\n&#13;</a>"},
      {"base64 lines ending in a return reference", "<a><b>" + base64Lines + "</b></a>"},
      {"returns in attribute values", "<a b='1&#13;2' c=\"&#xD;\">t</a>"},
      {"ampersand, angle brackets and quotes",
       "<a q='&lt;&amp;&gt;&quot;&apos;' d=\"'\">&amp;&lt;&gt;\"'&#38;&#60;&#62;</a>"},
      {"tabs and line feeds", "<a t='x&#9;y&#10;z' u='\tv'>\tw&#9;\n&#10;</a>"},
      {"single-quoted value holding a double quote", "<a v='say \"hi\"'/>"},
      {"UTF-8 text between returns",
       "<a n='\xC5\xBC\xC3\xB3\xC5\x82w'>g\xC4\x99\xC5\x9B&#13;l\xC4\x85&#13;\n</a>"},
      {"returns after nested elements", "<a><b>1&#13;</b><c x='2'>&#13;3</c>&#13;</a>"},
  };
  KZ4XML serialiser;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string expected = Xmllint(row.document);
    std::string plain;
    ASSERT_EQ(
        ReserialiseCanonically(serialiser, row.document, false, false, true, true, true, plain), 0);
    EXPECT_EQ(plain, kParse3Declaration + expected);
    std::string checked;
    ASSERT_EQ(
        ReserialiseCheckedCanonically(serialiser, row.document, false, true, true, true, checked),
        0);
    EXPECT_EQ(checked, kParse3Declaration + expected);
  }
}

TEST(XmlCanonicalisersNormalizeTest, OnlyTheElementsOwnPrefixDeclarationStays) {
  const std::string marker = kNamespaceDeclarationMarker;
  const struct {
    const char* name;
    std::string input;
    std::string expected;  // after the DOM serialiser's declaration
  } rows[] = {
      {"SignedInfo declaring ds and xades",
       "<ds:SignedInfo xmlns:ds='" + kDs + "' xmlns:xades='" + kXades + "'><ds:X/></ds:SignedInfo>",
       "<ds:SignedInfo xmlns:ds=\"" + kDs + "\"><ds:X/></ds:SignedInfo>"},
      {"unprefixed element: its prefixed declarations go",
       "<a xmlns:x='urn:x' xmlns:y='urn:y'><b/></a>", "<a><b/></a>"},
      {"unprefixed element in a namespace: the serialiser writes that namespace again",
       "<SignedInfo xmlns='" + kDs + "' xmlns:xades='urn:x'><X/></SignedInfo>",
       "<SignedInfo xmlns=\"" + kDs + "\"><X/></SignedInfo>"},
      {"undeclaration on an unprefixed element", "<a xmlns=''><b xmlns='urn:b'/></a>",
       "<a><b xmlns=\"urn:b\"/></a>"},
      {"prefix used below: declared again where it is used",
       "<p:a xmlns:p='urn:p' xmlns:q='urn:q'><q:b q:c='1'/></p:a>",
       "<p:a xmlns:p=\"urn:p\"><q:b xmlns:q=\"urn:q\" q:c=\"1\"/></p:a>"},
      {"marker text in the document's own values and text",
       "<p:a xmlns:p='" + marker + "' xmlns:x='urn:x' b='" + marker + "'>" + marker + "</p:a>",
       "<p:a xmlns:p=\"" + marker + "\" b=\"" + marker + "\">" + marker + "</p:a>"},
      {"nothing to remove", "<a b='1'>t</a>", "<a b=\"1\">t</a>"},
      // An entity's expansion is read-only in the DOM and is written back as the reference.
      {"entity reference passed by",
       "<!DOCTYPE a [<!ENTITY e \"<b xmlns:q='urn:q'/>\">]><a xmlns:x='urn:x'>&e;</a>",
       "<!DOCTYPE a [<!ENTITY e \"<b xmlns:q='urn:q'/>\">]><a>&e;</a>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Normalized(row.input), kDomDeclaration + row.expected);
  }
}

// The walks on their own, on the DOM of an object.
class XmlCanonicalisersWalkTest : public testing::Test {
 protected:
  void Load(const std::string& text) { ASSERT_EQ(m_object.setXml(text.c_str(), true), 1); }
  std::string Xml() const { return m_object.getXml().substr(kDomDeclaration.size()); }
  xercesc::DOMElement* Root() const { return m_object.getDocument()->getDocumentElement(); }

  KZ4XMLObject m_object;
};

TEST_F(XmlCanonicalisersWalkTest, RemoveRepeatedDeclarations) {
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"two repeats in a row both go",
       "<a xmlns:p='urn:1' xmlns:q='urn:2'><b xmlns:p='urn:1' xmlns:q='urn:2'/></a>",
       "<a xmlns:p=\"urn:1\" xmlns:q=\"urn:2\"><b/></a>"},
      {"rebinding stays and is in scope below",
       "<a xmlns:p='urn:1'><b xmlns:p='urn:2'><c xmlns:p='urn:2'/><d xmlns:p='urn:1'/></b></a>",
       "<a xmlns:p=\"urn:1\"><b xmlns:p=\"urn:2\"><c/><d xmlns:p=\"urn:1\"/></b></a>"},
      {"a sibling's declaration is not in scope",
       "<a><b xmlns:p='urn:1'/><c xmlns:p='urn:1'><d xmlns:p='urn:1'/></c></a>",
       "<a><b xmlns:p=\"urn:1\"/><c xmlns:p=\"urn:1\"><d/></c></a>"},
      {"default namespace", "<a xmlns='urn:d'><b xmlns='urn:d'/></a>",
       "<a xmlns=\"urn:d\"><b/></a>"},
      {"other attributes untouched", "<a x='1' xmlns:p='urn:1'><b xmlns:p='urn:1' y='1'/></a>",
       "<a x=\"1\" xmlns:p=\"urn:1\"><b y=\"1\"/></a>"},
  };
  const bool xmllint = HaveXmllint();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Load(row.input);
    m_object.removeRepeatedNamespaceDeclarations(nullptr, {}, {});
    EXPECT_EQ(Xml(), row.expected);
    // Declarations that repeat one in scope change nothing in the canonical form.
    if (xmllint) {
      EXPECT_EQ(Xmllint(m_object.getXml()), Xmllint(row.input));
    }
  }
}

TEST_F(XmlCanonicalisersWalkTest, RemoveRepeatedBelowANodeWithGivenScope) {
  Load("<a xmlns:p='urn:1'><b xmlns:p='urn:1' xmlns:q='urn:2'/><c xmlns:q='urn:3'/></a>");
  // Below the root element, with q bound to 2 there: b keeps p (the root's own p is not in the
  // given scope) and loses q; c rebinds q.
  m_object.removeRepeatedNamespaceDeclarations(Root(), {"xmlns:q"}, {"urn:2"});
  EXPECT_EQ(Xml(), "<a xmlns:p=\"urn:1\"><b xmlns:p=\"urn:1\"/><c xmlns:q=\"urn:3\"/></a>");
}

TEST_F(XmlCanonicalisersWalkTest, MarkSurplusDeclarations) {
  const std::string marker = kNamespaceDeclarationMarker;
  Load(
      "<p:a xmlns:p='urn:p' xmlns:q='urn:q' xmlns='urn:d' z='urn:z'><b xmlns:b='urn:b'/>"
      "<q:c xmlns:q='urn:q'/></p:a>");
  const std::vector<xercesc::DOMNode*> marked = m_object.markNamespaceDeclarations(nullptr);
  std::vector<std::string> names;
  for (xercesc::DOMNode* node : marked) {
    const auto* attribute = static_cast<xercesc::DOMAttr*>(node);
    names.push_back(kz4::xml::FromXml(attribute->getOwnerElement()->getNodeName()) + "@" +
                    kz4::xml::FromXml(attribute->getName()) + "=" +
                    kz4::xml::FromXml(attribute->getValue()));
  }
  // Elements in document order, each one's attributes in the order the DOM keeps them; the
  // element's own prefix and ordinary attributes keep their values.
  EXPECT_EQ(names, (std::vector<std::string>{"p:a@xmlns=" + marker, "p:a@xmlns:q=" + marker,
                                             "b@xmlns:b=" + marker}));
  const auto* root = Root();
  EXPECT_EQ(kz4::xml::FromXml(root->getAttribute(u"xmlns:p")), "urn:p");
  EXPECT_EQ(kz4::xml::FromXml(root->getAttribute(u"z")), "urn:z");
}

TEST_F(XmlCanonicalisersWalkTest, MarkStartsAtTheGivenElement) {
  Load("<a xmlns:x='urn:x'><b xmlns:y='urn:y'><c xmlns:z='urn:z'/></b></a>");
  auto* b = static_cast<xercesc::DOMElement*>(Root()->getFirstChild());
  EXPECT_EQ(m_object.markNamespaceDeclarations(b).size(), 2u);
  EXPECT_EQ(kz4::xml::FromXml(Root()->getAttribute(u"xmlns:x")), "urn:x");
}

// Built through the DOM: the parser itself takes minutes for such depths.
TEST_F(XmlCanonicalisersWalkTest, DeepDocumentDoesNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  Load("<e xmlns:p='urn:p'/>");
  xercesc::DOMDocument* document = m_object.getDocument();
  xercesc::DOMElement* parent = Root();
  for (int i = 0; i < kDepth; ++i) {
    xercesc::DOMElement* child = document->createElementNS(nullptr, u"e");
    child->setAttributeNS(u"http://www.w3.org/2000/xmlns/", u"xmlns:p", u"urn:p");
    parent->appendChild(child);
    parent = child;
  }
  m_object.removeRepeatedNamespaceDeclarations(nullptr, {}, {});
  EXPECT_FALSE(parent->hasAttributes());
  EXPECT_EQ(m_object.markNamespaceDeclarations(nullptr).size(), 1u);
}

TEST_F(XmlCanonicalisersWalkTest, EmptyObject) {
  m_object.removeRepeatedNamespaceDeclarations(nullptr, {}, {});
  EXPECT_TRUE(m_object.markNamespaceDeclarations(nullptr).empty());
}

}  // namespace
