// The library reads a signed document as a conforming XML reader reads it, never repaired:
// xmlsec1's genuine signatures, edited so that only a repair would read them, are refused when
// handed in as text, as base64 and by an http:// address, as xmlsec1 and xmllint refuse them;
// the originals verify on every route, and the count of signatures agrees with the verdict.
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
#include "TempDir.h"
#include "TestEnv.h"
#include "UnreadableEdits.h"
#include "VerificationFixtures.h"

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
      EXPECT_EQ(judged.count, 0);
    }
  }
}

}  // namespace
