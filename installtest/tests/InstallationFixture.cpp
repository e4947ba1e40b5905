/*
 * Builds a checker ready for a test, expecting each step to succeed: the system is detected, then
 * directories are listed, then the ini is read.
 */
#include "InstallationFixture.h"

namespace kz4::installtest::testing {

std::unique_ptr<CInstallChecker> InstallationFixture::PreparedChecker() {
  auto checker = std::make_unique<CInstallChecker>();
  checker->SetProgressCounter(&m_progress);
  checker->SetShippedFolder(ShippedFolder());
  EXPECT_GT(checker->DetectSystem(nullptr, 0, false), 0);
  EXPECT_TRUE(checker->BuildDirectoryList());
  EXPECT_TRUE(checker->ReadIni()) << checker->ErrorText();
  return checker;
}

}  // namespace kz4::installtest::testing
