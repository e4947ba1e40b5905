// A path root may trust, walked from "/" by descriptor: the end is handed back open where it was
// judged, and a link planted or swapped in at any name on the way is refused, never followed.
#include "TrustedPath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "TempDir.h"
#include "LinkSwapper.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using kz4::files::OpenTrustedPath;
using kz4::files::PathTrust;

// The hostile user, who owns nothing root may trust.
constexpr uid_t kSecondUser = 4242;

void MakeFolder(const fs::path& path, mode_t mode, uid_t owner) {
  ASSERT_TRUE(fs::create_directories(path));
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void MakeFile(const fs::path& path, const std::string& text, uid_t owner) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
}

// The bytes of the open file, read from its descriptor.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

class TrustedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "another user's folders need root to make";
    }
    if (OpenTrustedPath(m_dir.path(), 0).Trust() != PathTrust::kTrusted) {
      GTEST_SKIP() << "the temporary folder " << m_dir.path() << " lies in a folder others can write";
    }
    // Root's folder with root's file, and beside it the hostile user's folder with a forgery.
    MakeFolder(Genuine(), 0700, 0);
    MakeFile(Genuine() / "libraries.conf", "genuine\n", 0);
    MakeFolder(Forged(), 0700, kSecondUser);
    MakeFile(Forged() / "libraries.conf", "forged\n", kSecondUser);
  }

  fs::path Genuine() const { return m_dir.path() / "conf"; }
  fs::path Forged() const { return m_dir.path() / "forged"; }

  kz4test::TempDir m_dir;
};

TEST_F(TrustedPathTest, TheEndIsOpenedWhereItWasJudged) {
  struct Row {
    const char* how;
    std::function<fs::path()> plant;
    PathTrust trust;
    const char* text;  // read from the descriptor; null: a folder or nothing open
  };
  const Row rows[] = {
      {"root's file in root's folders", [&] { return Genuine() / "libraries.conf"; }, PathTrust::kTrusted, "genuine\n"},
      {"root's folder", [&] { return Genuine(); }, PathTrust::kTrusted, nullptr},
      {"a missing file in root's folder", [&] { return Genuine() / "missing.conf"; }, PathTrust::kMissing, nullptr},
      {"the hostile user's file", [&] { return Forged() / "libraries.conf"; }, PathTrust::kRefused, nullptr},
      {"a link on the way to root's folder", [&] {
         fs::create_directory_symlink(Genuine(), m_dir.path() / "conf-link");
         return m_dir.path() / "conf-link" / "libraries.conf"; }, PathTrust::kRefused, nullptr},
      {"a link at the end to root's file", [&] {
         fs::create_symlink(Genuine() / "libraries.conf", Genuine() / "link.conf");
         return Genuine() / "link.conf"; }, PathTrust::kRefused, nullptr},
      {"a missing name in a shared sticky folder", [&] {
         MakeFolder(m_dir.path() / "shared", 01777, 0);
         return m_dir.path() / "shared" / "libraries.conf"; }, PathTrust::kRefused, nullptr},
      {"a pipe at the end", [&] {
         EXPECT_EQ(::mkfifo((Genuine() / "pipe.conf").c_str(), 0600), 0);
         return Genuine() / "pipe.conf"; }, PathTrust::kRefused, nullptr},
      {"a hard link to root's file in a shared sticky folder", [&] {
         MakeFolder(m_dir.path() / "linked", 01777, 0);
         fs::create_hard_link(Genuine() / "libraries.conf", m_dir.path() / "linked" / "libraries.conf");
         return m_dir.path() / "linked" / "libraries.conf"; }, PathTrust::kRefused, nullptr},
      {"root's file in root's folder in a shared sticky folder", [&] {
         MakeFolder(m_dir.path() / "sticky" / "own", 0700, 0);
         ::chmod((m_dir.path() / "sticky").c_str(), 01777);
         MakeFile(m_dir.path() / "sticky" / "own" / "libraries.conf", "in sticky\n", 0);
         return m_dir.path() / "sticky" / "own" / "libraries.conf"; }, PathTrust::kTrusted, "in sticky\n"},
  };
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4::files::TrustedPath opened = OpenTrustedPath(row.plant(), 0);
    EXPECT_EQ(opened.Trust(), row.trust);
    EXPECT_EQ(opened.IsOpen(), row.trust == PathTrust::kTrusted);
    if (row.text != nullptr && opened.IsOpen()) {
      EXPECT_EQ(ReadAll(opened.Fd()), row.text);
    }
  }
  EXPECT_EQ(openDescriptors(), before) << "no descriptor left open";
  // The hostile user's file is that user's own to trust.
  const kz4::files::TrustedPath own = OpenTrustedPath(Forged() / "libraries.conf", kSecondUser);
  ASSERT_EQ(own.Trust(), PathTrust::kTrusted);
  EXPECT_EQ(ReadAll(own.Fd()), "forged\n");
}

// A thread keeps swapping a link to the hostile user's folder (or file) in for root's folder on
// the way (or root's file at the end) while root opens the path: whatever moment it lands, what
// root reads is root's file or nothing, never the forgery.
TEST_F(TrustedPathTest, ALinkSwappedInAtAnyNameIsNeverFollowed) {
  constexpr int kTries = 2000;
  struct Row {
    const char* how;
    fs::path swapped;  // the name the link replaces now and then
    fs::path target;   // where the link leads
  };
  const Row rows[] = {
      {"a folder on the way", Genuine(), Forged()},
      {"the file at the end", Genuine() / "libraries.conf", Forged() / "libraries.conf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    int forged = 0;
    bool genuineRead = false;
    {
      const kz4test::LinkSwapper swapper(row.swapped, row.target);
      EXPECT_TRUE(swapper.Started());
      genuineRead = kz4test::RaceUntilSeen(kTries, [&] {
        const kz4::files::TrustedPath opened = OpenTrustedPath(Genuine() / "libraries.conf", 0);
        const std::string text = opened.IsOpen() ? ReadAll(opened.Fd()) : "";
        forged += text == "forged\n" ? 1 : 0;
        return text == "genuine\n";
      });
    }
    EXPECT_EQ(forged, 0);
    EXPECT_TRUE(genuineRead) << "root's file is read whenever it stands in its place";
  }
}

// A folder root is to make things in: missing folders are made on the way only where no other
// user could have put something first; a link or another user's folder on the way, at the end
// or under a missing name is refused and nothing is made through it; a sticky end is taken. No
// descriptor is left open by any answer.
TEST_F(TrustedPathTest, AFolderToMakeInIsMadeOnlyInRootsOwnFolders) {
  using kz4::files::OpenOrMakeTrustedFolder;
  struct Row {
    const char* how;
    std::function<fs::path()> plant;
    bool open;
  };
  const fs::path linked = m_dir.path() / "linked";
  const Row rows[] = {
      {"root's folder", [&] { return Genuine(); }, true},
      {"missing folders below root's", [&] { return Genuine() / "made" / "deeper"; }, true},
      {"a shared sticky folder of root's", [&] {
         MakeFolder(m_dir.path() / "shared", 01777, 0);
         return m_dir.path() / "shared"; }, true},
      {"a missing folder in a shared sticky folder", [&] { return m_dir.path() / "shared" / "made"; }, true},
      {"the hostile user's folder", [&] { return Forged(); }, false},
      {"a missing name in the hostile user's folder", [&] { return Forged() / "made"; }, false},
      {"a link on the way to the hostile user's folder", [&] {
         fs::create_directory_symlink(Forged(), linked);
         return linked / "through"; }, false},
      {"root's folder open to its group", [&] {
         MakeFolder(m_dir.path() / "group", 0770, 0);
         return m_dir.path() / "group"; }, false},
  };
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const fs::path path = row.plant();
    {
      const kz4::files::TrustedPath opened = OpenOrMakeTrustedFolder(path, 0, 0755);
      EXPECT_EQ(opened.IsOpen(), row.open);
      EXPECT_EQ(opened.Trust(), row.open ? PathTrust::kTrusted : PathTrust::kRefused);
    }
    EXPECT_EQ(fs::is_directory(fs::symlink_status(path)), row.open || path == Forged() || path.filename() == "group");
  }
  EXPECT_FALSE(fs::exists(Forged() / "through"));
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
