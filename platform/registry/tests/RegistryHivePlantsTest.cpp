// Root's hives against the hostile user's plants on the way to them: a link swapped in for a
// folder on the way, for the hive or for a key folder while root works there, and a link planted
// above the registry's folder before root makes its first hive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "LinkOnTheWay.h"
#include "LinkSwapper.h"
#include "WaitDeadline.h"
#include "RegistryKey.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace kz4::registry;

// Another user keeps swapping a link to a hive of theirs in for a folder on the way to root's
// hive, for the hive itself or for a key folder, while root reads, writes and makes keys there:
// root reads its own value or none, never the planted one, and writes or makes nothing in the
// other hive.
TEST(RegistryHiveTest, RootGoesThroughNoLinkSwappedInOnTheWayToItsHive) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only a run with root's rights shows what root reads";
  }
  constexpr uid_t kHostileUser = 4242;
  constexpr int kTries = 500;
  constexpr std::string_view kKey = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins";
  const kz4test::TempDir folder;
  const kz4test::ScopedEnv notMoved("KZ4_REGISTRY_DIR", std::nullopt);
  // The hostile user's hive, made as root's would be and then handed over.
  const fs::path forged = folder.path() / "forged";
  {
    const kz4test::ScopedEnv config("XDG_CONFIG_HOME", forged.string());
    RegistryKey key;
    ASSERT_EQ(CreateKey(RegistryKey::Root(Hive::CurrentUser), kKey, key), kSuccess);
    ASSERT_EQ(SetStringValue(key, "https://planted.example", "1"), kSuccess);
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(forged)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kHostileUser, kHostileUser), 0);
  }
  const fs::path config = folder.path() / "config";
  const kz4test::ScopedEnv user("XDG_CONFIG_HOME", config.string());
  RegistryKey key;
  ASSERT_EQ(CreateKey(RegistryKey::Root(Hive::CurrentUser), kKey, key), kSuccess);
  ASSERT_EQ(SetStringValue(key, "https://own.example", "1"), kSuccess);
  const fs::path hive = HiveFolder(Hive::CurrentUser);
  const fs::path relativeKey = key.Folder().lexically_relative(config);
  const auto valuesText = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const fs::path plantedValues = forged / relativeKey / ".values";
  const std::string plantedBefore = valuesText(plantedValues);
  ASSERT_NE(plantedBefore.find("planted.example"), std::string::npos);
  struct Row {
    const char* how;
    fs::path swapped;
  };
  const Row rows[] = {
      {"a folder on the way", config / "korvandel"},
      {"the hive", hive},
      {"a key folder", hive / *key.Folder().lexically_relative(hive).begin()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const fs::path target = forged / row.swapped.lexically_relative(config);
    int planted = 0;
    bool ownRead = false;
    {
      const kz4test::LinkSwapper swapper(row.swapped, target);
      EXPECT_TRUE(swapper.Started());
      ownRead = kz4test::RaceUntilSeen(kTries, [&] {
        RegistryKey opened;
        size_t size = 0;
        bool own = false;
        if (OpenKey(RegistryKey::Root(Hive::CurrentUser), kKey, Access::Read, opened) == kSuccess) {
          own = QueryValue(opened, "https://own.example", nullptr, {}, size) == kSuccess;
          planted += QueryValue(opened, "https://planted.example", nullptr, {}, size) == kSuccess ? 1 : 0;
        }
        SetStringValue(key, "https://written.example", "1");
        RegistryKey made;
        CreateKey(RegistryKey::Root(Hive::CurrentUser), std::string(kKey) + "\\Made", made);
        return own;
      });
    }
    EXPECT_EQ(planted, 0);
    EXPECT_TRUE(ownRead) << "root's own key is read whenever it stands in its place";
    EXPECT_EQ(valuesText(plantedValues), plantedBefore) << "nothing written into the other hive";
    EXPECT_FALSE(fs::exists(forged / relativeKey / "Made")) << "no key made in the other hive";
  }
}

// Root makes no hive through a link another user planted on the way to the registry's folder
// (KZ4_REGISTRY_DIR kept under "sudo -E"): a link in the hostile user's folder to the third
// user's folder, or to a name missing there, leaves that folder as it was; root's own registry
// folder, missing until the first key, is made as before, also in a shared folder of root's.
TEST(RegistryHiveTest, RootMakesNoHiveThroughALinkOnTheWay) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  const kz4test::TempDir folder;
  const kz4test::LinkOnTheWay plant(folder.path());
  ASSERT_TRUE(plant.Made());
  const fs::path shared = folder.path() / "shared";
  ASSERT_TRUE(fs::create_directory(shared));
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  struct Row {
    const char* how;
    fs::path registry;
    long result;
  };
  const Row rows[] = {
      {"a link to the third user's folder", plant.Linked(), kAccessDenied},
      {"a link to a name missing in the third user's folder", plant.Dangling() / "deeper", kAccessDenied},
      {"the second user's folder", plant.Second() / "registry", kAccessDenied},
      {"root's own folder, made with the first key", folder.path() / "own" / "registry", kSuccess},
      {"root's own folder in a shared one", shared / "registry", kSuccess},
  };
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::ScopedEnv moved("KZ4_REGISTRY_DIR", row.registry.string());
    RegistryKey key;
    EXPECT_EQ(CreateKey(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\Planted", key), row.result);
    EXPECT_TRUE(plant.ThirdUntouched()) << "nothing made in the third user's folder";
    EXPECT_FALSE(fs::exists(plant.Second() / "registry"));
    if (row.result == kSuccess) {
      EXPECT_EQ(SetStringValue(key, "kept", "1"), kSuccess);
      EXPECT_EQ(DeleteTree(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE"), kSuccess);
    }
  }
  EXPECT_EQ(openDescriptors(), before) << "no descriptor left open";
}

}  // namespace
