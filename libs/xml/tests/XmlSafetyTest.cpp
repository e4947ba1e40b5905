// The re-serialiser reads documents from outside: it must neither fetch what they refer to nor
// expand an entity bomb.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KZ4XML.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

// Each of a1 to a9 holds ten references to the entity before it, so a1 stands for ten copies of
// "lol", a2 for a hundred, and the single &a9; in the body for 10^9 copies, about three billion
// characters, from a text of well under a kilobyte.
std::string BillionLaughs() {
  std::string xml = "<!DOCTYPE d [<!ENTITY a0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    xml += "<!ENTITY a" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) xml += "&a" + std::to_string(i - 1) + ";";
    xml += "'>";
  }
  return xml + "]><d>&a9;</d>";
}

TEST(XmlSafetyTest, ReserialisationFetchesNothing) {
  const auto ports = kz4test::HttpPorts();
  if (!ports) GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
  kz4test::TempDir dir;
  const auto secret = dir.WriteFile("secret.txt", "TOP-SECRET-CONTENT");
  const std::string http = "http://127.0.0.1:" + std::to_string(ports->http);
  // An empty neverRequested skips the server log check, as for the file entity, which involves no
  // HTTP request.
  const struct {
    const char* name;
    std::string xml;
    std::string neverRequested;
  } rows[] = {
      {"file entity",
       "<!DOCTYPE d [<!ENTITY x SYSTEM 'file://" + secret.string() + "'>]><d>[&x;]</d>", ""},
      {"http entity",
       "<!DOCTYPE d [<!ENTITY x SYSTEM '" + http + "/files/parse3-entity.txt'>]><d>[&x;]</d>",
       "/files/parse3-entity.txt"},
      {"external DTD", "<!DOCTYPE d SYSTEM '" + http + "/files/parse3.dtd'><d>[]</d>",
       "/files/parse3.dtd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    const int parse3 = xml.Parse3(row.xml.c_str(), true, false, false, true, true);
    // Refusing the document is as good as dropping the reference. Only a success has its exact
    // output checked, in which the entity between the brackets has become nothing.
    if (parse3 == 0) {
      EXPECT_EQ(xml.Result(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<d>[]</d>");
    }
    // Checked whatever Parse3 returned, so a refusal must not leave the file's content in the
    // result either.
    EXPECT_EQ(xml.Result().find("TOP-SECRET"), std::string::npos);
    const int sha1 = xml.ParseSha1(row.xml.c_str(), false, true, false, true);
    if (sha1 == 0) {
      EXPECT_EQ(xml.Result().find("TOP-SECRET"), std::string::npos);
    }
    // Looked up after both calls, so one check covers Parse3 and ParseSha1.
    if (!row.neverRequested.empty()) {
      EXPECT_FALSE(kz4test::HttpServerLogMentions(row.neverRequested));
    }
  }
}

TEST(XmlSafetyTest, NestingBeyondTheLimitIsRefused) {
  // 5000 levels are well-formed XML and five times the limit of 1000 named in the message below,
  // so only the depth can cause the refusal.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<e>";
  for (int i = 0; i < 5000; ++i) deep += "</e>";
  KZ4XML xml;
  EXPECT_EQ(xml.Parse3(deep.c_str(), true, false, false, true, true), -1);
  EXPECT_TRUE(xml.Result().empty());
  EXPECT_EQ(xml.ParseSha1(deep.c_str(), false, true, false, true), -1);
  ASSERT_TRUE(xml.SetXMLDocument(1, deep.c_str(), false, false));
  EXPECT_FALSE(xml.Parse());
  // Validation counts the stop as an error instead of passing the document.
  const std::string schema = std::string("file://") + KZ4_DATA_DIR + "/xmldsig-core-schema.xsd";
  EXPECT_GE(xml.Parse2(deep.c_str(), schema.c_str(), ""), 1);
  // The first call passes no buffer and only learns the size; the second fills a string of that
  // length.
  uint32_t size = 0;
  xml.GetLastErrorDescription(&size, nullptr);
  std::string description(size, '\0');
  xml.GetLastErrorDescription(&size, description.data());
  EXPECT_NE(description.find("nesting deeper than the allowed 1000 levels"), std::string::npos)
      << description;
}

TEST(XmlSafetyTest, EntityBombIsRefused) {
  KZ4XML xml;
  EXPECT_EQ(xml.Parse3(BillionLaughs().c_str(), true, false, false, true, true), -1);
  EXPECT_TRUE(xml.Result().empty());
  EXPECT_EQ(xml.ParseSha1(BillionLaughs().c_str(), false, true, false, true), -1);
  EXPECT_TRUE(xml.Result().empty());
  // Parse2 reports the bomb with a negative code, unlike the nesting case above, where it returns
  // a count of at least one error.
  EXPECT_EQ(xml.Parse2(BillionLaughs().c_str(), "file:///nonexistent-schema.xsd", ""), -2);
  ASSERT_TRUE(xml.SetXMLDocument(1, BillionLaughs().c_str(), false, false));
  EXPECT_FALSE(xml.Parse());
}

}  // namespace
