// Which configuration paths count as written by their owner alone: owners, rights of the file
// and of the folders on the way, sticky folders, links, missing ends.
#include "OwnerOnlyPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kz4::identity::OnlyOwnerCanWrite;

// A user who is neither root nor the test's own.
constexpr uid_t kOtherUser = 65534;

// Everything the tests plant lies below m_dir, and each plant helper returns the path it made, so
// a call can be handed straight to the next helper or to the judgement.
class OwnerOnlyPathTest : public ::testing::Test {
 protected:
  // The judgement covers every folder on the way, so m_dir itself has to pass first. Otherwise
  // each row that expects true would fail because of where the temporary folder lies, not because
  // of the code under test.
  void SetUp() override {
    if (!OnlyOwnerCanWrite(m_dir.path(), ::geteuid())) {
      GTEST_SKIP() << "the temporary folder " << m_dir.path() << " lies in a folder others can write";
    }
  }

  fs::path Folder(const std::string& name, fs::perms mode) const {
    const fs::path folder = m_dir.path() / name;
    fs::create_directories(folder);
    // Set in a second step because the umask takes bits away from a newly created folder: with
    // umask 022, the group's write right of row "e" would be lost and the row would test nothing.
    // Only the last folder of a nested name gets the mode.
    fs::permissions(folder, mode);
    return folder;
  }
  fs::path File(const fs::path& folder, fs::perms mode) const {
    const fs::path file = folder / "libraries.conf";
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // before the rights change. The file name is fixed, so a second call for the same folder would
    // overwrite the first file.
    std::ofstream(file) << "NAME=value\n";
    fs::permissions(file, mode);
    return file;
  }

  kz4test::TempDir m_dir;
};

// Each row plants a path in the test's own folder and says whether it counts as the owner's alone.
TEST_F(OwnerOnlyPathTest, OwnersRightsLinksAndMissingEnds) {
  using P = fs::perms;
  struct Case {
    const char* name;
    // Called in the loop below, not while the table is built, so a row's files appear only on its
    // turn.
    std::function<fs::path()> plant;
    bool ownerOnly;
  };
  // Each row that plants something uses a folder letter of its own, so the rights one row sets
  // cannot change the outcome of another.
  const Case cases[] = {
      {"a file only its owner may write", [&] { return File(Folder("a", P::owner_all), P::owner_read | P::owner_write); }, true},
      {"a file others may read", [&] { return File(Folder("b", P::owner_all | P::others_read | P::others_exec),
                                                   P::owner_read | P::owner_write | P::others_read); }, true},
      {"a file its group may write", [&] { return File(Folder("c", P::owner_all), P::owner_read | P::owner_write | P::group_write); }, false},
      {"a file others may write", [&] { return File(Folder("d", P::owner_all), P::owner_read | P::owner_write | P::others_write); }, false},
      {"a folder on the way its group may write", [&] { return File(Folder("e", P::owner_all | P::group_all), P::owner_read | P::owner_write); }, false},
      {"a folder on the way others may write", [&] { return File(Folder("f", P::all), P::owner_read | P::owner_write); }, false},
      {"a sticky shared folder on the way", [&] {
         // The shared folder gets mode 1777 first, then "own" is made inside it with 0700. Making
         // "g/own" leaves the rights of "g" as they are.
         Folder("g", P::all | P::sticky_bit);
         return File(Folder("g/own", P::owner_all), P::owner_read | P::owner_write); }, true},
      {"a sticky shared folder at the end", [&] { return Folder("h", P::all | P::sticky_bit); }, false},
      {"a missing file in a folder of the owner's", [&] { return Folder("i", P::owner_all) / "missing.conf"; }, true},
      {"a missing folder in a sticky shared folder", [&] { return Folder("j", P::all | P::sticky_bit) / "missing" / "x.conf"; }, false},
      {"a link to a file of the owner's", [&] {
         // The target has the same rights as the file of row "a", which passes, so only the link
         // can cause the refusal.
         const fs::path target = File(Folder("k", P::owner_all), P::owner_read | P::owner_write);
         fs::create_symlink(target, m_dir.path() / "k" / "link.conf");
         return m_dir.path() / "k" / "link.conf"; }, false},
      {"a link on the way", [&] {
         File(Folder("l", P::owner_all), P::owner_read | P::owner_write);
         fs::create_directory_symlink(m_dir.path() / "l", m_dir.path() / "l-link");
         return m_dir.path() / "l-link" / "libraries.conf"; }, false},
      {"a way back with ..", [&] {
         const fs::path file = File(Folder("m", P::owner_all), P::owner_read | P::owner_write);
         // Joining paths with / does not resolve "..", so the dots reach the judgement even though
         // the path leads to the file just planted.
         return m_dir.path() / "m" / ".." / "m" / "libraries.conf"; }, false},
      {"a relative path", [&] { return fs::path("korvandel/libraries.conf"); }, false},
      {"a pipe at the end", [&] {
         const fs::path pipe = Folder("n", P::owner_all) / "libraries.conf";
         // With mode 0600 the pipe's owner and rights would pass, so its kind alone decides.
         // EXPECT is used because ASSERT returns without a value, which a lambda returning a path
         // cannot do.
         EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
         return pipe; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OnlyOwnerCanWrite(c.plant(), ::geteuid()), c.ownerOnly);
  }
}

// Whatever its rights, another user's file, or a file in another user's folder, is not the owner's
// alone; root's are always trusted, as it can write everything anyway.
TEST_F(OwnerOnlyPathTest, AnotherUsersFileOrFolder) {
  const fs::path folder = Folder("other", fs::perms::owner_all);
  const fs::path file = File(folder, fs::perms::owner_read | fs::perms::owner_write);
  // Only root can give files away, so the root branch changes the real owner, while the other
  // branch keeps the file and asks on behalf of a different user.
  if (::geteuid() == 0) {
    EXPECT_TRUE(OnlyOwnerCanWrite(file, 0));
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_FALSE(OnlyOwnerCanWrite(file, 0)) << "another user's file";
    // The file goes back to root before the folder changes hands, so the second refusal can come
    // from the folder alone.
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_FALSE(OnlyOwnerCanWrite(file, 0)) << "a file in another user's folder";
  } else {
    EXPECT_TRUE(OnlyOwnerCanWrite(file, ::geteuid()));
    // For a test run as user 1000 the question is asked for 1001: the file belongs neither to that
    // user nor to root.
    EXPECT_FALSE(OnlyOwnerCanWrite(file, ::geteuid() + 1)) << "another user's file";
  }
}

}  // namespace
