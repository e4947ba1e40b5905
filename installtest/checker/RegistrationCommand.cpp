/*
 * Runs the tool on one module with the module path as the last, single argument, so spaces need no
 * quoting, and folds every outcome other than a normal exit into -1.
 */
#include "RegistrationCommand.h"

#include "InstallEnvironment.h"
#include "ProgramRun.h"

namespace kz4::installtest {

int RunRegistrationTool(const std::string& modulePath, bool unregister) {
  kz4::process::RunRequest request;
  request.arguments = {RegistrationToolPath(), "/s"};
  if (unregister) {
    request.arguments.emplace_back("/u");
  }
  request.arguments.push_back(modulePath);
  request.deadline = kRegistrationDeadline;
  const kz4::process::RunResult result = kz4::process::RunWithDeadline(request);
  return result.outcome == kz4::process::RunOutcome::Exited ? result.exitCode : -1;
}

}  // namespace kz4::installtest
