// The schema check of signatures made by the engine, xadesjs and xmlsec1 against the schemas in
// the program's data folder, and the question asked when a schema file is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AnalizeSign.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FrameFolders.h"
#include "FrameLog.h"
#include "ScriptedDialogServices.h"
#include "SignedFixtures.h"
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
