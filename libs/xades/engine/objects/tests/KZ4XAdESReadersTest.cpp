// The document readers and the base64 text the engine writes. Bytes and DER are checked
// against openssl.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "ObjectsTestHelpers.h"
#include "RunProcess.h"
#include "ScopedTestTrust.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using namespace objects_test;
using Access = KZ4XAdESTestAccess;

// --- base64 text ---

TEST(KZ4XAdESBase64Text, LinesOf76CharactersWithoutFinalBreak) {
  // Lengths around the 57-byte line and the 3-byte group, the full-line case included.
  for (const size_t length : {0, 1, 2, 3, 56, 57, 58, 114, 115, 200}) {
    // 57 bytes make exactly 76 base64 characters, so 57 and 114 end on a full line and must not
    // gain a break after it, while 58 and 115 start another line with a single byte. 56 and 58
    // also leave an incomplete 3-byte group, which needs padding.
    SCOPED_TRACE(length);
    std::string bytes;
    for (size_t k = 0; k < length; ++k) {
      // The step 37 is odd, so no value repeats within 200 bytes: 11, 48, 85 and so on, wrapping
      // at 256. Values above 127 occur, and index 145 gives a zero byte (145 * 37 + 11 = 21 *
      // 256), so the longest case also covers binary data with a NUL in it.
      bytes += static_cast<char>((k * 37 + 11) & 0xFF);
    }
    const std::string text = BytesToBase64Text(ToBytes(bytes));
    EXPECT_EQ(text, length == 0 ? "" : InLines(OpensslBase64(bytes)));
    // Decoding the wrapped text must give the input back, so the line breaks may not disturb the
    // 4-character groups.
    EXPECT_EQ(Base64TextToBytes(text), ToBytes(bytes));
  }
}

TEST(KZ4XAdESBase64Text, DecodingSkipsCharactersOutsideTheAlphabet) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // Skipped characters may stand anywhere, even between padding signs: " Q Q = = " is read as
  // "QQ==" and gives "A". Text with no alphabet character at all decodes to nothing.
  const Case cases[] = {
      {"QUJD", "ABC"}, {"QU\r\nJD", "ABC"}, {" Q Q = = ", "A"}, {"QUI=", "AB"},
      {"", ""},        {"!@#$", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64TextToBytes(c.text), ToBytes(c.bytes));
  }
}

// --- readers ---

TEST(KZ4XAdESReaders, ReadFileDocumentSources) {
  kz4test::TempDir dir;
  const std::filesystem::path file = dir.WriteFile("read.bin", kBinaryContent);
  const std::string empty = FileUrl(dir.WriteFile("empty.bin", ""));
  struct Case {
    int32_t mode;
    std::string source;
    int32_t result;
    std::string bytes;
  };
  // Mode 1 takes the source as the content, modes 2 and 4 decode it as base64 (with or without
  // line breaks), and modes 0 and 21 read it as an address. The failures stay distinct: -3 for a
  // file with no bytes, -2 for an address that is well formed but cannot be read as a file, -10
  // for a source not accepted as an address, such as a plain path or an ftp address.
  const Case cases[] = {
      {1, "text itself", 0, "text itself"},
      {2, OpensslBase64(kBinaryContent), 0, kBinaryContent},
      {4, InLines(OpensslBase64(kBinaryContent)), 0, kBinaryContent},
      {0, FileUrl(file), 0, kBinaryContent},
      {21, FileUrl(file), 0, kBinaryContent},
      {0, empty, -3, ""},
      {0, FileUrl(dir.path() / "missing.bin"), -2, ""},
      {0, FileUrl(dir.path()), -2, ""},  // a folder is no file
      {0, file.string(), -10, ""},
      {0, "file:///", -10, ""},
      {0, "ftp://127.0.0.1/read.bin", -10, ""},
      {0, "", -10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.source);
    KZ4XAdES x;
    // Filled beforehand, so that the refused sources, which expect no bytes, prove that the reader
    // empties its output on failure too.
    Bytes bytes{1, 2, 3};
    EXPECT_EQ(Access::ReadFileDocument(x, c.mode, c.source.c_str(), bytes), c.result);
    EXPECT_EQ(bytes, ToBytes(c.bytes));
  }
}

TEST(KZ4XAdESReaders, ReadXMLDocumentMarksOnlyWhenAsked) {
  KZ4XAdES x;
  std::string text;
  // The last argument decides whether references are replaced by marks. With 0 the text comes back
  // unchanged; with 1 "&amp;" becomes "S100E". The second read reuses the same string, so the
  // reader has to replace its content, not append to it.
  EXPECT_EQ(Access::ReadXMLDocument(x, 1, "<a>x &amp; y</a>", text, 0), 0);
  EXPECT_EQ(text, "<a>x &amp; y</a>");
  EXPECT_EQ(Access::ReadXMLDocument(x, 1, "<a>x &amp; y</a>", text, 1), 0);
  EXPECT_EQ(text, "<a>x S100E y</a>");
  // A source that is refused as an address gives the same -10 as in ReadFileDocument, whether or
  // not marks are asked for.
  EXPECT_EQ(Access::ReadXMLDocument(x, 0, "/no/scheme.xml", text, 1), -10);
}

struct CertCase {
  const char* name;
  const char* file;  // in the PKI folder
  int32_t kind;      // 0 certificate, 1 CRL
  bool pem;          // the file is PEM text
  bool crlf;         // rewrite its line ends as CR LF first
  bool asText;       // pass the content itself (mode 1) instead of the address
};

// The same certificate or CRL appears in several encodings, and each row must end in the DER that
// openssl writes. CR LF is tried on PEM rows only, because rewriting line ends would damage binary
// DER.
const CertCase kCertCases[] = {
    {"DER certificate", "signer.der", 0, false, false, false},
    {"PEM certificate, LF", "signer.crt", 0, true, false, false},
    {"PEM certificate, CR LF", "signer.crt", 0, true, true, false},
    {"PEM certificate as text", "signer.crt", 0, true, false, true},
    {"PEM root certificate, CR LF", "root.crt", 0, true, true, false},
    {"DER CRL", "crl-intermediate.crl.der", 1, false, false, false},
    {"PEM CRL, LF", "crl-intermediate.crl", 1, true, false, false},
    {"PEM CRL, CR LF", "crl-intermediate.crl", 1, true, true, false},
    {"PEM root CRL, CR LF", "crl-root.crl", 1, true, true, false},
};

// The DER form openssl writes of a certificate or CRL file.
std::string OpensslDer(const std::filesystem::path& file, int32_t kind, bool pem) {
  const kz4test::ProcessResult r =
      kz4test::RunProcess({"openssl", kind == 0 ? "x509" : "crl", "-inform", pem ? "PEM" : "DER",
                           "-in", file.string(), "-outform", "DER"});
  // Not an ASSERT, since those need a function returning void. A failed run therefore still
  // returns its output, and ReadCertDocumentGivesTheExactDer stops on an empty result.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TEST(KZ4XAdESReaders, ReadCertDocumentGivesTheExactDer) {
  KZ4_REQUIRE_PKI(pki);
  kz4test::TempDir dir;
  for (const CertCase& c : kCertCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path original = pki / c.file;
    // Taken from the untouched file, so the expected bytes do not depend on how openssl treats the
    // rewritten line ends.
    const std::string der = OpensslDer(original, c.kind, c.pem);
    ASSERT_FALSE(der.empty());
    std::string content = kz4test::ReadFileBytes(original);
    if (c.crlf) {
      content = WithCrLf(content);
      // Makes sure the rewriting took effect; otherwise a CR LF row would only repeat the LF one.
      ASSERT_NE(content.find("\r\n-----END"), std::string::npos);
    }
    // Written to the temporary folder, so the PKI folder keeps its files. Rows that share a file
    // name write it anew before they read it.
    const std::filesystem::path input = dir.WriteFile(c.file, content);
    const std::string source = c.asText ? content : FileUrl(input);
    KZ4XAdES x;
    Bytes bytes;
    EXPECT_EQ(Access::ReadCertDocument(x, c.asText ? 1 : 0, source.c_str(), bytes, c.kind), 0);
    EXPECT_EQ(bytes, ToBytes(der));
  }
}

TEST(KZ4XAdESReaders, ReadCertDocumentRefusals) {
  KZ4_REQUIRE_PKI(pki);
  const std::string pem = kz4test::ReadFileBytes(pki / "signer.crt");
  const std::string der = OpensslDer(pki / "signer.crt", 0, true);
  const std::string bareBase64 = OpensslBase64(der);
  struct Case {
    const char* name;
    int32_t mode;
    std::string source;
    int32_t kind;
    int32_t result;
    std::string bytes;
  };
  // Decoding comes before the check of the kind. A certificate asked for as a CRL, or as kind 2,
  // returns -1 but leaves its decoded DER in the output. Broken markers return -1, whereas an
  // empty text counts as success with no bytes.
  const Case cases[] = {
      {"base64 without markers", 1, bareBase64, 0, 0, der},
      {"base64 given as mode 2", 2, bareBase64, 0, 0, der},
      {"certificate asked as CRL keeps the decoded bytes", 1, pem, 1, -1, der},
      {"another kind", 1, pem, 2, -1, der},
      {"begin marker only", 1, "-----BEGIN CERTIFICATE\nMIIB", 0, -1, ""},
      {"no end marker", 1, "-----BEGIN CERTIFICATE-----\nMIIB\n", 0, -1, ""},
      {"nothing at all", 1, "", 0, 0, ""},
      {"reader failure passed on", 0, "file:///no/such/file.der", 0, -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    Bytes bytes;
    EXPECT_EQ(Access::ReadCertDocument(x, c.mode, c.source.c_str(), bytes, c.kind), c.result);
    // The output is compared on success and where a failing row names the bytes it keeps. For the
    // other failures only the result code is laid down here.
    if (c.result == 0 || !c.bytes.empty()) {
      EXPECT_EQ(bytes, ToBytes(c.bytes));
    }
  }
}

using KZ4XAdESReadersHttp = LoopbackHttpTest;

TEST_F(KZ4XAdESReadersHttp, ReadFileDocumentOverHttpAndVerifiedHttps) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::ServedFile served("reader.bin", kBinaryContent);
  const kz4test::ScopedTestTrust trust(pki);
  KZ4XAdES x;
  Bytes bytes;
  // One object and one buffer serve all three reads, so each successful read must replace what the
  // one before it left.
  EXPECT_EQ(Access::ReadFileDocument(x, 0, Http(served.path()).c_str(), bytes), 0);
  EXPECT_EQ(bytes, ToBytes(kBinaryContent));
  EXPECT_EQ(Access::ReadFileDocument(x, 0, Https(served.path()).c_str(), bytes), 0);
  EXPECT_EQ(bytes, ToBytes(kBinaryContent));
  // A server whose certificate no trusted authority issued is refused.
  EXPECT_EQ(Access::ReadFileDocument(x, 0, Untrusted(served.path()).c_str(), bytes), -2);
  // The buffer still held the content from the HTTPS read, so this shows that a refused server
  // leaves no earlier bytes behind.
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
