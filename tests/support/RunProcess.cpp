/*
 * Runs a program to its end with its three standard streams on pipes, and gathers its output,
 * error output and exit code. One poll loop feeds the input and drains both outputs; only after
 * both outputs have closed is the child waited for. There is no time limit, so a child that never
 * ends holds up the caller.
 */
#include "RunProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace kz4test {
namespace {

// Owns both ends of a pipe; -1 marks an end as closed, so closing twice does nothing.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // hide the end of that input from it. The copies dup2 makes at 0, 1 and 2 lack the flag and
    // survive.
    if (::pipe2(m_fds.data(), O_CLOEXEC) != 0) {
      m_fds = {-1, -1};
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  bool ok() const { return m_fds[0] >= 0; }
  int read_end() const { return m_fds[0]; }
  int write_end() const { return m_fds[1]; }
  void CloseRead() { Close(0); }
  void CloseWrite() { Close(1); }

 private:
  void Close(int i) {
    if (m_fds[i] >= 0) {
      ::close(m_fds[i]);
      m_fds[i] = -1;
    }
  }
  std::array<int, 2> m_fds{};
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input) {
  // A program that exits before reading all its input must not kill the test with SIGPIPE.
  static const bool sigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipeIgnored;
  ProcessResult result;
  Pipe in, out, err;
  if (argv.empty() || !in.ok() || !out.ok() || !err.ok()) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read_end(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end(), 2);

  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends: while it held a write end, reading that
  // output would never meet its end.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  if (spawned != 0) {
    return result;
  }

  // Feed the input and drain both outputs together so that no pipe fills up and blocks.
  size_t written = 0;
  if (input.empty()) {
    in.CloseWrite();
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (in.write_end() >= 0) fds.push_back({in.write_end(), POLLOUT, 0});
    if (outOpen) fds.push_back({out.read_end(), POLLIN, 0});
    if (errOpen) fds.push_back({err.read_end(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == in.write_end()) {
        const ssize_t n = ::write(p.fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        // Closing after the last byte shows the child the end of its input; a failed write, as
        // when the child has stopped reading, ends the feeding too.
        if (n < 0 || written == input.size()) in.CloseWrite();
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
      std::string& sink = p.fd == out.read_end() ? result.out : result.err;
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else if (p.fd == out.read_end()) {
        outOpen = false;
      } else {
        errOpen = false;
      }
    }
  }
  in.CloseWrite();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that exits with 3 gives 3; one ended by a signal gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kz4test
