// Starts a program: an absolute path, the arguments after the program's name, and the working
// folder. No shell reads anything and no search path is consulted.
#pragma once

#include <string>
#include <vector>

struct ProgramStart {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // True when the program was started.
  virtual bool Start(const ProgramStart& start) = 0;
};
