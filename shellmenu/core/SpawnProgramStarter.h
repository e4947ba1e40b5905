// ProgramStarter through posix_spawn: the program by its absolute path, the argument vector as
// given, the working folder set in the child, the caller's environment, signals unblocked. The
// caller learns the child's process id so that it can collect the child when it ends.
#pragma once

#include <sys/types.h>

#include <functional>

#include "ProgramStarter.h"

class SpawnProgramStarter final : public ProgramStarter {
 public:
  using StartedHook = std::function<void(pid_t)>;
  explicit SpawnProgramStarter(StartedHook started = {}) : m_started(std::move(started)) {}

  // False, with nothing started, for a program path that is not absolute.
  bool Start(const ProgramStart& start) override;

 private:
  StartedHook m_started;
};
