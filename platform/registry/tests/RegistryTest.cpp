// The file-based registry in a temporary root: missing keys and values, buffers that grow on
// "more data", enumeration order, deletion, read-only handles, refused writes and the hives'
// folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KeyNames.h"
#include "RegistryKey.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using namespace kz4::registry;

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : m_root("KZ4_REGISTRY_DIR", m_folder.path().string()) {}

  // A key with a path below HKLM, made for writing.
  RegistryKey Made(std::string_view path) {
    RegistryKey key;
    EXPECT_EQ(CreateKey(RegistryKey::Root(Hive::LocalMachine), path, key), kSuccess);
    return key;
  }

  static std::vector<std::string> ValueNames(const RegistryKey& key) {
    std::vector<std::string> names;
    char name[256];
    for (uint32_t index = 0;; ++index) {
      size_t length = 0;
      size_t size = 0;
      const long result = EnumValue(key, index, name, length, nullptr, std::span<uint8_t>(), size);
      if (result != kSuccess) {
        EXPECT_EQ(result, kNoMoreItems);
        return names;
      }
      names.emplace_back(name, length);
    }
  }

  static std::vector<std::string> SubkeyNamesOf(const RegistryKey& key) {
    std::vector<std::string> names;
    char name[256];
    for (uint32_t index = 0;; ++index) {
      size_t length = 0;
      const long result = EnumKey(key, index, name, length);
      if (result != kSuccess) {
        EXPECT_EQ(result, kNoMoreItems);
        return names;
      }
      names.emplace_back(name, length);
    }
  }

  kz4test::TempDir m_folder;
  kz4test::ScopedEnv m_root;
};

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST_F(RegistryTest, CallsAnswerTheirNumbers) {
  const RegistryKey hklm = RegistryKey::Root(Hive::LocalMachine);
  RegistryKey key = Made("SOFTWARE\\ZOLM\\Korvandel\\Install");
  ASSERT_EQ(SetStringValue(key, "Here", "x"), kSuccess);
  RegistryKey readOnly;
  ASSERT_EQ(OpenKey(hklm, "software\\zolm\\KORVANDEL\\Install\\", Access::Read, readOnly), kSuccess);
  RegistryKey closed;
  uint8_t data[8];
  size_t size = 0;
  RegistryKey scratch;
  const struct {
    const char* name;
    long result;
    long expected;
  } cases[] = {
      {"open a missing key", OpenKey(hklm, "SOFTWARE\\Missing", Access::Read, scratch), kFileNotFound},
      {"open below a missing key", OpenKey(hklm, "SOFTWARE\\Missing\\Deeper", Access::ReadWrite, scratch), kFileNotFound},
      {"open with an empty name inside", OpenKey(hklm, "SOFTWARE\\\\ZOLM", Access::Read, scratch), kInvalidParameter},
      {"query a missing value", QueryValue(key, "Missing", nullptr, data, size), kFileNotFound},
      {"query a value in another case", QueryValue(key, "HERE", nullptr, data, size), kSuccess},
      {"delete a missing value", DeleteValue(key, "Missing"), kFileNotFound},
      {"delete a missing key", DeleteKey(hklm, "SOFTWARE\\Missing"), kFileNotFound},
      {"delete a missing tree", DeleteTree(hklm, "SOFTWARE\\Missing"), kFileNotFound},
      {"write through a read-only handle", SetStringValue(readOnly, "Other", "y"), kAccessDenied},
      {"delete through a read-only handle", DeleteValue(readOnly, "Here"), kAccessDenied},
      {"delete a key that has subkeys", DeleteKey(hklm, "SOFTWARE\\ZOLM"), kAccessDenied},
      {"use a closed handle", QueryValue(closed, "Here", nullptr, data, size), kInvalidHandle},
      {"missing user hive", OpenKey(RegistryKey::Root(Hive::CurrentUser), "Software", Access::Read, scratch), kFileNotFound},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result, row.expected);
  }
  // The read-only handle still reads.
  size = sizeof data;
  uint32_t type = 0;
  ASSERT_EQ(QueryValue(readOnly, "here", &type, data, size), kSuccess);
  EXPECT_EQ(type, kTypeString);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("x", 2));
}

// A value read with the smallest buffers: each "more data" names the sizes needed, and buffers
// that grow as the callers grow theirs (name room doubled, data twice the size reported) read it.
TEST_F(RegistryTest, MoreDataNamesTheSizesNeeded) {
  RegistryKey key = Made("Grow");
  const std::string longName(100, 'n');
  const std::string longData(300, 'd');
  ASSERT_EQ(SetStringValue(key, "short", "s"), kSuccess);
  ASSERT_EQ(SetValue(key, longName, kTypeBinary, Bytes(longData)), kSuccess);

  std::vector<char> name(32);
  std::vector<uint8_t> data(32);
  size_t nameLength = 0;
  size_t dataSize = 0;
  uint32_t type = 0;
  int moreData = 0;
  long result = kMoreData;
  while ((result = EnumValue(key, 1, name, nameLength, &type, data, dataSize)) == kMoreData) {
    ++moreData;
    EXPECT_EQ(nameLength, longName.size());
    EXPECT_EQ(dataSize, longData.size());
    name.resize(name.size() * 2);
    data.resize(dataSize * 2);
  }
  ASSERT_EQ(result, kSuccess);
  EXPECT_EQ(moreData, 2);  // 64 characters of name room are still too few; 128 hold it
  EXPECT_EQ(std::string(name.data(), nameLength), longName);
  EXPECT_EQ(name[nameLength], '\0');
  EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<long>(dataSize)), longData);
  EXPECT_EQ(type, kTypeBinary);

  // A name that fits exactly but for its terminating zero is more data too.
  std::vector<char> tight(longName.size());
  std::vector<uint8_t> enough(longData.size());
  EXPECT_EQ(EnumValue(key, 1, tight, nameLength, &type, enough, dataSize), kMoreData);
  tight.push_back('\0');
  EXPECT_EQ(EnumValue(key, 1, tight, nameLength, &type, enough, dataSize), kSuccess);
  EXPECT_EQ(EnumValue(key, 2, tight, nameLength, &type, enough, dataSize), kNoMoreItems);
}

// Values enumerate in the order they were first written; a value written again keeps its place
// and its name; deleting one closes the gap. Subkeys enumerate by name, case ignored.
TEST_F(RegistryTest, EnumerationOrder) {
  RegistryKey key = Made("Order");
  for (const char* name : {"zeta", "Alpha", "", "mid"}) {
    ASSERT_EQ(SetStringValue(key, name, "1"), kSuccess);
  }
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"zeta", "Alpha", "", "mid"}));
  ASSERT_EQ(SetStringValue(key, "ALPHA", "a longer text than before"), kSuccess);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"zeta", "Alpha", "", "mid"}));
  uint8_t data[64];
  size_t size = sizeof data;
  ASSERT_EQ(QueryValue(key, "alpha", nullptr, data, size), kSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "a longer text than before");
  ASSERT_EQ(DeleteValue(key, "ZETA"), kSuccess);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Alpha", "", "mid"}));

  // Names a folder could not hold as they are come back unchanged.
  for (const char* name : {"b", "text/xml", ".sig", "A%2F", "c"}) {
    RegistryKey sub;
    ASSERT_EQ(CreateKey(key, name, sub), kSuccess) << name;
  }
  EXPECT_EQ(SubkeyNamesOf(key), (std::vector<std::string>{".sig", "A%2F", "b", "c", "text/xml"}));
  RegistryKey again;
  EXPECT_EQ(OpenKey(key, "TEXT/XML", Access::Read, again), kSuccess);
  EXPECT_EQ(CreateKey(key, "B", again), kSuccess);
  EXPECT_EQ(SubkeyNamesOf(key).size(), 5u);
}

TEST_F(RegistryTest, DeleteKeyAndTree) {
  const RegistryKey hklm = RegistryKey::Root(Hive::LocalMachine);
  RegistryKey leaf = Made("Top\\Middle\\Leaf");
  ASSERT_EQ(SetStringValue(leaf, "", "default"), kSuccess);
  EXPECT_EQ(DeleteKey(hklm, "Top\\Middle"), kAccessDenied);
  EXPECT_EQ(DeleteKey(hklm, "top\\middle\\leaf\\"), kSuccess);
  RegistryKey gone;
  EXPECT_EQ(OpenKey(hklm, "Top\\Middle\\Leaf", Access::Read, gone), kFileNotFound);
  // The deleted key's handle finds its key gone.
  uint8_t data[16];
  size_t size = sizeof data;
  EXPECT_EQ(QueryValue(leaf, "", nullptr, data, size), kKeyDeleted);
  Made("Top\\Middle\\Other\\Deep");
  EXPECT_EQ(DeleteTree(hklm, "Top"), kSuccess);
  EXPECT_EQ(OpenKey(hklm, "Top", Access::Read, gone), kFileNotFound);
  EXPECT_EQ(DeleteKey(hklm, ""), kInvalidParameter);
}

// Opening for writing needs the right to write the key's folder. As root, whom no folder mode
// stops, the opening is tried by a child process that has become an ordinary user.
TEST_F(RegistryTest, OpeningForWritingNeedsTheRightToWrite) {
  RegistryKey key = Made("Locked\\Key");
  ASSERT_EQ(SetStringValue(key, "InstallDirectory", "/opt/k"), kSuccess);
  const fs::path folder = key.Folder();
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Every folder above the key may be entered by another user.
  fs::path part = m_folder.path();
  fs::permissions(part, fs::perms::others_exec, fs::perm_options::add);
  for (const fs::path& name : folder.parent_path().lexically_relative(m_folder.path())) {
    part /= name;
    fs::permissions(part, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(100);
    }
    const RegistryKey hklm = RegistryKey::Root(Hive::LocalMachine);
    RegistryKey opened;
    const long write = OpenKey(hklm, "Locked\\Key", Access::ReadWrite, opened);
    const long read = OpenKey(hklm, "Locked\\Key", Access::Read, opened);
    uint8_t data[32];
    size_t size = sizeof data;
    const long query = QueryValue(opened, "InstallDirectory", nullptr, data, size);
    RegistryKey created;
    const long create = CreateKey(hklm, "Locked\\Key\\Sub", created);
    ::_exit(write == kAccessDenied && read == kSuccess && query == kSuccess && create == kAccessDenied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a check failed in the child, 100: it could not become another user";
  fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(RegistryTest, ValuesFileThatIsNotOursIsRefused) {
  RegistryKey key = Made("Broken");
  ASSERT_EQ(SetStringValue(key, "a", "b"), kSuccess);
  const fs::path file = key.Folder() / ".values";
  std::ofstream(file, std::ios::trunc) << "KZ4REG 1\n1 5 999\nshort\n";
  uint8_t data[8];
  size_t size = sizeof data;
  EXPECT_EQ(QueryValue(key, "a", nullptr, data, size), kBadDatabase);
  EXPECT_EQ(SetStringValue(key, "a", "c"), kBadDatabase);
}

// A hive's folder is made with its first key; in a shared registry root (sticky, as /tmp) a link
// another user planted under the hive's name is refused, whether or not its target exists, and
// no key is made in the folder it points to, nor in a folder of another user's under the name; a
// hive missing or already made is written as before.
TEST_F(RegistryTest, APlantedLinkAtTheHiveIsNotWrittenThrough) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  constexpr uid_t kSecondUser = 4242;
  constexpr uid_t kThirdUser = 4343;
  const fs::path root = m_folder.path();
  const fs::path hive = root / "HKLM";
  const fs::path third = root / "third";
  struct Row {
    const char* how;
    std::function<void()> plant;
    long result;
  };
  const Row rows[] = {
      {"nothing yet", [] {}, kSuccess},
      {"the hive made earlier", [&] { fs::create_directory(hive); }, kSuccess},
      {"a link to the third user's folder", [&] { fs::create_directory_symlink(third, hive); },
       kAccessDenied},
      {"a link to nowhere", [&] { fs::create_directory_symlink(root / "new", hive); },
       kAccessDenied},
      {"the second user's folder, open to all",
       [&] {
         fs::create_directory(hive);
         ASSERT_EQ(::chown(hive.c_str(), kSecondUser, kSecondUser), 0);
         ASSERT_EQ(::chmod(hive.c_str(), 0777), 0);
       },
       kAccessDenied},
  };
  ASSERT_EQ(::chmod(root.c_str(), 01777), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    fs::remove_all(hive);
    fs::remove_all(third);
    ASSERT_TRUE(fs::create_directory(third));
    ASSERT_EQ(::chown(third.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(::chmod(third.c_str(), 0777), 0);
    row.plant();
    if (fs::is_symlink(hive)) {
      ASSERT_EQ(::lchown(hive.c_str(), kSecondUser, kSecondUser), 0);
    }
    RegistryKey key;
    EXPECT_EQ(CreateKey(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\Planted", key),
              row.result);
    EXPECT_TRUE(fs::is_empty(third));
    if (row.result != kSuccess && fs::is_directory(fs::symlink_status(hive))) {
      EXPECT_TRUE(fs::is_empty(hive));
    }
    EXPECT_FALSE(fs::exists(root / "new"));
    if (row.result == kSuccess) {
      EXPECT_EQ(SetStringValue(key, "kept", "1"), kSuccess);
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(hive)));
    }
  }
}

// Root deletes no key of another user's through a name planted at the hive or at a key: a link
// at the hive's name or at a key's name to the third user's keys, also swapped in and out of the
// hive's name while root deletes again and again. The third user's keys stay as they were; root's
// own keys are deleted as before.
TEST_F(RegistryTest, ADeletionGoesThroughNoPlantedLink) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  constexpr uid_t kThirdUser = 4343;
  const fs::path root = m_folder.path();
  const fs::path hive = root / "HKLM";
  const fs::path third = root / "third";
  const fs::path software = FolderNameOf("SOFTWARE");
  // The third user's keys: made as root's, then moved aside and given to that user.
  const auto makeThirdKeys = [&] {
    fs::remove_all(third);
    fs::remove_all(hive);
    RegistryKey key = Made("SOFTWARE\\Planted\\Deep");
    ASSERT_EQ(SetStringValue(key, "theirs", "1"), kSuccess);
    key.Close();
    fs::rename(hive, third);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(third)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kThirdUser, kThirdUser), 0);
    }
    ASSERT_EQ(::chown(third.c_str(), kThirdUser, kThirdUser), 0);
  };
  const auto thirdIntact = [&] {
    return fs::exists(third / software / FolderNameOf("Planted") / FolderNameOf("Deep") / kValuesFileName);
  };
  struct Row {
    const char* how;
    std::function<void()> plant;
  };
  const Row rows[] = {
      {"the hive a link to the third user's keys", [&] { fs::create_directory_symlink(third, hive); }},
      {"a key a link to the third user's key",
       [&] {
         Made("OTHER").Close();
         fs::create_directory_symlink(third / software, hive / software);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    makeThirdKeys();
    row.plant();
    EXPECT_EQ(DeleteTree(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\Planted"), kAccessDenied);
    EXPECT_EQ(DeleteKey(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\Planted\\Deep"), kAccessDenied);
    EXPECT_TRUE(thirdIntact());
  }

  // Root's own hive and a link to the third user's keys swap places while root deletes.
  makeThirdKeys();
  RegistryKey own = Made("SOFTWARE\\Planted\\Deep");
  own.Close();
  const fs::path alt = root / "alt";
  fs::create_directory_symlink(third, alt);
  std::atomic<bool> stop{false};
  std::atomic<size_t> swaps{0};
  std::thread swapper([&] {
    while (!stop) {
      if (::renameat2(AT_FDCWD, hive.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  ASSERT_TRUE(kz4test::PollUntil([&] { return swaps > 0; }));
  for (int call = 0; call < 200; ++call) {
    DeleteTree(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\Planted");
  }
  stop = true;
  swapper.join();
  EXPECT_TRUE(thirdIntact());
  // Once the names stand still, root's own key is deleted.
  if (fs::is_symlink(hive)) {
    ASSERT_EQ(::renameat2(AT_FDCWD, hive.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE), 0);
  }
  const long last = DeleteTree(RegistryKey::Root(Hive::LocalMachine), "SOFTWARE\\Planted");
  EXPECT_TRUE(last == kSuccess || last == kFileNotFound) << last;
  EXPECT_FALSE(fs::exists(hive / software / FolderNameOf("Planted")));
  EXPECT_TRUE(thirdIntact());
}

TEST(RegistryHiveTest, Folders) {
  {
    const kz4test::ScopedEnv moved("KZ4_REGISTRY_DIR", std::string("/tmp/r"));
    EXPECT_EQ(HiveFolder(Hive::LocalMachine), fs::path("/tmp/r/HKLM"));
    EXPECT_EQ(HiveFolder(Hive::ClassesRoot), fs::path("/tmp/r/HKCR"));
    EXPECT_EQ(HiveFolder(Hive::CurrentUser), fs::path("/tmp/r/HKCU"));
  }
  const kz4test::ScopedEnv notMoved("KZ4_REGISTRY_DIR", std::nullopt);
  const kz4test::ScopedEnv config("XDG_CONFIG_HOME", std::string("/home/u/cfg"));
  const kz4test::ScopedEnv home("HOME", std::string("/home/u"));
  EXPECT_EQ(HiveFolder(Hive::LocalMachine), fs::path("/etc/korvandel/registry/HKLM"));
  EXPECT_EQ(HiveFolder(Hive::ClassesRoot), fs::path("/etc/korvandel/registry/HKCR"));
  EXPECT_EQ(HiveFolder(Hive::CurrentUser), fs::path("/home/u/cfg/korvandel/registry/HKCU"));
  const kz4test::ScopedEnv relative("XDG_CONFIG_HOME", std::string("cfg"));
  EXPECT_EQ(HiveFolder(Hive::CurrentUser), fs::path("/home/u/.config/korvandel/registry/HKCU"));
}

// Root that kept a user's environment ("su" without "-") reads no key of a user's hive: a listing
// there (an allowed web origin) would otherwise count for root. Root's own hive, which only root
// can have written, is read. The registry asks the kernel who it runs as (it goes into the file
// manager's menu module without the settings library), so only a run as root, as on the build
// machine, shows it.
TEST(RegistryHiveTest, RootReadsNoOtherUsersHive) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only a run with root's rights shows what root reads";
  }
  constexpr uid_t kOtherUser = 65534;
  constexpr std::string_view kKey = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins";
  const kz4test::TempDir folder;
  const fs::path config = folder.path() / "config";
  const kz4test::ScopedEnv notMoved("KZ4_REGISTRY_DIR", std::nullopt);
  const kz4test::ScopedEnv user("XDG_CONFIG_HOME", config.string());
  RegistryKey planted;
  ASSERT_EQ(CreateKey(RegistryKey::Root(Hive::CurrentUser), kKey, planted), kSuccess);
  ASSERT_EQ(SetStringValue(planted, "https://planted.example", "1"), kSuccess);
  const auto listed = [&] {
    RegistryKey key;
    size_t size = 0;
    return OpenKey(RegistryKey::Root(Hive::CurrentUser), kKey, Access::Read, key) == kSuccess &&
           QueryValue(key, "https://planted.example", nullptr, {}, size) == kSuccess;
  };
  const auto chownAll = [&](uid_t owner) {
    ASSERT_EQ(::chown(config.c_str(), owner, owner), 0);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(config)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), owner, owner), 0);
    }
  };
  EXPECT_TRUE(listed()) << "root's own hive";
  chownAll(kOtherUser);
  EXPECT_EQ(HiveFolder(Hive::CurrentUser), fs::path());
  EXPECT_FALSE(listed()) << "another user's hive";
  chownAll(0);
  fs::permissions(config, fs::perms::group_write, fs::perm_options::add);
  EXPECT_FALSE(listed()) << "a hive in a folder root's group may write";
}

// Below root's own hive, every key folder and values file must be one only root can have
// written: a folder handed to another user, or a values file group or others may write, is
// neither read, listed nor written into; root's own keys beside it still are.
TEST(RegistryHiveTest, RootReadsNoPartOfItsHiveAnotherUserCanWrite) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only a run with root's rights shows what root reads";
  }
  constexpr uid_t kOtherUser = 65534;
  constexpr std::string_view kKey = "SOFTWARE\\ZOLM\\Korvandel\\WebSigning\\Origins";
  const kz4test::TempDir folder;
  const kz4test::ScopedEnv notMoved("KZ4_REGISTRY_DIR", std::nullopt);
  const kz4test::ScopedEnv user("XDG_CONFIG_HOME", (folder.path() / "config").string());
  const RegistryKey hive = RegistryKey::Root(Hive::CurrentUser);
  RegistryKey key;
  ASSERT_EQ(CreateKey(hive, kKey, key), kSuccess);
  ASSERT_EQ(SetStringValue(key, "https://planted.example", "1"), kSuccess);
  RegistryKey sibling;
  ASSERT_EQ(CreateKey(hive, "SOFTWARE\\ZOLM\\Own", sibling), kSuccess);
  ASSERT_EQ(SetStringValue(sibling, "kept", "1"), kSuccess);
  const fs::path origins = key.Folder();
  const fs::path korvandel = origins.parent_path().parent_path();
  const fs::path values = origins / ".values";
  const auto listed = [&] {
    RegistryKey opened;
    size_t size = 0;
    return OpenKey(hive, kKey, Access::Read, opened) == kSuccess &&
           QueryValue(opened, "https://planted.example", nullptr, {}, size) == kSuccess;
  };
  const auto ownKeyRead = [&] {
    RegistryKey opened;
    size_t size = 0;
    return OpenKey(hive, "SOFTWARE\\ZOLM\\Own", Access::Read, opened) == kSuccess &&
           QueryValue(opened, "kept", nullptr, {}, size) == kSuccess;
  };
  const auto korvandelEnumerated = [&] {
    RegistryKey zolm;
    char name[64];
    size_t length = 0;
    std::set<std::string> names;
    if (OpenKey(hive, "SOFTWARE\\ZOLM", Access::Read, zolm) != kSuccess) {
      return false;
    }
    for (uint32_t i = 0; EnumKey(zolm, i, name, length) == kSuccess; ++i) {
      names.insert(name);
    }
    return names.count("Korvandel") == 1;
  };
  struct Row {
    const char* name;
    std::function<void()> plant;
    std::function<void()> undo;
    bool enumerated;
    bool folderPlanted;
  };
  const Row rows[] = {
      {"a key folder of another user's", [&] { ASSERT_EQ(::lchown(korvandel.c_str(), kOtherUser, kOtherUser), 0); },
       [&] { ASSERT_EQ(::lchown(korvandel.c_str(), 0, 0), 0); }, false, true},
      {"a key folder others may write", [&] { fs::permissions(origins, fs::perms::others_write, fs::perm_options::add); },
       [&] { fs::permissions(origins, fs::perms::others_write, fs::perm_options::remove); }, true, true},
      {"a values file of another user's", [&] { ASSERT_EQ(::lchown(values.c_str(), kOtherUser, kOtherUser), 0); },
       [&] { ASSERT_EQ(::lchown(values.c_str(), 0, 0), 0); }, true, false},
      {"a values file mode 0666", [&] { ASSERT_EQ(::chmod(values.c_str(), 0666), 0); },
       [&] { ASSERT_EQ(::chmod(values.c_str(), 0600), 0); }, true, false},
      {"a values file its group may write", [&] { ASSERT_EQ(::chmod(values.c_str(), 0620), 0); },
       [&] { ASSERT_EQ(::chmod(values.c_str(), 0600), 0); }, true, false},
  };
  ASSERT_TRUE(listed()) << "root's own hive";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.plant();
    EXPECT_FALSE(listed());
    EXPECT_EQ(korvandelEnumerated(), row.enumerated);
    EXPECT_NE(SetStringValue(key, "https://another.example", "1"), kSuccess);
    RegistryKey below;
    if (row.folderPlanted) {
      EXPECT_EQ(CreateKey(hive, std::string(kKey) + "\\Below", below), kAccessDenied);
    }
    EXPECT_TRUE(ownKeyRead());
    row.undo();
    EXPECT_TRUE(listed());
  }
}

}  // namespace
