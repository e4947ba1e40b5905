// A parser made as xml-security-c makes its own (no entity resolver of ours) reads an external
// entity's file or address outside the scope, and inside it reads neither: the parse stops.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "OutsideReadsRefused.h"
#include "ServedFile.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlSecurityStart.h"
#include "XmlText.h"

namespace {

// The root's text as xml-security-c's transform parser reads the text, or "<no tree>".
std::string ReadAsTransformsDo(const std::string& text) {
  xercesc::XercesDOMParser parser;
  parser.setDoNamespaces(true);
  parser.setLoadExternalDTD(false);
  try {
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()),
                                           text.size(), "octets", false);
    parser.parse(input);
  } catch (...) {
    return "<no tree>";
  }
  if (parser.getErrorCount() != 0 || parser.getDocument() == nullptr) {
    return "<no tree>";
  }
  return kz4::xml::FromXml(parser.getDocument()->getDocumentElement()->getTextContent());
}

std::string WithEntity(const std::string& systemId) {
  return "<!DOCTYPE d [<!ENTITY e SYSTEM '" + systemId + "'>]><d>[&e;]</d>";
}

TEST(OutsideReadsRefusedTest, ExternalEntitiesAreNotReadInsideTheScope) {
  KZ4_REQUIRE_HTTP(ports);
  kz4::xml::StartXmlSecurity();
  const std::string secret = "SECRET-" + kz4test::UniqueName("outside");
  kz4test::TempDir dir;
  const std::string file = "file://" + dir.WriteFile("secret.txt", secret).string();
  const kz4test::ServedFile served("secret.txt", secret);
  const std::string web = "http://127.0.0.1:" + std::to_string(ports.http) + served.path();
  const struct {
    const char* name;
    std::string systemId;
  } rows[] = {{"file", file}, {"relative path", dir.path().string() + "/secret.txt"},
              {"http", web}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      const kz4::xml::OutsideReadsRefused scope;
      EXPECT_TRUE(kz4::xml::OutsideReadsRefused::Active());
      EXPECT_EQ(ReadAsTransformsDo(WithEntity(row.systemId)), "<no tree>");
      // Another thread is not in the scope.
      std::string elsewhere;
      std::thread([&] { elsewhere = ReadAsTransformsDo(WithEntity(file)); }).join();
      EXPECT_EQ(elsewhere, "[" + secret + "]");
    }
    EXPECT_FALSE(kz4::xml::OutsideReadsRefused::Active());
  }
  EXPECT_FALSE(kz4test::HttpServerLogMentions(served.path()));
}

}  // namespace
