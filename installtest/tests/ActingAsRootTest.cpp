// The checker run as root that kept a user's environment ("su" without "-" keeps
// XDG_CONFIG_HOME) takes no registration tool, library folder or search path from that user's
// settings file: it would load the user's library at start and run the user's program on Install.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ActingUser.h"
#include "InstallEnvironment.h"
#include "InstallationFixture.h"
#include "RegistrationCommand.h"

namespace kz4::installtest::testing {
namespace {

namespace fs = std::filesystem;

using ActingAsRootTest = InstallationFixture;

TEST_F(ActingAsRootTest, TakesNoToolOrFolderFromAnotherUsersSettings) {
  constexpr uid_t kOtherUser = 65534;
  const std::string planted = Root() + "planted/";
  const std::string tool = planted + "regsvr32";
  const std::string ran = Root() + "planted-tool-ran";
  fs::create_directories(planted);
  std::ofstream(tool) << "#!/bin/sh\ntouch '" << ran << "'\n";
  fs::permissions(tool, fs::perms::owner_all);
  fs::create_directories(Root() + "config/korvandel");
  std::ofstream(Root() + "config/korvandel/libraries.conf")
      << "KZ4_REGSVR32=" << tool << "\nKZ4_SYSTEM_DIRECTORY=" << planted << "\nKZ4_LIBRARY_SEARCH_PATH=" << planted << "\n";
  for (const char* name : {"KZ4_REGSVR32", "KZ4_SYSTEM_DIRECTORY", "KZ4_LIBRARY_SEARCH_PATH"}) {
    SetSetting(name, std::nullopt);
  }
  // Without root's rights the planted file is the test's own, which is another user's to root.
  if (::geteuid() == 0) {
    for (const fs::path& path : {fs::path(Root() + "config"), fs::path(Root() + "config/korvandel"),
                                 fs::path(Root() + "config/korvandel/libraries.conf")}) {
      ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
    }
  } else {
    EXPECT_EQ(RegistrationToolPath(), tool) << "the user's own settings count for the user";
  }

  const kz4test::ActingUser actingAsRoot(0);
  const std::string programFolder = ProgramFolder();
  ASSERT_FALSE(programFolder.empty());
  EXPECT_EQ(RegistrationToolPath(), programFolder + "kz4-regsvr32");
  EXPECT_EQ(SystemDirectory(), programFolder);
  EXPECT_EQ(LibrarySearchPath(), programFolder);
  RunRegistrationTool(KZ4_TEST_CONTROL_LIBRARY, false);
  EXPECT_FALSE(fs::exists(ran)) << "the user's registration program ran";
}

}  // namespace
}  // namespace kz4::installtest::testing
