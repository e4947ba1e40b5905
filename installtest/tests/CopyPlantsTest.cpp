// The checker's removals and copies in a folder another user can plant names in: a link under a
// library's name, planted before or swapped in while the copy runs, is never written through.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "InstallEnvironment.h"
#include "InstallationFixture.h"
#include "LinkSwapper.h"
#include "WaitDeadline.h"

namespace kz4::installtest::testing {
namespace {

namespace fs = std::filesystem;

// The user whose file is at stake.
constexpr uid_t kThirdUser = 4343;
constexpr char kThirdUsersText[] = "the third user's own file\n";

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CopyPlantsTest : public InstallationFixture {
 protected:
  // The list of the two libraries, the control's old copies removed first only with `checked`.
  void WriteList(bool checked) const {
    const std::string capicom(kCapicomFile);
    const std::string control(kControlFile);
    WriteIni("[File1]\r\nname=" + capicom + "\r\ncode=" + Sha1sumText(ShippedFolder() + capicom) +
             "\r\n[File2]\r\nname=" + control + "\r\ncode=" + Sha1sumText(ShippedFolder() + control) +
             "\r\ndelete=" + (checked ? "1" : "0") + "\r\n");
  }

  // A 0600 file of the third user's outside the folders the checker works in.
  std::string ThirdUsersFile() const {
    const std::string path = Root() + "third-user.txt";
    std::ofstream(path, std::ios::binary) << kThirdUsersText;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(path.c_str(), kThirdUser, kThirdUser), 0);
    }
    return path;
  }

  std::string ControlCopy() const { return SystemFolder() + std::string(kControlFile); }
};

TEST_F(CopyPlantsTest, APlantedLinkIsRefusedOrReplacedNeverWrittenThrough) {
  struct Case {
    const char* name;
    bool checked;      // the old copy is removed before the copy
    bool dangling;     // the link points to a name nothing stands under yet
    int result;        // what CopyListedFiles answers
    uint32_t code;     // the error code it leaves
  };
  const Case cases[] = {
      {"a link to the third user's file, removed first", true, false, 2, 0x140002},
      {"a link to the third user's file, copied over", false, false, 0, 0},
      {"a dangling link, copied over", false, true, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    WriteList(row.checked);
    const std::string target = row.dangling ? Root() + "made-by-root" : ThirdUsersFile();
    fs::remove(ControlCopy());
    fs::create_symlink(target, ControlCopy());
    auto checker = PreparedChecker();
    EXPECT_EQ(checker->CopyListedFiles(SystemFolder(), ShippedFolder()), row.result);
    EXPECT_EQ(checker->ErrorCode(), row.code);
    if (row.dangling) {
      EXPECT_FALSE(fs::exists(target)) << "nothing made through the link";
    } else {
      EXPECT_EQ(Contents(target), kThirdUsersText);
    }
    if (row.result == 0) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ControlCopy())));
      EXPECT_EQ(Sha1sumText(ControlCopy()), Sha1sumText(ShippedFolder() + std::string(kControlFile)));
    } else {
      EXPECT_EQ(checker->ErrorText(), "To nie jest zwykły plik: " + ControlCopy());
      EXPECT_TRUE(fs::is_symlink(ControlCopy())) << "a link is left as it is";
    }
  }
}

TEST_F(CopyPlantsTest, ADestinationFolderThatIsALinkIsNotWorkedIn) {
  WriteList(true);
  const std::string elsewhere = Root() + "elsewhere/";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, Root() + "linked-system");
  auto checker = PreparedChecker();
  EXPECT_EQ(checker->CopyListedFiles(Root() + "linked-system/", ShippedFolder()), 1);
  EXPECT_EQ(checker->ErrorCode(), 0x140001u);
  EXPECT_EQ(checker->ErrorText(), "Plik nie został skasowany: " + Root() + "linked-system/" + std::string(kCapicomFile));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// A link another user planted in a folder of theirs on the way to the destination, to the third
// user's folder that holds a file under a library's name: root neither removes that file nor
// copies into that folder. A destination that is missing altogether has nothing to remove.
TEST_F(CopyPlantsTest, ALinkOnTheWayToTheDestinationIsNotFollowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "folders of other users need root to make";
  }
  constexpr uid_t kHostileUser = 4242;
  WriteList(true);
  const std::string hostile = Root() + "hostile";
  const std::string third = Root() + "third-folder";
  const std::string theirs = third + "/system/" + std::string(kControlFile);
  fs::create_directory(hostile);
  fs::create_directories(third + "/system");
  std::ofstream(theirs, std::ios::binary) << kThirdUsersText;
  for (const std::string& path : {third, third + "/system", theirs}) {
    ASSERT_EQ(::chown(path.c_str(), kThirdUser, kThirdUser), 0);
  }
  ASSERT_EQ(::chown(hostile.c_str(), kHostileUser, kHostileUser), 0);
  fs::create_directory_symlink(third, hostile + "/lib");
  const std::string destination = hostile + "/lib/system/";
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  auto checker = PreparedChecker();
  const auto before = openDescriptors();
  EXPECT_EQ(checker->CopyListedFiles(destination, ShippedFolder()), 1);
  EXPECT_EQ(checker->ErrorCode(), 0x140001u);
  EXPECT_EQ(checker->ErrorText(), "Plik nie został skasowany: " + destination + std::string(kCapicomFile));
  EXPECT_EQ(checker->DeleteListedFiles(destination), 1);
  EXPECT_EQ(Contents(theirs), kThirdUsersText);
  EXPECT_EQ(std::distance(fs::directory_iterator(third + "/system"), fs::directory_iterator()), 1);
  EXPECT_EQ(checker->DeleteListedFiles(Root() + "missing/"), 0);
  EXPECT_EQ(openDescriptors(), before) << "no descriptor left open";
}

// Another user keeps swapping a link to the third user's folder in for root's folder on the way
// to the destination, or for the destination itself, while root copies: the third user's library
// keeps its bytes and nothing is copied into that folder; once the names stand still, root's
// copy goes into its own folder.
TEST_F(CopyPlantsTest, AFolderSwappedForALinkIsNeverWorkedIn) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr int kTries = 100;
  WriteList(true);
  const std::string third = Root() + "third-folder";
  const std::string theirs = third + "/system/" + std::string(kControlFile);
  fs::create_directories(third + "/system");
  std::ofstream(theirs, std::ios::binary) << kThirdUsersText;
  for (const std::string& path : {third, third + "/system", theirs}) {
    ASSERT_EQ(::chown(path.c_str(), kThirdUser, kThirdUser), 0);
  }
  const std::string outer = Root() + "outer";
  fs::create_directories(outer + "/system");
  struct Row {
    const char* how;
    std::string swapped;
    std::string target;
  };
  const Row rows[] = {
      {"a folder on the way", outer, third},
      {"the destination", outer + "/system", third + "/system"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    {
      const kz4test::LinkSwapper swapper(row.swapped, row.target);
      EXPECT_TRUE(swapper.Started());
      for (int attempt = 0; attempt < kTries; ++attempt) {
        PreparedChecker()->CopyListedFiles(outer + "/system/", ShippedFolder());
      }
    }
    EXPECT_EQ(PreparedChecker()->CopyListedFiles(outer + "/system/", ShippedFolder()), 0)
        << "root's own folder is worked in once the names stand still";
    EXPECT_EQ(Contents(theirs), kThirdUsersText);
    EXPECT_EQ(std::distance(fs::directory_iterator(third + "/system"), fs::directory_iterator()), 1);
  }
}

// Another user keeps renaming a fresh link to the third user's file onto the control's name
// while root copies: whichever moment the link lands, the file it points to keeps its bytes.
TEST_F(CopyPlantsTest, ALinkSwappedInDuringTheCopyIsNeverWrittenThrough) {
  constexpr int kTries = 200;
  const std::string victim = ThirdUsersFile();
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "old copies removed first" : "copied over");
    WriteList(checked);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      const std::string plant = SystemFolder() + ".plant";
      while (!stop) {
        ::unlink(plant.c_str());
        if (::symlink(victim.c_str(), plant.c_str()) == 0 && std::rename(plant.c_str(), ControlCopy().c_str()) == 0) {
          ++swaps;
        }
      }
    });
    EXPECT_TRUE(kz4test::PollUntil([&] { return swaps > 0; })) << "the swapper never ran";
    int copied = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      auto checker = PreparedChecker();
      copied += checker->CopyListedFiles(SystemFolder(), ShippedFolder()) == 0 ? 1 : 0;
    }
    stop = true;
    swapper.join();
    if (!checked) {
      EXPECT_EQ(copied, kTries) << "a copy renamed over the name replaces whatever stands there";
    }
    EXPECT_EQ(Contents(victim), kThirdUsersText);
    struct stat status {};
    ASSERT_EQ(::stat(victim.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_nlink, 1u);
  }
}

}  // namespace
}  // namespace kz4::installtest::testing
