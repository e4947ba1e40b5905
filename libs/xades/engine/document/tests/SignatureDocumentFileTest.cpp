// The signature document named by a "file:///" address: read whole up to the whole-file bound,
// not the download cap, and a UTF-16 file decoded while it is read. Whatever the file holds, the
// load stores and refuses exactly as a load of the same bytes in base64 does (that route reads
// the bytes whole and decodes them as before), also with the cap lowered far below the files.
// A UTF-16 text handed over in memory is refused saying why.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "KZ4ErrorCodes.h"
#include "KZ4XMLCodes.h"
#include "KZ4XAdES.h"
#include "ScopedHttpLimits.h"
#include "TempDir.h"
#include "Utf16Bytes.h"
#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "tests/SigningClockHeld.h"

namespace {

using Access = KZ4XAdESTestAccess;
using engtest::ErrorText;
using engtest::Signed;
using kz4test::Utf16Bytes;

// The download cap while the rows run: every row's file is longer.
constexpr size_t kLoweredCap = 64;

constexpr char kUtf16Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
constexpr char kLedger[] =
    "<ledger period=\"2026-11\"><entry id=\"e1\" party=\"Zak\xC5\x82\x61\x64 \xC5\x81\xC3\xB3\x64\xC5\xBA\">"
    "Zap\xC5\x82\x61ta 100 PLN &amp; \xE2\x82\xAC</entry><entry id=\"e2\">\xF0\x9D\x84\x9E</entry>"
    "</ledger>";

// A ledger long enough that the reader takes it in many reads, with a supplementary character
// (a surrogate pair in UTF-16) in every entry, so that pairs fall across the reads' borders.
std::string LongLedger() {
  std::string text = "<ledger>";
  for (int k = 0; k < 20000; ++k) {
    text += "<e n=\"" + std::to_string(k) + "\">\xF0\x9F\x98\x80" + std::string(k % 7, 'x') +
            "\xC4\x85</e>";
  }
  return text + "</ledger>";
}

// The UTF-16 bytes with the last unit's bytes replaced (a unit that breaks the text).
std::string WithLastUnit(std::string utf16, const std::string& unit) {
  utf16.replace(utf16.size() - 2, 2, unit);
  return utf16;
}

struct Loaded {
  bool ok = false;
  uint32_t code = 0;
  std::string text;    // the error text
  std::string stored;  // the document as stored
};

Loaded LoadedBy(int32_t mode, const std::string& source) {
  KZ4XAdES x;
  Loaded loaded;
  loaded.ok = x.SetSignatureFile(mode, source.c_str());
  loaded.code = x.GetLastError();
  loaded.text = ErrorText(x);
  loaded.stored = Access::SignatureDocument(x);
  return loaded;
}

std::string FileAddress(const std::filesystem::path& file) { return "file://" + file.string(); }

TEST(SignatureDocumentFile, LoadsAsTheSameBytesInBase64BeyondTheDownloadCap) {
  const std::string declared = kUtf16Declaration + std::string(kLedger);
  const std::string utf16le = Utf16Bytes(declared, true);
  const struct Row {
    const char* name;
    std::string bytes;
    bool loads;
    uint32_t code;
  } rows[] = {
      {"UTF-16LE with a declaration", utf16le, true, KZ4ER_OK},
      {"UTF-16BE with a declaration", Utf16Bytes(declared, false), true, KZ4ER_OK},
      {"UTF-16LE without a declaration", Utf16Bytes(kLedger, true), true, KZ4ER_OK},
      {"UTF-16BE, long, surrogate pairs across reads", Utf16Bytes(LongLedger(), false), true,
       KZ4ER_OK},
      {"UTF-16LE, long, surrogate pairs across reads", Utf16Bytes(LongLedger(), true), true,
       KZ4ER_OK},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::string(kLedger), true,
       KZ4ER_OK},
      {"windows-1250 declared",
       "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<a t=\"\xB3\xF3\x9F\">\x9C\xE6 "
       "filler text to pass the lowered cap</a>",
       true, KZ4ER_OK},
      // The decoder's checks of the characters hold for a UTF-16 file too.
      {"UTF-16 of XML 1.1 with a line separator",
       Utf16Bytes("<?xml version=\"1.1\" encoding=\"UTF-16\"?>\n<a>x\xE2\x80\xA8y filler</a>",
                  true),
       false, KZ4ER_XML_NOT_WELL_FORMED},
      // Left to the parser by the decoder, and refused as before.
      {"UTF-16 with an unpaired high surrogate at the end",
       WithLastUnit(utf16le, std::string("\x00\xD8", 2)), false, KZ4ER_XML_NOT_WELL_FORMED},
      {"UTF-16 with an unpaired low surrogate",
       Utf16Bytes("<a>", true) + std::string("\x00\xDC", 2) + Utf16Bytes("x</a>", true).substr(2) +
           Utf16Bytes(std::string(40, ' '), true).substr(2),
       false, KZ4ER_XML_NOT_WELL_FORMED},
      {"UTF-16 not well-formed", Utf16Bytes(declared + "<extra>", true), false,
       KZ4ER_XML_NOT_WELL_FORMED},
      {"UTF-16 declaring ISO-8859-2",
       Utf16Bytes("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n" + std::string(kLedger), true),
       false, KZ4ER_XML_NOT_WELL_FORMED},
      {"UTF-16 mark over an odd byte count", utf16le + "x", false, KZ4ER_XML_NOT_WELL_FORMED},
      {"UTF-16 mark alone", "\xFF\xFE", false, KZ4ER_XML_NOT_WELL_FORMED},
  };
  const kz4test::ScopedHttpLimits cap(0, kLoweredCap);
  const kz4test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path file = dir.WriteFile("document.xml", row.bytes);
    const Loaded byFile = LoadedBy(0, FileAddress(file));
    const Loaded byBase64 = LoadedBy(2, BytesToBase64Text({row.bytes.begin(), row.bytes.end()}));
    EXPECT_EQ(byFile.ok, row.loads) << byFile.text;
    EXPECT_EQ(byFile.code, row.code) << byFile.text;
    EXPECT_EQ(byFile.ok, byBase64.ok);
    EXPECT_EQ(byFile.code, byBase64.code);
    EXPECT_EQ(byFile.text, byBase64.text);
    EXPECT_EQ(byFile.stored, byBase64.stored);
    EXPECT_EQ(byFile.stored.empty(), !row.loads);
  }
}

// A file the reader cannot take is refused as before: the read fails, not the decoding.
TEST(SignatureDocumentFile, UnreadableFilesAreReadFailures) {
  const kz4test::TempDir dir;
  const std::filesystem::path empty = dir.WriteFile("empty.xml", "");
  for (const std::string& address :
       {FileAddress(empty), FileAddress(dir.path()), std::string("file:///dev/zero"),
        FileAddress(dir.path() / "missing.xml")}) {
    SCOPED_TRACE(address);
    const Loaded loaded = LoadedBy(0, address);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.code, KZ4ER_XADES_READ_FAILED);
    EXPECT_EQ(loaded.text, "KZ4XAdES::SetSignatureFile - error file read(0)");
  }
}

// A text handed over in memory ends at its first zero byte, which every UTF-16 document holds:
// one that begins with the UTF-16 mark is refused saying so, in either byte order.
TEST(SignatureDocumentFile, Utf16TextInMemoryIsRefusedSayingWhy) {
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
    const std::string utf16 = Utf16Bytes(kUtf16Declaration + std::string(kLedger), littleEndian);
    for (const bool second : {false, true}) {
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, "<old/>"));
      EXPECT_FALSE(second ? x.SetSignatureFile2(1, utf16.c_str())
                          : x.SetSignatureFile(1, utf16.c_str()));
      EXPECT_EQ(x.GetLastError(), KZ4ER_XML_NOT_WELL_FORMED);
      EXPECT_EQ(ErrorText(x),
                "KZ4XAdES::SetSignatureFile; File not valid (1). The text begins with the "
                "byte-order mark of UTF-16, but a text handed over in memory ends at its first "
                "zero byte, and UTF-16 text holds zero bytes. Hand the document over as a file "
                "or in base64, or save it in UTF-8.");
      EXPECT_EQ(Access::SignatureDocument(x), "");
    }
  }
}

// The same for an XML document to sign as an object.
TEST(SignatureDocumentFile, Utf16ObjectInMemoryIsRefusedSayingWhy) {
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "UTF-16LE" : "UTF-16BE");
    const std::string utf16 = Utf16Bytes(kUtf16Declaration + std::string(kLedger), littleEndian);
    KZ4XAdES x;
    EXPECT_FALSE(x.SetXMLToSign(1, "", utf16.c_str()));
    EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorText(x),
              "KZ4XAdES::SetXMLToSign; File not valid (1). The text begins with the byte-order "
              "mark of UTF-16, but a text handed over in memory ends at its first zero byte, and "
              "UTF-16 text holds zero bytes. Hand the document over as a file or in base64, or "
              "save it in UTF-8.");
    EXPECT_TRUE(Access::ObjectContents(x).empty());
  }
}

class SignatureDocumentFileSigned : public signtest::SignerStoreTest {};

// A UTF-16 file longer than the download cap is signed as its text in UTF-8 handed over in
// memory is signed, byte for byte, and xmlsec1 and the engine verify the signature.
TEST_F(SignatureDocumentFileSigned, Utf16FileBeyondTheCapSignsAsItsUtf8Text) {
  const SigningClockHeld clock;
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + LongLedger();
  const std::string utf16 =
      Utf16Bytes("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + LongLedger(), true);
  const kz4test::ScopedHttpLimits cap(0, utf16.size() / 4);
  const kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("utf16.xml", utf16);
  const auto signedBy = [&](int32_t mode, const std::string& source) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(mode, source.c_str())) << ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(1, "ds", "xades", 0, 0, 2)) << ErrorText(x);
    return Signed(x);
  };
  const std::string fromFile = signedBy(0, FileAddress(file));
  ASSERT_FALSE(fromFile.empty());
  EXPECT_EQ(fromFile, signedBy(1, utf8));
  const size_t at = fromFile.find("Id=\"", fromFile.find("Signature "));
  ASSERT_NE(at, std::string::npos);
  const std::string id = fromFile.substr(at + 4, fromFile.find('"', at + 4) - at - 4);
  const auto verified = signtest::XmlsecVerify(m_pki, dir.WriteFile("signed.xml", fromFile), id);
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  KZ4XAdES checked;
  ASSERT_TRUE(checked.SetSignatureFile(0, FileAddress(dir.path() / "signed.xml").c_str()));
  bool valid = false;
  EXPECT_TRUE(checked.VerifySignature(0, &valid)) << ErrorText(checked);
  EXPECT_TRUE(valid);
}

}  // namespace
