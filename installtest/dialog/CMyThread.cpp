/*
 * Carries one action from preparation to a plain result that outlives the checker. Run prepares a
 * checker of its own and starts the chosen action only when every preparation step has succeeded.
 * Error text, code, subject and log are gathered on the way out in either case.
 */
#include "CMyThread.h"

#include "CInstallChecker.h"

namespace kz4::installtest {

CMyThread::CMyThread(CheckerAction action, std::string shippedFolder, ShippedDigestLookup digests,
                     std::atomic<int>* progress)
    : m_action(action), m_shippedFolder(std::move(shippedFolder)), m_digests(std::move(digests)), m_progress(progress) {}

CheckerOutcome CMyThread::Run() const {
  CInstallChecker checker;
  checker.SetProgressCounter(m_progress);
  checker.SetShippedFolder(m_shippedFolder);
  CheckerOutcome outcome;
  outcome.action = m_action;
  // The short circuit keeps the order: no directory list without a known system, no ini without
  // the list. A detection result of 0 counts as not prepared.
  const bool prepared = checker.DetectSystem(nullptr, 0, false) > 0 && checker.BuildDirectoryList() &&
                        checker.ReadIni();
  if (!prepared) {
    outcome.result = -1;
  } else if (!ApplyShippedDigests(checker, m_digests)) {
    checker.SetError("W katalogu KZ4DLL znajdują się nieprawidłowe pliki DLL.", 8, 2);
    outcome.result = -1;
  } else {
    switch (m_action) {
      case CheckerAction::Install:
        outcome.result = checker.Install();
        break;
      case CheckerAction::Uninstall:
        outcome.result = checker.Uninstall(true, true);
        break;
      case CheckerAction::Test:
        outcome.result = checker.CheckInstallation();
        // The copies are compared only after a check that returned 0; a nonzero check result is
        // kept as it is.
        if (outcome.result == 0) {
          outcome.result = checker.VerifyAllCopies() ? 0 : -1;
        }
        break;
    }
  }
  outcome.errorText = checker.ErrorText().substr(0, 1023);
  outcome.errorCode = checker.ErrorCode();
  outcome.errorSubject = checker.ErrorSubject();
  for (const std::string& line : checker.ActionLog()) {
    outcome.actionLog += line;
  }
  return outcome;
}

}  // namespace kz4::installtest
