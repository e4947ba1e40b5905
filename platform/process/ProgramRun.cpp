#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "PrivateAppendFile.h"
#include "RunKeeper.h"

extern char** environ;

namespace kz4::process {
namespace {

// How often a running program is looked at for a cancel request.
constexpr int kLookMilliseconds = 100;

// The caller's environment, HOME replaced when a home is given.
std::vector<std::string> Environment(const std::filesystem::path& home) {
  std::vector<std::string> variables;
  for (char** at = environ; *at != nullptr; ++at) {
    if (home.empty() || std::strncmp(*at, "HOME=", 5) != 0) {
      variables.emplace_back(*at);
    }
  }
  if (!home.empty()) {
    variables.push_back("HOME=" + home.string());
  }
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// A descriptor closed when the object goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }
  void Close() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }

 private:
  int m_fd;
};

// The output, opened here rather than in the started process: a link or a pipe planted at the
// output path is refused at once, where the program would wait in open() for a reader that
// never comes, before its deadline is watched.
int OpenOutput(const RunRequest& request) {
  if (request.output.empty()) {
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  return kz4::files::OpenPrivateAppend(request.output.c_str());
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&m_actions);
    ::posix_spawnattr_init(&m_attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&m_actions);
    ::posix_spawnattr_destroy(&m_attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The program gets the caller's signal mask, whatever the keeper blocks.
  bool Prepare(const RunRequest& request, int input, int output, const sigset_t& callerMask) {
    return ::posix_spawn_file_actions_adddup2(&m_actions, input, STDIN_FILENO) == 0 &&
           ::posix_spawn_file_actions_adddup2(&m_actions, output, STDOUT_FILENO) == 0 &&
           ::posix_spawn_file_actions_adddup2(&m_actions, output, STDERR_FILENO) == 0 &&
           (request.folder.empty() ||
            ::posix_spawn_file_actions_addchdir_np(&m_actions, request.folder.c_str()) == 0) &&
           // A process group of its own, so the program's helpers can be told from the caller's.
           ::posix_spawnattr_setpgroup(&m_attributes, 0) == 0 &&
           ::posix_spawnattr_setsigmask(&m_attributes, &callerMask) == 0 &&
           ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK) == 0;
  }
  const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
  const posix_spawnattr_t* Attributes() const { return &m_attributes; }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
};

RunResult FromStatus(int status) {
  if (WIFEXITED(status)) {
    return {RunOutcome::Exited, WEXITSTATUS(status)};
  }
  return {RunOutcome::Signalled, -1};
}

void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the keeper's report until the deadline passes or a cancel comes. True with the
// report read; false with the outcome set.
bool AwaitReport(int reports, const RunRequest& request, KeeperReport& report, RunOutcome& outcome) {
  const auto deadline = std::chrono::steady_clock::now() + request.deadline;
  for (;;) {
    if (request.cancelled && request.cancelled()) {
      outcome = RunOutcome::Cancelled;
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome = RunOutcome::TimedOut;
      return false;
    }
    pollfd ready{reports, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), kLookMilliseconds))) <= 0) {
      continue;
    }
    const ssize_t got = ::read(reports, &report, sizeof report);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got != static_cast<ssize_t>(sizeof report)) {
      // The keeper itself was ended: the program's fate is not known.
      outcome = RunOutcome::Signalled;
      return false;
    }
    return true;
  }
}

// Forks the keeper with every signal blocked, so that no handler of the caller's runs in it; the
// calling thread's mask is restored after.
pid_t StartKeeper(const KeeperPlan& plan, const sigset_t& callerMask) {
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    RunKeeper(plan);  // never returns
  }
  ::pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  return keeper;
}

}  // namespace

RunResult RunWithDeadline(const RunRequest& request) {
  if (request.arguments.empty()) {
    return {};
  }
  const Descriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Descriptor output(OpenOutput(request));
  int reportPipe[2];
  int stopPipe[2];
  if (input.Get() < 0 || output.Get() < 0 || ::pipe2(reportPipe, O_CLOEXEC) != 0) {
    return {};
  }
  Descriptor reports(reportPipe[0]);
  Descriptor reportEnd(reportPipe[1]);
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
    return {};
  }
  Descriptor stopWatch(stopPipe[0]);
  Descriptor stop(stopPipe[1]);

  // Everything the keeper uses is made before it is forked: after fork() in a process with
  // threads, only system calls are safe.
  sigset_t callerMask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &callerMask);
  SpawnSetup setup;
  if (!setup.Prepare(request, input.Get(), output.Get(), callerMask)) {
    return {};
  }
  std::vector<std::string> arguments = request.arguments;
  std::vector<std::string> environment = Environment(request.home);
  std::vector<char*> argumentPointers = Pointers(arguments);
  std::vector<char*> environmentPointers = Pointers(environment);
  const KeeperPlan plan{arguments[0].c_str(), argumentPointers.data(), environmentPointers.data(),
                        setup.Actions(), setup.Attributes(), stopWatch.Get(), reportEnd.Get(),
                        {reports.Get(), stop.Get()}};
  const pid_t keeper = StartKeeper(plan, callerMask);
  if (keeper < 0) {
    return {};
  }
  reportEnd.Close();
  stopWatch.Close();

  KeeperReport report{};
  RunOutcome outcome = RunOutcome::TimedOut;
  const bool reported = AwaitReport(reports.Get(), request, report, outcome);
  // Closing the stop pipe tells a keeper still waiting to end every process of the run.
  stop.Close();
  Reap(keeper);
  if (!reported) {
    return {outcome, -1};
  }
  if (report.kind == KeeperReport::kNotStarted) {
    return {};
  }
  return FromStatus(report.value);
}

}  // namespace kz4::process
