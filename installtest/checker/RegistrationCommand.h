// Starts the registration tool for one module, with an argument vector (never a shell), and
// waits for it within a time-out.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kz4::installtest {

inline constexpr std::chrono::seconds kRegistrationDeadline{30};

// The tool's exit code; -1 when it could not be started, ended by a signal or did not end in
// time (it is then killed).
int RunProgram(const std::vector<std::string>& arguments,
               std::chrono::milliseconds deadline = kRegistrationDeadline);

}  // namespace kz4::installtest
