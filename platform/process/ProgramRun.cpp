#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kz4::process {
namespace {

// How often a running program is looked at for a cancel request (or, without process handles,
// whether it has ended).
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

  bool Prepare(const RunRequest& request) {
    const char* output = request.output.empty() ? "/dev/null" : request.output.c_str();
    const int outputFlags = request.output.empty() ? O_WRONLY : O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
    return ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, output, outputFlags, 0600) == 0 &&
           ::posix_spawn_file_actions_adddup2(&m_actions, STDOUT_FILENO, STDERR_FILENO) == 0 &&
           (request.folder.empty() ||
            ::posix_spawn_file_actions_addchdir_np(&m_actions, request.folder.c_str()) == 0) &&
           // A process group of its own, so the program's helpers end with it.
           ::posix_spawnattr_setpgroup(&m_attributes, 0) == 0 &&
           ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP) == 0;
  }
  const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
  const posix_spawnattr_t* Attributes() const { return &m_attributes; }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
};

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

RunResult FromStatus(int status) {
  if (WIFEXITED(status)) {
    return {RunOutcome::Exited, WEXITSTATUS(status)};
  }
  return {RunOutcome::Signalled, -1};
}

// Waits until the program has ended (true, reaped into `status`) or the deadline passed or a
// cancel came (false, with the outcome set).
bool AwaitEnd(pid_t pid, const RunRequest& request, int& status, RunOutcome& outcome) {
  const auto deadline = std::chrono::steady_clock::now() + request.deadline;
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  for (;;) {
    if (request.cancelled && request.cancelled()) {
      outcome = RunOutcome::Cancelled;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome = RunOutcome::TimedOut;
      break;
    }
    const int slice = static_cast<int>(std::min<int64_t>(left.count(), kLookMilliseconds));
    if (handle >= 0) {
      pollfd exited{handle, POLLIN, 0};
      if (::poll(&exited, 1, slice) > 0) {
        status = Reap(pid);
        ended = true;
        break;
      }
    } else {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      ::poll(nullptr, 0, slice);
    }
  }
  if (handle >= 0) {
    ::close(handle);
  }
  return ended;
}

}  // namespace

RunResult RunWithDeadline(const RunRequest& request) {
  if (request.arguments.empty()) {
    return {};
  }
  SpawnSetup setup;
  if (!setup.Prepare(request)) {
    return {};
  }
  std::vector<std::string> arguments = request.arguments;
  std::vector<std::string> environment = Environment(request.home);
  std::vector<char*> argumentPointers = Pointers(arguments);
  std::vector<char*> environmentPointers = Pointers(environment);
  pid_t pid = 0;
  if (::posix_spawn(&pid, arguments[0].c_str(), setup.Actions(), setup.Attributes(), argumentPointers.data(),
                    environmentPointers.data()) != 0) {
    return {};
  }
  int status = 0;
  RunOutcome outcome = RunOutcome::TimedOut;
  if (AwaitEnd(pid, request, status, outcome)) {
    return FromStatus(status);
  }
  ::kill(-pid, SIGKILL);
  Reap(pid);
  return {outcome, -1};
}

}  // namespace kz4::process
