/*
 * Starts a program with posix_spawn and watches it until it exits, its time runs out or a print
 * cancel comes. RunTool prepares the child's files, folder and process group in a SpawnSetup,
 * builds argument and environment arrays, and hands the process id to AwaitExit. The result of
 * AwaitExit decides who collects the exit status: after true RunTool still has to, after false
 * with Finished or Failed it is already collected. On a time-out or cancel RunTool kills the group
 * first and then collects the child.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PrintCancel.h"

extern char** environ;

namespace {

// How often a running tool is checked for a cancel request.
constexpr int kCancelCheckMilliseconds = 100;

// The caller's environment with HOME replaced.
std::vector<std::string> ToolEnvironment(const std::filesystem::path& home) {
  std::vector<std::string> variables;
  for (char** at = environ; *at != nullptr; ++at) {
    if (std::strncmp(*at, "HOME=", 5) != 0) {
      variables.emplace_back(*at);
    }
  }
  variables.push_back("HOME=" + home.string());
  return variables;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until posix_spawn returns. The closing null marks the array's end for the new program.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the two spawn objects, which need a destroy call for each init; copying is off so that
// neither is destroyed twice.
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

  // The child carries out the file actions in the order they are added. Standard output must be
  // open before it is duplicated to standard error, and the log is opened before the change of
  // folder, so a relative log path counts from the caller's folder.
  bool Prepare(const std::filesystem::path& folder, const std::filesystem::path& log) {
    return ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, log.c_str(),
                                              O_WRONLY | O_CREAT | O_APPEND, 0600) == 0 &&
           ::posix_spawn_file_actions_adddup2(&m_actions, STDOUT_FILENO, STDERR_FILENO) == 0 &&
           ::posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str()) == 0 &&
           // A process group of its own, so the tool's helpers end with it.
           ::posix_spawnattr_setpgroup(&m_attributes, 0) == 0 &&
           ::posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETPGROUP) == 0;
  }
  const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
  const posix_spawnattr_t* Attributes() const { return &m_attributes; }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
};

// Collects the child so that it does not stay behind as a zombie; a wait broken off by a signal is
// started again.
int WaitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits until the tool has exited (true) or the deadline passed or a cancel came (false).
bool AwaitExit(pid_t pid, std::chrono::steady_clock::time_point deadline, ToolOutcome& outcome) {
  // Negative where the kernel offers no process handles; the loop then polls with waitpid instead.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  while (true) {
    if (kz4::print::PrintCancelled()) {
      outcome = ToolOutcome::Cancelled;
      break;
    }
    // The cast drops fractions, so less than a whole millisecond left already counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome = ToolOutcome::TimedOut;
      break;
    }
    // With 250 ms left the wait is 100 ms, with 30 ms left it is 30, so the deadline is not
    // overslept by a full slice.
    const int slice = static_cast<int>(std::min<int64_t>(left.count(), kCancelCheckMilliseconds));
    if (handle >= 0) {
      pollfd exited{handle, POLLIN, 0};
      if (::poll(&exited, 1, slice) > 0) {
        ::close(handle);
        // The handle only reports the exit; the status is still uncollected and `outcome` is
        // untouched.
        return true;
      }
    } else {
      // Without process handles: ask whether it has exited, then wait one slice on nothing.
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        outcome = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ToolOutcome::Finished
                                                                : ToolOutcome::Failed;
        // False although the tool has exited: waitpid has collected it here, so its id may no
        // longer be waited for or signalled.
        return false;
      }
      ::poll(nullptr, 0, slice);
    }
  }
  if (handle >= 0) {
    ::close(handle);
  }
  return false;
}

}  // namespace

ToolOutcome RunTool(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                    const std::filesystem::path& home, const std::filesystem::path& log,
                    std::chrono::steady_clock::duration timeLimit) {
  if (argv.empty()) {
    return ToolOutcome::NotStarted;
  }
  SpawnSetup setup;
  if (!setup.Prepare(folder, log)) {
    return ToolOutcome::NotStarted;
  }
  // Copies, because posix_spawn takes pointers to writable characters and `argv` is const.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = ToolEnvironment(home);
  std::vector<char*> argumentPointers = Pointers(arguments);
  std::vector<char*> environmentPointers = Pointers(environment);
  pid_t pid = 0;
  if (::posix_spawn(&pid, arguments[0].c_str(), setup.Actions(), setup.Attributes(),
                    argumentPointers.data(), environmentPointers.data()) != 0) {
    return ToolOutcome::NotStarted;
  }
  ToolOutcome outcome = ToolOutcome::Failed;
  if (AwaitExit(pid, std::chrono::steady_clock::now() + timeLimit, outcome)) {
    const int status = WaitForExit(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ToolOutcome::Finished : ToolOutcome::Failed;
  }
  if (outcome == ToolOutcome::Finished || outcome == ToolOutcome::Failed) {
    return outcome;  // reaped while polling without process handles
  }
  ::kill(-pid, SIGKILL);
  // SIGKILL leaves the child as a zombie until its status is collected.
  WaitForExit(pid);
  return outcome;
}
