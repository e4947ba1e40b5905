// Document output: the stored text, a local file or a web address, as raw bytes or base64.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KZ4XML.h"
#include "KZ4XMLCodes.h"
#include "RunProcess.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlText.h"

namespace {

constexpr uint32_t kOk = KZ4ER_OK;

// The first call gives the size, the second fills the text. The size counts the closing zero, so
// the return through c_str() cuts it off. Having no description and failing to read it both give
// "", which is what the rows expect for "no text".
std::string Description(KZ4XML& xml) {
  uint32_t size = 0;
  xml.GetLastErrorDescription(&size, nullptr);
  std::string text(size, '\0');
  if (size == 0 || xml.GetLastErrorDescription(&size, text.data()) != 0) {
    return {};
  }
  return text.c_str();
}

using kz4test::ServedFile;
using kz4test::UniqueName;

// Base64 from coreutils in the layout the library writes: 76-character lines joined by CR LF,
// and a CR LF at the end only after a whole number of 57-byte lines.
std::string ReferenceBase64(const std::string& bytes) {
  // The reference comes from a separate program, so the library's encoder is not compared with
  // itself.
  const kz4test::ProcessResult encoded = kz4test::RunProcess({"base64", "-w", "76"}, bytes);
  EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
  std::string text;
  for (const char c : encoded.out) {
    text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  // coreutils ends its last line with a line feed, which has become CR LF here; it goes unless the
  // input fills whole lines. For 58 bytes that is 76 + 2 + 4 + 2 = 84 characters cut to 82; for 57
  // bytes the 76 + 2 = 78 stay.
  if (bytes.size() % 57 != 0 && text.size() >= 2) {
    text.resize(text.size() - 2);
  }
  return text;
}

// Bytes 1..255 in turn, so that control bytes and bytes above 7F are among them.
std::string MixedBytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // No byte is zero, since SetXMLDocument takes a text that ends at the first zero. 37 and 255
    // have no common factor, so the first 255 bytes all differ: 1, 38, 75 and so on.
    bytes[i] = static_cast<char>(1 + (i * 37) % 255);
  }
  return bytes;
}

// One call of GetDocument and all that must be seen after it. sizeIn is both the value passed in
// and the room claimed for the buffer; written must not be longer than the buffer CheckOutput
// makes from it, sizeIn + 8 bytes.
struct OutputRow {
  const char* name;
  int type;
  bool withBuffer;
  uint32_t sizeIn;
  bool result;
  uint32_t code;
  std::string description;
  uint32_t sizeOut;
  std::string written;  // the buffer's first bytes afterwards; the rest must be untouched
};

void CheckOutput(KZ4XML& xml, const OutputRow& row) {
  SCOPED_TRACE(row.name);
  // Eight bytes more than the callee is told of, all set to '#', so that a write past the claimed
  // size shows up in the comparison at the end.
  std::vector<unsigned char> buffer(row.sizeIn + 8, '#');
  uint32_t size = row.sizeIn;
  // Without a buffer the call is a size query; sizeIn then only shows whether the size was
  // changed.
  EXPECT_EQ(xml.GetDocument(row.withBuffer ? buffer.data() : nullptr, &size, row.type), row.result);
  EXPECT_EQ(xml.GetLastError(), row.code);
  EXPECT_EQ(Description(xml), row.description);
  EXPECT_EQ(size, row.sizeOut);
  const std::string after(buffer.begin(), buffer.end());
  EXPECT_EQ(after, row.written + std::string(buffer.size() - row.written.size(), '#'));
}

// The lengths 56, 57 and 58 lie on both sides of one full base64 line, and 114 is exactly two
// lines, where the output ends with CR LF.
TEST(KZ4XMLDomOutputTest, StoredTextRawAndBase64) {
  const struct {
    size_t n;
    // In these rows it equals four characters for each begun group of three bytes, two for each
    // full 76 characters, and two more. For 58 bytes: 80 + 2 + 2 = 84, while 82 are written.
    uint32_t required;  // R(n), the room the encoder asks for
    uint32_t encoded;   // characters actually written
  } lengths[] = {{3, 6, 4},    {56, 80, 76},    {57, 80, 78},
                 {58, 84, 82}, {114, 158, 156}, {200, 276, 274}};
  for (const auto& length : lengths) {
    SCOPED_TRACE(length.n);
    const std::string text = MixedBytes(length.n);
    const std::string base64 = ReferenceBase64(text);
    ASSERT_EQ(base64.size(), length.encoded);
    const uint32_t r = length.required, e = length.encoded, n = static_cast<uint32_t>(length.n);
    const std::string kEncode = "unable to base64.encode - kz4xml-800";
    // A raw copy from a narrow document leaves the size as the caller passed it, even when the
    // buffer is larger than the text, so the length must come from a size query. An unknown type
    // is answered like base64 in a size query, but with a buffer it returns false, writes nothing
    // and leaves the code at KZ4ER_OK.
    const OutputRow rows[] = {
        {"size query, raw", 1, false, 9, true, kOk, "", n, ""},
        {"size query, base64", 2, false, 9, true, kOk, "", r, ""},
        {"size query, other type", 7, false, 9, true, kOk, "", r, ""},
        {"raw into a larger buffer keeps the size", 1, true, n + 5, true, kOk, "", n + 5, text},
        {"raw into a smaller buffer", 1, true, 2, true, kOk, "", 2, text.substr(0, 2)},
        {"base64 with R(n)", 2, true, r, true, kOk, "", e, base64},
        // The encoder wants R(n), more than it writes: KZ4ER_BUFFER_TOO_SMALL cannot be reached.
        {"base64 with R(n) - 1", 2, true, r - 1, false, KZ4ER_INTERNAL_ERROR, kEncode, r - 1, ""},
        {"base64 with the encoded length", 2, true, e, false, KZ4ER_INTERNAL_ERROR, kEncode, e, ""},
        {"other type with a buffer", 3, true, r, false, kOk, "", r, ""},
    };
    // One object serves all the rows: output does not use up the document, and the success code
    // expected right after a failing row shows that each call starts with a fresh code and
    // description.
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(1, text.c_str(), false, false));
    for (const auto& row : rows) {
      CheckOutput(xml, row);
    }
  }
}

TEST(KZ4XMLDomOutputTest, Utf16StoredTextGivesItsBytes) {
  const std::u16string text = u"<a>\u017C\u00F3\u0142w</a>";  // 11 units
  std::string bytes;
  for (const char16_t unit : text) {  // little-endian, as the machine stores them
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  // Checks the conversion above before it serves as the reference: the fourth unit, 017C, must lie
  // as 7C 01.
  ASSERT_EQ(bytes.substr(6, 2), std::string("\x7C\x01", 2));
  // Sizes count bytes, not units: 11 units are 22 bytes, which need 34 characters of room and fill
  // 32. Unlike a narrow document, a raw copy into a larger buffer sets the size to the bytes
  // written, 40 to 22. A limit of 5 cuts in the middle of the third unit.
  const OutputRow rows[] = {
      {"size query, raw", 1, false, 0, true, kOk, "", 22, ""},
      {"size query, base64", 2, false, 0, true, kOk, "", 34, ""},
      {"raw, whole", 1, true, 40, true, kOk, "", 22, bytes},
      {"raw, first part", 1, true, 5, true, kOk, "", 5, bytes.substr(0, 5)},
      {"base64", 2, true, 34, true, kOk, "", 32, ReferenceBase64(bytes)},
  };
  KZ4XML xml;
  ASSERT_TRUE(xml.SetXMLDocument(1, text.c_str(), false, false));
  for (const auto& row : rows) {
    CheckOutput(xml, row);
  }
}

// With nothing stored a size query still succeeds and leaves the size alone, as the 777 shows;
// only a call with a buffer reports KZ4ER_XML_NO_DOCUMENT. A caller must therefore set the size to
// 0 before asking.
TEST(KZ4XMLDomOutputTest, NothingStoredAndNoSizePointer) {
  const OutputRow rows[] = {
      {"size query, raw", 1, false, 777, true, kOk, "", 777, ""},
      {"size query, base64", 2, false, 777, true, kOk, "", 777, ""},
      {"raw into a buffer", 1, true, 16, false, KZ4ER_XML_NO_DOCUMENT, "", 16, ""},
      {"base64 into a buffer", 2, true, 16, false, KZ4ER_XML_NO_DOCUMENT, "", 16, ""},
  };
  KZ4XML empty;
  KZ4XML cleared;  // an address released by Clear: the flag stays, the text is gone
  ASSERT_TRUE(cleared.SetXMLDocument(0, "file:///tmp/x.xml", false, false));
  cleared.Clear();
  // Both objects must act alike: the address flag left behind by Clear must not lead to an attempt
  // to read an address.
  for (KZ4XML* xml : {&empty, &cleared}) {
    for (const auto& row : rows) {
      CheckOutput(*xml, row);
    }
  }
  KZ4XML stored;
  ASSERT_TRUE(stored.SetXMLDocument(1, "<a/>", false, false));
  unsigned char buffer[8] = {};
  // The size pointer is required even though there is a document and a buffer.
  EXPECT_FALSE(stored.GetDocument(buffer, nullptr, 1));
  EXPECT_EQ(stored.GetLastError(), KZ4ER_INVALID_ARGUMENT);
}

TEST(KZ4XMLDomOutputTest, LocalFileAddresses) {
  kz4test::TempDir dir;
  const std::string content = MixedBytes(100);  // R(100) = 140, 138 characters written
  const std::string file = "file://" + dir.WriteFile("doc.bin", content).string();
  // For no bytes the encoder asks for 2 characters, and a file's size query adds one, hence the 3
  // in the rows; the encoding itself has length 0.
  const std::string empty = "file://" + dir.WriteFile("empty.bin", "").string();
  const std::string base64 = ReferenceBase64(content);
  // Encoding a file fails with a different text from encoding a stored document.
  const std::string kEncode = "unable to base64.encode - kz4xml-722";
  const struct {
    std::string address;
    OutputRow row;
  } rows[] = {
      {file, {"size query, raw", 1, false, 9, true, kOk, "", 100, ""}},
      {"FILE" + file.substr(4), {"capitals, size query", 1, false, 9, true, kOk, "", 100, ""}},
      {file, {"size query, base64: R(n) + 1", 2, false, 9, true, kOk, "", 141, ""}},
      {file, {"size query, other type", 5, false, 9, true, kOk, "", 9, ""}},
      {file, {"raw, whole", 1, true, 105, true, kOk, "", 100, content}},
      {"FILE" + file.substr(4), {"capitals, raw", 1, true, 100, true, kOk, "", 100, content}},
      {file, {"raw, first part", 1, true, 10, true, kOk, "", 10, content.substr(0, 10)}},
      {file, {"base64", 2, true, 141, true, kOk, "", 138, base64}},
      {file, {"base64 with R(n)", 2, true, 140, true, kOk, "", 138, base64}},
      {file, {"base64, too small", 2, true, 139, false, KZ4ER_INTERNAL_ERROR, kEncode, 139, ""}},
      {file, {"other type with a buffer", 5, true, 100, true, kOk, "", 100, ""}},
      {empty, {"empty file, base64 size", 2, false, 9, true, kOk, "", 3, ""}},
      {empty, {"empty file, base64", 2, true, 3, true, kOk, "", 0, ""}},
      {file + ".missing", {"missing file", 1, true, 10, false, KZ4ER_FILE_NOT_FOUND, "", 10, ""}},
      {"file://" + dir.path().string(),
       {"folder", 1, false, 10, false, KZ4ER_FILE_NOT_FOUND, "", 10, ""}},
      {"file:///",
       {"eight characters", 1, false, 10, false, KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "", 10, ""}},
      {"https://127.0.0.1/doc.bin",
       {"https", 1, false, 10, false, KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "", 10, ""}},
      {"ftp://127.0.0.1/doc.bin",
       {"ftp", 1, false, 10, false, KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "", 10, ""}},
      {dir.path().string() + "/doc.bin",
       {"bare path", 1, false, 10, false, KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "", 10, ""}},
  };
  for (const auto& row : rows) {
    // A new object for each row, because an object keeps the bytes of its address after the first
    // read.
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(0, row.address.c_str(), false, false));
    CheckOutput(xml, row.row);
  }
  KZ4XML wide;
  // The same existing file as above, so the refusal is due to the UTF-16 form of the address
  // alone.
  const std::u16string wideAddress = kz4::xml::ToXml(file);
  ASSERT_TRUE(wide.SetXMLDocument(0, wideAddress.c_str(), false, false));
  CheckOutput(
      wide, {"UTF-16 address", 1, false, 10, false, KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "", 10, ""});
}

TEST(KZ4XMLDomOutputTest, WebAddressesIgnoreTheOutputType) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string content = MixedBytes(300);
  const std::string http = "http://127.0.0.1:" + std::to_string(ports.http);
  const ServedFile served("doc.bin", content);
  const std::string path = served.path();
  // The bytes come out as they are for type 2 as well, and its size query gives 300, not a base64
  // length. A buffer that is one byte too small gets nothing, yet the call returns true and sets
  // the size to 300: the caller must compare the size with its room. A local file would have given
  // its first part instead.
  const struct {
    std::string address;
    OutputRow row;
  } rows[] = {
      {http + path, {"size query", 1, false, 0, true, kOk, "", 300, ""}},
      {http + path, {"size query, base64 type", 2, false, 0, true, kOk, "", 300, ""}},
      {http + path, {"raw", 1, true, 300, true, kOk, "", 300, content}},
      {http + path, {"base64 type gives the bytes", 2, true, 310, true, kOk, "", 300, content}},
      {http + path, {"too small: only the size", 1, true, 299, true, kOk, "", 300, ""}},
      {"HTTP" + http.substr(4) + path,
       {"scheme in capitals", 1, true, 300, true, kOk, "", 300, content}},
      {http + "/files/" + UniqueName("missing"),
       {"not found", 1, true, 10, false, KZ4ER_FILE_NOT_FOUND, "", 10, ""}},
  };
  for (const auto& row : rows) {
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(0, row.address.c_str(), false, false));
    CheckOutput(xml, row.row);
  }
}

}  // namespace

namespace {

// A document by address is read once, by its first parse or output: what GetDocument hands out
// afterwards, and what a later parse reads, are those bytes, though the file was replaced or the
// server answers the next request with other bytes.
TEST(KZ4XMLDomOutputTest, AddressIsReadOnce) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string first = "<d>first</d>";
  const std::string later = "<d>later, and longer</d>";
  kz4test::TempDir dir;
  const std::string file = "file://" + dir.WriteFile("doc.xml", first).string();
  // Given two contents: the first request gets the first, the next one the later, so a second
  // request by the object would show in the text.
  const ServedFile served("doc.xml", first, later);
  const std::string web = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
  const struct {
    const char* name;
    std::string address;
    bool parseFirst;
  } rows[] = {
      {"file, parsed first", file, true},
      {"file, handed out first", file, false},
      {"http, parsed first", web, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Puts the first content back, since the row before has left the later one in the file.
    dir.WriteFile("doc.xml", first);
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(0, row.address.c_str(), false, false));
    uint32_t size = 0;
    // Either call counts as the first read; a size query alone is enough to fix the bytes.
    ASSERT_TRUE(row.parseFirst ? xml.Parse() : xml.GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW));
    // The web row needs this too: its last step loads the file address and expects the later
    // content there.
    dir.WriteFile("doc.xml", later);
    size = 0;
    ASSERT_TRUE(xml.GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW));
    std::string text(size, '\0');
    // The size from the query before is passed on as the room of the buffer.
    ASSERT_TRUE(xml.GetDocument(reinterpret_cast<unsigned char*>(text.data()), &size,
                                KZ4XML_OUTPUT_RAW));
    EXPECT_EQ(text, first);
    EXPECT_TRUE(xml.Parse());
    // A document stored again is read again.
    ASSERT_TRUE(xml.SetXMLDocument(0, file.c_str(), false, false));
    size = 0;
    ASSERT_TRUE(xml.GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW));
    // The two contents are 12 and 24 bytes long, so the size alone tells which was read.
    EXPECT_EQ(size, later.size());
  }
}

}  // namespace
