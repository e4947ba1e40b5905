// The registry's folder as KZ4_REGISTRY_DIR spells it: a relative spelling, "x/.." or a final '/'
// names the folder it leads to, made absolute and normal before root's walk judges it, as the
// store takes its folder; a folder reached through a link or through a folder others may write
// stays refused to root whatever the spelling, and the refusal names that folder and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RegistryKey.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace kz4::registry;

// Runs in `folder` while it lives, and back in the folder it came from after.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : m_before(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(m_before); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path m_before;
};

TEST(RegistryFolderSpellingTest, EverySpellingOfAFolderNamesThatFolder) {
  const kz4test::TempDir folder;
  const fs::path own = folder.path() / "own";
  ASSERT_TRUE(fs::create_directories(own / "x"));
  ASSERT_TRUE(fs::create_directories(folder.path() / "run"));
  fs::create_directory_symlink(folder.path() / "run", folder.path() / "varrun");
  ASSERT_TRUE(fs::create_directories(folder.path() / "open"));
  ASSERT_EQ(::chmod((folder.path() / "open").c_str(), 0777), 0);
  const WorkingFolder working(own);
  const bool root = ::geteuid() == 0;
  struct Row {
    const char* how;
    std::string named;
    fs::path hive;  // HKLM as the registry names it
    long result;    // as root; every other user reaches the folder as the path leads
    std::string why;  // root's refusal, naming the folder on the way
  };
  const Row rows[] = {
      {"absolute", (own / "registry").string(), own / "registry" / "HKLM", kSuccess, ""},
      {"with x/..", (own / "x" / ".." / "registry").string(), own / "registry" / "HKLM", kSuccess, ""},
      {"with a final slash", (own / "registry").string() + "/", own / "registry" / "HKLM", kSuccess, ""},
      {"with ./ and a doubled slash", (own / "." / "").string() + "/registry", own / "registry" / "HKLM", kSuccess,
       ""},
      {"relative", "registry", own / "registry" / "HKLM", kSuccess, ""},
      {"relative with x/..", "x/../registry", own / "registry" / "HKLM", kSuccess, ""},
      {"through a link on the way", (folder.path() / "varrun" / "registry").string(),
       folder.path() / "varrun" / "registry" / "HKLM", root ? kAccessDenied : kSuccess,
       root ? (folder.path() / "varrun").string() + " is a symbolic link" : ""},
      {"through a link, spelt relative", "../varrun/registry", folder.path() / "varrun" / "registry" / "HKLM",
       root ? kAccessDenied : kSuccess, root ? (folder.path() / "varrun").string() + " is a symbolic link" : ""},
      {"in a folder others may write", (folder.path() / "open" / "registry").string(),
       folder.path() / "open" / "registry" / "HKLM", root ? kAccessDenied : kSuccess,
       root ? (folder.path() / "open").string() + " may be written by its group or by others" : ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::ScopedEnv moved("KZ4_REGISTRY_DIR", row.named);
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), row.hive);
    RegistryKey key;
    EXPECT_EQ(CreateKey(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\ZOLM\\Spelt", key), row.result);
    EXPECT_EQ(HiveRefusal(Hive::LocalMachine), row.why);
    if (row.result != kSuccess) {
      EXPECT_FALSE(fs::exists(row.hive));
      continue;
    }
    EXPECT_EQ(SetStringValue(key, "kept", "1"), kSuccess);
    RegistryKey read;
    EXPECT_EQ(OpenKey(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\ZOLM\\Spelt", Access::Read, read), kSuccess);
    EXPECT_TRUE(fs::is_directory(row.hive / "SOFTWARE"));
    EXPECT_EQ(DeleteTree(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE"), kSuccess);
  }
}

}  // namespace
