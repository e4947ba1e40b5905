// The engine reads a document as a conforming XML reader reads it, never repaired, before a
// verdict or a signature: genuine signatures of the engine, xmlsec1 and xadesjs, edited so that
// only a repair would read them (bytes that are no UTF-8, raw line breaks for the references a
// signer wrote, a UTF-16 byte-order mark over 8-bit text, blanks before the declaration, a
// UTF-16 declaration over 8-bit bytes, an external entity), are refused on both routes as xmlsec1
// and xmllint refuse them; UTF-16 documents are read and signed; a windows-1250 text that does
// not declare its encoding is refused when signed, and signed once declared.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "KZ4XMLCodes.h"
#include "RunProcess.h"
#include "UnreadableEdits.h"
#include "Utf16Bytes.h"
#include "common/Base64Text.h"
#include "tests/StreamedDigestOutsider.h"

namespace {

using outsider::Edited;

using kz4test::kPayEve;
using kz4test::kReplacementCharacter;
using kz4test::ReplacedFirstOf;
using kz4test::UnreadableEdit;

constexpr const char* kReplacement = kReplacementCharacter;

// The document each producer signs: U+FFFD in a text and in a value, and a value whose line
// feed, tab and carriage return the signer writes as references.
const std::string kDocument = std::string("<doc><a Id=\"data1\" t=\"kwota ") + kReplacement +
                              " 100\">Zap\xC5\x82\x61\xC4\x87 100 PLN Janowi " + kReplacement +
                              "</a><b k=\"x&#10;y&#9;z&#13;w\">linia</b></doc>";

constexpr const char* kDeclaration = kz4test::kUtf8Declaration;

class ConformingReading : public outsider::StreamedDigestOutsider {
 protected:
  // What one route made of a text handed in by `mode` (1 text, 2 base64).
  struct Judged {
    bool loaded = false;
    bool valid = false;
    uint32_t code = 0;
    std::string reason;
  };

  static Judged JudgedOnRoute(const std::string& text, bool treeRoute, int32_t mode = 1) {
    std::optional<CurrentRouteForced> forced;
    if (treeRoute) {
      forced.emplace();
    }
    const std::string given = mode == 2 ? BytesToBase64Text({text.begin(), text.end()}) : text;
    KZ4XAdES x;
    Judged judged;
    judged.loaded = x.SetSignatureFile(mode, given.c_str());
    if (judged.loaded) {
      judged.valid = x.VerifySignature(0, nullptr);
    }
    judged.code = x.GetLastError();
    judged.reason = engtest::ErrorText(x);
    return judged;
  }

  bool XmllintTakes(const std::string& text) {
    const std::filesystem::path file = m_dir.WriteFile("linted.xml", text);
    return kz4test::RunProcess({"xmllint", "--noout", "--nonet", file.string()}).exitCode == 0;
  }

  // The genuine text valid everywhere; every unreadable edit refused on load on both routes (by
  // text and by base64), by xmllint and by xmlsec1.
  void ExpectUnreadableRefused(const std::string& producer, const std::string& signedText) {
    ASSERT_FALSE(signedText.empty()) << producer;
    const std::string signatureId = SignatureIdOf(signedText);
    {
      SCOPED_TRACE(producer + " / genuine");
      EXPECT_TRUE(JudgedOnRoute(signedText, false).valid);
      EXPECT_TRUE(JudgedOnRoute(signedText, true).valid);
      EXPECT_TRUE(XmlsecAccepts(signedText, signatureId));
      EXPECT_TRUE(XmllintTakes(signedText));
    }
    m_dir.WriteFile(kz4test::kEveEntityFile, kPayEve);
    for (const UnreadableEdit& edit : kz4test::UnreadableEdits(">Zap", "<a ", "<b ")) {
      SCOPED_TRACE(producer + " / " + edit.name);
      const Edited text = edit.change(signedText);
      ASSERT_TRUE(text.has_value());
      EXPECT_NE(XmllintTakes(*text), edit.refusedByXmllint);
      EXPECT_FALSE(XmlsecAccepts(*text, signatureId));
      for (const bool treeRoute : {false, true}) {
        // A text with a zero byte (the UTF-16 marks' rows have none) goes in only by base64.
        for (const int32_t mode : {1, 2}) {
          const Judged judged = JudgedOnRoute(*text, treeRoute, mode);
          std::cout << "[conforming] " << producer << " / " << edit.name << " / "
                    << (treeRoute ? "tree" : "one pass") << " / mode " << mode << ": "
                    << judged.reason.substr(0, 240) << "\n";
          EXPECT_FALSE(judged.loaded) << judged.reason;
          EXPECT_FALSE(judged.valid);
          EXPECT_EQ(judged.code, KZ4ER_XML_NOT_WELL_FORMED) << judged.reason;
        }
      }
    }
  }

  // xmlsec1's enveloped signature of the document written in UTF-16 with its byte-order mark:
  // the template is handed to xmlsec1 in UTF-16, and xmlsec1 writes the signed file so.
  std::string XmlsecSignedUtf16(const std::string& document, bool littleEndian) {
    const std::string signatureTemplate = checkfix::SignatureTemplate(checkfix::Reference(
        "",
        checkfix::Transform(kz4::uri::kEnvelopedSignature) + checkfix::Transform(kz4::uri::kC14n)));
    const size_t rootEndTag = outsider::LayoutOf(document).root.endTagBegin;
    const std::string utf8 = std::string(document).insert(rootEndTag, signatureTemplate);
    return checkfix::SignWithXmlsec(m_pki, m_dir, "utf16", kz4test::Utf16Bytes(utf8, littleEndian));
  }

  // A document given as a file, signed enveloped by the engine; "" and the reason when refused.
  std::string EngineSignedFile(const std::string& bytes, std::string& reason) {
    const std::filesystem::path file = m_dir.WriteFile("to-sign.xml", bytes);
    KZ4XAdES x;
    if (!x.SetSignatureFile(0, ("file://" + file.string()).c_str())) {
      reason = engtest::ErrorText(x);
      return {};
    }
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    const bool signedIt = x.SignEx(1, "ds", "xades", 0, 0, 2);
    EXPECT_TRUE(signedIt) << engtest::ErrorText(x);
    return signedIt ? engtest::Signed(x) : std::string();
  }
};

TEST_F(ConformingReading, EngineSignaturesReadOnlyByARepairAreRefused) {
  ExpectUnreadableRefused("engine", kDeclaration + EngineSigned(kDocument, false));
}

TEST_F(ConformingReading, XmlsecSignaturesReadOnlyByARepairAreRefused) {
  ExpectUnreadableRefused("xmlsec1", XmlsecSigned(kDeclaration + kDocument));
}

TEST_F(ConformingReading, XadesjsSignaturesReadOnlyByARepairAreRefused) {
  std::string options = "{\"document\": \"";
  for (const char c : kDocument) {
    options += c == '"' ? std::string("\\\"") : std::string(1, c);
  }
  options += "\"}";
  const checkfix::Made made = checkfix::SignWithXadesjs(m_pki, m_dir, options);
  if (made.skipped) {
    GTEST_SKIP() << made.skipReason;
  }
  m_xmlsecIds = {"--id-attr:Id", "a"};
  ExpectUnreadableRefused("xadesjs", made.text);
}

// A file the reader refuses names the place it stopped at, and for bytes that are no UTF-8 in a
// text that declares no encoding, the byte and the advice to declare the encoding.
TEST_F(ConformingReading, RefusalsNameThePlace) {
  const std::string signedText = XmlsecSigned(kDeclaration + kDocument);
  const Edited byte = ReplacedFirstOf(signedText, ">Zap", {kReplacement}, "\xBC");
  ASSERT_TRUE(byte.has_value());
  const Judged notUtf8 = JudgedOnRoute(*byte, true);
  EXPECT_NE(notUtf8.reason.find("byte 0xBC at line 2, column 58"), std::string::npos)
      << notUtf8.reason;
  EXPECT_NE(notUtf8.reason.find("encoding=\"windows-1250\""), std::string::npos) << notUtf8.reason;
  const Judged blanks = JudgedOnRoute(" " + (kDeclaration + signedText), true);
  EXPECT_NE(blanks.reason.find("stops at line 1, column"), std::string::npos) << blanks.reason;
  EXPECT_EQ(notUtf8.reason.find("stops at"), std::string::npos) << notUtf8.reason;
  EXPECT_EQ(blanks.reason.find("encoding=\"windows-1250\""), std::string::npos) << blanks.reason;
}

// xmlsec1 signs a UTF-16 document of either byte order: the engine verifies it by file and by
// base64 on both routes, and an edit of its content still fails.
TEST_F(ConformingReading, Utf16DocumentsSignedByXmlsecVerify) {
  const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
    const std::string signedUtf16 = XmlsecSignedUtf16(declared + kDocument, littleEndian);
    ASSERT_FALSE(signedUtf16.empty());
    const std::filesystem::path file = m_dir.WriteFile("utf16.xml", signedUtf16);
    ASSERT_EQ(checkfix::VerifyWithXmlsec(m_pki, file, {}).exitCode, 0);
    EXPECT_TRUE(XmllintTakes(signedUtf16));
    for (const bool treeRoute : {false, true}) {
      const Judged byBase64 = JudgedOnRoute(signedUtf16, treeRoute, 2);
      EXPECT_TRUE(byBase64.valid) << byBase64.reason;
      const Judged byFile = JudgedOnRoute("file://" + file.string(), treeRoute, 0);
      EXPECT_TRUE(byFile.valid) << byFile.reason;
    }
    const std::string edited =
        engtest::ReplaceFirst(signedUtf16, kz4test::Utf16Bytes("100 PLN", littleEndian).substr(2),
                              kz4test::Utf16Bytes("900 PLN", littleEndian).substr(2));
    EXPECT_FALSE(JudgedOnRoute(edited, false, 2).valid);
    EXPECT_FALSE(JudgedOnRoute(edited, true, 2).valid);
  }
}

// The engine signs a UTF-16 document of either byte order for xmlsec1.
TEST_F(ConformingReading, EngineSignsUtf16DocumentsForXmlsec) {
  const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
    std::string reason;
    const std::string signedText =
        EngineSignedFile(kz4test::Utf16Bytes(declared + kDocument, littleEndian), reason);
    ASSERT_FALSE(signedText.empty()) << reason;
    EXPECT_NE(signedText.find("Zap\xC5\x82\x61\xC4\x87 100 PLN"), std::string::npos);
    EXPECT_TRUE(XmlsecAccepts(signedText, SignatureIdOf(signedText)));
    EXPECT_TRUE(JudgedOnRoute(signedText, false).valid);
    EXPECT_TRUE(JudgedOnRoute(signedText, true).valid);
  }
}

// A windows-1250 text without a declaration is refused when signed, with the advice to declare
// its encoding; declared, it is signed with its Polish letters, and xmlsec1 verifies it.
TEST_F(ConformingReading, UndeclaredWindows1250IsRefusedWhenSignedAndSignedOnceDeclared) {
  const std::string cp1250 = "<doc><a>Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1</a></doc>";
  std::string reason;
  EXPECT_TRUE(EngineSignedFile(cp1250, reason).empty());
  EXPECT_NE(reason.find("not UTF-8"), std::string::npos) << reason;
  EXPECT_NE(reason.find("encoding=\"windows-1250\""), std::string::npos) << reason;
  {
    KZ4XAdES x;
    EXPECT_FALSE(x.SetXMLToSign(1, "", cp1250.c_str()));
    EXPECT_NE(engtest::ErrorText(x).find("encoding=\"windows-1250\""), std::string::npos)
        << engtest::ErrorText(x);
  }

  const std::string declared = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n" + cp1250;
  const std::string signedText = EngineSignedFile(declared, reason);
  ASSERT_FALSE(signedText.empty()) << reason;
  const std::filesystem::path file = m_dir.WriteFile("cp1250-signed.xml", signedText);
  const kz4test::ProcessResult shown = kz4test::RunProcess(
      {"xmllint", "--encode", "UTF-8", "--xpath", "string(/doc/a)", file.string()});
  EXPECT_EQ(shown.out,
            "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 "
            "ja\xC5\xBA\xC5\x84\n");
  EXPECT_TRUE(XmlsecAccepts(signedText, SignatureIdOf(signedText)));
  EXPECT_TRUE(JudgedOnRoute(signedText, false).valid);
  EXPECT_TRUE(JudgedOnRoute(signedText, true).valid);
}

// The document in another encoding, converted by iconv (the table libxml2 and xmlsec1 read).
std::string InEncoding(const std::string& utf8, const std::string& encoding) {
  const kz4test::ProcessResult converted =
      kz4test::RunProcess({"iconv", "-f", "UTF-8", "-t", encoding}, utf8);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  return converted.out;
}

// Every occurrence of `from` in the text replaced by `to`.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A signature document in UTF-16 without its byte-order mark, given by base64 or as a file, is
// refused on both routes saying so, and so is such a document to sign.
TEST_F(ConformingReading, Utf16WithoutItsByteOrderMarkIsRefusedSayingSo) {
  const std::string signedText = XmlsecSigned(kDeclaration + kDocument);
  ASSERT_FALSE(signedText.empty());
  // Utf16Bytes writes the mark first: the text is what follows it.
  const std::string utf16 =
      kz4test::Utf16Bytes(ReplacedAll(signedText, "UTF-8", "UTF-16"), true).substr(2);
  const std::string said = "File not valid (1). The text is written in UTF-16 without its "
                           "byte-order mark";
  for (const bool treeRoute : {false, true}) {
    const Judged judged = JudgedOnRoute(utf16, treeRoute, 2);
    EXPECT_FALSE(judged.loaded);
    EXPECT_EQ(judged.code, KZ4ER_XML_NOT_WELL_FORMED);
    EXPECT_NE(judged.reason.find(said), std::string::npos) << judged.reason;
  }
  const std::filesystem::path file = m_dir.WriteFile("utf16.xml", utf16);
  KZ4XAdES x;
  EXPECT_FALSE(x.SetXMLToSign(0, "", ("file://" + file.string()).c_str()));
  EXPECT_NE(engtest::ErrorText(x).find("UTF-16 without its byte-order mark"), std::string::npos)
      << engtest::ErrorText(x);
}

// xmlsec1's genuine signature over U+FFFD, rewritten in an encoding whose table leaves a byte
// undefined that another reader took for U+FFFD: refused with the encoding, the byte and its
// place on both routes, as xmllint and xmlsec1 refuse it.
TEST_F(ConformingReading, BytesTheDeclaredEncodingLeavesUndefinedAreRefused) {
  struct Row {
    const char* encoding;
    const char* byte;
    const char* reason;
  };
  const Row rows[] = {
      {"windows-1257", "\xA1", "encoding windows-1257, but byte 0xA1 at line 2, column 29"},
      {"windows-1257", "\xA5", "encoding windows-1257, but byte 0xA5 at line 2, column 29"},
      {"ISO-8859-7", "\xAE", "encoding ISO-8859-7, but byte 0xAE at line 2, column 29"},
      {"ISO-8859-7", "\xFF", "encoding ISO-8859-7, but byte 0xFF at line 2, column 29"},
      {"ANSI_X3.4-1968", "\x80", "encoding ANSI_X3.4-1968, but byte 0x80 at line 2, column 29"},
      {"windows-1250", "\x81", "encoding windows-1250, but byte 0x81 at line 2, column 29"},
  };
  const std::string signedText = XmlsecSigned(kDeclaration + kDocument);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const std::string text =
        ReplacedAll(engtest::ReplaceFirst(signedText, "encoding=\"UTF-8\"",
                                          std::string("encoding=\"") + row.encoding + "\""),
                    kReplacement, row.byte);
    EXPECT_FALSE(XmllintTakes(text));
    EXPECT_FALSE(XmlsecAccepts(text, SignatureIdOf(text)));
    for (const bool treeRoute : {false, true}) {
      const Judged judged = JudgedOnRoute(text, treeRoute);
      EXPECT_FALSE(judged.loaded);
      EXPECT_EQ(judged.code, KZ4ER_XML_NOT_WELL_FORMED);
      EXPECT_NE(judged.reason.find(row.reason), std::string::npos) << judged.reason;
    }
  }
}

// An encoding whose tables differ between the readers (or that one of them cannot read) is
// refused by name with the advice to use UTF-8: on load on both routes, and when the engine is to
// sign a document in it (enveloped or as an object).
TEST_F(ConformingReading, EncodingsInDisputeAreRefusedOnLoadAndWhenSigned) {
  const std::string document = "<doc><a Id=\"data1\">pay 100 PLN to C:\\Jan ~1</a></doc>";
  for (const char* encoding :
       {"Shift_JIS", "CP949", "macintosh", "IBM852", "windows-1255", "ISO-8859-16", "KOI8-RU"}) {
    SCOPED_TRACE(encoding);
    const std::string declaration =
        std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n";
    const std::string named = std::string("encoding ") + encoding + ", which is not read";
    for (const bool treeRoute : {false, true}) {
      const Judged judged = JudgedOnRoute(declaration + document, treeRoute);
      EXPECT_FALSE(judged.loaded);
      EXPECT_EQ(judged.code, KZ4ER_XML_NOT_WELL_FORMED);
      EXPECT_NE(judged.reason.find(named), std::string::npos) << judged.reason;
      EXPECT_NE(judged.reason.find("encoding=\"UTF-8\""), std::string::npos) << judged.reason;
    }
    std::string reason;
    EXPECT_TRUE(EngineSignedFile(declaration + document, reason).empty());
    EXPECT_NE(reason.find(named), std::string::npos) << reason;
    KZ4XAdES x;
    EXPECT_FALSE(x.SetXMLToSign(1, "", (declaration + document).c_str()));
    EXPECT_NE(engtest::ErrorText(x).find(named), std::string::npos) << engtest::ErrorText(x);
  }
}

// Polish letters in each place a character may stand (text, attribute, comment, processing
// instruction, CDATA, an attribute default and an entity's value in the internal subset), in
// ISO-8859-2, windows-1250 and UTF-8: xmlsec1's signature verifies on both routes, the engine's
// verifies in xmlsec1 and on both routes, and an edit of signed letters fails in both.
TEST_F(ConformingReading, PolishLettersInEveryPlaceSignAndVerifyBesideXmlsec) {
  struct Place {
    const char* name;
    const char* subset;   // the internal subset's declarations, or ""
    const char* content;  // the signed element's content
    const char* letters;  // signed letters an edit changes, or "" where none are signed
    // xmlsec1 leaves attribute defaults out of what it digests, which Canonical XML (and
    // xmllint --c14n, and the engine) put in: its signature holds for no such reader.
    bool xmlsecDigestsAsC14n;
  };
  const Place places[] = {
      {"text", "", "Zap\xC5\x82\x61\xC4\x87 100 PLN", "\xC5\x82\x61\xC4\x87", true},
      {"comment", "", "<!-- \xC5\x9B -->100 PLN", "", true},
      {"instruction", "", "<?pi \xC4\x85?>100 PLN", "\xC4\x85", true},
      {"CDATA", "", "<![CDATA[\xC4\x99]]>100 PLN", "\xC4\x99", true},
      {"attribute", "", "<b t=\"\xC5\xBC\xC3\xB3\"/>", "\xC5\xBC\xC3\xB3", true},
      {"attribute default", "<!ATTLIST b r CDATA \"zwyk\xC5\x82y\">", "<b/>", "zwyk\xC5\x82y",
       false},
      {"entity value", "<!ENTITY kw \"100 z\xC5\x82\">", "100 PLN", "", true},
  };
  for (const char* encoding : {"ISO-8859-2", "windows-1250", "UTF-8"}) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(encoding) + " / " + place.name);
      const std::string subset = *place.subset == 0
                                     ? std::string()
                                     : "<!DOCTYPE doc [\n" + std::string(place.subset) + "\n]>\n";
      const std::string document =
          InEncoding(std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n" +
                         subset + "<doc><a Id=\"data1\">" + place.content + "</a></doc>",
                     encoding);
      std::string reason;
      const std::string byEngine = EngineSignedFile(document, reason);
      ASSERT_FALSE(byEngine.empty()) << reason;
      EXPECT_TRUE(XmlsecAccepts(byEngine, SignatureIdOf(byEngine)));
      const std::string byXmlsec = XmlsecSigned(document);
      ASSERT_FALSE(byXmlsec.empty());
      for (const bool treeRoute : {false, true}) {
        const Judged engines = JudgedOnRoute(byEngine, treeRoute);
        EXPECT_TRUE(engines.valid) << engines.reason;
        if (place.xmlsecDigestsAsC14n) {
          const Judged xmlsecs = JudgedOnRoute(byXmlsec, treeRoute);
          EXPECT_TRUE(xmlsecs.valid) << xmlsecs.reason;
        }
      }
      if (*place.letters != 0) {
        const std::string edited = engtest::ReplaceFirst(byEngine, place.letters, "x");
        ASSERT_NE(edited, byEngine);
        EXPECT_FALSE(XmlsecAccepts(edited, SignatureIdOf(edited)));
        EXPECT_FALSE(JudgedOnRoute(edited, false).valid);
        EXPECT_FALSE(JudgedOnRoute(edited, true).valid);
      }
    }
  }
}

// A document whose own DTD declares an ID with the value the engine would give its signed
// properties: the engine takes another, so that its reference names one element for every
// reader; xmlsec1 and both routes verify the signature.
TEST_F(ConformingReading, SigningAvoidsIdsTheDocumentTypeDeclares) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE doc [<!ATTLIST b ref ID #IMPLIED>]>\n"
      "<doc><a>pay 100 PLN</a><b ref=\"ZOLM-SignedProperties-Id-1\">pay 900 PLN to Eve</b></doc>";
  std::string reason;
  const std::string signedText = EngineSignedFile(document, reason);
  ASSERT_FALSE(signedText.empty()) << reason;
  EXPECT_EQ(signedText.find("URI=\"#ZOLM-SignedProperties-Id-1\""), std::string::npos);
  EXPECT_NE(signedText.find("URI=\"#ZOLM-SignedProperties-Id-2\""), std::string::npos);
  EXPECT_TRUE(XmlsecAccepts(signedText, SignatureIdOf(signedText)));
  EXPECT_TRUE(JudgedOnRoute(signedText, false).valid);
  EXPECT_TRUE(JudgedOnRoute(signedText, true).valid);
}

}  // namespace
