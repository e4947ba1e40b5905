// The one runner of outside programs with a deadline: exit codes and signals reported as such,
// output appended to the file named or discarded, the working folder and HOME given, and a
// program that outlives its deadline or is cancelled ended with the helpers it started.
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using kz4::process::RunOutcome;
using kz4::process::RunRequest;
using kz4::process::RunResult;
using kz4::process::RunWithDeadline;

// True once the process is gone (or only a zombie no one has reaped yet).
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return true;
  }
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class ProgramRunTest : public ::testing::Test {
 protected:
  kz4test::TempDir m_dir;
};

TEST_F(ProgramRunTest, OutcomesOfProgramsThatEnd) {
  const fs::path output = m_dir.path() / "run.log";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    RunOutcome outcome;
    int exitCode;
  };
  const Case cases[] = {
      {"success", {"/bin/sh", "-c", "exit 0"}, RunOutcome::Exited, 0},
      {"failure code", {"/bin/sh", "-c", "exit 5"}, RunOutcome::Exited, 5},
      {"ended by a signal", {"/bin/sh", "-c", "kill -9 $$"}, RunOutcome::Signalled, -1},
      {"no such program", {(m_dir.path() / "missing").string()}, RunOutcome::NotStarted, -1},
      {"no arguments", {}, RunOutcome::NotStarted, -1},
      {"arguments are not words of a shell", {"/bin/echo", "a b; rm -rf x", "$HOME"}, RunOutcome::Exited, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRequest request;
    request.arguments = c.arguments;
    request.output = output;
    const RunResult result = RunWithDeadline(request);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.Succeeded(), c.outcome == RunOutcome::Exited && c.exitCode == 0);
  }
  EXPECT_EQ(kz4test::ReadFileBytes(output), "a b; rm -rf x $HOME\n");
  struct stat made{};
  ASSERT_EQ(::stat(output.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
}

TEST_F(ProgramRunTest, FolderHomeInputAndOutput) {
  const fs::path folder = m_dir.path() / "work";
  const fs::path home = m_dir.path() / "home";
  fs::create_directories(folder);
  fs::create_directories(home);
  const fs::path output = m_dir.path() / "run.log";
  m_dir.WriteFile("run.log", "before\n");
  RunRequest request;
  request.arguments = {"/bin/sh", "-c", "pwd; echo \"$HOME\"; cat; echo to-error >&2"};
  request.folder = folder;
  request.home = home;
  request.output = output;
  EXPECT_TRUE(RunWithDeadline(request).Succeeded());
  EXPECT_EQ(kz4test::ReadFileBytes(output), "before\n" + folder.string() + "\n" + home.string() + "\nto-error\n");

  // Without an output file nothing is written anywhere; without a home the caller's stays.
  request.output.clear();
  request.home.clear();
  request.arguments = {"/bin/sh", "-c", "test \"$HOME\" = \"$0\" && echo discarded", std::getenv("HOME") ? std::getenv("HOME") : ""};
  EXPECT_TRUE(RunWithDeadline(request).Succeeded());
  EXPECT_EQ(kz4test::ReadFileBytes(output), "before\n" + folder.string() + "\n" + home.string() + "\nto-error\n");

  // An output name taken by a link is not followed.
  const fs::path target = m_dir.WriteFile("target.txt", "untouched");
  fs::create_symlink(target, m_dir.path() / "link.log");
  request.output = m_dir.path() / "link.log";
  request.arguments = {"/bin/echo", "written"};
  EXPECT_EQ(RunWithDeadline(request).outcome, RunOutcome::NotStarted);
  EXPECT_EQ(kz4test::ReadFileBytes(target), "untouched");
}

// A program that does not end in time, or is cancelled, is ended with the helper it started.
TEST_F(ProgramRunTest, DeadlineAndCancelEndTheWholeProcessGroup) {
  for (const bool byCancel : {false, true}) {
    SCOPED_TRACE(byCancel ? "cancelled" : "deadline");
    const fs::path pidFile = m_dir.path() / (byCancel ? "cancel.pid" : "deadline.pid");
    RunRequest request;
    request.arguments = {"/bin/sh", "-c", "sleep 600 & echo $! > \"$0\"; wait", pidFile.string()};
    std::atomic<bool> helperStarted = false;
    if (byCancel) {
      request.deadline = kz4test::kWaitDeadline;
      request.cancelled = [&] {
        helperStarted = fs::exists(pidFile) && fs::file_size(pidFile) > 0;
        return helperStarted.load();
      };
    } else {
      request.deadline = std::chrono::milliseconds(500);
    }
    const auto started = std::chrono::steady_clock::now();
    const RunResult result = RunWithDeadline(request);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kz4test::kWaitDeadline);
    EXPECT_EQ(result.outcome, byCancel ? RunOutcome::Cancelled : RunOutcome::TimedOut);
    EXPECT_FALSE(result.Succeeded());
    ASSERT_TRUE(kz4test::PollUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
    const pid_t helper = std::stoi(kz4test::ReadFileBytes(pidFile));
    EXPECT_TRUE(kz4test::PollUntil([&] { return Gone(helper); })) << "the helper outlived the run";
  }
}

}  // namespace
