// Runs an outside program with a deadline, the one way the suite does it where it waits for the
// program (the installation checker's registration tool, the print library's document
// converter): an argument vector, never a shell; standard input from /dev/null, the output
// appended to a file or discarded; a process group of its own. The program is started by a
// keeper process (RunKeeper.h) that every process of the run stays below: when the deadline
// passes or the caller's cancel question says so, all of them are killed, also those that left
// the group or the session, and the caller's other children are never touched.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kz4::process {

enum class RunOutcome { Exited, Signalled, NotStarted, TimedOut, Cancelled };

struct RunRequest {
  std::vector<std::string> arguments;  // the first one is the program's path
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(30);
  std::filesystem::path folder;  // the program's working folder; empty: the caller's
  // Standard output and error appended here (made 0600); empty: discarded. A link, a pipe or
  // anything but a regular file of this user's own with a single link under the name is refused
  // (NotStarted), never followed, waited on or appended to.
  std::filesystem::path output;
  std::filesystem::path home;    // the program's HOME, so it leaves the user's profile alone; empty: the caller's
  std::function<bool()> cancelled;  // asked while the program runs; true ends it
};

struct RunResult {
  RunOutcome outcome = RunOutcome::NotStarted;
  int exitCode = -1;  // when Exited
  bool Succeeded() const { return outcome == RunOutcome::Exited && exitCode == 0; }
};

RunResult RunWithDeadline(const RunRequest& request);

}  // namespace kz4::process
