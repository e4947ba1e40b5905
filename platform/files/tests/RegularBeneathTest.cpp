// Opening a file beneath a folder by descriptor, through the kernel's openat2 and through the
// walk by parts that stands in where openat2 fails with ENOSYS (kernels before 5.6) or EPERM (a
// container's seccomp profile that predates it). The walk is forced in a child process by a
// seccomp filter that answers openat2 with that error, as such a kernel or container does; each
// row expects the same file read, or the same reason, on every road.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Openat2Filter.h"
#include "RegularFile.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kz4::files::BeneathRefusal;

// What one open gave: the file's text, or why there was none.
struct Outcome {
  // Starts as a failure, so an open that gave no reason would not be mistaken for kNone.
  BeneathRefusal why = BeneathRefusal::kFailed;
  std::string text;
};

struct Row {
  const char* name;
  bool beneathFolder;  // else from AT_FDCWD, the path as given
  std::string path;
  BeneathRefusal why;
  // The text expected from the file; empty for each refused row, since OpenOne reads only from a
  // descriptor it was given.
  const char* text;
};

Outcome OpenOne(int folderFd, const Row& row) {
  Outcome outcome;
  const int fd = kz4::files::OpenRegularBeneath(row.beneathFolder ? folderFd : AT_FDCWD, row.path.c_str(), &outcome.why);
  if (fd >= 0) {
    // One read is enough here: the longest text in the rows' files is 10 bytes, well within the
    // 64. A failed read gives -1, which is turned into an empty text instead of a huge length.
    char buffer[64] = {};
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    outcome.text.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    ::close(fd);
  }
  return outcome;
}

// Opens every row in a child process whose openat2 fails with `error` (0: the kernel's own), and
// answers the outcomes in the rows' order; the child first checks that openat2 does fail so.
std::vector<Outcome> OpenInChild(int error, const fs::path& folder, const std::vector<Row>& rows) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  // A seccomp filter can't be taken off again once set, so it is put on a child; set in the test
  // process, it would spoil openat2 for every later test and road.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::ostringstream out;
    // The structure is zeroed because the kernel answers EINVAL for values it does not accept in
    // its fields, and the probe below needs the filter's error, not that one.
    open_how how{};
    how.flags = O_RDONLY;
    // With error 0 the whole check is skipped and no filter is set. Otherwise opening "/" for
    // reading, which would normally work, must fail with exactly the chosen error, or the rows
    // would quietly test the kernel's own openat2 again.
    if (error != 0 && (!kz4test::AnswerOpenat2With(error) || ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) != -1 ||
                       errno != error)) {
      out << "filter\n";
    } else {
      const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      for (const Row& row : rows) {
        const Outcome outcome = OpenOne(folderFd, row);
        // One line per row: the reason as a number, a blank, then the text. The blank is written
        // even when the text is empty, and the texts must hold no line feed, or the parent would
        // count too many lines.
        out << static_cast<int>(outcome.why) << ' ' << outcome.text << '\n';
      }
    }
    const std::string text = out.str();
    // The results go out in one write, and a short one turns into exit status 1. The child then
    // leaves by _exit, so it does not run the exit handlers or flush the stdio buffers it
    // inherited from the test process.
    const ssize_t written = ::write(pipeFds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // The read returns 0 only once all write ends are closed, which is why the parent has closed its
  // own copy first. Reading to the end before waiting also keeps the child from blocking on a full
  // pipe that nobody drains.
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(text, "filter\n") << "the seccomp filter could not be set, or openat2 did not fail with " << error;
  std::vector<Outcome> outcomes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Only the first blank separates, so a text such as "secret too" stays whole. The word
    // "filter" has no blank and ends the loop, leaving no outcomes for the caller's size check.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      break;
    }
    outcomes.push_back({static_cast<BeneathRefusal>(std::stoi(line.substr(0, blank))), line.substr(blank + 1)});
  }
  return outcomes;
}

TEST(RegularBeneathTest, TheWalkByPartsKeepsOpenat2sPromiseWhereOpenat2Fails) {
  kz4test::TempDir dir;
  const fs::path folder = dir.path() / "page";
  fs::create_directories(folder / "sub");
  dir.WriteFile("page/umowa.xml", "own");
  dir.WriteFile("page/sub/aneks.xml", "annex");
  // What lies outside the page folder has texts of its own, so if a link or ".." were followed,
  // the outcome would show which file was reached.
  dir.WriteFile("outside.xml", "secret");
  fs::create_directories(dir.path() / "elsewhere");
  dir.WriteFile("elsewhere/aneks.xml", "secret too");
  fs::create_symlink(dir.path() / "outside.xml", folder / "link.xml");
  fs::create_directory_symlink(dir.path() / "elsewhere", folder / "linked");
  fs::create_directory_symlink(dir.path(), folder / "up");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  // The same path serves two rows: against the folder's descriptor it is refused as outside,
  // although it names a file within, and from AT_FDCWD it is opened.
  const std::string absolute = (folder / "umowa.xml").string();
  // Where two reasons could fit, the rows fix which one is given: "up/outside.xml" is refused for
  // the link, not for leading outside. A final slash asks for a folder, so "umowa.xml/" is
  // kNotAFolder, while "sub/" is a folder and so merely kNotRegular.
  const std::vector<Row> rows = {
      {"a file in the folder", true, "umowa.xml", BeneathRefusal::kNone, "own"},
      {"a file in a folder beneath", true, "sub/aneks.xml", BeneathRefusal::kNone, "annex"},
      {"a name with \".\" and doubled slashes", true, "./sub//aneks.xml", BeneathRefusal::kNone, "annex"},
      {"a link in the file's place", true, "link.xml", BeneathRefusal::kLink, ""},
      {"a link in a folder's place", true, "linked/aneks.xml", BeneathRefusal::kLink, ""},
      {"a link to the folder above", true, "up/outside.xml", BeneathRefusal::kLink, ""},
      {"\"..\"", true, "../outside.xml", BeneathRefusal::kOutside, ""},
      {"an absolute name beneath the folder", true, absolute, BeneathRefusal::kOutside, ""},
      {"a FIFO", true, "fifo", BeneathRefusal::kNotRegular, ""},
      {"a folder", true, "sub", BeneathRefusal::kNotRegular, ""},
      {"a missing file", true, "brak.xml", BeneathRefusal::kMissing, ""},
      {"a file where a folder should be", true, "umowa.xml/x", BeneathRefusal::kNotAFolder, ""},
      {"a file named with a final slash", true, "umowa.xml/", BeneathRefusal::kNotAFolder, ""},
      {"a folder named with a final slash", true, "sub/", BeneathRefusal::kNotRegular, ""},
      {"a picked file by its absolute path", false, absolute, BeneathRefusal::kNone, "own"},
      {"a picked file through a linked folder", false, (folder / "linked" / "aneks.xml").string(),
       BeneathRefusal::kLink, ""},
      {"a picked file that is a link", false, (folder / "link.xml").string(), BeneathRefusal::kLink, ""},
  };
  struct Road {
    const char* name;
    int error;
  };
  for (const Road road : {Road{"the kernel's openat2", 0}, Road{"openat2 failing with ENOSYS", ENOSYS},
                          Road{"openat2 failing with EPERM", EPERM}}) {
    SCOPED_TRACE(road.name);
    const std::vector<Outcome> outcomes = OpenInChild(road.error, folder, rows);
    // The loop below indexes both lists by k, so a child that stopped early must end the test
    // here.
    ASSERT_EQ(outcomes.size(), rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(rows[k].name);
      EXPECT_EQ(outcomes[k].why, rows[k].why) << kz4::files::BeneathRefusalText(outcomes[k].why);
      EXPECT_EQ(outcomes[k].text, rows[k].text);
    }
  }
}

TEST(RegularBeneathTest, EveryReasonHasItsPhrase) {
  struct Row {
    BeneathRefusal why;
    const char* text;
  };
  // kDenied and kFailed are checked only for their phrases; no row of the test above expects them.
  // kNone has an empty phrase, not a null one, so it can be printed like the others.
  const Row rows[] = {
      {BeneathRefusal::kNone, ""},
      {BeneathRefusal::kMissing, "does not exist"},
      {BeneathRefusal::kLink, "is a symbolic link, or a folder on its way is one"},
      {BeneathRefusal::kOutside, "lies outside its folder"},
      {BeneathRefusal::kNotAFolder, "has a name on its way that is no folder"},
      {BeneathRefusal::kNotRegular, "is not a regular file"},
      {BeneathRefusal::kDenied, "may not be read"},
      {BeneathRefusal::kFailed, "could not be opened"},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(kz4::files::BeneathRefusalText(row.why), row.text);
  }
}

}  // namespace
