// "Verify.xml": its lines, reading it back, and saves from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "FrameFolders.h"
#include "KorvandelApp.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;
using frametest::WriteBytes;

// Base64 of the UTF-16LE bytes of the texts used below.
constexpr char kIssuerB64[] = "VABlAHMAdAAgAEMAQQA=";  // "Test CA"
// The 30 characters make 60 bytes and so 80 base64 characters; the line break after the 76th is
// part of the expected file text.
constexpr char kCrlUrlB64[] =                         // "http://crl.example.test/ca.crl"
    "aAB0AHQAcAA6AC8ALwBjAHIAbAAuAGUAeABhAG0AcABsAGUALgB0AGUAcwB0AC8AYwBhAC4AYwBy\r\nAGwA";
// 24 characters make 48 bytes and 64 base64 characters, short enough to stay on one line.
constexpr char kOcspUrlB64[] =  // "http://ocsp.example.test"
    "aAB0AHQAcAA6AC8ALwBvAGMAcwBwAC4AZQB4AGEAbQBwAGwAZQAuAHQAZQBzAHQA";

// A server is one index across four parallel lists, so each list gets exactly one entry here. The
// lock values differ (1 and 0) so that a mix-up between the CRL and OCSP lists shows.
void AddOneServerEach(CKorvandelApp& app) {
  app.m_crlIssuers.push_back(u"Test CA");
  app.m_crlUrls.push_back(u"http://crl.example.test/ca.crl");
  app.m_crlSha1.push_back(u"00112233445566778899AABBCCDDEEFF00112233");
  app.m_crlLocks.push_back(1);
  app.m_ocspIssuers.push_back(u"Test CA");
  app.m_ocspUrls.push_back(u"http://ocsp.example.test");
  app.m_ocspSha1.push_back(u"FFEEDDCCBBAA99887766554433221100FFEEDDCC");
  app.m_ocspLocks.push_back(0);
}

TEST(VerifyStoreTest, OneServerInEachListGivesNineLines) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_nTslMode = 2;
  app.m_bUseOcsp = 1;
  AddOneServerEach(app);
  EXPECT_EQ(app.SaveCrl(), 1);
  // Compared byte for byte: CRLF line ends, attribute order and the break inside the base64 of the
  // CRL address all count.
  const std::string expected =
      std::string("<Verify>\r\n<TSLList>2</TSLList>\r\n<CrlList>\r\n<Crl Issuer=\"") + kIssuerB64 +
      "\" SHA1=\"00112233445566778899AABBCCDDEEFF00112233\" Lock=\"1\">" + kCrlUrlB64 +
      "</Crl>\r\n</CrlList>\r\n<OcspList Use=\"1\">\r\n<Ocsp Issuer=\"" + kIssuerB64 +
      "\" SHA1=\"FFEEDDCCBBAA99887766554433221100FFEEDDCC\" Lock=\"0\">" + kOcspUrlB64 +
      "</Ocsp>\r\n</OcspList>\r\n</Verify>\r\n";
  EXPECT_EQ(ReadBytes(folders.settings() / "Verify.xml"), expected);
}

TEST(VerifyStoreTest, EmptyListsAndTrustedListSourcesOutOfRange) {
  // Modes 0 to 2 are written as they are; 3 and -1 are written as 0. The empty lists become
  // self-closing elements.
  const std::pair<int, const char*> rows[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "0"}, {-1, "0"}};
  for (const auto& [mode, text] : rows) {
    SCOPED_TRACE(mode);
    FrameFolders folders;
    CKorvandelApp app;
    app.m_nTslMode = mode;
    EXPECT_EQ(app.SaveCrl(), 1);
    EXPECT_EQ(ReadBytes(folders.settings() / "Verify.xml"),
              std::string("<Verify>\r\n<TSLList>") + text +
                  "</TSLList>\r\n<CrlList/>\r\n<OcspList Use=\"0\"/>\r\n</Verify>\r\n");
  }
}

TEST(VerifyStoreTest, SavedListsReadBack) {
  FrameFolders folders;
  {
    CKorvandelApp app;
    app.m_nTslMode = 0;
    app.m_bUseOcsp = 1;
    AddOneServerEach(app);
    // Quotes, an ampersand, angle brackets and letters outside ASCII: the issuer is stored as
    // base64 of its UTF-16LE bytes, so none of them meets the XML syntax.
    app.m_crlIssuers.push_back(u"CN=Centrum \u0141\u00f3d\u017a, O=\"A & B\" <x>");
    // 80 characters are 160 bytes and 216 base64 characters, well past the 76 of one line, so
    // reading has to cope with line breaks inside the value.
    app.m_crlUrls.push_back(u"http://example.test/" + std::u16string(60, u'a'));
    app.m_crlSha1.push_back(u"AB");
    // A lock value other than 0 or 1, which comes back as 0 below.
    app.m_crlLocks.push_back(7);
    app.SaveCrl();
  }
  // A second object, so whatever it holds after LoadCrl came from the file and not from the lists
  // filled above.
  CKorvandelApp app;
  EXPECT_EQ(app.LoadCrl(), 1);
  EXPECT_EQ(app.m_nTslMode, 0);
  EXPECT_EQ(app.m_bUseOcsp, 1);
  // ASSERT rather than EXPECT: the lines below index element 1, which must exist.
  ASSERT_EQ(app.m_crlUrls.size(), 2u);
  EXPECT_EQ(app.m_crlIssuers[1], u"CN=Centrum \u0141\u00f3d\u017a, O=\"A & B\" <x>");
  EXPECT_EQ(app.m_crlUrls[1], u"http://example.test/" + std::u16string(60, u'a'));
  EXPECT_EQ(app.m_crlSha1, (std::vector<std::u16string>{u"00112233445566778899AABBCCDDEEFF00112233", u"AB"}));
  EXPECT_EQ(app.m_crlLocks, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(app.m_ocspUrls, std::vector<std::u16string>{u"http://ocsp.example.test"});
  EXPECT_EQ(app.m_ocspIssuers, std::vector<std::u16string>{u"Test CA"});
  EXPECT_EQ(app.m_ocspLocks, std::vector<int32_t>{0});
}

// LoadCrl returns 1 in every row, even for a missing or malformed file; only the members tell what
// was read.
TEST(VerifyStoreTest, LoadCrlTable) {
  struct Row {
    const char* name;
    const char* file;  // nullptr: no file
    int tslMode;
    int useOcsp;
    size_t crls;
    size_t ocsps;
  };
  // With no file the mode is 0, but a file that gives no usable TSLList leaves 1. Elements are
  // found only in the order TSLList, CrlList, OcspList, though a missing TSLList does not hide the
  // CrlList after it. The "not XML" row lacks its closing tag, and its mode 2 is not taken. The
  // address "aAA=" is the bytes 68 00, the text "h".
  const Row rows[] = {
      {"no file", nullptr, 0, 0, 0, 0},
      {"no TSLList", "<Verify><CrlList/><OcspList Use=\"1\"/></Verify>", 1, 1, 0, 0},
      {"Use=yes", "<Verify><TSLList>2</TSLList><CrlList/><OcspList Use=\"yes\"/></Verify>", 2, 0, 0, 0},
      {"TSLList of any number", "<Verify><TSLList>9</TSLList></Verify>", 9, 0, 0, 0},
      {"CrlList before TSLList is not seen",
       "<Verify><CrlList><Crl Issuer=\"\" SHA1=\"\" Lock=\"1\">aAA=</Crl></CrlList><TSLList>0</TSLList></Verify>",
       0, 0, 0, 0},
      {"OcspList only after CrlList",
       "<Verify><OcspList Use=\"1\"/><CrlList><Crl Issuer=\"\" SHA1=\"\" Lock=\"1\">aAA=</Crl></CrlList></Verify>",
       1, 0, 1, 0},
      {"not XML", "<Verify><TSLList>2</TSLList>", 1, 0, 0, 0},
      {"no Verify root", "<Other><TSLList>2</TSLList></Other>", 1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FrameFolders folders;
    if (row.file != nullptr) {
      WriteBytes(folders.settings() / "Verify.xml", row.file);
    }
    CKorvandelApp app;
    EXPECT_EQ(app.LoadCrl(), 1);
    EXPECT_EQ(app.m_nTslMode, row.tslMode);
    EXPECT_EQ(app.m_bUseOcsp, row.useOcsp);
    EXPECT_EQ(app.m_crlUrls.size(), row.crls);
    // The parallel lists must grow together, so issuers and locks are counted as well as
    // addresses.
    EXPECT_EQ(app.m_crlIssuers.size(), row.crls);
    EXPECT_EQ(app.m_crlLocks.size(), row.crls);
    EXPECT_EQ(app.m_ocspUrls.size(), row.ocsps);
  }
}

// Threads that each add a server and save: saves never mix, no temporary file stays, and the
// last file written holds every server.
TEST(VerifyStoreTest, ConcurrentAddsAndSavesKeepEveryServer) {
  FrameFolders folders;
  CKorvandelApp app;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and nothing reallocates.
  // The initial -1 cannot pass for the expected 1.
  std::vector<int> results(kThreads, -1);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&app, &results, t] {
      {
        // One lock spans all four pushes, so a server has the same index in each list. The block
        // releases it before SaveCrl, which lets saves from different threads overlap.
        const std::lock_guard<std::mutex> lists(app.m_serverListsLock);
        app.m_crlIssuers.push_back(u"CA " + std::u16string(1, char16_t(u'A' + t)));
        app.m_crlUrls.push_back(u"http://crl.example.test/" + std::u16string(1, char16_t(u'a' + t)));
        app.m_crlSha1.push_back(u"00");
        app.m_crlLocks.push_back(0);
      }
      results[t] = app.SaveCrl();
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(results, std::vector<int>(kThreads, 1));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folders.settings())) {
    (void)entry;
    ++files;
  }
  // Only Verify.xml may remain in the settings folder.
  EXPECT_EQ(files, 1u);
  CKorvandelApp reader;
  reader.LoadCrl();
  EXPECT_EQ(reader.m_crlUrls.size(), static_cast<size_t>(kThreads));
  // The order of the servers depends on how the threads were scheduled, so both sides are sorted
  // before comparing.
  std::vector<std::u16string> sorted = reader.m_crlUrls;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::u16string> expected = app.m_crlUrls;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
}

}  // namespace
