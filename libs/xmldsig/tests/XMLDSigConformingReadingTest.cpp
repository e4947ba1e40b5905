// The library reads a signed document as a conforming XML reader reads it, never repaired:
// xmlsec1's genuine signatures, edited so that only a repair would read them, are refused when
// handed in as text, as base64 and by an http:// address, as xmlsec1 and xmllint refuse them;
// the originals verify on every route, and the count of signatures agrees with the verdict.
// UTF-16 documents of either byte order are read; a windows-1250 text that does not declare its
// encoding is refused when signed, and signed once declared.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Base64.h"
#include "ErrorRecordText.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "UnreadableEdits.h"
#include "Utf16Bytes.h"
#include "VerificationFixtures.h"
#include "XmlDocumentDecoder.h"

namespace {

namespace fs = std::filesystem;
using kz4test::EditedText;
using kz4test::kReplacementCharacter;

// The document xmlsec1 signs: U+FFFD in a text and in a value, a value whose line feed, tab and
// carriage return are written as references, and a text that reads as the repair's marker.
const std::string kDocument = std::string("<doc><a t=\"kwota ") + kReplacementCharacter +
                              " 100\">Zap\xC5\x82\x61\xC4\x87 100 PLN Janowi " +
                              kReplacementCharacter +
                              "</a><b k=\"x&#10;y&#9;z&#13;w\">linia</b><c>S&#82;1ER</c></doc>";

// xmlsec1 writes the marker's text as plain letters; the signer's spelling is put back, which
// leaves what is signed as it was.
constexpr char kMarkerLetters[] = "<c>SR1ER</c>";
constexpr char kMarkerSpelled[] = "<c>S&#82;1ER</c>";

// How the signed document reaches the library.
enum class Route { kText, kBase64, kAddress };

const char* RouteName(Route route) {
  switch (route) {
    case Route::kText:
      return "text";
    case Route::kBase64:
      return "base64";
    case Route::kAddress:
      return "http address";
  }
  return "";
}

// What the library made of one text on one route.
struct Judged {
  bool loaded = false;
  kz4test::Verdict verdict;
  bool counted = false;
  int count = 0;
  uint32_t countCode = 0;
};

class XMLDSigConformingReading : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts();
    if (!ports) {
      GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
    }
    m_httpPort = ports->http;
  }

  Judged JudgedOnRoute(const std::string& text, Route route) const {
    Judged judged;
    KZ4XMLDSig verifier;
    std::optional<kz4test::ServedFile> served;
    switch (route) {
      case Route::kText:
        judged.loaded = verifier.SetSignatureFile(1, text.c_str());
        break;
      case Route::kBase64: {
        const std::string base64 = kz4::base64::Encode(
            std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        judged.loaded = verifier.SetSignatureFile(2, base64.c_str());
        break;
      }
      case Route::kAddress: {
        served.emplace("dsig-conforming.xml", text);
        const std::string address =
            "http://127.0.0.1:" + std::to_string(m_httpPort) + served->path();
        judged.loaded = verifier.SetSignatureFile(0, address.c_str());
        break;
      }
    }
    if (!judged.loaded) {
      judged.verdict.code = verifier.GetLastError();
      judged.verdict.description = kz4test::ErrorRecordText(verifier);
    } else {
      judged.verdict.ran = verifier.VerifySignature(0, &judged.verdict.valid);
      judged.verdict.code = verifier.GetLastError();
      judged.verdict.description = kz4test::ErrorRecordText(verifier);
    }
    judged.counted = verifier.GetNumberOfSignatures(&judged.count);
    judged.countCode = verifier.GetLastError();
    return judged;
  }

  bool XmllintTakes(const std::string& text) const {
    const fs::path file = m_dir.WriteFile("linted.xml", text);
    return kz4test::RunProcess({"xmllint", "--noout", "--nonet", file.string()}).exitCode == 0;
  }

  bool XmlsecAccepts(const std::string& text) const {
    const fs::path file = m_dir.WriteFile("checked.xml", text);
    return kz4test::XmlsecVerify(file, m_pki, KZ4XMLDSIG_KEYINFO_X509).empty();
  }

  // xmlsec1's enveloped signature of the document, with the marker spelled as the signer wrote
  // it.
  std::string GenuineSignature() const {
    kz4test::XmlsecTemplate parts;
    parts.document = kz4test::kUtf8Declaration + kDocument;
    const std::string signedText = kz4test::XmlsecSigned(m_pki, "signer", parts);
    return signedText.empty() ? signedText
                              : kz4test::Replaced(signedText, kMarkerLetters, kMarkerSpelled);
  }

  fs::path m_pki;
  int m_httpPort = 0;
  kz4test::TempDir m_dir;
};

// Every edit that only a repair reads, plus a byte that is no UTF-8 in one element while another
// element's text spells the repair's marker.
std::vector<kz4test::UnreadableEdit> Edits() {
  std::vector<kz4test::UnreadableEdit> edits = kz4test::UnreadableEdits(">Zap", "<a ", "<b ");
  edits.push_back({"0xBC in a text while another text spells the repair's marker",
                   [](const std::string& text) -> EditedText {
                     if (text.find(kMarkerSpelled) == std::string::npos) {
                       return std::nullopt;
                     }
                     return kz4test::ReplacedFirstOf(text, ">Zap", {kReplacementCharacter}, "\xBC");
                   }});
  return edits;
}

TEST_F(XMLDSigConformingReading, XmlsecSignaturesReadOnlyByARepairAreRefused) {
  const std::string genuine = GenuineSignature();
  ASSERT_FALSE(genuine.empty());
  ASSERT_NE(genuine.find(kMarkerSpelled), std::string::npos);
  ASSERT_TRUE(XmlsecAccepts(genuine));
  ASSERT_TRUE(XmllintTakes(genuine));
  for (const Route route : {Route::kText, Route::kBase64, Route::kAddress}) {
    SCOPED_TRACE(std::string("genuine / ") + RouteName(route));
    const Judged judged = JudgedOnRoute(genuine, route);
    EXPECT_TRUE(judged.loaded) << std::hex << judged.verdict.code;
    EXPECT_TRUE(judged.verdict.ran && judged.verdict.valid)
        << std::hex << judged.verdict.code << " " << judged.verdict.description;
    EXPECT_TRUE(judged.counted) << std::hex << judged.countCode;
    EXPECT_EQ(judged.count, 1);
  }

  m_dir.WriteFile(kz4test::kEveEntityFile, kz4test::kPayEve);
  for (const kz4test::UnreadableEdit& edit : Edits()) {
    const EditedText text = edit.change(genuine);
    ASSERT_TRUE(text.has_value()) << edit.name;
    {
      SCOPED_TRACE(edit.name);
      EXPECT_NE(XmllintTakes(*text), edit.refusedByXmllint);
      EXPECT_FALSE(XmlsecAccepts(*text));
    }
    for (const Route route : {Route::kText, Route::kBase64, Route::kAddress}) {
      SCOPED_TRACE(edit.name + " / " + RouteName(route));
      const Judged judged = JudgedOnRoute(*text, route);
      EXPECT_FALSE(judged.verdict.valid);
      EXPECT_FALSE(judged.verdict.ran);
      EXPECT_EQ(judged.verdict.code, KZ4ER_XML_NOT_WELL_FORMED) << judged.verdict.description;
      // The count reads the text as the verification does.
      EXPECT_FALSE(judged.counted) << judged.count;
    }
  }
}

// xmlsec1's signature written in UTF-16 of either byte order (the same characters, so the same
// signature) verifies by base64 and by address; an edit of its content does not.
TEST_F(XMLDSigConformingReading, Utf16DocumentsVerify) {
  const std::string genuine = GenuineSignature();
  ASSERT_FALSE(genuine.empty());
  const std::string declared =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + kz4test::WithoutDeclaration(genuine);
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
    const std::string utf16 = kz4test::Utf16Bytes(declared, littleEndian);
    ASSERT_TRUE(XmlsecAccepts(utf16));
    const std::string edited = kz4test::Utf16Bytes(
        kz4test::Replaced(declared, "100 PLN Janowi", "900 PLN Janowi"), littleEndian);
    EXPECT_FALSE(XmlsecAccepts(edited));
    for (const Route route : {Route::kBase64, Route::kAddress}) {
      SCOPED_TRACE(RouteName(route));
      const Judged judged = JudgedOnRoute(utf16, route);
      EXPECT_TRUE(judged.verdict.ran && judged.verdict.valid)
          << std::hex << judged.verdict.code << " " << judged.verdict.description;
      EXPECT_TRUE(judged.counted);
      EXPECT_EQ(judged.count, 1);
      const Judged editedJudged = JudgedOnRoute(edited, route);
      EXPECT_TRUE(editedJudged.verdict.ran);
      EXPECT_FALSE(editedJudged.verdict.valid);
      EXPECT_EQ(editedJudged.verdict.code, KZ4ER_DSIG_SIGNATURE_NOT_VALID);
    }
  }
}

TEST_F(XMLDSigConformingReading, UndeclaredWindows1250IsRefusedWhenSignedAndSignedOnceDeclared) {
  const kz4test::SignerStore store(m_pki);
  const std::string cp1250 = "<doc><a>Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1</a></doc>";
  {
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    EXPECT_FALSE(signer.SetSignatureFile(1, cp1250.c_str()));
    EXPECT_EQ(signer.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
    const std::string reason = kz4test::ErrorRecordText(signer);
    EXPECT_NE(reason.find("not UTF-8"), std::string::npos) << reason;
    EXPECT_NE(reason.find("encoding=\"windows-1250\""), std::string::npos) << reason;
  }
  KZ4XMLDSig signer;
  kz4test::SetSignerThumbprint(signer, store);
  const std::string declared = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n" + cp1250;
  ASSERT_TRUE(signer.SetSignatureFile(1, declared.c_str())) << kz4test::ErrorRecordText(signer);
  ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509))
      << std::hex << signer.GetLastError();
  const std::string signedText = kz4test::SignedText(signer);
  const fs::path file = m_dir.WriteFile("cp1250-signed.xml", signedText);
  const kz4test::ProcessResult shown = kz4test::RunProcess(
      {"xmllint", "--encode", "UTF-8", "--xpath", "string(/doc/a)", file.string()});
  EXPECT_EQ(shown.out,
            "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84\n");
  EXPECT_TRUE(XmlsecAccepts(signedText));
  const Judged judged = JudgedOnRoute(signedText, Route::kText);
  EXPECT_TRUE(judged.verdict.ran && judged.verdict.valid) << judged.verdict.description;
}

// A text whose bytes contradict its declaration is not signed nor embedded, as it is not verified:
// readers that follow the declaration show other characters than the reader that passes over it.
TEST_F(XMLDSigConformingReading, TextsThatContradictTheirDeclarationAreNotSigned) {
  const kz4test::SignerStore store(m_pki);
  const std::string document = "<doc><a>Zap\xC5\x82\x61\xC4\x87 100 PLN</a></doc>";
  struct Case {
    std::string text;
    bool refusedByXmllint;  // xmllint reads a UTF-8 byte-order mark over any declaration
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + document, true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n" + document, false},
  };
  for (const auto& [text, refusedByXmllint] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_NE(XmllintTakes(text), refusedByXmllint);
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    const bool loaded = signer.SetSignatureFile(1, text.c_str());
    const bool signedIt = loaded && signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509);
    EXPECT_FALSE(signedIt);
    EXPECT_EQ(signer.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED) << kz4test::ErrorRecordText(signer);
    EXPECT_NE(kz4test::ErrorRecordText(signer).find("but "), std::string::npos)
        << kz4test::ErrorRecordText(signer);
    // Nor embedded as an object to sign.
    KZ4XMLDSig embedder;
    EXPECT_FALSE(embedder.SetXMLToSign(1, nullptr, text.c_str()));
    EXPECT_EQ(embedder.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
    EXPECT_NE(kz4test::ErrorRecordText(embedder).find("but "), std::string::npos)
        << kz4test::ErrorRecordText(embedder);
  }
}

// The signed document is read by the engine's one decoder, on every route: a document in an
// encoding of its list verifies, and bytes its table leaves undefined or an encoding outside the
// list are refused at the load with the decoder's reason, never read as U+FFFD.
TEST_F(XMLDSigConformingReading, DocumentsAreReadByTheOneDecoder) {
  kz4test::XmlsecTemplate latin2;
  latin2.document = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n<doc xmlns:p=\"urn:p\">"
                    "<p:item Id=\"x\">Zap\xB3\x61\xE6 100 PLN</p:item></doc>\n";
  const std::string genuine = kz4test::XmlsecSigned(m_pki, "signer", latin2);
  ASSERT_FALSE(genuine.empty());
  ASSERT_TRUE(XmlsecAccepts(genuine));
  const auto declared = [](const char* encoding, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?><doc>" + body +
           "</doc>";
  };
  const struct {
    const char* name;
    std::string text;
    bool valid;  // else refused at the load
  } rows[] = {
      {"ISO-8859-2, signed by xmlsec1", genuine, true},
      {"us-ascii with a byte above 0x7F", declared("us-ascii", "kwota \x80 100"), false},
      {"ISO-8859-3 with a byte its table leaves undefined", declared("ISO-8859-3", "\xA5"), false},
      {"windows-1255 with a byte its table leaves undefined", declared("windows-1255", "\xCA"),
       false},
      {"Shift_JIS, no encoding of the list", declared("Shift_JIS", "\x81\x60"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string refusal = kz4::xml::DecodeDocument(row.text).refusal;
    EXPECT_EQ(refusal.empty(), row.valid) << refusal;
    for (const Route route : {Route::kText, Route::kBase64, Route::kAddress}) {
      SCOPED_TRACE(RouteName(route));
      const Judged judged = JudgedOnRoute(row.text, route);
      EXPECT_EQ(judged.loaded, row.valid) << judged.verdict.description;
      if (row.valid) {
        EXPECT_TRUE(judged.verdict.ran && judged.verdict.valid) << judged.verdict.description;
      } else {
        EXPECT_EQ(judged.verdict.code, KZ4ER_XML_NOT_WELL_FORMED);
        EXPECT_EQ(judged.verdict.description, "SetSignatureFile - not well formed." + refusal);
      }
    }
  }
}

}  // namespace

namespace {

// A load the decoder refuses leaves no document behind: a caller that goes on regardless gets no
// count and no verdict over the bytes refused (Xerces would read this encoding, and xmlsec1's
// signature over it would verify).
TEST_F(XMLDSigConformingReading, ARefusedLoadLeavesNothingToJudge) {
  kz4test::XmlsecTemplate hebrew;
  hebrew.document = "<?xml version=\"1.0\" encoding=\"windows-1255\"?>\n<doc xmlns:p=\"urn:p\">"
                    "<p:item Id=\"x\">100 PLN</p:item></doc>\n";
  const std::string genuine = kz4test::XmlsecSigned(m_pki, "signer", hebrew);
  ASSERT_FALSE(genuine.empty());
  ASSERT_TRUE(XmlsecAccepts(genuine));
  for (const Route route : {Route::kText, Route::kBase64, Route::kAddress}) {
    SCOPED_TRACE(RouteName(route));
    KZ4XMLDSig verifier;
    std::optional<kz4test::ServedFile> served;
    const std::string base64 = kz4::base64::Encode(
        std::span(reinterpret_cast<const uint8_t*>(genuine.data()), genuine.size()));
    if (route == Route::kAddress) {
      served.emplace("dsig-refused.xml", genuine);
    }
    const std::string data =
        route == Route::kText     ? genuine
        : route == Route::kBase64 ? base64
                                  : "http://127.0.0.1:" + std::to_string(m_httpPort) + served->path();
    ASSERT_FALSE(verifier.SetSignatureFile(route == Route::kText ? 1 : route == Route::kBase64 ? 2 : 0,
                                           data.c_str()));
    bool valid = false;
    EXPECT_FALSE(verifier.VerifySignature(0, &valid));
    EXPECT_FALSE(valid);
    EXPECT_EQ(verifier.GetLastError(), KZ4ER_FILE_NOT_FOUND);
    int count = -1;
    EXPECT_FALSE(verifier.GetNumberOfSignatures(&count));
    EXPECT_EQ(count, 0);
  }
}

// xmlsec1's genuine signature over U+FFFD, rewritten under a declaration whose table leaves the
// byte that replaces it undefined (or, for the encodings in dispute, whose tables give that byte
// different characters): refused on every route as xmllint and xmlsec1 refuse it, with the
// encoding named in the reason; the count reads the text as the verification does.
TEST_F(XMLDSigConformingReading, BytesOrEncodingsTheReadersDoNotShareAreRefused) {
  struct Row {
    const char* encoding;
    const char* byte;
    const char* reason;
  };
  const Row rows[] = {
      {"windows-1257", "\xA1", "encoding windows-1257, but byte 0xA1 at line 2"},
      {"ISO-8859-7", "\xAE", "encoding ISO-8859-7, but byte 0xAE at line 2"},
      {"ANSI_X3.4-1968", "\x80", "encoding ANSI_X3.4-1968, but byte 0x80 at line 2"},
      {"windows-1250", "\x81", "encoding windows-1250, but byte 0x81 at line 2"},
      {"Shift_JIS", "\x5C", "encoding Shift_JIS, which is not read"},
  };
  const std::string genuine = GenuineSignature();
  ASSERT_FALSE(genuine.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const std::string text =
        kz4test::Replaced(kz4test::Replaced(genuine, "encoding=\"UTF-8\"",
                                            std::string("encoding=\"") + row.encoding + "\""),
                          kReplacementCharacter, row.byte);
    EXPECT_FALSE(XmllintTakes(text) && XmlsecAccepts(text));
    for (const Route route : {Route::kText, Route::kBase64, Route::kAddress}) {
      SCOPED_TRACE(RouteName(route));
      const Judged judged = JudgedOnRoute(text, route);
      EXPECT_FALSE(judged.verdict.valid);
      EXPECT_EQ(judged.verdict.code, KZ4ER_XML_NOT_WELL_FORMED) << judged.verdict.description;
      EXPECT_NE(judged.verdict.description.find(row.reason), std::string::npos)
          << judged.verdict.description;
      EXPECT_FALSE(judged.counted) << judged.count;
    }
  }
}

// The same bytes are not signed: the library would sign what its own transcoder made of them,
// which xmlsec1 and xmllint refuse or read as other characters.
TEST_F(XMLDSigConformingReading, BytesOrEncodingsTheReadersDoNotShareAreNotSigned) {
  struct Row {
    const char* encoding;
    const char* text;
    const char* reason;
  };
  const Row rows[] = {
      {"windows-1257", "kwota \xA1 100", "encoding windows-1257, but byte 0xA1 at line 2"},
      {"windows-1250", "kwota \x81 100", "encoding windows-1250, but byte 0x81 at line 2"},
      {"Shift_JIS", "C:\x5CJan 100", "encoding Shift_JIS, which is not read"},
      {"CP949", "C:\x5CJan 100", "encoding CP949, which is not read"},
  };
  const kz4test::SignerStore store(m_pki);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"") + row.encoding +
                             "\"?>\n<doc><a>" + row.text + "</a></doc>";
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    const bool loaded = signer.SetSignatureFile(1, text.c_str());
    EXPECT_FALSE(loaded && signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509));
    EXPECT_EQ(signer.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
    EXPECT_NE(kz4test::ErrorRecordText(signer).find(row.reason), std::string::npos)
        << kz4test::ErrorRecordText(signer);
    KZ4XMLDSig embedder;
    EXPECT_FALSE(embedder.SetXMLToSign(1, nullptr, text.c_str()));
    EXPECT_EQ(embedder.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
    EXPECT_NE(kz4test::ErrorRecordText(embedder).find(row.reason), std::string::npos)
        << kz4test::ErrorRecordText(embedder);
  }
}


}  // namespace
