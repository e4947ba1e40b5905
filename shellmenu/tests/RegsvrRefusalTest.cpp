// The registration tool run by root with a registry folder its walk refuses: the installation
// folder is not written, and the message names the folder on the way and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RunProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(RegsvrRefusalTest, ARefusedRegistryFolderIsNamedWithItsReason) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root's registry folder is judged on its way";
  }
  const kz4test::TempDir folder;
  ASSERT_TRUE(fs::create_directories(folder.path() / "run"));
  fs::create_directory_symlink(folder.path() / "run", folder.path() / "varrun");
  ASSERT_TRUE(fs::create_directories(folder.path() / "open"));
  ASSERT_EQ(::chmod((folder.path() / "open").c_str(), 0777), 0);
  struct Row {
    const char* how;
    fs::path registry;
    int exitCode;
    std::string message;  // the end of what the tool writes to its error output
  };
  const std::string failed = "korvandel-regsvr: the installation folder could not be written (error 5): ";
  const Row rows[] = {
      {"through a link on the way", folder.path() / "varrun" / "registry", 1,
       failed + (folder.path() / "varrun").string() + " is a symbolic link\n"},
      {"in a folder others may write", folder.path() / "open" / "registry", 1,
       failed + (folder.path() / "open").string() + " may be written by its group or by others\n"},
      {"root's own folder", folder.path() / "own" / "registry", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const kz4test::ScopedEnv moved("KZ4_REGISTRY_DIR", row.registry.string());
    const kz4test::ProcessResult run = kz4test::RunProcess({KZ4_REGSVR, "--install-directory", "/opt/korvandel"});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(run.err, row.message);
    EXPECT_EQ(fs::exists(row.registry / "HKLM"), row.exitCode == 0);
  }
  EXPECT_FALSE(fs::exists(folder.path() / "run" / "registry"));
}

}  // namespace
