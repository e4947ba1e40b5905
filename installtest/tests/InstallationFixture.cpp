#include "InstallationFixture.h"

#include <fstream>

#include "AsciiCase.h"
#include "InstallEnvironment.h"
#include "RegistrationCommand.h"
#include "RunProcess.h"

namespace kz4::installtest::testing {

void InstallationFixture::SetSetting(const std::string& name, const std::optional<std::string>& value) {
  m_settings.push_back(std::make_unique<kz4test::ScopedEnv>(name, value));
}

void InstallationFixture::SetUp() {
  for (const std::string& folder : {std::string("registry"), std::string("system"), std::string("KZ4DLL"),
                                    std::string("search1"), std::string("search2"), std::string("config")}) {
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
  std::filesystem::copy_file(KZ4_CERT_OBJECTS_LIBRARY, ShippedFolder() + std::string(kCapicomFile));
  std::filesystem::copy_file(KZ4_TEST_CONTROL_LIBRARY, ShippedFolder() + std::string(kControlFile));
  WriteIni(StandardIni());
}

void InstallationFixture::WriteIni(const std::string& text) const {
  std::ofstream(Root() + "KZ4Test.ini", std::ios::binary) << text;
}

std::string InstallationFixture::StandardIni() const {
  return "[Date]\r\ndate=2026-12-01\r\n"
         "[File1]\r\nver=2.1\r\nname=" + std::string(kCapicomFile) +
         "\r\ncode=" + Sha1sumText(ShippedFolder() + std::string(kCapicomFile)) +
         "\r\n[File2]\r\nver=1.0\r\nname=" + std::string(kControlFile) +
         "\r\ncode=" + Sha1sumText(ShippedFolder() + std::string(kControlFile)) + "\r\n";
}

std::unique_ptr<CInstallChecker> InstallationFixture::PreparedChecker() {
  auto checker = std::make_unique<CInstallChecker>();
  checker->SetProgressCounter(&m_progress);
  checker->SetShippedFolder(ShippedFolder());
  EXPECT_GT(checker->DetectSystem(nullptr, 0, false), 0);
  EXPECT_TRUE(checker->BuildDirectoryList());
  EXPECT_TRUE(checker->ReadIni()) << checker->ErrorText();
  return checker;
}

int InstallationFixture::Register(const std::string& modulePath, bool unregister) const {
  std::vector<std::string> arguments{KZ4_REGSVR32_TOOL, "/s"};
  if (unregister) {
    arguments.emplace_back("/u");
  }
  arguments.push_back(modulePath);
  return RunProgram(arguments);
}

std::string Sha1sumText(const std::string& path) {
  const kz4test::ProcessResult result = kz4test::RunProcess({"sha1sum", path});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return kz4::text::ToUpperAscii(result.out.substr(0, 40));
}

}  // namespace kz4::installtest::testing
