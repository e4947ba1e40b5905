// Loading a signature document, handing it out again and parsing it for editing.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/CurrentRouteForced.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "KZ4XMLCodes.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "tests/SignatureFixtures.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

using Access = KZ4XAdESTestAccess;

// This exact text opens the stored document whenever the input counted as having a declaration,
// whatever version or encoding line the input itself carried. It also serves as a plain prefix for
// inputs built in the outside-the-root cases.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string ErrorText(KZ4XAdES& x) {
  uint32_t size = 0;
  if (x.GetLastErrorDescription(&size, nullptr) != 1) {
    return "<none>";
  }
  std::string text(size, '\0');
  x.GetLastErrorDescription(&size, text.data());
  // The size of a description counts its terminator, so one character is dropped here. GetSigned
  // counts differently: its size leaves the terminator out, which is why Signed adds one instead.
  text.resize(size - 1);
  return text;
}

// The document as GetSigned hands it out in mode 1 (empty when it refuses).
std::string Signed(KZ4XAdES& x) {
  uint32_t size = 0;
  // The null buffer makes this a pure size query. A refusal ends here with an empty string, and
  // the refused call has by then replaced the last error, so callers look at GetLastError before
  // they call this helper.
  if (!x.GetSigned(nullptr, &size, 1)) {
    return {};
  }
  // One byte more than the reported size leaves room for the terminator. The filler is not zero,
  // so the check of text[size] below passes only if GetSigned wrote that terminator itself.
  std::string text(size + 1, '\x7f');
  EXPECT_TRUE(x.GetSigned(text.data(), &size, 1));
  EXPECT_EQ(text[size], '\0');
  text.resize(size);
  return text;
}

// One input with the text expected back after loading. The first test compares with the stored
// text; the second uses the input alone and compares the output with itself.
struct LoadCase {
  const char* name;
  const char* input;
  const char* stored;  // what GetSigned hands out
  bool declaration;    // whether the input counts as beginning with an XML declaration
};

// The stored text is close to canonical XML with a fixed declaration in front. In the second row
// the line break after the declaration goes, CR LF inside the element becomes LF, b moves before
// z, single quotes become double and <b/> becomes <b></b>. In the last row the comment before the
// root and the instruction after it are set off by one line feed each. A stored text begins with
// the declaration exactly in the rows whose flag is true.
const LoadCase kLoadCases[] = {
    {"no declaration", "<a><b x=\"1\">t</b></a>", "<a><b x=\"1\">t</b></a>", false},
    {"other encoding, CR LF, attribute order, empty tag",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n<a  z='2' b=\"1\"><b/>\r\n</a>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"1\" z=\"2\"><b></b>\n</a>", true},
    {"escapes in content and attributes", "<a t=\"&lt;&quot;\">x &amp; y &lt; &gt;</a>",
     "<a t=\"&lt;&quot;\">x &amp; y &lt; &gt;</a>", false},
    {"UTF-8 content", "<?xml version=\"1.0\"?>\n<a>Zażółć gęślą</a>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Zażółć gęślą</a>", true},
    {"comments and references keep their canonical form",
     "<a t=\"&#13;&#10;\"><!-- x &amp; y --><b>&amp;&#13;</b></a>",
     "<a t=\"&#xD;&#xA;\"><!-- x &amp; y --><b>&amp;&#xD;</b></a>", false},
    {"superfluous empty default declaration kept", "<a xmlns=\"\"><b/></a>",
     "<a xmlns=\"\"><b></b></a>", false},
    {"nodes outside the root element", "<?xml version=\"1.0\"?><!--c--><a/><?p d?>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--c-->\n<a></a>\n<?p d?>", true},
};

TEST(KZ4XAdESDocumentLoad, StoresTheReserialisedText) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.input));
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    // The flag is read apart from the text because a later SetSignatureFile2 relies on it; a text
    // that merely looked right would not show that the choice was remembered.
    EXPECT_EQ(Access::HasXmlDeclaration(x), c.declaration);
    // This comes after the error checks, since the GetSigned calls inside the helper may change
    // the last error.
    EXPECT_EQ(Signed(x), c.stored);
  }
}

// Stability matters because a signature covers the bytes derived from this text: if a second load
// changed them again, repeated editing could drift away from what was signed.
TEST(KZ4XAdESDocumentLoad, LoadSaveLoadSaveIsByteStable) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES first;
    ASSERT_TRUE(first.SetSignatureFile(1, c.input));
    // The first output becomes both the next input and the expectation, so this test holds even if
    // the exact form in the table were to change.
    const std::string saved = Signed(first);
    KZ4XAdES second;
    ASSERT_TRUE(second.SetSignatureFile(1, saved.c_str()));
    EXPECT_EQ(Signed(second), saved);
    // Reloading into the same object, as the extending members do, changes nothing either.
    ASSERT_TRUE(second.SetSignatureFile2(1, saved.c_str()));
    EXPECT_EQ(Signed(second), saved);
  }
}

// Modes 2 and 4 both take base64 text. The mode 4 source is broken by CR LF after 28 characters,
// which is a whole number of four-character groups, so the decoder has to pass over line breaks
// between groups.
TEST(KZ4XAdESDocumentLoad, Base64SourceModes) {
  // "<a>b</a>" and "<?xml version=\"1.0\"?><r/>" in base64.
  const struct {
    int32_t mode;
    const char* source;
    const char* stored;
  } rows[] = {
      {2, "PGE+YjwvYT4=", "<a>b</a>"},
      {4, "PD94bWwgdmVyc2lvbj0iMS4wIj8+\r\nPHIvPg==",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r></r>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(row.mode, row.source));
    EXPECT_EQ(Signed(x), row.stored);
  }
}

// In mode 0 the source is an address to read from and not the document itself.
TEST(KZ4XAdESDocumentLoad, FromAnAddress) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string text = "<?xml version=\"1.0\"?><a><!--c--><b x='1'/></a>";
  const std::string stored =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><!--c--><b x=\"1\"></b></a>";
  kz4test::TempDir dir;
  const std::string file = dir.WriteFile("sig.xml", text).string();
  const kz4test::ServedFile served("sig.xml", text);
  // The file and the served copy hold the same bytes, so one expected text fits both addresses.
  // The temporary directory and the server object are declared outside the loop because they must
  // still exist while each address is read.
  for (const std::string& address :
       {"file://" + file, "http://127.0.0.1:" + std::to_string(ports.http) + served.path()}) {
    SCOPED_TRACE(address);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(0, address.c_str()));
    EXPECT_EQ(Signed(x), stored);
  }
}

// SetSignatureFile decides from its input whether a declaration is written, while
// SetSignatureFile2 replaces the content and keeps that decision. So <a/> followed by a reload
// that has a declaration gives plain <b></b>, and the reverse order gives <b></b> with the
// declaration in front.
TEST(KZ4XAdESDocumentLoad, SecondFormKeepsTheDeclarationChoice) {
  const struct {
    const char* name;
    const char* first;
    const char* reload;
    const char* stored;
  } rows[] = {
      {"loaded without, reloaded with", "<a/>", "<?xml version=\"1.0\"?><b/>", "<b></b>"},
      {"loaded with, reloaded without", "<?xml version=\"1.0\"?><a/>", "<b/>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><b></b>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.first));
    ASSERT_TRUE(x.SetSignatureFile2(1, row.reload));
    EXPECT_EQ(Signed(x), row.stored);
  }
}

TEST(KZ4XAdESDocumentLoad, FailuresLeaveNoDocument) {
  // Two kinds of failure are kept apart by code. A source that cannot be read (null, a bare path,
  // a missing file) gives the read error, while text that was obtained but cannot be parsed gives
  // the not-well-formed error with a position. Empty text and base64 that decodes to nothing
  // belong to the second kind, stopping at column 1. In "<a><b></a>" the reader stops at column 9,
  // just behind the "</" in columns 7 and 8.
  const struct {
    const char* name;
    int32_t mode;
    const char* source;
    uint32_t code;
    const char* text;
  } rows[] = {
      {"not well-formed", 1, "<a><b></a>", KZ4ER_XML_NOT_WELL_FORMED,
       "KZ4XAdES::SetSignatureFile; File not valid (1). The reader stops at line 1, column 9: "
       "expected end of tag 'b'."},
      // No reader takes a declaration behind blanks: the text is not repaired.
      {"blanks before the declaration", 1, "  <?xml version=\"1.0\"?><a/>",
       KZ4ER_XML_NOT_WELL_FORMED,
       "KZ4XAdES::SetSignatureFile; File not valid (1). The reader stops at line 1, column 9: "
       "XML or TEXT declaration must start at line 1, column 1."},
      {"no source", 1, nullptr, KZ4ER_XADES_READ_FAILED,
       "KZ4XAdES::SetSignatureFile - error file read(0)"},
      {"empty text", 1, "", KZ4ER_XML_NOT_WELL_FORMED,
       "KZ4XAdES::SetSignatureFile; File not valid (1). The reader stops at line 1, column 1: "
       "invalid document structure."},
      {"base64 of nothing", 2, "====", KZ4ER_XML_NOT_WELL_FORMED,
       "KZ4XAdES::SetSignatureFile; File not valid (1). The reader stops at line 1, column 1: "
       "invalid document structure."},
      {"plain path, not an address", 0, "/etc/hostname", KZ4ER_XADES_READ_FAILED,
       "KZ4XAdES::SetSignatureFile - error file read(0)"},
      {"missing file", 0, "file:///nonexistent/kz4/sig.xml", KZ4ER_XADES_READ_FAILED,
       "KZ4XAdES::SetSignatureFile - error file read(0)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both forms are held to the same codes and the same texts; the description names
    // SetSignatureFile even when SetSignatureFile2 was the one called.
    for (const bool second : {false, true}) {
      KZ4XAdES x;
      // A valid document is loaded first so that the empty result below means something: the
      // failed load has to drop the earlier document, not merely fail to store a new one.
      ASSERT_TRUE(x.SetSignatureFile(1, "<old/>"));
      const bool ok = second ? x.SetSignatureFile2(row.mode, row.source)
                             : x.SetSignatureFile(row.mode, row.source);
      EXPECT_FALSE(ok);
      EXPECT_EQ(x.GetLastError(), row.code);
      EXPECT_EQ(ErrorText(x), row.text);
      // The stored text is read directly and not through GetSigned, which would replace the last
      // error and could not tell an empty document from a refusal.
      EXPECT_EQ(Access::SignatureDocument(x), "");
    }
  }
}

TEST(KZ4XAdESDocumentCount, NumberOfSignatures) {
  using sigfix::DsigSignature;
  using sigfix::XadesSignature;
  // Signature C1 is built into S1 as a countersignature, so the text holds two Signature elements
  // of which one is nested.
  const std::string countersigned =
      XadesSignature("ds:", "xades:", "S1", DsigSignature("ds:", "C1"));
  // Signatures count with or without a prefix and may stand between unrelated elements; nested
  // ones are left out. A document without a signature is a failure with its own code, not a
  // success with the count 0.
  const struct {
    const char* name;
    std::string document;
    bool ok;
    int32_t count;
    uint32_t code;
    const char* text;
  } rows[] = {
      {"a bare signature", XadesSignature("ds:", "xades:", "S1"), true, 1, KZ4ER_OK, ""},
      {"a list of three among other elements",
       "<ZOLM-Signatures><note/>" + DsigSignature("", "A") + XadesSignature("", "", "B") + "<x/>" +
           DsigSignature("ds:", "C") + "</ZOLM-Signatures>",
       true, 3, KZ4ER_OK, ""},
      {"a countersignature is not counted",
       "<ZOLMSignedFile>" + countersigned + "</ZOLMSignedFile>", true, 1, KZ4ER_OK, ""},
      {"no signature", "<a><b/></a>", false, 0, KZ4ER_XADES_INCORRECT,
       "Singnature file incorrect(GetNumberOfSignatures-2)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, row.document.c_str()));
    // The start value -5 cannot be a real count, so the 0 expected on failure shows that the call
    // wrote it.
    int32_t count = -5;
    EXPECT_EQ(x.GetNumberOfSignatures(&count), row.ok);
    EXPECT_EQ(count, row.count);
    EXPECT_EQ(x.GetLastError(), row.code);
    EXPECT_EQ(ErrorText(x), row.ok ? "<none>" : row.text);
  }

  // With nothing loaded the code is "not found", whereas a loaded document that lacks signatures
  // is "incorrect". The count is set to 0 in both cases.
  KZ4XAdES empty;
  int32_t count = -5;
  EXPECT_FALSE(empty.GetNumberOfSignatures(&count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(empty.GetLastError(), KZ4ER_XADES_NOT_FOUND);
  EXPECT_EQ(ErrorText(empty), "Singnature is not found(GetNumberOfSignatures-1)");
  // The object still has no document here, so this also fixes the order of the checks: a null
  // count pointer is reported before the missing document.
  EXPECT_FALSE(empty.GetNumberOfSignatures(nullptr));
  EXPECT_EQ(empty.GetLastError(), KZ4ER_INVALID_ARGUMENT);
}

// On entry the size is the room in the buffer without the terminator, and on success it comes back
// as the length of the text. A caller therefore has to provide one byte more than the size it
// passes.
TEST(KZ4XAdESDocumentOutput, GetSignedSizesAndCopies) {
  const std::string doc = "<a>b</a>";      // 8 characters
  const std::string b64 = "PGE+YjwvYT4=";  // its base64 text
  // A buffer that is too small is not an error: with 7 for an 8-character text the call returns
  // true and KZ4ER_OK, copies nothing and reports 8. Callers have to compare the sizes to notice
  // it. An unsupported mode fails and leaves the size as it was, here 20.
  const struct {
    const char* name;
    int32_t mode;
    bool buffer;
    uint32_t size;
    bool ok;
    uint32_t code;
    uint32_t sizeAfter;
    std::string copied;  // what the buffer holds up to its terminator ("" when untouched)
  } rows[] = {
      {"size query", 1, false, 0, true, KZ4ER_OK, 8, ""},
      {"exact size", 1, true, 8, true, KZ4ER_OK, 8, doc},
      {"larger size", 1, true, 20, true, KZ4ER_OK, 8, doc},
      {"one less than the length", 1, true, 7, true, KZ4ER_OK, 8, ""},
      {"base64 query", 2, false, 0, true, KZ4ER_OK, 12, ""},
      {"base64 copy", 2, true, 12, true, KZ4ER_OK, 12, b64},
      {"mode 0", 0, true, 20, false, KZ4ER_INVALID_ARGUMENT, 20, ""},
      {"mode 3", 3, true, 20, false, KZ4ER_INVALID_ARGUMENT, 20, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, doc.c_str()));
    // The buffer has 32 bytes because the largest size passed is 20 and a terminator may follow.
    // It starts as zeros, so an untouched buffer reads back as an empty string.
    std::string buffer(32, '\0');
    uint32_t size = row.size;
    EXPECT_EQ(x.GetSigned(row.buffer ? buffer.data() : nullptr, &size, row.mode), row.ok);
    EXPECT_EQ(x.GetLastError(), row.code);
    EXPECT_EQ(size, row.sizeAfter);
    EXPECT_EQ(std::string(buffer.c_str()), row.copied);
  }
}

// 107 bytes make 36 groups of three, the last one padded, which gives 36 * 4 = 144 characters.
// They fill one line of 76 and one of 68, and the single CR LF between them brings the size to
// 146. No break follows the last line.
TEST(KZ4XAdESDocumentOutput, GetSignedBase64BreaksLinesAfter76Characters) {
  const std::string doc = "<a>" + std::string(100, 'x') + "</a>";  // 107 bytes: 144 characters
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, doc.c_str()));
  uint32_t size = 0;
  ASSERT_TRUE(x.GetSigned(nullptr, &size, 2));
  EXPECT_EQ(size, 146u);
  std::string text(size + 1, '\0');
  ASSERT_TRUE(x.GetSigned(text.data(), &size, 2));
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  // The search starts at 78, just behind the first break, so it would catch a second break or a
  // trailing one.
  EXPECT_EQ(text.find('\r', 78), std::string::npos);
}

// Without a document GetSigned sets the error code but no description, and leaves both the size
// and the buffer alone. GetSigned2 behaves differently in the same situation: it sets the size to
// 0 and gives a description.
TEST(KZ4XAdESDocumentOutput, GetSignedWithoutDocument) {
  KZ4XAdES x;
  uint32_t size = 5;
  char buffer[8] = "keep";
  EXPECT_FALSE(x.GetSigned(buffer, &size, 1));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_NOT_FOUND);
  EXPECT_EQ(ErrorText(x), "<none>");
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(buffer, "keep");
}

// The output is UTF-16, yet the sizes are counted in bytes of the UTF-8 text. Here "ż" takes two
// bytes but one UTF-16 unit, so the size is 3 + 2 + 4 = 9 while the text has 8 units. Passing 8
// copies nothing, although the units would fit. Mode 2, the base64 form of GetSigned, is refused
// here.
TEST(KZ4XAdESDocumentOutput, GetSigned2) {
  const std::string doc = "<a>ż</a>";  // 9 bytes, 8 UTF-16 units
  const struct {
    const char* name;
    int32_t mode;
    bool buffer;
    uint32_t size;
    bool ok;
    uint32_t code;
    uint32_t sizeAfter;
    std::u16string copied;
  } rows[] = {
      {"size query", 1, false, 0, true, KZ4ER_OK, 9, u""},
      {"size of the bytes", 1, true, 9, true, KZ4ER_OK, 9, u"<a>ż</a>"},
      {"size of the characters only", 1, true, 8, true, KZ4ER_OK, 9, u""},
      {"mode 2", 2, true, 20, false, KZ4ER_INVALID_ARGUMENT, 20, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, doc.c_str()));
    std::u16string buffer(32, u'\0');
    uint32_t size = row.size;
    EXPECT_EQ(x.GetSigned2(row.buffer ? buffer.data() : nullptr, &size, row.mode), row.ok);
    EXPECT_EQ(x.GetLastError(), row.code);
    EXPECT_EQ(size, row.sizeAfter);
    EXPECT_EQ(std::u16string(buffer.c_str()), row.copied);
  }
  // The size starts at 7, so the 0 expected below has to come from the refused call.
  KZ4XAdES empty;
  uint32_t size = 7;
  EXPECT_FALSE(empty.GetSigned2(nullptr, &size, 1));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(empty.GetLastError(), KZ4ER_XADES_NOT_FOUND);
  EXPECT_EQ(ErrorText(empty), "Signature doas not exist.");
}

TEST(KZ4XAdESDocumentParse, GetSignatureDocumentModes) {
  using kz4::xml::FromXml;
  KZ4XAdES x;
  auto parser = kz4::xml::CreateSafeDomParser();

  // Mode 1 parses the stored document, so it needs an earlier load; mode 0 below works without
  // one.
  EXPECT_EQ(Access::GetSignatureDocument(x, parser.get(), 1), nullptr);
  EXPECT_EQ(x.GetLastError(), KZ4ER_XML_NO_SIGNATURE_DOCUMENT);
  EXPECT_EQ(ErrorText(x), "Call SetSignatureDocument first (kz4xmldsig-703)");

  // Mode 0 builds a new document with an empty-handed object, and its success also clears the
  // error left by the call before.
  xercesc::DOMDocument* made = Access::GetSignatureDocument(x, parser.get(), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(FromXml(made->getDocumentElement()->getTagName()), "ZOLMSignedFile");
  EXPECT_EQ(made->getDocumentElement()->getNamespaceURI(), nullptr);
  // The new document does not belong to the parser, so the caller has to release it. The document
  // from mode 1 is the parser's own, as the pointer comparison further down shows, and must not be
  // released here.
  made->release();

  EXPECT_EQ(Access::GetSignatureDocument(x, parser.get(), 2), nullptr);
  EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);

  ASSERT_TRUE(x.SetSignatureFile(1, "<?xml version=\"1.0\"?><p:a xmlns:p=\"urn:p\"><p:b/></p:a>"));
  xercesc::DOMDocument* parsed = Access::GetSignatureDocument(x, parser.get(), 1);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed, parser->getDocument());
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  // A local name and a namespace URI exist in the DOM only after a parse with namespace
  // processing; without it both would be null.
  EXPECT_EQ(FromXml(parsed->getDocumentElement()->getLocalName()), "a");
  EXPECT_EQ(FromXml(parsed->getDocumentElement()->getNamespaceURI()), "urn:p");
}

// An enveloping signature made by xmlsec1 over an object with escapes, UTF-8 and an attribute
// order that the re-serialisation changes.
constexpr char kTemplate[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"sig\">\n"
    "<SignedInfo>\n"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>\n"
    "<Reference URI=\"#obj\">\n"
    "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>\n"
    "<DigestValue/>\n"
    "</Reference>\n"
    "</SignedInfo>\n"
    "<SignatureValue/>\n"
    "<KeyInfo><X509Data/></KeyInfo>\n"
    "<Object Id=\"obj\"><Data xmlns=\"urn:kz4:test\" z=\"2\" a=\"x &amp; y\">"
    "Zażółć &lt;gęślą&gt; &amp; \"q\"<Empty/><!-- note -->"
    "<Mixed xmlns:p=\"urn:p\" p:b=\"1\" xml:lang=\"pl\" t=\"&#13;&#10;&#9;\">&#13;</Mixed>"
    "</Data></Object>\n"
    "</Signature>\n";

// Checks the signature with the certificate carried in the file, building the chain through the
// intermediate up to the one trusted root. An exit code of 0 means that both the digest and the
// signature value hold.
kz4test::ProcessResult Verify(const std::filesystem::path& pki, const std::filesystem::path& file) {
  return kz4test::RunProcess({"xmlsec1", "--verify", "--trusted-pem", (pki / "root.crt").string(),
                              "--untrusted-pem", (pki / "intermediate.crt").string(),
                              file.string()});
}

TEST(KZ4XAdESDocumentXmlsec, SignatureStillVerifiesAfterLoadAndSave) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  const auto tmpl = dir.WriteFile("tmpl.xml", kTemplate);
  const auto made = dir.path() / "out.xml";
  // The certificate is given together with the private key so that xmlsec1 can fill the empty
  // X509Data of the template; Verify later depends on finding it there.
  const auto sign =
      kz4test::RunProcess({"xmlsec1", "--sign", "--privkey-pem",
                           (pki / "signer.key").string() + "," + (pki / "signer.crt").string(),
                           "--output", made.string(), tmpl.string()});
  ASSERT_EQ(sign.exitCode, 0) << sign.err;
  // The untouched file has to verify first. Otherwise a failure after loading and saving could
  // just as well come from the keys or the template.
  ASSERT_EQ(Verify(pki, made).exitCode, 0);

  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, kz4test::ReadFileBytes(made).c_str()));
  const std::string saved = Signed(x);
  ASSERT_EQ(saved.rfind(kDeclaration, 0), 0u);
  // The attributes of Data come back in another order: the text did change, the signature not.
  EXPECT_NE(saved.find("<Data xmlns=\"urn:kz4:test\" a=\"x &amp; y\" z=\"2\">"), std::string::npos);
  const auto ours = dir.WriteFile("ours.xml", saved);
  // Verification can still succeed after the reordering because xmlsec1 digests the canonical
  // form, in which attributes are sorted anyway.
  const auto check = Verify(pki, ours);
  EXPECT_EQ(check.exitCode, 0) << check.err;

  // Loading our own output again gives the same bytes.
  KZ4XAdES again;
  ASSERT_TRUE(again.SetSignatureFile(1, saved.c_str()));
  EXPECT_EQ(Signed(again), saved);

  // The check has teeth: a changed object no longer verifies.
  std::string tampered = saved;
  // The word occurs in the signed object. Its first letter is a single byte, so exchanging Z for z
  // keeps the UTF-8 and the XML intact and changes nothing but the digest.
  const size_t at = tampered.find("Zażółć");
  ASSERT_NE(at, std::string::npos);
  tampered[at] = 'z';
  const auto bad = Verify(pki, dir.WriteFile("tampered.xml", tampered));
  EXPECT_NE(bad.exitCode, 0);
  // The message is checked as well as the exit code, so that a parse error or a chain problem is
  // not mistaken for the detected change.
  EXPECT_NE((bad.out + bad.err).find("data and digest do not match"), std::string::npos);
}

// Outside its root element a document holds only blanks, comments and processing instructions
// (in front also the declaration and a document type): anything else is refused at load, on
// both routes, for a document to sign as for one to verify, and as an XML document to embed in a
// signature. xmllint judges each text alike.
TEST(KZ4XAdESDocument, ContentOutsideTheRootIsRefused) {
  // One verdict per text is shared by xmllint, SetXMLToSign and SetSignatureFile on both routes.
  // The accepted rows put ">" or "</a>" into an attribute value, an entity value and a comment,
  // where a plain text search for the end of the root would go wrong.
  const struct {
    const char* name;
    std::string text;
    bool loads;
  } rows[] = {
      {"text behind the root", "<a>x</a>PAY 1000000", false},
      {"an escaped ampersand behind the root", "<a>x</a>&amp;", false},
      {"a lone \"<\" behind the root", "<a>x</a>\n<", false},
      {"text in front of the root", "PAY 1000000<a>x</a>", false},
      {"text between the declaration and the root",
       std::string(kDeclaration) + "\nPAY<a>x</a>", false},
      {"a second element", "<a>x</a><b>y</b>", false},
      {"text behind an empty root", "<a/>x", false},
      {"text between comments behind the root", "<a>x</a><!-- c -->x<!-- d -->", false},
      {"text behind a processing instruction", "<a>x</a><?p q?>x", false},
      {"a stray \">\" behind the root", "<a>x</a>x>", false},
      {"declaration, document type, comments, instructions and blanks",
       std::string(kDeclaration) +
           "\n<!DOCTYPE a [<!ENTITY e \"x>\">]>\n<!-- c --><?p q?>\n<a b=\"1>2\">&e;</a>\n"
           "<!-- d --><?p r?>\r\n\t ",
       true},
      {"blanks in the root's end tag", "<a>x</a >", true},
      {"the root's end tag in a comment behind it", "<a>x</a><!-- </a> x -->", true},
      {"an empty root with \">\" in an attribute", "<a b=\">\"/>\n", true},
      {"a byte order mark", "\xEF\xBB\xBF<a>x</a>", true},
  };
  const kz4test::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const kz4test::ProcessResult lint =
        kz4test::RunProcess({"xmllint", "--noout", dir.WriteFile("row.xml", row.text).string()});
    // Asking xmllint first checks the table itself: a row with a wrong verdict fails here and not
    // as a supposed error of the loader.
    EXPECT_EQ(lint.exitCode == 0, row.loads) << lint.err;
    // An XML document to embed in a signature is refused alike.
    KZ4XAdES embedding;
    EXPECT_EQ(embedding.SetXMLToSign(1, "", row.text.c_str()), row.loads) << ErrorText(embedding);
    if (!row.loads) {
      EXPECT_EQ(embedding.GetLastError(), KZ4ER_XADES_CONTENT_OUTSIDE_ROOT);
      EXPECT_EQ(ErrorText(embedding),
                "KZ4XAdES::SetXMLToSign - content outside the root element: only comments, "
                "processing instructions and blanks may stand there(3)");
    }
    for (const bool forced : {false, true}) {
      SCOPED_TRACE(forced ? "current route" : "streaming route where it serves");
      std::optional<CurrentRouteForced> route;
      // The route object exists only in the second pass. It is declared before the document
      // object, so it outlives it, and it is gone before the next row starts its first pass.
      if (forced) {
        route.emplace();
      }
      KZ4XAdES x;
      EXPECT_EQ(x.SetSignatureFile(1, row.text.c_str()), row.loads) << ErrorText(x);
      if (row.loads) {
        EXPECT_EQ(x.GetLastError(), KZ4ER_OK) << ErrorText(x);
        // The remaining checks describe a refusal and would not hold for a text that loads.
        continue;
      }
      EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_CONTENT_OUTSIDE_ROOT);
      EXPECT_EQ(ErrorText(x),
                "KZ4XAdES::SetSignatureFile - content outside the root element: only comments, "
                "processing instructions and blanks may stand there(3)");
      // Nothing of the refused text may be handed out. This check stands last because GetSigned
      // without a document sets a last error of its own.
      EXPECT_EQ(Signed(x), "");
    }
  }
}

}  // namespace
