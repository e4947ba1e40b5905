/*
 * Checks how the document object takes in, replaces, copies and releases its text, and which error
 * code each step leaves behind. A document arrives through SetXMLDocument or through ReadXMLFile
 * and is held in one of two forms, narrow or UTF-16, so the cases look at both forms to see that
 * loading one has dropped the other. Several cases store a document beforehand, because a failed
 * load may either keep it or drop it, depending on what failed. The last cases cover the log and
 * the parser that is shared with other libraries of the process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include "Base64.h"
#include "KZ4XML.h"
#include "KZ4XMLTestAccess.h"
#include "TempDir.h"

namespace {

using Access = KZ4XMLTestAccess;

std::string Narrow(const KZ4XML& xml) {
  const char* text = Access::NarrowDocument(xml);
  return text != nullptr ? text : "<none>";
}

std::u16string Wide(const KZ4XML& xml) {
  const char16_t* text = Access::WideDocument(xml);
  return text != nullptr ? text : u"<none>";
}

TEST(KZ4XMLDocumentTest, NewObjectAndVersion) {
  EXPECT_EQ(KZ4XML::GetVersion(), 1u);
  KZ4XML xml;
  EXPECT_EQ(xml.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(Access::NarrowDocument(xml), nullptr);
  EXPECT_EQ(Access::WideDocument(xml), nullptr);
  EXPECT_TRUE(xml.Result().empty());
  EXPECT_TRUE(xml.SetLastError(KZ4ER_FILE_NOT_FOUND));
  EXPECT_EQ(xml.GetLastError(), KZ4ER_FILE_NOT_FOUND);
}

TEST(KZ4XMLDocumentTest, LoadsByTypeInBothForms) {
  // The four bytes encode to "PGEvPg==". The row with line breaks and blanks is the same text with
  // white space put in, and must decode to the same "<a/>".
  const std::string base64 = kz4::base64::Encode(std::vector<uint8_t>{'<', 'a', '/', '>'});
  const struct {
    const char* name;
    int type;
    std::string narrowText;  // given in the narrow form
    bool result;
    uint32_t code;
    std::string stored;  // the narrow document afterwards
    bool isAddress;
  } narrowRows[] = {
      {"address", 0, "file:///tmp/does-not-matter.xml", true, KZ4ER_OK,
       "file:///tmp/does-not-matter.xml", true},
      {"content", 1, "<doc>t</doc>", true, KZ4ER_OK, "<doc>t</doc>", false},
      {"base64", 2, base64, true, KZ4ER_OK, "<a/>", false},
      {"base64 with line breaks and blanks", 2, "PGE\r\nv P g==", true, KZ4ER_OK, "<a/>", false},
      {"unknown type", 3, "<doc/>", false, KZ4ER_INVALID_ARGUMENT, "<none>", false},
      {"negative type", -1, "<doc/>", false, KZ4ER_INVALID_ARGUMENT, "<none>", false},
  };
  for (const auto& row : narrowRows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(1, "<previous/>", false, false));
    EXPECT_EQ(xml.SetXMLDocument(row.type, row.narrowText.c_str(), false, false), row.result);
    EXPECT_EQ(xml.GetLastError(), row.code);
    EXPECT_EQ(Narrow(xml), row.stored);
    EXPECT_EQ(Wide(xml), u"<none>");
    // The address flag is compared for successful loads only; its value after a refused type is
    // left open here.
    if (row.result) {
      EXPECT_EQ(Access::IsAddress(xml), row.isAddress);
    }
  }

  KZ4XML xml;
  EXPECT_TRUE(xml.SetXMLDocument(1, u"<d>za\u017C\u00F3\u0142\u0107</d>", false, false));
  EXPECT_EQ(Wide(xml), u"<d>za\u017C\u00F3\u0142\u0107</d>");
  EXPECT_EQ(Narrow(xml), "<none>");
  EXPECT_FALSE(Access::IsAddress(xml));
  EXPECT_TRUE(xml.SetXMLDocument(0, u"file:///x.xml", false, false));
  EXPECT_TRUE(Access::IsAddress(xml));
  // Base64 has no UTF-16 form: nothing is stored.
  EXPECT_FALSE(xml.SetXMLDocument(2, u"PGEvPg==", false, false));
  EXPECT_EQ(xml.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  // The address stored just before is gone too: the refused type has released it, as in the narrow
  // rows above.
  EXPECT_EQ(Wide(xml), u"<none>");
  // A narrow load replaces a UTF-16 document.
  ASSERT_TRUE(xml.SetXMLDocument(1, u"<w/>", false, false));
  ASSERT_TRUE(xml.SetXMLDocument(1, "<n/>", false, false));
  EXPECT_EQ(Wide(xml), u"<none>");
  EXPECT_EQ(Narrow(xml), "<n/>");
}

// These refusals come before the old document is released, in both forms, so a caller that gets
// false here still holds "<kept/>". Moving the release ahead of these checks would break this.
TEST(KZ4XMLDocumentTest, RefusedLoadsKeepThePreviousDocument) {
  const struct {
    const char* name;
    bool namespaces;
    bool validation;
    bool nullText;
    uint32_t code;
  } rows[] = {
      {"namespaces switch", true, false, false, KZ4ER_NOT_IMPLEMENTED},
      {"validation switch", false, true, false, KZ4ER_NOT_IMPLEMENTED},
      {"null text", false, false, true, KZ4ER_INVALID_ARGUMENT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML narrow;
    ASSERT_TRUE(narrow.SetXMLDocument(1, "<kept/>", false, false));
    EXPECT_FALSE(narrow.SetXMLDocument(1,
                                       row.nullText ? static_cast<const char*>(nullptr) : "<new/>",
                                       row.namespaces, row.validation));
    EXPECT_EQ(narrow.GetLastError(), row.code);
    EXPECT_EQ(Narrow(narrow), "<kept/>");

    KZ4XML wide;
    ASSERT_TRUE(wide.SetXMLDocument(1, u"<kept/>", false, false));
    EXPECT_FALSE(
        wide.SetXMLDocument(1, row.nullText ? static_cast<const char16_t*>(nullptr) : u"<new/>",
                            row.namespaces, row.validation));
    EXPECT_EQ(wide.GetLastError(), row.code);
    EXPECT_EQ(Wide(wide), u"<kept/>");
  }
}

TEST(KZ4XMLDocumentTest, ClearKeepsResultAndCode) {
  KZ4XML xml;
  ASSERT_EQ(xml.Parse3("<a/>", false, false, false, true, true), 0);
  const std::string result = xml.Result();
  ASSERT_FALSE(result.empty());
  // A parse result and an error code are both in place before Clear, so that losing either would
  // show.
  xml.SetLastError(KZ4ER_BAD_DATA);
  ASSERT_TRUE(xml.SetXMLDocument(1, "<doc/>", false, false));
  // Set again because the load in between may set the code itself; the value compared at the end
  // must be one that only Clear could have changed.
  xml.SetLastError(KZ4ER_BAD_DATA);
  xml.Clear();
  EXPECT_EQ(Access::NarrowDocument(xml), nullptr);
  // The result of Parse3 has outlived both the later load and Clear, neither of which touches it.
  EXPECT_EQ(xml.Result(), result);
  EXPECT_EQ(xml.GetLastError(), KZ4ER_BAD_DATA);
}

TEST(KZ4XMLDocumentTest, CopiesOwnTheirDocuments) {
  KZ4XML original;
  ASSERT_TRUE(original.SetXMLDocument(1, "<one/>", false, false));
  KZ4XML copy(original);
  KZ4XML assigned;
  // The target of the assignment starts with a UTF-16 document, so the assignment must release
  // that form as well as copy the narrow one; otherwise both would be present.
  ASSERT_TRUE(assigned.SetXMLDocument(1, u"<old/>", false, false));
  assigned = original;
  original.SetXMLDocument(1, "<two/>", false, false);  // releases the original's block only
  EXPECT_EQ(Narrow(copy), "<one/>");
  EXPECT_EQ(Narrow(assigned), "<one/>");
  EXPECT_EQ(Wide(assigned), u"<none>");
  // Equal texts at different addresses: each object has a block of its own, so replacing or
  // destroying one cannot leave another with a dangling pointer.
  EXPECT_NE(Access::NarrowDocument(copy), Access::NarrowDocument(assigned));
}

TEST(KZ4XMLDocumentTest, NotProvidedMembers) {
  KZ4XML xml;
  char buffer[4];
  EXPECT_FALSE(xml.GetSchemaList(buffer));
  EXPECT_EQ(xml.GetLastError(), KZ4ER_NOT_IMPLEMENTED);
  // Reset before the next call, so that the code read afterwards comes from that call and is not
  // left over from the one before.
  xml.SetLastError(KZ4ER_OK);
  EXPECT_FALSE(xml.SetSchemaLocation("urn:a", "a.xsd"));
  EXPECT_EQ(xml.GetLastError(), KZ4ER_NOT_IMPLEMENTED);
  xml.SetLastError(KZ4ER_OK);
  EXPECT_FALSE(xml.SchemaValidation());
  EXPECT_EQ(xml.GetLastError(), KZ4ER_NOT_IMPLEMENTED);
}

// A byte order mark decides the form: the UTF-8 mark is removed and the rest stays narrow, while
// either UTF-16 mark gives the wide form in machine order, so the big-endian bytes 01 7C become
// the unit 017C. Two bytes that are only a UTF-16 mark fail with KZ4ER_BAD_DATA and keep the old
// document, whereas an empty file succeeds and stores "". The UTF-16 rows give their length of 10
// explicitly because the bytes contain zeros, at which a plain literal would end.
TEST(KZ4XMLDocumentTest, FileReaderByteOrderMarks) {
  const struct {
    const char* name;
    std::string bytes;
    bool result;
    std::string narrow;
    std::u16string wide;
  } rows[] = {
      {"plain", "<a>x</a>", true, "<a>x</a>", u"<none>"},
      {"UTF-8 mark", "\xEF\xBB\xBF<a>\xC5\xBC</a>", true, "<a>\xC5\xBC</a>", u"<none>"},
      {"little-endian mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), true, "<none>", u"<a/>"},
      {"big-endian mark", std::string("\xFE\xFF\0<\0a\x01\x7C\0>", 10), true, "<none>",
       u"<a\u017C>"},
      {"two-byte UTF-16 mark alone", "\xFF\xFE", false, "<kept/>", u"<none>"},
      {"two other bytes", "<a", true, "<a", u"<none>"},
      {"one byte", "x", true, "x", u"<none>"},
      {"empty", "", true, "", u"<none>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kz4test::TempDir dir;
    const auto path = dir.WriteFile("doc.xml", row.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    KZ4XML xml;
    ASSERT_TRUE(xml.SetXMLDocument(1, "<kept/>", false, false));
    // The reader works on an open descriptor, and the test closes it itself afterwards.
    EXPECT_EQ(Access::ReadXMLFile(xml, fd), row.result);
    ::close(fd);
    EXPECT_EQ(xml.GetLastError(), row.result ? KZ4ER_OK : KZ4ER_BAD_DATA);
    EXPECT_EQ(Narrow(xml), row.narrow);
    EXPECT_EQ(Wide(xml), row.wide);
  }
}

TEST(KZ4XMLDocumentTest, LogNamesStepsButNotTheDocument) {
  kz4test::TempDir dir;
  const std::string path = (dir.path() / "xml.log").string();
  KZ4LogFile log(path.c_str());
  KZ4XML xml;
  ASSERT_TRUE(xml.SetLogFile(&log));
  const std::string secret = "<contract>SECRET-TERMS</contract>";
  // Loaded as base64 so that the text exists in two forms, encoded and decoded; the checks at the
  // end require that neither reaches the log.
  ASSERT_TRUE(xml.SetXMLDocument(
      2, kz4::base64::Encode(std::vector<uint8_t>(secret.begin(), secret.end())).c_str(), false,
      false));
  // Refused on purpose, to get the "NOT IMPLEMENTED YET" entry into the log.
  EXPECT_FALSE(xml.SetXMLDocument(1, "<x/>", true, false));
  // Read while the log object is still open, so the entries must already have reached the file by
  // the time each call returns.
  const std::string logged = kz4test::ReadFileBytes(path);
  EXPECT_NE(logged.find("\tSetXMLDocument called\r\n"), std::string::npos);
  EXPECT_NE(logged.find("\tKZ4XML_BASE64CONTENT mode...\r\n"), std::string::npos);
  EXPECT_NE(logged.find("\tSetXMLDocument finished with 'true'\r\n"), std::string::npos);
  EXPECT_NE(logged.find("\tKZ4XML::SetXMLDocument,line 1911 - NOT IMPLEMENTED YET\r\n"),
            std::string::npos);
  EXPECT_EQ(logged.find("SECRET-TERMS"), std::string::npos);
  EXPECT_EQ(logged.find(kz4::base64::Encode(std::vector<uint8_t>(secret.begin(), secret.end()))),
            std::string::npos);
  // Detached while the log still exists. The log is also declared before xml and therefore
  // destroyed after it.
  xml.SetLogFile(nullptr);
}

// Other libraries of the process that start and end the parser (the XML security library does)
// leave it usable: the parser counts its initialisations.
TEST(KZ4XMLDocumentTest, OtherParserUsersDoNotEndTheParser) {
  xercesc::XMLPlatformUtils::Initialize();
  xercesc::XMLPlatformUtils::Terminate();
  XSECPlatformUtils::Initialise();
  XSECPlatformUtils::Terminate();
  KZ4XML xml;
  // The object is made after both start and end pairs. The text shows that the parser really ran:
  // the single quotes come back as double quotes and the empty element as a start and an end tag.
  EXPECT_EQ(xml.Parse3("<a b='1'/>", false, false, false, true, true), 0);
  EXPECT_EQ(xml.Result(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b=\"1\"></a>");
  ASSERT_TRUE(xml.SetXMLDocument(1, "<a><b Id='x'/></a>", false, false));
  EXPECT_TRUE(xml.Parse());
}

}  // namespace
