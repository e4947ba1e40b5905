/*
 * Turns a ProgramStart into one posix_spawn call: the argument vector, then the folder and signal
 * settings, then the start and the hook. A folder or signal setting that fails clears ready, so no
 * child is spawned and the answer is false.
 */
#include "SpawnProgramStarter.h"

#include <signal.h>
#include <spawn.h>

#include <vector>

extern char** environ;

bool SpawnProgramStarter::Start(const ProgramStart& start) {
  if (start.program.empty() || start.program.front() != '/') {
    return false;
  }
  // Borrows the strings of start, which must stay unchanged until posix_spawn returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(start.program.c_str()));
  for (const std::string& argument : start.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  bool ready = start.folder.empty() || ::posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str()) == 0;
  // The file manager's blocked and ignored signals are not the program's.
  sigset_t none;
  // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default explicitly.
  sigset_t defaults;
  ::sigemptyset(&none);
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  // Without the two flags posix_spawn would disregard the mask and the defaults set here.
  ready = ready && ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
          ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  const bool started = ready && ::posix_spawn(&pid, start.program.c_str(), &actions, &attributes, argv.data(), environ) == 0;
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (started && m_started) {
    m_started(pid);
  }
  return started;
}
