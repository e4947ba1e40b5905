// The operation log a page asks for, kept by a host that runs as root: the log root and the
// origin's folder are opened by descriptor and taken only when they are root's own and private
// (the root may be a shared sticky folder), and the engine writes the very file the host checked.
// Links and other users' folders planted at the log root or at the origin's name, and links
// swapped in beside a hundred calls, leave a second and a third user's folders and files as they
// were. The other users are owners by number, which need no account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "OtherUsers.h"
#include "WaitDeadline.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

constexpr char kXades[] = "KZ4ActiveX.KZ4XADES";
constexpr char kOriginFolder[] = "http___127.0.0.1_8000";

class WebHostLog : public WebHostFixture {
 protected:
  void SetUp() override {
    WebHostFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (::geteuid() != 0) {
      GTEST_SKIP()
          << "the host runs as root here, beside folders of other users only root can make";
    }
    // The third user's folder and file, which no planted name may let root change or write.
    MakeFolder(ThirdFolder(), 0755, kThirdUser);
    const fs::path file = m_dir.WriteFile("third/notes.txt", "theirs");
    ASSERT_EQ(::chown(file.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }

  fs::path ThirdFolder() const { return m_dir.path() / "third" / "folder"; }
  fs::path ThirdFile() const { return m_dir.path() / "third" / "notes.txt"; }
  fs::path OriginFolder() const { return LogRoot() / kOriginFolder; }

  void ExpectThirdUserUntouched() {
    EXPECT_EQ(ModeOf(ThirdFolder()), 0755u);
    EXPECT_TRUE(fs::is_empty(ThirdFolder()));
    EXPECT_EQ(ModeOf(ThirdFile()), 0644u);
    EXPECT_EQ(kz4test::ReadFileBytes(ThirdFile()), "theirs");
  }

  // The log named, and one call the engine logs: 0 when the log was kept, else the refusal.
  static std::string LogOneCall(HostClient& host, qint64 handle, const char* name) {
    const QJsonObject reply = CallMember(host, handle, "LogAllOperations", {name});
    if (reply["result"].toInt() != 0) {
      EXPECT_EQ(ErrorCode(host, handle), kInvalidArgument);
      return Refusal(reply);
    }
    CallMember(host, handle, "GetErrorDescription");
    return {};
  }
};

// Whatever stands at the log root or at the origin's name, root keeps its log only in folders
// of its own that nobody else may write: a link is not followed (so no other user's folder is
// made 0700 and none is written in), another user's folder is not used, and a folder others may
// write is refused. A shared sticky log root of root's is used as it is, with root's own private
// folder in it.
TEST_F(WebHostLog, RootKeepsItsLogOnlyInPrivateFoldersOfItsOwn) {
  struct Row {
    const char* how;
    std::function<void()> plant;
    const char* refusal;  // nullptr: the log is kept
  };
  const Row rows[] = {
      {"the log root a link to the third user's folder",
       [&] { fs::create_directory_symlink(ThirdFolder(), LogRoot()); },
       "the log root is a symbolic link"},
      {"the log root a link to the third user's file",
       [&] { fs::create_symlink(ThirdFile(), LogRoot()); }, "the log root is a symbolic link"},
      {"the log root the second user's folder", [&] { MakeFolder(LogRoot(), 0755, kSecondUser); },
       "the log root belongs to another user"},
      {"the log root the second user's shared sticky folder",
       [&] { MakeFolder(LogRoot(), 01777, kSecondUser); }, "the log root belongs to another user"},
      {"the log root root's own, open to others without the sticky bit",
       [&] { MakeFolder(LogRoot(), 0777, 0); },
       "the log root may be written by its group or by others"},
      {"the origin's name a link to the third user's folder",
       [&] {
         MakeFolder(LogRoot(), 0700, 0);
         fs::create_directory_symlink(ThirdFolder(), OriginFolder());
       },
       "the origin's log folder is a symbolic link"},
      {"the origin's name a link to the third user's file",
       [&] {
         MakeFolder(LogRoot(), 0700, 0);
         fs::create_symlink(ThirdFile(), OriginFolder());
       },
       "the origin's log folder is a symbolic link"},
      {"the origin's name in a shared root a link to the third user's folder",
       [&] {
         MakeFolder(LogRoot(), 01777, 0);
         fs::create_directory_symlink(ThirdFolder(), OriginFolder());
       },
       "the origin's log folder is a symbolic link"},
      {"the origin's name the second user's folder in a shared root",
       [&] {
         MakeFolder(LogRoot(), 01777, 0);
         MakeFolder(OriginFolder(), 0700, kSecondUser);
       },
       "the origin's log folder belongs to another user"},
      {"the origin's folder root's own, open to others",
       [&] {
         MakeFolder(LogRoot(), 0700, 0);
         MakeFolder(OriginFolder(), 0777, 0);
       },
       "the origin's log folder may be written by its group or by others"},
      {"a shared sticky log root of root's", [&] { MakeFolder(LogRoot(), 01777, 0); }, nullptr},
      {"the log root and the origin's folder left readable by an earlier version",
       [&] {
         MakeFolder(LogRoot(), 0755, 0);
         MakeFolder(OriginFolder(), 0755, 0);
       },
       nullptr},
      {"nothing yet", [] {}, nullptr},
  };
  const auto host = StartHost();
  const qint64 handle = Create(*host, kXades)["handle"].toInteger();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    fs::remove_all(LogRoot());
    row.plant();
    const mode_t rootMode = ModeOf(LogRoot());
    const mode_t originMode = ModeOf(OriginFolder());
    EXPECT_EQ(LogOneCall(*host, handle, "operacje.log"), row.refusal != nullptr ? row.refusal : "");
    ExpectThirdUserUntouched();
    if (row.refusal != nullptr) {
      EXPECT_EQ(ModeOf(LogRoot()), rootMode);
      EXPECT_EQ(ModeOf(OriginFolder()), originMode);
      continue;
    }
    const bool shared = (rootMode & S_ISVTX) != 0;
    EXPECT_EQ(ModeOf(LogRoot()), shared ? 01777u : 0700u);
    EXPECT_EQ(ModeOf(OriginFolder()), 0700u);
    EXPECT_EQ(ModeOf(OriginFolder() / "operacje.log"), 0600u);
    EXPECT_NE(
        kz4test::ReadFileBytes(OriginFolder() / "operacje.log").find("GetLastErrorDescription"),
        std::string::npos);
  }
  EXPECT_EQ(host->Finish(), 0);
}

// A name in the log's way is swapped, as fast as rename can, between a regular file and a link
// to the third user's file or folder while a hundred calls name the log: root either refuses the
// link or writes the file it checked, and never empties, changes or writes into what the link
// points to. Swapped at the log's own name the engine would otherwise open the link; swapped at
// the origin's name the host would otherwise make the third user's folder 0700 and write in it.
TEST_F(WebHostLog, SwappedLinksNeverTurnTheLogIntoAnotherUsersFile) {
  struct Row {
    const char* how;
    fs::path swapped;  // exchanged with a link named "alt" beside it
    fs::path linkTarget;
  };
  const Row rows[] = {
      {"at the log's name", OriginFolder() / "operacje.log", ThirdFile()},
      {"at the origin's name", OriginFolder(), ThirdFolder()},
  };
  const auto host = StartHost();
  const qint64 handle = Create(*host, kXades)["handle"].toInteger();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    fs::remove_all(LogRoot());
    ASSERT_EQ(LogOneCall(*host, handle, "operacje.log"), "");
    const fs::path alt = row.swapped.parent_path() / "alt";
    fs::create_symlink(row.linkTarget, alt);
    std::atomic<bool> stop{false};
    std::atomic<size_t> swaps{0};
    std::thread swapper([&] {
      while (!stop) {
        if (::renameat2(AT_FDCWD, row.swapped.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE) ==
            0) {
          ++swaps;
        }
      }
    });
    ASSERT_TRUE(kz4test::PollUntil([&] { return swaps > 0; }));
    for (int call = 0; call < 100; ++call) {
      const std::string refusal = LogOneCall(*host, handle, "operacje.log");
      if (!refusal.empty()) {
        EXPECT_TRUE(refusal ==
                        "the log file's name is taken by something other than a regular file" ||
                    refusal == "the origin's log folder is a symbolic link")
            << refusal;
      }
    }
    stop = true;
    swapper.join();
    ExpectThirdUserUntouched();
  }
  EXPECT_EQ(host->Finish(), 0);
}

}  // namespace
