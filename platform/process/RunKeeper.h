// The keeper of one run of RunWithDeadline: a process forked from the caller that starts the
// program and stays its ancestor. It makes itself a child subreaper, so every process the run
// starts stays below it, also one that leaves the program's process group or session (setsid)
// or whose parent ends; when the run is ended (the deadline, a cancel, or the caller's end) it
// kills all of them and only then goes. Being a process of its own, it leaves the caller's
// children and their exit statuses alone, whichever program the runner's library is part of.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <array>
#include <cstdint>

namespace kz4::process {

// What the keeper sends back once, on the report pipe; written whole in one write.
struct KeeperReport {
  static constexpr int32_t kNotStarted = 0;  // value: the error of the program's start
  static constexpr int32_t kEnded = 1;       // value: the program's wait status
  int32_t kind = kNotStarted;
  int32_t value = 0;
};

// Everything the keeper needs, made before fork(): after it, only system calls are safe in a
// process that had threads.
struct KeeperPlan {
  const char* program;
  char* const* arguments;
  char* const* environment;
  const posix_spawn_file_actions_t* actions;
  const posix_spawnattr_t* attributes;
  int stopWatch;  // readable (end of file) when the run is to end
  int reports;    // where the report goes
  std::array<int, 2> callerEnds;  // the caller's ends of the two pipes, closed in the keeper
};

// Runs in the forked keeper with all signals blocked; ends with _exit, never returns. When the
// program ends it reports its status and goes (what the program left running lives on, as it
// would without a keeper); when the stop pipe closes first, it kills the program and every
// process below itself and reaps them before it goes.
[[noreturn]] void RunKeeper(const KeeperPlan& plan);

}  // namespace kz4::process
