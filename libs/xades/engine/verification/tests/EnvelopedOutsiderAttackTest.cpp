// An outsider without a key edits genuine enveloped signatures by hand - made by the engine with
// and without prefixes, by xmlsec1 and by xadesjs - through the document's own markup: entities
// and default attributes of an internal document type, character references, CDATA, attribute
// value normalisation, namespace declarations, comments and processing instructions around the
// root, a byte order mark, another declared encoding, and copies of signed elements under the
// same Id. Every edit that changes what a reader of the file gets is refused; edits that leave
// the canonical text as signed keep the signature valid.
#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ForgeryFixture.h"

namespace {

using namespace forgery;
using engtest::ReplaceFirst;

// The document the engine and xmlsec1 sign: a default and a prefixed namespace on the root, an
// attribute value with a blank, an escaped ampersand and text outside ASCII.
constexpr char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Faktura xmlns=\"urn:kz4:f\" xmlns:p=\"urn:kz4:p\"><Kwota waluta=\"PLN\">1000</Kwota>"
    "<p:Opis kod=\"a b\">R&amp;D usługa</p:Opis><Uwagi/></Faktura>";

// kAsXmlsec: whatever xmlsec1 says of the edited text, for edits whose canonical form depends on
// the reference's transforms and the namespaces in scope. kRefusedByBoth: refused by the engine
// and by xmlsec1.
enum class Verdict { kRefused, kValid, kAsXmlsec, kRefusedByBoth };

// One hand edit of a genuine signed text; code, when not 0, is the engine's code for a refusal.
struct Attack {
  std::string name;
  std::function<std::string(const std::string&)> edit;
  Verdict verdict;
  uint32_t code = 0;
};

constexpr uint32_t kOutsideRoot = KZ4ER_XADES_CONTENT_OUTSIDE_ROOT;

// The name of the text's root element as written in its start tag.
std::string RootName(const std::string& text) {
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    const char next = at + 1 < text.size() ? text[at + 1] : 0;
    if (next != '?' && next != '!') {
      break;
    }
    ++at;
  }
  EXPECT_NE(at, std::string::npos) << text;
  const size_t end = text.find_first_of(" />", at);
  return text.substr(at + 1, end - at - 1);
}

// Where the root element's start tag begins.
size_t RootStart(const std::string& text) { return text.find("<" + RootName(text)); }

// The text with a document type whose internal subset is given put in front of the root.
std::string WithSubset(const std::string& text, const std::string& subset) {
  std::string edited = text;
  return edited.insert(RootStart(text), "<!DOCTYPE " + RootName(text) + " [" + subset + "]>\n");
}

// The text with attributes put into the root element's start tag, after its name.
std::string OnRoot(const std::string& text, const std::string& attributes) {
  std::string edited = text;
  return edited.insert(RootStart(text) + 1 + RootName(text).size(), " " + attributes);
}

class EnvelopedOutsiderAttack : public forgery::SignerForgeryFixture {
 protected:
  // The engine's enveloped XAdES-BES signature of kDocument with the prefixes given.
  std::string EngineSigned(const char* dsPrefix, const char* xadesPrefix, uint32_t options) {
    return EngineEnveloped(kDocument, dsPrefix, xadesPrefix, options);
  }

  // xmlsec1's enveloped signature of kDocument with signed properties in an Object.
  std::string XmlsecSigned() {
    const std::string properties =
        "<Object>" + Qualifying(checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer"))) +
        "</Object>";
    std::string document = kDocument;
    document.insert(document.rfind("</Faktura>"),
                    SignatureTemplate(EnvelopedReference() + PropertiesReference(), properties));
    return Sign(document);
  }

  // xmlsec1's signature of the template whose Signature has the Id given; other signatures in it
  // stay as they are.
  std::string SignNode(const std::string& templateText, const std::string& signatureId) {
    const fs::path input = m_dir.WriteFile("node.tmpl", templateText);
    const fs::path output = m_dir.path() / "node.xml";
    const kz4test::ProcessResult signing = kz4test::RunProcess(
        {"xmlsec1", "--sign", "--privkey-pem",
         (m_pki / "signer.key").string() + "," + (m_pki / "signer.crt").string(), "--id-attr:Id",
         "Signature", "--id-attr:Id", "SignedProperties", "--node-id", signatureId, "--output",
         output.string(), input.string()});
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    return signing.exitCode == 0 ? kz4test::ReadFileBytes(output) : std::string();
  }

  // The signed properties Object of an xmlsec1 signature, its properties under that Id.
  std::string PropertiesObject(const std::string& id = "SP") {
    return "<Object>" +
           Qualifying(checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer")),
                      kSigningTime, id) +
           "</Object>";
  }

  // The engine's verdict on the text, as a caller that loads and verifies the signature of that
  // index sees it.
  static bool Verifies(const std::string& text, std::string& why, int32_t index = 0,
                       uint32_t* code = nullptr) {
    KZ4XAdES x;
    const bool loaded = x.SetSignatureFile(1, text.c_str());
    const bool verified = loaded && x.VerifySignature(index, nullptr);
    why = (loaded ? "" : "not loaded: ") + ErrorText(x);
    if (code != nullptr) {
      *code = x.GetLastError();
    }
    return verified;
  }

  // xmlsec1's verdict on the signature of that Id (the first one when none is named).
  bool XmlsecVerifies(const std::string& text, const std::string& signatureId = {}) {
    const fs::path file = m_dir.WriteFile("edited.xml", text);
    std::vector<std::string> argv = {"xmlsec1",         "--verify",
                                     "--trusted-pem",   (m_pki / "root.crt").string(),
                                     "--untrusted-pem", (m_pki / "intermediate.crt").string()};
    for (const char* name : {"Object", "SignedProperties", "doc"}) {
      argv.insert(argv.end(), {"--id-attr:Id", name});
    }
    if (!signatureId.empty()) {
      argv.insert(argv.end(), {"--id-attr:Id", "Signature", "--node-id", signatureId});
    }
    argv.push_back(file.string());
    return kz4test::RunProcess(argv).exitCode == 0;
  }

  void ExpectVerdicts(const std::string& genuine, const std::vector<Attack>& attacks,
                      int32_t index = 0, const std::string& signatureId = {}) {
    std::string why;
    ASSERT_TRUE(Verifies(genuine, why, index)) << why << "\n" << genuine;
    // xmlsec1 is a judge only of texts whose genuine form it accepts.
    for (const Attack& attack : attacks) {
      if (attack.verdict == Verdict::kAsXmlsec || attack.verdict == Verdict::kRefusedByBoth) {
        ASSERT_TRUE(XmlsecVerifies(genuine, signatureId)) << genuine;
        break;
      }
    }
    for (const Attack& attack : attacks) {
      SCOPED_TRACE(attack.name);
      const std::string edited = attack.edit(genuine);
      ASSERT_NE(edited, genuine);
      const bool valid = attack.verdict == Verdict::kAsXmlsec
                             ? XmlsecVerifies(edited, signatureId)
                             : attack.verdict == Verdict::kValid;
      uint32_t code = 0;
      EXPECT_EQ(Verifies(edited, why, index, &code), valid) << why << "\n" << edited;
      if (attack.verdict == Verdict::kRefusedByBoth) {
        EXPECT_FALSE(XmlsecVerifies(edited, signatureId)) << "xmlsec1 takes it\n" << edited;
      }
      if (attack.code != 0) {
        EXPECT_EQ(code, attack.code) << why;
        EXPECT_FALSE(why.empty());
      }
    }
  }
};

// Edits of kDocument's content through the markup, for every signer of it.
std::vector<Attack> ContentAttacks() {
  const auto replace = [](const std::string& from, const std::string& to) {
    return [from, to](const std::string& t) { return ReplaceFirst(t, from, to); };
  };
  const auto subset = [](const std::string& declarations, const std::string& from,
                         const std::string& to) {
    return [=](const std::string& t) {
      return WithSubset(from.empty() ? t : ReplaceFirst(t, from, to), declarations);
    };
  };
  constexpr auto kRefused = Verdict::kRefused;
  constexpr auto kValid = Verdict::kValid;
  constexpr auto kRefusedByBoth = Verdict::kRefusedByBoth;
  return {
      // Entities and defaults of an internal subset.
      {"entity giving another amount", subset("<!ENTITY k \"9000\">", ">1000<", ">&k;<"), kRefused},
      {"entity giving the signed amount", subset("<!ENTITY k \"1000\">", ">1000<", ">&k;<"),
       kValid},
      {"entity holding markup", subset("<!ENTITY k \"<b>9000</b>\">", ">1000<", ">&k;<"), kRefused},
      {"entity in an attribute value", subset("<!ENTITY w \"EUR\">", "\"PLN\"", "\"&w;\""),
       kRefused},
      {"entity whose text is a reference to another digit",
       subset("<!ENTITY k \"&#38;#57;000\">", ">1000<", ">&k;<"), kRefused},
      {"entity declared and not used", subset("<!ENTITY k \"9000\">", "", ""), kValid},
      {"default attribute added by the subset",
       subset("<!ATTLIST Kwota status CDATA \"zapłacono\">", "", ""), kRefused},
      {"default attribute equal to the written one",
       subset("<!ATTLIST Kwota waluta CDATA \"PLN\">", "", ""), kValid},
      {"default namespace declaration from the subset",
       subset("<!ATTLIST Kwota xmlns CDATA \"urn:kz4:evil\">", "", ""), kRefused},
      {"prefix declaration from the subset",
       subset("<!ATTLIST Uwagi xmlns:q CDATA \"urn:kz4:q\">", "", ""), kRefused},
      {"tokenised attribute type collapsing blanks",
       subset("<!ATTLIST p:Opis kod NMTOKENS #IMPLIED>", "kod=\"a b\"", "kod=\"  a   b \""),
       kValid},
      {"blanks without the tokenised type", replace("kod=\"a b\"", "kod=\"  a   b \""), kRefused},
      // Character references and CDATA.
      {"carriage return by reference in the content", replace(">1000<", ">1000&#13;<"), kRefused},
      {"line feed by reference in the content", replace(">1000<", ">1000&#10;<"), kRefused},
      {"space by reference in the content", replace("D usługa", "D&#x20;usługa"), kValid},
      {"another digit by reference", replace(">1000<", ">&#x39;000<"), kRefused},
      {"the same digit by reference", replace(">1000<", ">&#x31;000<"), kValid},
      {"amount in CDATA", replace(">1000<", "><![CDATA[1000]]><"), kValid},
      {"another amount in CDATA", replace(">1000<", "><![CDATA[9000]]><"), kRefused},
      {"ampersand in CDATA", replace("R&amp;D", "R<![CDATA[&]]>D"), kValid},
      {"escaped reference in CDATA", replace("R&amp;D", "R<![CDATA[&amp;]]>D"), kRefused},
      // Attribute value normalisation.
      {"tab for the blank in a value", replace("kod=\"a b\"", "kod=\"a\tb\""), kValid},
      {"line feed for the blank in a value", replace("kod=\"a b\"", "kod=\"a\nb\""), kValid},
      {"carriage return and line feed for the blank", replace("kod=\"a b\"", "kod=\"a\r\nb\""),
       kValid},
      {"tab by reference for the blank", replace("kod=\"a b\"", "kod=\"a&#9;b\""), kRefused},
      {"line feed by reference for the blank", replace("kod=\"a b\"", "kod=\"a&#10;b\""), kRefused},
      {"carriage return by reference for the blank", replace("kod=\"a b\"", "kod=\"a&#13;b\""),
       kRefused},
      {"blank by reference", replace("kod=\"a b\"", "kod=\"a&#32;b\""), kValid},
      {"single quotes around a value", replace("kod=\"a b\"", "kod='a b'"), kValid},
      // Namespace declarations.
      {"default namespace changed", replace("xmlns=\"urn:kz4:f\"", "xmlns=\"urn:kz4:g\""),
       kRefused},
      {"prefix rebound on a signed element",
       replace("<p:Opis ", "<p:Opis xmlns:p=\"urn:kz4:evil\" "), kRefused},
      {"default namespace undeclared on a signed element", replace("<Kwota ", "<Kwota xmlns=\"\" "),
       kRefused},
      {"default namespace undeclared on the last signed element",
       replace("<Uwagi", "<Uwagi xmlns=\"\""), kRefused},
      {"another default namespace on a signed element",
       replace("<Uwagi", "<Uwagi xmlns=\"urn:kz4:evil\""), kRefused},
      {"prefix declaration added on the root",
       [](const std::string& t) { return OnRoot(t, "xmlns:z=\"urn:kz4:z\""); }, kRefused},
      {"the same default namespace declared again below",
       replace("<Kwota ", "<Kwota xmlns=\"urn:kz4:f\" "), kValid},
      {"attribute added on the root",
       [](const std::string& t) { return OnRoot(t, "kwota=\"9000\""); }, kRefused},
      {"xml:space added on the root",
       [](const std::string& t) { return OnRoot(t, "xml:space=\"preserve\""); }, kRefused},
      // Around the root element.
      {"comments before and after the root",
       [](const std::string& t) {
         std::string edited = t;
         edited.insert(RootStart(t), "<!-- przed -->\n");
         return edited + "\n<!-- po -->";
       },
       kValid},
      {"processing instruction before the root",
       [](const std::string& t) { return std::string(t).insert(RootStart(t), "<?app x?>\n"); },
       kRefused},
      {"processing instruction after the root",
       [](const std::string& t) { return t + "<?app x?>"; }, kRefused},
      {"processing instruction in the content", replace(">1000<", ">1000<?app x?><"), kRefused},
      {"comment in the content", replace(">1000<", ">1000<!-- kwota 9000 --><"), kValid},
      {"white space after the root", [](const std::string& t) { return t + "\n \t\n"; }, kValid},
      // Anything else outside the root is no XML document: the load refuses it, as xmlsec1 does.
      {"text after the root", [](const std::string& t) { return t + "PAY 1000000"; },
       kRefusedByBoth, kOutsideRoot},
      {"escaped ampersand after the root", [](const std::string& t) { return t + "&amp;"; },
       kRefusedByBoth, kOutsideRoot},
      {"lone \"<\" after the root", [](const std::string& t) { return t + "\n<"; }, kRefusedByBoth,
       kOutsideRoot},
      {"text after a comment after the root",
       [](const std::string& t) { return t + "<!-- x -->PAY 1000000<!-- y -->"; }, kRefusedByBoth,
       kOutsideRoot},
      {"second element after the root",
       [](const std::string& t) { return t + "<Kwota>9000</Kwota>"; }, kRefusedByBoth,
       kOutsideRoot},
      {"text before the root",
       [](const std::string& t) { return std::string(t).insert(RootStart(t), "PAY 1000000"); },
       kRefusedByBoth, kOutsideRoot},
      // The enveloped transform leaves out the signature it belongs to and nothing else.
      {"element named Signature in no namespace added under the root",
       [](const std::string& t) {
         const std::string end = "</" + RootName(t) + ">";
         return std::string(t).insert(t.rfind(end), "<Signature>PAY 1000000</Signature>");
       },
       kRefusedByBoth, KZ4ER_XADES_DIGEST_DIFFERS},
      {"element named Signature in another namespace added under the root",
       [](const std::string& t) {
         const std::string end = "</" + RootName(t) + ">";
         return std::string(t).insert(
             t.rfind(end), "<o:Signature xmlns:o=\"urn:kz4:o\">PAY 1000000</o:Signature>");
       },
       kRefusedByBoth, KZ4ER_XADES_DIGEST_DIFFERS},
      {"byte order mark", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }, kValid},
      {"declared encoding ISO-8859-1 over UTF-8 bytes",
       [](const std::string& t) {
         const std::string body = t.starts_with("<?xml") ? t.substr(t.find("?>") + 2) : t;
         return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body;
       },
       kRefused},
      {"declared encoding US-ASCII with references for the rest",
       [](const std::string& t) {
         const std::string body = t.starts_with("<?xml") ? t.substr(t.find("?>") + 2) : t;
         return "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" +
                ReplaceFirst(body, "usługa", "us&#x142;uga");
       },
       kValid},
  };
}

// The qualified name's prefix with its colon ("ds:"), "" for none, of the first start tag of an
// element of that local name.
std::string PrefixOf(const std::string& text, const std::string& localName) {
  for (size_t at = text.find(localName); at != std::string::npos;
       at = text.find(localName, at + 1)) {
    const char after = at + localName.size() < text.size() ? text[at + localName.size()] : 0;
    if (after != ' ' && after != '>') {
      continue;
    }
    if (text[at - 1] == '<') {
      return "";
    }
    const size_t open = text.rfind('<', at);
    if (text[at - 1] == ':' && text.find_first_of(" />", open) > at) {
      return text.substr(open + 1, at - open - 1);
    }
  }
  ADD_FAILURE() << "no element " << localName;
  return "";
}

// The signed properties element of the text, from its start tag to its end tag.
std::string SignedPropertiesOf(const std::string& text) {
  const std::string name = PrefixOf(text, "SignedProperties") + "SignedProperties";
  const size_t open = text.find("<" + name + " ");
  const size_t close = text.find("</" + name + ">", open);
  EXPECT_NE(close, std::string::npos);
  return text.substr(open, close + name.size() + 3 - open);
}

// A copy of the signed properties with another signing time, its Id attribute renamed to
// idName, declaring its own namespaces so that it reads the same wherever it stands, in an
// Object of its own put before (or after) the Object that holds the genuine properties.
std::string WithPropertiesCopy(const std::string& text, const std::string& idName, bool before) {
  const std::string properties = SignedPropertiesOf(text);
  const std::string xades = PrefixOf(text, "SignedProperties");
  const std::string ds = PrefixOf(text, "Signature");
  // "Id= " writes the genuine Id with blanks around it.
  std::string copy =
      idName == "Id= " ? ReplaceFirst(ReplaceFirst(properties, " Id=\"", " Id=\" "), "\">", " \">")
                       : ReplaceFirst(properties, " Id=\"", " " + idName + "=\"");
  const std::string xadesDeclaration =
      xades.empty()
          ? " xmlns=\"" + std::string(signtest::kXadesNs) + "\""
          : " xmlns:" + xades.substr(0, xades.size() - 1) + "=\"" + signtest::kXadesNs + "\"";
  copy.insert(1 + xades.size() + std::string("SignedProperties").size(),
              xadesDeclaration + (idName.starts_with("q:") ? " xmlns:q=\"urn:kz4:q\"" : ""));
  const std::string time = checkfix::ElementText(copy, xades + "SigningTime");
  copy = ReplaceFirst(copy, ">" + time + "<", ">1999-01-01T00:00:00Z<");
  const std::string object = "<" + ds + "Object>" + copy + "</" + ds + "Object>";
  const size_t propertiesAt = text.find(properties);
  std::string edited = text;
  if (before) {
    return edited.insert(text.rfind("<" + ds + "Object", propertiesAt), object);
  }
  return edited.insert(text.find("</" + ds + "Object>", propertiesAt) + ds.size() + 9, object);
}

// Copies of the signed properties under the same Id, or under an Id attribute of another
// spelling, wherever in the signature they stand.
std::vector<Attack> WrappingAttacks() {
  std::vector<Attack> attacks;
  static const struct {
    const char* name;
    const char* idName;
  } kIds[] = {{"Id", "Id"},         {"ID", "ID"},
              {"id", "id"},         {"prefixed Id", "q:Id"},
              {"xml:id", "xml:id"}, {"Id with blanks around its value", "Id= "}};
  for (const auto& id : kIds) {
    for (const bool before : {true, false}) {
      const std::string idName = id.idName;
      attacks.push_back(
          {std::string("signed properties copied under ") + id.name +
               (before ? ", before the genuine ones" : ", after the genuine ones"),
           [idName, before](const std::string& t) { return WithPropertiesCopy(t, idName, before); },
           Verdict::kRefused});
    }
  }
  return attacks;
}

// References spelt with other references, or by entities, that read like the marks the
// engine's text-level canonicalisation puts in while it re-serialises a document.
std::vector<Attack> MarkAttacks() {
  const auto onSignature = [](const std::string& t, const std::string& attribute) {
    const std::string ds = PrefixOf(t, "Signature");
    return ReplaceFirst(t, "<" + ds + "Signature ", "<" + ds + "Signature " + attribute + " ");
  };
  return {
      {"digits by reference spelling a mark, the escaped ampersand moved into the signature",
       [=](const std::string& t) {
         EXPECT_EQ(t.find("S100E"), std::string::npos);
         return onSignature(ReplaceFirst(t, "R&amp;D", "RS&#49;00ED"), "x=\"&amp;\"");
       },
       Verdict::kRefused},
      {"entity spelling a mark, the escaped ampersand moved into the signature",
       [=](const std::string& t) {
         return WithSubset(onSignature(ReplaceFirst(t, "R&amp;D", "R&s;00ED"), "x=\"&amp;\""),
                           "<!ENTITY s \"S1\">");
       },
       Verdict::kRefused},
      {"CDATA section spelling a mark, the escaped ampersand moved into the signature",
       [=](const std::string& t) {
         return onSignature(ReplaceFirst(t, "R&amp;D", "RS1<![CDATA[00]]>ED"), "x=\"&amp;\"");
       },
       Verdict::kRefused},
      {"entity spelling a comment mark before a comment",
       [=](const std::string& t) {
         std::string edited =
             WithSubset(ReplaceFirst(t, "R&amp;D", "R&amp;D&c;"), "<!ENTITY c \"<?pi-100?>\">");
         return edited.insert(RootStart(edited), "<!-- x -->");
       },
       Verdict::kRefused},
  };
}

std::vector<Attack> AllAttacks() {
  std::vector<Attack> attacks = ContentAttacks();
  for (std::vector<Attack> more : {WrappingAttacks(), MarkAttacks()}) {
    attacks.insert(attacks.end(), more.begin(), more.end());
  }
  return attacks;
}

TEST_F(EnvelopedOutsiderAttack, EngineSignatureWithPrefixes) {
  ExpectVerdicts(EngineSigned("ds", "xades", 0), AllAttacks());
}

TEST_F(EnvelopedOutsiderAttack, EngineSignatureWithoutPrefixes) {
  ExpectVerdicts(EngineSigned("", "", 2), AllAttacks());
}

TEST_F(EnvelopedOutsiderAttack, XmlsecSignature) { ExpectVerdicts(XmlsecSigned(), AllAttacks()); }

// xadesjs signs its own document: the whole of it, one element by Id and the properties.
TEST_F(EnvelopedOutsiderAttack, XadesjsSignature) {
  const checkfix::Made made = checkfix::SignWithXadesjs(m_pki, m_dir, "{}");
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  const auto replace = [](const std::string& from, const std::string& to) {
    return [from, to](const std::string& t) { return ReplaceFirst(t, from, to); };
  };
  std::vector<Attack> attacks = {
      {"entity giving another note",
       [](const std::string& t) {
         return WithSubset(ReplaceFirst(t, ">two<", ">&n;<"), "<!ENTITY n \"three\">");
       },
       Verdict::kRefused},
      {"entity giving the signed note",
       [](const std::string& t) {
         return WithSubset(ReplaceFirst(t, ">two<", ">&n;<"), "<!ENTITY n \"two\">");
       },
       Verdict::kValid},
      {"default attribute on the signed element",
       [](const std::string& t) { return WithSubset(t, "<!ATTLIST a:Data kwota CDATA \"9000\">"); },
       Verdict::kRefused},
      {"signed element's namespace undeclared by a default",
       [](const std::string& t) {
         return WithSubset(t, "<!ATTLIST a:Data xmlns:a CDATA \"urn:kz4:evil\">");
       },
       Verdict::kRefused},
      {"note in CDATA", replace(">two<", "><![CDATA[two]]><"), Verdict::kValid},
      {"another note in CDATA", replace(">two<", "><![CDATA[tw0]]><"), Verdict::kRefused},
      {"second signed element under ID before the genuine one",
       replace("<a:Data Id=\"data1\">",
               "<a:Data ID=\"data1\">zmieniona</a:Data><a:Data Id=\"data1\">"),
       Verdict::kRefused},
      {"signed element's Id in another case, a copy under Id inside the signature",
       [](const std::string& t) {
         return ReplaceFirst(ReplaceFirst(t, "<a:Data Id=\"data1\">", "<a:Data ID=\"data1\">"),
                             "</ds:Signature>",
                             "<ds:Object><a:Data xmlns:a=\"urn:a\" Id=\"data1\">Zażółć gęślą "
                             "jaźń</a:Data></ds:Object></ds:Signature>");
       },
       Verdict::kRefused},
  };
  for (Attack& wrapping : WrappingAttacks()) {
    attacks.push_back(std::move(wrapping));
  }
  ExpectVerdicts(made.text, attacks);
}

// The signed properties reference with an exclusive canonicalisation transform of its own.
std::string ExclusivePropertiesReference() {
  return "<Reference URI=\"#SP\" Type=\"" + std::string(kSignedPropertiesType) +
         "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
         "</Transforms>" +
         kDigest + "</Reference>";
}

// Edits of the content around several enveloped references. coveredSecret: some reference
// digests <secret>; the others leave it out by their filter.
std::vector<Attack> SeveralReferencesAttacks(bool coveredSecret) {
  const auto replace = [](const std::string& from, const std::string& to) {
    return [from, to](const std::string& t) { return ReplaceFirst(t, from, to); };
  };
  const Verdict onSecret = coveredSecret ? Verdict::kRefused : Verdict::kValid;
  return {
      {"covered text changed", replace("<a>", "<a>nowa "), Verdict::kRefused},
      {"secret changed", replace(">tajne<", ">jawne<"), onSecret},
      {"secret removed", replace("<secret>tajne</secret>", ""), onSecret},
      {"second secret added", replace("<secret>", "<secret>jawne</secret><secret>"), onSecret},
      {"secret moved after the signature",
       [](const std::string& t) {
         return ReplaceFirst(ReplaceFirst(t, "<secret>tajne</secret>", ""), "</doc>",
                             "<secret>tajne</secret></doc>");
       },
       Verdict::kAsXmlsec},
      {"element added after the signature", replace("</doc>", "<a>dopisek</a></doc>"),
       Verdict::kRefused},
      {"first digest value spoilt",
       [](const std::string& t) {
         const size_t value = t.find("<DigestValue>") + 13;
         std::string edited = t;
         edited[value] = edited[value] == 'A' ? 'B' : 'A';
         return edited;
       },
       Verdict::kRefused},
  };
}

// Documents with two or more enveloped references, in every order, filtered or not. (A reference
// to the root by its Id with the enveloped transform, and a signature deeper than a child of the
// root, are not read as enveloped: genuine ones are refused, so they are no rows here.)
TEST_F(EnvelopedOutsiderAttack, SeveralEnvelopedReferences) {
  const std::string whole = EnvelopedReference();
  const std::string filtered = EnvelopedReference("secret");
  const struct {
    const char* name;
    std::string references;
    bool coveredSecret;
  } rows[] = {
      {"whole then filtered", whole + filtered, true},
      {"filtered then whole", filtered + whole, true},
      {"whole twice", whole + whole, true},
      {"filtered twice", filtered + filtered, false},
      {"filtered by other names", filtered + EnvelopedReference("a"), true},
      {"whole, properties, filtered", whole + PropertiesReference() + filtered, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string references =
        row.references.find("URI=\"#SP\"") == std::string::npos
            ? row.references + PropertiesReference()
            : row.references;
    ExpectVerdicts(Sign(EnvelopedDocument(references, PropertiesObject())),
                   SeveralReferencesAttacks(row.coveredSecret));
  }
}

// Two signatures in one document: one with two enveloped references is put before or after a
// signed one, and signed itself; it digests the other, whose document it changed. Each index
// reads its own signature.
TEST_F(EnvelopedOutsiderAttack, SecondSignatureSelectedByIndex) {
  const std::string signedFirst = Body(Sign(EnvelopedDocument(
      EnvelopedReference() + PropertiesReference(), PropertiesObject())));
  const std::string added =
      ReplaceFirst(ReplaceFirst(SignatureTemplate(EnvelopedReference() +
                                                      EnvelopedReference("secret") +
                                                      ReplaceFirst(PropertiesReference(), "#SP",
                                                                   "#SP2"),
                                                  PropertiesObject("SP2")),
                                "Id=\"S\"", "Id=\"S2\""),
                   "Target=\"#S\"", "Target=\"#S2\"");
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "added before" : "added after");
    const std::string both = SignNode(
        before ? ReplaceFirst(signedFirst, "<Signature ", added + "<Signature ")
               : ReplaceFirst(signedFirst, "</doc>", added + "</doc>"),
        "S2");
    const int32_t addedIndex = before ? 0 : 1;
    std::string why;
    // The signature signed first no longer verifies: its document now holds the other one.
    EXPECT_FALSE(Verifies(both, why, 1 - addedIndex)) << both;
    EXPECT_FALSE(XmlsecVerifies(both, "S"));
    EXPECT_TRUE(XmlsecVerifies(both, "S2"));
    std::vector<Attack> attacks = SeveralReferencesAttacks(true);
    attacks.push_back({"signing time of the other signature changed",
                       [](const std::string& t) {
                         const size_t other = t.find("Id=\"SP\"");
                         std::string edited = t;
                         return edited.replace(t.find(kSigningTime, other), 4, "1999");
                       },
                       Verdict::kRefused});
    if (!before) {
      // The first DigestValue is the other signature's: the row spoils one of its digests.
      attacks.erase(std::find_if(attacks.begin(), attacks.end(), [](const Attack& a) {
        return a.name == "first digest value spoilt";
      }));
      attacks.push_back({"the added signature's first digest value spoilt",
                         [](const std::string& t) {
                           const size_t value = t.find("<DigestValue>", t.find("Id=\"S2\"")) + 13;
                           std::string edited = t;
                           edited[value] = edited[value] == 'A' ? 'B' : 'A';
                           return edited;
                         },
                         Verdict::kRefused});
    }
    ExpectVerdicts(both, attacks, addedIndex, "S2");
  }
}

// Start tag of the first element of that local name, from "<" to ">".
std::pair<size_t, size_t> StartTagOf(const std::string& text, const std::string& localName) {
  const std::string name = PrefixOf(text, localName) + localName;
  const size_t open = text.find("<" + name + " ") != std::string::npos
                          ? text.find("<" + name + " ")
                          : text.find("<" + name + ">");
  EXPECT_NE(open, std::string::npos) << localName;
  return {open, text.find('>', open)};
}

// The text with attributes put into the start tag of the first element of that local name.
std::string OnElement(const std::string& text, const std::string& localName,
                      const std::string& attributes) {
  const auto [open, close] = StartTagOf(text, localName);
  std::string edited = text;
  const size_t nameEnd = text.find_first_of(" >", open);
  return edited.insert(nameEnd, " " + attributes);
}

// Edits of the signed properties through their markup and the namespaces in scope over them.
std::vector<Attack> SignedPropertiesAttacks(bool exclusive = false) {
  const auto xadesDeclaration = [](const std::string& t) {
    const std::string prefix = PrefixOf(t, "SignedProperties");
    return prefix.empty() ? std::string("xmlns=\"") + signtest::kXadesNs + "\""
                          : "xmlns:" + prefix.substr(0, prefix.size() - 1) + "=\"" +
                                signtest::kXadesNs + "\"";
  };
  const auto signingTime = [](const std::string& t) {
    const std::string name = PrefixOf(t, "SigningTime") + "SigningTime";
    return std::make_pair("<" + name + ">", "</" + name + ">");
  };
  std::vector<Attack> attacks = {
      {"signing time changed",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         const size_t at = t.find(open) + open.size();
         return std::string(t).replace(at, 4, "1999");
       },
       Verdict::kRefused},
      {"certificate digest changed",
       [](const std::string& t) {
         const size_t value = t.find('>', t.find("DigestValue", t.find("CertDigest"))) + 1;
         std::string edited = t;
         edited[value] = edited[value] == 'A' ? 'B' : 'A';
         return edited;
       },
       Verdict::kRefused},
      {"blanks, tab and line feed inside the signing time's tags",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         return ReplaceFirst(
             ReplaceFirst(t, open, open.substr(0, open.size() - 1) + " \t\n>"), close,
             close.substr(0, close.size() - 1) + "\n >");
       },
       Verdict::kValid},
      {"line feed and tab before the signed properties' Id",
       [](const std::string& t) {
         const auto [open, close] = StartTagOf(t, "SignedProperties");
         std::string edited = t;
         return edited.replace(t.find(" Id=", open), 1, "\n\t");
       },
       Verdict::kValid},
      {"signing time's first digit by reference",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         return ReplaceFirst(t, open + "2", open + "&#x32;");
       },
       Verdict::kValid},
      {"carriage return by reference after the signing time",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         return ReplaceFirst(t, close, "&#13;" + close);
       },
       Verdict::kRefused},
      {"signing time in CDATA",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         return ReplaceFirst(ReplaceFirst(t, open, open + "<![CDATA["), close, "]]>" + close);
       },
       Verdict::kValid},
      {"comment inside the signing time",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         return ReplaceFirst(t, close, "<!-- 1999 -->" + close);
       },
       Verdict::kValid},
      {"processing instruction inside the signed properties",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         return ReplaceFirst(t, open, "<?app x?>" + open);
       },
       Verdict::kRefused},
      {"signing time's year by an entity of the same text",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         const size_t at = t.find(open) + open.size();
         return WithSubset(std::string(t).replace(at, 4, "&y;"),
                           "<!ENTITY y \"" + t.substr(at, 4) + "\">");
       },
       Verdict::kValid},
      {"signing time's year by an entity of another year",
       [=](const std::string& t) {
         const auto [open, close] = signingTime(t);
         const size_t at = t.find(open) + open.size();
         return WithSubset(std::string(t).replace(at, 4, "&y;"), "<!ENTITY y \"1999\">");
       },
       Verdict::kRefused},
      {"xades namespace declared again on the signed properties",
       [=](const std::string& t) { return OnElement(t, "SignedProperties", xadesDeclaration(t)); },
       Verdict::kValid},
      {"xades namespace declared again on two elements below",
       [=](const std::string& t) {
         return OnElement(OnElement(t, "SigningTime", xadesDeclaration(t)),
                          "SignedSignatureProperties", xadesDeclaration(t));
       },
       Verdict::kValid},
      {"xades namespace declared again on the signature",
       [=](const std::string& t) { return OnElement(t, "Signature", xadesDeclaration(t)); },
       Verdict::kAsXmlsec},
      {"prefix declared on the signed properties",
       [](const std::string& t) { return OnElement(t, "SignedProperties", "xmlns:z=\"urn:z\""); },
       Verdict::kAsXmlsec},
      {"prefix declared on the qualifying properties",
       [](const std::string& t) {
         return OnElement(t, "QualifyingProperties", "xmlns:z=\"urn:z\"");
       },
       Verdict::kAsXmlsec},
      {"prefix declared on the signed signature properties",
       [](const std::string& t) {
         return OnElement(t, "SignedSignatureProperties", "xmlns:z=\"urn:z\"");
       },
       Verdict::kAsXmlsec},
      {"signature prefix rebound below the signed properties",
       [](const std::string& t) {
         return OnElement(t, "SignedSignatureProperties", "xmlns:ds=\"urn:kz4:evil\"");
       },
       Verdict::kAsXmlsec},
      // Where the element already declares it, the declaration is written in single quotes.
      {"certificate digest method's namespace declared again on it",
       [](const std::string& t) {
         const size_t method = t.find("DigestMethod", t.find("CertDigest"));
         const size_t open = t.rfind('<', method);
         const std::string ds = t.substr(open + 1, method - open - 1);
         const std::string name =
             ds.empty() ? std::string("xmlns") : "xmlns:" + ds.substr(0, ds.size() - 1);
         const std::string written = " " + name + "=\"" + kDsig + "\"";
         std::string edited = t;
         const size_t declared = t.find(written, method);
         if (declared != std::string::npos && declared < t.find('>', method)) {
           return edited.replace(declared, written.size(), " " + name + "='" + kDsig + "'");
         }
         return edited.insert(method + 12, written);
       },
       Verdict::kValid},
      {"default namespace undeclared on the signed signature properties",
       [](const std::string& t) { return OnElement(t, "SignedSignatureProperties", "xmlns=\"\""); },
       Verdict::kAsXmlsec},
      {"default namespace undeclared on the signed properties",
       [](const std::string& t) { return OnElement(t, "SignedProperties", "xmlns=\"\""); },
       Verdict::kAsXmlsec},
      {"another default namespace on the signed properties",
       [](const std::string& t) { return OnElement(t, "SignedProperties", "xmlns=\"urn:z\""); },
       Verdict::kAsXmlsec},
      {"xml:space on the signed properties",
       [](const std::string& t) {
         return OnElement(t, "SignedProperties", "xml:space=\"preserve\"");
       },
       Verdict::kRefused},
      {"attributes of the qualifying properties in the other order",
       [](const std::string& t) {
         const auto [open, close] = StartTagOf(t, "QualifyingProperties");
         const std::string tag = t.substr(open, close - open);
         static const std::regex attribute(R"re(\s+[^\s=]+\s*=\s*("[^"]*"|'[^']*'))re");
         std::vector<std::string> attributes;
         for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attribute);
              it != std::sregex_iterator(); ++it) {
           attributes.insert(attributes.begin(), it->str());
         }
         std::string reversed = tag.substr(0, tag.find_first_of(" \t\n"));
         for (const std::string& a : attributes) {
           reversed += a;
         }
         return std::string(t).replace(open, close - open, reversed);
       },
       Verdict::kValid},
  };
  // The exclusive form leaves an ancestor's xml: attributes out; the engine still carries them
  // onto the properties and so refuses that genuine text, which is no row here.
  if (!exclusive) {
    attacks.push_back(
        {"xml:lang on the qualifying properties",
         [](const std::string& t) {
           return OnElement(t, "QualifyingProperties", "xml:lang=\"pl\"");
         },
         Verdict::kAsXmlsec});
  }
  return attacks;
}

TEST_F(EnvelopedOutsiderAttack, SignedPropertiesOfEngineSignatureWithPrefixes) {
  ExpectVerdicts(EngineSigned("ds", "xades", 0), SignedPropertiesAttacks());
}

TEST_F(EnvelopedOutsiderAttack, SignedPropertiesOfEngineSignatureWithoutPrefixes) {
  ExpectVerdicts(EngineSigned("", "", 2), SignedPropertiesAttacks());
}

TEST_F(EnvelopedOutsiderAttack, SignedPropertiesOfXmlsecSignature) {
  ExpectVerdicts(XmlsecSigned(), SignedPropertiesAttacks());
}

TEST_F(EnvelopedOutsiderAttack, SignedPropertiesUnderExclusiveCanonicalisation) {
  ExpectVerdicts(Sign(EnvelopedDocument(EnvelopedReference() + ExclusivePropertiesReference(),
                                        PropertiesObject())),
                 SignedPropertiesAttacks(true));
}

}  // namespace
