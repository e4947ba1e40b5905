// The signer object's inputs: version and first code, the reference list rules of each input
// member, refused modes, the object text cut, addresses kept or refused, and the signature file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Bstr.h"
#include "ErrorRecordText.h"
#include "KZ4LogFile.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

// The URIs of the reference list, front first (narrow ones as they are, UTF-16 ones converted).
std::vector<std::string> Uris(const KZ4XMLDSig& signer) {
  // Follows the next pointers from the front, so the result shows where each call put its entry,
  // not the order of the calls. An empty list gives an empty vector.
  std::vector<std::string> uris;
  for (const ReferenceEntry* entry = signer.References(); entry != nullptr;
       entry = entry->next.get()) {
    // An entry without a narrow URI must hold a wide one, because wideUri is dereferenced
    // unchecked. Each UTF-16 unit becomes one char, so the comparison is right only for ASCII URIs
    // such as those used here.
    uris.push_back(entry->narrowUri ? *entry->narrowUri
                                    : std::string(entry->wideUri->begin(), entry->wideUri->end()));
  }
  return uris;
}

// A new signer reports KZ4ER_OK and holds no references. Setting a thumbprint changes neither its
// length nor its match to a certificate into an error: two digits are accepted here, and a
// thumbprint that fits no certificate is reported by Sign.
TEST(KZ4XMLDSigInputsTest, VersionAndNewObject) {
  EXPECT_EQ(KZ4XMLDSig::GetVersion(), 1u);
  KZ4XMLDSig signer;
  EXPECT_EQ(signer.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(signer.References(), nullptr);
  kz4::win::BSTR thumbprint = kz4::win::SysAllocString(u"00");
  EXPECT_TRUE(signer.SetCertificateSHA1(thumbprint));
  // The test allocated this string, so it must free it itself once the setter has returned.
  kz4::win::SysFreeString(thumbprint);
  EXPECT_EQ(signer.GetLastError(), KZ4ER_OK);
}

// Which members start a new list and which add to it, and where an entry goes.
TEST(KZ4XMLDSigInputsTest, ReferenceListRules) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture anything and must work only on
    // the signer they are given.
    void (*fill)(KZ4XMLDSig&);
    std::vector<std::string> uris;
  };
  const Case cases[] = {
      {"narrow SetXMLToSign twice keeps the second",
       [](KZ4XMLDSig& s) {
         // Mode 1 takes the third argument as the XML text itself, so no file named first.xml has
         // to exist.
         EXPECT_TRUE(s.SetXMLToSign(1, "first.xml", "<a/>"));
         EXPECT_TRUE(s.SetXMLToSign(1, "second.xml", "<b/>"));
       },
       {"second.xml"}},
      {"UTF-16 SetXMLToSign twice keeps both in order",
       [](KZ4XMLDSig& s) {
         // The u prefix selects the UTF-16 overload, which appends to the list, while the narrow
         // overload above starts it again.
         EXPECT_TRUE(s.SetXMLToSign(1, u"first.xml", u"<a/>"));
         EXPECT_TRUE(s.SetXMLToSign(1, u"second.xml", u"<b/>"));
       },
       {"first.xml", "second.xml"}},
      {"SetFileContent puts the second first",
       [](KZ4XMLDSig& s) {
         // The last argument is the number of bytes to take from the content. Each entry goes to
         // the front, so adding "one" and then "two" lists "two" before "one".
         EXPECT_TRUE(s.SetFileContent(1, "one", "abc", 3));
         EXPECT_TRUE(s.SetFileContent(1, "two", "def", 3));
       },
       {"two", "one"}},
      {"narrow SetXMLToSign empties what SetFileToSign added",
       [](KZ4XMLDSig& s) {
         // Mode 4 takes base64: "AAEC" is the three bytes 00 01 02. The narrow SetXMLToSign that
         // follows drops this entry although another member added it.
         EXPECT_TRUE(s.SetFileToSign(4, "bytes", "AAEC"));
         // Mode 0 with a URI and no data succeeds although no doc.xml exists in this test, so the
         // address is not read at this point.
         EXPECT_TRUE(s.SetXMLToSign(0, "doc.xml", nullptr));
       },
       {"doc.xml"}},
      {"SetFileToSign after narrow SetXMLToSign adds at the end",
       [](KZ4XMLDSig& s) {
         // The same two calls as in the row above in the opposite order: SetFileToSign does not
         // empty the list, so both entries stay.
         EXPECT_TRUE(s.SetXMLToSign(0, "doc.xml", nullptr));
         EXPECT_TRUE(s.SetFileToSign(4, "bytes", "AAEC"));
       },
       {"doc.xml", "bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own signer, since entries left by an earlier row would change the list
    // being compared.
    KZ4XMLDSig signer;
    c.fill(signer);
    EXPECT_EQ(Uris(signer), c.uris);
    EXPECT_EQ(signer.GetLastError(), KZ4ER_OK);
  }
}

TEST(KZ4XMLDSigInputsTest, ContentKinds) {
  KZ4XMLDSig signer;
  // The line break inside the base64 is skipped: "AAEC" gives 00 01 02 and "/w==" gives FF, four
  // bytes in all. The zero byte also shows that content is not cut like a C string.
  ASSERT_TRUE(signer.SetFileToSign(4, "b64", "AAEC\r\n/w=="));
  // In mode 2 the length may be 0, because the size comes from decoding: "aGVsbG8=" becomes the
  // five bytes of "hello".
  ASSERT_TRUE(signer.SetFileContent(2, "decoded", "aGVsbG8=", 0));
  // SetFileContent inserts at the front, so the entry added second is the first one here and the
  // SetFileToSign entry is reached through next.
  const ReferenceEntry* first = signer.References();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->content.begin(), first->content.end()), "hello");
  EXPECT_FALSE(first->isXml);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->content, (std::vector<unsigned char>{0x00, 0x01, 0x02, 0xFF}));
}

TEST(KZ4XMLDSigInputsTest, RefusedModesAndArguments) {
  struct Case {
    const char* name;
    bool (*call)(KZ4XMLDSig&);
    // The code and the exact record text are both compared, so changing the wording of a message
    // breaks its row.
    uint32_t code;
    const char* description;
  };
  const Case cases[] = {
      {"narrow SetXMLToSign mode 3", [](KZ4XMLDSig& s) { return s.SetXMLToSign(3, "u", "<a/>"); },
       KZ4ER_INVALID_ARGUMENT, ""},
      {"UTF-16 SetXMLToSign mode 2",
       [](KZ4XMLDSig& s) { return s.SetXMLToSign(2, u"u", u"PGEvPg=="); }, KZ4ER_INVALID_ARGUMENT,
       ""},
      {"UTF-16 SetXMLToSign without URI",
       [](KZ4XMLDSig& s) { return s.SetXMLToSign(1, static_cast<const char16_t*>(nullptr), u"<a/>"); },
       KZ4ER_INVALID_ARGUMENT, ""},
      {"SetFileToSign mode 3", [](KZ4XMLDSig& s) { return s.SetFileToSign(3, "u", "AAEC"); },
       KZ4ER_INVALID_ARGUMENT, ""},
      {"SetFileToSign without URI", [](KZ4XMLDSig& s) { return s.SetFileToSign(4, nullptr, "AA"); },
       KZ4ER_INVALID_ARGUMENT, ""},
      // An entry left without content would be read by its URI while signing.
      {"SetFileToSign base64 that decodes to nothing",
       [](KZ4XMLDSig& s) { return s.SetFileToSign(4, "u", "***"); }, KZ4ER_INVALID_ARGUMENT,
       "Unable to decode base64 argument (kz4xml-794)"},
      {"SetXMLToSign base64 with a URI that decodes to nothing",
       [](KZ4XMLDSig& s) { return s.SetXMLToSign(2, "u", "***"); }, KZ4ER_INVALID_ARGUMENT,
       "Unable to decode base64 argument (kz4xml-794)"},
      {"SetFileContent mode 3", [](KZ4XMLDSig& s) { return s.SetFileContent(3, "u", "x", 1); },
       KZ4ER_INVALID_ARGUMENT, ""},
      {"SetFileContent base64 that decodes to nothing",
       [](KZ4XMLDSig& s) { return s.SetFileContent(4, "u", "***", 0); }, KZ4ER_INVALID_ARGUMENT,
       "Unable to decode base64 argument (kz4xml-794)"},
      {"SetFileContent ftp address",
       [](KZ4XMLDSig& s) { return s.SetFileContent(5, "u", "ftp://host/a.xml", 0); },
       KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "kz4xmldsig-1512"},
      {"SetFileContent missing file",
       [](KZ4XMLDSig& s) { return s.SetFileContent(0, "u", "file:///nonexistent/kz4/a.xml", 0); },
       KZ4ER_FILE_NOT_FOUND, ""},
      {"SetFileToSign missing file",
       [](KZ4XMLDSig& s) { return s.SetFileToSign(5, "u", "file:///nonexistent/kz4/a.xml"); },
       KZ4ER_FILE_NOT_FOUND, "Error in kz4xmldsig-206"},
      {"SetSignatureFile not XML",
       [](KZ4XMLDSig& s) { return s.SetSignatureFile(1, "this is no XML <"); },
       KZ4ER_XML_NOT_WELL_FORMED,
       "SetSignatureFile - not well formed. line 1, column 1: invalid document structure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLDSig signer;
    EXPECT_FALSE(c.call(signer));
    EXPECT_EQ(signer.GetLastError(), c.code);
    EXPECT_EQ(kz4test::ErrorRecordText(signer), c.description);
    // A refused call must leave no entry behind. The signer is new for each row, so anything in
    // the list could only come from that call.
    EXPECT_EQ(signer.References(), nullptr);
  }
}

TEST(KZ4XMLDSigInputsTest, OtherSchemeKeptAsUriOnly) {
  KZ4XMLDSig signer;
  // SetFileToSign accepts an ftp address and stores only the URI, whereas SetFileContent refuses
  // the same scheme with KZ4ER_XML_PROTOCOL_NOT_SUPPORTED.
  ASSERT_TRUE(signer.SetFileToSign(5, "ftp://host/a.xml", "ftp://host/a.xml"));
  ASSERT_NE(signer.References(), nullptr);
  EXPECT_EQ(*signer.References()->narrowUri, "ftp://host/a.xml");
  // Empty content is what marks the entry as still to be read by its URI, so success here does not
  // mean that the bytes were fetched.
  EXPECT_TRUE(signer.References()->content.empty());
  EXPECT_EQ(signer.GetLastError(), KZ4ER_OK);
}

TEST(KZ4XMLDSigInputsTest, FileContentReadFromFile) {
  kz4test::TempDir dir;
  // The explicit length makes the string exactly three bytes, independent of any terminator.
  const auto file = dir.WriteFile("data.bin", std::string("\x01\x02\x03", 3));
  const auto empty = dir.WriteFile("empty.bin", "");
  KZ4XMLDSig signer;
  // Mode 5 takes an address and keeps the file's bytes as they are, without the XML flag. The
  // length argument is 0 because the file gives the size.
  ASSERT_TRUE(signer.SetFileContent(5, "data", ("file://" + file.string()).c_str(), 0));
  EXPECT_EQ(signer.References()->content, (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_FALSE(signer.References()->isXml);
  // An existing file with no bytes is refused with another code than a missing one, which gives
  // KZ4ER_FILE_NOT_FOUND.
  EXPECT_FALSE(signer.SetFileToSign(5, "empty", ("file://" + empty.string()).c_str()));
  EXPECT_EQ(signer.GetLastError(), KZ4ER_INTERNAL_ERROR);
  EXPECT_EQ(kz4test::ErrorRecordText(signer), "Unable to allocate memory - kz4xmldsig-215");
}

// A URI-less text loses its declaration and what follows its last ">".
TEST(KZ4XMLDSigInputsTest, ObjectTextCut) {
  struct Case {
    const char* name;
    int mode;
    const char* data;
    const char* text;
  };
  const Case cases[] = {
      {"declaration and line break", 1, "<?xml version=\"1.0\"?>\n<doc a=\"1\"><x/></doc>\r\n",
       "<doc a=\"1\"><x/></doc>"},
      {"no declaration", 1, "<doc>t</doc>", "<doc>t</doc>"},
      {"base64", 2, "PD94bWwgdmVyc2lvbj0iMS4wIj8+PGE+YjwvYT4K", "<a>b</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XMLDSig signer;
    // The null URI is what sends the text to Objects() instead of the reference list. For the
    // base64 row the cut comes after decoding: the decoded text has a declaration and a final line
    // break, and neither is in the result.
    ASSERT_TRUE(signer.SetXMLToSign(c.mode, nullptr, c.data));
    ASSERT_EQ(signer.Objects().size(), 1u);
    EXPECT_EQ(signer.Objects()[0].text, c.text);
    EXPECT_EQ(signer.Objects()[0].referenceUri, "");
    EXPECT_EQ(signer.References(), nullptr);
  }
  KZ4XMLDSig signer;
  // Without any ">" there is no end to cut at, so the call fails and no object is kept.
  EXPECT_FALSE(signer.SetXMLToSign(1, nullptr, "no markup"));
  EXPECT_NE(signer.GetLastError(), KZ4ER_OK);
  EXPECT_TRUE(signer.Objects().empty());
}

// An object is kept without its declaration, so read as UTF-8: a text declared in another
// encoding is taken only while every byte reads the same there.
// An object is embedded without its declaration, in the signature document's UTF-8: its
// characters are kept as its declaration reads them, never its bytes read as UTF-8.
TEST(KZ4XMLDSigInputsTest, ObjectsAreKeptAsTheirDeclarationReadsThem) {
  // All three rows must end as the same UTF-8 text. Byte B9 in windows-1250 is U+0105, which UTF-8
  // writes as C4 85, so the first row is converted while the other two keep their bytes.
  const struct {
    const char* name;
    const char* data;
  } rows[] = {
      {"windows-1250 with a letter above 0x7F",
       "<?xml version=\"1.0\" encoding=\"windows-1250\"?><o>\xB9</o>"},
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?><o>\xC4\x85</o>"},
      {"nothing declared", "<o>\xC4\x85</o>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XMLDSig signer;
    ASSERT_TRUE(signer.SetXMLToSign(1, nullptr, row.data)) << kz4test::ErrorRecordText(signer);
    ASSERT_EQ(signer.Objects().size(), 1u);
    // Searches for the element instead of comparing the whole text, so this test does not fix what
    // may stand around it.
    EXPECT_NE(signer.Objects().front().text.find("<o>\xC4\x85</o>"), std::string::npos);
  }
}

// Fills all three stores, an object, a reference and a signature document, to show that clear()
// empties the last two and leaves objects to ClearVectorXmlObjects.
TEST(KZ4XMLDSigInputsTest, ClearKeepsObjects) {
  KZ4XMLDSig signer;
  ASSERT_TRUE(signer.SetXMLToSign(1, nullptr, "<o/>"));
  ASSERT_TRUE(signer.SetFileContent(1, "u", "x", 1));
  ASSERT_TRUE(signer.SetSignatureFile(1, "<doc/>"));
  EXPECT_TRUE(signer.clear());
  EXPECT_EQ(signer.References(), nullptr);
  EXPECT_EQ(signer.Objects().size(), 1u);
  // With the signature document gone GetSigned has nothing to give, and it reports this as
  // KZ4ER_FILE_NOT_FOUND.
  EXPECT_FALSE(signer.GetSigned(nullptr, nullptr, 1));
  EXPECT_EQ(signer.GetLastError(), KZ4ER_FILE_NOT_FOUND);
  signer.ClearVectorXmlObjects();
  EXPECT_TRUE(signer.Objects().empty());
}

}  // namespace

namespace {

// The members that log write their lines when a log is set, and nothing without one.
TEST(KZ4XMLDSigInputsTest, LogLines) {
  kz4test::TempDir dir;
  const std::string path = (dir.path() / "dsig.log").string();
  // Declared before the signer, so it is destroyed after it and the pointer handed over below
  // stays valid for the signer's whole life.
  KZ4LogFile log(path.c_str());
  KZ4XMLDSig signer;
  ASSERT_TRUE(signer.SetLogFile(&log));
  EXPECT_TRUE(signer.SetSignatureFile(1, "<doc/>"));
  EXPECT_FALSE(signer.SetSignatureFile(1, "<doc"));
  // Mode 7 is refused by both overloads, each logging its own number: 476 for the narrow one and
  // 375 for the UTF-16 one. The expected lines follow this order of calls.
  EXPECT_FALSE(signer.SetXMLToSign(7, "u", "<a/>"));
  EXPECT_FALSE(signer.SetXMLToSign(7, u"u", u"<a/>"));
  ASSERT_TRUE(signer.SetLogFile(nullptr));
  EXPECT_FALSE(signer.SetXMLToSign(8, "u", "<a/>"));
  // Read while the log object still exists, so the lines must already be in the file without
  // waiting for its destructor.
  const std::string text = kz4test::ReadFileBytes(dir.path() / "dsig.log");
  const char* lines[] = {"Creating KZ4XML document..", "KZ4XML document created",
                         "KZ4XML document filled", "KZ4XML document parsed",
                         "KZ4XML parsing error",
                         "KZ4XMLDSig::SetXMLToSign,line 476 - INVALID ARGUMENT",
                         "KZ4XMLDSig::SetXMLToSign,line 375 - INVALID ARGUMENT"};
  size_t at = 0;
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // The tab before and the line end after make the whole message match, not just a part of a
    // longer one. Searching from the last hit also checks the order, while other lines may stand
    // between.
    const size_t found = text.find(std::string(" \t") + line + "\r\n", at);  // the log's CR LF
    ASSERT_NE(found, std::string::npos) << text;
    at = found + 1;
  }
  // Nothing once the log is off: the third refused call left no line.
  size_t refused = 0;
  // Counts every refusal in the file. Three calls were refused, but the mode 8 one came after the
  // log was removed, so two remain.
  for (size_t pos = text.find("INVALID ARGUMENT"); pos != std::string::npos;
       pos = text.find("INVALID ARGUMENT", pos + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, 2u) << text;
}

}  // namespace

namespace {

// Bytes by "http://" from the loopback server: a served file, an empty one and a missing one
// (whose error page is never taken for content).
TEST(KZ4XMLDSigInputsTest, FileToSignOverHttp) {
  KZ4_REQUIRE_HTTP(ports);
  // Both served files must live until the loop ends, since the requests are made there. The length
  // 5 counts two control bytes and the three letters of "web".
  const kz4test::ServedFile served("dsig-content.bin", std::string("\x01\x02web", 5));
  const kz4test::ServedFile empty("dsig-empty.bin", "");
  const std::string base = "http://127.0.0.1:" + std::to_string(ports.http);
  struct Case {
    std::string address;
    bool result;
    uint32_t code;
    const char* description;
  };
  const Case cases[] = {
      {base + served.path(), true, KZ4ER_OK, ""},
      // The downloader takes no answer without a length of at least 1 byte.
      {base + empty.path(), false, KZ4ER_FILE_NOT_FOUND, "Unable to find file - kz4xmldsig-232"},
      {base + "/files/dsig-not-there.bin", false, KZ4ER_FILE_NOT_FOUND,
       "Unable to find file - kz4xmldsig-232"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    KZ4XMLDSig signer;
    // The entry's URI is "web.bin" in every row and differs from the address, so the bytes come
    // from the address and not from the URI.
    EXPECT_EQ(signer.SetFileToSign(5, "web.bin", c.address.c_str()), c.result);
    EXPECT_EQ(signer.GetLastError(), c.code);
    EXPECT_EQ(kz4test::ErrorRecordText(signer), c.description);
    if (c.result) {
      ASSERT_NE(signer.References(), nullptr);
      EXPECT_EQ(std::string(signer.References()->content.begin(),
                            signer.References()->content.end()),
                std::string("\x01\x02web", 5));
    }
  }
}

}  // namespace

namespace {

// Content by "http://" is downloaded once: a server that answers the next request with other
// bytes (here longer ones) changes nothing of what was taken.
TEST(KZ4XMLDSigInputsTest, ContentOverHttpIsDownloadedOnce) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string first = "<d>first</d>";
  // Differs from the first answer in both text and length, so a second request would show even if
  // only the size were taken from it.
  const std::string later = "<d>a later answer, and a longer one</d>";
  const struct {
    const char* name;
    // Takes the address as a second argument, because it is known only once the file of that row
    // is being served.
    std::function<bool(KZ4XMLDSig&, const std::string&)> take;
  } rows[] = {
      {"SetFileToSign", [](KZ4XMLDSig& s, const std::string& a) {
         return s.SetFileToSign(5, "web.xml", a.c_str());
       }},
      {"SetFileContent as XML", [](KZ4XMLDSig& s, const std::string& a) {
         // Mode 0 takes the address as XML and mode 5 as plain bytes, and both must keep the first
         // answer.
         return s.SetFileContent(0, "web.xml", a.c_str(), 0);
       }},
      {"SetFileContent as bytes", [](KZ4XMLDSig& s, const std::string& a) {
         return s.SetFileContent(5, "web.xml", a.c_str(), 0);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew in each row so that the row's first request gets the first answer. One shared by
    // all rows would already be giving the later answer to the second row.
    const kz4test::ServedFile served("dsig-once.xml", first, later);
    const std::string address =
        "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
    KZ4XMLDSig signer;
    ASSERT_TRUE(row.take(signer, address)) << kz4test::ErrorRecordText(signer);
    // Stops the test here on an empty list, since the next check dereferences the entry.
    ASSERT_NE(signer.References(), nullptr);
    EXPECT_EQ(std::string(signer.References()->content.begin(),
                          signer.References()->content.end()),
              first);
  }
}

}  // namespace
