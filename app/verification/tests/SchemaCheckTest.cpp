// The schema check of signatures made by the engine, xadesjs and xmlsec1 against the schemas in
// the program's data folder, and the question asked when a schema file is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "AnalizeSign.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "ScopedEnv.h"
#include "ScriptedDialogServices.h"
#include "ServedFile.h"
#include "SignedFixtures.h"
#include "TestEnv.h"
#include "TextConversions.h"

namespace {

namespace fs = std::filesystem;

class SchemaCheckTest : public verifytest::SignedFixtures {
 protected:
  void SetUp() override {
    SignedFixtures::SetUp();
    if (IsSkipped()) {
      return;
    }
    const fs::path folder = m_folders.program() / "korvandelData";
    fs::create_directories(folder);
    for (const char* schema : {"xmldsig-core-schema.xsd", "XAdES.xsd"}) {
      fs::copy_file(fs::path(KZ4_SCHEMA_DIR) / schema, folder / schema);
    }
    // The language texts the question shows; kept for the run, the current table refers to it.
    static ScreenTexts table = [] {
      ScreenTexts texts(ScreenTextKind::AnalizeSignMessages);
      texts.SetField(0, u"Nie można wczytać schematu XML-DSig. Spróbować ponownie?");
      texts.SetField(3, u"Nie można wczytać schematu XAdES. Spróbować ponownie?");
      texts.SetField(6, u"Korvandel");
      return texts;
    }();
    g_pScreenTexts.Set(ScreenTextKind::AnalizeSignMessages, table);
  }

  int ParseOf(const std::string& document) {
    AnalizeSign analysis;
    EXPECT_EQ(analysis.SetSign(1, WideFromNarrow(document)), 0);
    return analysis.Parse();
  }

  frametest::FrameFolders m_folders;
  ScriptedDialogServices m_dialogs;
  ScopedDialogServices m_installed{m_dialogs};
};

TEST_F(SchemaCheckTest, SignaturesOfEveryProducerAreValid) {
  kz4test::SwitchFrameLogOn();
  EXPECT_EQ(ParseOf(EngineSigned({})), 0);
  EXPECT_EQ(ParseOf(EngineSigned({}, 4, 1)), 0);
  EXPECT_EQ(ParseOf(TwoEngineSignatures()), 0);
  EXPECT_EQ(ParseOf(XmlsecSigned()), 0);
  const std::string xadesjs = XadesjsSigned();
  if (!xadesjs.empty()) {
    EXPECT_EQ(ParseOf(xadesjs), 0);
  }
  EXPECT_EQ(m_dialogs.AskedCount(), 0u);
  const std::string log = kz4test::FrameLogText(m_folders);
  EXPECT_NE(log.find("start AnalizeSign::Parse 1.1041\r\n"), std::string::npos);
  EXPECT_NE(log.find("end AnalizeSign::Parse 1.1076 0\r\n"), std::string::npos);
}

TEST_F(SchemaCheckTest, TwoViolationsAreCounted) {
  std::string document = EngineSigned({});
  // Two attributes the XML-DSig schema does not allow.
  const size_t signedInfo = document.find("<ds:SignedInfo") + 14;
  document.insert(signedInfo, " Nieznany=\"1\"");
  const size_t value = document.find("<ds:SignatureValue") + 18;
  document.insert(value, " Obcy=\"2\"");
  EXPECT_EQ(ParseOf(document), 2);
}

// Namespaces and schema hints of the signature name loopback addresses and an outside one; the
// loopback server also stands as proxy for outside addresses. The check reads the program's own
// schemas only: the server's log shows no request for any of them.
TEST_F(SchemaCheckTest, FetchesNothingTheSignatureNames) {
  KZ4_REQUIRE_HTTP(ports);
  const std::string loopback = "http://127.0.0.1:" + std::to_string(ports.http);
  // Served copies: a check that followed the hints would find real schemas there.
  const kz4test::ServedFile dsigSchema(
      "parse-xmldsig.xsd",
      kz4test::ReadFileBytes(fs::path(KZ4_SCHEMA_DIR) / "xmldsig-core-schema.xsd"));
  const std::string ownNamespacePath = "/ns/" + kz4test::UniqueName("parse-namespace");
  const std::string ownNamespace = loopback + ownNamespacePath;
  const kz4test::ServedFile ownSchema(
      "parse-own.xsd", "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "targetNamespace=\"" + ownNamespace + "\" elementFormDefault=\"qualified\">"
                       "<xsd:element name=\"Probe\" type=\"xsd:int\"/></xsd:schema>");
  const std::string outsidePath = "/" + kz4test::UniqueName("parse-outside") + "/XAdES.xsd";
  const std::string outside = "http://schemas.example.invalid" + outsidePath;
  const kz4test::ScopedEnv proxy("http_proxy", loopback);
  const kz4test::ScopedEnv noProxy("no_proxy", std::nullopt);
  const kz4test::ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);

  std::string document = EngineSigned({});
  const std::string xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  const size_t signature = document.find("<ds:Signature ");
  ASSERT_NE(signature, std::string::npos);
  document.insert(signature + 13, xsi + " xsi:schemaLocation=\"http://www.w3.org/2000/09/xmldsig# " +
                                      loopback + dsigSchema.path() +
                                      " http://uri.etsi.org/01903/v1.3.2# " + outside + "\"");
  // An element of a namespace of its own in the signed object, whose content the schema leaves
  // to any schema found for it; its served schema refuses that content, so reading it would
  // count an error.
  const size_t object = document.find("<Faktura>");
  ASSERT_NE(object, std::string::npos);
  document.insert(object + 9, "<p:Probe xmlns:p=\"" + ownNamespace + "\"" + xsi +
                                  " xsi:schemaLocation=\"" + ownNamespace + " " + loopback +
                                  ownSchema.path() + "\">not a number</p:Probe>");

  EXPECT_EQ(ParseOf(document), 0);
  for (const std::string& path : {dsigSchema.path(), ownSchema.path(), ownNamespacePath,
                                  outsidePath}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(kz4test::HttpServerLogMentions(path));
  }
  // The log does show such requests when they are made, directly and through the proxy.
  for (const std::string& address : {loopback + ownSchema.path(), outside}) {
    SCOPED_TRACE(address);
    kz4test::RunProcess({"curl", "-s", "-o", "/dev/null", address});
  }
  EXPECT_TRUE(kz4test::HttpServerLogMentions(ownSchema.path()));
  EXPECT_TRUE(kz4test::HttpServerLogMentions(outsidePath));
}

TEST_F(SchemaCheckTest, NoSignatureTextAsksNothing) {
  AnalizeSign empty;
  EXPECT_EQ(empty.Parse(), -1);
  AnalizeSign notSigned;
  notSigned.SetSign(1, u"<Faktura/>");
  EXPECT_EQ(notSigned.Parse(), -1);
  EXPECT_EQ(m_dialogs.AskedCount(), 0u);
}

TEST_F(SchemaCheckTest, MissingSchemaAsksUntilNo) {
  const std::string document = EngineSigned({});
  fs::remove(m_folders.program() / "korvandelData" / "XAdES.xsd");
  m_dialogs.AddMessageAnswer(MessageAnswer::No);
  EXPECT_EQ(ParseOf(document), -3);
  ASSERT_EQ(m_dialogs.AskedCount(), 1u);
  const MessageRequest asked = m_dialogs.AskedSoFar()[0].message;
  EXPECT_EQ(NarrowFromWide(asked.text), "Nie można wczytać schematu XAdES. Spróbować ponownie?");
  EXPECT_EQ(NarrowFromWide(asked.caption), "Korvandel");
  EXPECT_EQ(asked.buttons, MessageButtons::YesNo);
  EXPECT_EQ(asked.icon, MessageIcon::Question);
  EXPECT_EQ(asked.owner, nullptr);

  m_dialogs.AddMessageAnswer(MessageAnswer::Yes);
  m_dialogs.AddMessageAnswer(MessageAnswer::No);
  EXPECT_EQ(ParseOf(document), -3);
  EXPECT_EQ(m_dialogs.AskedCount(), 3u);

  // The XML-DSig schema missing too: its own question comes first.
  fs::remove(m_folders.program() / "korvandelData" / "xmldsig-core-schema.xsd");
  m_dialogs.AddMessageAnswer(MessageAnswer::No);
  EXPECT_EQ(ParseOf(document), -2);
  ASSERT_EQ(m_dialogs.AskedCount(), 4u);
  EXPECT_EQ(NarrowFromWide(m_dialogs.AskedSoFar()[3].message.text),
            "Nie można wczytać schematu XML-DSig. Spróbować ponownie?");

  // A schema put back while the question is open: Yes checks again and succeeds.
  fs::copy_file(fs::path(KZ4_SCHEMA_DIR) / "xmldsig-core-schema.xsd",
                m_folders.program() / "korvandelData" / "xmldsig-core-schema.xsd");
  fs::copy_file(fs::path(KZ4_SCHEMA_DIR) / "XAdES.xsd",
                m_folders.program() / "korvandelData" / "XAdES.xsd");
  EXPECT_EQ(ParseOf(document), 0);
  EXPECT_EQ(m_dialogs.AskedCount(), 4u);
}

}  // namespace
