// Starts the registration tool for one module through the suite's runner (an argument vector,
// never a shell; output discarded) and waits for it within a deadline.
#pragma once

#include <chrono>
#include <string>

namespace kz4::installtest {

inline constexpr std::chrono::seconds kRegistrationDeadline{30};

// "kz4-regsvr32 /s [/u] MODULE": the tool's exit code; -1 when it could not be started, ended by
// a signal or did not end in time (it is then killed).
int RunRegistrationTool(const std::string& modulePath, bool unregister);

}  // namespace kz4::installtest
