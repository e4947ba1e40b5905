#include "RunKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kz4::process {
namespace {

// While the program runs, how often the keeper looks whether it ended when the kernel gives no
// process handle to wait on.
constexpr int kLookMilliseconds = 100;

void Report(int reports, int32_t kind, int32_t value) {
  const KeeperReport report{kind, value};
  while (::write(reports, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

enum class Listing { Unavailable, Empty, Killed };

// Kills every child of the keeper the kernel lists (its own and the adopted ones). The list may
// miss a process adopted meanwhile; the caller asks again.
Listing KillChildren() {
  const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (list < 0) {
    return Listing::Unavailable;
  }
  char text[4096];
  bool any = false;
  pid_t pid = 0;
  bool inNumber = false;
  ssize_t got = 0;
  while ((got = ::read(list, text, sizeof text)) > 0 || (got < 0 && errno == EINTR)) {
    for (ssize_t at = 0; at < got; ++at) {
      if (text[at] >= '0' && text[at] <= '9') {
        pid = pid * 10 + (text[at] - '0');
        inNumber = true;
      } else if (inNumber) {
        ::kill(pid, SIGKILL);
        any = true;
        pid = 0;
        inNumber = false;
      }
    }
  }
  if (inNumber) {
    ::kill(pid, SIGKILL);
    any = true;
  }
  ::close(list);
  return any ? Listing::Killed : Listing::Empty;
}

// Ends the program's group and every process below the keeper, and reaps them all: an ended
// process's children come to the keeper before the ended one can be reaped, so asking again
// after each reaping finds them.
// Without the kernel's list of children (a kernel built without it), only the program's
// process group is ended, and what left it goes on under init when the keeper goes.
void EndEverything(pid_t program) {
  ::kill(-program, SIGKILL);
  ::kill(program, SIGKILL);
  for (;;) {
    const Listing listing = KillChildren();
    if (listing == Listing::Unavailable) {
      int status = 0;
      while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    int status = 0;
    const pid_t reaped = ::waitpid(-1, &status, listing == Listing::Killed ? 0 : WNOHANG);
    if (reaped < 0 && errno != EINTR) {
      return;  // no child left
    }
  }
}

// Waits until the program ended (true, its status set) or the stop pipe closed (false); a stop
// counts first, so that a run the caller gave up on leaves nothing behind.
bool AwaitProgram(pid_t program, int stopWatch, int& status) {
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
  pollfd watched[2] = {{stopWatch, POLLIN, 0}, {handle, POLLIN, 0}};
  for (;;) {
    ::poll(watched, handle >= 0 ? 2 : 1, handle >= 0 ? -1 : kLookMilliseconds);
    if (watched[0].revents != 0) {
      return false;
    }
    if (::waitpid(program, &status, WNOHANG) == program) {
      return true;
    }
  }
}

}  // namespace

void RunKeeper(const KeeperPlan& plan) {
  for (const int end : plan.callerEnds) {
    ::close(end);
  }
  // Orphans of the run come to the keeper instead of init.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    Report(plan.reports, KeeperReport::kNotStarted, errno);
    ::_exit(1);
  }
  pid_t program = 0;
  const int error = ::posix_spawn(&program, plan.program, plan.actions, plan.attributes, plan.arguments,
                                  plan.environment);
  if (error != 0) {
    Report(plan.reports, KeeperReport::kNotStarted, error);
    ::_exit(0);
  }
  int status = 0;
  if (AwaitProgram(program, plan.stopWatch, status)) {
    Report(plan.reports, KeeperReport::kEnded, status);
    ::_exit(0);
  }
  EndEverything(program);
  ::_exit(0);
}

}  // namespace kz4::process
