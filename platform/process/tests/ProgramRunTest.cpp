// The one runner of outside programs with a deadline: exit codes and signals reported as such,
// output appended to the file named or discarded, the working folder and HOME given, a pipe at
// the output path refused at once, and a program that outlives its deadline or is cancelled
// ended with every helper it started, also one that left its session.
#include "ProgramRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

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

// A run's result and how long it took.
struct TimedRun {
  RunResult result;
  std::chrono::steady_clock::duration took{};
};

TimedRun RunTimed(const RunRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  RunResult result = RunWithDeadline(request);
  return {std::move(result), std::chrono::steady_clock::now() - started};
}

// Runs the request with a short deadline, longer ones as needed, until its helper has started;
// answers the last run, which alone is timed against its deadline.
TimedRun RunUntilHelperStarted(RunRequest request, const std::function<bool()>& helperStarted) {
  const auto run = [&](std::chrono::milliseconds deadline) {
    request.deadline = deadline;
    return RunTimed(request);
  };
  return kz4test::RunUntilStartedInTime(std::chrono::milliseconds(500), run, helperStarted);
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
  // An output of the user's own left readable by others is made owner-only as it is appended to,
  // and stays the same file.
  ASSERT_EQ(::chmod(output.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(output.c_str(), &before), 0);
  RunRequest request;
  request.arguments = {"/bin/sh", "-c", "pwd; echo \"$HOME\"; cat; echo to-error >&2"};
  request.folder = folder;
  request.home = home;
  request.output = output;
  EXPECT_TRUE(RunWithDeadline(request).Succeeded());
  EXPECT_EQ(kz4test::ReadFileBytes(output), "before\n" + folder.string() + "\n" + home.string() + "\nto-error\n");
  struct stat after {};
  ASSERT_EQ(::stat(output.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_ino, before.st_ino);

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

  // Nor is a second link to a file, or another user's file planted under the name (mode 0666).
  fs::create_hard_link(target, m_dir.path() / "second-link.log");
  request.output = m_dir.path() / "second-link.log";
  EXPECT_EQ(RunWithDeadline(request).outcome, RunOutcome::NotStarted);
  EXPECT_EQ(kz4test::ReadFileBytes(target), "untouched");
  const fs::path planted = m_dir.WriteFile("planted.log", "theirs");
  if (::chown(planted.c_str(), 65534, 65534) == 0 && ::chmod(planted.c_str(), 0666) == 0) {
    request.output = planted;
    EXPECT_EQ(RunWithDeadline(request).outcome, RunOutcome::NotStarted);
    EXPECT_EQ(kz4test::ReadFileBytes(planted), "theirs");
  }
}

// A program that does not end in time, or is cancelled, is ended with the helper it started.
TEST_F(ProgramRunTest, DeadlineAndCancelEndTheWholeProcessGroup) {
  for (const bool byCancel : {false, true}) {
    SCOPED_TRACE(byCancel ? "cancelled" : "deadline");
    const fs::path pidFile = m_dir.path() / (byCancel ? "cancel.pid" : "deadline.pid");
    RunRequest request;
    request.arguments = {"/bin/sh", "-c", "sleep 600 & echo $! > \"$0\"; wait", pidFile.string()};
    const auto helperStarted = [&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; };
    TimedRun run;
    if (byCancel) {
      request.deadline = kz4test::kWaitDeadline;
      request.cancelled = helperStarted;
      run = RunTimed(request);
    } else {
      run = RunUntilHelperStarted(request, helperStarted);
    }
    const RunResult& result = run.result;
    EXPECT_LT(run.took, kz4test::kWaitDeadline);
    EXPECT_EQ(result.outcome, byCancel ? RunOutcome::Cancelled : RunOutcome::TimedOut);
    EXPECT_FALSE(result.Succeeded());
    ASSERT_TRUE(helperStarted());
    const pid_t helper = std::stoi(kz4test::ReadFileBytes(pidFile));
    EXPECT_TRUE(kz4test::PollUntil([&] { return Gone(helper); })) << "the helper outlived the run";
  }
}

// A pipe planted at the output path, with or without a reader, is refused before anything
// starts: the started process would wait in open() for a reader, before the deadline is watched.
TEST_F(ProgramRunTest, APipeAtTheOutputPathIsRefusedAtOnce) {
  for (const bool withReader : {false, true}) {
    SCOPED_TRACE(withReader ? "a reader holds the pipe" : "no reader");
    const fs::path pipe = m_dir.path() / (withReader ? "read.log" : "unread.log");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = withReader ? ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    RunRequest request;
    request.arguments = {"/bin/echo", "written"};
    request.output = pipe;
    request.deadline = std::chrono::seconds(1);
    // On its own thread, so that a run that hangs cannot hang the test.
    const auto done = std::make_shared<std::promise<RunResult>>();
    std::future<RunResult> result = done->get_future();
    std::thread([done, request] { done->set_value(RunWithDeadline(request)); }).detach();
    const bool returned = result.wait_for(kz4test::kWaitDeadline) == std::future_status::ready;
    if (!returned) {
      // Lets a run that waits for a reader go on, so the test ends.
      ::close(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
    }
    ASSERT_TRUE(returned) << "the run waited for a reader of the pipe";
    EXPECT_EQ(result.get().outcome, RunOutcome::NotStarted);
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
      ::close(reader);
    }
  }
}

// A helper that leaves the program's process group and session (setsid) is ended too, when the
// deadline passes and on a cancel; a child the caller started itself is left alone.
TEST_F(ProgramRunTest, DeadlineAndCancelEndAHelperThatLeftTheSession) {
  pid_t callersOwn = 0;
  char* sleepArguments[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("600"), nullptr};
  ASSERT_EQ(::posix_spawn(&callersOwn, "/bin/sleep", nullptr, nullptr, sleepArguments, nullptr), 0);
  for (const bool byCancel : {false, true}) {
    SCOPED_TRACE(byCancel ? "cancelled" : "deadline");
    const fs::path pidFile = m_dir.path() / (byCancel ? "cancel.pid" : "deadline.pid");
    RunRequest request;
    // The helper writes its pid under a temporary name first, so the file is whole when seen.
    request.arguments = {"/bin/sh", "-c",
                         "setsid /bin/sh -c 'echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 600' \"$0\" & wait",
                         pidFile.string()};
    const auto helperStarted = [&] { return fs::exists(pidFile); };
    RunResult result;
    if (byCancel) {
      request.deadline = kz4test::kWaitDeadline;
      request.cancelled = helperStarted;
      result = RunWithDeadline(request);
    } else {
      result = RunUntilHelperStarted(request, helperStarted).result;
    }
    EXPECT_EQ(result.outcome, byCancel ? RunOutcome::Cancelled : RunOutcome::TimedOut);
    ASSERT_TRUE(helperStarted());
    const pid_t helper = std::stoi(kz4test::ReadFileBytes(pidFile));
    const bool ended = kz4test::PollUntil([&] { return Gone(helper); });
    EXPECT_TRUE(ended) << "the helper that left the session outlived the run";
    if (!ended) {
      ::kill(helper, SIGKILL);
    }
  }
  EXPECT_EQ(::waitpid(callersOwn, nullptr, WNOHANG), 0) << "the caller's own child is still running";
  ::kill(callersOwn, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(callersOwn, &status, 0), callersOwn);
  EXPECT_TRUE(WIFSIGNALED(status));
}

}  // namespace
