#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "ActingUser.h"
#include "ChangeStamp.h"
#include "LibrarySettings.h"
#include "LinkSwapper.h"
#include "WaitDeadline.h"
#include "SettingsReadingScope.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Points the user's and the system's files into a temporary folder and restores the environment
// afterwards, so no test reads the machine's own settings.
class LibrarySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("XDG_CONFIG_HOME");
    Save("HOME");
    Save("KZ4_SYSTEM_SETTINGS_FILE");
    Save("KZ4_TEST_SETTING");
    ::setenv("XDG_CONFIG_HOME", (m_dir.path() / "config").c_str(), 1);
    ::setenv("KZ4_SYSTEM_SETTINGS_FILE", (m_dir.path() / "system.conf").c_str(), 1);
    ::unsetenv("KZ4_TEST_SETTING");
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  }
  void WriteUser(const std::string& text) {
    fs::create_directories(m_dir.path() / "config" / "korvandel");
    m_dir.WriteFile("config/korvandel/libraries.conf", text);
  }
  void WriteSystem(const std::string& text) { m_dir.WriteFile("system.conf", text); }

  kz4test::TempDir m_dir;

 private:
  void Save(const char* name) {
    const char* value = std::getenv(name);
    m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(LibrarySettingsTest, EnvironmentThenUserFileThenSystemFile) {
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), std::nullopt);
  WriteSystem("KZ4_TEST_SETTING=system\n");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "system");
  WriteUser("KZ4_TEST_SETTING=user\n");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "user");
  ::setenv("KZ4_TEST_SETTING", "environment", 1);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "environment");
  // An empty variable does not hide the files.
  ::setenv("KZ4_TEST_SETTING", "", 1);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "user");
}

TEST_F(LibrarySettingsTest, FileLinesAreTrimmedAndCommentsSkipped) {
  WriteUser(
      "# KZ4_TEST_SETTING=commented\r\n"
      "\n"
      "KZ4_TEST_SETTING_LONGER = other\n"
      "  KZ4_TEST_SETTING =  /path/with = sign  \r\n"
      "no equals sign here\n");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "/path/with = sign");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING_LONGER"), "other");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST"), std::nullopt);
}

TEST_F(LibrarySettingsTest, LastLineWinsAndEmptyValueIsUnset) {
  WriteUser("KZ4_TEST_SETTING=first\nKZ4_TEST_SETTING=second\n");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "second");
  WriteSystem("KZ4_TEST_SETTING=system\n");
  WriteUser("KZ4_TEST_SETTING=\n");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "system");
}

TEST_F(LibrarySettingsTest, PositiveNumbers) {
  const struct {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"60", 60},
      {"1", 1},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"12ab", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& row : cases) {
    ::setenv("KZ4_TEST_SETTING", row.text, 1);
    EXPECT_EQ(kz4::settings::LookupPositive("KZ4_TEST_SETTING"), row.value) << row.text;
  }
}

TEST_F(LibrarySettingsTest, OversizedOrNonRegularFilesAreNotRead) {
  WriteUser("KZ4_TEST_SETTING=x\n" + std::string(70 * 1024, '#'));
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), std::nullopt);
  ::setenv("KZ4_SYSTEM_SETTINGS_FILE", "/dev/zero", 1);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), std::nullopt);
}

// Root that kept a user's environment ("su" without "-") takes no setting from that user's file,
// whether XDG_CONFIG_HOME or HOME names it; the environment and the system's file still count,
// and root's own file (only root can make one) is read.
TEST_F(LibrarySettingsTest, RootTakesNoSettingFromAnotherUsersFile) {
  constexpr uid_t kOtherUser = 65534;
  WriteSystem("KZ4_TEST_SETTING=system\n");
  WriteUser("KZ4_TEST_SETTING=user\n");
  const fs::path config = m_dir.path() / "config";
  const fs::path home = m_dir.path() / "home";
  fs::create_directories(home / ".config" / "korvandel");
  fs::copy_file(config / "korvandel" / "libraries.conf", home / ".config" / "korvandel" / "libraries.conf");
  const auto chownAll = [&](const fs::path& top, uid_t user) {
    ASSERT_EQ(::chown(top.c_str(), user, user), 0);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(::chown(entry.path().c_str(), user, user), 0);
    }
  };
  // The planted files become another user's; without root's rights they are the test's own,
  // which is another user's to a process acting as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    chownAll(config, kOtherUser);
    chownAll(home, kOtherUser);
  }
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), root ? "system" : "user");
  // The system's file the environment names counts only when it is root's: without root's
  // rights it is the test's own.
  const std::optional<std::string> system = root ? std::optional<std::string>("system") : std::nullopt;
  const kz4test::ActingUser actingAsRoot(0);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), system) << "named by XDG_CONFIG_HOME";
  EXPECT_EQ(kz4::settings::UserSettingsFile(), fs::path());
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), system) << "named by HOME";
  ::setenv("KZ4_TEST_SETTING", "environment", 1);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "environment");
  ::unsetenv("KZ4_TEST_SETTING");
  if (root) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    chownAll(config, 0);
    EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "user") << "root's own file";
    fs::permissions(config / "korvandel" / "libraries.conf", fs::perms::group_write, fs::perm_options::add);
    EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), system) << "root's file that its group may write";
  }
}

// The same holds for a file the environment names as the system's (KZ4_SYSTEM_SETTINGS_FILE):
// root that kept it reads the file only when nobody but root can have written it, and the
// system's own file otherwise.
TEST_F(LibrarySettingsTest, RootTakesNoSystemSettingFromAFileAnotherUserCanWrite) {
  constexpr uid_t kOtherUser = 65534;
  WriteSystem("KZ4_TEST_SETTING=planted\n");
  // The planted file becomes another user's; without root's rights it is the test's own, which
  // that user reads.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((m_dir.path() / "system.conf").c_str(), kOtherUser, kOtherUser), 0);
  }
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), root ? std::nullopt : std::optional<std::string>("planted"));
  const kz4test::ActingUser actingAsRoot(0);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), std::nullopt);
  EXPECT_EQ(kz4::settings::SystemSettingsFile(), fs::path("/etc/korvandel/libraries.conf"));
}

// Root judges a file the environment names once and then takes it from memory while it stays
// as judged; a file replaced by another user's, given to another user or made writable by others
// is judged again before a setting is taken from it, inside a scope and outside one.
TEST_F(LibrarySettingsTest, RootJudgesAChangedFileAgainBeforeBelievingIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of another user can be made only with root's rights";
  }
  constexpr uid_t kOtherUser = 65534;
  const settingstest::SettledClock settled;
  const kz4test::ActingUser actingAsRoot(0);
  const fs::path user = m_dir.path() / "config" / "korvandel" / "libraries.conf";
  const fs::path system = m_dir.path() / "system.conf";
  struct Case {
    const char* name;
    const fs::path& file;
    std::function<void(const fs::path&)> change;
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  const auto replaceByOthers = [&](const fs::path& file) {
    const fs::path planted = file.string() + ".new";
    std::ofstream(planted) << "KZ4_TEST_SETTING=planted\n";
    ASSERT_EQ(::chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    fs::rename(planted, file);
  };
  const auto giveToOther = [&](const fs::path& file) {
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
  };
  const auto letGroupWrite = [](const fs::path& file) {
    fs::permissions(file, fs::perms::group_write, fs::perm_options::add);
  };
  const auto letAllWrite = [](const fs::path& file) {
    fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
  };
  // Without the user's file the system's counts; a refused system file leaves the one under /etc,
  // which the test machine does not have.
  const Case cases[] = {
      {"user's file replaced by another user's", user, replaceByOthers, "user", "system"},
      {"user's file given to another user", user, giveToOther, "user", "system"},
      {"user's file made writable by its group", user, letGroupWrite, "user", "system"},
      {"user's file made writable by all", user, letAllWrite, "user", "system"},
      {"system file replaced by another user's", system, replaceByOthers, "system", std::nullopt},
      {"system file given to another user", system, giveToOther, "system", std::nullopt},
      {"system file made writable by its group", system, letGroupWrite, "system", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(user);
    fs::remove(system);
    WriteSystem("KZ4_TEST_SETTING=system\n");
    if (&c.file == &user) {
      WriteUser("KZ4_TEST_SETTING=user\n");
    }
    {
      const kz4::settings::SettingsReadingScope scope;
      EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), c.before) << "judged and read";
    }
    EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), c.before) << "taken again";
    c.change(c.file);
    {
      const kz4::settings::SettingsReadingScope scope;
      EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), c.after) << "in a scope";
    }
    EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), c.after) << "outside a scope";
  }
}

// Another user keeps swapping a link to a folder of theirs in for root's folder on the way to
// root's settings file (or for the file itself) while root looks a setting up: root takes its
// own file's setting or none, never the planted one, as the file is read from the descriptor the
// judging walk opened.
TEST_F(LibrarySettingsTest, RootTakesNoSettingThroughALinkSwappedInOnTheWay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of another user can be made only with root's rights";
  }
  constexpr uid_t kHostileUser = 4242;
  constexpr int kLookups = 1000;
  const kz4test::ActingUser actingAsRoot(0);
  WriteUser("KZ4_TEST_SETTING=user\n");
  const fs::path folder = m_dir.path() / "config" / "korvandel";
  const fs::path planted = m_dir.path() / "planted";
  fs::create_directory(planted);
  m_dir.WriteFile("planted/libraries.conf", "KZ4_TEST_SETTING=planted\n");
  for (const fs::path& path : {planted, planted / "libraries.conf"}) {
    ASSERT_EQ(::chown(path.c_str(), kHostileUser, kHostileUser), 0);
  }
  struct Row {
    const char* how;
    fs::path swapped;
    fs::path target;
  };
  const Row rows[] = {
      {"a folder on the way", folder, planted},
      {"the file itself", folder / "libraries.conf", planted / "libraries.conf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    int taken = 0;
    bool ownRead = false;
    {
      const kz4test::LinkSwapper swapper(row.swapped, row.target);
      EXPECT_TRUE(swapper.Started());
      ownRead = kz4test::RaceUntilSeen(kLookups, [&] {
        const std::optional<std::string> value = kz4::settings::Lookup("KZ4_TEST_SETTING");
        taken += value == "planted" ? 1 : 0;
        return value == "user";
      });
    }
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(ownRead) << "root's own file counts whenever it stands in its place";
    EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "user");
  }
}

}  // namespace

// A signature takes its settings from one state of the files: within a scope each file is looked
// at once, and a change is seen by the next scope; outside any scope, at the next lookup, also
// when the file had settled and was rewritten in place to the same length.
TEST_F(LibrarySettingsTest, AChangeIsSeenByTheNextScopeAndTheNextLookup) {
  const settingstest::SettledClock settled;
  WriteSystem("KZ4_TEST_SETTING=one\n");
  {
    const kz4::settings::SettingsReadingScope outer;
    EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "one");
    WriteSystem("KZ4_TEST_SETTING=two\n");
    WriteUser("KZ4_TEST_SETTING=user\n");
    {
      const kz4::settings::SettingsReadingScope inner;
      EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "one") << "the outer scope counts";
    }
    EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "one");
  }
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "user");
  fs::remove(m_dir.path() / "config" / "korvandel" / "libraries.conf");
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "two");

  // Rewritten in place to the same length with its time put back: the change time tells.
  struct stat before {};
  ASSERT_EQ(::stat((m_dir.path() / "system.conf").c_str(), &before), 0);
  settingstest::WaitForALaterChangeStamp(m_dir.path() / "system.conf");
  WriteSystem("KZ4_TEST_SETTING=six\n");
  settingstest::PutTimesBack(m_dir.path() / "system.conf", before);
  EXPECT_EQ(kz4::settings::Lookup("KZ4_TEST_SETTING"), "six");
}
