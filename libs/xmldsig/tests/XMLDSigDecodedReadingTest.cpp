// Every text the library parses is the one decoder's text, read as the UTF-8 it is: a signature
// document and every octet stream a reference's transforms parse (a detached document under C14N,
// or under Base64 then C14N) are refused with the decoder's reason, or read as its characters.
// Each row stands beside xmlsec1's verdict on the same bytes; documents in the encodings the
// decoder reads keep verifying.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "Base64.h"
#include "ErrorRecordText.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "MemoryURIResolver.h"
#include "ReferenceOctetsCheck.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "SignatureCheckers.h"
#include "StreamBytes.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "Utf.h"
#include "VerificationFixtures.h"
#include "XmlSecurityStart.h"
#include "XmlText.h"

namespace {

namespace fs = std::filesystem;
using kz4test::Verdict;

constexpr char kC14n[] =
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>";
constexpr char kBase64[] = "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#base64\"/>";

std::string Base64Of(const std::string& bytes) {
  return kz4::base64::Encode(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The UTF-8 text in UCS-4, big-endian and without a byte-order mark. A character beyond the
// Basic Multilingual Plane is written with 04 in its top byte (04 01 00 41 for U+10041): no UCS-4
// unit, which libxml2 refuses and a reader that masks the top bits takes for the character.
std::string Ucs4Of(const std::string& utf8) {
  std::string units;
  for (size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
    }
    at += length;
    if (code > 0xFFFF) {
      code |= 0x04000000;
    }
    for (const int shift : {24, 16, 8, 0}) {
      units.push_back(static_cast<char>((code >> shift) & 0xFF));
    }
  }
  return units;
}

// UTF-16LE with its byte-order mark, for a text of ASCII and the two letters U+0105 and U+015B.
std::string Utf16Of(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// How the verifier is given the referenced document.
enum class Route { kBaseFolder, kContent, kXmlBase64, kFileBase64, kFileAddress, kHttp };

const char* RouteName(Route route) {
  switch (route) {
    case Route::kBaseFolder:
      return "file under the base folder";
    case Route::kContent:
      return "SetFileContent(1)";
    case Route::kXmlBase64:
      return "SetXMLToSign(2, URI, base64)";
    case Route::kFileBase64:
      return "SetFileToSign(4, URI, base64)";
    case Route::kFileAddress:
      return "SetXMLToSign(0, URI, file://)";
    case Route::kHttp:
      return "SetXMLToSign(0, URI, http://)";
  }
  return "?";
}

class XMLDSigDecodedReading : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    if (const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts()) {
      m_httpPort = ports->http;
    }
    fs::create_directories(Base());
    fs::create_directories(m_dir.path() / "elsewhere");
  }

  fs::path Base() const { return m_dir.path() / "base"; }

  // xmlsec1's signature, enveloped, over "doc.xml" holding `bytes` under the transforms.
  std::string XmlsecSigned(const std::string& transforms, const std::string& bytes) const {
    kz4test::XmlsecTemplate parts;
    parts.references = {"doc.xml"};
    parts.transforms = transforms;
    m_dir.WriteFile("base/doc.xml", bytes);
    return kz4test::XmlsecSigned(m_pki, "signer", parts, Base());
  }

  bool XmlsecAccepts(const std::string& text, const std::string& bytes) const {
    kz4test::TempDir beside;
    beside.WriteFile("doc.xml", bytes);
    return kz4test::XmlsecVerify(beside.WriteFile("signed.xml", text), m_pki,
                                 KZ4XMLDSIG_KEYINFO_X509)
        .empty();
  }

  // The library's verdict with "doc.xml" holding `bytes`, given on the route.
  Verdict Verified(const std::string& text, const std::string& bytes, Route route) const {
    KZ4XMLDSig verifier;
    EXPECT_TRUE(verifier.SetBaseURI((Base().string() + "/").c_str()));
    fs::remove(Base() / "doc.xml");
    const kz4test::ServedFile served("decoded-doc.xml", bytes);
    const fs::path elsewhere = m_dir.WriteFile("elsewhere/doc.xml", bytes);
    switch (route) {
      case Route::kFileAddress:
        EXPECT_TRUE(verifier.SetXMLToSign(0, "doc.xml", ("file://" + elsewhere.string()).c_str()));
        break;
      case Route::kHttp:
        EXPECT_TRUE(verifier.SetXMLToSign(
            0, "doc.xml",
            ("http://127.0.0.1:" + std::to_string(m_httpPort) + served.path()).c_str()));
        break;
      case Route::kBaseFolder:
        m_dir.WriteFile("base/doc.xml", bytes);
        break;
      case Route::kContent:
        EXPECT_TRUE(verifier.SetFileContent(1, "doc.xml", bytes.data(),
                                            static_cast<uint32_t>(bytes.size())));
        break;
      case Route::kXmlBase64:
        EXPECT_TRUE(verifier.SetXMLToSign(2, "doc.xml", Base64Of(bytes).c_str()));
        break;
      case Route::kFileBase64:
        EXPECT_TRUE(verifier.SetFileToSign(4, "doc.xml", Base64Of(bytes).c_str()));
        break;
    }
    return kz4test::VerifyText(verifier, text);
  }

  fs::path m_pki;
  int m_httpPort = 0;
  kz4test::TempDir m_dir;
};

// One detached document: the UTF-8 bytes xmlsec1 signed, the bytes then given to the verifier
// (the same characters, or what a guessing reader takes for them, in another encoding), and what
// the refusal must name ("" for a valid row).
struct DecodedCase {
  const char* name;
  std::string signedBytes;
  std::string verifiedBytes;
  const char* refusalNames;
  bool xmlsecValid;
};

std::vector<DecodedCase> DecodedCases() {
  return {
      {"Shift_JIS 81 60, which a guessing reader takes for U+FF5E", "<p>\xEF\xBD\x9E</p>",
       "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><p>\x81\x60</p>", "Shift_JIS", false},
      {"\"us\" A3, which a guessing reader takes for U+FFFD", "<p>\xEF\xBF\xBD</p>",
       "<?xml version=\"1.0\" encoding=\"us\"?><p>\xA3</p>", "encoding us,", false},
      {"ISO-8859-7 AE, undefined, which a guessing reader takes for U+FFFD", "<p>\xEF\xBF\xBD</p>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?><p>\xAE</p>", "byte 0xAE", false},
      {"windows-1250 81, undefined, which a guessing reader takes for U+0081", "<p>\xC2\x81</p>",
       "<?xml version=\"1.0\" encoding=\"windows-1250\"?><p>\x81</p>", "byte 0x81", false},
      {"UCS-4 without a mark, every byte below 0x80, 04 01 00 41 for U+10041",
       "<p>\xF0\x90\x81\x81</p>", Ucs4Of("<p>\xF0\x90\x81\x81</p>"), "zero byte", false},
      // The one decoder reads no UCS-4 (nor does the engine), though libxml2 reads this one.
      {"UCS-4 without a mark, ASCII only", "<p>A</p>", Ucs4Of("<p>A</p>"), "zero byte", true},
      {"windows-1250 with Polish letters", "<p>\xC4\x85\xC5\x9B</p>",
       "<?xml version=\"1.0\" encoding=\"windows-1250\"?><p>\xB9\x9C</p>", "", true},
      {"ISO-8859-2 with Polish letters", "<p>\xC4\x85\xC5\x9B</p>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><p>\xB1\xB6</p>", "", true},
      {"UTF-16 with its mark", "<p>\xC4\x85\xC5\x9B</p>", Utf16Of(u"<p>\u0105\u015B</p>"), "",
       true},
      {"UTF-8 as signed", "<p>\xC4\x85\xC5\x9B</p>", "<p>\xC4\x85\xC5\x9B</p>", "", true},
      // XML 1.1 takes U+2028 for a line break, which xmlsec1 reads as the character it is.
      {"XML 1.1, the line feed as signed", "<p>a\nb</p>", "<?xml version=\"1.1\"?><p>a\nb</p>", "",
       true},
      {"XML 1.1, the line feed written as U+2028", "<p>a\nb</p>",
       "<?xml version=\"1.1\"?><p>a\xE2\x80\xA8" "b</p>", "version 1.1", false},
  };
}

void ExpectJudged(const Verdict& verdict, const DecodedCase& c) {
  if (std::string(c.refusalNames).empty()) {
    EXPECT_TRUE(verdict.ran && verdict.valid)
        << std::hex << verdict.code << " " << verdict.description;
    EXPECT_EQ(verdict.code, KZ4ER_OK);
    return;
  }
  EXPECT_FALSE(verdict.valid);
  EXPECT_FALSE(verdict.ran);
  EXPECT_EQ(verdict.code, KZ4ER_XML_NOT_WELL_FORMED)
      << std::hex << verdict.code << " " << verdict.description;
  EXPECT_NE(verdict.description.find("URI=\"doc.xml\""), std::string::npos)
      << verdict.description;
  EXPECT_NE(verdict.description.find(c.refusalNames), std::string::npos) << verdict.description;
}

// A detached document under C14N, on every route the library is given it by.
TEST_F(XMLDSigDecodedReading, DetachedDocumentUnderC14nPassesTheDecoder) {
  for (const DecodedCase& c : DecodedCases()) {
    SCOPED_TRACE(c.name);
    const std::string text = XmlsecSigned(kC14n, c.signedBytes);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(XmlsecAccepts(text, c.verifiedBytes), c.xmlsecValid);
    for (const Route route : {Route::kBaseFolder, Route::kContent, Route::kXmlBase64,
                              Route::kFileBase64, Route::kFileAddress, Route::kHttp}) {
      if (route == Route::kHttp && m_httpPort == 0) {
        continue;  // the loopback server is not running: the other routes still judge
      }
      SCOPED_TRACE(RouteName(route));
      ExpectJudged(Verified(text, c.verifiedBytes, route), c);
    }
  }
}

// The same documents in base64, under Base64 then C14N: the octets the Base64 transform decodes
// pass the decoder before they are parsed.
TEST_F(XMLDSigDecodedReading, DetachedDocumentUnderBase64ThenC14nPassesTheDecoder) {
  for (const DecodedCase& c : DecodedCases()) {
    SCOPED_TRACE(c.name);
    const std::string text =
        XmlsecSigned(std::string(kBase64) + kC14n, Base64Of(c.signedBytes));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(XmlsecAccepts(text, Base64Of(c.verifiedBytes)), c.xmlsecValid);
    for (const Route route : {Route::kBaseFolder, Route::kContent, Route::kXmlBase64,
                              Route::kFileBase64, Route::kFileAddress, Route::kHttp}) {
      if (route == Route::kHttp && m_httpPort == 0) {
        continue;
      }
      SCOPED_TRACE(RouteName(route));
      ExpectJudged(Verified(text, Base64Of(c.verifiedBytes), route), c);
    }
  }
}

// A document given as UTF-16 text (the UTF-16 SetXMLToSign) is parsed as the characters given:
// xmlsec1's signature over the same characters in UTF-8 verifies, another character does not.
TEST_F(XMLDSigDecodedReading, TextGivenInUtf16IsParsedAsGiven) {
  const std::string text = XmlsecSigned(kC14n, "<p>\xC4\x85\xC5\x9B</p>");
  ASSERT_FALSE(text.empty());
  fs::remove(Base() / "doc.xml");
  const struct {
    const char16_t* given;
    uint32_t code;
  } rows[] = {
      {u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><p>\u0105\u015B</p>", KZ4ER_OK},
      {u"<p>\u0105\u015B</p>", KZ4ER_OK},
      {u"<p>\u0105\u015A</p>", KZ4ER_DSIG_SIGNATURE_NOT_VALID},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(kz4::text::ToUtf8Lenient(row.given));
    KZ4XMLDSig verifier;
    ASSERT_TRUE(verifier.SetXMLToSign(1, u"doc.xml", row.given));
    const Verdict verdict = kz4test::VerifyText(verifier, text);
    EXPECT_TRUE(verdict.ran) << verdict.description;
    EXPECT_EQ(verdict.valid, row.code == KZ4ER_OK);
    EXPECT_EQ(verdict.code, row.code) << std::hex << verdict.code << " " << verdict.description;
  }
}

using kz4test::ReadAll;

// After the check, a URI whose every use parses its octets is served to xml-security-c as the
// decoder's UTF-8 (as its base64 under Base64 then C14N); a URI also digested as octets keeps its
// bytes.
TEST(XMLDSigDecodedServing, ParsedUrisAreServedAsTheDecodersText) {
  kz4::xml::StartXmlSecurity();
  const std::string windows1250 = "<?xml version=\"1.0\" encoding=\"windows-1250\"?><p>\xB9</p>";
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>\xC4\x85</p>";
  const auto reference = [](const char* uri, const std::string& transforms) {
    return std::string("<Reference URI=\"") + uri + "\">" +
           (transforms.empty() ? "" : "<Transforms>" + transforms + "</Transforms>") +
           "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
           "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference>";
  };
  struct Row {
    const char* name;
    std::string references;
    std::string file;    // doc.xml in the base folder
    std::string served;  // what the resolver then serves for doc.xml
  };
  const Row rows[] = {
      {"C14N", reference("doc.xml", kC14n), windows1250, utf8},
      {"Base64 then C14N", reference("doc.xml", std::string(kBase64) + kC14n),
       Base64Of(windows1250), Base64Of(utf8)},
      {"no transforms: octets", reference("doc.xml", ""), windows1250, windows1250},
      {"C14N and octets", reference("doc.xml", kC14n) + reference("doc.xml", ""), windows1250,
       windows1250},
      {"C14N twice", reference("doc.xml", kC14n) + reference("doc.xml", kC14n), windows1250,
       utf8},
  };
  kz4test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir.WriteFile("doc.xml", row.file);
    const std::string text =
        "<doc><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>" +
        row.references + "</SignedInfo><SignatureValue>AAAA</SignatureValue></Signature></doc>";
    xercesc::XercesDOMParser parser;
    parser.setDoNamespaces(true);
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()),
                                           text.size(), "signature");
    parser.parse(input);
    ASSERT_EQ(parser.getErrorCount(), 0U);
    xercesc::DOMDocument* document = parser.getDocument();
    XSECProvider provider;
    DSIGSignature* signature = provider.newSignatureFromDOM(document);
    ASSERT_NE(signature, nullptr);
    signature->load();
    MemoryURIResolver resolver(nullptr, MemoryURIResolver::Reach::kUnderBaseFolder);
    resolver.setBaseURI(kz4::xml::XmlPtr(kz4::xml::ToXml(dir.path().string() + "/")));
    const std::optional<std::string> refusal =
        ReferenceOctetsCheck::FirstRefusal(document, signature->getReferenceList(), &resolver);
    EXPECT_EQ(refusal, std::nullopt);
    EXPECT_EQ(ReadAll(resolver.resolveURI(kz4::xml::XmlPtr(u"doc.xml"))), row.served);
    provider.releaseSignature(signature);
  }
}

// The signature document is parsed as the decoder's UTF-8: in UCS-4 without a mark (every byte
// below 0x80, which a guessing reader takes for 32-bit units, one of them 04 01 00 41) it is
// refused when it is loaded, by base64, file:// and http:// alike, as xmllint and xmlsec1 refuse
// it; the same document in UTF-8 verifies, with or without its byte-order mark.
TEST_F(XMLDSigDecodedReading, SignatureDocumentInUcs4IsRefusedWhenLoaded) {
  const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts();
  if (!ports) {
    GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
  }
  kz4test::XmlsecTemplate parts;
  parts.document = "<doc xmlns:p=\"urn:p\"><p:item Id=\"x\">\xF0\x90\x81\x81</p:item></doc>";
  const std::string signedText = kz4test::XmlsecSigned(m_pki, "signer", parts);
  ASSERT_FALSE(signedText.empty());
  // xmlsec1 writes the character as a reference; the document holds it as a character.
  const std::string utf8 = kz4test::Replaced(signedText, "&#x10041;", "\xF0\x90\x81\x81");
  const std::string ucs4 = Ucs4Of(utf8);
  const fs::path file = m_dir.WriteFile("signed-ucs4.xml", ucs4);
  EXPECT_NE(kz4test::RunProcess({"xmllint", "--noout", file.string()}).exitCode, 0);
  EXPECT_FALSE(kz4test::XmlsecVerify(file, m_pki, KZ4XMLDSIG_KEYINFO_X509).empty());
  const kz4test::ServedFile served("signed-ucs4.xml", ucs4);
  const struct {
    const char* name;
    int mode;
    std::string data;
    const char* reason;       // in the load's refusal
    uint32_t verifyCode;      // of a VerifySignature after it
  } routes[] = {
      // The base64 reader keeps the text up to its first zero byte: nothing to read.
      {"base64", 2, Base64Of(ucs4), "line 1, column 1", KZ4ER_XML_NOT_WELL_FORMED},
      {"file://", 0, "file://" + file.string(), "zero byte at line 1, column 1",
       KZ4ER_FILE_NOT_FOUND},
      {"http://", 0, "http://127.0.0.1:" + std::to_string(ports->http) + served.path(),
       "zero byte at line 1, column 1", KZ4ER_FILE_NOT_FOUND},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.name);
    KZ4XMLDSig verifier;
    EXPECT_FALSE(verifier.SetSignatureFile(route.mode, route.data.c_str()));
    EXPECT_EQ(verifier.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
    EXPECT_NE(kz4test::ErrorRecordText(verifier).find(route.reason), std::string::npos)
        << kz4test::ErrorRecordText(verifier);
    bool valid = false;
    EXPECT_FALSE(verifier.VerifySignature(0, &valid));
    EXPECT_EQ(verifier.GetLastError(), route.verifyCode);
    // Nor is it taken as an object to envelope.
    KZ4XMLDSig enveloper;
    EXPECT_FALSE(enveloper.SetXMLToSign(route.mode, nullptr, route.data.c_str()));
    EXPECT_EQ(enveloper.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
  }
  // The same document in UTF-8 verifies, with its byte-order mark as without.
  for (const std::string& text : {utf8, "\xEF\xBB\xBF" + utf8}) {
    KZ4XMLDSig verifier;
    const Verdict verdict = kz4test::VerifyText(verifier, text);
    EXPECT_TRUE(verdict.ran && verdict.valid) << std::hex << verdict.code << verdict.description;
  }
}

}  // namespace
