#include "KillProcessByName.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr char kTargetName[] = "cmd.exe";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The process's state letter from /proc/<pid>/stat ('Z' for ended and not yet reaped).
char ProcessState(const std::filesystem::path& folder) {
  std::ifstream stat(folder / "stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// The real user id of the process from /proc/<pid>/status; -1 when it cannot be read.
long long ProcessUser(const std::filesystem::path& folder) {
  std::ifstream status(folder / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      return std::stoll(line.substr(4));
    }
  }
  return -1;
}

// The name a process is known by: its executable's base name, else its command name.
std::string ProcessName(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink(folder / "exe", error);
  if (!error && !exe.empty()) {
    return exe.filename().string();
  }
  std::ifstream comm(folder / "comm");
  std::string name;
  if (std::getline(comm, name) && !name.empty()) {
    return name;
  }
  return "Unknown";
}

// Ends the process through a descriptor of it, so that a reused process id is never hit.
int EndProcess(pid_t pid) {
  const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) {
    return kKillOpenFailed;
  }
  const long sent = ::syscall(SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0);
  ::close(descriptor);
  return sent == 0 ? kKillDone : kKillFailed;
}

}  // namespace

int KillProcessByName() {
  const std::string target = Upper(kTargetName);
  const uid_t user = ::getuid();
  std::error_code error;
  std::filesystem::directory_iterator processes("/proc", error);
  if (error) {
    return kKillListFailed;
  }
  for (const auto& entry : processes) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
      continue;
    }
    if (ProcessUser(entry.path()) != static_cast<long long>(user)) {
      continue;  // only the user's own processes
    }
    if (ProcessState(entry.path()) == 'Z' || Upper(ProcessName(entry.path())) != target) {
      continue;
    }
    return EndProcess(static_cast<pid_t>(std::stol(id)));
  }
  return kKillNoneRunning;
}
