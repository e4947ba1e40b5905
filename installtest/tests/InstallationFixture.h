// The test workstation as a GoogleTest fixture, with checkers prepared as the window's worker
// prepares them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "CInstallChecker.h"
#include "TestWorkstation.h"

namespace kz4::installtest::testing {

class InstallationFixture : public ::testing::Test, public TestWorkstation {
 protected:
  // A checker with counter, folder, system, directories and file list.
  std::unique_ptr<CInstallChecker> PreparedChecker();

  std::atomic<int> m_progress{0};
};

}  // namespace kz4::installtest::testing
