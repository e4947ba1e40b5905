// Genuine signatures (the engine's, enveloping and enveloped, with and without prefixes, and
// xmlsec1's) over content whose namespace declarations repeat, re-bind and undeclare, edited by
// an outsider in the shapes the one-parse canonicaliser reads itself: declarations re-quoted,
// re-spaced, repeated, written twice on one element, moved, re-bound below and back. xmlsec1
// judges each edited text; the engine must never call valid what xmlsec1 refuses, nor any edit
// that changes what is signed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "verification/tests/ForgeryFixture.h"

namespace {

using engtest::ReplaceFirst;
using forgery::ErrorText;

// Embedded content whose declarations the canonicaliser must drop, keep or refuse: repeats in
// both quote kinds, a prefix re-bound below and back, the default namespace undeclared, values
// holding ">", "/" and "=", and text that reads like a declaration.
constexpr char kContent[] =
    "<umowa xmlns:p=\"urn:kz4:p\" nr=\"7 > 6\" kod=\"a/b=c\"><p:strona xmlns:p='urn:kz4:p' "
    "rola=\"xmlns:p='urn:kz4:q'\">Kowalski</p:strona><p:kwota xmlns:p=\"urn:kz4:q\">"
    "<p:netto xmlns:p=\"urn:kz4:p\">1000</p:netto></p:kwota><uwagi xmlns=\"\">1 > 0 "
    "xmlns:p=\"urn:kz4:p\"</uwagi></umowa>";

// An enveloped document over the same shapes, with a default namespace to undeclare.
constexpr char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Faktura xmlns=\"urn:kz4:f\" xmlns:p=\"urn:kz4:p\"><Kwota xmlns=\"urn:kz4:f\" "
    "waluta=\"PLN\">1000</Kwota><p:Opis xmlns:p='urn:kz4:p' kod=\"a > b\">usługa</p:Opis>"
    "<Uwagi xmlns=\"\"><p:x xmlns:p=\"urn:kz4:q\"/></Uwagi></Faktura>";

// The prefix and local name of the tag that opens at `open` (no prefix: an empty one).
std::pair<std::string, std::string> NameAt(const std::string& text, size_t open) {
  const size_t nameEnd = text.find_first_of(" />", open + 1);
  const std::string name = text.substr(open + 1, nameEnd - open - 1);
  const size_t colon = name.find(':');
  return colon == std::string::npos ? std::pair{std::string(), name}
                                    : std::pair{name.substr(0, colon), name.substr(colon + 1)};
}

// The start tag of the first element of that local name (any prefix): "<" and ">" positions.
std::pair<size_t, size_t> StartTag(const std::string& text, const std::string& localName) {
  for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    if (NameAt(text, open).second == localName) {
      return {open, text.find('>', open)};
    }
  }
  ADD_FAILURE() << "no element " << localName;
  return {std::string::npos, std::string::npos};
}

std::string PrefixOf(const std::string& text, const std::string& localName) {
  return NameAt(text, StartTag(text, localName).first).first;
}

// The declaration name that binds the element's own prefix ("xmlns" for none).
std::string OwnDeclarationName(const std::string& text, const std::string& localName) {
  const std::string prefix = PrefixOf(text, localName);
  return prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
}

// The text with attributes written right after the name of the first element of that local name.
std::string OnElement(const std::string& text, const std::string& localName,
                      const std::string& attributes) {
  const auto [open, close] = StartTag(text, localName);
  std::string edited = text;
  return edited.insert(text.find_first_of(" />", open + 1), " " + attributes);
}

// Every declaration in the start tag of that element rewritten by form(name, value).
std::string RewriteDeclarations(
    const std::string& text, const std::string& localName,
    const std::function<std::string(const std::string&, const std::string&)>& form) {
  const auto [open, close] = StartTag(text, localName);
  std::string tag = text.substr(open, close - open);
  std::string rewritten;
  size_t at = 0;
  for (size_t found = tag.find(" xmlns"); found != std::string::npos;
       found = tag.find(" xmlns", at)) {
    const size_t equals = tag.find('=', found);
    const char quote = tag[equals + 1];
    const size_t valueEnd = tag.find(quote, equals + 2);
    rewritten += tag.substr(at, found - at);
    rewritten += " " + form(tag.substr(found + 1, equals - found - 1),
                            tag.substr(equals + 2, valueEnd - equals - 2));
    at = valueEnd + 1;
  }
  rewritten += tag.substr(at);
  EXPECT_NE(rewritten, tag) << "no declaration on " << localName;
  return std::string(text).replace(open, close - open, rewritten);
}

// What the edit does to what is signed: kSame leaves the canonical text as signed (both must
// take it), kChanged changes it or the text is no longer XML (both must refuse), kAsXmlsec
// depends on the namespaces in scope (the engine must say what xmlsec1 says).
enum class Effect { kSame, kChanged, kAsXmlsec };

struct Edit {
  const char* name;
  std::function<std::string(const std::string&)> change;
  Effect effect;
};

// Edits inside the signed properties, for any signer.
std::vector<Edit> PropertiesEdits() {
  const auto repeat = [](const std::string& t, const char* on, const char* quote) {
    return OnElement(t, on,
                     OwnDeclarationName(t, "SignedProperties") + "=" + quote +
                         signtest::kXadesNs + quote);
  };
  return {
      {"the properties' own declaration repeated on an inner element in single quotes",
       [=](const std::string& t) { return repeat(t, "SigningTime", "'"); }, Effect::kSame},
      {"repeated on every level in both quote kinds",
       [=](const std::string& t) {
         return repeat(repeat(repeat(t, "SignedSignatureProperties", "'"), "SigningTime", "\""),
                       "SigningCertificate", "'");
       },
       Effect::kSame},
      {"repeated twice on one element",
       [=](const std::string& t) { return repeat(repeat(t, "SigningTime", "'"), "SigningTime", "\""); },
       Effect::kChanged},
      {"repeated, then bound to another namespace on the same element",
       [=](const std::string& t) {
         return OnElement(repeat(t, "SigningTime", "\""), "SigningTime",
                          OwnDeclarationName(t, "SigningTime") + "=\"urn:kz4:evil\"");
       },
       Effect::kChanged},
      {"bound to another namespace, then repeated on the same element",
       [=](const std::string& t) {
         return repeat(OnElement(t, "SigningTime",
                                 OwnDeclarationName(t, "SigningTime") + "=\"urn:kz4:evil\""),
                       "SigningTime", "\"");
       },
       Effect::kChanged},
      {"re-bound below the properties and bound back on the child",
       [=](const std::string& t) {
         return repeat(OnElement(t, "SignedSignatureProperties",
                                 OwnDeclarationName(t, "SignedProperties") + "=\"urn:kz4:evil\""),
                       "SigningTime", "\"");
       },
       Effect::kChanged},
      {"another prefix declared below in both quote kinds, then repeated",
       [](const std::string& t) {
         return OnElement(OnElement(t, "SigningTime", "xmlns:z='urn:kz4:z'"),
                          "SignedSignatureProperties", "xmlns:z=\"urn:kz4:z\"");
       },
       Effect::kChanged},
      {"the properties' declarations re-quoted with blanks around the equals sign",
       [](const std::string& t) {
         // The properties may hold no declaration of their own: one is written first.
         const std::string own = OwnDeclarationName(t, "SignedProperties");
         const std::string value = signtest::kXadesNs;
         const std::string withOne =
             StartTag(t, "SignedProperties").second >
                     t.find(" " + own + "=", StartTag(t, "SignedProperties").first)
                 ? t
                 : OnElement(t, "SignedProperties", own + "=\"" + value + "\"");
         return RewriteDeclarations(withOne, "SignedProperties",
                                    [](const std::string& name, const std::string& v) {
                                      return name + " =  '" + v + "'";
                                    });
       },
       Effect::kSame},
      {"signing time changed under a repeated declaration",
       [=](const std::string& t) {
         const std::string edited = repeat(t, "SigningTime", "'");
         const auto [open, close] = StartTag(edited, "SigningTime");
         return std::string(edited).replace(close + 1, 4, "1999");
       },
       Effect::kChanged},
      {"default namespace undeclared on an inner element",
       [](const std::string& t) { return OnElement(t, "SigningTime", "xmlns=\"\""); },
       Effect::kAsXmlsec},
  };
}

// Edits of the embedded content kContent (enveloping signatures) or of kDocument (enveloped), as
// the signer wrote it back: root, plain (an element that declares no p) and inner (below an
// element that re-binds the prefix p).
std::vector<Edit> ContentEdits(bool enveloped) {
  const std::string inner = enveloped ? "x" : "netto";
  const std::string root = enveloped ? "Faktura" : "umowa";
  const std::string plain = enveloped ? "Kwota" : "uwagi";  // declares no p in any signer's form
  return {
      {"the root's declarations in the other quote kind",
       [=](const std::string& t) {
         return RewriteDeclarations(t, root, [](const std::string& name, const std::string& v) {
           return name + "='" + v + "'";
         });
       },
       Effect::kSame},
      {"the root's binding of p repeated in single quotes",
       [=](const std::string& t) { return OnElement(t, plain, "xmlns:p='urn:kz4:p'"); },
       Effect::kSame},
      {"the root's binding of p repeated twice on one element",
       [=](const std::string& t) {
         return OnElement(t, plain, "xmlns:p='urn:kz4:p' xmlns:p=\"urn:kz4:p\"");
       },
       Effect::kChanged},
      {"the repeat, then another value for p on one element",
       [=](const std::string& t) {
         return OnElement(t, plain, "xmlns:p=\"urn:kz4:p\" xmlns:p=\"urn:kz4:q\"");
       },
       Effect::kChanged},
      {"the binding of p below the re-binding swapped for the other value",
       [=](const std::string& t) {
         return RewriteDeclarations(t, inner, [](const std::string& name, const std::string& v) {
           return name + (v == "urn:kz4:p" ? "=\"urn:kz4:q\"" : "=\"urn:kz4:p\"");
         });
       },
       Effect::kChanged},
      {"a re-binding repeated twice on the re-bound element",
       [=](const std::string& t) {
         return RewriteDeclarations(t, inner, [](const std::string& name, const std::string& v) {
           return name + "='" + v + "' " + name + "='" + v + "'";
         });
       },
       Effect::kChanged},
      {"a re-binding moved into an attribute value",
       [=](const std::string& t) {
         return RewriteDeclarations(t, inner, [](const std::string& name, const std::string& v) {
           return "x=\"" + name + "=" + v + "\"";
         });
       },
       Effect::kChanged},
  };
}

class CanonicalShortcutOutsiderAttack : public forgery::SignerForgeryFixture {
 protected:
  std::string XmlsecEnveloping() {
    const std::string properties = forgery::Qualifying(
        checkfix::SigningCertificate(checkfix::NamesOf(m_pki, "signer")));
    std::string templateText = forgery::SignatureTemplate(
        "<Reference URI=\"#obj\">" + std::string(forgery::kDigest) + "</Reference>" +
            forgery::PropertiesReference(),
        "<Object Id=\"obj\">" + std::string(kContent) + "</Object><Object>" + properties +
            "</Object>");
    return Sign(templateText);
  }

  bool XmlsecVerifies(const std::string& text) {
    return checkfix::XmlsecAccepts(m_pki, m_dir, text, {"Object", "SignedProperties"});
  }

  static bool EngineVerifies(const std::string& text, std::string& why) {
    KZ4XAdES x;
    const bool loaded = x.SetSignatureFile(1, text.c_str());
    const bool valid = loaded && x.VerifySignature(0, nullptr);
    why = (loaded ? "" : "not loaded: ") + ErrorText(x);
    return valid;
  }

  void ExpectVerdicts(const std::string& genuine, const std::vector<Edit>& edits) {
    ASSERT_FALSE(genuine.empty());
    std::string why;
    ASSERT_TRUE(EngineVerifies(genuine, why)) << why << "\n" << genuine;
    ASSERT_TRUE(XmlsecVerifies(genuine)) << genuine;
    for (const Edit& edit : edits) {
      SCOPED_TRACE(edit.name);
      const std::string edited = edit.change(genuine);
      ASSERT_NE(edited, genuine);
      const bool xmlsec = XmlsecVerifies(edited);
      const bool engine = EngineVerifies(edited, why);
      if (edit.effect == Effect::kChanged) {
        EXPECT_FALSE(xmlsec) << "xmlsec1 takes it\n" << edited;
        EXPECT_FALSE(engine) << "the engine takes an edit of what is signed\n" << edited;
      } else {
        EXPECT_EQ(engine, xmlsec) << why << "\n" << edited;
        if (edit.effect == Effect::kSame) {
          EXPECT_TRUE(xmlsec) << "xmlsec1 refuses an edit meant to keep the canonical text\n"
                              << edited;
        }
      }
    }
  }
};

TEST_F(CanonicalShortcutOutsiderAttack, EngineEnvelopingWithPrefixes) {
  const std::string genuine = EngineEnveloping(kContent, "ds", "xades", 0);
  ExpectVerdicts(genuine, PropertiesEdits());
  ExpectVerdicts(genuine, ContentEdits(false));
}

TEST_F(CanonicalShortcutOutsiderAttack, EngineEnvelopingWithoutPrefixes) {
  const std::string genuine = EngineEnveloping(kContent, "", "", 2);
  ExpectVerdicts(genuine, PropertiesEdits());
  ExpectVerdicts(genuine, ContentEdits(false));
}

TEST_F(CanonicalShortcutOutsiderAttack, EngineEnvelopedWithPrefixes) {
  const std::string genuine = EngineEnveloped(kDocument, "ds", "xades", 0);
  ExpectVerdicts(genuine, PropertiesEdits());
  ExpectVerdicts(genuine, ContentEdits(true));
}

TEST_F(CanonicalShortcutOutsiderAttack, EngineEnvelopedWithoutPrefixes) {
  const std::string genuine = EngineEnveloped(kDocument, "", "", 2);
  ExpectVerdicts(genuine, PropertiesEdits());
  ExpectVerdicts(genuine, ContentEdits(true));
}

TEST_F(CanonicalShortcutOutsiderAttack, XmlsecEnveloping) {
  const std::string genuine = XmlsecEnveloping();
  ExpectVerdicts(genuine, PropertiesEdits());
  ExpectVerdicts(genuine, ContentEdits(false));
}

}  // namespace
