// The worker of one action of the installation checker's window: prepares a checker, runs the
// install, uninstall or test flow and hands its outcome to the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "ShippedDigests.h"

namespace kz4::installtest {

enum class CheckerAction { Install = 1, Uninstall = 2, Test = 3 };

struct CheckerOutcome {
  CheckerAction action = CheckerAction::Test;
  int result = -1;  // 0 success
  std::string errorText;
  uint32_t errorCode = 0;
  std::string errorSubject;  // the path or name the error is about, if any
  std::string actionLog;
};

class CMyThread {
 public:
  CMyThread(CheckerAction action, std::string shippedFolder, ShippedDigestLookup digests,
            std::atomic<int>* progress);

  // The whole work of the worker; runs once.
  CheckerOutcome Run() const;

 private:
  CheckerAction m_action;
  std::string m_shippedFolder;
  ShippedDigestLookup m_digests;
  std::atomic<int>* m_progress;
};

}  // namespace kz4::installtest
