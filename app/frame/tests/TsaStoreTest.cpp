// "TSA.xml" and the time-stamp servers' passwords, which never stand in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "ActingUser.h"
#include "FrameFolders.h"
#include "KorvandelApp.h"
#include "LinkOnTheWay.h"
#include "LinkSwapper.h"
#include "WaitDeadline.h"
#include "ProgramValues.h"
#include "TsaList.h"
#include "TsaPasswordStore.h"
#include "Utf.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;
using frametest::WriteBytes;

// "http://tsa.example.test/tsr29": 29 units, 58 bytes, so one CR LF inside its base64.
constexpr char16_t kUrl29[] = u"http://tsa.example.test/tsr29";
constexpr char kUrl29B64[] =
    "aAB0AHQAcAA6AC8ALwB0AHMAYQAuAGUAeABhAG0AcABsAGUALgB0AGUAcwB0AC8AdABzAHIAMgA5\r\nAA==";
constexpr char kLoginB64[] = "dQBzAGUAcgA=";  // "user"

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TsaStoreTest, EmptyListIsOneLineAndReadsBackEmpty) {
  FrameFolders folders;
  {
    CKorvandelApp app;
    EXPECT_EQ(app.SaveTSA(), 1);
    EXPECT_EQ(app.m_nTsaChanged, 0x111);
  }
  EXPECT_EQ(ReadBytes(folders.settings() / "TSA.xml"), "<TSAList/>\r\n");
  CKorvandelApp app;
  EXPECT_EQ(app.LoadTSA(), 0);
  EXPECT_TRUE(app.m_tsaUrls.empty());
}

TEST(TsaStoreTest, PasswordGoesToAPrivateFileNotIntoTheList) {
  FrameFolders folders;
  {
    CKorvandelApp app;
    app.m_tsaUrls = {kUrl29, u"http://second.example.test"};
    app.m_tsaLogins = {u"user", u""};
    app.m_tsaPasswords = {u"s\u0119cret pass", u""};
    EXPECT_EQ(app.SaveTSA(), 1);
  }
  EXPECT_EQ(ReadBytes(folders.settings() / "TSA.xml"),
            std::string("<TSAList>\r\n<Address Login=\"") + kLoginB64 + "\" Password=\"\">" +
                kUrl29B64 +
                "</Address>\r\n<Address Login=\"\" Password=\"\">"
                "aAB0AHQAcAA6AC8ALwBzAGUAYwBvAG4AZAAuAGUAeABhAG0AcABsAGUALgB0AGUAcwB0AA=="
                "</Address>\r\n</TSAList>\r\n");
  const std::filesystem::path secrets = folders.data() / "secrets";
  EXPECT_EQ(ModeOf(secrets), 0700u);
  EXPECT_EQ(ModeOf(secrets / "tsa-passwords"), 0600u);

  CKorvandelApp app;
  app.LoadTSA();
  EXPECT_EQ(app.m_tsaUrls, (std::vector<std::u16string>{kUrl29, u"http://second.example.test"}));
  EXPECT_EQ(app.m_tsaLogins, (std::vector<std::u16string>{u"user", u""}));
  EXPECT_EQ(app.m_tsaPasswords, (std::vector<std::u16string>{u"s\u0119cret pass", u""}));
}

TEST(TsaStoreTest, OlderFileWithAPasswordIsReadAndTheNextSaveMovesItOut) {
  FrameFolders folders;
  // Password "pw" as an older installation stored it, base64 in the file.
  WriteBytes(folders.settings() / "TSA.xml",
             std::string("<TSAList>\r\n<Address Login=\"") + kLoginB64 +
                 "\" Password=\"cAB3AA==\">" + kUrl29B64 + "</Address>\r\n</TSAList>\r\n");
  CKorvandelApp app;
  app.LoadTSA();
  EXPECT_EQ(app.m_tsaPasswords, std::vector<std::u16string>{u"pw"});
  EXPECT_EQ(app.SaveTSA(), 1);
  EXPECT_EQ(ReadBytes(folders.settings() / "TSA.xml").find("cAB3AA=="), std::string::npos);
  CKorvandelApp again;
  again.LoadTSA();
  EXPECT_EQ(again.m_tsaPasswords, std::vector<std::u16string>{u"pw"});
}

TEST(TsaStoreTest, RemovedServerTakesItsPasswordAlong) {
  FrameFolders folders;
  CKorvandelApp app;
  app.m_tsaUrls = {u"http://a.example.test"};
  app.m_tsaLogins = {u"a"};
  app.m_tsaPasswords = {u"first"};
  app.SaveTSA();
  app.m_tsaUrls.clear();
  app.m_tsaLogins.clear();
  app.m_tsaPasswords.clear();
  app.SaveTSA();
  TsaPasswordFile file;
  EXPECT_FALSE(file.Find(u"http://a.example.test", u"a").has_value());
  EXPECT_EQ(ReadBytes(TsaPasswordFile::FilePath()), "");
}

TEST(TsaStoreTest, LoadTsaTable) {
  struct Row {
    const char* name;
    const char* file;
    size_t servers;
  };
  const Row rows[] = {
      {"no TSAList", "<Other><Address Login=\"\" Password=\"\">aAA=</Address></Other>", 0},
      {"not XML", "<TSAList><Address>", 0},
      {"empty file", "", 0},
      {"two servers", "<TSAList><Address>aAA=</Address><Other/><Address>aQA=</Address></TSAList>", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FrameFolders folders;
    WriteBytes(folders.settings() / "TSA.xml", row.file);
    CKorvandelApp app;
    EXPECT_EQ(app.LoadTSA(), 0);
    EXPECT_EQ(app.m_tsaUrls.size(), row.servers);
    EXPECT_EQ(app.m_tsaLogins.size(), row.servers);
    EXPECT_EQ(app.m_tsaPasswords.size(), row.servers);
  }
}

TEST(TsaStoreTest, LoginsAndPasswordsNeverReachTheLog) {
  FrameFolders folders;
  g_bLogEnabled = 1;
  {
    CKorvandelApp app;
    app.m_tsaUrls = {u"http://tsa.example.test"};
    app.m_tsaLogins = {u"operator-login"};
    app.m_tsaPasswords = {u"operator-password"};
    app.SaveTSA();
    CKorvandelApp reader;
    reader.LoadTSA();
    ASSERT_EQ(reader.m_tsaPasswords, std::vector<std::u16string>{u"operator-password"});
  }
  g_bLogEnabled = 0;
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folders.documents() / "Korvandel")) {
    log += ReadBytes(entry.path());
  }
  EXPECT_NE(log.find("start SaveTSA"), std::string::npos);
  EXPECT_NE(log.find("end LoadTSA"), std::string::npos);
  EXPECT_EQ(log.find("operator"), std::string::npos);
  // Nor their base64 forms ("operator" as UTF-16LE begins with these characters).
  EXPECT_EQ(log.find("bwBwAGUAcgBhAHQAbwBy"), std::string::npos);
}

}  // namespace

// The web host may run as root with a user's environment kept: a list in the user's data folder
// that another user can have written is then not taken; the program folder's copy is. An
// ordinary user takes their own list whatever its mode.
TEST(TsaStoreTest, ActingAsRootTakesNoListAnotherUserCanWrite) {
  constexpr uid_t kOrdinaryUser = 4242;
  struct Planted {
    const char* how;
    mode_t mode;
    uid_t owner;  // the test process's own user when it cannot give files away
  };
  const bool canChown = ::geteuid() == 0;
  const Planted cases[] = {
      {"writable by others", 0666, ::geteuid()},
      {"writable by the group", 0664, ::geteuid()},
      {"owned by another user", 0644, canChown ? kOrdinaryUser : ::geteuid()},
  };
  for (const Planted& planted : cases) {
    SCOPED_TRACE(planted.how);
    if (planted.owner == ::geteuid() && planted.mode == 0644) {
      continue;  // only root can plant a file owned by another user
    }
    FrameFolders folders;
    const std::filesystem::path userList = folders.settings() / "TSA.xml";
    WriteBytes(userList, std::string("<TSAList><Address>") + kUrl29B64 + "</Address></TSAList>");
    ASSERT_EQ(::chmod(userList.c_str(), planted.mode), 0);
    ASSERT_EQ(::chown(userList.c_str(), planted.owner, static_cast<gid_t>(-1)), 0);
    const std::filesystem::path programList = folders.program() / "korvandelData" / "TSA.xml";
    std::filesystem::create_directories(programList.parent_path());
    // "http://p"
    WriteBytes(programList, "<TSAList><Address>aAB0AHQAcAA6AC8ALwBwAA==</Address></TSAList>");
    {
      const kz4test::ActingUser user(kOrdinaryUser);
      EXPECT_EQ(UserTsaAddresses(), std::vector<std::u16string>{kUrl29});
    }
    const kz4test::ActingUser root(0);
    EXPECT_EQ(UserTsaAddresses(), std::vector<std::u16string>{u"http://p"});
  }
}

// Root hands no other user's time-stamp password to a server through a name planted at the
// secrets folder or its file: a link to the third user's folder or file, a hard link to that
// file, or a file of another owner. The user's own file is read as before.
TEST(TsaStoreTest, NoPasswordIsReadThroughAPlantedName) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kSecondUser = 4242;
  constexpr uid_t kThirdUser = 4343;
  using Path = std::filesystem::path;
  struct Row {
    const char* how;
    void (*plant)(const Path& secrets, const Path& third);
    bool read;
  };
  const Row rows[] = {
      {"the secrets folder a link to the third user's folder",
       [](const Path& secrets, const Path& third) { std::filesystem::create_directory_symlink(third, secrets); },
       false},
      {"the file a link to the third user's file",
       [](const Path& secrets, const Path& third) {
         std::filesystem::create_directory(secrets);
         std::filesystem::create_symlink(third / "tsa-passwords", secrets / "tsa-passwords");
       },
       false},
      {"the file a hard link to the third user's file",
       [](const Path& secrets, const Path& third) {
         std::filesystem::create_directory(secrets);
         std::filesystem::create_hard_link(third / "tsa-passwords", secrets / "tsa-passwords");
       },
       false},
      {"the file the second user's",
       [](const Path& secrets, const Path& third) {
         std::filesystem::create_directory(secrets);
         std::filesystem::copy_file(third / "tsa-passwords", secrets / "tsa-passwords");
         ASSERT_EQ(::chown((secrets / "tsa-passwords").c_str(), kSecondUser, kSecondUser), 0);
       },
       false},
      {"the user's own file",
       [](const Path& secrets, const Path& third) {
         std::filesystem::create_directory(secrets);
         std::filesystem::copy_file(third / "tsa-passwords", secrets / "tsa-passwords");
         ASSERT_EQ(::chown((secrets / "tsa-passwords").c_str(), 0, 0), 0);
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    FrameFolders folders;
    {
      CKorvandelApp app;
      app.m_tsaUrls = {kUrl29};
      app.m_tsaLogins = {u"user"};
      app.m_tsaPasswords = {u"theirs"};
      ASSERT_EQ(app.SaveTSA(), 1);
    }
    const Path secrets = folders.data() / "secrets";
    const Path third = folders.data() / "third";
    std::filesystem::rename(secrets, third);
    ASSERT_EQ(::chown(third.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(::chown((third / "tsa-passwords").c_str(), kThirdUser, kThirdUser), 0);
    row.plant(secrets, third);
    const std::optional<std::u16string> found = TsaPasswordFile().Find(kUrl29, u"user");
    EXPECT_EQ(found.has_value(), row.read);
    if (found && row.read) {
      EXPECT_EQ(*found, u"theirs");
    }
  }
}

// Root makes no secrets folder and writes no password through a link on the way to its data
// folder (XDG_DATA_HOME kept under "sudo -E"): a link in the second user's folder to the third
// user's folder, or to a name missing there, leaves that folder empty; root's own data folder,
// missing until the first password, is made as before.
TEST(TsaStoreTest, NoPasswordIsWrittenThroughALinkOnTheWay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  using Path = std::filesystem::path;
  FrameFolders folders;
  const kz4test::LinkOnTheWay plant(folders.data().parent_path());
  ASSERT_TRUE(plant.Made());
  struct Row {
    const char* how;
    Path data;
    bool stored;
  };
  const Row rows[] = {
      {"a link to the third user's folder", plant.Linked() / "Korvandel", false},
      {"a link to a name missing there", plant.Dangling() / "Korvandel", false},
      {"the second user's folder", plant.Second() / "Korvandel", false},
      {"root's own data folder", folders.data().parent_path() / "own" / "Korvandel", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    g_szDataDir = kz4::text::ToUtf16(row.data.string());
    TsaPasswordFile file;
    EXPECT_EQ(file.ReplaceAll({TsaCredential{kUrl29, u"user", u"secret"}}), row.stored);
    EXPECT_EQ(file.Find(kUrl29, u"user").has_value(), row.stored);
    EXPECT_TRUE(plant.ThirdUntouched()) << "nothing made in the third user's folder";
    EXPECT_FALSE(std::filesystem::exists(plant.Second() / "Korvandel"));
  }
}

// Root reads the user's list from the descriptor its judging walk opened: another user renaming
// a link to a list of theirs in for the user's folder again and again gets root the user's own
// list or the program folder's, never theirs.
TEST(TsaStoreTest, ActingAsRootReadsNoListThroughALinkSwappedIn) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kHostileUser = 4242;
  constexpr int kTries = 500;
  FrameFolders folders;
  WriteBytes(folders.settings() / "TSA.xml", std::string("<TSAList><Address>") + kUrl29B64 + "</Address></TSAList>");
  const std::filesystem::path programList = folders.program() / "korvandelData" / "TSA.xml";
  std::filesystem::create_directories(programList.parent_path());
  WriteBytes(programList, "<TSAList><Address>aAB0AHQAcAA6AC8ALwBwAA==</Address></TSAList>");  // "http://p"
  const std::filesystem::path planted = folders.settings().parent_path() / "planted";
  std::filesystem::create_directory(planted);
  // "http://x"
  WriteBytes(planted / "TSA.xml", "<TSAList><Address>aAB0AHQAcAA6AC8ALwB4AA==</Address></TSAList>");
  for (const std::filesystem::path& path : {planted, planted / "TSA.xml"}) {
    ASSERT_EQ(::chown(path.c_str(), kHostileUser, kHostileUser), 0);
  }
  const kz4test::ActingUser root(0);
  int theirs = 0;
  bool ownRead = false;
  {
    const kz4test::LinkSwapper swapper(folders.settings(), planted);
    EXPECT_TRUE(swapper.Started());
    ownRead = kz4test::RaceUntilSeen(kTries, [&] {
      const std::vector<std::u16string> addresses = UserTsaAddresses();
      theirs += addresses == std::vector<std::u16string>{u"http://x"} ? 1 : 0;
      return addresses == std::vector<std::u16string>{kUrl29};
    });
  }
  EXPECT_EQ(theirs, 0);
  EXPECT_TRUE(ownRead) << "the user's own list counts whenever it stands in its place";
}
