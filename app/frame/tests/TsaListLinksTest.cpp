// The user's time-stamp server list as a process acting as root reads it: root's own "TSA.xml"
// with a second name (a hard link root made) is read, not passed over for the program folder's
// copy; a second name of another user's file is not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ActingUser.h"
#include "FrameFolders.h"
#include "TsaList.h"

namespace {

using frametest::FrameFolders;
using frametest::WriteBytes;

constexpr char kUserList[] = "<TSAList><Address>aAB0AHQAcAA6AC8ALwB4AA==</Address></TSAList>";     // "http://x"
constexpr char kProgramList[] = "<TSAList><Address>aAB0AHQAcAA6AC8ALwBwAA==</Address></TSAList>";  // "http://p"

TEST(TsaListLinksTest, RootsOwnListWithASecondNameIsRead) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of other users need root to make";
  }
  constexpr uid_t kThirdUser = 4343;
  namespace fs = std::filesystem;
  struct Row {
    const char* how;
    std::function<void(const fs::path& list, const fs::path& elsewhere)> plant;
    std::u16string read;
  };
  const Row rows[] = {
      {"root's own list", [](const fs::path& list, const fs::path&) { WriteBytes(list, kUserList); }, u"http://x"},
      {"root's own list with a second name beside it",
       [](const fs::path& list, const fs::path&) {
         WriteBytes(list, kUserList);
         // The inode now has two names, so a reader that refused every file with a link count
         // above 1 would fail this row.
         fs::create_hard_link(list, list.parent_path() / "TSA-copy.xml");
       },
       u"http://x"},
      {"root's own list with a second name in a shared sticky folder",
       [](const fs::path& list, const fs::path& elsewhere) {
         WriteBytes(list, kUserList);
         fs::create_hard_link(list, elsewhere / "TSA.xml");
       },
       u"http://x"},
      {"a second name of the third user's list",
       [](const fs::path& list, const fs::path& elsewhere) {
         WriteBytes(elsewhere / "theirs.xml", kUserList);
         ASSERT_EQ(::chown((elsewhere / "theirs.xml").c_str(), kThirdUser, kThirdUser), 0);
         // Making a hard link does not make its parent folders, so the settings folder has to
         // stand first.
         fs::create_directories(list.parent_path());
         // Both names share one inode, so the list still belongs to user 4343 although root made
         // this name.
         fs::create_hard_link(elsewhere / "theirs.xml", list);
       },
       u"http://p"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    FrameFolders folders;
    const fs::path programList = folders.program() / "korvandelData" / "TSA.xml";
    fs::create_directories(programList.parent_path());
    WriteBytes(programList, kProgramList);
    const fs::path elsewhere = folders.root() / "shared";
    fs::create_directory(elsewhere);
    // The umask cuts the mode a new folder gets, so the sticky, world-writable mode is set
    // explicitly.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 01777), 0);
    row.plant(folders.settings() / "TSA.xml", elsewhere);
    const kz4test::ActingUser root(0);
    // The whole vector is compared, so addresses merged from both lists would fail too.
    EXPECT_EQ(UserTsaAddresses(), std::vector<std::u16string>{row.read});
  }
}

}  // namespace
