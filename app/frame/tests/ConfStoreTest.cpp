// "conf.xml": the bytes written, the acceptance rules of the loader and where it is read from.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "FrameFolders.h"
#include "KorvandelApp.h"
#include "ProgramValues.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;
using frametest::WriteBytes;

// Starts each expected and each hand-written non-empty conf.xml below, with no line break between
// it and the root element.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

// Checks the test's own constant, so a slip in typing it shows here and not only as a mismatch of
// whole files.
TEST(ConfStoreTest, DeclarationIsFiftyFiveCharacters) {
  EXPECT_EQ(std::string(kDeclaration).size(), 55u);
}

TEST(ConfStoreTest, SaveSignWritesOneLineOutsideTheBase64) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_bUseDefaultCert = 1;
  app.m_strDefaultCertHash = u"0A1B2C3D4E5F60718293A4B5C6D7E8F901234567";
  app.m_bXmlComments = 1;
  app.m_bRegisterHistory = 0;
  app.m_bUseDefaultFolder = 1;
  // As UTF-16 the 41 units are 82 bytes, which make 112 base64 characters: one line of 76, CR LF,
  // then 36 ending in "==". That is the only line break expected in the file.
  app.m_strDefaultFolder = u"/home/u\u017cytkownik/Dokumenty/Podpisane 2024";  // 41 units
  app.m_nHashType = 1;
  g_nLanguage = 2;
  EXPECT_EQ(app.SaveSign(0), 0);
  const std::string expected =
      std::string(kDeclaration) +
      "<confList><conf cert=\"1\">0A1B2C3D4E5F60718293A4B5C6D7E8F901234567</conf>"
      "<conf Comments=\"1\"/><conf Histry=\"0\"/><conf Path=\"1\">"
      "LwBoAG8AbQBlAC8AdQB8AXkAdABrAG8AdwBuAGkAawAvAEQAbwBrAHUAbQBlAG4AdAB5AC8AUABv\r\n"
      "AGQAcABpAHMAYQBuAGUAIAAyADAAMgA0AA==</conf>"
      "<SHA_TYPE>SHA-256</SHA_TYPE><LANGUAGE>2</LANGUAGE></confList>";
  // The whole file is compared, so element order, attribute names and the missing newline at the
  // end all count.
  EXPECT_EQ(ReadBytes(folders.settings() / "conf.xml"), expected);
}

TEST(ConfStoreTest, SaveSignOfDefaultsAndTheDigestNames) {
  struct Row {
    int hashType;
    const char* name;
  };
  // Only 1 and 3 have names of their own; any other number tried here is written as SHA-1. So 2
  // does not survive a save and a load: it comes back as 0, the value the loader gives for SHA-1.
  const Row rows[] = {{0, "SHA-1"}, {1, "SHA-256"}, {3, "SHA-512"}, {2, "SHA-1"}, {7, "SHA-1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hashType);
    // New folders and a new app for each row keep one row's file and members out of the next.
    FrameFolders folders;
    CKorvandelApp app;
    app.m_nHashType = row.hashType;
    app.SaveSign(0);
    EXPECT_EQ(ReadBytes(folders.settings() / "conf.xml"),
              std::string(kDeclaration) +
                  "<confList><conf cert=\"0\"></conf><conf Comments=\"0\"/><conf Histry=\"0\"/>"
                  "<conf Path=\"0\"></conf><SHA_TYPE>" +
                  row.name + "</SHA_TYPE><LANGUAGE>0</LANGUAGE></confList>");
  }
}

// The history switch is saved alone: other settings changed for the run stay as the file held
// them; before any load or save the members are written as they are.
TEST(ConfStoreTest, SaveHistorySwitchWritesOnlyTheSwitch) {
  FrameFolders folders;
  const std::filesystem::path conf = folders.settings() / "conf.xml";
  g_nLanguage = 0;
  CKorvandelApp first;
  first.m_nHashType = 3;
  first.m_bRegisterHistory = 0;
  // This app has neither loaded nor saved, so there are no stored values to keep and its digest 3
  // goes into the file as SHA-512.
  first.SaveHistorySwitch(0);
  const std::string fresh = ReadBytes(conf);
  EXPECT_NE(fresh.find("<conf Histry=\"0\"/>"), std::string::npos);
  EXPECT_NE(fresh.find("<SHA_TYPE>SHA-512</SHA_TYPE>"), std::string::npos);

  CKorvandelApp app;
  app.m_bRegisterHistory = 1;
  app.m_nHashType = 1;
  app.m_bXmlComments = 1;
  // This save sets the values that the later switch-only save has to preserve: digest 1, comments
  // 1, history 1.
  app.SaveSign(0);
  const std::string saved = ReadBytes(conf);
  // These changes belong to the run only. Were they written, the file would show SHA-1 and
  // Comments="0" and the comparison below would fail.
  app.m_nHashType = 0;
  app.m_bXmlComments = 0;
  app.m_strDefaultFolder = u"/elsewhere/";
  app.m_bRegisterHistory = 0;
  bool shown = false;
  app.m_showSaveResult = [&shown](bool) { shown = true; };
  EXPECT_EQ(app.SaveHistorySwitch(0), 0);
  std::string expected = saved;
  // The text replaced is 10 characters long and so is its replacement; apart from that one digit
  // the file must match the earlier save byte for byte.
  expected.replace(expected.find("Histry=\"1\""), 10, "Histry=\"0\"");
  EXPECT_EQ(ReadBytes(conf), expected);
  EXPECT_FALSE(shown);
  // The next start reads the switch back, with the values saved before.
  CKorvandelApp next;
  // The checks below mean nothing unless the file was taken, so a refused load ends the test here.
  ASSERT_EQ(next.LoadSign(), 1);
  EXPECT_EQ(next.m_bRegisterHistory, 0);
  // 1 is the digest saved by SaveSign, not the 0 set afterwards for the run.
  EXPECT_EQ(next.m_nHashType, 1);
  EXPECT_EQ(next.m_bXmlComments, 1);
}

TEST(ConfStoreTest, SaveSignThenLoadSignGivesTheSameValues) {
  FrameFolders folders;
  {
    // The saving app ends with this block, so the members checked later can only come from the
    // file. Comments 0, folder switch 1 and digest 3 also differ from what a refused load leaves
    // (1, 0 and 1 in the table below), so defaults cannot pass for loaded values.
    CKorvandelApp app;
    app.m_bUseDefaultCert = 0;
    app.m_strDefaultCertHash = u"ABCDEF";
    app.m_bXmlComments = 0;
    app.m_bRegisterHistory = 1;
    app.m_bUseDefaultFolder = 1;
    app.m_strDefaultFolder = u"/tmp/\u0142\u00f3d\u017a";
    app.m_nHashType = 3;
    g_nLanguage = 6;
    app.SaveSign(0);
  }
  // The language is a global and outlives the first app; without this reset the 6 expected below
  // would be there even if LoadSign ignored it.
  g_nLanguage = 0;
  CKorvandelApp app;
  EXPECT_EQ(app.LoadSign(), 1);
  EXPECT_EQ(app.m_bUseDefaultCert, 0);
  EXPECT_EQ(app.m_strDefaultCertHash, u"ABCDEF");
  EXPECT_EQ(app.m_bXmlComments, 0);
  EXPECT_EQ(app.m_bRegisterHistory, 1);
  EXPECT_EQ(app.m_bUseDefaultFolder, 1);
  EXPECT_EQ(app.m_strDefaultFolder, u"/tmp/\u0142\u00f3d\u017a");
  EXPECT_EQ(app.m_nHashType, 3);
  EXPECT_EQ(g_nLanguage, 6);
}

// The loader's acceptance table: which files are taken and what each leaves in the members.
TEST(ConfStoreTest, LoadSignAcceptanceTable) {
  struct Row {
    const char* name;
    const char* body;  // inside <confList>
    // What LoadSign returns: 1 when the file is taken, 0 when it is refused.
    int result;
    int useCert;
    const char* thumbprint;
    int comments;
    int history;
    // The number in the Path attribute; the folder text inside the element is not compared in this
    // table.
    int path;
    int hashType;
    int language;
  };
  // A cert value of two characters, an empty Histry or a missing Path refuses the file, and its
  // LANGUAGE is not taken either. Three switches of 2 refuse it too, yet language 5 stays. One
  // switch of 0 or 1 among the three is enough: with 5, 1 and 2 the file is taken and the odd
  // numbers reach the members unchanged. A refused file leaves comments 1, history 1, folder 0 and
  // digest 1, and a missing or unknown digest name also gives 1.
  const Row rows[] = {
      {"complete", R"(<conf cert="0">AB</conf><conf Comments="0"/><conf Histry="1"/><conf Path="1">LwB4AA==</conf><SHA_TYPE>SHA-512</SHA_TYPE><LANGUAGE>4</LANGUAGE>)",
       1, 0, "AB", 0, 1, 1, 3, 4},
      {"cert of two characters", R"(<conf cert="10">AB</conf><conf Comments="0"/><conf Histry="0"/><conf Path="0"></conf><SHA_TYPE>SHA-256</SHA_TYPE><LANGUAGE>5</LANGUAGE>)",
       0, 0, "", 1, 1, 0, 1, 0},
      {"all three 2", R"(<conf cert="0">AB</conf><conf Comments="2"/><conf Histry="2"/><conf Path="2"></conf><SHA_TYPE>SHA-256</SHA_TYPE><LANGUAGE>5</LANGUAGE>)",
       0, 0, "", 1, 1, 0, 1, 5},
      {"one of three readable", R"(<conf cert="0"></conf><conf Comments="5"/><conf Histry="1"/><conf Path="2"></conf>)",
       1, 0, "", 5, 1, 2, 1, 0},
      {"no SHA_TYPE or LANGUAGE", R"(<conf cert="0"></conf><conf Comments="1"/><conf Histry="0"/><conf Path="0"></conf>)",
       1, 0, "", 1, 0, 0, 1, 0},
      {"empty Histry", R"(<conf cert="0"></conf><conf Comments="1"/><conf Histry=""/><conf Path="0"></conf><LANGUAGE>3</LANGUAGE>)",
       0, 0, "", 1, 1, 0, 1, 0},
      {"missing Path element", R"(<conf cert="0"></conf><conf Comments="1"/><conf Histry="0"/><LANGUAGE>3</LANGUAGE>)",
       0, 0, "", 1, 1, 0, 1, 0},
      {"unknown digest name", R"(<conf cert="0"></conf><conf Comments="1"/><conf Histry="0"/><conf Path="0"></conf><SHA_TYPE>MD5</SHA_TYPE><LANGUAGE>x</LANGUAGE>)",
       1, 0, "", 1, 0, 0, 1, 0},
      // SHA-256 is the default of new signatures; a stored choice of SHA-1 is kept.
      {"SHA-1 chosen", R"(<conf cert="0"></conf><conf Comments="1"/><conf Histry="0"/><conf Path="0"></conf><SHA_TYPE>SHA-1</SHA_TYPE>)",
       1, 0, "", 1, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FrameFolders folders;
    WriteBytes(folders.settings() / "conf.xml",
               std::string(kDeclaration) + "<confList>" + row.body + "</confList>");
    CKorvandelApp app;
    EXPECT_EQ(app.LoadSign(), row.result);
    EXPECT_EQ(app.m_bUseDefaultCert, row.useCert);
    // Each char is widened to one UTF-16 unit, which is right only while the table's thumbprints
    // are plain ASCII.
    EXPECT_EQ(app.m_strDefaultCertHash, std::u16string(row.thumbprint, row.thumbprint + std::strlen(row.thumbprint)));
    EXPECT_EQ(app.m_bXmlComments, row.comments);
    EXPECT_EQ(app.m_bRegisterHistory, row.history);
    EXPECT_EQ(app.m_bUseDefaultFolder, row.path);
    EXPECT_EQ(app.m_nHashType, row.hashType);
    EXPECT_EQ(g_nLanguage, row.language);
  }
}

// A default certificate that the store does not hold is switched off; its thumbprint stays.
TEST(ConfStoreTest, DefaultCertificateMissingFromTheStoreIsSwitchedOff) {
  FrameFolders folders;
  ::setenv("KZ4_STORE_DIR", (folders.root() / "stores").c_str(), 1);
  // KZ4_STORE_DIR names a folder this test puts nothing into, so the thumbprint marked with
  // cert="1" has no certificate to match.
  WriteBytes(folders.settings() / "conf.xml",
             std::string(kDeclaration) +
                 R"(<confList><conf cert="1">0102030405060708090A0B0C0D0E0F1011121314</conf><conf Comments="1"/><conf Histry="1"/><conf Path="0"></conf></confList>)");
  CKorvandelApp app;
  // The file itself is still accepted. These are EXPECT checks because an ASSERT that failed would
  // return before the variable is unset and leave it to later tests.
  EXPECT_EQ(app.LoadSign(), 1);
  EXPECT_EQ(app.m_bUseDefaultCert, 0);
  EXPECT_EQ(app.m_strDefaultCertHash, u"0102030405060708090A0B0C0D0E0F1011121314");
  EXPECT_TRUE(app.m_defaultCertDer.empty());
  ::unsetenv("KZ4_STORE_DIR");
}

TEST(ConfStoreTest, MissingOrEmptyDataCopyFallsBackToTheProgramFolder) {
  FrameFolders folders;
  // At first only the program folder has a conf.xml; its language 7 marks which file was read.
  WriteBytes(folders.program() / "korvandelData" / "conf.xml",
             std::string(kDeclaration) +
                 R"(<confList><conf cert="0"></conf><conf Comments="0"/><conf Histry="0"/><conf Path="0"></conf><LANGUAGE>7</LANGUAGE></confList>)");
  {
    CKorvandelApp app;
    EXPECT_EQ(app.LoadSign(), 1);
    EXPECT_EQ(g_nLanguage, 7);
  }
  // An empty file in the user's settings folder must count as none, or it would hide the program
  // folder's copy.
  WriteBytes(folders.settings() / "conf.xml", "");
  // Cleared so that the 7 below proves a second fallback and is not left over from the first load.
  g_nLanguage = 0;
  CKorvandelApp app;
  EXPECT_EQ(app.LoadSign(), 1);
  EXPECT_EQ(g_nLanguage, 7);
}

TEST(ConfStoreTest, SaveSignNeverWritesIntoTheProgramFolder) {
  FrameFolders folders;
  // The data folder cannot be made: a plain file stands where its parent should be.
  WriteBytes(folders.root() / "xdg-data", "not a folder");
  CKorvandelApp app;
  std::vector<bool> shown;
  // Keeps each reported result in order, so both the number of reports and their values can be
  // checked.
  app.m_showSaveResult = [&shown](bool saved) { shown.push_back(saved); };
  app.SaveSign(1);
  // Reading falls back to the program folder, but a failed save must not: the folder is not even
  // created.
  EXPECT_FALSE(std::filesystem::exists(folders.program() / "korvandelData"));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0]);

  // With the plain file gone the same app can save, so the earlier failure has no lasting effect.
  std::filesystem::remove(folders.root() / "xdg-data");
  app.SaveSign(1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[1]);
  EXPECT_TRUE(std::filesystem::is_regular_file(folders.settings() / "conf.xml"));
  // With 0 the result is not reported, so the count stays at the two saves made with 1.
  app.SaveSign(0);
  EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
