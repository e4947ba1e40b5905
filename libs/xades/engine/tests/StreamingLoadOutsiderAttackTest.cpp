// An outsider's edits of genuine enveloped signatures (the engine's XAdES and xmlsec1's plain
// XML-DSig) against the streaming load and verification and against the route of the whole
// document's tree: each row says the verdict a sound verifier gives (xmlsec1's where it reads
// the text), and both routes must give it. The rows cover what the streaming route reads apart
// from the tree route (the root's start tag copied above the signature, the signature cut out
// of the stored text, the escapes and line ends the door lets through), the texts that reach the
// engine other than as a string (base64, a file, a zero byte), and the second form of the
// enveloped digest, which the tree route also accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZ4XAdESTestAccess.h"
#include "document/StreamingRoute.h"
#include "tests/CurrentRouteForced.h"
#include "verification/tests/ForgeryFixture.h"
#include "XmlUris.h"

namespace {

using Edited = std::optional<std::string>;

// The text with the first occurrence of from at or after start replaced by to; nothing when from
// is not there.
Edited ReplaceFirst(const std::string& text, const std::string& from, const std::string& to,
                    size_t start = 0) {
  const size_t at = text.find(from, start);
  if (from.empty() || at == std::string::npos) {
    return std::nullopt;
  }
  return std::string(text).replace(at, from.size(), to);
}

// Where the root element's start tag ends (behind its ">").
size_t RootStartTagEnd(const std::string& text) {
  size_t at = text.find('<');
  while (at != std::string::npos && (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0)) {
    at = text.find('<', at + 1);
  }
  return at == std::string::npos ? at : text.find('>', at) + 1;
}

// The attribute (with its leading blank) taken off the root's start tag and put on the start
// tag opened by target instead.
Edited MoveRootAttribute(const std::string& text, const std::string& attribute,
                         const std::string& target) {
  const size_t end = RootStartTagEnd(text);
  const size_t at = text.find(attribute);
  if (end == std::string::npos || at == std::string::npos || at > end) {
    return std::nullopt;
  }
  std::string edited = std::string(text).erase(at, attribute.size());
  return ReplaceFirst(edited, target, target + attribute);
}

// How a text is handed to the engine.
enum class Given { kString, kBase64, kFile };

struct Row {
  const char* name;
  std::function<Edited(const std::string&)> change;
  bool valid;               // the verdict of a sound verifier
  bool xmlsecJudges = true;  // xmlsec1 reads the text and must give that verdict too
  Given given = Given::kString;
};

// What one route says of a text: loaded, valid, the code.
struct Verdict {
  bool loaded = false;
  bool valid = false;
  uint32_t code = 0;
  std::string text;
  bool operator==(const Verdict&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Verdict& v) {
  return out << (v.loaded ? (v.valid ? "valid" : "not valid") : "not loaded") << " (code "
             << v.code << " \"" << v.text << "\")";
}

std::string Base64(const std::string& bytes) {
  return signtest::RunOk({"openssl", "base64", "-A"}, bytes);
}

// The root element's namespace rebinding and xml: attributes the hoisting rows move, and a
// content element with an attribute for the rows of attribute values.
constexpr char kDocument[] =
    "<doc xmlns:p=\"urn:1\" xmlns:q=\"urn:1\" xml:base=\"http://example.org/umowy/\" "
    "xml:lang=\"pl\" xml:space=\"preserve\"><a k=\"x y\" p:k=\"1\">  jeden  </a>"
    "<b xmlns:p=\"urn:2\"><c><p:x>kwota 100</p:x></c></b><d>dwa\ntrzy</d>@SIG@</doc>";

class StreamingLoadOutsiderAttack : public forgery::SignerForgeryFixture {
 protected:
  // The engine's enveloped XAdES-BES signature of the document (its placeholder left out).
  std::string EngineSigned() {
    std::string document = kDocument;
    document.erase(document.find("@SIG@"), 5);
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(1, "ds", "xades", 0, 0, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // xmlsec1's enveloped XML-DSig signature of the document, its SignedInfo written by the
  // canonicalisation given.
  std::string XmlsecSigned(const std::string& canonicalization = kz4::uri::kC14n) {
    std::string document = kDocument;
    return checkfix::SignWithXmlsec(
        m_pki, m_dir, "streaming",
        document.replace(document.find("@SIG@"), 5,
                         checkfix::SignatureTemplate(
                             checkfix::Reference(
                                 "", checkfix::Transform(kz4::uri::kEnvelopedSignature)),
                             {}, canonicalization)));
  }

  // xmlsec1's signature under the root of a document that signs nothing of it: its one
  // reference names an Object of the signature by Id.
  std::string XmlsecSignedById() {
    return checkfix::SignWithXmlsec(
        m_pki, m_dir, "byid",
        "<doc><a>jeden</a>" +
            checkfix::SignatureTemplate(checkfix::Reference("#obj", {}),
                                        "<ds:Object Id=\"obj\">umowa nr 7</ds:Object>") +
            "</doc>",
        {std::string(signtest::kDsigNs) + ":Object"});
  }

  Verdict Judge(const std::string& text, Given given) {
    Verdict v;
    KZ4XAdES x;
    switch (given) {
      case Given::kString:
        v.loaded = x.SetSignatureFile(1, text.c_str());
        break;
      case Given::kBase64:
        v.loaded = x.SetSignatureFile(2, Base64(text).c_str());
        break;
      case Given::kFile:
        v.loaded = x.SetSignatureFile(
            0, ("file://" + m_dir.WriteFile("given.xml", text).string()).c_str());
        break;
    }
    if (v.loaded) {
      v.valid = x.VerifySignature(0, nullptr);
    }
    v.code = x.GetLastError();
    v.text = engtest::ErrorText(x);
    return v;
  }

  bool XmlsecAccepts(const std::string& text) {
    return checkfix::XmlsecAccepts(
        m_pki, m_dir, text,
        {std::string(signtest::kXadesNs) + ":SignedProperties",
         std::string(signtest::kDsigNs) + ":Object"});
  }

  // Every row through both routes and xmlsec1.
  void ExpectVerdicts(const std::string& genuine, const std::vector<Row>& rows) {
    ASSERT_FALSE(genuine.empty());
    for (const Row& row : rows) {
      const Edited text = row.change(genuine);
      ASSERT_TRUE(text) << row.name << ": the edit found nothing to change";
      SCOPED_TRACE(row.name);
      const Verdict streaming = Judge(*text, row.given);
      Verdict current;
      {
        const CurrentRouteForced forced;
        current = Judge(*text, row.given);
      }
      std::cout << "[row] " << row.name << ": " << streaming << "\n";
      EXPECT_EQ(streaming, current) << "tree route: " << current;
      EXPECT_EQ(streaming.valid, row.valid) << streaming;
      EXPECT_EQ(current.valid, row.valid) << current;
      if (row.xmlsecJudges) {
        EXPECT_EQ(XmlsecAccepts(*text), row.valid) << "xmlsec1 differs";
      }
    }
  }
};

// Edits of the document around the signature, the same for every signer. exclusiveSignedInfo:
// the signature's SignedInfo is written by the exclusive canonicalisation, which carries none of
// the root's declarations and xml: attributes into it.
std::vector<Row> DocumentRows(bool exclusiveSignedInfo = false) {
  return {
      {"as signed", [](const std::string& t) { return Edited(t); }, true},
      // The second form of the enveloped digest lifts declarations and xml: attributes of the
      // root's descendants onto the root: a text whose lifted form is the signed one must still
      // read as the signed document, or the edit is one nobody signed.
      {"xml:lang taken off the root and put on its first child alone",
       [](const std::string& t) { return MoveRootAttribute(t, " xml:lang=\"pl\"", "<a"); },
       false},
      // The signature's own copy keeps what an inclusive SignedInfo inherits as it was.
      {"xml:lang taken off the root and put on its first child and on the signature",
       [](const std::string& t) {
         const Edited moved = MoveRootAttribute(t, " xml:lang=\"pl\"", "<a");
         return moved ? ReplaceFirst(*moved, "<ds:Signature", "<ds:Signature xml:lang=\"pl\"")
                      : moved;
       },
       false},
      {"xml:space taken off the root and put on its first child alone",
       [](const std::string& t) { return MoveRootAttribute(t, " xml:space=\"preserve\"", "<a"); },
       false},
      {"xml:base taken off the root and put on its first child alone",
       [](const std::string& t) {
         return MoveRootAttribute(t, " xml:base=\"http://example.org/umowy/\"", "<a");
       },
       false},
      {"a prefix bound again to the root's namespace below an element that rebinds it",
       [](const std::string& t) { return ReplaceFirst(t, "<c>", "<c xmlns:p=\"urn:1\">"); },
       false},
      // The form older signers digested: the declarations of prefixes on the root, every name
      // in its own namespace where it stands. xmlsec1 digests the declarations where they
      // stand and refuses it.
      {"the root's declaration of an unused prefix moved onto its first child",
       [](const std::string& t) { return MoveRootAttribute(t, " xmlns:q=\"urn:1\"", "<a"); },
       exclusiveSignedInfo, !exclusiveSignedInfo},
      // Attribute values: what the parser normalises reads as signed, what it keeps does not.
      {"a blank of an attribute value written as a tab",
       [](const std::string& t) { return ReplaceFirst(t, "k=\"x y\"", "k=\"x\ty\""); }, true},
      {"a blank of an attribute value written as CR LF",
       [](const std::string& t) { return ReplaceFirst(t, "k=\"x y\"", "k=\"x\r\ny\""); }, true},
      {"a blank of an attribute value written as a carriage return reference",
       [](const std::string& t) { return ReplaceFirst(t, "k=\"x y\"", "k=\"x&#xD;y\""); },
       false},
      {"a blank of an attribute value written as a tab reference",
       [](const std::string& t) { return ReplaceFirst(t, "k=\"x y\"", "k=\"x&#9;y\""); }, false},
      {"a blank of an attribute value written as a space reference",
       [](const std::string& t) { return ReplaceFirst(t, "k=\"x y\"", "k=\"x&#32;y\""); }, true},
      {"a duplicate of an attribute behind it",
       [](const std::string& t) { return ReplaceFirst(t, "p:k=\"1\"", "p:k=\"1\" p:k=\"2\""); },
       false},
      {"a duplicate of a namespaced attribute under another prefix of its namespace",
       [](const std::string& t) { return ReplaceFirst(t, "p:k=\"1\"", "p:k=\"1\" q:k=\"2\""); },
       false},
      // Character data.
      {"\"]]>\" put into the content",
       [](const std::string& t) { return ReplaceFirst(t, "jeden", "jeden]]>"); }, false},
      {"a control character put into the content",
       [](const std::string& t) { return ReplaceFirst(t, "jeden", "jeden\x01"); }, false},
      {"a non-character put into the content",
       [](const std::string& t) { return ReplaceFirst(t, "jeden", "jeden\xEF\xBF\xBE"); }, false},
      {"a letter of the content written as an overlong UTF-8 form",
       [](const std::string& t) { return ReplaceFirst(t, "jeden", "jede\xC1\xAE"); }, false},
      {"a surrogate put into the content",
       [](const std::string& t) { return ReplaceFirst(t, "jeden", "jeden\xED\xA0\x80"); }, false},
      {"a line end of the content written as CR LF",
       [](const std::string& t) { return ReplaceFirst(t, "dwa\ntrzy", "dwa\r\ntrzy"); }, true},
      {"a line end of the content written as CR",
       [](const std::string& t) { return ReplaceFirst(t, "dwa\ntrzy", "dwa\rtrzy"); }, true},
      {"a carriage return reference put in front of a line end of the content",
       [](const std::string& t) { return ReplaceFirst(t, "dwa\ntrzy", "dwa&#xD;\ntrzy"); },
       false},
      // Around the root.
      {"blank lines in front of the root and behind it",
       [](const std::string& t) {
         const Edited front = ReplaceFirst(t, "<doc", "\n\n<doc");
         return front ? Edited(*front + "\n\n") : front;
       },
       true},
      // Other ways into the engine.
      {"as signed, in base64", [](const std::string& t) { return Edited(t); }, true, false,
       Given::kBase64},
      {"as signed, from a file", [](const std::string& t) { return Edited(t); }, true, false,
       Given::kFile},
      {"a zero byte and text behind the root, in base64",
       [](const std::string& t) { return Edited(t + std::string(1, '\0') + "PAY 1000000"); },
       false, false, Given::kBase64},
      {"a zero byte and text behind the root, from a file",
       [](const std::string& t) { return Edited(t + std::string(1, '\0') + "PAY 1000000"); },
       false, false, Given::kFile},
      {"a zero byte inside a comment behind the root, from a file",
       [](const std::string& t) { return Edited(t + "<!--" + std::string(1, '\0') + "-->"); },
       false, false, Given::kFile},
      {"a zero byte inside a comment behind the root, in base64",
       [](const std::string& t) {
         return Edited(t + "<!--" + std::string(1, '\0') + " PAY 1000000 -->");
       },
       false, false, Given::kBase64},
      {"a zero byte inside a comment in front of the signature, in base64",
       [](const std::string& t) {
         return ReplaceFirst(t, "<d>", "<!--" + std::string(1, '\0') + "--><d>");
       },
       false, false, Given::kBase64},
      {"a letter of the content changed, in base64",
       [](const std::string& t) { return ReplaceFirst(t, "kwota 100", "kwota 900"); }, false,
       true, Given::kBase64},
  };
}

// Edits of the signature's own text.
std::vector<Row> SignatureRows(const std::string& ds) {
  return {
      {"a blank put between SignedInfo's children",
       [ds](const std::string& t) {
         return ReplaceFirst(t, "<" + ds + "SignatureMethod", " <" + ds + "SignatureMethod");
       },
       false},
      {"a default namespace declared on SignedInfo",
       [ds](const std::string& t) {
         return ReplaceFirst(t, "<" + ds + "SignedInfo", "<" + ds + "SignedInfo xmlns=\"urn:x\"");
       },
       false},
      {"xml:space put on SignedInfo",
       [ds](const std::string& t) {
         return ReplaceFirst(t, "<" + ds + "SignedInfo",
                             "<" + ds + "SignedInfo xml:space=\"default\"");
       },
       false},
      {"a carriage return reference in a DigestValue",
       [ds](const std::string& t) {
         const Edited opened = ReplaceFirst(t, "<" + ds + "DigestValue>", "@OPEN@");
         return opened ? ReplaceFirst(*opened, "@OPEN@", "<" + ds + "DigestValue>&#xD;") : opened;
       },
       false},
  };
}

TEST_F(StreamingLoadOutsiderAttack, EditsOfXmlsecSignatureGetTheSoundVerdict) {
  std::vector<Row> rows = DocumentRows();
  for (Row& row : SignatureRows("ds:")) {
    rows.push_back(std::move(row));
  }
  ExpectVerdicts(XmlsecSigned(), rows);
}

// SignedInfo written by the exclusive canonicalisation carries none of the root's xml:
// attributes: only the enveloped digest sees where they stand.
TEST_F(StreamingLoadOutsiderAttack, EditsOfExclusiveXmlsecSignatureGetTheSoundVerdict) {
  ExpectVerdicts(XmlsecSigned(kz4::uri::kExclusiveC14n), DocumentRows(true));
}

TEST_F(StreamingLoadOutsiderAttack, EditsOfEngineSignatureGetTheSoundVerdict) {
  std::vector<Row> rows = DocumentRows();
  for (Row& row : SignatureRows("ds:")) {
    rows.push_back(std::move(row));
  }
  ExpectVerdicts(EngineSigned(), rows);
}

// Elements carrying the reference's Id in other places and forms: the streaming route judges a
// signature by Id only when the Id stands nowhere outside it; both routes refuse one that two
// elements carry.
std::vector<Row> IdRows() {
  const std::string object =
      "<ds:Object xmlns:ds=\"" + std::string(kz4::uri::kXmlDsig) + "\" Id=\"obj\">PAY</ds:Object>";
  return {
      {"as signed", [](const std::string& t) { return Edited(t); }, true},
      {"an Object carrying the Id in front of the signature",
       [object](const std::string& t) { return ReplaceFirst(t, "<ds:Signature", object + "<ds:Signature"); },
       false},
      {"an Object carrying the Id in front of the signed one inside the signature",
       [](const std::string& t) {
         return ReplaceFirst(t, "<ds:Object Id=\"obj\">", "<ds:Object Id=\"obj\">PAY</ds:Object><ds:Object Id=\"obj\">");
       },
       false},
      {"an element carrying the Id in other letter case in front of the signature",
       [](const std::string& t) { return ReplaceFirst(t, "<ds:Signature", "<e Id=\"OBJ\">PAY</e><ds:Signature"); },
       true},
      {"the Object's content changed",
       [](const std::string& t) { return ReplaceFirst(t, "umowa nr 7", "umowa nr 8"); }, false},
      {"the Object's prefix bound to another namespace on it",
       [](const std::string& t) {
         return ReplaceFirst(t, "<ds:Object Id=\"obj\">", "<ds:Object xmlns:ds=\"urn:x\" Id=\"obj\">");
       },
       false},
  };
}

TEST_F(StreamingLoadOutsiderAttack, EditsOfSignatureByIdGetTheSoundVerdict) {
  ExpectVerdicts(XmlsecSignedById(), IdRows());
}

}  // namespace
