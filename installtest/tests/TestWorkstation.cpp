/*
 * Sets up the temporary workstation in its constructor and gives tests the means to change it. The
 * order matters: folders first, then the settings that name them, then the libraries, and the ini
 * last, because its digests are taken from the shipped copies. Expected digests come from the
 * sha1sum program, so they do not depend on the digest code being tested.
 */
#include "TestWorkstation.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "AsciiCase.h"
#include "InstallEnvironment.h"
#include "RegistrationCommand.h"
#include "RunProcess.h"

namespace kz4::installtest::testing {

TestWorkstation::TestWorkstation() {
  for (const char* folder : {"registry", "system", "KZ4DLL", "search1", "search2", "config"}) {
    std::filesystem::create_directories(Root() + folder);
  }
  SetSetting("XDG_CONFIG_HOME", Root() + "config");
  SetSetting("KZ4_SYSTEM_SETTINGS_FILE", Root() + "config/none.conf");
  SetSetting("KZ4_REGISTRY_DIR", Root() + "registry");
  SetSetting("KZ4_SYSTEM_DIRECTORY", SystemFolder());
  SetSetting("KZ4_LIBRARY_SEARCH_PATH", SearchFolder(1) + ":" + SearchFolder(2));
  SetSetting("KZ4_REGSVR32", KZ4_REGSVR32_TOOL);
  SetSetting("KZ4_WINDOWS_VERSION", std::nullopt);
  SetSetting("KZ4_INSTALL_ADMINISTRATOR", "1");
  // The program folder holds the suite's libraries, which the shipped and installed copies find
  // there (their run path names their own folder and the one above it).
  const std::filesystem::path built = std::filesystem::path(KZ4_CERT_OBJECTS_LIBRARY).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    // The certificate-object library is left out, so that it is found only where a test or the
    // lines below put it.
    if (name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos && name != kCapicomFile) {
      std::filesystem::create_symlink(entry.path(), Root() + name);
    }
  }
  // These are full copies, not links, so a test can overwrite or delete them without touching the
  // built libraries.
  std::filesystem::copy_file(KZ4_CERT_OBJECTS_LIBRARY, ShippedFolder() + std::string(kCapicomFile));
  std::filesystem::copy_file(KZ4_TEST_CONTROL_LIBRARY, ShippedFolder() + std::string(kControlFile));
  WriteIni(StandardIni());
}

void TestWorkstation::SetSetting(const std::string& name, const std::optional<std::string>& value) {
  // The holder is kept in m_settings because a local one would end the setting on return.
  m_settings.push_back(std::make_unique<kz4test::ScopedEnv>(name, value));
}

void TestWorkstation::WriteIni(const std::string& text) const {
  // Opening the stream empties the file, so each call replaces the whole ini.
  std::ofstream(Root() + "KZ4Test.ini", std::ios::binary) << text;
}

std::string TestWorkstation::StandardIni() const {
  return "[Date]\r\ndate=2026-12-01\r\n"
         "[File1]\r\nver=2.1\r\nname=" + std::string(kCapicomFile) +
         "\r\ncode=" + Sha1sumText(ShippedFolder() + std::string(kCapicomFile)) +
         "\r\n[File2]\r\nver=1.0\r\nname=" + std::string(kControlFile) +
         "\r\ncode=" + Sha1sumText(ShippedFolder() + std::string(kControlFile)) + "\r\n";
}

// The digest is computed at each call, so it follows a shipped file that a test has changed, and
// throws once the file is gone.
std::optional<std::string> TestWorkstation::ShippedDigest(std::string_view fileName) const {
  if (fileName != kCapicomFile && fileName != kControlFile) {
    return std::nullopt;
  }
  return Sha1sumText(ShippedFolder() + std::string(fileName));
}

int TestWorkstation::Register(const std::string& modulePath, bool unregister) const {
  return RunRegistrationTool(modulePath, unregister);
}

std::string Sha1sumText(const std::string& path) {
  const kz4test::ProcessResult result = kz4test::RunProcess({"sha1sum", path});
  // sha1sum prints 40 hex digits before the file name; shorter output is treated as a failure.
  if (result.exitCode != 0 || result.out.size() < 40) {
    throw std::runtime_error("sha1sum failed on " + path + ": " + result.err);
  }
  return kz4::text::ToUpperAscii(result.out.substr(0, 40));
}

}  // namespace kz4::installtest::testing
